// Shows the launcher with a few sample games, the second one selected, and
// saves the window's image: launcher_screenshot <file.png>
#include "LauncherFixture.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        qWarning("usage: launcher_screenshot <file.png>");
        return 2;
    }
    Launcher launcher("/home/player/caldra/engine\n"
                      "/home/player/games/Quest/main.script\n"
                      "/home/player/games/Asteroids/asteroids.bytecode\n"
                      "/home/player/games/Tetris/game.script");
    launcher.clickRow(1);
    QTest::qWait(100);
    if (!launcher.window->grab().save(QString::fromLocal8Bit(argv[1]))) {
        qWarning("cannot write %s", argv[1]);
        return 1;
    }
    return 0;
}
