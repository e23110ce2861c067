// The Stream and Blob classes as scripts see them, in a real VM. Each case
// runs on line 2 of /data/test.script inside a try, so a raised error is
// printed and compared as its full text.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "io/StreamBindings.h"
#include "script/tests/ScriptTestHost.h"

namespace {

// Line 1 of every run: helpers to build a Blob from bytes and print one in hex.
const char* const Prelude =
    "function bytes(a) { local b = Blob(a.len()); foreach (i, x in a) b[i] = x; return b } "
    "function hex(b) { local s = \"\"; foreach (x in b) s += format(\"%02X\", x); return s }\n";

// The line number is fixed at 2, so the text only matches code that RunCases has placed behind the
// Prelude, whose single line ends in a newline.
std::string Err(const std::string& function, const std::string& message) {
    return "Error in '/data/test.script' in line 2 while executing " + function + ": " + message;
}

// The code has to stay on one script line, or the line number in an expected error no longer fits.
// The output is everything the case prints, joined without separators: three prints of 1 are
// expected as "111".
struct ScriptCase {
    const char* code;
    std::string output;
};

// Runs the half-open range from begin to end on one host. A mismatch is recorded with the case's
// code as trace and the loop goes on, so one run shows each failing row of a table.
void RunCases(ScriptTestHost& host, const ScriptCase* begin, const ScriptCase* end) {
    for (const ScriptCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->code);
        ScriptResult r = host.run(std::string(Prelude) + "try { " + c->code + " } catch (e) { print(e) }");
        // Holds for the error cases too, since the script's own catch handles them. It fails for
        // what a catch can't handle, such as a case that does not compile.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, c->output);
        for (const std::string& e : r.errors) ADD_FAILURE() << e;
    }
}

class StreamScript : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so no test sees script state left by
    // another. If the VM did not open, the fatal assertion in SetUp keeps the test body from
    // running.
    ScriptTestHost host{&StreamModule};
    void SetUp() override { ASSERT_TRUE(host.isOpen()); }
};

// A native called from a coroutine raises its own messages on the
// coroutine's VM, where the script catches them.
TEST_F(StreamScript, ErrorsInsideCoroutinesKeepTheirText) {
    ScriptResult r = host.run("local co = newthread(function() {\n  Blob(-1);\n});\n"
                              "try { co.call(); } catch (e) { return e; }");
    EXPECT_EQ(r.value, "Error in '/data/test.script' in line 2 while executing Blob.constructor: Invalid size");
}

