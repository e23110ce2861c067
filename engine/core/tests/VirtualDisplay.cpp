/*
 * Provides an X display on the first successful call and answers later calls from a static flag.
 * If DISPLAY is unset or empty, it forks an Xvfb child, waits on a pipe for the display number and
 * exports it. The child's pid is shared by the exit handler and the failure path, and is zeroed
 * once the child is reaped so that it is not signalled twice.
 */
#include "core/tests/VirtualDisplay.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

pid_t xvfbPid = 0;

void StopXvfb() {
    if (xvfbPid > 0) {
        kill(xvfbPid, SIGTERM);
        waitpid(xvfbPid, nullptr, 0);
        xvfbPid = 0;
    }
}

// Starts Xvfb with -displayfd, which picks a free display and writes its
// number to the pipe once the server accepts connections.
bool StartXvfb(std::string& display, std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe failed";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the exit handlers inherited from the parent.
        _exit(127);
    }
    // With this end left open, the read loop would wait forever if the child died without
    // reporting.
    close(fds[1]);
    xvfbPid = pid;
    std::atexit(StopXvfb);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        error = "Xvfb did not report a display";
        StopXvfb();
        return false;
    }
    display = ":" + number;
    return true;
}

}  // namespace

bool EnsureVirtualDisplay(std::string& error) {
    static bool ready = false;
    if (ready) return true;
    const char* current = std::getenv("DISPLAY");
    if (!current || !*current) {
        std::string display;
        if (!StartXvfb(display, error)) return false;
        setenv("DISPLAY", display.c_str(), 1);
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ready = true;
    return true;
}
