#pragma once

// A launcher window on its own settings folder, with dialogs the test answers.

#include "Application.h"
#include "Dialogs.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// Answers the launcher's dialogs from prepared answers and records what it asked.
class ScriptedDialogs : public Dialogs {
public:
    QStringList fileAnswers;  // one per open-file dialog, in order; "" cancels
    bool answerYes = false;

    QList<QStringList> fileRequests;
    QStringList questions;
    QStringList errors;
    QList<QWidget*> owners;  // of every dialog, in order

    QString openFile(QWidget* owner, const QStringList& filters) override {
        owners << owner;
        fileRequests << filters;
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    bool askYesNo(QWidget* owner, const QString& question) override {
        owners << owner;
        questions << question;
        return answerYes;
    }
    void showError(QWidget* owner, const QString& message) override {
        owners << owner;
        errors << message;
    }
};

class Launcher {
public:
    // `settings` is the settings file's content; nullopt: no file.
    explicit Launcher(const std::optional<QByteArray>& settings = std::nullopt) {
        qputenv("XDG_CONFIG_HOME", configFolder.path().toUtf8());
        if (settings)
            writeSettings(*settings);
        window = std::make_unique<Application>(dialogs);
        window->create();
    }
    ~Launcher() { window.reset(); }

    QString settingsPath() const { return configFolder.filePath(QStringLiteral("c2launch.txt")); }
    void writeSettings(const QByteArray& text) const {
        QFile file(settingsPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(settingsPath()));
    }
    // The file's content, or nullopt when there is none.
    std::optional<QByteArray> savedSettings() const {
        QFile file(settingsPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    template <class W>
    W* widget(const char* name) const {
        W* found = window->findChild<W*>(name);
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QPushButton* button(const char* name) const { return widget<QPushButton>(name); }
    QPushButton* play() const { return button(Application::PlayName); }
    QPushButton* remove() const { return button(Application::RemoveName); }
    QListWidget* list() const { return widget<QListWidget>(Application::GameListName); }
    QLineEdit* enginePath() const { return widget<QLineEdit>(Application::EnginePathName); }
    QLabel* selectedGame() const { return widget<QLabel>(Application::SelectedGameName); }

    QStringList rows() const {
        QStringList texts;
        for (int row = 0; row < list()->count(); ++row)
            texts << list()->item(row)->text();
        return texts;
    }

    // As the user does it, so disabled buttons stay dead.
    void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    void clickRow(int row) const {
        QListWidget* games = list();
        QRect rect = games->visualItemRect(games->item(row));
        QTest::mouseClick(games->viewport(), Qt::LeftButton, {}, rect.center());
    }
    void close() const { window->close(); }

    QTemporaryDir configFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<Application> window;
};