// Arguments are checked before any byte is consumed. With both type and endian wrong, the endian
// is the one reported, and after a rejected endian the cursor is still at 0. A number that needs
// more bytes than remain raises a read error and gives no partial value.
TEST_F(StreamScript, Numbers) {
    // An integer is cut to the width of its type: 300 is 0x12C, so 'c' stores 2C, and 0x12345 as
    // 's' keeps 0x2345, stored low byte first as 45 23. On reading, 'b' and 'w' are unsigned while
    // 'c' and 's' carry a sign, so FF is 255 or -1. A float value is written as four float bytes
    // whatever the type says: 1.5 is 0x3FC00000, hence 00 00 C0 3F even with 'q'. The same 'q'
    // with an integer is an invalid type.
    const ScriptCase cases[] = {
        {"local b = bytes([1, 0, 0, 0]); foreach (e in ['b', 'h', 'l']) { b.seek(0); print(b.readNumber('i', e)) }",
         "111"},
        {"local b = bytes([1, 0, 0, 0]); try { b.readNumber('i', 'x') } catch (e) { print(e) } print(b.tell())",
         Err("Stream.readNumber", "Invalid endian") + "0"},
        {"bytes([1]).readNumber('q', 'x')", Err("Stream.readNumber", "Invalid endian")},
        {"bytes([1]).readNumber('q')", Err("Stream.readNumber", "Invalid type")},
        {"print(bytes([0xFF]).readNumber('b'))", "255"},
        {"print(bytes([0xFF]).readNumber('c'))", "-1"},
        {"print(bytes([0x80]).readNumber('c'))", "-128"},
        {"print(bytes([0xFF, 0xFF]).readNumber('w'))", "65535"},
        {"print(bytes([0xFF, 0xFF]).readNumber('s'))", "-1"},
        {"print(bytes([0x34, 0x12]).readNumber('s', 'b'))", "4660"},
        {"print(bytes([0xFE, 0xFF, 0xFF, 0xFF]).readNumber('i'))", "-2"},
        {"print(bytes([0, 0, 0xC0, 0x3F]).readNumber('f'))", "1.5"},
        {"bytes([1, 2, 3]).readNumber('i')", Err("Stream.readNumber", "Read error")},
        {"Blob().readNumber()", Err("Stream.readNumber", "Invalid number of arguments (0), expected at least 1")},
        {"Blob().readNumber(\"i\")", Err("Stream.readNumber", "Invalid argument 1 'type', expected a integer")},
        {"Blob().readNumber('i', null)", Err("Stream.readNumber", "Invalid argument 2 'endian', expected a integer")},

        {"local b = Blob(); b.writeNumber('c', 300); print(hex(b))", "2C"},
        {"local b = Blob(); b.writeNumber('b', -1); print(hex(b))", "FF"},
        {"local b = Blob(); b.writeNumber('w', -1); print(hex(b))", "FFFF"},
        {"local b = Blob(); b.writeNumber('s', 0x12345); print(hex(b))", "4523"},
        {"local b = Blob(); b.writeNumber('i', -2, 'b'); print(hex(b))", "FEFFFFFF"},
        {"local b = Blob(); b.writeNumber('i', 1.5); print(hex(b))", "0000C03F"},
        {"local b = Blob(); b.writeNumber('q', 1.5); print(hex(b))", "0000C03F"},
        {"Blob().writeNumber('f', 1)", Err("Stream.writeNumber", "Invalid type")},
        {"Blob().writeNumber('q', 1)", Err("Stream.writeNumber", "Invalid type")},
        {"Blob().writeNumber('i', 1, 'x')", Err("Stream.writeNumber", "Invalid endian")},
        {"Blob().writeNumber('i', 1.0, 'x')", Err("Stream.writeNumber", "Invalid endian")},
        {"Blob().writeNumber('i', \"1\")", Err("Stream.writeNumber", "Invalid argument 2 'number', expected a float")},
        {"Blob().writeNumber('i')", Err("Stream.writeNumber", "Invalid number of arguments (1), expected at least 2")},
        {"local b = bytes([1, 2, 3]); b.seek(1); b.writeNumber('b', 9); print(hex(b) + \" \" + b.tell())", "010903 2"},
    };
    // The table's last row shows that writing replaces bytes and inserts none: 9 written at
    // position 1 of 01 02 03 gives 01 09 03 and moves the cursor to 2.
    RunCases(host, std::begin(cases), std::end(cases));
}

