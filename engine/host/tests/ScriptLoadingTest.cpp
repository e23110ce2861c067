// Compiling and loading scripts: CompileString/Blob/Stream, EvaluateScript,
// RequireScript and GetLoadedScripts, on real files under a temporary game
// directory.
#include "host/ScriptLoading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "io/File.h"
#include "io/FileSystem.h"
#include "io/StreamBindings.h"
#include "geometry/GeometryBindings.h"
#include "host/SystemBindings.h"
#include "io/FileBindings.h"
#include "script/tests/ScriptTestHost.h"
#include "serialize/ObjectDump.h"
#include "serialize/tests/SerializeTestUtil.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own game directory and its own open VM, so files, globals and the list of
// loaded scripts start fresh. Tests write files through the helpers, then run script text through
// host or call the C++ functions on v directly.
class ScriptLoadingTest : public testing::Test {
protected:
    // Process id plus test name keeps test processes running side by side out of each other's
    // directories.
    fs::path root = fs::temp_directory_path() / ("caldra_loading_" + std::to_string(::getpid()) + "_" +
                                                 testing::UnitTest::GetInstance()->current_test_info()->name());
    ScriptTestHost host{&GeometryModule, &StreamModule, &FileModule, &SystemModule};
    // Members are initialized in declaration order, so v must stay below host, whose VM it
    // borrows.
    HSQUIRRELVM v = host.vm();

    // The data directory is created before it is set as the data root. Script names such as
    // "lib/util" and "/data/lib/util" then both lead into it.
    void SetUp() override {
        ASSERT_TRUE(host.isOpen());
        fs::create_directories(root / "data");
        FsInitRootsAt(root.string());
        FsSetDataRoot((root / "data").string());
    }
    void TearDown() override { fs::remove_all(root); }

    // Parent directories are created first, so a name may contain folders, as "lib/util.script"
    // does. The temporary stream closes at the end of its statement, which puts the content on
    // disk before a script reads it. Binary mode keeps dumped bytes unchanged.
    void WriteFile(const std::string& name, const std::string& content) {
        fs::create_directories((root / "data" / name).parent_path());
        std::ofstream(root / "data" / name, std::ios::binary) << content;
    }

    // Writes the dump of the function compiled from `source`.
    void WriteBytecode(const std::string& name, const std::string& source) {
        // A successful compile leaves the closure on top of the stack, where DumpValue reads it at
        // -1 before it is popped. A failing ASSERT here returns from this helper only, and the
        // calling test carries on.
        ASSERT_TRUE(SQ_SUCCEEDED(
            sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), name.c_str(), SQTrue)));
        Ref<Blob> blob = Ref<Blob>::adopt(new Blob);
        ASSERT_TRUE(DumpValue(v, -1, blob.get()));
        sq_poptop(v);
        // The size is passed explicitly because a dump may contain zero bytes, which would end a C
        // string early.
        WriteFile(name, std::string(reinterpret_cast<char*>(blob->buffer), blob->size));
    }


    // All scripts of one list run in the same VM, so globals set by one are visible to the next.
    // The message must match exactly, and the script text is printed to identify a failing entry.
    void ExpectMessages(std::initializer_list<std::pair<const char*, const char*>> cases) {
        for (const auto& [script, message] : cases) {
            const ScriptResult r = host.run(script);
            EXPECT_FALSE(r.ok) << script;
            EXPECT_EQ(ErrorMessage(r), message) << script;
        }
    }
};

