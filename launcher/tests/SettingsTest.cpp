/*
 * Checks the settings text format, the reading and writing of the settings file, and the lookup of
 * paths for the settings, the engine and chosen files, with no window involved. Most tests come in
 * pairs: a slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
 * row. Expected values are built with Make, and the bytes on disk are read back with plain QFile,
 * so a mistake shared by the reader and the writer still shows. The disk tests work in temporary
 * folders of their own, so they may run in any order.
 */
#include "FullDisk.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// The test tables carry their cells in QVariant, which needs these types registered before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Settings)
Q_DECLARE_METATYPE(SettingsRead)

char* toString(const Settings& settings) {
    // QCOMPARE finds this overload by argument-dependent lookup and prints its text when two
    // settings differ, so it has to stay in the namespace of Settings.
    QByteArray text = "engine '" + QByteArray::fromStdString(settings.enginePath) + "' games [";
    for (const std::string& game : settings.games)
        text += " '" + QByteArray::fromStdString(game) + "'";
    // Encoding makes line breaks and invalid bytes visible in a failure message: engine "/opt/e\r"
    // without games prints as engine '/opt/e%0D' games [ ]. The characters passed in are left
    // readable. Qt Test frees the result with delete[], hence qstrdup.
    return qstrdup((text + " ]").toPercentEncoding(" '[]/.:"));
}

namespace {

Settings Make(const char* engine, std::vector<std::string> games) { return Settings{engine, std::move(games)}; }

QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), qsizetype(text.size())); }

