// Peak resident memory of the two biggest containers games build: a table of
// 1 M integer keys and an array of 1 M floats.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sqstdaux.h"
#include "squirrel.h"

namespace {

constexpr int kElements = 1000000;

struct Case {
    const char* name;
    const char* unit;
    const char* script;  // builds the container of %d elements and keeps it alive in `keep`
    double goal;         // bytes per element worth aiming at
};

const Case kCases[] = {
    {"table of 1M integer keys", "slot", "keep <- {}; for (local i = 0; i < %d; i++) keep[i] <- i;", 48},
    {"array of 1M floats", "element", "keep <- []; for (local i = 0; i < %d; i++) keep.append(i * 0.5);", 16},
};

long PeakKiB() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void PrintErr(HSQUIRRELVM, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// Runs in a child: the growth of its peak resident memory (KiB) while the
// case's script runs with `count` elements, or -1 when the script failed.
long Measure(const Case& c, int count) {
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, PrintErr, PrintErr);
    sqstd_seterrorhandlers(v);
    char script[256];
    std::snprintf(script, sizeof script, c.script, count);
    long before = PeakKiB();
    if (SQ_FAILED(sq_compilebuffer(v, script, (SQInteger)std::strlen(script), c.name, SQTrue))) return -1;
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue))) return -1;
    long grown = PeakKiB() - before;
    sq_close(v);
    return grown;
}

// Each measurement in a child process of its own, so that one cannot lend
// another freed pages.
long MeasureInChild(const Case& c, int count) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        long grown = Measure(c, count);
        ssize_t written = write(fds[1], &grown, sizeof grown);
        _exit(written == sizeof grown ? 0 : 1);
    }
    close(fds[1]);
    long grown = -1;
    if (pid < 0 || read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return grown;
}

}  // namespace

// Per element is what the elements add: the same script run with no elements
// (compiling it, the interpreter's first stack and heap pages) is taken off.
int main() {
    int failures = 0;
    for (const Case& c : kCases) {
        const long empty = MeasureInChild(c, 0), full = MeasureInChild(c, kElements);
        if (empty < 0 || full < 0) {
            std::printf("%-26s failed\n", c.name);
            ++failures;
            continue;
        }
        std::printf("%-26s peak +%7.1f MiB (empty run +%4.1f MiB)  %6.1f bytes per %s (goal %.0f)\n", c.name,
                    full / 1024.0, empty / 1024.0, (full - empty) * 1024.0 / kElements, c.unit, c.goal);
    }
    return failures ? 1 : 0;
}
