// DumpObject, LoadObject and ObjectToJSON as scripts see them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "io/FileSystem.h"
#include "geometry/GeometryBindings.h"
#include "host/SystemBindings.h"
#include "io/FileBindings.h"
#include "io/StreamBindings.h"
#include "io/tests/ExhaustingBlob.h"
#include "script/tests/ScriptTestHost.h"
#include "serialize/tests/SerializeTestUtil.h"

namespace {

// Deep equality of loaded values, instances of the engine's value classes
// compared by content.
const char* const SameFunction = R"(
function same(a, b) {
    if (typeof a != typeof b) return false;
    switch (typeof a) {
    case "table":
    case "array":
        if (a.len() != b.len()) return false;
        foreach (k, x in a) if (!(k in b) || !same(x, b[k])) return false;
        return true;
    case "Rect":
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    case "Blob":
        return a.toString() == b.toString();
    }
    return a == b;
}
function roundTrip(value) {
    local b = Blob();
    DumpObject(value, b);
    b.seek(0);
    return LoadObject(b);
}
)";

class SerializeScriptTest : public testing::Test {
protected:
    // The modules supply the classes and functions the scripts below call, among them Rect, Blob
    // and DumpObject.
    ScriptTestHost host{&GeometryModule, &StreamModule, &SystemModule};

    void SetUp() override {
        ASSERT_TRUE(host.isOpen());
        // Defines same and roundTrip as globals, so that scripts run later on this host can call
        // them.
        ASSERT_TRUE(host.run(SameFunction).ok);
    }

};

TEST_F(SerializeScriptTest, ValuesSurviveARoundTrip) {
    // -2147483647 - 1 reaches the smallest 32-bit integer without a literal whose positive part
    // would not fit. The [7] key shows that a dump, unlike JSON, takes keys that are not strings.
    const char* const values[] = {
        "null",
        "true",
        "false",
        "0",
        "-2147483647 - 1",
        "3.25",
        "-0.0",
        "\"\"",
        "\"text with \\x00 a zero byte and \\xff\"",
        "[]",
        "{}",
        "[1, [2, [3, [4, []]]], {a = {b = {c = [null]}}}]",
        "{name = \"hero\", hp = 12, pos = [1.5, -2.5], flags = {fly = true, swim = false}, [7] = \"seven\"}",
        "Rect(1, -2, 30, 40)",
        "[Rect(0, 0, 1, 1), {r = Rect(5, 6, 7, 8)}]",
        "Blob.FromString(\"bytes\")",
        "Blob()",
    };
    for (const char* value : values) {
        // The local evaluates the expression once, so the value compared is the very one that was
        // dumped. For tables and arrays, same descends into the elements, since == on them only
        // compares identity.
        const ScriptResult r = host.run(std::string("local v = ") + value + "; return same(v, roundTrip(v));");
        EXPECT_TRUE(r.ok) << value << ": " << ErrorMessage(r);
        EXPECT_EQ(r.value, "true") << value;
    }
}

TEST_F(SerializeScriptTest, FunctionsSurviveARoundTrip) {
    // Neither function has free variables, which the VM could not write. Sitting in one table, the
    // functions also show that reading a closure stops at its end, because the next entry's marker
    // must follow directly. The results are 40 + 2 and 21 * 2.
    const ScriptResult r = host.run(R"(
        local f = CompileString("local a = 40; return a + 2;", "answer");
        local t = roundTrip({f = f, g = function(x) { return x * 2; }});
        return t.f() + " " + t.g(21);
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "42 42");
}

TEST_F(SerializeScriptTest, ScriptClassesSerialiseThroughTheirOwnMembers) {
    // DumpValue writes the marker and the tag, so _dump starts with the name field: the length 5,
    // then the bytes of \"Point\". LoadValue has consumed that field by the time it calls _load,
    // which reads only x and y, in the order they were written. Both members are called with the
    // root table as this, which is why the instance comes as an argument. The string behind the
    // point loads only if _load took exactly the bytes _dump wrote.
    const ScriptResult r = host.run(R"(
        class Point {
            x = 0; y = 0;
            constructor(a, b) { x = a; y = b; }
            function _dump(point, stream) {
                stream.writeNumber('i', 5); stream.writeString("Point");
                stream.writeNumber('i', point.x); stream.writeNumber('i', point.y);
            }
            function _load(stream) {
                local x = stream.readNumber('i');
                return Point(x, stream.readNumber('i'));
            }
        }
        local p = roundTrip([Point(3, -4), "after"]);
        return p[0].x + "," + p[0].y + "," + p[1];
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "3,-4,after");
}