// "return 1" has 8 bytes, which fixes the range cases: offset 8 is already past the last byte, and
// offset 2 leaves 6 bytes, so a count of 7 is refused. A source starting with a zero byte counts
// as empty because that byte ends the text. An empty Blob is reported as an empty source, not as a
// bad offset.
TEST_F(ScriptLoadingTest, CompileFunctionsCheckTheirArguments) {
    ExpectMessages({
        {"CompileString()", "Invalid number of arguments (0), expected at least 1"},
        {"CompileString(1)", "Invalid argument 1 'source', expected a string"},
        {"CompileString(\"return 1\", 2)", "Invalid argument 2 'scriptName', expected a string"},
        {"CompileString(\"\")", "Empty source"},
        {"CompileString(\"\\x00return 1\")", "Empty source"},
        {"CompileString(\"return +\")", "Could not compile string"},
        {"CompileBlob()", "Invalid number of arguments (0), expected at least 1"},
        {"CompileBlob(\"return 1\")", "Invalid argument 1 'source', expected a Blob instance"},
        {"CompileBlob(Blob.FromString(\"return 1\"), null)", "Invalid argument 2 'scriptName', expected a string"},
        {"CompileBlob(Blob.FromString(\"return 1\"), \"n\", \"0\")", "Invalid argument 3 'offset', expected a integer"},
        {"CompileBlob(Blob.FromString(\"return 1\"), \"n\", 0, \"1\")", "Invalid argument 4 'count', expected a integer"},
        {"CompileBlob(Blob())", "Empty source"},
        {"CompileBlob(Blob.FromString(\"return 1\"), \"n\", -1)", "Invalid offset"},
        {"CompileBlob(Blob.FromString(\"return 1\"), \"n\", 8)", "Invalid offset"},
        {"CompileBlob(Blob.FromString(\"return 1\"), \"n\", 0, 0)", "Invalid count"},
        {"CompileBlob(Blob.FromString(\"return 1\"), \"n\", 2, 7)", "Invalid count"},
        {"CompileBlob(Blob.FromString(\"return +\"))", "Could not compile blob"},
        {"CompileStream()", "Invalid number of arguments (0), expected at least 1"},
        {"CompileStream(Rect(0, 0, 1, 1))", "Invalid argument 1 'source', expected a Stream instance"},
        {"CompileStream(Blob(), 5)", "Invalid argument 2 'scriptName', expected a string"},
        {"CompileStream(Blob(), \"n\", \"all\")", "Invalid argument 3 'count', expected a integer"},
        {"CompileStream(Blob.FromString(\"return 1\"), \"n\", 0)", "Invalid count"},
        {"CompileStream(Blob.FromString(\"return +\"))", "Could not compile stream"},
    });
}

TEST_F(ScriptLoadingTest, CompiledFunctionsRunOnlyWhenCalled) {
    // The flag is copied before f() is called, so "false" shows that compiling ran nothing, and
    // the final true shows that the call did.
    const ScriptResult r = host.run(R"(
        ::ran <- false;
        local f = CompileString("::ran = true; return 1");
        local before = ::ran;
        return before + " " + f() + " " + ::ran;
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "false 1 true");
}

TEST_F(ScriptLoadingTest, CompileErrorsNameTheScript) {
    const ScriptResult r = host.run("CompileString(\"local = 1\", \"named.nut\")");
    ASSERT_FALSE(r.ok);
    // Two errors are expected because the compiler's report is logged first and the failed
    // CompileString call then raises its own. The script name appears in the first.
    ASSERT_GE(r.errors.size(), 2u);
    EXPECT_EQ(r.errors.front().rfind("Script compile error in 'named.nut' line 1: ", 0), 0u) << r.errors.front();
}

TEST_F(ScriptLoadingTest, CompileBlobTakesTheGivenRange) {
    // Each statement takes 10 bytes, so offset 10 starts at "return 34;" and a count of 9 from 0
    // gives "return 12" without its semicolon. The position set to 3 neither shifts the default
    // start, which still yields 12, nor moves during the calls, so tell() stays 3.
    const ScriptResult r = host.run(R"(
        local b = Blob.FromString("return 12;return 34;");
        b.seek(3);
        return CompileBlob(b)() + " " + CompileBlob(b, "x", 10)() + " " + CompileBlob(b, "x", 0, 9)() + " " + b.tell();
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "12 34 12 3");
}

