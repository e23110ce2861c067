/*
 * Holds an engine path and a list of game entries, lets the user edit both through dialogs, and
 * starts the engine on the selected entry. The constructor only makes and names the widgets, so
 * create() must run before the window is of use. List rows match `games` index for index, so a
 * change to the vector is followed by a rebuild of the list. A started engine is handed to the
 * exit watch, whose callback returns through the event queue to update the controls and report
 * errors from the log. Edits stay in memory until the window closes.
 */
#include "Application.h"

#include "Dialogs.h"
#include "EngineLog.h"
#include "GameEntry.h"
#include "Settings.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// Malformed UTF-8 comes out as replacement characters, so the std::string, not this text, is what
// is kept and passed to the engine.
QString Display(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

Application::Application(Dialogs& dialogs)
    : dialogs_(dialogs),
      enginePathField_(new QLineEdit(this)),
      openButton_(new QPushButton(this)),
      gameList_(new QListWidget(this)),
      addButton_(new QPushButton(this)),
      removeButton_(new QPushButton(this)),
      selectedGameLabel_(new QLabel(this)),
      playButton_(new QPushButton(this)) {
    enginePathField_->setObjectName(EnginePathName);
    openButton_->setObjectName(OpenName);
    gameList_->setObjectName(GameListName);
    addButton_->setObjectName(AddName);
    removeButton_->setObjectName(RemoveName);
    selectedGameLabel_->setObjectName(SelectedGameName);
    playButton_->setObjectName(PlayName);
}

// Joins the watch's thread while the window is still whole, because its callback uses `this`.
Application::~Application() { releaseEngineWait(); }

void Application::create() {
    modified = false;
    running = false;
    waitRegistered_ = false;
    loadSettings();

    setWindowTitle(QStringLiteral("Caldra 2 Launcher"));
    setGeometry(300, 100, 400, 300);

    auto* engineLabel = new QLabel(QStringLiteral("Caldra 2 engine:"), this);
    openButton_->setText(QStringLiteral("Open..."));
    auto* gamesLabel = new QLabel(QStringLiteral("Games:"), this);
    addButton_->setText(QStringLiteral("Add..."));
    removeButton_->setText(QStringLiteral("Remove"));
    playButton_->setText(QStringLiteral("Play!"));
    enginePathField_->setReadOnly(true);
    gameList_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Paths show as typed, and a long one is cut off rather than widening
    // the window.
    selectedGameLabel_->setTextFormat(Qt::PlainText);
    selectedGameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    rebuildGameList();
    removeButton_->setEnabled(false);
    playButton_->setEnabled(false);

    // Spacing is explicit: 8 pixels between neighbours, 4 around the edge.
    auto* engineRow = new QHBoxLayout;
    engineRow->setSpacing(0);
    engineRow->addWidget(engineLabel);
    engineRow->addSpacing(8);
    engineRow->addWidget(enginePathField_, 1);
    engineRow->addSpacing(8);
    engineRow->addWidget(openButton_);

    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->setSpacing(0);
    buttonColumn->addWidget(addButton_);
    buttonColumn->addSpacing(8);
    // The alignment keeps this button at its own width; otherwise the column would stretch it to
    // match its neighbour.
    buttonColumn->addWidget(removeButton_, 0, Qt::AlignLeft);
    buttonColumn->addStretch(1);

    auto* listRow = new QHBoxLayout;
    listRow->setSpacing(0);
    listRow->addWidget(gameList_, 1);
    listRow->addSpacing(8);
    listRow->addLayout(buttonColumn);

    auto* gamesSection = new QVBoxLayout;
    gamesSection->setSpacing(0);
    gamesSection->addWidget(gamesLabel);
    gamesSection->addSpacing(8);
    gamesSection->addLayout(listRow, 1);

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(4, 4, 4, 4);
    window->setSpacing(0);
    window->addLayout(engineRow);
    window->addSpacing(8);
    window->addLayout(gamesSection, 1);
    window->addSpacing(8);
    window->addWidget(selectedGameLabel_);
    window->addSpacing(8);
    window->addWidget(playButton_);

    connect(openButton_, &QPushButton::clicked, this, &Application::chooseEngine);
    connect(gameList_, &QListWidget::itemSelectionChanged, this, &Application::updateControls);
    // Activating a row only refreshes the controls; it does not start the game.
    connect(gameList_, &QListWidget::itemActivated, this, &Application::updateControls);
    connect(addButton_, &QPushButton::clicked, this, &Application::addGame);
    connect(removeButton_, &QPushButton::clicked, this, &Application::removeGame);
    connect(playButton_, &QPushButton::clicked, this, &Application::launchSelectedGame);

    show();
}

// Only a Loaded result fills the members; after the others the path and the list stay empty. An
// engine found beside the launcher does not set `modified`, so it reaches the file only when a
// user's edit causes a save.
void Application::loadSettings() {
    QString path = SettingsFilePath();
    Settings settings;
    switch (ReadSettingsFile(path, settings)) {
    case SettingsRead::Loaded:
        enginePath_ = std::move(settings.enginePath);
        games = std::move(settings.games);
        break;
    case SettingsRead::Missing: break;
    case SettingsRead::Unreadable:
        qWarning("launcher: cannot read %s; starting with no engine and no games", qPrintable(path));
        break;
    case SettingsRead::NotAFile:
        keepSettingsFile_ = true;
        qWarning("launcher: %s is not a regular file; it is not read, nor replaced", qPrintable(path));
        break;
    case SettingsRead::TooLarge:
        keepSettingsFile_ = true;
        qWarning("launcher: %s is larger than %lld bytes; it is not read, nor replaced", qPrintable(path),
                 static_cast<long long>(MaxSettingsFileSize));
        break;
    }
    // First start: an engine beside the launcher is the one to use.
    if (enginePath_.empty())
        enginePath_ = StoredPath(EngineBesideLauncher(QCoreApplication::applicationDirPath()));
    enginePathField_->setText(Display(enginePath_));
}

// A failure is only logged, since the window is already closing when this runs.
void Application::saveSettings() {
    QString path = SettingsFilePath();
    if (keepSettingsFile_)
        qWarning("launcher: %s was not read; the settings are not saved over it", qPrintable(path));
    else if (!WriteSettingsFile(path, Settings{enginePath_, games}))
        qWarning("launcher: cannot write %s; the settings are not saved", qPrintable(path));
}

// Clearing the list drops the selection, so the closing updateControls() disables Remove and Play,
// and a caller that wants a row selected must select it afterwards.
void Application::rebuildGameList() {
    gameList_->clear();
    for (const std::string& game : games)
        gameList_->addItem(Display(GameRowText(game)));
    updateControls();
}

// Asks the selection model, not the list's current row, because a row can be current without being
// selected.
int Application::selectedRow() const {
    const QModelIndexList selected = gameList_->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Must run after any change to the selection or the engine path. The label gets the full entry,
// while the list shows the shortened row text.
void Application::updateControls() {
    int row = selectedRow();
    removeButton_->setEnabled(row >= 0);
    playButton_->setEnabled(row >= 0 && !enginePath_.empty() && !running);
    selectedGameLabel_->setText(row >= 0 ? Display(games[size_t(row)]) : QString());
}

void Application::chooseEngine() {
    QString chosen = dialogs_.openFile(this, {ProgramsFilter(), QStringLiteral("All files (*)")});
    if (!chosen.isEmpty()) {
        enginePath_ = StoredPath(chosen);
        enginePathField_->setText(Display(enginePath_));
        modified = true;
    }
    updateControls();
}

void Application::addGame() {
    QString chosen =
        dialogs_.openFile(this, {QStringLiteral("Caldra 2 games (*.script, *.bytecode)"), QStringLiteral("All files (*)")});
    if (chosen.isEmpty())
        return;
    games.push_back(StoredPath(chosen));
    rebuildGameList();
    // The rebuild dropped the selection, so the new entry is selected here: with two games before,
    // the size is now 3 and the row is 2.
    gameList_->setCurrentRow(int(games.size()) - 1);
    gameList_->setFocus();
    updateControls();
    modified = true;
}

void Application::removeGame() {
    int row = selectedRow();
    if (row < 0)
        return;
    const std::string& entry = games[size_t(row)];
    if (!dialogs_.askYesNo(this, QStringLiteral("Remove ") + Display(entry) + QStringLiteral("?")))
        return;
    // Erases by position, so when the same path was added twice only the chosen row goes. `entry`
    // refers into the vector and must not be used from here on.
    games.erase(games.begin() + row);
    rebuildGameList();
    modified = true;
}

// Ending the wait leaves a running engine alone. A session without edits writes nothing.
void Application::closeEvent(QCloseEvent* event) {
    releaseEngineWait();
    if (modified)
        saveSettings();
    event->accept();
    QCoreApplication::quit();
}

void Application::launchSelectedGame() {
    int row = selectedRow();
    if (enginePath_.empty() || row < 0)
        return;
    // "/g/demo/start.script" gives the folder "/g/demo" and the script name "start". An entry that
    // cannot be split starts nothing.
    std::optional<GameStart> start = SplitGameEntry(games[size_t(row)]);
    if (!start)
        return;
    runEngine(enginePath_, start->gameDirectory, start->scriptName);
}

void Application::runEngine(const std::string& enginePath, const std::string& gameDirectory,
                            const std::string& scriptName) {
    std::vector<std::string> arguments = EngineArguments(enginePath, gameDirectory, scriptName);
    // The earlier watch is ended before its process record is cleared and a new process takes its
    // place.
    releaseEngineWait();
    process_ = {};
    if (!StartProcess(enginePath, arguments, EngineWorkingDirectory(enginePath), process_)) {
        dialogs_.showError(this, QStringLiteral("Could not run engine."));
        return;
    }
    if (engineWait_.registerWait(process_.pid, [this] { engineExited(); })) {
        // Setting this after the watch has begun is sound even if the engine ends at once:
        // engineExited() only queues its work, which cannot run before this function has returned
        // to the event loop.
        running = true;
        playButton_->setEnabled(false);
        waitRegistered_ = true;
    }
}

// The flag stays set after the engine exits, so the finished thread is still joined on the next
// start, on close or in the destructor; repeated calls do nothing. Joining from the GUI thread
// cannot deadlock, because the callback queues its work without waiting for it.
void Application::releaseEngineWait() {
    if (!waitRegistered_)
        return;
    engineWait_.release();
    waitRegistered_ = false;
}

void Application::engineExited() {
    // Runs on the watch's thread: the window is touched only from its own.
    QMetaObject::invokeMethod(
        this,
        [this] {
            running = false;
            // Worked out afresh, because the selection or the engine path may have changed during
            // the game.
            playButton_->setEnabled(selectedRow() >= 0 && !enginePath_.empty());
            // Comes last because the error box blocks; the controls are already up to date while
            // it is open.
            reportEndingError();
        },
        Qt::QueuedConnection);
}

void Application::reportEndingError() {
    std::string folder = EngineWorkingDirectory(enginePath_);
    // "/opt/c2/engine" gives "/opt/c2/log.txt". With an empty folder the bare name is looked up in
    // the launcher's own working folder, which the engine then shares.
    QString log = (folder.empty() ? QString() : Display(folder) + u'/') + QStringLiteral("log.txt");
    QStringList lines = EndingErrorLines(ReadLogTail(log));
    if (lines.isEmpty())
        return;
    dialogs_.showError(this, QStringLiteral("The game ended with an error:\n\n") + lines.join(u'\n') +
                                 QStringLiteral("\n\n(from ") + log + u')');
}