TEST_F(SerializeScriptTest, ErrorsInsideLoadFailTheWholeValue) {
    // The dump itself succeeds. On loading, the element 1 is read first, then the throw makes
    // sq_call fail, LoadInstance and LoadArray return false in turn, and LoadObject raises its own
    // error in place of a partial array.
    const ScriptResult r = host.run(R"(
        class Broken {
            function _dump(x, stream) { stream.writeNumber('i', 6); stream.writeString("Broken"); }
            function _load(stream) { throw "no"; }
        }
        local b = Blob();
        DumpObject([1, Broken()], b);
        b.seek(0);
        LoadObject(b);
    )");
    EXPECT_FALSE(r.ok);
    // The handler logs the error _load raised; the call then fails.
    ASSERT_EQ(r.errors.size(), 2u);
    // The errors come in the order they were raised: the script's own first, the native's last.
    EXPECT_NE(r.errors.front().find("no"), std::string::npos);
    EXPECT_NE(r.errors.back().find("Error deserializing"), std::string::npos);
}

// A stream running out of memory while the VM writes, reads or compiles a
// function through it: the failure comes out of the VM call and the native
// raises "Out of memory"; the VM goes on working.
TEST_F(SerializeScriptTest, RunningOutOfMemoryInsideTheVMsStreamCallsIsOutOfMemory) {
    HSQUIRRELVM v = host.vm();
    // The test keeps its own reference, so it can move the position and change the budget of the
    // same blob the scripts use.
    Ref<ExhaustingBlob> scarce = Ref<ExhaustingBlob>::adopt(new ExhaustingBlob(1 << 20));
    sq_pushroottable(v);
    sq_pushstring(v, "scarce", -1);
    PushBlobInstance(v, scarce.get());
    // At this point the root table is at -3, the name at -2 and the instance at -1; sq_newslot
    // pops the last two.
    sq_newslot(v, -3, SQFalse);
    sq_poptop(v);
    // Filled with the dump of a function and a source text while the budget lasts.
    ASSERT_TRUE(host.run("DumpObject(function() { return 1; }, scarce); scarce.writeString(\"return 2;\")").ok);
    // The budget to set before the call, the position the stream starts from, the script to run
    // and the function name expected in the error.
    struct Case {
        int32_t budget, at;
        const char* call;
        const char* function;
    };
    // Position 0 holds the dumped function. The source text \"return 2;\" was written last and is
    // 9 characters long, so size - 9 is where it begins; the blob must be filled before this is
    // computed.
    const Case cases[] = {
        {12, 0, "DumpObject(function() { return 1; }, scarce)", "DumpObject"},
        {12, 0, "LoadObject(scarce)", "LoadObject"},
        {2, scarce->size - 9, "CompileStream(scarce)", "CompileStream"},
    };
    for (const Case& c : cases) {
        // Positioned while the previous, ample budget is still in force, so that only the call
        // under test meets the small one.
        scarce->seek(c.at, 0);
        scarce->setBudget(c.budget);
        EXPECT_EQ(host.runCaught(c.call),
                  std::string("Error in '/data/test.script' in line 2 while executing ") + c.function + ": Out of memory")
            << c.call;
        // With the budget restored, an ordinary script must run as usual, which shows that the
        // failure left the VM in working order.
        scarce->setBudget(1 << 20);
        EXPECT_EQ(host.run("return [1, 2].len()").value, "2");
    }
    // The function at the start of the blob must still load and run after all the failed calls.
    scarce->seek(0, 0);
    EXPECT_EQ(host.run("return LoadObject(scarce)()").value, "1");
}

TEST_F(SerializeScriptTest, MisuseRaisesTheFixedMessages) {
    // The checks run in a fixed order: argument count, then the stream, then the value. An empty
    // Blob is a valid stream, so LoadObject(Blob()) gets past the first two and fails only when no
    // marker can be read. ObjectToJSON has no check for surplus arguments and gives a missing
    // value the same message as an unsupported one.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"DumpObject(Blob())", "Invalid number of arguments (1), expected 2"},
        {"DumpObject(1, Blob(), 3)", "Invalid number of arguments (3), expected 2"},
        {"DumpObject(1, 2)", "Invalid argument 2 'stream', expected a Stream instance"},
        {"DumpObject(1, Rect(0, 0, 1, 1))", "Invalid argument 2 'stream', expected a Stream instance"},
        {"DumpObject(print, Blob())", "Error serializing"},
        {"local t = {}; t.t <- t; DumpObject(t, Blob())", "Error serializing"},
        {"LoadObject()", "Invalid number of arguments (0), expected 1"},
        {"LoadObject(\"x\")", "Invalid argument 1 'stream', expected a Stream instance"},
        {"LoadObject(Blob())", "Error deserializing"},
        {"LoadObject(Blob.FromString(\"not a dump\"))", "Error deserializing"},
        {"ObjectToJSON({[1] = 2})", "conversion to JSON failed"},
        {"ObjectToJSON()", "conversion to JSON failed"},
    };
    for (const auto& c : cases) {
        const ScriptResult r = host.run(c.script);
        EXPECT_FALSE(r.ok) << c.script;
        // The whole message is compared, so rewording one in the bindings has to be matched here.
        EXPECT_EQ(ErrorMessage(r), c.message) << c.script;
    }
}