TEST_F(ScriptLoadingTest, CompileStreamReadsFromThePositionUpToTheCount) {
    // Unlike CompileBlob, reading starts at the stream position and moves it: from 2, the 9 bytes
    // of "return 5;" end at 11. The second stream has no count and holds a zero byte after its
    // source, with other data behind it, and must still compile and return 6.
    const ScriptResult r = host.run(R"(
        local b = Blob.FromString("xxreturn 5;garbage");
        b.seek(2);
        local f = CompileStream(b, "s", 9);
        local after = b.tell();
        local z = Blob.FromString("return 6;");
        z.seek(0, Stream.END);
        z.writeNumber('b', 0);
        z.writeString("garbage");
        z.seek(0);
        return f() + " " + after + " " + CompileStream(z)();
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "5 11 6");
}

TEST_F(ScriptLoadingTest, CompileStreamNeedsAReadableStream) {
    // The file is opened for output only, so it passes the type check for a Stream and fails
    // later, as a source that can't be read.
    Ref<File> out = Ref<File>::adopt(FsOpenFile("written.txt", File::Out));
    ASSERT_TRUE(out);
    sq_pushroottable(v);
    sq_pushstring(v, "out", -1);
    PushFileInstance(v, out.get());
    // The root table lies below the key and the value, hence -3. sq_newslot pops the key and
    // value, and the sq_poptop after it removes the table, leaving the stack balanced.
    sq_newslot(v, -3, SQFalse);
    sq_poptop(v);
    ExpectMessages({{"CompileStream(::out)", "Invalid source"}});
}

TEST_F(ScriptLoadingTest, EvaluateScriptRunsTheFileEveryTime) {
    WriteFile("count.script", "::count <- (\"count\" in getroottable()) ? ::count + 1 : 1;");
    // The relative and the absolute name reach the same file, and the count of 2 shows that
    // nothing is remembered between calls. The later "count" case fails because no extension is
    // added to the name.
    const ScriptResult r = host.run("EvaluateScript(\"count.script\"); EvaluateScript(\"/data/count.script\"); return ::count;");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "2");
    ExpectMessages({
        {"EvaluateScript()", "Invalid number of arguments (0), expected 1"},
        {"EvaluateScript(1)", "Invalid argument 1 'name', expected a string"},
        {"EvaluateScript(\"\")", "Empty script name"},
        {"EvaluateScript(\"../count.script\")", "Invalid path"},
        {"EvaluateScript(\"count\")", "Could not evaluate script"},
        {"EvaluateScript(\"missing.script\")", "Could not evaluate script"},
    });
}

TEST_F(ScriptLoadingTest, RequireScriptRunsAModuleOnce) {
    WriteFile("lib/util.script", "::loads <- (\"loads\" in getroottable()) ? ::loads + 1 : 1;");
    // Three requests under two spellings run the file once, so the loaded list must be keyed by
    // the resolved path. That path carries no extension: "/data/lib/util".
    const ScriptResult r = host.run(R"(
        RequireScript("lib/util");
        RequireScript("lib/util");
        RequireScript("/data/lib/util");
        local names = GetLoadedScripts();
        return ::loads + " " + names[names.len() - 1];
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "1 /data/lib/util");
    const auto& loaded = LoadedScripts();
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), "/data/lib/util"), 1);
}

TEST_F(ScriptLoadingTest, RequireScriptChecksItsArgument) {
    // A refused path is quoted as given, while a script that can't be found is quoted in its
    // resolved form. Two dots inside a name are enough for a refusal, as "a..b" shows.
    ExpectMessages({
        {"RequireScript()", "Invalid number of arguments (0), expected 1"},
        {"RequireScript(null)", "Invalid argument 1 'name', expected a string"},
        {"RequireScript(\"\")", "Empty script name"},
        {"RequireScript(\"a..b\")", "Invalid path 'a..b'"},
        {"RequireScript(\"nowhere\")", "Could not evaluate script '/data/nowhere'"},
    });
}

