// Time, ticks, random numbers and sleeping as scripts see them.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "host/SystemBindings.h"
#include "script/tests/ScriptTestHost.h"

namespace {

// Runs short scripts in a VM that has the system bindings. Results come back as text in value, and
// ok tells whether the script ran without an error.
class SystemFunctions : public testing::Test {
protected:
    ScriptTestHost host{&SystemModule};
};

TEST_F(SystemFunctions, RandomStaysInItsRange) {
    // The loop runs inside the script, so 20000 calls yield one result. The first bad number is
    // returned as text and shows up in the failure message. Both 0 and 32767 are allowed.
    ScriptResult r = host.run(
        "for (local i = 0; i < 20000; i++) {"
        "  local n = GetRandom();"
        "  if (typeof n != \"integer\" || n < 0 || n > 32767) return \"out of range: \" + n;"
        "}"
        "return \"ok\";");
    EXPECT_EQ(r.value, "ok");
}

TEST_F(SystemFunctions, TicksAdvanceAtLeastBySleep) {
    ScriptResult r = host.run("local a = GetTicks(); ThreadSleep(10); return GetTicks() - a;");
    // Checked first because stoi throws on text that is not a number.
    ASSERT_TRUE(r.ok);
    EXPECT_GE(std::stoi(r.value), 10);
}

TEST_F(SystemFunctions, TimeIsSecondsSince1970) {
    // Reading the clock before and after brackets the script's value, so the test holds even when
    // a second passes during the run.
    const long before = static_cast<long>(std::time(nullptr));
    ScriptResult r = host.run("return GetTime(1, \"ignored\")");  // arguments are not examined
    const long after = static_cast<long>(std::time(nullptr));
    ASSERT_TRUE(r.ok);
    const long now = std::stol(r.value);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST_F(SystemFunctions, NegativeSleepReturnsAtOnce) {
    // The last argument is -2147483648, the smallest 32-bit integer, whose negation does not fit
    // in 32 bits.
    EXPECT_TRUE(host.run("ThreadSleep(-5); ThreadSleep(0); ThreadSleep(-2147483647 - 1);").ok);
}

TEST_F(SystemFunctions, SleepChecksItsArgument) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"ThreadSleep()", "Invalid number of arguments (0), expected 1"},
        {"ThreadSleep(1, 2)", "Invalid number of arguments (2), expected 1"},
        {"ThreadSleep(\"10\")", "Invalid argument 1 'ms', expected a integer"},
        {"ThreadSleep(null)", "Invalid argument 1 'ms', expected a integer"},
    };
    for (const auto& c : cases) {
        ScriptResult r = host.run(std::string("try { ") + c.call + "; } catch (e) { return e; }");
        EXPECT_EQ(r.value, std::string("Error in '/data/test.script' in line 1 while executing ThreadSleep: ") + c.message)
            << c.call;
    }
}

}  // namespace
