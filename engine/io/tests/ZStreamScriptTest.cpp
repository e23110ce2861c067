// The ZStream class as scripts use it.
#include <gtest/gtest.h>

#include <string>

#include "host/SystemBindings.h"
#include "io/StreamBindings.h"
#include "io/ZStreamBindings.h"
#include "script/tests/ScriptTestHost.h"
#include "serialize/tests/SerializeTestUtil.h"

namespace {

// gtest builds a new fixture, and so a new host, for each test. The scripts of one test share that
// host and run in table order.
class ZStreamScriptTest : public testing::Test {
protected:
    ScriptTestHost host{&StreamModule, &ZStreamModule, &SystemModule};

    // A fatal failure in SetUp keeps the test body from running scripts on a host that did not
    // open.
    void SetUp() override { ASSERT_TRUE(host.isOpen()); }

};

// The rows also fix the order of the checks: argument count first, then argument types, then the
// data itself, so compress(Blob()) passes the type check and fails as empty. The second finish()
// fails because the first one closed the stream. Blob carries another type tag than ZStream, and
// Empty never runs the base constructor, so its instance has no native object; both end in the
// same environment error.
TEST_F(ZStreamScriptTest, MisuseRaisesTheFixedMessages) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"ZStream().setBufferSize()", "Invalid number of arguments (0), expected 1"},
        {"ZStream().setBufferSize(\"1\")", "Invalid argument 1 'size', expected a integer"},
        {"ZStream().setBufferSize(0)", "Invalid size"},
        {"ZStream().setBufferSize(-5)", "Invalid size"},
        {"ZStream().setBufferSize((1 << 30) + 1)", "Out of memory"},
        {"ZStream().compress()", "Invalid number of arguments (0), expected at least 1"},
        {"ZStream().compress(\"text\")", "Invalid argument 1 'data', expected a Blob instance"},
        {"ZStream().compress(Blob.FromString(\"a\"), 5)", "Invalid argument 2 'out', expected a Blob instance"},
        {"ZStream().compress(Blob())", "Empty input data"},
        {"ZStream().decompress()", "Invalid number of arguments (0), expected at least 1"},
        {"ZStream().decompress(Blob(), Blob())", "Empty input data"},
        {"ZStream().decompress(Blob.FromString(\"not zlib data\"))", "Error decompressing"},
        {"ZStream().finish()", "Error finishing"},
        {"ZStream().finish(1)", "Invalid argument 1 'out', expected a Blob instance"},
        {"local z = ZStream(); z.compress(Blob.FromString(\"a\")); z.finish(); z.finish()", "Error finishing"},
        {"ZStream.getBufferSize.call(Blob())", "Invalid type of environment object, expected a ZStream instance"},
        {"class Empty extends ZStream { constructor() {} } Empty().getBufferSize()",
         "Invalid type of environment object, expected a ZStream instance"},
    };
    for (const auto& c : cases) {
        const ScriptResult r = host.run(c.script);
        EXPECT_FALSE(r.ok) << c.script;
        // The expected text is the bare message, without the source, line and function that
        // SetScriptError puts in front of it.
        EXPECT_EQ(ErrorMessage(r), c.message) << c.script;
    }
}

// Each script boils its checks down to one string. In "2 x" the 2 is the zlib header, which comes
// out at once while deflate holds the single byte back until finish. In "true 2 true" those 2
// bytes have replaced the 12 of "old contents". The shared Blob row builds 10 * 7 + 90 * 8 + 100 *
// 9 = 1690 bytes of text, far more than the 32-byte buffer size set for decompressing, so output
// overwriting input that is still unread would spoil the result.
TEST_F(ZStreamScriptTest, ScriptsGetTheExpectedResults) {
    const struct {
        const char* name;
        const char* script;
        const char* value;
    } cases[] = {
        {"empty input leaves the open stream alone", R"(
        local z = ZStream();
        local packed = z.compress(Blob.FromString("hello ")).toString();
        try { z.compress(Blob()); } catch (e) {}
        packed += z.compress(Blob.FromString("world")).toString();
        packed += z.finish().toString();
        local out = ZStream().decompress(Blob.FromString(packed));
        return out.toString();
    )",
         "hello world"},
        {"buffer sizes below 32 are ignored", R"(
        local z = ZStream();
        local sizes = [z.getBufferSize()];
        z.setBufferSize(16); sizes.append(z.getBufferSize());
        z.setBufferSize(32); sizes.append(z.getBufferSize());
        z.setBufferSize(100000); sizes.append(z.getBufferSize());
        return sizes[0] + "," + sizes[1] + "," + sizes[2] + "," + sizes[3];
    )",
         "512,512,32,100000"},
        {"one byte compresses to the header first", R"(
        local z = ZStream();
        local head = z.compress(Blob.FromString("x"));
        local tail = z.finish();
        local back = ZStream();
        local out = back.decompress(head + tail);
        return head.getSize() + " " + out.toString();
    )",
         "2 x"},
        {"the given out Blob is returned, contents replaced, cursor kept", R"(
        local out = Blob.FromString("old contents");
        local position = out.tell();
        local z = ZStream();
        local same = z.compress(Blob.FromString("data"), out) == out;
        return same + " " + out.getSize() + " " + (out.tell() == position);
    )",
         "true 2 true"},
        {"the same Blob may be data and out", R"(
        local text = "";
        for (local i = 0; i < 200; ++i) text += "line " + i + "\n";
        local b = Blob.FromString(text);
        local z = ZStream();
        z.compress(b, b);
        local packed = b.toString() + z.finish().toString();
        local c = Blob.FromString(packed);
        local u = ZStream();
        u.setBufferSize(32);
        u.decompress(c, c);
        return c.toString() == text;
    )",
         "true"},
        {"scripts see the class name", R"(
        local z = ZStream();
        local text = z.tostring();
        return typeof z + " " + (text.find("<ZStream instance at ") == 0);
    )",
         "ZStream true"},
    };
    for (const auto& c : cases) {
        const ScriptResult r = host.run(c.script);
        // A script that raises fails here with its message; the value check below then fails too,
        // naming the same row.
        EXPECT_TRUE(r.ok) << c.name << ": " << ErrorMessage(r);
        EXPECT_EQ(r.value, c.value) << c.name;
    }
}

// Setting z to null gives up the script's reference to the original before the clone is used. A
// clone that held the same pointer without a reference of its own would work on a freed object,
// and its release hook would drop that object a second time. The try block accepts either
// permitted outcome.
TEST_F(ZStreamScriptTest, ACloneNeverSharesTheObjectUnowned) {
    // Either the clone has no object (its methods raise the environment
    // error) or it works on its own; it must never crash after the original
    // is gone.
    const ScriptResult r = host.run(R"(
        local z = ZStream();
        local c = clone z;
        z = null;
        collectgarbage();
        try { c.compress(Blob.FromString("abc")); c.finish(); } catch (e) {}
        return "survived";
    )");
    EXPECT_EQ(r.value, "survived") << ErrorMessage(r);
}

}  // namespace
