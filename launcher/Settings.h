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

// False (and `settings` untouched) when the file cannot be read.
bool ReadSettingsFile(const QString& path, Settings& settings);
// Replaces the file as a whole: on failure the previous file is kept as it was.
bool WriteSettingsFile(const QString& path, const Settings& settings);

// A path as the launcher stores it: '/' separators, in the platform's file
// name encoding (UTF-8 here).
std::string StoredPath(const QString& path);
