// The engine binary's start-up as log.txt shows it: stage lines, option
// scanning, the game directory and the choice of startup file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/tests/EngineRun.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;

// Compares whole lines literally, prefix and padding included; a '*' in the text is just a star
// here.
bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The text goes into the script unescaped, so it must hold no quote or backslash. The print stands
// at the script's top level and no main is defined, so the output shows that the file was loaded
// and run, but an Error line about the missing entry point can follow it. Tests that use this
// should not expect the output to be the last line.
std::string Prints(const std::string& text) { return "print(\"" + text + "\");\n"; }

TEST(Startup, StagesRunInOrderWithTheirLines) {
    EngineRun engine;
    engine.write("data/game.script", "function main() { print(\"ran\"); }");
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    // The service stages between "Initialize system" and "Initialize script"
    // join as their subsystems do; the fixed stages surround them.
    ASSERT_GE(lines.size(), 3u) << Join(lines);
    // The first three lines are checked by position, so nothing may be logged before or between
    // them. From "Initialize system" on, only the order counts, which lets a new service stage add
    // its lines without changing this test.
    EXPECT_EQ(lines[0], "Info   : Caldra Engine 2.0.0");
    EXPECT_EQ(lines[1], "Info   : Initialize filesystem");
    EXPECT_EQ(lines[2], "Info   : Initialize system");
    EXPECT_TRUE(ContainsInOrder(lines, {"Info   : Initialize system", "Info   : Initialize script",
                                        "Info   : Process command line options", "Info   : Enter game directory",
                                        "Info   : Run game", "Debug  : Script output: ran"}))
        << Join(lines);
    // Being last also shows that a run that ends normally logs nothing after main returns.
    EXPECT_EQ(lines.back(), "Debug  : Script output: ran");
}

// Help and version are answered on standard output without starting
// anything (no log.txt); as the value of an option they are that value.
TEST(Startup, HelpAndVersionAnswerAndExit) {
    // Some rows give only the start of the usage text, since the first row already pins its full
    // first line. The row with "-data elsewhere" shows that help is answered after other options
    // too, and that the directory named before it need not exist.
    const struct {
        Lines words;
        std::string output;  // its beginning
    } cases[] = {
        {{"--help"}, "usage: engine [-data <directory>] [-startup <name>] [-arg <value>]...\n"},
        {{"-h"}, "usage: engine "},
        {{"-data", "elsewhere", "-h"}, "usage: engine "},
        {{"--version"}, "Caldra Engine 2.0.0\n"},
    };
    for (const auto& c : cases) {
        // A new engine for each row, so that a log.txt can only come from the run being checked.
        EngineRun engine;
        EXPECT_EQ(engine.run(c.words), 0);
        // rfind with start position 0 can match at the very beginning only, so this is a prefix
        // test: 0 when the output starts with the text, npos otherwise.
        EXPECT_EQ(engine.standardOutput().rfind(c.output, 0), 0u) << engine.standardOutput();
        EXPECT_FALSE(std::filesystem::exists(engine.root() / "log.txt"));
    }
    // Here "-arg" takes "--help" as its value. The game therefore starts as usual, main receives
    // the word as its parameter and prints it to the log, and standard output stays empty because
    // no usage text is written.
    EngineRun engine;
    engine.write("data/game.script", "function main(a) { print(a); }");
    EXPECT_EQ(engine.run({"-arg", "--help"}), 0);
    EXPECT_TRUE(Contains(engine.logLines(), "Debug  : Script output: --help")) << Join(engine.logLines());
    EXPECT_EQ(engine.standardOutput(), "");
}

// One run of the engine: the files to create, the words of the command line and what the log must
// and must not show. The name becomes part of the test's name, so it has to be unique and made of
// letters and digits.
struct OptionCase {
    const char* name;
    // Pairs of path and content; the paths are relative to the run's root, so the default game
    // directory is written as "data/...".
    Files files;
    Lines words;
    Lines expected;  // in this order, other lines may come between
    // Lines that may appear nowhere in the log. They are compared literally, so a misspelt line
    // here would pass unnoticed.
    Lines absent;
};

class StartupOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(StartupOptions, LogShowsTheOutcome) {
    const OptionCase& c = GetParam();
    EngineRun engine;
    for (const auto& [path, content] : c.files) engine.write(path, content);
    // "@/" stands for the run's root directory (an absolute path).
    const auto expand = [&](Lines texts) {
        // Only the '@' is replaced and the slash stays: with the root /tmp/r, "@/one" becomes
        // "/tmp/r/one". The search covers the whole text, so a path quoted inside a log line is
        // expanded as well. It starts over after each replacement, which ends only if the root
        // path itself does not contain "@/".
        for (std::string& text : texts)
            for (size_t at; (at = text.find("@/")) != std::string::npos;) text.replace(at, 1, engine.root().string());
        return texts;
    };
    // The exit code is 0 in every row, also where the game directory or the script is missing;
    // such failures show in the log alone.
    EXPECT_EQ(engine.run(expand(c.words)), 0);
    const Lines lines = engine.logLines();
    EXPECT_TRUE(ContainsInOrder(lines, expand(c.expected))) << Join(lines);
    for (const std::string& line : expand(c.absent))
        EXPECT_FALSE(Contains(lines, line)) << line << "\n" << Join(lines);
}

