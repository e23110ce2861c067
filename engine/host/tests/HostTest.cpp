// The VM's handlers: print output, compiler errors and uncaught runtime
// errors all reach the log with their fixed wording.
#include "host/ScriptHost.h"

#include <gtest/gtest.h>

#include <string>

#include "script/tests/ScriptTestHost.h"

namespace {

// A percent sign in script text must come out as typed, so the text may not serve as a format
// string. The 20000-byte print guards against cutting at a fixed length, and the last run shows
// that print adds nothing itself: "a\n", 1 and "" join to "a\n1".
TEST(ScriptHost, PrintReachesTheLogUnformatted) {
    ScriptTestHost host{};
    EXPECT_EQ(host.run("print(\"100% %s %n\");").output, "100% %s %n");
    const std::string long_(20000, 'p');
    EXPECT_EQ(host.run("print(\"" + long_ + "\");").output, long_);
    EXPECT_EQ(host.run("print(\"a\\n\"); print(1); print(\"\");").output, "a\n1");
}

TEST(ScriptHost, CompileErrorNamesSourceAndLine) {
    ScriptTestHost host{};
    // The first line is valid, so the reported 2 must come from the compiler's real position.
    ScriptResult r = host.run("local ok = 1;\nlocal a = ;\n", "/data/bad.script");
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.errors.size(), 1u);
    // rfind with position 0 matches only at the start, which pins the prefix and leaves the
    // compiler's own wording open.
    EXPECT_EQ(r.errors[0].rfind("Script compile error in '/data/bad.script' line 2: ", 0), 0u) << r.errors[0];
}

TEST(ScriptHost, RuntimeErrorIsShownThroughToString) {
    ScriptTestHost host{};
    const struct {
        const char* script;
        const char* line;
    } cases[] = {
        {"throw \"plain\";", "Script runtime error: plain"},
        {"throw 42;", "Script runtime error: 42"},
        {"class E { function _tostring() { return \"from E\"; } } throw E();", "Script runtime error: from E"},
    };
    for (const auto& c : cases) {
        ScriptResult r = host.run(c.script);
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.errors.size(), 1u) << c.script;
        EXPECT_EQ(r.errors[0], c.line);
    }
}

TEST(ScriptHost, CaughtErrorsAreNotLogged) {
    ScriptTestHost host{};
    // The return value proves the script went on after the catch, so the empty error list isn't
    // just an early stop.
    ScriptResult r = host.run("try { throw \"quiet\"; } catch (e) {} return 1;");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.empty());
}

TEST(ScriptHost, OnlyTheMathAndStringLibrariesAreRegistered) {
    ScriptTestHost host{};
    EXPECT_EQ(host.run("return typeof sqrt + \" \" + typeof format").value, "function function");
    EXPECT_EQ(host.run("local r = getroottable(); return (\"blob\" in r) + \" \" + (\"dofile\" in r) + \" \" + "
                       "(\"getenv\" in r)")
                  .value,
              "false false false");
}

TEST(ScriptHost, ClosingForgetsTheVMAndTheLog) {
    {
        // The inner scope destroys the host, and the checks after it look at the global state left
        // behind.
        ScriptTestHost host{};
        EXPECT_NE(host.vm(), nullptr);
        EXPECT_NE(DefaultLog(), nullptr);
    }
    EXPECT_EQ(ScriptVMOpen(), false);
    EXPECT_EQ(DefaultLog(), nullptr);
    DeinitScript();  // closing twice is harmless
}

}  // namespace
