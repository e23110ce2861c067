// The ZStream class as scripts use it.
#include <gtest/gtest.h>

#include <string>

#include "script/Modules.h"
#include "script/tests/ScriptTestHost.h"
#include "serialize/tests/SerializeTestUtil.h"

namespace {

class ZStreamScriptTest : public testing::Test {
protected:
    ScriptTestHost host{&StreamModule, &ZStreamModule, &SystemModule};

    void SetUp() override { ASSERT_TRUE(host.isOpen()); }

};

TEST_F(ZStreamScriptTest, MisuseRaisesTheFixedMessages) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"ZStream().setBufferSize()", "Invalid number of arguments (0), expected 1"},
        {"ZStream().setBufferSize(\"1\")", "Invalid argument 1 'size', expected a integer"},
        {"ZStream().setBufferSize(0)", "Invalid size"},
        {"ZStream().setBufferSize(-5)", "Invalid size"},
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
        EXPECT_EQ(ErrorMessage(r), c.message) << c.script;
    }
}

TEST_F(ZStreamScriptTest, EmptyInputLeavesTheOpenStreamAlone) {
    const ScriptResult r = host.run(R"(
        local z = ZStream();
        local packed = z.compress(Blob.FromString("hello ")).toString();
        try { z.compress(Blob()); } catch (e) {}
        packed += z.compress(Blob.FromString("world")).toString();
        packed += z.finish().toString();
        local out = ZStream().decompress(Blob.FromString(packed));
        return out.toString();
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "hello world");
}

TEST_F(ZStreamScriptTest, BufferSizeRules) {
    const ScriptResult r = host.run(R"(
        local z = ZStream();
        local sizes = [z.getBufferSize()];
        z.setBufferSize(16); sizes.append(z.getBufferSize());
        z.setBufferSize(32); sizes.append(z.getBufferSize());
        z.setBufferSize(100000); sizes.append(z.getBufferSize());
        return sizes[0] + "," + sizes[1] + "," + sizes[2] + "," + sizes[3];
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "512,512,32,100000");
}

TEST_F(ZStreamScriptTest, OneByteCompressesToTheHeaderFirst) {
    const ScriptResult r = host.run(R"(
        local z = ZStream();
        local head = z.compress(Blob.FromString("x"));
        local tail = z.finish();
        local back = ZStream();
        local out = back.decompress(head + tail);
        return head.getSize() + " " + out.toString();
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "2 x");
}

TEST_F(ZStreamScriptTest, TheGivenOutBlobIsReturnedWithItsContentsReplaced) {
    const ScriptResult r = host.run(R"(
        local out = Blob.FromString("old contents");
        local position = out.tell();
        local z = ZStream();
        local same = z.compress(Blob.FromString("data"), out) == out;
        return same + " " + out.getSize() + " " + (out.tell() == position);
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "true 2 true");
}

TEST_F(ZStreamScriptTest, TheSameBlobMayBeDataAndOut) {
    const ScriptResult r = host.run(R"(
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
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "true");
}

TEST_F(ZStreamScriptTest, ScriptsSeeTheClassName) {
    const ScriptResult r = host.run(R"(
        local z = ZStream();
        local text = z.tostring();
        return typeof z + " " + (text.find("<ZStream instance at ") == 0);
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "ZStream true");
}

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