// Four modules cover the choice between the two forms. Working bytecode wins over source, bytecode
// that throws gives way to source, source text in a .bytecode file is compiled and run, and a
// directory with a .bytecode name is passed over.
TEST_F(ScriptLoadingTest, RequireScriptPrefersBytecodeAndFallsBackToSource) {
    WriteBytecode("fast.bytecode", "::fast <- \"bytecode\";");
    WriteFile("fast.script", "::fast <- \"source\";");
    WriteBytecode("broken.bytecode", "throw \"boom\";");
    WriteFile("broken.script", "::broken <- \"source\";");
    WriteFile("plain.bytecode", "::plain <- \"source in a bytecode file\";");
    fs::create_directories(root / "data" / "dir.bytecode");
    WriteFile("dir.script", "::dir <- \"source\";");
    const ScriptResult r = host.run(R"(
        RequireScript("fast"); RequireScript("broken"); RequireScript("plain"); RequireScript("dir");
        return ::fast + "," + ::broken + "," + ::plain + "," + ::dir;
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "bytecode,source,source in a bytecode file,source");
}

TEST_F(ScriptLoadingTest, BytecodeHoldingSomethingElseIsNotRun) {
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob);
    // A table dumps without error, so the file is well formed but holds nothing that can be
    // called. Evaluating it must end in a script error.
    ASSERT_TRUE(PushExpression(v, "{not = \"a function\"}"));
    ASSERT_TRUE(DumpValue(v, -1, blob.get()));
    sq_poptop(v);
    WriteFile("table.script", std::string(reinterpret_cast<char*>(blob->buffer), blob->size));
    ExpectMessages({{"EvaluateScript(\"table.script\")", "Could not evaluate script"}});
}

TEST_F(ScriptLoadingTest, EvaluatingFilesLeavesTheStackAsFound) {
    WriteFile("good.script", "return 1;");
    WriteFile("raises.script", "throw \"boom\";");
    WriteFile("bad.script", "return +;");
    fs::create_directories(root / "data" / "folder.script");
    const struct {
        const char* path;
        bool ok;
    } cases[] = {
        {"/data/good.script", true},     {"/data/raises.script", false}, {"/data/bad.script", false},
        {"/data/folder.script", false},  {"/data/missing.script", false},
    };
    for (const auto& c : cases) {
        // The top is taken anew for each case, so a value left behind by one path isn't blamed on
        // the next. The cases cover success, an error while running, a compile error, a directory
        // and a missing file.
        const SQInteger top = sq_gettop(v);
        EXPECT_EQ(EvaluateScriptFile(v, c.path), c.ok) << c.path;
        EXPECT_EQ(sq_gettop(v), top) << c.path;
    }
}

TEST_F(ScriptLoadingTest, RequirementCyclesStopWithAScriptError) {
    // Both forms exist, so every level could fall back to source: the bound
    // must stop the cycle without rerunning it per level.
    // (Source text in the .bytecode file is compiled as source too.)
    WriteFile("cycle.bytecode", "::runs <- (\"runs\" in getroottable()) ? ::runs + 1 : 1; RequireScript(\"cycle\");");
    WriteFile("cycle.script", "::runs <- (\"runs\" in getroottable()) ? ::runs + 1 : 1; RequireScript(\"cycle\");");
    // Uncaught, so the innermost error is logged where it was raised.
    const ScriptResult r = host.run("RequireScript(\"cycle\");");
    EXPECT_FALSE(r.ok);
    // With one run per form and level, the total is at most twice the depth limit. If each level
    // reran the cycle for its source form, the runs would double per level and grow exponentially.
    EXPECT_LE(std::stoi(host.run("return ::runs;").value), 2 * kMaxRequireDepth);
    bool bounded = false;
    for (const std::string& line : r.errors)
        bounded = bounded || line.find("Requirements nested too deeply at script '/data/cycle'") != std::string::npos;
    EXPECT_TRUE(bounded);
    // The file doesn't exist yet, so this request fails. The same request succeeds once the file
    // is written, which shows that a failed script isn't listed as loaded and that the depth count
    // was unwound after the cycle.
    EXPECT_TRUE(host.run("RequireScript(\"after\")").errors.size() > 0);
    WriteFile("after.script", "::after <- 1;");
    EXPECT_TRUE(host.run("RequireScript(\"after\"); return ::after;").ok);
}

}  // namespace
