#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A game entry is the full path of a game's startup script, '/' separated.

// The row the game list shows: the entry from just after its second-to-last
// '/' (normally "<game folder>/<script file>"), or the whole entry when it has
// no '/' after its first character.
std::string GameRowText(std::string_view entry);

// What the engine needs to start a game: the folder holding the script and
// the script's file name without its last extension.
struct GameStart {
    std::string gameDirectory;
    std::string scriptName;

    bool operator==(const GameStart&) const = default;
};

// Nothing when the entry has no '/' after its first character or no '.' in
// its file name.
std::optional<GameStart> SplitGameEntry(std::string_view entry);

// The engine's own folder, which it must start in to find its shared
// folders; empty (inherit the launcher's) when the path has no '/' after its
// first character.
std::string EngineWorkingDirectory(std::string_view enginePath);

// The engine's argument vector, program name first.
std::vector<std::string> EngineArguments(const std::string& enginePath, const std::string& gameDirectory,
                                         const std::string& scriptName);