// A Blob that cannot grow any further: the dump's write fails with the
// Blob's out-of-memory error, raised as a script error (not an exception
// through the VM). The Blob's pages are never touched.
TEST_F(SerializeScriptTest, DumpIntoAFullBlobRaisesOutOfMemory) {
    // The position is at the end of a Blob of the largest size, so the very first write, the
    // 4-byte marker, would have to grow it. The message differs from \"Error serializing\", which
    // DumpObject raises when DumpValue merely returns false.
    const ScriptResult r = host.run("local b = Blob(); b.resize(1 << 30); b.seek(0, Stream.END); DumpObject(1, b)");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(ErrorMessage(r), "Out of memory");
}

TEST_F(SerializeScriptTest, JsonTextOfEachKindOfValue) {
    // The text is unescaped twice, by C++ and then by the script compiler: \\\\x01 here is \\x01
    // in the script and the byte 1 in the value. Floats take their shortest form, so 100.0 loses
    // its fraction and 1000000.0 becomes 1e+06. Tables have at most one key because the iteration
    // order of Squirrel tables is not fixed.
    const struct {
        const char* value;
        const char* json;
    } cases[] = {
        {"[]", "[]"},
        {"{}", "{}"},
        {"[1, \"a\", null]", "[1,\"a\",null]"},
        {"{k = true}", "{\"k\":true}"},
        {"[false, -17, 2147483647]", "[false,-17,2147483647]"},
        {"0.1", "0.1"},
        {"100.0", "100"},
        {"0.5", "0.5"},
        {"1000000.0", "1e+06"},
        {"\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
        {"\"back\\\\slash\"", "\"back\\\\slash\""},
        {"\"\\n\\t\\r\\x01\\x1f\"", "\"\\n\\t\\r\\u0001\\u001f\""},
        {"\"caf\\xc3\\xa9\"", "\"caf\xc3\xa9\""},
        {"{[\"a\\\"b\"] = [[]]}", "{\"a\\\"b\":[[]]}"},
    };
    for (const auto& c : cases) {
        const ScriptResult r = host.run(std::string("return ObjectToJSON(") + c.value + ");");
        EXPECT_TRUE(r.ok) << c.value << ": " << ErrorMessage(r);
        EXPECT_EQ(r.value, c.json) << c.value;
    }
    // Only the first argument is converted; the surplus ones change nothing.
    const ScriptResult extra = host.run("return ObjectToJSON([1], \"ignored\", 3);");
    EXPECT_EQ(extra.value, "[1]");
}

TEST_F(SerializeScriptTest, JsonRefusesWhatItCannotRepresent) {
    // Besides keys and types without a JSON form, the list has floats JSON cannot write: the
    // divisions give infinity, minus infinity and NaN. The table holding itself is ended by the
    // nesting bound.
    const char* const values[] = {
        "{[1] = 2}",
        "[Rect(0, 0, 1, 1)]",
        "print",
        "{f = function() {}}",
        "[1.0 / 0.0]",
        "[-1.0 / 0.0]",
        "[(0.0 / 0.0)]",
        "(function() { local t = {}; t.t <- t; return t; })()",
        "Blob",
    };
    for (const char* value : values) {
        // The script catches the error and returns it, while an unexpected success returns
        // \"converted\". Either way r.value holds a text to search and to print.
        const ScriptResult r =
            host.run(std::string("try { ObjectToJSON(") + value + "); return \"converted\"; } catch (e) { return e; }");
        EXPECT_NE(r.value.find("conversion to JSON failed"), std::string::npos) << value << ": " << r.value;
    }
}

// The text a strict parser sees: Python's json module reads the file and
// writes it back in canonical form.
std::string ParsedByPython(const std::string& json) {
    // The process id in the names keeps test processes that run at the same time from overwriting
    // each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path in = dir / ("caldra_json_" + std::to_string(::getpid()) + ".json");
    const std::filesystem::path out = in.string() + ".out";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(in, std::ios::binary) << json;
    // Sorted keys and fixed separators make the output independent of table order and spacing, and
    // ensure_ascii=False keeps UTF-8 text as it is.
    const std::string command = "python3 -c 'import json,sys; json.dump(json.load(open(sys.argv[1], encoding=\"utf-8\")), "
                                "open(sys.argv[2], \"w\", encoding=\"utf-8\"), sort_keys=True, ensure_ascii=False, "
                                "separators=(\",\", \":\"))' " +
                                in.string() + " " + out.string() + " 2>&1";
    // Nonzero both when Python rejects the text and when python3 cannot be started.
    const int status = std::system(command.c_str());
    std::string result;
    if (status == 0) {
        std::ifstream file(out, std::ios::binary);
        result.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Both files go on either outcome; removing an output file that was never created is not an
    // error.
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return status == 0 ? result : "(python3 could not parse it)";
}

TEST_F(SerializeScriptTest, StrictParsersReadTheJsonText) {
    // In this raw literal the backslashes reach the script compiler unchanged, so the value holds
    // real quotes, control characters and UTF-8 bytes.
    const ScriptResult r = host.run(R"(
        return ObjectToJSON({
            name = "quote \" backslash \\ slash / tab \t newline \n bell \x07 caf\xc3\xa9",
            ["key \"with\" quotes\n"] = [1, -2, 0.25, 1000000.0, true, false, null],
            nested = {deeper = [[], {}, [{x = [3]}]]},
        });
    )");
    ASSERT_TRUE(r.ok) << ErrorMessage(r);
    // Keys come back sorted, so this comparison can cover a table with several keys. 1e+06 is read
    // as a float and printed by Python as 1000000.0.
    EXPECT_EQ(ParsedByPython(r.value),
              "{\"key \\\"with\\\" quotes\\n\":[1,-2,0.25,1000000.0,true,false,null],"
              "\"name\":\"quote \\\" backslash \\\\ slash / tab \\t newline \\n bell \\u0007 caf\xc3\xa9\","
              "\"nested\":{\"deeper\":[[],{},[{\"x\":[3]}]]}}");
}

// Saving and loading through real files, as games keep their saves.
class SerializeFileTest : public testing::Test {
protected:
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("caldra_saves_" + std::to_string(::getpid()));
    ScriptTestHost host{&GeometryModule, &StreamModule, &FileModule, &SystemModule};

    void SetUp() override {
        ASSERT_TRUE(host.isOpen());
        // Creates the root as well as the data directory below it, before either path is handed to
        // the file system.
        std::filesystem::create_directories(root / "data");
        FsInitRootsAt(root.string());
        FsSetDataRoot((root / "data").string());
    }
    // Leaves no save.dat behind, so a test that reads a file has to write it first.
    void TearDown() override { std::filesystem::remove_all(root); }
};

TEST_F(SerializeFileTest, ValuesRoundTripThroughAFile) {
    // The file is closed before it is opened again for reading, and the two values come back in
    // the order they were written. The result joins level 3, \"hero\", the Rect's width 3 and
    // true.
    const ScriptResult r = host.run(R"(
        local out = OpenFile("save.dat", File.OUT);
        DumpObject({level = 3, name = "hero", where = Rect(1, 2, 3, 4)}, out);
        DumpObject([true], out);
        out.close();
        local input = OpenFile("save.dat");
        local save = LoadObject(input);
        local second = LoadObject(input);
        return save.level + save.name + save.where.width + second[0];
    )");
    EXPECT_TRUE(r.ok) << ErrorMessage(r);
    EXPECT_EQ(r.value, "3hero3true");
}

TEST_F(SerializeFileTest, StreamsMustBeOpenInTheRightDirection) {
    // Writes the one value that the cases below read back.
    ASSERT_TRUE(host.run("local f = OpenFile(\"save.dat\", File.OUT); DumpObject(1, f); f.close();").ok);
    // The cases that open a file for writing use other.dat, so save.dat keeps its contents for the
    // cases after them. In the last case the file is open for reading and passes the stream check;
    // the first load takes its only value and the second finds no marker, hence the other message.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"DumpObject(1, OpenFile(\"save.dat\"))", "Invalid stream"},
        {"local f = OpenFile(\"other.dat\", File.OUT); f.close(); DumpObject(1, f)", "Invalid stream"},
        {"LoadObject(OpenFile(\"other.dat\", File.OUT))", "Invalid stream"},
        {"local f = OpenFile(\"save.dat\"); f.close(); LoadObject(f)", "Invalid stream"},
        {"local f = OpenFile(\"save.dat\"); LoadObject(f); LoadObject(f)", "Error deserializing"},
    };
    for (const auto& c : cases) {
        const ScriptResult r = host.run(c.script);
        EXPECT_FALSE(r.ok) << c.script;
        EXPECT_EQ(ErrorMessage(r), c.message) << c.script;
    }
}

}  // namespace
