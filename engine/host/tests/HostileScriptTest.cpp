// Scripts written to break the engine: re-entry that pulls a native object
// away from the native using it, recursion through coroutines, texts past the
// longest string, memory exhaustion and dumps of shared structures. Each run
// must end with the script going on and the engine exiting normally.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/tests/EngineRun.h"

namespace {

using Lines = std::vector<std::string>;

struct HostileCase {
    const char* name;
    std::string script;  // data/game.script; its main prints what it saw
    Lines expected;      // script output lines in order; a trailing '*' matches by prefix
    size_t memoryLimit = 0;
    // Skipped by a sanitized build, whose memory cannot be bounded, and where
    // less than kGigabytesFree is available (CI machines run tests side by side).
    bool needsGigabytes = false;
};

constexpr long long kGigabytesFree = 4;

// MemAvailable of /proc/meminfo in bytes; 0 when unknown.
long long AvailableMemory() {
    std::ifstream in("/proc/meminfo");
    for (std::string name; in >> name;) {
        long long kib = 0;
        in >> kib;
        if (name == "MemAvailable:") return kib * 1024;
        in.ignore(256, '\n');
    }
    return 0;
}

class HostileScript : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileScript, ScriptGoesOnAndTheEngineExits) {
    const HostileCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (c.needsGigabytes) GTEST_SKIP() << "needs gigabytes, and a sanitized build cannot bound its address space";
#endif
    if (c.needsGigabytes && AvailableMemory() < (kGigabytesFree << 30))
        GTEST_SKIP() << "needs " << kGigabytesFree << " GiB of available memory";
    EngineRun engine;
    engine.memoryLimit = c.memoryLimit;
    engine.write("data/game.script", c.script);
    ASSERT_EQ(engine.run(), 0);
    Lines needles;
    for (const std::string& line : c.expected) needles.push_back("Debug  : Script output: " + line);
    const Lines lines = engine.logLines();
    std::string log;
    for (const std::string& line : lines) log += line + "\n";
    EXPECT_TRUE(ContainsInOrder(lines, needles)) << log;
}

// What a caught error says, without the location in front.
const std::string kCaught = R"(
function caught(f) {
    try { f(); return "no error"; } catch (e) { return e.slice(e.find(": ") == null ? 0 : e.find(": ") + 2); }
}
)";

// s doubled `times` times from "x" (2^times bytes).
const std::string kDoubled = R"(
function doubled(times, byte = "x") { local s = byte; for (local i = 0; i < times; i++) s += s; return s; }
)";

// An array holding `leaves` twice, and each level above twice the one below.
const std::string kShared = R"(
function shared(leaves, levels) { local a = [leaves, leaves]; for (local i = 0; i < levels; i++) a = [a, a]; return a; }
)";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileScript,
    testing::Values(
        HostileCase{"DumpHookReplacesTheStreamObject",
                    R"(out <- Blob();
class R extends Rect { function _dump(inst, stream) { out.constructor(); return Rect._dump(inst, stream); } }
function main() { DumpObject([R(1, 2, 3, 4), "x"], out); print("size " + out.getSize()); }
)",
                    {"size 0"}},
        HostileCase{"ClassLookupReplacesTheStreamObject",
                    R"(function main() {
    ::src <- Blob();
    DumpObject([Rect(1, 2, 3, 4), "x"], src);
    src.seek(0, Stream.BEG);
    local rect = Rect;
    delete getroottable().Rect;
    getroottable().setdelegate({ _get = function(k) { ::src.constructor(); if (k == "Rect") return rect; throw null; } });
    local back = LoadObject(src);
    print(back[0].width + " " + back[1] + " " + ::src.getSize());
}
)",
                    {"3 x 0"}},
        HostileCase{"LoadHookReplacesTheStreamObject",
                    R"(class P { x = 0; function _dump(inst, stream) { stream.writeNumber('i', 1); stream.writeString("P"); stream.writeNumber('i', inst.x); }
    function _load(stream) { ::src.constructor(); local p = P(); p.x = stream.readNumber('i'); return p; } }
function main() {
    ::src <- Blob();
    local p = P(); p.x = 42;
    DumpObject([p, p], src);
    src.seek(0, Stream.BEG);
    local back = LoadObject(src);
    print(back[0].x + " " + back[1].x);
}
)",
                    {"42 42"}},
        HostileCase{"CoroutinesShareTheNativeDepth",
                    kCaught + R"(function f() { return newthread(f).call(); }
function main() { print(caught(f)); print("after"); }
)",
                    {"Native stack overflow", "after"}},
        // A 1 GiB string: joining it to itself, formatting it twice and
        // escaping bytes that grow tenfold all pass the longest string.
        HostileCase{"TextsPastTheLongestString",
                    kCaught + kDoubled + R"(function main() {
    local s;
    local made = caught(function() { s = doubled(30); });
    if (made != "no error") { print(made); return; }
    print(caught(function() { return s + s; }));
    print(caught(function() { return s + 1; }) + " " + (s.len() + 1));
    print(caught(function() { return format("%s%s", s, s); }));
    s = null;
    print(caught(function() { return escape(doubled(28, "\x80")); }));
}
)",
                    {"string too long", "no error 1073741825", "string too long", "string too long"},
                    size_t{3} << 30,
                    true},
        HostileCase{"MemoryExhaustionIsAScriptError",
                    kCaught + R"(function main() {
    local s = "x";
    print(caught(function() { while (1) s += s; }));
    s = null;
    local a = [0];
    print(caught(function() { while (1) a.extend(a); }));
    a = null;
    print("still running " + "x".len());
}
)",
                    {"Out of memory", "Out of memory", "still running 1"},
                    size_t{512} << 20},
        // 2^9 references to one 4 MiB string: 2 GiB of output from a few arrays.
        HostileCase{"SharedStructuresMeetTheOutputBudget",
                    kCaught + kDoubled + kShared + R"(function main() {
    local a = shared(doubled(22), 8);
    local out = Blob();
    print(caught(function() { DumpObject(a, out); }));
    print(out.getSize() > 200 << 20 && out.getSize() <= 256 << 20);
    print(caught(function() { return ObjectToJSON(a); }));
    print(ObjectToJSON(shared("x", 3)).len());
}
)",
                    {"Error serializing", "true", "conversion to JSON failed", "93"}}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