// A write takes a source Blob, an offset into it and a count that defaults to the rest. Offset 2
// of four bytes copies the last two. Offset 4 is refused, and so is count 4 from offset 1, where
// three bytes remain. Count 0x7FFFFFFF must be refused as well, although adding the offset to it
// leaves the signed 32-bit range. An empty source or a count of 0 writes nothing, and then even an
// offset outside the source is accepted.
TEST_F(StreamScript, ReadWriteAndSeek) {
    // Writing a Blob into itself is the delicate case, as source and target share storage that may
    // move when it grows. From 01 02 03 with the cursor at 1, the result is 01 01 02 03; a plain
    // forward copy would read bytes it had just overwritten and give 01 01 01 01. A read returns a
    // new Blob with its cursor at 0 and advances only the source. An oversized request reports
    // memory and not a read error, so the size is judged before the data.
    const ScriptCase cases[] = {
        {"local d = Blob(); d.write(Blob(), -5, 7); print(d.getSize())", "0"},
        {"local d = Blob(); d.write(bytes([1, 2, 3, 4]), 2); print(hex(d))", "0304"},
        {"local d = Blob(); d.write(bytes([1, 2, 3, 4]), 1, 2); print(hex(d))", "0203"},
        {"local d = Blob(); d.write(bytes([1, 2, 3, 4]), 9, 0); print(d.getSize())", "0"},
        {"Blob().write(bytes([1, 2, 3, 4]), 4)", Err("Stream.write", "Invalid offset")},
        {"Blob().write(bytes([1, 2, 3, 4]), -1)", Err("Stream.write", "Invalid offset")},
        {"Blob().write(bytes([1, 2, 3, 4]), 1, 4)", Err("Stream.write", "Invalid count")},
        {"Blob().write(bytes([1, 2, 3, 4]), 1, 0x7FFFFFFF)", Err("Stream.write", "Invalid count")},
        {"Blob().write(5)", Err("Stream.write", "Invalid argument 1 'blob', expected a Blob instance")},
        {"Blob().write()", Err("Stream.write", "Invalid number of arguments (0), expected at least 1")},
        // Writing a Blob into itself copies its old content, in place or growing.
        {"local b = bytes([1, 2]); b.write(b); print(hex(b) + \" \" + b.tell())", "0102 2"},
        {"local b = bytes([1, 2]); b.seek(0, Stream.END); b.write(b); b.write(b); print(hex(b))", "0102010201020102"},
        {"local b = bytes([1, 2, 3]); b.seek(1); b.write(b); print(hex(b))", "01010203"},

        {"local b = bytes([1, 2, 3]); local r = b.read(2); print(hex(r) + \" \" + r.tell() + \" \" + b.tell())",
         "0102 0 2"},
        {"print(bytes([1]).read(0).getSize())", "0"},
        {"bytes([1, 2, 3]).read(5)", Err("Stream.read", "Read error")},
        {"Blob().read(-1)", Err("Stream.read", "Invalid size")},
        {"Blob().read(0x7FFFFFFF)", Err("Stream.read", "Out of memory")},
        {"Blob().read()", Err("Stream.read", "Invalid number of arguments (0), expected 1")},

        {"print(\"[\" + bytes([65]).readString(0) + \"]\")", "[]"},
        {"print(Blob.FromString(\"abc\").readString(2))", "ab"},
        {"print(bytes([65, 0, 66]).readString(3).len())", "3"},
        {"Blob().readString(-1)", Err("Stream.readString", "Invalid length")},
        {"Blob.FromString(\"abc\").readString(5)", Err("Stream.readString", "Read error")},
        {"local b = Blob(); b.writeString(\"ab\\x00cd\"); b.writeString(\"\"); print(b.toString())", "ab"},
        {"Blob().writeString(1)", Err("Stream.writeString", "Invalid argument 1 'str', expected a string")},

        {"local b = bytes([1, 2, 3]); print(b.seek(1, Stream.END) + \" \" + b.seek(0, 5) + \" \" + b.seek(4))",
         "false false false"},
        {"local b = bytes([1, 2, 3]); b.seek(0, Blob.END); print(b.tell()); b.seek(-1, Stream.CUR); print(b.tell())",
         "32"},
        {"print(Stream.BEG + \" \" + Stream.CUR + \" \" + Stream.END)", "0 1 2"},
        {"Blob().seek(\"x\")", Err("Stream.seek", "Invalid argument 1 'offset', expected a integer")},
        {"Blob().seek(0, null)", Err("Stream.seek", "Invalid argument 2 'origin', expected a integer")},
        {"local b = bytes([1]); b.read(1); print(b.eof()); b.readString(0); print(b.eof()); "
         "try { b.read(1) } catch (e) {} print(b.eof()); b.seek(0); print(b.eof())",
         "falsefalsetruefalse"},
        {"local b = Blob(); print(b.isOpen() + \" \" + b.isReadable() + \" \" + b.isWriteable() + \" \" + b.flush()"
         " + \" \" + b.close())",
         "true true true true null"},
        {"Stream().tell()", Err("Stream.tell", "Invalid type of environment object, expected a Stream instance")},
        {"Blob.tell.call({})", Err("Stream.tell", "Invalid type of environment object, expected a Stream instance")},
    };
    // The seek rows use a three-byte Blob: position 4, one past the end and the unknown origin 5
    // all return false instead of raising. The eof row prints four times: reading the last byte
    // exactly leaves it false, a read of length 0 changes nothing, a failed read sets it and the
    // seek clears it.
    RunCases(host, std::begin(cases), std::end(cases));
}

