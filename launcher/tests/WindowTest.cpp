/*
 * Drives the launcher's window as a user would and checks its controls, the dialogs it asks for
 * and the settings it leaves on disk. Most tests start a Launcher on a given settings text, queue
 * answers in its scripted dialogs, click, close the window and read the file back; saving happens
 * on closing, so the file is checked after close(). Tests that need something unusual in place of
 * the settings file prepare a folder, point XDG_CONFIG_HOME at it and only then build the
 * Application themselves.
 */
#include "FullDisk.h"
#include "LauncherFixture.h"

#include "Settings.h"

#include <QApplication>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

// Lets add_data() keep an optional in its table: an empty optional means no settings file, which
// is not the same as a file with empty text.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// The filters each file dialog must be given, in this order. Comparing them also tells which of
// the two dialogs was opened.
const QStringList EngineFilters{ProgramsFilter(), "All files (*)"};
const QStringList GameFilters{"Caldra 2 games (*.script, *.bytecode)", "All files (*)"};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void firstStart() {
        Launcher launcher;
        Application& window = *launcher.window;
        QCOMPARE(window.windowTitle(), QString("Caldra 2 Launcher"));
        QCOMPARE(window.geometry(), QRect(300, 100, 400, 300));
        QStringList labels;
        for (QLabel* label : window.findChildren<QLabel*>())
            labels << label->text();
        // findChildren lists the labels in the order they became children of the window. The empty
        // one is the selected game's label; layout() relies on the engine label being at index 1.
        QCOMPARE(labels, QStringList({"", "Caldra 2 engine:", "Games:"}));
        QCOMPARE(launcher.button(Application::OpenName)->text(), QString("Open..."));
        QCOMPARE(launcher.button(Application::AddName)->text(), QString("Add..."));
        QCOMPARE(launcher.remove()->text(), QString("Remove"));
        QCOMPARE(launcher.play()->text(), QString("Play!"));

        QVERIFY(launcher.enginePath()->isReadOnly());
        QCOMPARE(launcher.enginePath()->text(), QString());
        QCOMPARE(launcher.list()->count(), 0);
        QVERIFY(!launcher.remove()->isEnabled());
        QVERIFY(!launcher.play()->isEnabled());

        launcher.close();
        // Closing an untouched window on a first start must not leave a settings file behind.
        QVERIFY(!launcher.savedSettings());
    }

    // The settings file as the window shows it; closing without a change
    // writes nothing.
    void load_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("enginePath");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("empty file") << QByteArray("") << "" << QStringList();
        QTest::newRow("engine only") << QByteArray("/opt/caldra/engine") << "/opt/caldra/engine" << QStringList();
        // A row shows the last folder and the file name, so "C:/Games/Arena/arena.nut" becomes
        // "Arena/arena.nut".
        QTest::newRow("two games") << QByteArray("/opt/e\n/g/Quest/main.script\nC:/Games/Arena/arena.nut") << "/opt/e"
                                   << QStringList({"Quest/main.script", "Arena/arena.nut"});
        // The empty game keeps its row; dropping it would shift the rows against the stored games.
        QTest::newRow("trailing LF: an empty row") << QByteArray("/opt/e\n/g/Quest/main.script\n") << "/opt/e"
                                                   << QStringList({"Quest/main.script", ""});
        QTest::newRow("CR kept") << QByteArray("/opt/e\r\n/g/Quest/main.script\r\n") << "/opt/e\r"
                                 << QStringList({"Quest/main.script\r", ""});
    }
    void load() {
        QFETCH(QByteArray, file);
        QFETCH(QString, enginePath);
        QFETCH(QStringList, rows);
        Launcher launcher(file);
        QCOMPARE(launcher.enginePath()->text(), enginePath);
        QCOMPARE(launcher.rows(), rows);
        // Loading selects nothing, so "Remove" and "Play!" wait for a choice by the user.
        QVERIFY(launcher.list()->selectedItems().isEmpty());

        // The file is changed after loading so that a save can be seen: writing back the loaded
        // settings would replace this text, while comparing with the original text would prove
        // nothing.
        launcher.writeSettings("changed behind the launcher's back");
        launcher.close();
        QCOMPARE(launcher.savedSettings(), QByteArray("changed behind the launcher's back"));
    }

    void selectedGameLabel() {
        // The second path contains a tag, which a label that detects rich text could swallow or
        // apply.
        Launcher launcher("/opt/e\nC:/Games/Quest/main.script\n/home/u/<b>Arena/arena.nut");
        QCOMPARE(launcher.rows(), QStringList({"Quest/main.script", "<b>Arena/arena.nut"}));
        QCOMPARE(launcher.selectedGame()->text(), QString());
        launcher.clickRow(0);
        QCOMPARE(launcher.selectedGame()->text(), QString("C:/Games/Quest/main.script"));
        launcher.clickRow(1);
        QCOMPARE(launcher.selectedGame()->text(), QString("/home/u/<b>Arena/arena.nut"));
        QCOMPARE(launcher.selectedGame()->textFormat(), Qt::PlainText);
        // Clearing the selection leaves the list's current item in place, so the label has to
        // follow the selection and not the current row.
        launcher.list()->clearSelection();
        QCOMPARE(launcher.selectedGame()->text(), QString());
    }

    // "Remove" needs a selected row; "Play!" also an engine path.
    void enabling_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("removeEnabled");
        QTest::addColumn<bool>("playEnabled");
        QTest::newRow("engine, no selection") << QByteArray("/opt/e\n/g/Q/main.script") << false << false << false;
        QTest::newRow("engine, selection") << QByteArray("/opt/e\n/g/Q/main.script") << true << true << true;
        QTest::newRow("no engine, selection") << QByteArray("\n/g/Q/main.script") << true << true << false;
        // A game with an empty path can be selected like any other. The buttons go by the
        // selection and the engine path, not by what the game's path holds.
        QTest::newRow("empty row selected") << QByteArray("/opt/e\n") << true << true << true;
    }
    void enabling() {
        QFETCH(QByteArray, file);
        QFETCH(bool, select);
        QFETCH(bool, removeEnabled);
        QFETCH(bool, playEnabled);
        Launcher launcher(file);
        if (select)
            launcher.clickRow(0);
        QCOMPARE(launcher.remove()->isEnabled(), removeEnabled);
        QCOMPARE(launcher.play()->isEnabled(), playEnabled);
        // These controls stay usable in every row of the table, since they are how an engine or a
        // game gets chosen.
        QVERIFY(launcher.button(Application::OpenName)->isEnabled());
        QVERIFY(launcher.button(Application::AddName)->isEnabled());
        QVERIFY(launcher.list()->isEnabled());
    }

    void activatingARowUpdatesTheControls() {
        Launcher launcher("/opt/e\n/g/Q/main.script");
        QListWidget* list = launcher.list();
        // The viewport is the widget that receives mouse input in an item view, and
        // visualItemRect() gives its coordinates. A double click with no separate click before it
        // must be enough to enable "Play!".
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QVERIFY(launcher.play()->isEnabled());
        QVERIFY(launcher.dialogs.errors.isEmpty());
    }

    void openEngine() {
        Launcher launcher("\n/g/Quest/main.script");
        launcher.clickRow(0);
        QVERIFY(!launcher.play()->isEnabled());

        // No answer is queued, which the scripted dialogs report as a cancelled dialog.
        launcher.click(Application::OpenName);  // cancelled
        QCOMPARE(launcher.enginePath()->text(), QString());
        QVERIFY(!launcher.play()->isEnabled());

        launcher.dialogs.fileAnswers << "/opt/odd\\name/engine";
        launcher.click(Application::OpenName);
        // The cancelled request is recorded too, so there are two of each. The owner must be the
        // launcher's window both times.
        QCOMPARE(launcher.dialogs.fileRequests, QList<QStringList>({EngineFilters, EngineFilters}));
        QCOMPARE(launcher.dialogs.owners, QList<QWidget*>({launcher.window.get(), launcher.window.get()}));
        QCOMPARE(launcher.enginePath()->text(), QString("/opt/odd\\name/engine"));
        // The row was selected before the engine was known, so choosing the engine must refresh
        // the button by itself, without another click in the list.
        QVERIFY(launcher.play()->isEnabled());

        launcher.close();
        // The backslash arrives in the file unchanged, and the game loaded at the start is kept.
        QCOMPARE(launcher.savedSettings(), QByteArray("/opt/odd\\name/engine\n/g/Quest/main.script"));
    }

    void cancelledDialogsChangeNothing() {
        Launcher launcher("/opt/e\n/g/Quest/main.script");
        launcher.click(Application::OpenName);
        launcher.click(Application::AddName);
        QCOMPARE(launcher.dialogs.fileRequests, QList<QStringList>({EngineFilters, GameFilters}));
        QCOMPARE(launcher.enginePath()->text(), QString("/opt/e"));
        QCOMPARE(launcher.rows(), QStringList({"Quest/main.script"}));
        launcher.close();
        // Both dialogs were opened and cancelled, and neither left a change in the window or in
        // the file.
        QCOMPARE(launcher.savedSettings(), QByteArray("/opt/e\n/g/Quest/main.script"));
    }

    // The added row is appended, selected and focused; the file holds the
    // engine path (possibly empty) and then the games.
    void add_data() {
        QTest::addColumn<std::optional<QByteArray>>("file");
        QTest::addColumn<QByteArray>("saved");
        // With no engine chosen the first line stays empty, so the text begins with an LF. Without
        // it the game would be read as the engine on the next start.
        QTest::newRow("first start") << std::optional<QByteArray>() << QByteArray("\n/g/Quest/main.script");
        QTest::newRow("engine known") << std::optional<QByteArray>("/opt/e") << QByteArray("/opt/e\n/g/Quest/main.script");
        // The trailing LF already stands for an empty game, so the new one comes after it and the
        // saved text has two LFs in a row. The CR stays with the engine path.
        QTest::newRow("file with CR and trailing LF")
            << std::optional<QByteArray>("/opt/e\r\n/g/A/a.nut\n")
            << QByteArray("/opt/e\r\n/g/A/a.nut\n\n/g/Quest/main.script");
    }
    void add() {
        QFETCH(std::optional<QByteArray>, file);
        QFETCH(QByteArray, saved);
        Launcher launcher(file);
        // Rows count from 0, so the old count is also the index of the appended row: with 2 rows
        // before, the new one is item(2).
        int before = launcher.list()->count();
        launcher.dialogs.fileAnswers << "/g/Quest/main.script";
        launcher.click(Application::AddName);
        QCOMPARE(launcher.dialogs.fileRequests, QList<QStringList>({GameFilters}));
        QCOMPARE(launcher.list()->count(), before + 1);
        QCOMPARE(launcher.rows().last(), QString("Quest/main.script"));
        QCOMPARE(launcher.list()->selectedItems(), QList<QListWidgetItem*>({launcher.list()->item(before)}));
        QCOMPARE(launcher.window->focusWidget(), launcher.list());
        QCOMPARE(launcher.selectedGame()->text(), QString("/g/Quest/main.script"));
        QVERIFY(launcher.remove()->isEnabled());
        launcher.close();
        QCOMPARE(launcher.savedSettings(), saved);
    }

    void addingTheSameGameTwiceGivesTwoRows() {
        Launcher launcher("/opt/e");
        // Each click on "Add..." takes the next queued answer. Equal paths are not merged, and the
        // later row becomes the current one.
        launcher.dialogs.fileAnswers << "/g/Quest/main.script" << "/g/Quest/main.script";
        launcher.click(Application::AddName);
        launcher.click(Application::AddName);
        QCOMPARE(launcher.rows(), QStringList({"Quest/main.script", "Quest/main.script"}));
        QCOMPARE(launcher.list()->currentRow(), 1);
    }

    void remove_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps the game") << false;
        QTest::newRow("Yes removes it") << true;
    }
    void remove() {
        QFETCH(bool, yes);
        const QByteArray file = "/opt/e\nC:/Games/Quest/main.script\nC:/Games/Arena/arena.nut";
        Launcher launcher(file);
        launcher.dialogs.answerYes = yes;
        // A disabled button swallows the click, so no question may be recorded.
        launcher.click(Application::RemoveName);  // disabled: nothing selected
        QVERIFY(launcher.dialogs.questions.isEmpty());

        launcher.clickRow(0);
        launcher.click(Application::RemoveName);
        // The question names the full stored path, not the shortened row text, which two games in
        // different places could share.
        QCOMPARE(launcher.dialogs.questions, QStringList({"Remove C:/Games/Quest/main.script?"}));
        QCOMPARE(launcher.dialogs.owners, QList<QWidget*>({launcher.window.get()}));
        if (yes) {
            QCOMPARE(launcher.rows(), QStringList({"Arena/arena.nut"}));
            // The remaining game must not become selected in place of the removed one; otherwise a
            // second click on "Remove" would aim at a game the user did not pick.
            QVERIFY(launcher.list()->selectedItems().isEmpty());
            QVERIFY(!launcher.remove()->isEnabled());
            QVERIFY(!launcher.play()->isEnabled());
            QCOMPARE(launcher.selectedGame()->text(), QString());
        } else {
            QCOMPARE(launcher.rows(), QStringList({"Quest/main.script", "Arena/arena.nut"}));
            QVERIFY(launcher.play()->isEnabled());
        }
        launcher.close();
        // After "No" nothing has changed, so the file still holds the text it started with.
        QCOMPARE(launcher.savedSettings(), yes ? QByteArray("/opt/e\nC:/Games/Arena/arena.nut") : file);
    }

    void settingsThatCannotBeWrittenAreDropped() {
        Launcher launcher("/opt/e");
        // The swap happens after the window has loaded its settings, so loading works and the save
        // on closing is what fails. A folder of the same name cannot be written as a file.
        QVERIFY(QFile::remove(launcher.settingsPath()));
        QVERIFY(QDir(launcher.configFolder.path()).mkdir("c2launch.txt"));
        launcher.dialogs.fileAnswers << "/g/Quest/main.script";
        launcher.click(Application::AddName);
        launcher.close();
        // The added game is lost, but closing goes through and the folder is still there.
        QVERIFY(QFileInfo(launcher.settingsPath()).isDir());
    }

    void unreadableSettingsOpenAnEmptyWindow() {
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkdir("c2launch.txt"));
        // Set ahead of the window, which looks for its settings while starting.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        ScriptedDialogs dialogs;
        Application window(dialogs);
        window.create();
        QCOMPARE(window.findChild<QLineEdit*>(Application::EnginePathName)->text(), QString());
        QCOMPARE(window.findChild<QListWidget*>(Application::GameListName)->count(), 0);
        // The start goes on with empty settings and without asking or telling the user anything in
        // a dialog.
        QVERIFY(dialogs.errors.isEmpty() && dialogs.questions.isEmpty());
    }

    // A FIFO, a link to a device or a huge file where the settings belong
    // neither blocks nor floods the start, and is never replaced.
    void settingsThatAreNoSaneFileAreKept_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("one line past the size limit") << "large";
    }
    void settingsThatAreNoSaneFileAreKept() {
        QFETCH(QString, kind);
        QTemporaryDir config;
        QString path = config.filePath("c2launch.txt");
        // In the last case the engine's 6 bytes and one LF come before a game of
        // MaxSettingsFileSize characters, which gives a file of MaxSettingsFileSize + 7 bytes, the
        // size checked at the end.
        if (kind == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", path));
        else
            QVERIFY(WriteSettingsFile(path, Settings{"/opt/e", {std::string(MaxSettingsFileSize, 'g')}}));
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        {
            // The added game matters: closing without a change writes nothing, so the refusal to
            // save would not be reached. The inner block ends the window before the path is looked
            // at.
            ScriptedDialogs dialogs;
            dialogs.fileAnswers << "/g/Quest/main.script";
            // Has to be announced before the message comes. It is also a check, as Qt Test fails
            // the test when an announced message does not appear.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is (not a regular file|larger than)"));
            Application window(dialogs);
            window.create();
            QCOMPARE(window.findChild<QListWidget*>(Application::GameListName)->count(), 0);
            QTest::mouseClick(window.findChild<QPushButton*>(Application::AddName), Qt::LeftButton);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not saved over it"));
            window.close();
        }
        // A file written in place of the FIFO or the link would change the kind of entry, and an
        // overwritten large file would be far smaller.
        QFileInfo info(path);
        if (kind == "fifo")
            QVERIFY(!info.isSymLink() && !info.isFile() && info.exists());
        else if (kind == "zero")
            QCOMPARE(info.symLinkTarget(), QString("/dev/zero"));
        else
            QCOMPARE(info.size(), MaxSettingsFileSize + 7);
    }

    // Closing on a full disk keeps the old settings whole (a small tmpfs,
    // mounted for the test as root; skipped otherwise).
    void closingOnAFullDiskKeepsTheOldSettings() {
        SmallTmpfs config;
        if (const char* why = config.mount()) QSKIP(why);
        const QByteArray old = "/opt/e\n/g/Quest/main.script";
        {
            // Written directly and closed at the end of the block, so the old settings are on the
            // disk before fill() takes the remaining space.
            QFile file(config.filePath("c2launch.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
        QVERIFY(config.fill());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        {
            ScriptedDialogs dialogs;
            // The long folder name makes the new settings too big for the filled disk, so the save
            // cannot succeed on leftover space.
            dialogs.fileAnswers << "/g/" + QString(16384, 'a') + "/main.script";
            Application window(dialogs);
            window.create();
            QTest::mouseClick(window.findChild<QPushButton*>(Application::AddName), Qt::LeftButton);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write .*; the settings are not saved"));
            window.close();
        }
        // Reads the file itself, not through the launcher, so that a truncated or half-written
        // text would be seen.
        QFile file(config.filePath("c2launch.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
    }

    // The fields and the list share the room; 4 pixels around the edge and
    // 8 between neighbours.
    void layout() {
        Launcher launcher("/opt/e\n/g/Quest/main.script");
        Application& window = *launcher.window;
        window.resize(600, 500);
        // Runs the event loop once so that the pending resize and layout are done before positions
        // are read.
        QTest::qWait(0);
        QLabel* engineLabel = window.findChildren<QLabel*>()[1];
        QLineEdit* field = launcher.enginePath();
        QPushButton* open = launcher.button(Application::OpenName);
        QPushButton* add = launcher.button(Application::AddName);
        QPushButton* remove = launcher.remove();
        QListWidget* list = launcher.list();
        QLabel* selected = launcher.selectedGame();
        QPushButton* play = launcher.play();

        QCOMPARE(engineLabel->geometry().left(), 4);
        QCOMPARE(engineLabel->width(), engineLabel->sizeHint().width());
        // QRect's right() is the last column inside the widget, left + width - 1, so the next free
        // column is right() + 1. A label from 4 with a width of 100 ends at 103, and the field
        // starts at 112.
        QCOMPARE(field->geometry().left(), engineLabel->geometry().right() + 1 + 8);
        QCOMPARE(open->geometry().left(), field->geometry().right() + 1 + 8);
        // The window's columns run from 0 to 599; an edge of 4 leaves 595 as the last one used.
        // Label and button keep their preferred width, so the field gets the rest.
        QCOMPARE(open->geometry().right(), 600 - 4 - 1);
        QCOMPARE(open->width(), open->sizeHint().width());

        QCOMPARE(list->geometry().left(), 4);
        QCOMPARE(add->geometry().left(), list->geometry().right() + 1 + 8);
        QCOMPARE(add->geometry().right(), 600 - 4 - 1);
        QCOMPARE(add->geometry().top(), list->geometry().top());
        QCOMPARE(remove->geometry().top(), add->geometry().bottom() + 1 + 8);
        QCOMPARE(remove->geometry().left(), add->geometry().left());
        QCOMPARE(remove->size(), remove->sizeHint());
        // The column is as wide as the wider of the two buttons. "Add..." fills it, while "Remove"
        // keeps its own size and sits at the left.
        QCOMPARE(add->width(), std::max(add->sizeHint().width(), remove->sizeHint().width()));

        QCOMPARE(selected->geometry().top(), list->geometry().bottom() + 1 + 8);
        QCOMPARE(selected->width(), 600 - 8);
        QCOMPARE(play->geometry().top(), selected->geometry().bottom() + 1 + 8);
        // The button spans the width and ends 4 pixels above the bottom: with a height of 24 it
        // starts at 472 and its last row is 495. The list takes up the height left over.
        QCOMPARE(play->geometry(), QRect(4, 500 - 4 - play->sizeHint().height(), 600 - 8, play->sizeHint().height()));

        // A long path in the label does not widen the window.
        launcher.dialogs.fileAnswers << "/g/" + QString(300, u'x') + "/main.script";
        launcher.click(Application::AddName);
        // The new game is selected, so its path of over 300 characters is in the label by now. If
        // that raised the window's minimum width, this resize would stop above 400.
        window.resize(400, 300);
        QTest::qWait(0);
        QCOMPARE(window.width(), 400);
    }
};

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
