#pragma once

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// An X display for tests with real window events: the one in DISPLAY when
// set, otherwise a private Xvfb started here and stopped at exit.
class TestDisplay {
public:
    // True when DISPLAY names a display (possibly one started by this call).
    static bool Ensure() {
        static TestDisplay display;
        return display.ok_;
    }

private:
    TestDisplay() {
        const char* existing = std::getenv("DISPLAY");
        if (existing && *existing) {
            ok_ = true;
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            // Xvfb picks a free display number and writes it to the pipe.
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        ok_ = true;
    }
    ~TestDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid_ = -1;
    bool ok_ = false;
};