// Capacity is rounded up to a power of two: 5 gives 8, 3 gives 4, 9 gives 16. It follows that
// 0x40000001 is out of memory, because the next power is 0x80000000, beyond a signed 32-bit size.
// Shrinking keeps the capacity, while clear drops it to 0 yet leaves the cursor where it was, here
// at 2 in an empty Blob. Doubling a capacity of 0 leaves 0.
TEST_F(StreamScript, BlobMethods) {
    // The fill value of reset is cut to a byte, so 511 (0x1FF) fills with FF, and the cursor stays
    // put. That row's expected text is two prints run together: "FFFFFF 1" and then "000000".
    // Appending leaves the cursor alone as well, and a Blob appended to itself adds its old
    // content once. The swaps reverse each group of bytes, but leave the Blob untouched when its
    // size is not a multiple of the group, as with six bytes and swap4.
    const ScriptCase cases[] = {
        {"print(Blob(5).getCapacity())", "8"},
        {"local b = Blob(5); b.doubleCapacity(); print(b.getCapacity() + \" \" + b.getSize())", "16 5"},
        {"local b = Blob(); b.doubleCapacity(); print(b.getCapacity())", "0"},
        {"local b = Blob(5); b.bloat(); print(b.getSize())", "8"},
        {"local b = Blob(3); b.reserve(9); print(b.getCapacity() + \" \" + b.getSize())", "16 3"},
        {"local b = bytes([1, 2, 3]); b.resize(2); print(hex(b) + \" \" + b.getCapacity())", "0102 4"},
        {"local b = bytes([1, 2]); b.seek(2); b.clear(); print(b.getSize() + \" \" + b.getCapacity() + \" \" + "
         "b.tell())",
         "0 0 2"},
        {"local b = Blob(3); b.seek(1); b.reset(511); print(hex(b) + \" \" + b.tell()); b.reset(); print(hex(b))",
         "FFFFFF 1000000"},
        {"Blob(-1)", Err("Blob.constructor", "Invalid size")},
        {"Blob(\"3\")", Err("Blob.constructor", "Invalid argument 1 'size', expected a integer")},
        {"Blob().resize(-1)", Err("Blob.resize", "Invalid size")},
        {"Blob().resize()", Err("Blob.resize", "Invalid number of arguments (0), expected 1")},
        {"Blob().reserve(-1)", Err("Blob.reserve", "Invalid size")},
        {"Blob().reserve(0x40000001)", Err("Blob.reserve", "Out of memory")},
        {"Blob().resize(0x7FFFFFFF)", Err("Blob.resize", "Out of memory")},
        {"Blob(0x40000001)", Err("Blob.constructor", "Out of memory")},

        {"local a = Blob(); a.assign(bytes([1, 2])); print(hex(a))", "0102"},
        {"local a = bytes([1, 2]); a.assign(Blob()); print(a.getSize() + \" \" + a.getCapacity())", "0 0"},
        {"local a = bytes([1, 2]); a.assign(a); print(hex(a))", "0102"},
        {"local a = bytes([1, 2]); a.seek(1); a.append(bytes([3])); print(hex(a) + \" \" + a.tell())", "010203 1"},
        {"local a = bytes([1, 2, 3]); a.append(a); print(hex(a))", "010203010203"},
        {"local a = bytes([1]); a.append(Blob()); print(hex(a))", "01"},
        {"Blob().append(\"x\")", Err("Blob.append", "Invalid argument 1 'blob', expected a Blob instance")},
        {"Blob().assign()", Err("Blob.assign", "Invalid number of arguments (0), expected 1")},
        {"local a = Blob.FromString(\"ab\"), b = Blob.FromString(\"cd\"); local c = a + b; "
         "print(c.toString() + a.toString() + b.toString() + c.getCapacity())",
         "abcdabcd4"},
        {"local a = bytes([1, 2, 3]); local c = a.concat(a); print(hex(c) + \" \" + c.getCapacity() + \" \" + hex(a))",
         "010203010203 8 010203"},
        {"Blob().concat(Stream())", Err("Blob.concat", "Invalid argument 1 'blob', expected a Blob instance")},

        {"local b = bytes([1, 2, 3, 4, 5, 6, 7, 8]); b.swap4(); print(hex(b))", "0403020108070605"},
        {"local b = bytes([1, 2, 3, 4, 5, 6]); b.swap4(); print(hex(b))", "010203040506"},
        {"local b = bytes([1, 2, 3, 4]); b.swap2(); print(hex(b))", "02010403"},
        {"local b = bytes([1, 2, 3, 4, 5, 6, 7, 8]); b.swap8(); print(hex(b))", "0807060504030201"},

        {"print(\"[\" + Blob().toString() + \"]\")", "[]"},
        {"print(Blob.FromString(\"\").getSize())", "0"},
        {"print(Blob.FromString(\"ab\\x00c\").getSize())", "2"},
        {"Blob.FromString(1)", Err("Blob.FromString", "Invalid argument 1 'string', expected a string")},
        {"print(typeof Blob() + typeof bytes([1]))", "BlobBlob"},
        {"print(Blob() instanceof Stream)", "true"},
        {"Blob.getSize.call(Stream())", Err("Blob.getSize", "Invalid type of environment object, expected a Blob instance")},
        {"class B extends Blob { constructor() {} } B().getSize()",
         Err("Blob.getSize", "Invalid type of environment object, expected a Blob instance")},
        {"class B extends Blob { constructor() { base.constructor(3) } } print(B().getSize())", "3"},

        {"local a = bytes([1, 2, 3]); a.reserve(64); a.seek(2); local c = clone a; c[0] = 9; "
         "print(hex(a) + \" \" + hex(c) + \" \" + c.tell() + \" \" + c.getCapacity() + \" \" + c.eof())",
         "010203 090203 0 4 false"},
        {"local c = clone Blob(); print(c.getSize() + \" \" + c.getCapacity())", "0 0"},
    };
    // A script subclass must call base.constructor: with an empty constructor of its own, the
    // instance is no usable Blob and getSize rejects it. A clone has its own bytes, so writing 9
    // into it leaves the original as it was. It starts with the cursor at 0 and a capacity fitted
    // to its size, 4 for three bytes, and not the 64 reserved in the original.
    RunCases(host, std::begin(cases), std::end(cases));
}

