// Uncaught errors in a game of three files, run by the real engine: the
// error line, then the call stack innermost first, in log.txt and on
// standard error; errors a script catches are not logged at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/tests/EngineRun.h"

namespace {

using Lines = std::vector<std::string>;

// game.script -> lib/world.script -> lib/player.script, whose update()
// runs `fault` on its line 4.
void WriteGame(const EngineRun& engine, const std::string& fault) {
    engine.write("data/game.script",
                 "RequireScript(\"lib/world\");\n"
                 "function main(...) {\n"
                 "    World().step();\n"
                 "}\n");
    engine.write("data/lib/world.script",
                 "RequireScript(\"lib/player\");\n"
                 "class World {\n"
                 "    player = Player();\n"
                 "    function step() {\n"
                 "        player.update(2);\n"
                 "        return 0;\n"
                 "    }\n"
                 "}\n");
    engine.write("data/lib/player.script",
                 "function move(x, y) { return x + y; }\n"
                 "class Player {\n"
                 "    function update(dt) {\n"
                 "        " + fault + ";\n"
                 "        return 0;\n"
                 "    }\n"
                 "}\n");
}

// The part of the output that all cases share, innermost frame first. The line numbers follow from
// the texts in WriteGame, so a line added there has to be counted here too. The last entry is not
// a frame but the startup code's own report that the call of main failed.
const Lines OuterFrames = {
    "Error  :   at update() /data/lib/player.script:4",
    "Error  :   at step() /data/lib/world.script:5",
    "Error  :   at main() /data/game.script:3",
    "Error  : Error calling 'main' in script 'game.script'",
};

struct TracebackCase {
    const char* name;
    std::string fault;
    // Must not be empty: the test looks up the first of these lines to find where the report
    // begins in the log.
    Lines firstLines;  // the error line and any frames before update()
};

class Traceback : public testing::TestWithParam<TracebackCase> {};

TEST_P(Traceback, LogAndStandardErrorShowTheCallStack) {
    const TracebackCase& c = GetParam();
    EngineRun engine;
    WriteGame(engine, c.fault);
    EXPECT_EQ(engine.run(), 0);
    // The full report is the case's own lines followed by the shared frames, for example one line
    // plus four for "DivisionByZero".
    Lines expected = c.firstLines;
    expected.insert(expected.end(), OuterFrames.begin(), OuterFrames.end());

    const Lines lines = engine.logLines();
    const auto error = std::find(lines.begin(), lines.end(), expected.front());
    ASSERT_NE(error, lines.end()) << Join(lines);
    // The lines are compared as one block, so a missing frame, a swapped pair or a foreign line in
    // between fails the test. ContainsInOrder would let other lines pass.
    EXPECT_EQ(Lines(error, std::min(lines.end(), error + static_cast<long>(expected.size()))), expected)
        << Join(lines);
    // Standard error carries the same lines, and only lines of errors.
    EXPECT_EQ(engine.standardError(), Join(expected));
    EXPECT_EQ(engine.standardOutput(), "");
}

// In "WrongArgumentCount" the call move(dt) passes `this` and dt, which makes 2, while `this`, x
// and y make 3; without `this` that is 1 argument where 2 are taken. move() never starts, so it
// gets a "calling" line in place of an "at" frame. Natives have no script position and show
// "[native]" where a file and line would stand.
INSTANTIATE_TEST_SUITE_P(
    Cases, Traceback,
    testing::Values(
        TracebackCase{"MisspelledFunction", "DrawImag(dt)",
                      {"Error  : Script runtime error: the index 'DrawImag' does not exist"}},
        TracebackCase{"NullMember", "local p = null; p.x",
                      {"Error  : Script runtime error: the index 'x' does not exist"}},
        TracebackCase{"IndexOutOfRange", "local a = [1]; a[5]",
                      {"Error  : Script runtime error: the index '5' does not exist"}},
        TracebackCase{"DivisionByZero", "local n = dt / 0",
                      {"Error  : Script runtime error: division by zero"}},
        TracebackCase{"Throw", "throw \"x\"", {"Error  : Script runtime error: x"}},
        // The language's count includes `this`; the first line names the
        // function and counts as its caller does.
        TracebackCase{"WrongArgumentCount", "move(dt)",
                      {"Error  : Script runtime error: wrong number of parameters (2 passed, 3 required)",
                       "Error  :   calling move() /data/lib/player.script:1 with 1 argument (takes 2)"}},
        TracebackCase{"RaisedByANative", "ThreadSleep(\"soon\")",
                      {"Error  : Script runtime error: Error in '/data/lib/player.script' in line 4 while executing "
                       "ThreadSleep: Invalid argument 1 'ms', expected a integer",
                       "Error  :   at ThreadSleep() [native]"}},
        TracebackCase{"LanguageNativeArgumentCount", "[].insert(1)",
                      {"Error  : Script runtime error: wrong number of parameters",
                       "Error  :   calling insert() [native] with 1 argument (takes 2)"}}),
    [](const testing::TestParamInfo<TracebackCase>& info) { return std::string(info.param.name); });

// An error inside a native's call back into the script (here a _dump
// hook) shows the native between the frames.
TEST(Traceback, UncaughtErrorInAHookShowsTheNativeFrame) {
    EngineRun engine;
    // Used here for game.script and lib/world.script; the player.script it writes is replaced
    // right below, because this test needs the class Bad in that file.
    WriteGame(engine, "DumpObject(Bad(), Blob())");
    engine.write("data/lib/player.script",
                 "class Bad {\n"
                 "    function _dump(instance, stream) { throw \"cannot save\"; }\n"
                 "}\n"
                 "class Player {\n"
                 "    function update(dt) {\n"
                 "        DumpObject(Bad(), Blob());\n"
                 "        return 0;\n"
                 "    }\n"
                 "}\n");
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    // Two reports are expected. The hook's throw is uncaught inside the script and is reported
    // first, with DumpObject between the two script frames. DumpObject then fails with an error of
    // its own, "Error serializing", which travels on through update() and is reported with a
    // second call stack before the final line about main.
    EXPECT_TRUE(ContainsInOrder(lines, {"Error  : Script runtime error: cannot save",
                                        "Error  :   at _dump() /data/lib/player.script:2",
                                        "Error  :   at DumpObject() [native]",
                                        "Error  :   at update() /data/lib/player.script:6",
                                        "Error  : Script runtime error: Error in '/data/lib/player.script' in line 6 "
                                        "while executing DumpObject: Error serializing",
                                        "Error  :   at DumpObject() [native]",
                                        "Error  :   at update() /data/lib/player.script:6",
                                        "Error  : Error calling 'main' in script 'game.script'"}))
        << Join(lines);
}

// Errors that the script catches, also those raised in native calls back
// into it (a _dump hook, a required file's top level), leave no line.
TEST(Traceback, CaughtErrorsAreNotLogged) {
    EngineRun engine;
    engine.write("data/broken.script", "throw \"broken at load\";\n");
    engine.write("data/game.script",
                 "class Bad {}\n"
                 "Bad._dump <- function(instance, stream) { throw \"cannot save\"; };\n"
                 "function main() {\n"
                 "    try { DumpObject(Bad(), Blob()); } catch (e) { print(\"caught: \" + e); }\n"
                 "    try { RequireScript(\"broken\"); } catch (e) { print(\"caught: \" + e); }\n"
                 "    try { throw \"plain\"; } catch (e) { print(\"caught: \" + e); }\n"
                 "    try { newthread(function() { throw \"in a thread\"; }).call(); } catch (e) { print(\"caught: \" + e); }\n"
                 "    print(\"done\");\n"
                 "}\n");
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    // The caught texts show that each error did reach its catch block; without them a script that
    // raised nothing would pass as well. The star leaves open how the error of the required file
    // is worded.
    EXPECT_TRUE(ContainsInOrder(lines, {"Debug  : Script output: caught: Error in '/data/game.script' in line 4 "
                                        "while executing DumpObject: Error serializing",
                                        "Debug  : Script output: caught: *", "Debug  : Script output: caught: plain",
                                        "Debug  : Script output: caught: in a thread",
                                        "Debug  : Script output: done"}))
        << Join(lines);
    // Only lines that begin with "Error" count. The script's own output may contain the word
    // further on, as the first expected line does.
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << Join(lines);
    EXPECT_EQ(engine.standardError(), "");
}

}  // namespace
