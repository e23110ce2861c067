// RunStartupScript in-process: every outcome leaves the VM stack as it was
// found and reports itself with exactly one line of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/FileSystem.h"
#include "host/SystemBindings.h"
#include "host/ScriptHost.h"
#include "script/tests/ScriptTestHost.h"

namespace fs = std::filesystem;

namespace {

// Every test gets an empty directory of its own as data root, a log whose Error lines are
// collected, and a VM with the system bindings. Lines of other levels are dropped, so the size
// checks below count errors alone.
class StartupScript : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart. Tests within one process
        // share the path, so leftovers are removed first.
        root_ = fs::temp_directory_path() / ("caldra-startup-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "data");
        FsInitRootsAt(root_.string());
        FsSetDataRoot((root_ / "data").string());
        log_.sink = [this](LogLevel level, const std::string& text) {
            if (level == LogLevel::Error) lines_.push_back(text);
        };
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& name, const std::string& content) {
        std::ofstream(root_ / "data" / name, std::ios::binary) << content;
    }

    fs::path root_;
    Log log_;
    std::vector<std::string> lines_;
    ScriptTestHost host_{&SystemModule};
};

TEST_F(StartupScript, EveryOutcomeRestoresTheStack) {
    // Each row gets one step further: finding the file, compiling, running the top level, finding
    // main, checking its type, calling it. The rows share one VM, so the row that expects no main
    // comes before those that create one.
    const struct {
        const char* source;  // null: no file
        const char* line;    // the one Error line RunStartupScript writes; null for none
    } cases[] = {
        {nullptr, "Script 'game.script' does not exist"},
        {"local a = ;", "Error compiling script 'game.script'"},
        {"throw \"top\";", "Error executing script 'game.script'"},
        {"local x = 1;", "Entry point 'main' not defined in script 'game.script'"},
        {"main <- \"text\";", "Symbol 'main' is not a function in script 'game.script'"},
        {"function main(a, b) { throw a + b; }", "Error calling 'main' in script 'game.script'"},
        {"function main(a, b) { return [a, b]; }", nullptr},
    };
    HSQUIRRELVM v = host_.vm();
    for (const auto& c : cases) {
        fs::remove(root_ / "data/game.script");
        if (c.source) write("game.script", c.source);
        lines_.clear();
        // The height alone would not show a call that popped this value and pushed another; the
        // number 12345 does.
        sq_pushinteger(v, 12345);  // something of the caller's on the stack
        const SQInteger top = sq_gettop(v);
        RunStartupScript(log_, "game.script", {"x", "y"});
        EXPECT_EQ(sq_gettop(v), top) << (c.source ? c.source : "no file");
        SQInteger kept = 0;
        EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &kept)) && kept == 12345);
        sq_poptop(v);
        if (c.line) {
            // ASSERT rather than EXPECT, because the next line indexes the vector.
            ASSERT_EQ(lines_.size(), 1u) << c.line;
            EXPECT_EQ(lines_[0], c.line);
        } else {
            EXPECT_TRUE(lines_.empty()) << lines_[0];
        }
    }
}

TEST_F(StartupScript, DirectoryWithTheScriptsNameIsNotRead) {
    // The name exists but cannot be read as a file, so the error is "Could not open" and not "does
    // not exist".
    fs::create_directories(root_ / "data/game.script");
    RunStartupScript(log_, "game.script", {});
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "Could not open script 'game.script'");
}

}  // namespace
