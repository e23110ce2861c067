#include "EngineProcess.h"

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

// glibc 2.36 declares pidfd_open without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory, ProcessRecord& record) {
    // A C argument vector cannot carry a NUL byte; cutting the text short
    // would start the engine on another path.
    auto holdsNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (program.empty() || holdsNul(program) || holdsNul(workingDirectory))
        return false;
    for (const std::string& argument : arguments) {
        if (holdsNul(argument))
            return false;
    }
    // The child changes folder before it executes the program, so a relative
    // program path is made absolute against the launcher's folder first.
    std::error_code error;
    std::filesystem::path file = std::filesystem::absolute(program, error);
    if (error)
        return false;

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    if (ready && !workingDirectory.empty())
        ready = posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str()) == 0;
    pid_t pid = 0;
    // glibc reports a failed chdir or exec in the child as the result here.
    bool started = ready && posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return false;
    record.pid = pid;
    return true;
}

bool ExitWatch::registerWait(pid_t pid, std::function<void()> onExit) {
    release();
    // The process is our unreaped child, so its pid cannot be reused until
    // the watch collects it.
    processFd_ = pidfd_open(pid, 0);
    cancelFd_ = eventfd(0, EFD_CLOEXEC);
    if (processFd_ < 0 || cancelFd_ < 0) {
        release();
        return false;
    }
    thread_ = std::thread([pid, onExit = std::move(onExit), processFd = processFd_, cancelFd = cancelFd_] {
        pollfd fds[2] = {{processFd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        while (poll(fds, 2, -1) < 0) {
            if (errno != EINTR)
                return;
        }
        if (fds[1].revents != 0 || fds[0].revents == 0)
            return;
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        onExit();
    });
    return true;
}

void ExitWatch::release() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        // An eventfd write of 1 cannot fail short of overflowing the counter.
        (void)!write(cancelFd_, &one, sizeof one);
        thread_.join();
    }
    if (processFd_ >= 0)
        close(processFd_);
    if (cancelFd_ >= 0)
        close(cancelFd_);
    processFd_ = -1;
    cancelFd_ = -1;
}
