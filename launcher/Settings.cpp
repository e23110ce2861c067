#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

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

bool ReadSettingsFile(const QString& path, Settings& settings) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    settings = ParseSettings(std::string_view(bytes.constData(), size_t(bytes.size())));
    return true;
}

bool WriteSettingsFile(const QString& path, const Settings& settings) {
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::string text = FormatSettings(settings);
    file.write(text.data(), qint64(text.size()));
    return file.commit();
}
