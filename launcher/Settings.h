#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// What the launcher remembers between runs. Paths are kept as the bytes the
// file holds (UTF-8 text), so a load followed by a save changes nothing.
struct Settings {
    std::string enginePath;
    std::vector<std::string> games;

    bool operator==(const Settings&) const = default;
};

// The file's text: the engine path, then one game a line, lines separated by
// a single LF, no newline after the last line. A CR is an ordinary character.
Settings ParseSettings(std::string_view text);
std::string FormatSettings(const Settings& settings);

// "c2launch.txt" in the per-user configuration folder ($XDG_CONFIG_HOME, else
// ~/.config), which is created if missing.
QString SettingsFilePath();

// The largest settings file that is read (a list of paths is far smaller).
constexpr qint64 MaxSettingsFileSize = 1 << 20;

enum class SettingsRead {
    Loaded,
    Missing,     // no file there (or no path)
    Unreadable,  // it cannot be opened or read
    NotAFile,    // a folder, FIFO, device, ...: never read, so it cannot block or flood
    TooLarge,    // beyond MaxSettingsFileSize
};

// Fills `settings` only when Loaded; otherwise they are untouched.
SettingsRead ReadSettingsFile(const QString& path, Settings& settings);
// Replaces the file as a whole: the text goes to a new file beside it, which
// is renamed over the old one only when complete, so on any failure (a full
// disk among them) the previous file is kept as it was. A link is followed:
// the file it leads to is replaced.
bool WriteSettingsFile(const QString& path, const Settings& settings);

// The engine program beside the launcher in `launcherFolder` ("engine"), or
// the empty text when there is no executable file of that name.
QString EngineBesideLauncher(const QString& launcherFolder);

// A path as the launcher stores it: '/' separators, in the platform's file
// name encoding (UTF-8 here).
std::string StoredPath(const QString& path);
