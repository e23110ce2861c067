/*
 * Runs the engine's file object against real files in a temporary tree and checks both its return
 * values and the bytes left on disk. SetUp creates the data folder and points the engine's roots
 * at the tree before a test body runs. Tests then either open a File directly with a real path or
 * pass a script path to FsOpenFile and adopt the returned pointer into a Ref. Put and Content work
 * through the TempTree, so file contents are prepared and checked without the File under test.
 */
#include "io/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "io/FileSystem.h"
#include "TempTree.h"

namespace fs = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
protected:
    // The tree's root plays the engine folder and the data folder sits just below it, so a script
    // path that climbs one level out of data lands in root.
    void SetUp() override {
        fs::create_directories(root / "data");
        FsInitRootsAt(root.generic_string());
        FsSetDataRoot((root / "data").generic_string());
    }
    fs::path DataPath(const std::string& name) { return root / "data" / name; }
    void Put(const std::string& name, const std::string& content) { tree.put("data/" + name, content); }
    std::string Content(const std::string& name) { return tree.content("data/" + name); }
    // States what a File with nothing open answers: false, -1 or an empty name, but true for eof.
    // Closing it again also returns true.
    static void ExpectClosed(File& file) {
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(file.isReadable());
        EXPECT_FALSE(file.isWriteable());
        EXPECT_EQ(file.tell(), -1);
        EXPECT_FALSE(file.seek(0, 0));
        EXPECT_FALSE(file.flush());
        EXPECT_TRUE(file.eof());
        char c;
        EXPECT_EQ(file.read(&c, 1), -1);
        EXPECT_EQ(file.write("x", 1), -1);
        EXPECT_TRUE(file.getName().empty());
        EXPECT_TRUE(file.close());
    }

    TempTree tree;
    // Must stay below tree: members are initialised in declaration order, and this reference is
    // taken from it.
    const fs::path& root = tree.root();
};

TEST_F(FileTest, NewAndClosedFile) {
    File file;
    ExpectClosed(file);
    Put("a", "abc");
    ASSERT_TRUE(file.open(File::In, DataPath("a").string()));
    EXPECT_TRUE(file.close());
    ExpectClosed(file);
}

struct ModeCase {
    int32_t mode;
    bool readable, writeable;
    std::string contentAfterOpen;  // of a file that held "old"
};

TEST_F(FileTest, OpenModes) {
    const ModeCase cases[] = {
        {File::In, true, false, "old"},
        {File::Out, false, true, ""},
        {File::Append, false, true, "old"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        Put("f", "old");
        Ref<File> file = Ref<File>::adopt(FsOpenFile("f", c.mode));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->getName(), "/data/f");
        EXPECT_TRUE(file->isOpen());
        EXPECT_EQ(file->isReadable(), c.readable);
        EXPECT_EQ(file->isWriteable(), c.writeable);
        EXPECT_TRUE(file->flush());
        // Read before any write, so the row shows what opening alone does: Out has already emptied
        // the file, Append has kept "old".
        EXPECT_EQ(Content("f"), c.contentAfterOpen);
        char buffer[4];
        if (c.readable) {
            EXPECT_EQ(file->write("x", 1), -1);
        } else {
            EXPECT_EQ(file->read(buffer, 1), -1);
            EXPECT_EQ(file->write("new", 3), 3);
            // A count of zero is a successful write of nothing, distinct from the -1 of a refused
            // one.
            EXPECT_EQ(file->write("new", 0), 0);
        }
    }
}

TEST_F(FileTest, AppendWritesAtEndWhateverTheCursor) {
    Put("log", "abc");
    Ref<File> file = Ref<File>::adopt(FsOpenFile("log", File::Append));
    ASSERT_TRUE(file);
    // The seek succeeds but does not steer the write. If the cursor counted, "de" would overwrite
    // the start and leave "dec".
    EXPECT_TRUE(file->seek(0, 0));
    EXPECT_EQ(file->write("de", 2), 2);
    file->close();
    EXPECT_EQ(Content("log"), "abcde");
    // Missing files are created in both write modes.
    for (int32_t mode : {File::Out, File::Append}) {
        // Without this, the Append round would find the file that the Out round created.
        fs::remove(DataPath("new"));
        Ref<File> created = Ref<File>::adopt(FsOpenFile("new", mode));
        ASSERT_TRUE(created);
        EXPECT_TRUE(fs::exists(DataPath("new")));
    }
}

