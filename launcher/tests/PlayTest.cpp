#include "LauncherFixture.h"

#include <QDir>
#include <QFileInfo>

#include <signal.h>
#include <sys/wait.h>

namespace {

// A stand-in engine: a script that writes its arguments and working folder
// to `record`, then runs until the test creates the file "go" there. The test
// decides when the engine ends, so nothing depends on timing; the engine also
// ends once its records are gone or the test process is, so a failed test
// leaves nothing running.
class StandInEngine {
public:
    // The engine program is created as `name` in a folder whose name holds
    // spaces and quotes, to show no shell takes part.
    explicit StandInEngine(const QString& name = "engine") {
        QDir(root.path()).mkpath(folderName);
        path = folder() + '/' + name;
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write the stand-in engine");
        script.write("#!/bin/sh\n"
                     "out='" + record.path().toUtf8() + "'\n"
                     "echo $$ > \"$out/pid\"\n"
                     "pwd -P > \"$out/cwd\"\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args.part\"\n"
                     "mv \"$out/args.part\" \"$out/args\"\n"
                     "while [ ! -e \"$out/go\" ] && [ -d \"$out\" ] && kill -0 " +
                     QByteArray::number(QCoreApplication::applicationPid()) +
                     " 2>/dev/null; do sleep 0.01; done\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ~StandInEngine() { finish(); }

    QString folder() const { return root.filePath(folderName); }
    bool started() const { return QFileInfo::exists(record.filePath("args")); }
    // One line each, after the program name.
    QStringList arguments() const {
        QStringList lines = read("args").split('\n');
        lines.removeLast();
        return lines;
    }
    QString workingDirectory() const { return read("cwd").trimmed(); }
    pid_t pid() const { return pid_t(read("pid").trimmed().toInt()); }

    // Lets the running engine end, and forgets its records for the next start.
    void finish() const {
        QFile::remove(record.filePath("args"));
        QFile go(record.filePath("go"));
        if (!go.open(QIODevice::WriteOnly))
            qFatal("cannot let the stand-in engine end");
    }
    void allowNextStart() const { QFile::remove(record.filePath("go")); }

    QTemporaryDir root;
    QTemporaryDir record;
    const QString folderName = "Caldra \"2\" $HOME 'x'";
    QString path;

private:
    QString read(const char* name) const {
        QFile file(record.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

QByteArray Line(const QString& text) { return text.toUtf8(); }

}  // namespace

class PlayTest : public QObject {
    Q_OBJECT

private slots:
    // "Play!" starts the engine in its own folder on the selected game, is
    // disabled while the engine runs and is enabled again when it ends;
    // then the next game can be started.
    void playStartsTheEngineAndWatchesIt() {
        StandInEngine engine;
        QString games = engine.root.filePath("My Games");
        Launcher launcher(Line(engine.path) + "\n" + Line(games) + "/Quest 'one'/level.1.nut\n" + Line(games) +
                          "/Arena/arena.script");
        for (int row : {0, 1}) {
            launcher.clickRow(row);
            launcher.click(Application::PlayName);
            QVERIFY(!launcher.play()->isEnabled());
            QTRY_VERIFY(engine.started());
            QVERIFY(!launcher.play()->isEnabled());
            QVERIFY(launcher.button(Application::OpenName)->isEnabled());
            QVERIFY(launcher.button(Application::AddName)->isEnabled());
            QVERIFY(launcher.remove()->isEnabled());

            QStringList expected = row == 0 ? QStringList({"-data", games + "/Quest 'one'", "-startup", "level.1"})
                                            : QStringList({"-data", games + "/Arena", "-startup", "arena"});
            QCOMPARE(engine.arguments(), expected);
            QCOMPARE(engine.workingDirectory(), QFileInfo(engine.folder()).canonicalFilePath());

            engine.finish();
            QTRY_VERIFY(launcher.play()->isEnabled());
            engine.allowNextStart();
        }
        QVERIFY(launcher.dialogs.errors.isEmpty());
    }

    // A run whose log.txt ends with Error lines is reported with them; a run
    // that ends otherwise is not.
    void endingErrorIsShown_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("shown");  // "": nothing
        QTest::newRow("uncaught error") << QByteArray("Info   : Run game\nDebug  : Script output: x\n"
                                                      "Error  : Script runtime error: boom\n"
                                                      "Error  :   at main() /data/game.script:1\n"
                                                      "Error  : Error calling 'main' in script 'game.script'\n")
                                        << "The game ended with an error:\n\nScript runtime error: boom\n"
                                           "  at main() /data/game.script:1\n"
                                           "Error calling 'main' in script 'game.script'\n\n(from ";
        QTest::newRow("normal end") << QByteArray("Info   : Run game\nError  : caught earlier\nDebug  : Script output: bye\n")
                                    << "";
        QTest::newRow("no log") << QByteArray() << "";
    }
    void endingErrorIsShown() {
        QFETCH(QByteArray, log);
        QFETCH(QString, shown);
        StandInEngine engine;
        Launcher launcher(Line(engine.path) + "\n/g/Quest/main.script");
        launcher.clickRow(0);
        launcher.click(Application::PlayName);
        QTRY_VERIFY(engine.started());
        if (!log.isEmpty()) {
            QFile file(engine.folder() + "/log.txt");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(log);
        }
        engine.finish();
        QTRY_VERIFY(launcher.play()->isEnabled());
        if (shown.isEmpty()) {
            QVERIFY(launcher.dialogs.errors.isEmpty());
        } else {
            QCOMPARE(launcher.dialogs.errors.size(), 1);
            QVERIFY2(launcher.dialogs.errors.front().startsWith(shown), qPrintable(launcher.dialogs.errors.front()));
            QVERIFY(launcher.dialogs.errors.front().endsWith(engine.folder() + "/log.txt)"));
        }
    }

    // When the engine ends, "Play!" follows the enabling rules again.
    void endingEngineWithTheSelectionGone() {
        StandInEngine engine;
        Launcher launcher(Line(engine.path) + "\n/g/Quest/main.script");
        launcher.clickRow(0);
        launcher.click(Application::PlayName);
        QTRY_VERIFY(engine.started());
        launcher.list()->clearSelection();
        launcher.clickRow(0);
        QVERIFY(!launcher.play()->isEnabled());
        launcher.list()->clearSelection();
        QVERIFY(launcher.window->engineRunning());
        engine.finish();
        QTRY_VERIFY(!launcher.window->engineRunning());
        QVERIFY(!launcher.play()->isEnabled());
        launcher.clickRow(0);
        QVERIFY(launcher.play()->isEnabled());
    }

    // A relative engine path is found from the launcher's folder, and the
    // engine starts in the folder that path names.
    void relativeEnginePath() {
        StandInEngine engine;
        QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(engine.root.path()));
        Launcher launcher(Line(engine.folderName) + "/engine\n/g/Quest/main.script");
        launcher.clickRow(0);
        launcher.click(Application::PlayName);
        QTRY_VERIFY(engine.started());
        QDir::setCurrent(previous);
        QCOMPARE(engine.workingDirectory(), QFileInfo(engine.folder()).canonicalFilePath());
        engine.finish();
        QTRY_VERIFY(launcher.play()->isEnabled());
    }

    // Entries without a folder or an extension start nothing, silently.
    void entriesThatCannotBeSplit_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("no dot") << "/g/Quest/main";
        QTest::newRow("dot only in a folder") << "/g/Que.st/main";
        QTest::newRow("file at the root") << "/main.script";
        QTest::newRow("no slash") << "main.script";
        QTest::newRow("empty entry") << "";
    }
    void entriesThatCannotBeSplit() {
        QFETCH(QString, entry);
        StandInEngine engine;
        Launcher launcher(Line(engine.path) + "\n" + Line(entry));
        launcher.clickRow(0);
        QVERIFY(launcher.play()->isEnabled());
        launcher.click(Application::PlayName);
        // Starting is synchronous: had anything started, "Play!" would be off.
        QVERIFY(launcher.play()->isEnabled());
        QVERIFY(launcher.dialogs.errors.isEmpty());
    }

    void engineThatCannotRun_data() {
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not executable") << "not executable";
        QTest::newRow("a folder") << "a folder";
        QTest::newRow("not a program") << "not a program";
    }
    // A NUL byte in an entry cannot reach the engine whole.
    void entryWithANulByte() {
        StandInEngine engine;
        Launcher launcher(Line(engine.path) + "\n/g/Que" + QByteArray(1, '\0') + "st/main.script");
        launcher.clickRow(0);
        launcher.click(Application::PlayName);
        QCOMPARE(launcher.dialogs.errors, QStringList({"Could not run engine."}));
        QVERIFY(!engine.started());
        QVERIFY(launcher.play()->isEnabled());
    }

    void engineThatCannotRun() {
        QFETCH(QString, problem);
        QTemporaryDir folder;
        QString path = folder.filePath("engine");
        if (problem == "not executable" || problem == "not a program") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("no interpreter line\n");
            file.close();
            if (problem == "not a program")
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else if (problem == "a folder") {
            QVERIFY(QDir(folder.path()).mkdir("engine"));
        }
        Launcher launcher(Line(path) + "\n/g/Quest/main.script");
        launcher.clickRow(0);
        launcher.click(Application::PlayName);
        QCOMPARE(launcher.dialogs.errors, QStringList({"Could not run engine."}));
        QCOMPARE(launcher.dialogs.owners, QList<QWidget*>({launcher.window.get()}));
        QVERIFY(launcher.play()->isEnabled());
    }

    // Closing the launcher leaves the engine running and saves a change.
    void closingLeavesTheEngineRunning() {
        StandInEngine engine;
        pid_t pid = 0;
        {
            Launcher launcher(Line(engine.path));
            launcher.dialogs.fileAnswers << "/g/Quest/main.script";
            launcher.click(Application::AddName);
            launcher.click(Application::PlayName);
            QTRY_VERIFY(engine.started());
            pid = engine.pid();
            launcher.close();
            QCOMPARE(launcher.savedSettings(), Line(engine.path) + "\n/g/Quest/main.script");
        }
        QCOMPARE(kill(pid, 0), 0);
        int status = 0;
        QCOMPARE(waitpid(pid, &status, WNOHANG), 0);  // still running, and nobody else collects it
        engine.finish();
        QCOMPARE(waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

QTEST_MAIN(PlayTest)
#include "PlayTest.moc"
