// Peak resident memory of the two biggest containers games build: a table of
// 1 M integer keys and an array of 1 M floats. Each case runs in a child
// process of its own so that one cannot lend the other freed pages.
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
    const char* script;  // builds the container and keeps it alive in `keep`
    double goal;         // bytes per element worth aiming at
};

const Case kCases[] = {
    {"table of 1M integer keys", "slot",
     "keep <- {}; for (local i = 0; i < 1000000; i++) keep[i] <- i;", 48},
    {"array of 1M floats", "element",
     "keep <- []; for (local i = 0; i < 1000000; i++) keep.append(i * 0.5);", 16},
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

// Runs in the child: exit status 0 when the script ran.
int Measure(const Case& c) {
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, PrintErr, PrintErr);
    sqstd_seterrorhandlers(v);
    long before = PeakKiB();
    size_t len = std::strlen(c.script);
    if (SQ_FAILED(sq_compilebuffer(v, c.script, (SQInteger)len, c.name, SQTrue))) return 1;
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue))) return 1;
    long after = PeakKiB();
    double perElement = (after - before) * 1024.0 / kElements;
    std::printf("%-26s peak +%7.1f MiB  %6.1f bytes per %s (goal %.0f)\n", c.name, (after - before) / 1024.0,
                perElement, c.unit, c.goal);
    std::fflush(stdout);
    sq_close(v);
    return 0;
}

}  // namespace

int main() {
    int failures = 0;
    for (const Case& c : kCases) {
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) _exit(Measure(c));
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%-26s failed\n", c.name);
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
