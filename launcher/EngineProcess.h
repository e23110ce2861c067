#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

// The process started last; zeroed before each start.
struct ProcessRecord {
    pid_t pid = 0;
};

// Runs `program` with the argument vector `arguments` (program name first) in
// `workingDirectory` (empty: the launcher's own), with the launcher's
// environment. No shell is involved, and no descriptor beyond stdin, stdout
// and stderr is passed on. A relative `program` names a file below the
// launcher's working directory, not below `workingDirectory`.
// False when the program could not be started, or when a text holds a NUL
// byte (it would be cut short).
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory, ProcessRecord& record);

// A one-shot wait on a started process. When the process ends, the watch
// collects it and calls `onExit` once, on the watch's own thread.
class ExitWatch {
public:
    ExitWatch() = default;
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;
    ~ExitWatch() { release(); }

    // False when the process cannot be watched; it then runs unwatched.
    bool registerWait(pid_t pid, std::function<void()> onExit);

    // Ends the wait: a callback that is running is waited for, one that has
    // not started never runs. The process itself is left alone.
    void release();

private:
    int processFd_ = -1;
    int cancelFd_ = -1;
    std::thread thread_;
};
