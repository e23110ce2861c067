// The File class and the file-system functions in a real VM, on a data
// directory made per test. Cases run on line 2 inside a try, so raised errors
// are compared as their full text.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "io/FileSystem.h"
#include "io/StreamBindings.h"
#include "io/FileBindings.h"
#include "script/tests/ScriptTestHost.h"
#include "TempTree.h"

namespace fs = std::filesystem;

namespace {

// The path and line are fixed because the host runs each snippet at the same place. `function` is
// the name under which the method was registered, so an inherited call on a File is reported as
// Stream.write or Stream.read.
std::string Err(const std::string& function, const std::string& message) {
    return "Error in '/data/test.script' in line 2 while executing " + function + ": " + message;
}

// Gives each test its own engine and data directories side by side in a temporary tree, with the
// script paths pointed at them. Put and Content work on the data directory through the real file
// system, so a test can check a script's effect without using the functions under test.
class FileScript : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "engine" / "common");
        fs::create_directories(root / "data");
        FsInitRootsAt((root / "engine").generic_string());
        FsSetDataRoot((root / "data").generic_string());
        // A fatal failure in SetUp keeps the test body from running, so no test works with a VM
        // that did not open.
        ASSERT_TRUE(host.isOpen());
    }
    void Put(const std::string& name, const std::string& content) { tree.put("data/" + name, content); }
    std::string Content(const std::string& name) { return tree.content("data/" + name); }
    // Returns what the code printed followed by the text of an error it raised, if there was one.
    // Expectations such as "true false 7 false" + Err(...) therefore also show how far the snippet
    // got.
    std::string Run(const std::string& code) {
        return host.runCaught(code);
    }

    // The order of these members matters: `root` refers into `tree`, which has to exist first, and
    // `host` comes last so that the VM is destroyed before the tree.
    TempTree tree;
    const fs::path& root = tree.root();
    ScriptTestHost host{&StreamModule, &FileModule};
};

struct Case {
    const char* code;
    std::string output;
};