// Only an integer key selects a byte. The float 1.0 is treated as a member name, so the error asks
// for a string. Assigning to size resizes the Blob with the usual rounding, 10 giving a capacity
// of 16, and a stored value keeps its low byte: 256 + 65 reads back as 65.
TEST_F(StreamScript, IndexingAndIteration) {
    // The _nexti rows spell out the protocol behind foreach: null asks for the first index, an
    // index asks for the one after it, and a null answer ends the loop. An empty Blob therefore
    // ends at once, and an index outside the Blob such as -5 ends the loop too.
    const ScriptCase cases[] = {
        {"local b = bytes([7, 8]); print(b[1] + \" \" + b.size + \" \" + b.capacity)", "8 2 2"},
        {"local b = bytes([7, 8]); b[0] = 256 + 65; print(b[0])", "65"},
        {"local b = bytes([7, 8]); b.size = 10; print(b.getSize() + \" \" + b.getCapacity())", "10 16"},
        {"local b = bytes([7, 8]); b[0] = \"x\"", Err("Blob._set", "Invalid argument 2 'value', expected a integer")},
        {"local b = bytes([7, 8]); b.size = -1", Err("Blob._set", "Invalid size")},
        {"local b = bytes([7, 8]); b.size = null", Err("Blob._set", "Invalid argument 2 'value', expected a integer")},
        {"local b = bytes([7, 8]); print(b[1.0])", Err("Blob._get", "Invalid argument 1 'index', expected a string")},
        {"local b = bytes([7, 8]); b[1.0] = 1", Err("Blob._set", "Invalid argument 1 'index', expected a string")},
        {"local n = 0; foreach (i, x in Blob()) ++n; print(n)", "0"},
        {"foreach (i, x in bytes([5, 6, 7])) print(i + \":\" + x + \" \")", "0:5 1:6 2:7 "},
        {"print(bytes([1])._nexti(null) + \" \" + bytes([1])._nexti(0) + \" \" + Blob()._nexti(null) + \" \" + "
         "bytes([1, 2])._nexti(-5))",
         "0 null null null"},
        {"bytes([1])._nexti()", Err("Blob._nexti", "Invalid number of arguments (0), expected 1")},
    };
    RunCases(host, std::begin(cases), std::end(cases));
}

