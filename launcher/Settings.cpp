#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

Settings ParseSettings(std::string_view text) {
    Settings settings;
    // Every LF ends a piece, so an empty text is one empty piece and a
    // trailing LF leaves a final empty piece (an empty game entry).
    bool first = true;
    for (;;) {
        size_t end = text.find('\n');
        std::string piece(text.substr(0, end));
        if (first)
            settings.enginePath = std::move(piece);
        else
            settings.games.push_back(std::move(piece));
        first = false;
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return settings;
}

std::string FormatSettings(const Settings& settings) {
    std::string text = settings.enginePath;
    for (const std::string& game : settings.games) {
        text += '\n';
        text += game;
    }
    return text;
}

std::string StoredPath(const QString& path) {
#ifdef _WIN32
    QString stored = path;
    stored.replace(u'\\', u'/');
    return stored.toStdString();
#else
    // A backslash is an ordinary file name character here; rewriting it
    // would name another file.
    return QFile::encodeName(path).toStdString();
#endif
}

QString SettingsFilePath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        return {};
    QDir().mkpath(folder);
    // Qt reports folders with '/' separators on every platform.
    QString path = folder;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + QStringLiteral("c2launch.txt");
}

SettingsRead ReadSettingsFile(const QString& path, Settings& settings) {
    if (path.isEmpty())
        return SettingsRead::Missing;
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so a FIFO cannot hold the open; then only a regular file
    // of a sane size is read.
    int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? SettingsRead::Missing : SettingsRead::Unreadable;
    struct stat info {};
    SettingsRead result = SettingsRead::Loaded;
    std::string text;
    if (fstat(fd, &info) != 0)
        result = SettingsRead::Unreadable;
    else if (!S_ISREG(info.st_mode))
        result = SettingsRead::NotAFile;
    else if (info.st_size > MaxSettingsFileSize)
        result = SettingsRead::TooLarge;
    // The size may change while reading: one byte past the limit is enough
    // to know it is too large.
    char buffer[65536];
    while (result == SettingsRead::Loaded) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            result = SettingsRead::Unreadable;
        else if (got == 0)
            break;
        else if (text.size() + size_t(got) > size_t(MaxSettingsFileSize))
            result = SettingsRead::TooLarge;
        else
            text.append(buffer, size_t(got));
    }
    ::close(fd);
    if (result == SettingsRead::Loaded)
        settings = ParseSettings(text);
    return result;
}

bool WriteSettingsFile(const QString& path, const Settings& settings) {
    if (path.isEmpty())
        return false;
    // QSaveFile writes a new file beside the old one (or beside the file a
    // link leads to), syncs it and renames it over the old one on commit;
    // without a fallback to writing in place, a failure keeps the old file.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::string text = FormatSettings(settings);
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString EngineBesideLauncher(const QString& launcherFolder) {
    if (launcherFolder.isEmpty())
        return {};
    QFileInfo engine(QDir(launcherFolder).filePath(QStringLiteral("engine")));
    return engine.isFile() && engine.isExecutable() ? engine.absoluteFilePath() : QString();
}
