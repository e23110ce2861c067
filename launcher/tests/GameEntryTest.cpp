/*
 * Checks how stored paths are cut up as plain text: into the row shown in the list, into the
 * folder and script name a game starts with, and into the folder the engine starts in. Each table
 * row holds one input and its expected result, converted to std::string on the way in and back by
 * Q for comparing. The paths are made up and need not exist.
 */
#include "GameEntry.h"

#include <QTest>

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

class GameEntryTest : public QObject {
    Q_OBJECT

private slots:
    void rowText_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("row");
        QTest::newRow("drive path") << "C:/Games/Quest/main.script" << "Quest/main.script";
        QTest::newRow("absolute path") << "/home/u/Games/Quest/main.script" << "Quest/main.script";
        QTest::newRow("game at the root") << "/Quest/main.script" << "Quest/main.script";
        // The only slash is the first character, so there is no folder name to show and the entry
        // stays whole.
        QTest::newRow("file at the root") << "/main.script" << "/main.script";
        QTest::newRow("no slash") << "main.script" << "main.script";
        // With no second slash further left, the row begins at index 1 whatever the first
        // character is: "/Quest/main.script" loses its slash, this entry its "Q".
        QTest::newRow("single slash after the first character") << "Quest/main.script" << "uest/main.script";
        // The text after the last slash is empty here, so the row is the folder name and that
        // slash.
        QTest::newRow("trailing slash") << "/g/Quest/" << "Quest/";
        QTest::newRow("empty entry") << "" << "";
        QTest::newRow("CR kept") << "/g/Quest/main.script\r" << "Quest/main.script\r";
    }
    void rowText() {
        QFETCH(QString, entry);
        QFETCH(QString, row);
        QCOMPARE(Q(GameRowText(entry.toStdString())), row);
    }

    void split_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("gameDirectory");
        QTest::addColumn<QString>("scriptName");
        QTest::newRow("script") << "C:/Games/Quest/main.script" << true << "C:/Games/Quest" << "main";
        QTest::newRow("several dots: last extension only") << "C:/Games/Quest/level.1.nut" << true << "C:/Games/Quest"
                                                           << "level.1";
        QTest::newRow("absolute path") << "/home/u/My Games/Quest/main.nut" << true << "/home/u/My Games/Quest"
                                       << "main";
        QTest::newRow("dots in folders too") << "/g/v1.2/Quest.d/main.script" << true << "/g/v1.2/Quest.d" << "main";
        // An empty script name is still a start, unlike the rows below, which give no GameStart at
        // all.
        QTest::newRow("extension only") << "/g/Quest/.script" << true << "/g/Quest" << "";
        QTest::newRow("no dot") << "C:/Games/Quest/main" << false << "" << "";
        // The dot has to come after the last slash; one in a folder name is no extension.
        QTest::newRow("dot only in a folder") << "C:/Games/Que.st/main" << false << "" << "";
        // Nothing stands before the only slash, so there is no game folder to name.
        QTest::newRow("file at the root") << "/main.script" << false << "" << "";
        QTest::newRow("no slash") << "main.script" << false << "" << "";
        QTest::newRow("empty") << "" << false << "" << "";
    }
    void split() {
        QFETCH(QString, entry);
        QFETCH(bool, starts);
        QFETCH(QString, gameDirectory);
        QFETCH(QString, scriptName);
        std::optional<GameStart> start = SplitGameEntry(entry.toStdString());
        QCOMPARE(start.has_value(), starts);
        // Rows that start nothing have no parts to compare; their empty columns are just fillers.
        if (start) {
            QCOMPARE(Q(start->gameDirectory), gameDirectory);
            QCOMPARE(Q(start->scriptName), scriptName);
        }
    }

    void workingDirectory_data() {
        QTest::addColumn<QString>("enginePath");
        QTest::addColumn<QString>("folder");  // "" inherits the launcher's
        QTest::newRow("drive path") << "C:/Tools/engine.exe" << "C:/Tools";
        QTest::newRow("absolute path") << "/opt/caldra 2/engine" << "/opt/caldra 2";
        QTest::newRow("relative path") << "run/engine" << "run";
        // The text before the slash is empty, which gives the same result as a bare name without
        // any slash.
        QTest::newRow("at the root") << "/engine" << "";
        QTest::newRow("bare name") << "engine" << "";
    }
    void workingDirectory() {
        QFETCH(QString, enginePath);
        QFETCH(QString, folder);
        QCOMPARE(Q(EngineWorkingDirectory(enginePath.toStdString())), folder);
    }
};

// These are plain text functions, so no application object or event loop is needed.
QTEST_APPLESS_MAIN(GameEntryTest)
#include "GameEntryTest.moc"