// Lookups that fail throw null, which the VM reports as its own missing-index
// error, never as an engine message: the caught error is not an engine text.
TEST_F(StreamScript, UnknownIndicesAreMissingMembers) {
    // Both Blobs and indices are chosen at the border: with two bytes, 2 is the first index past
    // the end, and -1 does not count from the back. Assigning to index 2 does not grow the Blob,
    // and capacity can be read as a member but not assigned.
    const char* const lookups[] = {
        "bytes([7, 8])[2]",    "bytes([7, 8])[-1]",         "bytes([7, 8]).other",
        "bytes([7, 8])[2] = 1", "bytes([7, 8]).capacity = 10", "bytes([7, 8]).other = 1",
    };
    for (const char* lookup : lookups) {
        SCOPED_TRACE(lookup);
        // A lookup that wrongly succeeds prints "no error" and so fails the comparison with
        // "true". The type is tested first because find exists only on strings, and its null
        // result means the engine's prefix is absent.
        ScriptResult r = host.run(std::string(Prelude) + "try { " + lookup +
                                  "; print(\"no error\") } catch (e) { print(typeof e == \"string\" && "
                                  "e.find(\"Error in\") == null) }");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, "true");
    }
}

TEST_F(StreamScript, ToStringShowsAddressAndFields) {
    ScriptResult r = host.run(std::string(Prelude) + "print(Blob(3))");
    ASSERT_TRUE(r.ok);
    // The address differs from run to run, so the pattern accepts any run of non-space characters
    // there. The match has to cover the whole output, so extra text before or after it fails.
    EXPECT_TRUE(std::regex_match(r.output, std::regex(R"(<Blob instance at \S+ \(size = 3, capacity = 4\)>)")))
        << r.output;
}

