/*
 * Gives EndingErrorLines whole logs as bytes and checks that it returns the unbroken run of Error
 * lines at the very end, without their prefix.
 */
#include "EngineLog.h"

#include <QTest>

// Which lines of log.txt say that a run ended on an error.
class EngineLogTest : public QObject {
    Q_OBJECT

private slots:
    void endingErrorLines_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QByteArray() << QStringList();
        // The earlier Error line does not count, because a Debug line follows it: the run at the
        // end is empty.
        QTest::newRow("ends with output") << QByteArray("Error  : earlier\nDebug  : Script output: x\n") << QStringList();
        // Only the "Error  : " prefix goes; the stack line keeps its own two-space indent.
        QTest::newRow("ends with errors")
            << QByteArray("Info   : Run game\nError  : Script runtime error: boom\nError  :   at main() /data/game.script:1\n"
                          "Error  : Error calling 'main' in script 'game.script'\n")
            << QStringList({"Script runtime error: boom", "  at main() /data/game.script:1",
                            "Error calling 'main' in script 'game.script'"});
        QTest::newRow("no final newline") << QByteArray("Info   : x\nError  : Startup script 'game' does not exist")
                                          << QStringList({"Startup script 'game' does not exist"});
        // Of the 40 stack lines, numbered 0 to 39, the last 16 are expected: 24 to 39, still in
        // log order.
        QByteArray many = "Info   : Run game\n";
        QStringList last;
        for (int i = 0; i < 40; ++i) {
            many += "Error  :   at f() /data/game.script:" + QByteArray::number(i) + "\n";
            if (i >= 24)
                last << "  at f() /data/game.script:" + QString::number(i);
        }
        QTest::newRow("a long stack keeps its last lines") << many << last;
    }
    void endingErrorLines() {
        QFETCH(QByteArray, log);
        QFETCH(QStringList, lines);
        QCOMPARE(EndingErrorLines(log), lines);
    }
};

QTEST_GUILESS_MAIN(EngineLogTest)
#include "EngineLogTest.moc"