// The marker keeps a file that cannot be opened apart from an empty one, which would also read as
// no bytes.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    // The file's text and the settings it holds; every text is also what
    // saving those settings writes, so a load and a save change nothing.
    void text_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Settings>("settings");
        QTest::newRow("empty file") << QByteArray("") << Make("", {});
        QTest::newRow("engine only") << QByteArray("/opt/caldra/engine") << Make("/opt/caldra/engine", {});
        QTest::newRow("engine and two games")
            << QByteArray("/opt/caldra/engine\n/g/Quest/main.script\n/g/Arena/arena.nut")
            << Make("/opt/caldra/engine", {"/g/Quest/main.script", "/g/Arena/arena.nut"});
        QTest::newRow("no engine, one game") << QByteArray("\n/g/Quest/main.script")
                                             << Make("", {"/g/Quest/main.script"});
        QTest::newRow("trailing LF is an empty game")
            << QByteArray("/opt/e\n/g/Quest/main.script\n") << Make("/opt/e", {"/g/Quest/main.script", ""});
        // Each LF starts a new game, so there are as many games as LFs: none in an empty text, one
        // empty game here.
        QTest::newRow("lone LF") << QByteArray("\n") << Make("", {""});
        QTest::newRow("empty line inside") << QByteArray("/opt/e\n\n/g/A/a.nut") << Make("/opt/e", {"", "/g/A/a.nut"});
        // LF alone ends a line. The CR before it stays part of the path, and the last LF adds an
        // empty game.
        QTest::newRow("CR kept") << QByteArray("C:/Tools/engine.exe\r\nC:/Games/Quest/main.script\r\n")
                                 << Make("C:/Tools/engine.exe\r", {"C:/Games/Quest/main.script\r", ""});
        QTest::newRow("lone CR is no line break") << QByteArray("/opt/e\r/g/A/a.nut") << Make("/opt/e\r/g/A/a.nut", {});
        // The bytes ff fe are not valid UTF-8. They survive because the paths are held as bytes; a
        // detour through QString would replace them.
        QTest::newRow("UTF-8 and invalid bytes kept")
            << QByteArray("/opt/\xc3\xa9ngine\n/g/\xff\xfe/a.nut") << Make("/opt/\xc3\xa9ngine", {"/g/\xff\xfe/a.nut"});
    }
    void text() {
        QFETCH(QByteArray, text);
        QFETCH(Settings, settings);
        QCOMPARE(ParseSettings(std::string_view(text.constData(), size_t(text.size()))), settings);
        QCOMPARE(Bytes(FormatSettings(settings)), text);
    }

    void file_roundTripsThroughDisk() {
        QTemporaryDir folder;
        QString path = folder.filePath("c2launch.txt");
        // An engine ending in CR, an empty game and a duplicate: trimming, skipping blanks or
        // merging equal games would each lose something here.
        Settings written = Make("/opt/e\r", {"/g/Quest/main.script", "", "/g/Quest/main.script"});
        QVERIFY(WriteSettingsFile(path, written));
        // Compared as raw bytes, so a newline translation on writing would show. The empty game
        // appears as two LFs in a row.
        QCOMPARE(ReadAll(path), QByteArray("/opt/e\r\n/g/Quest/main.script\n\n/g/Quest/main.script"));
        Settings read;
        QCOMPARE(ReadSettingsFile(path, read), SettingsRead::Loaded);
        QCOMPARE(read, written);
    }

    void file_writeReplacesTheWholeFile() {
        QTemporaryDir folder;
        QString path = folder.filePath("c2launch.txt");
        QVERIFY(WriteSettingsFile(path, Make("/a/much/longer/engine/path", {"/g/A/a.nut", "/g/B/b.nut"})));
        // The second text is shorter than the first, so bytes left over from the old one would
        // show up behind "/e".
        QVERIFY(WriteSettingsFile(path, Make("/e", {})));
        QCOMPARE(ReadAll(path), QByteArray("/e"));
    }

    // A settings file kept elsewhere behind a link stays there.
    void file_writeThroughALink() {
        QTemporaryDir folder;
        QString target = folder.filePath("dotfiles/c2launch.txt");
        // The folder has to exist before the write, since WriteSettingsFile does not create
        // missing folders; file_failures checks that.
        QVERIFY(QDir(folder.path()).mkdir("dotfiles"));
        QVERIFY(WriteSettingsFile(target, Make("/old", {})));
        QString link = folder.filePath("c2launch.txt");
        QVERIFY(QFile::link(target, link));
        QVERIFY(WriteSettingsFile(link, Make("/new", {"/g/A/a.nut"})));
        // Both checks are needed: replacing the link by a new file would leave the target old, and
        // the link must still be a link.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ReadAll(target), QByteArray("/new\n/g/A/a.nut"));
    }

    // What cannot be read leaves the settings as they were; what cannot be
    // written reports it and keeps whatever was there.
    void file_failures() {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir("c2launch.txt"));
        QString directory = folder.filePath("c2launch.txt");
        Settings settings = Make("/kept", {"/g/A/a.nut"});
        // The three failing reads share one settings object, so a change made by any of them is
        // caught by the comparison after them. An empty path counts as missing.
        QCOMPARE(ReadSettingsFile(folder.filePath("missing.txt"), settings), SettingsRead::Missing);
        QCOMPARE(ReadSettingsFile(directory, settings), SettingsRead::NotAFile);
        QCOMPARE(ReadSettingsFile(QString(), settings), SettingsRead::Missing);
        QCOMPARE(settings, Make("/kept", {"/g/A/a.nut"}));

        QVERIFY(!WriteSettingsFile(directory, settings));
        QVERIFY(QFileInfo(directory).isDir());
        QVERIFY(!WriteSettingsFile(folder.filePath("no/such/folder/c2launch.txt"), settings));
        QVERIFY(!WriteSettingsFile(QString(), settings));
    }

    // Only a regular file of a sane size is read: a FIFO would block the
    // start, a device or a huge file would flood the memory and the list.
    void file_onlyARegularFileOfASaneSizeIsRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<SettingsRead>("result");
        QTest::newRow("FIFO") << "fifo" << SettingsRead::NotAFile;
        QTest::newRow("link to /dev/zero") << "zero" << SettingsRead::NotAFile;
        QTest::newRow("one byte past the limit") << "large" << SettingsRead::TooLarge;
        QTest::newRow("exactly the limit") << "limit" << SettingsRead::Loaded;
        QTest::newRow("unreadable") << "unreadable" << SettingsRead::Unreadable;
    }
    void file_onlyARegularFileOfASaneSizeIsRead() {
        QFETCH(QString, kind);
        QFETCH(SettingsRead, result);
        // Root ignores the permission bits, so the file would load and the row would fail.
        if (kind == "unreadable" && geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir folder;
        QString path = folder.filePath("c2launch.txt");
        QByteArray name = QFile::encodeName(path);
        // The other kinds get a real file. With an empty engine the text is one LF and the game,
        // so a game of MaxSettingsFileSize - 1 characters makes a file of exactly the limit, and
        // one more character goes a byte past it.
        if (kind == "fifo")
            QCOMPARE(mkfifo(name.constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", path));
        else
            QVERIFY(WriteSettingsFile(path, Make("", {std::string(MaxSettingsFileSize - (kind == "large" ? 0 : 1), 'g')})));
        // Permissions go last, because the file must first be written. It is of the allowed size,
        // so the missing permission is what stops the read.
        if (kind == "unreadable")
            QVERIFY(QFile::setPermissions(path, {}));
        // Starts from a known value, so a refused read that still touched the settings would be
        // noticed.
        Settings settings = Make("/kept", {});
        QCOMPARE(ReadSettingsFile(path, settings), result);
        if (result == SettingsRead::Loaded)
            QCOMPARE(settings.games.front().size(), size_t(MaxSettingsFileSize - 1));
        else
            QCOMPARE(settings, Make("/kept", {}));
    }

    // On a full file system the save fails and the old file stays whole: a
    // small tmpfs, mounted for the test (as root; skipped otherwise).
    void file_saveOnAFullFileSystemKeepsTheOldFile() {
        SmallTmpfs folder;
        // mount() returns null on success, otherwise the reason for skipping.
        if (const char* why = folder.mount()) QSKIP(why);
        QString path = folder.filePath("c2launch.txt");
        Settings old = Make("/opt/e", {"/g/Quest/main.script"});
        QVERIFY(WriteSettingsFile(path, old));
        // Fill what is left of the file system.
        QVERIFY(folder.fill());
        // The old file was written while there was room; this text of more than 16 KB no longer
        // fits.
        QVERIFY(!WriteSettingsFile(path, Make("/opt/e", {std::string(16384, 'g')})));
        Settings read;
        QCOMPARE(ReadSettingsFile(path, read), SettingsRead::Loaded);
        QCOMPARE(read, old);
        // The two files are the settings and the one that fill() made. Hidden files are listed
        // too, as a temporary could have a dot name.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary left
    }

    // A program named engine beside the launcher, if it is an executable file.
    void engineBesideLauncher_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("found");
        QTest::newRow("executable") << "executable" << true;
        QTest::newRow("not executable") << "plain" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("none") << "none" << false;
    }
    void engineBesideLauncher() {
        QFETCH(QString, kind);
        QFETCH(bool, found);
        QTemporaryDir folder;
        QString engine = folder.filePath("engine");
        if (kind == "folder") {
            QVERIFY(QDir(folder.path()).mkdir("engine"));
        } else if (kind != "none") {
            // Opening for writing creates an empty file without execute permission. The content
            // plays no part in the result, just the kind of file and its permissions.
            QFile file(engine);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            if (kind == "executable")
                QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // A folder normally has its execute bits set, so the "folder" row fails if permission
        // alone is tested.
        QCOMPARE(EngineBesideLauncher(folder.path()), found ? engine : QString());
    }

    // The folder comes from $XDG_CONFIG_HOME, else ~/.config, and is created.
    void path_data() {
        QTest::addColumn<QString>("configHome");  // relative to the temporary home; "-" unsets it
        QTest::addColumn<QString>("expected");    // relative to the temporary home
        QTest::newRow("XDG_CONFIG_HOME") << "cfg" << "cfg/c2launch.txt";
        QTest::newRow("XDG_CONFIG_HOME missing folders") << "new/nested/cfg" << "new/nested/cfg/c2launch.txt";
        QTest::newRow("XDG_CONFIG_HOME trailing slash") << "cfg/" << "cfg/c2launch.txt";
        QTest::newRow("unset: ~/.config") << "-" << ".config/c2launch.txt";
    }
    void path() {
        QFETCH(QString, configHome);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QByteArray savedHome = qgetenv("HOME");
        QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        if (configHome == "-")
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", (home.path() + '/' + configHome).toUtf8());

        // The path is taken while the changed environment is in force. The checks wait until the
        // variables are written again, because a failing QCOMPARE returns from the function at
        // once.
        QString path = SettingsFilePath();
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedConfig);
        QCOMPARE(path, home.path() + '/' + expected);
        // Asking for the path creates the folders leading to it but not the file itself, so a
        // first start still finds no settings.
        QVERIFY(QFileInfo(path).dir().exists());
        QVERIFY(!QFileInfo::exists(path));
    }

    // Paths from the file dialog are stored as the file system names them.
    void storedPath_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("plain") << "/home/u/Games/Quest/main.script" << QByteArray("/home/u/Games/Quest/main.script");
        QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("/home/\xc3\xbc/Spiel/main.script")
                                            << QByteArray("/home/\xc3\xbc/Spiel/main.script");
        QTest::newRow("backslash is a name character") << "/home/u/odd\\name/main.script"
                                                       << QByteArray("/home/u/odd\\name/main.script");
    }
    void storedPath() {
        QFETCH(QString, chosen);
        QFETCH(QByteArray, stored);
        // Compared as bytes: a backslash must not turn into a slash, as it is an ordinary
        // character in a Linux file name.
        QCOMPARE(Bytes(StoredPath(chosen)), stored);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SettingsTest)
#include "SettingsTest.moc"