// The argument count is checked first, then the types, then the value: OpenFile with "r" fails on
// the type, with 3 or -1 on the range, as the modes run from 0 to 2. A refused path such as "../f"
// and a failed open of a missing file give the script the same message.
TEST_F(FileScript, ArgumentErrors) {
    const Case cases[] = {
        {"OpenFile()", Err("OpenFile", "Invalid number of arguments (0), expected at least 1")},
        {"OpenFile(1)", Err("OpenFile", "Invalid argument 1 'filename', expected a string")},
        {"OpenFile(\"f\", \"r\")", Err("OpenFile", "Invalid argument 2 'mode', expected a integer")},
        {"OpenFile(\"f\", 3)", Err("OpenFile", "Invalid mode")},
        {"OpenFile(\"f\", -1)", Err("OpenFile", "Invalid mode")},
        {"OpenFile(\"../f\", File.OUT)", Err("OpenFile", "Could not open file")},
        {"OpenFile(\"missing\")", Err("OpenFile", "Could not open file")},
        {"OpenFile(\"nodir/f\", File.OUT)", Err("OpenFile", "Could not open file")},
        {"OpenFile(\"\")", Err("OpenFile", "Could not open file")},
        {"DoesFileExist()", Err("DoesFileExist", "Invalid number of arguments (0), expected 1")},
        {"IsRegularFile(1)", Err("IsRegularFile", "Invalid argument 1 'filename', expected a string")},
        {"IsDirectory(\"a\", \"b\")", Err("IsDirectory", "Invalid number of arguments (2), expected 1")},
        {"GetFileModTime(null)", Err("GetFileModTime", "Invalid argument 1 'filename', expected a string")},
        {"CreateDirectory(1)", Err("CreateDirectory", "Invalid argument 1 'directory', expected a string")},
        {"RemoveFile(1)", Err("RemoveFile", "Invalid argument 1 'filename', expected a string")},
        {"RenameFile(\"a\")", Err("RenameFile", "Invalid number of arguments (1), expected 2")},
        {"RenameFile(1, \"b\")", Err("RenameFile", "Invalid argument 1 'filenameFrom', expected a string")},
        {"RenameFile(\"a\", 2)", Err("RenameFile", "Invalid argument 2 'filenameTo', expected a string")},
        {"GetFileList(1)", Err("GetFileList", "Invalid argument 1 'directory', expected a string")},
        {"File.getName.call(Blob())",
         Err("File.getName", "Invalid type of environment object, expected a File instance")},
        {"print(File.IN + \" \" + File.OUT + \" \" + File.APPEND + \" \" + File.END)", "0 1 2 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.output) << c.code;
    // Opening "../f" for output must create nothing, neither inside the data directory under a
    // shortened name nor beside it, where the path really leads.
    EXPECT_FALSE(fs::exists(root / "data" / "f"));
    EXPECT_FALSE(fs::exists(root / "f"));
}

// The steps build on one file. APPEND keeps "old" and adds to it; OUT empties the file on opening,
// even when nothing is written before the close. Each snippet that goes on to use the content
// closes the file first, so that it has reached the disk.
TEST_F(FileScript, Modes) {
    Put("save.dat", "old");
    EXPECT_EQ(Run("local f = OpenFile(\"save.dat\", File.APPEND); f.writeString(\"new\"); f.close()"), "");
    EXPECT_EQ(Content("save.dat"), "oldnew");
    EXPECT_EQ(Run("local f = OpenFile(\"/data/save.dat\", File.OUT); print(f.getName()); f.close()"),
              "/data/save.dat");
    EXPECT_EQ(Content("save.dat"), "");
    EXPECT_EQ(Run("local f = OpenFile(\"save.dat\", File.OUT); f.writeNumber('i', 7); print(f.tell()); f.close()"),
              "4");
    // The length is given because the text holds zero bytes; without it the string would end after
    // the first byte. The number 7 is stored in four bytes, lowest first.
    EXPECT_EQ(Content("save.dat"), std::string("\x07\0\0\0", 4));

    // Reading the number takes exactly the four bytes there are, which does not raise the
    // end-of-file flag. The write then fails because the file was opened for reading.
    EXPECT_EQ(Run("local f = OpenFile(\"save.dat\"); print(f.isReadable() + \" \" + f.isWriteable() + \" \" + "
                  "f.readNumber('i') + \" \" + f.eof()); f.write(Blob(1))"),
              "true false 7 false" + Err("Stream.write", "Write error"));
    EXPECT_EQ(Run("local f = OpenFile(\"save.dat\", File.OUT); print(f.isReadable() + \" \" + f.isWriteable()); "
                  "f.read(3)"),
              "false true" + Err("Stream.read", "Read error"));
    // APPEND creates a file that does not exist, and a File is also an instance of Stream.
    EXPECT_EQ(Run("local f = OpenFile(\"made\", File.APPEND); print(typeof f + \" \" + (f instanceof Stream))"),
              "File true");
    EXPECT_TRUE(fs::exists(root / "data" / "made"));
}

TEST_F(FileScript, ClosedFile) {
    Put("a.txt", "abc");
    // After close the queries still answer instead of raising: an empty name, not open, position
    // -1, at the end, and false for seek and flush. A second close does no harm and returns null.
    // Only the read raises an error.
    EXPECT_EQ(Run("local f = OpenFile(\"a.txt\"); print(f.isOpen()); f.close(); "
                  "print(\" [\" + f.getName() + \"] \" + f.isOpen() + \" \" + f.tell() + \" \" + f.eof() + \" \" + "
                  "f.seek(0) + \" \" + f.flush() + \" \" + f.close()); f.read(1)"),
              "true [] false -1 true false false null" + Err("Stream.read", "Read error"));

    ScriptResult r = host.run("local f = OpenFile(\"a.txt\"); print(f.tostring()); f.close(); print(f.tostring())");
    ASSERT_TRUE(r.ok);
    // The \1 requires the address in the second text to equal the one in the first: closing
    // changes the file name shown, not the identity of the object.
    EXPECT_TRUE(std::regex_match(r.output, std::regex(R"(<File instance at (\S+) \(filename = "/data/a\.txt"\)>)"
                                                      R"(<File instance at \1 \(filename = N/A\)>)")))
        << r.output;
}

// The stream's direction is checked by both functions, and a closed file is refused in the same
// way as one opened for reading only. The input file is created first because opening for reading
// needs it to exist.
TEST_F(FileScript, DumpNeedsTheRightDirection) {
    Put("in", "");
    EXPECT_EQ(Run("Blob._dump(Blob(), OpenFile(\"in\"))"), Err("Blob._dump", "Invalid output stream"));
    EXPECT_EQ(Run("local f = OpenFile(\"in\"); f.close(); Blob._dump(Blob(), f)"),
              Err("Blob._dump", "Invalid output stream"));
    EXPECT_EQ(Run("Blob._load(OpenFile(\"out\", File.OUT))"), Err("Blob._load", "Invalid input stream"));
    // The file has to be closed and reopened, as one File does not both write and read here.
    // Loading starts at byte 8 of what _dump wrote, not at its beginning.
    EXPECT_EQ(Run("local f = OpenFile(\"out\", File.OUT); Blob._dump(Blob.FromString(\"xy\"), f); f.close(); "
                  "f = OpenFile(\"out\"); f.seek(8); print(Blob._load(f).toString())"),
              "xy");
}

TEST_F(FileScript, QueriesAndCommands) {
    Put("a.txt", "a");
    fs::create_directories(root / "data" / "full" / "inner");
    fs::create_directory(root / "data" / "empty");
    // The rows run in order on the same tree and depend on each other: "new" is made by one row,
    // and a.txt is moved to /common/b.txt by another, so the later listing of the data directory
    // gives empty, full and new. The listing is sorted because directory order is not fixed.
    // Removing a missing file succeeds, but "/Data/x" is an error, since the root names are
    // case-sensitive and the path is refused outright.
    const Case cases[] = {
        {"print(DoesFileExist(\"a.txt\") + \" \" + DoesFileExist(\"a:b\") + \" \" + DoesFileExist(\"../data/a.txt\"))",
         "true false false"},
        {"print(IsRegularFile(\"/data/a.txt\") + \" \" + IsRegularFile(\"full\") + \" \" + IsDirectory(\"full\") + \" \" "
         "+ IsDirectory(\"\") + \" \" + IsDirectory(\"/common\"))",
         "true false true true true"},
        {"print(GetFileModTime(\"missing\") + \" \" + GetFileModTime(\"..\"))", "-1 -1"},
        {"print(GetFileModTime(\"a.txt\") > 1000000000)", "true"},
        {"CreateDirectory(\"new\"); print(IsDirectory(\"new\")); CreateDirectory(\"new\")",
         "true" + Err("CreateDirectory", "Could not create directory")},
        {"CreateDirectory(\"no/parent\")", Err("CreateDirectory", "Could not create directory")},
        {"CreateDirectory(\"~x\")", Err("CreateDirectory", "Could not create directory")},
        {"RemoveFile(\"never\"); print(\"ok\")", "ok"},
        {"RemoveFile(\"full\")", Err("RemoveFile", "Could not remove file or directory")},
        {"RemoveFile(\"/Data/x\")", Err("RemoveFile", "Could not remove file or directory")},
        {"RenameFile(\"a.txt\", \"/common/b.txt\"); print(DoesFileExist(\"/common/b.txt\") + \" \" + "
         "DoesFileExist(\"a.txt\"))",
         "true false"},
        {"RenameFile(\"/common/b.txt\", \"../b.txt\")", Err("RenameFile", "Could not rename file or directory")},
        {"RenameFile(\"missing\", \"other\")", Err("RenameFile", "Could not rename file or directory")},
        {"print(GetFileList(\"empty\").len())", "0"},
        {"local l = GetFileList(\"\"); l.sort(); foreach (n in l) print(n + \" \")", "empty full new "},
        {"foreach (n in GetFileList(\"/data/full/\")) print(n)", "inner"},
        {"GetFileList(\"/common/b.txt\")", Err("GetFileList", "Could not get file list")},
        {"GetFileList(\"missing\")", Err("GetFileList", "Could not get file list")},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.output) << c.code;
    // The failed removal of "full" must not have deleted any of its content on the way.
    EXPECT_TRUE(fs::exists(root / "data" / "full" / "inner"));
    // The refused rename to "../b.txt" must leave its source where it was.
    EXPECT_TRUE(fs::exists(root / "engine" / "common" / "b.txt"));
}

}  // namespace
