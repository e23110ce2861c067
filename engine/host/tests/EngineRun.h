#pragma once

// Runs the real engine binary as a process in a fresh temporary directory,
// which becomes its start-up (engine root) directory, and reads its log.txt.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class EngineRun {
public:
    EngineRun();   // creates the directory
    ~EngineRun();  // removes it

    const std::filesystem::path& root() const { return root_; }
    // Writes a file below the root, creating its directories.
    void write(const std::string& relativePath, const std::string& content) const;
    // Starts the engine in the root with these words after argv[0] and waits
    // for it. Returns the exit code, or -1 when it did not exit normally.
    int run(const std::vector<std::string>& words = {}) const;
    // The lines of log.txt without their newlines.
    std::vector<std::string> logLines() const;
    // What the last run wrote to standard output and standard error.
    std::string standardOutput() const;
    std::string standardError() const;

    // Variables set in the engine's environment (over the defaults below).
    std::vector<std::pair<std::string, std::string>> environment;
    // When non-zero, the engine runs with at most this much memory (see
    // LimitChildMemory): enough to start, so a script can exhaust the rest.
    size_t memoryLimit = 0;
    // Starts the engine in a working directory that no longer exists (the
    // root must be empty; it is removed after the engine has entered it).
    bool removeRootBeforeStart = false;

private:
    std::filesystem::path base_;  // holds the root and the captured output
    std::filesystem::path root_;
};

// True when `needles` occur in `lines` in this order (other lines between).
// A needle ending in '*' matches every line that begins with the rest.
bool ContainsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& needles);

// The lines, each followed by a newline: a failed expectation's message.
std::string Join(const std::vector<std::string>& lines);
