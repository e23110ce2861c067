/*
 * Checks DumpValue and LoadValue directly from C++: exact bytes, refused input, the nesting bound
 * and the state of the VM stack. In the fixture, Dump turns a script expression into bytes and
 * Load turns bytes back into a value. Both compare the stack top before and after the call, so
 * each use also checks that nothing is left behind or lost. Tests that go on working with a loaded
 * value call PushLoaded or LoadValue and pop the value themselves.
 */
#include "serialize/ObjectDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/StreamBindings.h"
#include "geometry/GeometryBindings.h"
#include "host/SystemBindings.h"
#include "script/tests/ScriptTestHost.h"
#include "serialize/tests/SerializeTestUtil.h"

namespace {

// Loads `bytes` and leaves the value pushed.
bool PushLoaded(HSQUIRRELVM v, const Bytes& bytes) {
    // The blob is released on return while the loaded value stays on the stack for the caller to
    // pop. On false nothing was pushed, so callers must stop before they touch index -1.
    Ref<Blob> blob = BlobOf(bytes);
    return LoadValue(v, blob.get());
}

// Bytes built from pieces: markers, 32-bit numbers and raw text.
Bytes Concat(std::initializer_list<Bytes> parts) {
    // Joins the parts in order: Concat({U32(dump::kArray), U32(1)}) is the 8-byte head of an array
    // with one element.
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class ObjectDumpTest : public testing::Test {
protected:
    // gtest builds a new fixture, and with it a new host, for each test.
    ScriptTestHost host{&GeometryModule, &StreamModule, &SystemModule};
    // Initialised from host, so it has to stay declared after it.
    HSQUIRRELVM v = host.vm();

    void SetUp() override { ASSERT_TRUE(host.isOpen()); }

    // Dumps the value of `expression` and returns the bytes written.
    Bytes Dump(const std::string& expression) {
        const SQInteger top = sq_gettop(v);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do
        // not compile in a function returning Bytes. After a failure the bytes written so far are
        // still returned.
        EXPECT_TRUE(PushExpression(v, expression)) << expression;
        Ref<Blob> blob = Ref<Blob>::adopt(new Blob);
        EXPECT_TRUE(DumpValue(v, -1, blob.get())) << expression;
        // The one extra slot is the expression's own value, which DumpValue must leave in place.
        EXPECT_EQ(sq_gettop(v), top + 1);
        sq_settop(v, top);
        // Copied out, since the blob's buffer goes away with the last reference to it.
        return Bytes(blob->buffer, blob->buffer + blob->size);
    }

    // Loads `bytes`; on success the value's text (through tostring) and the
    // number of bytes consumed.
    bool Load(const Bytes& bytes, std::string* text = nullptr, int32_t* consumed = nullptr) {
        Ref<Blob> blob = BlobOf(bytes);
        const SQInteger top = sq_gettop(v);
        const bool ok = LoadValue(v, blob.get());
        EXPECT_EQ(sq_gettop(v), top + (ok ? 1 : 0)) << "exactly one value, or nothing, is pushed";
        // The text has to be taken before the stack is reset below. The position is reported on
        // failure too, where it tells how far reading got.
        if (ok && text) *text = ValueText(v, -1);
        if (consumed) *consumed = blob->position;
        sq_settop(v, top);
        return ok;
    }
};

TEST_F(ObjectDumpTest, ValuesDumpToTheirExactBytes) {
    // Markers appear low byte first: kInteger 0xD214BAED is ED BA 14 D2. The payloads follow the
    // same order, so -2 is FE FF FF FF and 1.5, whose bits are 0x3FC00000, is 00 00 C0 3F. A
    // string's length counts its zero bytes, and a table entry is a full dump of the key followed
    // by a full dump of the value.
    const struct {
        const char* expression;
        Bytes bytes;
    } cases[] = {
        {"null", {0x86, 0xDF, 0x9E, 0x6A}},
        {"true", {0x5F, 0x1F, 0x01, 0x57}},
        {"false", {0x4E, 0xF1, 0xA5, 0x92}},
        {"1", {0xED, 0xBA, 0x14, 0xD2, 0x01, 0x00, 0x00, 0x00}},
        {"-2", {0xED, 0xBA, 0x14, 0xD2, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"1.5", {0xC7, 0xF0, 0x8F, 0x39, 0x00, 0x00, 0xC0, 0x3F}},
        {"\"\"", {0x6D, 0x32, 0xC3, 0x8B, 0x00, 0x00, 0x00, 0x00}},
        {"\"a\\x00b\"", {0x6D, 0x32, 0xC3, 0x8B, 0x03, 0x00, 0x00, 0x00, 'a', 0x00, 'b'}},
        {"[]", {0xA8, 0x00, 0x92, 0xC8, 0x00, 0x00, 0x00, 0x00}},
        {"{}", {0x21, 0x83, 0x21, 0x88, 0x00, 0x00, 0x00, 0x00}},
        {"[null, true]",
         {0xA8, 0x00, 0x92, 0xC8, 0x02, 0x00, 0x00, 0x00, 0x86, 0xDF, 0x9E, 0x6A, 0x5F, 0x1F, 0x01, 0x57}},
        {"{k = 7}",
         {0x21, 0x83, 0x21, 0x88, 0x01, 0x00, 0x00, 0x00, 0x6D, 0x32, 0xC3, 0x8B, 0x01, 0x00, 0x00, 0x00, 'k', 0xED,
          0xBA, 0x14, 0xD2, 0x07, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(Dump(c.expression)), Hex(c.bytes)) << c.expression;
}

TEST_F(ObjectDumpTest, InstancesStartWithMarkerTagAndClassName) {
    // The head is the instance marker, the tag 0x012C (300), the name length 4 and the name. Only
    // this part is compared; the class's own data follows it.
    const Bytes rect = Dump("Rect(1, 2, 3, 4)");
    const Bytes head = {0xB4, 0xF8, 0x9B, 0xD8, 0x2C, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'R', 'e', 'c', 't'};
    // Stops the test before the range below could run past the end of a short dump.
    ASSERT_GE(rect.size(), head.size());
    EXPECT_EQ(Hex(Bytes(rect.begin(), rect.begin() + head.size())), Hex(head));
    std::string text;
    EXPECT_TRUE(Load(rect, &text));

    // Here the whole record is fixed: tag 0x66 (102), the name, then Blob's own data, a length of
    // 3 and the three bytes.
    const Bytes blob = Dump("Blob.FromString(\"xyz\")");
    const Bytes blobBytes = {0xB4, 0xF8, 0x9B, 0xD8, 0x66, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'B', 'l',
                             'o',  'b',  0x03, 0x00, 0x00, 0x00, 'x',  'y',  'z'};
    EXPECT_EQ(Hex(blob), Hex(blobBytes));
}

TEST_F(ObjectDumpTest, MalformedInputFailsCleanly) {
    const Bytes nullValue = U32(dump::kNull);
    // 133 array heads that each claim one element, around a null. The 129th nested LoadAt exceeds
    // kMaxDepth and fails before it reads its marker.
    Bytes deep;
    for (int i = 0; i < dump::kMaxDepth + 5; ++i) deep = Concat({deep, U32(dump::kArray), U32(1)});
    deep = Concat({deep, nullValue});

    // The sizes are read as signed, so U32(0xFFFFFFFF) arrives as -1 and falls below the minimum.
    // Instance records use Blob's real tag 102 where a later check is the target; with 300 the
    // name is found but the tag comparison fails.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"short marker", {0x86, 0xDF, 0x9E}},
        {"unknown marker", U32(0x12345678)},
        {"short integer", {0xED, 0xBA, 0x14, 0xD2, 0x01, 0x00}},
        {"short float", {0xC7, 0xF0, 0x8F, 0x39, 0x00}},
        {"negative string length", Concat({U32(dump::kString), U32(0xFFFFFFFF)})},
        {"string longer than the stream", Concat({U32(dump::kString), U32(10), Text("abc")})},
        {"string length beyond any stream", Concat({U32(dump::kString), U32(0x7FFFFFFF), Text("abc")})},
        {"string length beyond the limit", Concat({U32(dump::kString), U32(dump::kMaxStringLength + 1)})},
        {"array count -1", Concat({U32(dump::kArray), U32(0xFFFFFFFF)})},
        {"array shorter than its count", Concat({U32(dump::kArray), U32(2), nullValue})},
        {"array count beyond the limit", Concat({U32(dump::kArray), U32(0x7FFFFFFF), nullValue})},
        {"array with a bad element", Concat({U32(dump::kArray), U32(1), U32(0)})},
        {"table count -1", Concat({U32(dump::kTable), U32(0xFFFFFFFF)})},
        {"table key without value", Concat({U32(dump::kTable), U32(1), U32(dump::kInteger), U32(1)})},
        {"table with a null key", Concat({U32(dump::kTable), U32(1), nullValue, nullValue})},
        {"nesting beyond the bound", deep},
        {"instance without tag", U32(dump::kInstance)},
        {"instance name length 0", Concat({U32(dump::kInstance), U32(102), U32(0)})},
        {"instance name length -1", Concat({U32(dump::kInstance), U32(102), U32(0xFFFFFFFF)})},
        {"instance name beyond the limit", Concat({U32(dump::kInstance), U32(102), U32(0x10000000), Text("Blob")})},
        {"instance name cut short", Concat({U32(dump::kInstance), U32(102), U32(4), Text("Bl")})},
        {"instance of no global", Concat({U32(dump::kInstance), U32(0), U32(4), Text("Nope")})},
        {"instance of a global that is no class",
         Concat({U32(dump::kInstance), U32(0), U32(10), Text("LoadObject")})},
        {"instance with another tag", Concat({U32(dump::kInstance), U32(300), U32(4), Text("Blob"), U32(0)})},
        {"instance whose _load fails", Concat({U32(dump::kInstance), U32(102), U32(4), Text("Blob"), U32(5)})},
        {"instance whose class has no _load", Concat({U32(dump::kInstance), U32(100), U32(6), Text("Stream")})},
        {"function that is garbage", Concat({U32(dump::kFunction), Text("garbage that is no closure")})},
    };
    // Load also checks the stack top, so cases that fail with a half-built array or table prove
    // that it is removed again.
    for (const auto& c : cases) EXPECT_FALSE(Load(c.bytes)) << c.name;
}

TEST_F(ObjectDumpTest, NestingUpToTheBoundWorksBothWays) {
    // kMaxDepth values in a chain: kMaxDepth - 1 arrays around one null.
    Bytes bytes;
    // 127 arrays plus the null make 128 values, exactly kMaxDepth.
    for (int i = 0; i < dump::kMaxDepth - 1; ++i) bytes = Concat({bytes, U32(dump::kArray), U32(1)});
    bytes = Concat({bytes, U32(dump::kNull)});
    ASSERT_TRUE(PushLoaded(v, bytes));
    Ref<Blob> again = Ref<Blob>::adopt(new Blob);
    EXPECT_TRUE(DumpValue(v, -1, again.get()));
    EXPECT_EQ(Hex(Bytes(again->buffer, again->buffer + again->size)), Hex(bytes));
    // One level more fails in both directions.
    sq_newarray(v, 0);
    // Wraps the loaded chain in the new array: the push copies the reference from below it, and
    // the append pops that copy. The chain now counts 129 values.
    sq_push(v, -2);
    sq_arrayappend(v, -2);
    EXPECT_FALSE(DumpValue(v, -1, again.get()));
    // Drops the wrapping array and the chain beneath it.
    sq_pop(v, 2);
}

TEST_F(ObjectDumpTest, LaterEqualKeysReplaceEarlierValues) {
    // The record claims two entries with the same key, \"k\" = 1 and then \"k\" = 2. The second
    // sq_newslot overwrites the first, so the table ends up smaller than the count in the stream.
    const Bytes key = Concat({U32(dump::kString), U32(1), Text("k")});
    const Bytes table = Concat({U32(dump::kTable), U32(2), key, U32(dump::kInteger), U32(1), key, U32(dump::kInteger),
                                U32(2)});
    ASSERT_TRUE(PushLoaded(v, table));
    EXPECT_EQ(sq_getsize(v, -1), 1);
    sq_pushstring(v, "k", -1);
    // sq_rawget replaces the key with the value found, which leaves the table and the value for
    // the final pop of two.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(v, -2)));
    SQInteger value = 0;
    sq_getinteger(v, -1, &value);
    EXPECT_EQ(value, 2);
    sq_pop(v, 2);
}

TEST_F(ObjectDumpTest, ConsecutiveValuesShareOneStream) {
    // A dump has neither header nor end mark of its own. Each DumpValue continues at the blob's
    // position, and each LoadValue must stop right behind its value for the next one to find a
    // marker.
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob);
    const SQInteger top = sq_gettop(v);
    for (const char* expression : {"1", "\"two\"", "[3]"}) {
        ASSERT_TRUE(PushExpression(v, expression));
        ASSERT_TRUE(DumpValue(v, -1, blob.get()));
        sq_poptop(v);
    }
    blob->seek(0, 0);
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(LoadValue(v, blob.get()));
        texts.push_back(ValueText(v, -1));
        sq_poptop(v);
    }
    EXPECT_EQ(texts[0], "1");
    EXPECT_EQ(texts[1], "two");
    // The three loads consumed exactly what the three dumps wrote.
    EXPECT_EQ(blob->position, blob->size);
    EXPECT_EQ(sq_gettop(v), top);
}

TEST_F(ObjectDumpTest, ValuesThatCannotBeDumpedFailAndLeaveTheStack) {
    const char* const cases[] = {
        "print",                                 // native function
        "[1, print]",                            // inside an array
        "{f = print}",                           // as a table value
        "Blob",                                  // a class
        "(function() { yield 1; })()",           // a generator
        "(function() { local t = {}; t.self <- t; return t; })()",  // a table holding itself
        "(function() { local a = [0]; a[0] = a; return a; })()",   // an array holding itself
        "(function() { class C {}; return C(); })()",              // an instance without _dump
        "NotDumpable()",                         // _dump is no function
        "(function() { local x = 1; return function() { return x; }; })()",  // a closure with a free variable
    };
    // The member exists, so the lookup in DumpInstance succeeds, and it is the IsFunction check
    // that refuses the value 5.
    ASSERT_TRUE(host.run("class NotDumpable { static _dump = 5 }").ok);
    for (const char* expression : cases) {
        const SQInteger top = sq_gettop(v);
        ASSERT_TRUE(PushExpression(v, expression)) << expression;
        Ref<Blob> blob = Ref<Blob>::adopt(new Blob);
        EXPECT_FALSE(DumpValue(v, -1, blob.get())) << expression;
        // Only the expression's value may remain, even where the failure came inside a container
        // with its iterator, key and element still pushed.
        EXPECT_EQ(sq_gettop(v), top + 1) << expression;
        sq_settop(v, top);
    }
}

TEST_F(ObjectDumpTest, StreamsThatCannotBeUsedFail) {
    // The value gives DumpValue something it could write, so the missing stream alone is the
    // reason to fail. Neither call pushes anything, which leaves one slot to pop.
    ASSERT_TRUE(PushExpression(v, "1"));
    EXPECT_FALSE(DumpValue(v, -1, nullptr));
    EXPECT_FALSE(LoadValue(v, nullptr));
    sq_poptop(v);
}

}  // namespace