// The outcome of rows that only need to show that data/game.script was the file chosen.
const Lines RanGame = {"Info   : Run game", "Debug  : Script output: game"};

// The words are scanned from left to right: a later -data or -startup replaces an earlier one, an
// option without a value at the end is ignored, and names are case-sensitive, so "-Data" is
// unknown. A bad game directory ends the run before "Run game", while a bad startup file is
// reported after it. In the row with "../game" a game.script does lie beside the data directory,
// so "does not exist" shows that the name was refused and not merely missed.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupOptions,
    testing::Values(
        OptionCase{"NoArgumentsRunsDataGame", {{"data/game.script", Prints("game")}}, {}, RanGame, {}},
        OptionCase{"SecondDataWins",
                   {{"one/game.script", Prints("one")}, {"two/game.script", Prints("two")}},
                   {"-data", "@/one", "-data", "@/two"},
                   {"Debug  : Script output: two"},
                   {"Debug  : Script output: one"}},
        OptionCase{"RelativeDataIsFromTheStartDirectory",
                   {{"games/g/game.script", Prints("relative")}},
                   {"-data", "games/g"},
                   {"Info   : Run game", "Debug  : Script output: relative"},
                   {}},
        OptionCase{"StartupLastIsIgnored",
                   {{"data/game.script", Prints("game")}, {"data/other.script", Prints("other")}},
                   {"-startup"},
                   RanGame,
                   {"Debug  : Script output: other"}},
        OptionCase{"StartupNamesTheScript",
                   {{"data/game.script", Prints("game")}, {"data/sub/other.script", Prints("other")}},
                   {"-startup", "sub/other"},
                   {"Debug  : Script output: other"},
                   {"Debug  : Script output: game"}},
        OptionCase{"SecondStartupWins",
                   {{"data/a.script", Prints("a")}, {"data/b.script", Prints("b")}},
                   {"-startup", "a", "-startup", "b"},
                   {"Debug  : Script output: b"},
                   {"Debug  : Script output: a"}},
        OptionCase{"UnknownOptionAndValueAreSkipped",
                   {{"data/game.script", Prints("game")}},
                   {"-main", "value", "-Data", "elsewhere", "stray"},
                   RanGame,
                   {}},
        // The value of an unknown option is a word of its own: here it is
        // "-startup", which then takes "other".
        OptionCase{"UnknownOptionValueIsScannedAsAWord",
                   {{"data/game.script", Prints("game")}, {"data/other.script", Prints("other")}},
                   {"-main", "-startup", "other"},
                   {"Debug  : Script output: other"},
                   {}},
        OptionCase{"OptionValueIsTakenWhateverItLooksLike",
                   {{"data/game.script", Prints("game")}},
                   {"-data", "-arg"},
                   {"Info   : Enter game directory", "Error  : Could not enter game directory '-arg'"},
                   {"Info   : Run game"}},
        OptionCase{"MissingDataDirectory",
                   {},
                   {"-data", "@/missing"},
                   {"Info   : Enter game directory", "Error  : Could not enter game directory '@/missing'"},
                   {"Info   : Run game"}},
        OptionCase{"DataDirectoryThatIsAFile",
                   {{"plain", "not a directory"}},
                   {"-data", "plain"},
                   {"Error  : Could not enter game directory 'plain'"},
                   {"Info   : Run game"}},
        OptionCase{"MissingStartupScript",
                   {{"data/readme.txt", "no script here"}},
                   {},
                   {"Info   : Run game", "Error  : Startup script 'game' does not exist"},
                   {}},
        OptionCase{"MissingNamedStartupScript",
                   {{"data/game.script", Prints("game")}},
                   {"-startup", "level1"},
                   {"Error  : Startup script 'level1' does not exist"},
                   {"Debug  : Script output: game"}},
        OptionCase{"RefusedStartupNameDoesNotExist",
                   {{"game.script", Prints("outside")}, {"data/game.script", Prints("game")}},
                   {"-startup", "../game"},
                   {"Error  : Startup script '../game' does not exist"},
                   {"Debug  : Script output: outside"}},
        // Content decides how a file loads, so source under the .bytecode
        // name runs too; the .bytecode name is tried first.
        OptionCase{"BytecodePreferredOverScript",
                   {{"data/game.bytecode", Prints("bytecode")}, {"data/game.script", Prints("script")}},
                   {},
                   {"Info   : Startup script loaded from 'game.bytecode'", "Debug  : Script output: bytecode"},
                   {"Debug  : Script output: script"}},
        OptionCase{"LoadedFromTheScript",
                   {{"data/game.script", Prints("script")}},
                   {},
                   {"Info   : Run game", "Info   : Startup script loaded from 'game.script'",
                    "Debug  : Script output: script"},
                   {}},
        OptionCase{"DirectoryNamedLikeTheStartupFile",
                   {{"data/game.bytecode/keep", ""}, {"data/game.script", Prints("script")}},
                   {},
                   {"Info   : Run game", "Error  : Could not open script 'game.bytecode'"},
                   {"Debug  : Script output: script"}}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST(Startup, FailedServiceStageEndsTheRunWithExitZero) {
    EngineRun engine;
    // SDL has no video driver of this name, so its initialization fails on any machine, with or
    // without a display.
    engine.environment = {{"SDL_VIDEODRIVER", "no-such-driver"}};
    engine.write("data/game.script", Prints("not reached"));
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    // The star stands for SDL's own error text, which is not pinned here.
    EXPECT_TRUE(ContainsInOrder(lines, {"Info   : Initialize video", "Error  : Failed initializing SDL: *",
                                        "Error  : Could not initialize video"}))
        << Join(lines);
    // As the last line it shows that neither the script stage nor the game was reached after the
    // failure.
    EXPECT_EQ(lines.back(), "Error  : Could not initialize video");
}

// A .bytecode older than the .script beside it still wins, with a Warning
// before it loads; a newer one, or one alone, loads without.
TEST(Startup, OlderBytecodeThanItsSourceIsReported) {
    const std::string warning =
        "Warning: Startup script 'game.bytecode' is older than 'game.script' beside it; the older precompiled form "
        "is loaded";
    // The source's time is the .bytecode's time minus sourceAge. With -60 the source is 60 seconds
    // newer, so the .bytecode is the older one and the warning is due; with 60 it is the other way
    // round. Equal times (0) give no warning, and in the last row there is no source to compare
    // with.
    const struct {
        int sourceAge;  // seconds before the .bytecode's time; negative: after it
        bool source;
        bool warned;
    } cases[] = {{-60, true, true}, {60, true, false}, {0, true, false}, {0, false, false}};
    for (const auto& c : cases) {
        EngineRun engine;
        engine.write("data/game.bytecode", Prints("bytecode"));
        if (c.source) engine.write("data/game.script", Prints("script"));
        // The source's time is set relative to the .bytecode's, because two files written one
        // right after the other may get equal or different times depending on the file system.
        const auto bytecodeTime = std::filesystem::last_write_time(engine.root() / "data/game.bytecode");
        // Setting the time of a file that does not exist would throw, so the row without a source
        // skips this.
        if (c.source)
            std::filesystem::last_write_time(engine.root() / "data/game.script",
                                             bytecodeTime - std::chrono::seconds(c.sourceAge));
        EXPECT_EQ(engine.run(), 0);
        const Lines lines = engine.logLines();
        if (c.warned)
            EXPECT_TRUE(ContainsInOrder(lines, {"Info   : Run game", warning,
                                                "Info   : Startup script loaded from 'game.bytecode'",
                                                "Debug  : Script output: bytecode"}))
                << Join(lines);
        else
            EXPECT_FALSE(Contains(lines, warning)) << c.sourceAge << "\n" << Join(lines);
        // The warning changes nothing about the choice: in every row the .bytecode runs and the
        // .script does not.
        EXPECT_TRUE(Contains(lines, "Debug  : Script output: bytecode")) << Join(lines);
        EXPECT_FALSE(Contains(lines, "Debug  : Script output: script")) << Join(lines);
    }
}

// Neither the log nor the engine root can exist there; the failure to read
// the working directory still ends in exit code 0, not a crash.
TEST(Startup, VanishedWorkingDirectoryExitsZero) {
    EngineRun engine;
    // Only the exit code is checked, since no directory is left in which a log could be found.
    engine.removeRootBeforeStart = true;
    EXPECT_EQ(engine.run(), 0);
}

TEST(Startup, PreviousLogIsTruncated) {
    EngineRun engine;
    // Two lines, so that both the start and the rest of the old log are looked for afterwards. If
    // the engine appended to the file, the old first line would still be at the front.
    engine.write("log.txt", "Info   : a line from an earlier run\nmore\n");
    engine.write("data/game.script", Prints("fresh"));
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    // Stops the test here when the log is empty, because front() needs at least one element.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Info   : Caldra Engine 2.0.0");
    EXPECT_FALSE(Contains(lines, "more"));
    EXPECT_FALSE(Contains(lines, "Info   : a line from an earlier run"));
}

TEST(Startup, UnwritableLogDirectoryStillRunsAndExitsZero) {
    EngineRun engine;
    // log.txt cannot be created when a directory holds that name.
    engine.write("log.txt/keep", "");
    // The exit code is all that is checked: the script's output would go to the log, and there is
    // no log file to read it from.
    engine.write("data/game.script", Prints("quiet"));
    EXPECT_EQ(engine.run(), 0);
}

}  // namespace
