#include "GameEntry.h"

namespace {

// Index of the last '/' and of the one before it; 0 stands for "none", so a
// '/' at index 0 counts as none too.
struct Slashes {
    size_t last = 0;
    size_t previous = 0;
};

Slashes FindSlashes(std::string_view text) {
    Slashes found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/') {
            found.previous = found.last;
            found.last = i;
        }
    }
    return found;
}

}  // namespace

std::string GameRowText(std::string_view entry) {
    Slashes slashes = FindSlashes(entry);
    if (slashes.last == 0)
        return std::string(entry);
    // With a single '/' the text starts at index 1, as if the first
    // character had been the '/' before the folder name.
    return std::string(entry.substr(slashes.previous + 1));
}

std::optional<GameStart> SplitGameEntry(std::string_view entry) {
    size_t lastSlash = FindSlashes(entry).last;
    if (lastSlash == 0)
        return std::nullopt;
    size_t lastDot = entry.rfind('.');
    if (lastDot == std::string_view::npos || lastDot < lastSlash)
        return std::nullopt;
    return GameStart{std::string(entry.substr(0, lastSlash)),
                     std::string(entry.substr(lastSlash + 1, lastDot - lastSlash - 1))};
}

std::string EngineWorkingDirectory(std::string_view enginePath) {
    size_t lastSlash = FindSlashes(enginePath).last;
    return std::string(enginePath.substr(0, lastSlash));
}

std::vector<std::string> EngineArguments(const std::string& enginePath, const std::string& gameDirectory,
                                         const std::string& scriptName) {
    // The engine reads its script name after "-startup"; any other word is
    // skipped by it, so the name must follow exactly this option.
    return {enginePath, "-data", gameDirectory, "-startup", scriptName};
}
