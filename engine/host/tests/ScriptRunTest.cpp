// Startup scripts run by the real engine: what their output and their
// failures leave in log.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/tests/EngineRun.h"

namespace {

// A literal's bytes, embedded NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // N includes the literal's closing zero byte, so "ab" has N = 3 and yields 2 bytes. Without
    // the explicit length the string would end at the first embedded zero, and
    // NulByteEndsTheSource would lose the part that must be ignored.
    return std::string(text, N - 1);
}

using Lines = std::vector<std::string>;

// One row of the table below: a startup script, the command line for the engine, and what the log
// must and must not contain.
struct ScriptCase {
    const char* name;
    std::string script;  // data/game.script
    // Command line words passed to the engine; empty for a plain start.
    Lines words;
    Lines expected;  // in order; a trailing '*' matches by prefix
    Lines absent;    // whole lines that must not appear
};

// Holds no state of its own. Every case builds its own EngineRun, so no case sees another's files
// or log.
class ScriptRun : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptRun, LogShowsTheOutcome) {
    const ScriptCase& c = GetParam();
    EngineRun engine;
    engine.write("data/game.script", c.script);
    // The exit code is 0 for every row, including scripts that fail to compile or throw. A script
    // failure therefore shows in the log alone, and the checks below carry the test.
    EXPECT_EQ(engine.run(c.words), 0);
    const Lines lines = engine.logLines();
    EXPECT_TRUE(ContainsInOrder(lines, c.expected)) << Join(lines);
    // Absent lines are compared whole, without the '*' prefix rule, so an entry must spell out the
    // complete log line to catch anything.
    for (const std::string& line : c.absent)
        EXPECT_EQ(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << Join(lines);
}

// Spelled as the full log line because absent entries are compared whole.
const std::string NotReached = "Debug  : Script output: not reached";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptRun,
    testing::Values(
        ScriptCase{"PrintIsADebugLine", "print(\"x\");", {}, {"Debug  : Script output: x"}, {}},
        ScriptCase{"PrintedNewlineLeavesAnEmptyLine",
                   "print(\"x\\n\"); print(\"y\");",
                   {},
                   {"Debug  : Script output: x", "", "Debug  : Script output: y"},
                   {}},
        ScriptCase{"BytesAboveAsciiSurviveTheReader", "print(\"caf\xc3\xa9\");", {}, {"Debug  : Script output: caf\xc3\xa9"}, {}},
        ScriptCase{"NulByteEndsTheSource",
                   Bytes("print(\"before\");\0print(\"after\") ((( not source"),
                   {},
                   {"Debug  : Script output: before"},
                   {"Debug  : Script output: after", "Error  : Error compiling script 'game.script'"}},
        ScriptCase{"CompileErrorIsTwoLines",
                   "print(\"not reached\");\nlocal a = ;\n",
                   {},
                   {"Error  : Script compile error in '/data/game.script' line 2: *",
                    "Error  : Error compiling script 'game.script'"},
                   {NotReached}},
        ScriptCase{"MisusedNativeFunctionNamesWhereAndWhich",
                   "// one\n// two\n// three\nfunction main() { print(\"not reached\"); }\nThreadSleep(\"soon\");\n",
                   {},
                   {"Error  : Script runtime error: Error in '/data/game.script' in line 5 while executing "
                    "ThreadSleep: Invalid argument 1 'ms', expected a integer",
                    "Error  : Error executing script 'game.script'"},
                   {NotReached}},
        ScriptCase{"RectWithTwoArguments",
                   "// one\n// two\n// three\n// four\nlocal r = Rect(1, 2);\n",
                   {},
                   {"Error  : Script runtime error: Error in '/data/game.script' in line 5 while executing "
                    "Rect.constructor: Invalid number of arguments (2), expected 4",
                    "Error  : Error executing script 'game.script'"},
                   {}},
        ScriptCase{"NativeCountErrorInsideMain",
                   "function main() {\n  ThreadSleep();\n}\n",
                   {},
                   {"Error  : Script runtime error: Error in '/data/game.script' in line 2 while executing "
                    "ThreadSleep: Invalid number of arguments (0), expected 1",
                    "Error  : Error calling 'main' in script 'game.script'"},
                   {}},
        ScriptCase{"ThrowInMain",
                   "function main() { throw \"boom\"; }",
                   {},
                   {"Error  : Script runtime error: boom", "Error  : Error calling 'main' in script 'game.script'"},
                   {}},
        ScriptCase{"ErrorObjectIsShownThroughToString",
                   "class Oops { function _tostring() { return \"custom text\"; } }\nthrow Oops();",
                   {},
                   {"Error  : Script runtime error: custom text", "Error  : Error executing script 'game.script'"},
                   {}},
        ScriptCase{"NoMainAfterTopLevelRuns",
                   "print(\"top\");",
                   {},
                   {"Debug  : Script output: top", "Error  : Entry point 'main' not defined in script 'game.script'"},
                   {}},
        ScriptCase{"LocalMainIsNotTheEntryPoint",
                   "local main = function() { print(\"not reached\"); };",
                   {},
                   {"Error  : Entry point 'main' not defined in script 'game.script'"},
                   {NotReached}},
        ScriptCase{"MainThatIsANumber",
                   "main <- 3;",
                   {},
                   {"Error  : Symbol 'main' is not a function in script 'game.script'"},
                   {}},
        ScriptCase{"MainThatIsANativeFunction",
                   "main <- GetTicks;",
                   {},
                   {"Error  : Symbol 'main' is not a function in script 'game.script'"},
                   {}},
        ScriptCase{"ArgumentsReachMainInOrder",
                   "function main(a, b, c) { print(a + \",\" + b + \",\" + c); }",
                   {"-arg", "first", "-arg", "-data", "-arg", "third value"},
                   {"Debug  : Script output: first,-data,third value"},
                   {}},
        ScriptCase{"MainWithoutArgumentsGetsNone",
                   "function main(...) { print(\"count \" + vargv.len()); }",
                   {},
                   {"Debug  : Script output: count 0"},
                   {}},
        // Every module of the engine registers into the one VM.
        ScriptCase{"EngineModulesAreRegistered",
                   "local root = getroottable(), missing = \"\";\n"
                   "foreach (name in [\"Rect\", \"Vec2\", \"Stream\", \"Blob\", \"Canvas\", \"File\", "
                   "\"OpenFile\", \"Texture\", \"OpenWindow\", \"SwapFrameBuffers\", \"Sound\", "
                   "\"SoundEffect\", \"UpdateInput\", \"GetEvent\", \"ZStream\", \"GetTime\", \"GetTicks\", "
                   "\"GetRandom\", \"ThreadSleep\", \"RequireScript\", \"DumpObject\", \"sqrt\", \"format\"])\n"
                   "  if (!(name in root)) missing += \" \" + name;\n"
                   "print(\"missing:\" + missing);\n",
                   {},
                   {"Debug  : Script output: missing:"},
                   {}},
        ScriptCase{"LongPrintIsDeliveredWhole",
                   "local s = \"\"; for (local i = 0; i < 5000; i++) s += \"ab\"[i % 2].tochar(); print(s);",
                   {},
                   {"Debug  : Script output: " + [] {
                        std::string s;
                        // Builds the same text as the script: "ab"[i % 2] is 'a' for even i and
                        // 'b' for odd i, 5000 bytes in all. Comparing the whole text makes a cut
                        // anywhere fail.
                        for (int i = 0; i < 5000; ++i) s += i % 2 ? 'b' : 'a';
                        return s;
                    }()},
                   {}}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST(ScriptRun, LongErrorMessageIsDeliveredWhole) {
    // The refused name is part of the message, which is far longer than the
    // message buffer starts out.
    const std::string name = ".." + std::string(3000, 'n');
    EngineRun engine;
    // The leading ".." gets the name refused as a path, so the message is produced without any
    // file being looked for under that name.
    engine.write("data/game.script", "RequireScript(\"" + name + "\");");
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    // No '*' ends the expected line, so all 3000 letters and the closing quote must arrive; a
    // shortened message would not match.
    EXPECT_TRUE(ContainsInOrder(lines, {"Error  : Script runtime error: Error in '/data/game.script' in line 1 while "
                                        "executing RequireScript: Invalid path '" + name + "'",
                                        "Error  : Error executing script 'game.script'"}))
        << Join(lines);
}

// Takes two engine runs in one directory. The first compiles a function and dumps it to
// game.bytecode without calling it, so its prints belong to the second run. The second starts
// normally with both game.bytecode and game.script present and must pick the bytecode.
TEST(ScriptRun, DumpedFunctionRunsAsTheStartupScript) {
    EngineRun engine;
    // A first run writes the precompiled startup script with the engine itself.
    engine.write("data/make.script",
                 "local f = OpenFile(\"game.bytecode\", File.OUT);\n"
                 "DumpObject(CompileString(\"print(\\\"top of bytecode\\\"); "
                 "function main(a) { print(\\\"main of bytecode \\\" + a); }\", \"compiled\"), f);\n"
                 "f.close();\n");
    engine.write("data/game.script", "print(\"source\");");
    // make.script defines no main, yet the run still exits with 0, so this check alone doesn't
    // prove that the dump was written.
    EXPECT_EQ(engine.run({"-startup", "make"}), 0);
    const Lines made = engine.logLines();
    // Stops here if the dump is missing. The second run would otherwise start game.script and fail
    // with a misleading log. The first run's log is printed as the likely explanation.
    ASSERT_TRUE(std::filesystem::exists(engine.root() / "data/game.bytecode")) << Join(made);
    // The word after -arg becomes main's parameter a, giving "main of bytecode x". That shows a
    // main defined by dumped code is found and called like one from source.
    EXPECT_EQ(engine.run({"-arg", "x"}), 0);
    const Lines lines = engine.logLines();
    EXPECT_TRUE(ContainsInOrder(lines, {"Debug  : Script output: top of bytecode", "Debug  : Script output: main of bytecode x"}))
        << Join(lines);
    // Bytecode must replace the source, not run in addition to it.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Debug  : Script output: source"), lines.end());
}

// The reader refuses a cut-off dump; the file is then compiled as source,
// which it is not.
TEST(ScriptRun, DamagedBytecodeIsACompileError) {
    EngineRun engine;
    engine.write("data/game.bytecode", Bytes("\xf8\xb2\x08\x59\x01\x02\x03"));
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    // The '*' leaves the line number and the compiler's wording open, since both depend on how the
    // damaged bytes happen to be read. The fixed part shows which file was compiled.
    EXPECT_TRUE(ContainsInOrder(lines, {"Error  : Script compile error in '/data/game.bytecode' line *",
                                        "Error  : Error compiling script 'game.bytecode'"}))
        << Join(lines);
}

TEST(ScriptRun, DumpOfSomethingElseIsNotRun) {
    EngineRun engine;
    // A dumped empty table: its marker, then a count of 0.
    engine.write("data/game.bytecode", Bytes("\x21\x83\x21\x88\x00\x00\x00\x00"));
    // A valid source lies beside the dump, so a fallback to it would show up as printed output.
    engine.write("data/game.script", "print(\"source\");");
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    EXPECT_TRUE(ContainsInOrder(lines, {"Info   : Run game", "Error  : Error loading script 'game.bytecode' as bytecode"}))
        << Join(lines);
    // The error must be the last line of the log: after it the engine neither tries game.script
    // nor looks for a main. RequireScript behaves differently and turns to the source when
    // bytecode fails.
    EXPECT_EQ(lines.back(), "Error  : Error loading script 'game.bytecode' as bytecode");
}

TEST(ScriptRun, CompileErrorNamesTheVirtualPathAndTheGivenName) {
    EngineRun engine;
    engine.write("data/levels/one.script", "function (");
    // The startup name is given without an extension, and the engine adds ".script". The
    // compiler's line then uses the full virtual path, while the engine's own line uses the given
    // name with the extension.
    EXPECT_EQ(engine.run({"-startup", "levels/one"}), 0);
    const Lines lines = engine.logLines();
    EXPECT_TRUE(ContainsInOrder(lines, {"Error  : Script compile error in '/data/levels/one.script' line 1: *",
                                        "Error  : Error compiling script 'levels/one.script'"}))
        << Join(lines);
}

TEST(ScriptRun, UnreadableStartupFileIsReportedNotRead) {
    // Permission bits don't stop root from opening a file, so the expected error could not occur.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    EngineRun engine;
    engine.write("data/game.script", "print(\"read\");");
    // Permissions are removed after the file is written. The file still exists, so the test covers
    // a failed open and not a missing script. Deleting it later needs rights on the directory
    // only, so they aren't restored.
    std::filesystem::permissions(engine.root() / "data/game.script", std::filesystem::perms::none);
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    EXPECT_TRUE(ContainsInOrder(lines, {"Info   : Run game", "Error  : Could not open script 'game.script'"}))
        << Join(lines);
}

}  // namespace