// Each instance holds exactly one reference, dropped when the VM frees it.
TEST_F(StreamScript, InstancesHoldOneReference) {
    HSQUIRRELVM v = host.vm();
    const SQInteger top = sq_gettop(v);
    // Adopting takes over the reference the new object starts with, so the count is 1 here and
    // each pushed instance adds one.
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob(3));
    PushBlobInstance(v, blob.get());
    EXPECT_EQ(blob->refCount(), 2);
    EXPECT_EQ(GetBlobInstance(v, -1), blob.get());
    EXPECT_EQ(GetStreamInstance(v, -1), blob.get());
    // The same native object is wrapped a second time, now in the base class. What counts for the
    // getters is the script class of the instance, not the C++ type behind it, which is why the
    // Blob getter answers null below.
    PushStreamInstance(v, blob.get());
    EXPECT_EQ(blob->refCount(), 3);
    EXPECT_EQ(GetBlobInstance(v, -1), nullptr);  // a plain Stream instance is no Blob
    EXPECT_EQ(GetStreamInstance(v, -1), blob.get());
    // A value that is no instance at all makes both getters return null instead of raising an
    // error.
    sq_pushinteger(v, 1);
    EXPECT_EQ(GetBlobInstance(v, -1), nullptr);
    EXPECT_EQ(GetStreamInstance(v, -1), nullptr);
    // Dropping the two instances and the integer from the stack leaves the test's own Ref as the
    // last owner. The count of 1 afterwards shows that each instance released its reference once,
    // and blob is still alive for the check.
    sq_settop(v, top);
    sq_collectgarbage(v);
    EXPECT_EQ(blob->refCount(), 1);
}

// A dump puts eight bytes in front of a four-byte size, low byte first, and then the data. Loading
// begins at the size, so the round trip has to seek to 8 before it calls _load. The loaded Blob
// starts with its cursor at 0, and the source does not report eof, since the last byte was read
// exactly.
TEST_F(StreamScript, DumpPayload) {
    // Dumping a Blob into itself must record the size and bytes it had at the start, although the
    // leading bytes already make it grow: the two bytes 09 08 are followed by a dump of size 2,
    // not of the grown size. On loading, FF FF FF FF is the size -1 and invalid, and 0x7FFFFFFF is
    // out of memory. 0x40000000 is itself a power of two and passes the limit, so that row fails
    // only when the data runs out.
    const ScriptCase cases[] = {
        {"local out = Blob(); Blob._dump(bytes([1, 2, 3]), out); print(hex(out))", "04000000426C6F6203000000010203"},
        {"local out = Blob(); Blob._dump(Blob(), out); print(hex(out))", "04000000426C6F6200000000"},
        {"local out = Blob(); Blob._dump(bytes([1, 2, 3]), out); out.seek(8); local b = Blob._load(out); "
         "print(hex(b) + \" \" + b.tell() + \" \" + out.eof())",
         "010203 0 false"},
        {"local b = bytes([9, 8]); b.seek(0, Stream.END); Blob._dump(b, b); print(hex(b))", "0908" "04000000426C6F6202000000" "0908"},
        {"Blob._dump(1, Blob())", Err("Blob._dump", "Invalid argument 1 'instance', expected a Blob instance")},
        {"Blob._dump(Blob(), 1)", Err("Blob._dump", "Invalid argument 2 'stream', expected a Stream instance")},
        {"Blob._dump(Blob())", Err("Blob._dump", "Invalid number of arguments (1), expected 2")},
        {"Blob._load(bytes([0xFF, 0xFF, 0xFF, 0xFF]))", Err("Blob._load", "Invalid size")},
        {"Blob._load(bytes([3, 0, 0]))", Err("Blob._load", "Read error")},
        {"Blob._load(bytes([3, 0, 0, 0, 1, 2]))", Err("Blob._load", "Read error")},
        {"Blob._load(bytes([0xFF, 0xFF, 0xFF, 0x7F]))", Err("Blob._load", "Out of memory")},
        {"Blob._load(bytes([0, 0, 0, 0x40, 1]))", Err("Blob._load", "Read error")},
        {"print(Blob._load(bytes([0, 0, 0, 0])).getSize())", "0"},
    };
    RunCases(host, std::begin(cases), std::end(cases));
}

}  // namespace
