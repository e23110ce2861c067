// Peak resident memory of what games build most (a table of 1 M integer keys,
// an array of 1 M floats, 1 M small instances, 100 k short strings), of a loop
// that drops 1 M two-table cycles without collecting by hand, the pause of
// one full collection over 200 k live tables and 200 k live arrays, and the
// longest step of the collections a loop makes by itself beside that heap;
// each next to Lua 5.4 running the same work in the same run (when lua5.4 is
// on PATH).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sqstdaux.h"
#include "squirrel.h"

namespace {

struct Case {
    const char* name;
    const char* unit;
    const char* script;  // builds %d elements and keeps them alive in `keep` (or drops them)
    const char* lua;     // the same in Lua 5.4 (no single quotes: it goes to the shell in them)
    int elements;
    double goal;         // bytes per element worth aiming at
};

const Case kCases[] = {
    {"table of 1M integer keys", "slot", "keep <- {}; for (local i = 0; i < %d; i++) keep[i] <- i;",
     "keep = {} for i = 0, %d - 1 do keep[i] = i end", 1000000, 32},
    {"array of 1M floats", "element", "keep <- []; for (local i = 0; i < %d; i++) keep.append(i * 0.5);",
     "keep = {} for i = 0, %d - 1 do keep[#keep + 1] = i * 0.5 end", 1000000, 16},
    {"1M instances, 3 fields", "instance",
     "class P { a = 0; b = 1; c = 2; } keep <- []; for (local i = 0; i < %d; i++) keep.append(P());",
     "local P = {} P.__index = P keep = {} "
     "for i = 0, %d - 1 do keep[#keep + 1] = setmetatable({a = 0, b = 1, c = 2}, P) end",
     1000000, 120},
    {"100k short strings", "string", "keep <- []; for (local i = 0; i < %d; i++) keep.append(\"name_\" + i);",
     "keep = {} for i = 0, %d - 1 do keep[#keep + 1] = \"name_\" .. i end", 100000, 100},
    // nothing is kept: the collector must find the cycles by itself
    {"1M dropped 2-table cycles", "cycle",
     "for (local i = 0; i < %d; i++) { local a = {}, b = {}; a.b <- b; b.a <- a; }",
     "for i = 0, %d - 1 do local a, b = {}, {} a.b = b b.a = a end", 1000000, 4},
};

// The live heap of the pause measurement, and how many times it is collected.
const char kPauseHeap[] = "keep <- []; for (local i = 0; i < 200000; i++) { keep.append({ x = i }); keep.append([i]); }";
const char kLuaPauseHeap[] = "keep = {} for i = 0, 199999 do keep[#keep + 1] = {x = i} keep[#keep + 1] = {i} end";
constexpr int kPauseRuns = 5;
constexpr double kPauseGoalMs = 8;
// The collections the loop makes by itself while that heap lives: dropped
// cycles, each iteration timed (processor time, as Lua's os.clock); the
// longest iteration is the longest step. 300 k cycles are 600 k young tables,
// fewer than four times the old containers: the steps are young collections.
constexpr int kStepCycles = 300000;
const char kStepLoop[] =
    "for (local i = 0; i < %d; i++) { local a = {}, b = {}; a.b <- b; b.a <- a; tick(); }";
const char kLuaStepLoop[] =
    "local longest, last = 0, os.clock() for i = 1, %d do local a, b = {}, {} a.b = b b.a = a "
    "local now = os.clock() longest = math.max(longest, now - last) last = now end io.write(longest * 1000)";
constexpr double kStepGoalMs = 2;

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

HSQUIRRELVM OpenVM() {
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, PrintErr, PrintErr);
    sqstd_seterrorhandlers(v);
    return v;
}

bool Run(HSQUIRRELVM v, const char* script, const char* name) {
    if (SQ_FAILED(sq_compilebuffer(v, script, (SQInteger)std::strlen(script), name, SQTrue))) return false;
    sq_pushroottable(v);
    bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    sq_pop(v, 1);
    return ok;
}

// Runs in a child: the growth of its peak resident memory (KiB) while the
// case's script runs with `count` elements, or -1 when the script failed.
long Measure(const Case& c, int count) {
    HSQUIRRELVM v = OpenVM();
    char script[256];
    std::snprintf(script, sizeof script, c.script, count);
    long before = PeakKiB();
    if (!Run(v, script, c.name)) return -1;
    long grown = PeakKiB() - before;
    sq_close(v);
    return grown;
}

// The longest and the shortest of kPauseRuns full collections of the pause
// heap (milliseconds), or a negative figure when the script failed.
void MeasurePause(double& shortest, double& longest) {
    shortest = longest = -1;
    HSQUIRRELVM v = OpenVM();
    if (!Run(v, kPauseHeap, "pause heap")) return;
    for (int run = 0; run < kPauseRuns; run++) {
        auto start = std::chrono::steady_clock::now();
        sq_collectgarbage(v);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (shortest < 0 || ms < shortest) shortest = ms;
        if (ms > longest) longest = ms;
    }
    sq_close(v);
}

