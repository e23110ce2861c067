// The launcher starting the real engine: launcher_engine_test <engine program>
#include "LauncherFixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString EngineProgram;

void WriteFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

}  // namespace

class EngineEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    // The engine starts in its own folder (where it writes log.txt) and runs
    // the script the launcher names, not the default "game".
    void playRunsTheChosenScript() {
        if (!QFileInfo(EngineProgram).isExecutable())
            QSKIP("the engine has not been built");
        QTemporaryDir root;
        QDir folders(root.path());
        QVERIFY(folders.mkpath("Engine Folder") && folders.mkpath("My Games/Quest"));
        // The engine finds its shared folders beside it, so it is linked
        // into a folder of its own together with them.
        QString engineFolder = root.filePath("Engine Folder");
        QVERIFY(QFile::link(EngineProgram, engineFolder + "/engine"));
        QString common = QFileInfo(EngineProgram).dir().filePath("common");
        if (QFileInfo(common).isDir())
            QVERIFY(QFile::link(common, engineFolder + "/common"));
        QString game = root.filePath("My Games/Quest");
        WriteFile(game + "/quest.script", "print(\"Quest runs\\n\");\nfunction main(...) { return 0; }\n");
        WriteFile(game + "/game.script", "print(\"the default script runs\\n\");\nfunction main(...) { return 0; }\n");

        Launcher launcher((engineFolder + "/engine\n" + game + "/quest.script").toUtf8());
        launcher.clickRow(0);
        launcher.click(Application::PlayName);
        QVERIFY(launcher.dialogs.errors.isEmpty());
        QVERIFY(!launcher.play()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(launcher.play()->isEnabled(), 60000);

        QFile log(engineFolder + "/log.txt");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QByteArray lines = log.readAll();
        QVERIFY2(lines.contains("Script output: Quest runs"), lines.constData());
        QVERIFY2(!lines.contains("the default script runs"), lines.constData());
        QVERIFY(launcher.dialogs.errors.isEmpty());

        // A game that ends on an uncaught error: the launcher shows its lines.
        WriteFile(game + "/quest.script", "function main(...) {\n    Crash();\n}\n");
        launcher.click(Application::PlayName);
        QTRY_VERIFY_WITH_TIMEOUT(!launcher.dialogs.errors.isEmpty(), 60000);
        QCOMPARE(launcher.dialogs.errors, QStringList({"The game ended with an error:\n\n"
                                                       "Script runtime error: the index 'Crash' does not exist\n"
                                                       "  at main() /data/quest.script:2\n"
                                                       "Error calling 'main' in script 'quest.script'\n\n(from " +
                                                       engineFolder + "/log.txt)"}));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() > 1)
        EngineProgram = QFileInfo(arguments.takeAt(1)).absoluteFilePath();
    // The engine inherits these: no display or sound device is needed.
    qputenv("SDL_VIDEODRIVER", "dummy");
    qputenv("SDL_AUDIODRIVER", "dummy");
    EngineEndToEndTest test;
    return QTest::qExec(&test, arguments);
}
#include "EngineEndToEndTest.moc"
