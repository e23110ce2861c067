/*
 * Starts the engine as a child process in a private temporary tree and reads back what it left
 * there. The constructor makes the tree, write() fills the root, run() forks, prepares the child
 * and waits for it, and the readers then open log.txt in the root and the two capture files beside
 * it. Those capture files stay outside the root, so a root that a test left empty can still be
 * removed before the engine starts.
 */
#include "host/tests/EngineRun.h"

#include "child_memory_limit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

EngineRun::EngineRun() {
    std::random_device random;
    base_ = fs::temp_directory_path() / ("caldra-engine-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    root_ = base_ / "root";
    fs::create_directories(root_);
}

EngineRun::~EngineRun() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
}

void EngineRun::write(const std::string& relativePath, const std::string& content) const {
    const fs::path path = root_ / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

int EngineRun::run(const std::vector<std::string>& words) const {
    std::vector<std::string> argvStrings = {CALDRA_ENGINE_PATH};
    argvStrings.insert(argvStrings.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers refer into argvStrings, which must not change between here and execv.
    for (std::string& word : argvStrings) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // The start-up stages need no real screen or sound card here.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The 1 overwrites, while the 0 above lets a value inherited from the caller stand.
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        if (!std::freopen((base_ / "stdout").c_str(), "w", stdout) || !std::freopen((base_ / "stderr").c_str(), "w", stderr))
            _exit(127);
        if (memoryLimit) LimitChildMemory(memoryLimit);
        if (chdir(root_.c_str()) != 0) _exit(127);
        // rmdir takes an empty directory only: any file written below the root turns the run into
        // exit code 127.
        if (removeRootBeforeStart && rmdir(root_.c_str()) != 0) _exit(127);
        // execv returns only on failure, and _exit then leaves without running the parent's exit
        // handlers in the child.
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> EngineRun::logLines() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "log.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

namespace {

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string EngineRun::standardOutput() const { return ReadWhole(base_ / "stdout"); }
std::string EngineRun::standardError() const { return ReadWhole(base_ / "stderr"); }

bool ContainsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& needles) {
    auto at = lines.begin();
    for (const std::string& needle : needles) {
        const bool prefix = !needle.empty() && needle.back() == '*';
        const std::string text = prefix ? needle.substr(0, needle.size() - 1) : needle;
        // The search resumes one past the last match, so needles {"a", "a"} need two lines "a".
        at = std::find_if(at, lines.end(), [&](const std::string& line) {
            return prefix ? line.compare(0, text.size(), text) == 0 : line == text;
        });
        if (at == lines.end()) return false;
        ++at;
    }
    return true;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}