TEST_F(FileTest, ReadSeekTellEof) {
    Put("r", "0123456789");
    Ref<File> file = Ref<File>::adopt(FsOpenFile("/data/r", File::In));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getName(), "/data/r");
    char buffer[16] = {};
    EXPECT_EQ(file->read(buffer, 0), 0);
    EXPECT_EQ(file->read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file->tell(), 4);
    EXPECT_TRUE(file->seek(2, 1));
    EXPECT_EQ(file->tell(), 6);
    // Origin 2 counts from the end: 10 - 1 = 9, the last digit.
    EXPECT_TRUE(file->seek(-1, 2));
    EXPECT_EQ(file->read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_FALSE(file->eof());  // the last byte exactly
    // Only a read that comes up short sets eof; standing at the end does not. A successful seek
    // clears it again.
    EXPECT_EQ(file->read(buffer, 1), 0);
    EXPECT_TRUE(file->eof());
    EXPECT_TRUE(file->seek(0, 0));
    EXPECT_FALSE(file->eof());
    EXPECT_EQ(file->read(buffer, 16), 10);
    EXPECT_TRUE(file->eof());
    EXPECT_FALSE(file->seek(0, 3));
    EXPECT_FALSE(file->seek(-1, 0));
    EXPECT_EQ(file->read(buffer, -1), -1);
}

TEST_F(FileTest, NameIsTheVirtualPath) {
    fs::create_directories(root / "common" / "system");
    struct Case {
        std::string scriptPath, name;
        fs::path real;
    };
    const Case cases[] = {
        {"save.dat", "/data/save.dat", DataPath("save.dat")},
        {"/data/save.dat", "/data/save.dat", DataPath("save.dat")},
        {"/data\\save.dat", "/data\\save.dat", DataPath("save.dat")},
        {"/common/system/icon.png", "/common/system/icon.png", root / "common" / "system" / "icon.png"},
    };
    for (const Case& c : cases) {
        // Several rows name the same real file, so it is removed to prove that this row's open
        // created it.
        fs::remove(c.real);
        Ref<File> file = Ref<File>::adopt(FsOpenFile(c.scriptPath, File::Out));
        ASSERT_TRUE(file) << c.scriptPath;
        EXPECT_EQ(file->getName(), c.name);
        EXPECT_TRUE(fs::exists(c.real)) << c.scriptPath;
    }
    // The engine's folder is read, never written.
    std::ofstream(root / "log.txt") << "x";
    // The file exists at this point, so the refusal comes from the write mode and not from a
    // missing file.
    EXPECT_FALSE(Ref<File>::adopt(FsOpenFile("/engine/log.txt", File::Out)));
    Ref<File> file = Ref<File>::adopt(FsOpenFile("/engine/log.txt", File::In));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getName(), "/engine/log.txt");
}

TEST_F(FileTest, FailedOpens) {
    Put("exists", "x");
    fs::create_directory(DataPath("dir"));
    struct Case {
        std::string path;
        int32_t mode;
    };
    const Case cases[] = {
        {"missing", File::In},
        {"nodir/f", File::Out},
        {"nodir/f", File::Append},
        {"../outside", File::Out},
        {"exists", 3},
        {"exists", -1},
        {"dir", File::In},
        {"dir", File::Out},
        {"", File::In},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FsOpenFile(c.path, c.mode), nullptr) << c.path << " mode " << c.mode;
    }
    EXPECT_FALSE(fs::exists(root / "outside"));
    // The two opens with an unknown mode must fail before they touch the content.
    EXPECT_EQ(Content("exists"), "x");
}

TEST_F(FileTest, ReopenClosesFirst) {
    Put("a", "a");
    File file;
    ASSERT_TRUE(file.open(File::In, DataPath("a").string()));
    EXPECT_EQ(file.getName(), DataPath("a").string());  // the real path until FsOpenFile names it
    // An open that fails still gives up the file held before it, so the object ends closed and
    // does not keep the old file.
    EXPECT_FALSE(file.open(3, DataPath("a").string()));
    ExpectClosed(file);
    ASSERT_TRUE(file.open(File::In, DataPath("a").string()));
    EXPECT_FALSE(file.open(File::In, ""));
    ExpectClosed(file);
}

}  // namespace