double g_lastTick = -1, g_longestTick = 0;

double ProcessMs() { return std::clock() * 1000.0 / CLOCKS_PER_SEC; }

SQInteger Tick(HSQUIRRELVM) {
    double now = ProcessMs();
    if (g_lastTick >= 0) g_longestTick = std::max(g_longestTick, now - g_lastTick);
    g_lastTick = now;
    return 0;
}

// The longest iteration of the step loop over the pause heap (ms), or -1.
double MeasureLongestStep() {
    HSQUIRRELVM v = OpenVM();
    sq_pushroottable(v);
    sq_pushstring(v, "tick", -1);
    sq_newclosure(v, Tick, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    char loop[256];
    std::snprintf(loop, sizeof loop, kStepLoop, kStepCycles);
    double longest = -1;
    if (Run(v, kPauseHeap, "pause heap")) {
        g_lastTick = -1;
        g_longestTick = 0;
        if (Run(v, loop, "step loop")) longest = g_longestTick;
    }
    sq_close(v);
    return longest;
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

// Runs `lua5.4 -e` on the script and reads the one number it prints, or -1.
double RunLua(const char* script) {
    char command[1024];
    std::snprintf(command, sizeof command, "lua5.4 -e '%s' 2>/dev/null", script);
    FILE* out = popen(command, "r");
    if (!out) return -1;
    double figure = -1;
    if (std::fscanf(out, "%lf", &figure) != 1) figure = -1;
    return pclose(out) == 0 ? figure : -1;
}

// Lua's peak resident memory (KiB) with `count` elements of the case.
double LuaPeakKiB(const Case& c, int count) {
    char body[512], script[768];
    std::snprintf(body, sizeof body, c.lua, count);
    std::snprintf(script, sizeof script,
                  "%s io.write(io.open(\"/proc/self/status\"):read(\"a\"):match(\"VmHWM:%%s*(%%d+)\"))", body);
    return RunLua(script);
}

// Lua's bytes per element for the case, or a negative figure.
double LuaBytesPer(const Case& c) {
    const double empty = LuaPeakKiB(c, 0), full = LuaPeakKiB(c, c.elements);
    return empty < 0 || full < 0 ? -1 : (full - empty) * 1024.0 / c.elements;
}

// The longest of kPauseRuns full collections of the pause heap in Lua (ms).
double LuaLongestPause() {
    char script[512];
    std::snprintf(script, sizeof script,
                  "%s local longest = 0 for run = 1, %d do local start = os.clock() collectgarbage(\"collect\") "
                  "longest = math.max(longest, os.clock() - start) end io.write(longest * 1000)",
                  kLuaPauseHeap, kPauseRuns);
    return RunLua(script);
}

double LuaLongestStep() {
    char loop[512], script[768];
    std::snprintf(loop, sizeof loop, kLuaStepLoop, kStepCycles);
    std::snprintf(script, sizeof script, "%s %s", kLuaPauseHeap, loop);
    return RunLua(script);
}

}  // namespace

// Per element is what the elements add: the same script run with no elements
// (compiling it, the interpreter's first stack and heap pages) is taken off.
int main() {
    int failures = 0;
    for (const Case& c : kCases) {
        const long empty = MeasureInChild(c, 0), full = MeasureInChild(c, c.elements);
        if (empty < 0 || full < 0) {
            std::printf("%-26s failed\n", c.name);
            ++failures;
            continue;
        }
        std::printf("%-26s peak +%7.1f MiB (empty run +%4.1f MiB)  %6.1f bytes per %s (goal %.0f)", c.name,
                    full / 1024.0, empty / 1024.0, (full - empty) * 1024.0 / c.elements, c.unit, c.goal);
        const double lua = LuaBytesPer(c);
        if (lua >= 0) std::printf("  Lua 5.4 %.1f", lua);
        std::printf("\n");
    }
    double shortest, longest;
    MeasurePause(shortest, longest);
    if (shortest < 0) {
        std::printf("%-26s failed\n", "collection pause");
        ++failures;
    } else {
        std::printf("%-26s %.1f-%.1f ms over 200k tables + 200k arrays (goal %.0f)", "collection pause", shortest,
                    longest, kPauseGoalMs);
        const double lua = LuaLongestPause();
        if (lua >= 0) std::printf("  Lua 5.4 longest %.1f ms", lua);
        std::printf("\n");
    }
    const double step = MeasureLongestStep();
    if (step < 0) {
        std::printf("%-26s failed\n", "collection step");
        ++failures;
    } else {
        std::printf("%-26s %.1f ms longest of %dk dropped cycles beside that heap (goal %.0f)", "collection step", step,
                    kStepCycles / 1000, kStepGoalMs);
        const double lua = LuaLongestStep();
        if (lua >= 0) std::printf("  Lua 5.4 %.1f ms", lua);
        std::printf("\n");
    }
    return failures ? 1 : 0;
}
