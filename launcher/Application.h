#pragma once

#include "EngineProcess.h"

#include <QWidget>

#include <string>
#include <vector>

class Dialogs;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The launcher window: the engine path, the game list, and "Play!", which
// starts the engine on the selected game and stays disabled while it runs.
// Every member is used on the GUI thread only; the exit watch's callback
// reaches it through the event queue.
class Application : public QWidget {
public:
    explicit Application(Dialogs& dialogs);
    ~Application() override;

    // Loads the settings, builds and shows the window.
    void create();

    // True while an engine started by "Play!" is being waited for.
    bool engineRunning() const { return running; }

    // Object names of the widgets, for those who look them up.
    static constexpr const char* EnginePathName = "enginePath";
    static constexpr const char* OpenName = "open";
    static constexpr const char* GameListName = "games";
    static constexpr const char* AddName = "add";
    static constexpr const char* RemoveName = "remove";
    static constexpr const char* SelectedGameName = "selectedGame";
    static constexpr const char* PlayName = "play";

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void loadSettings();
    void saveSettings();
    void rebuildGameList();
    void updateControls();
    int selectedRow() const;  // -1 when no row is selected

    void chooseEngine();
    void addGame();
    void removeGame();

    void launchSelectedGame();
    void runEngine(const std::string& enginePath, const std::string& gameDirectory, const std::string& scriptName);
    void releaseEngineWait();
    void engineExited();  // on the exit watch's thread
    // Shows the Error lines that end the engine's log.txt, if it ended so.
    void reportEndingError();

    Dialogs& dialogs_;

    std::vector<std::string> games;
    std::string enginePath_;  // what the read-only field shows
    bool modified = false;    // only ever goes from false to true
    bool running = false;
    bool keepSettingsFile_ = false;  // it was not read, so it is never replaced

    ProcessRecord process_;
    ExitWatch engineWait_;
    bool waitRegistered_ = false;

    QLineEdit* enginePathField_;
    QPushButton* openButton_;
    QListWidget* gameList_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
    QLabel* selectedGameLabel_;
    QPushButton* playButton_;
};
