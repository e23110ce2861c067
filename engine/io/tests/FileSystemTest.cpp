/*
 * Checks how script paths become virtual and real paths, and how the file operations act on them.
 * The roots are process-wide, so tests that depend on them set them first: the engine root, then
 * the data root, because a relative data root is taken from the engine root. The path tables
 * compare text only and use roots that need not exist. The fixture tests further down point the
 * same roots at a temporary tree and check the results through std::filesystem.
 */
#include "io/FileSystem.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// One script path and its two expected forms; for a refused path both are left empty and not
// compared.
struct ResolveCase {
    std::string path;
    bool accepted;
    std::string virtualPath;
    std::string realPath;
};

// A path without a root goes under /data. The names /data, /common and /engine count only as whole
// components, so /database and /commonplace are refused. The virtual path keeps backslashes as
// written, while the real one turns them into slashes. Two dots in a row are refused anywhere,
// even in "notes..txt"; a single leading dot is refused at the start of a path but not in
// "dir/.hidden".
TEST(FileSystemResolve, PathTable) {
    FsInitRootsAt("/opt/eng");
    FsSetDataRoot("/games/g");
    ASSERT_EQ(FsCommonRoot(), "/opt/eng/common");

    const ResolveCase cases[] = {
        {"", true, "/data", "/games/g"},
        {"a/b.txt", true, "/data/a/b.txt", "/games/g/a/b.txt"},
        {"/data", true, "/data", "/games/g"},
        {"/data/", true, "/data/", "/games/g/"},
        {"/data/a.txt", true, "/data/a.txt", "/games/g/a.txt"},
        {"/data\\x", true, "/data\\x", "/games/g/x"},
        {"/common/system/window_icon.png", true, "/common/system/window_icon.png",
         "/opt/eng/common/system/window_icon.png"},
        {"/common", true, "/common", "/opt/eng/common"},
        {"/engine", true, "/engine", "/opt/eng"},
        {"/engine/log.txt", true, "/engine/log.txt", "/opt/eng/log.txt"},
        {"a\\b", true, "/data/a\\b", "/games/g/a/b"},
        {"dir/.hidden", true, "/data/dir/.hidden", "/games/g/dir/.hidden"},
        // Written as the script wrote it: no collapsing of separators or dots.
        {"a//b/./c/", true, "/data/a//b/./c/", "/games/g/a//b/./c/"},
        {"../a", false, "", ""},
        {"a/../b", false, "", ""},
        {"notes..txt", false, "", ""},
        {"/data/../etc/passwd", false, "", ""},
        {"/engine/..", false, "", ""},
        {"C:/x", false, "", ""},
        {"a:b", false, "", ""},
        {"\\x", false, "", ""},
        {"\\\\server\\share", false, "", ""},
        {"~x", false, "", ""},
        {"~/x", false, "", ""},
        {".x", false, "", ""},
        {"./x", false, "", ""},
        {"/", false, "", ""},
        {"/other/x", false, "", ""},
        {"/Data/x", false, "", ""},
        {"/etc/passwd", false, "", ""},
        {"/opt/eng/data/x", false, "", ""},
        {"/database/x", false, "", ""},
        {"/commonplace", false, "", ""},
        {"/engineering", false, "", ""},
        {"//data", false, "", ""},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE("script path: '" + c.path + "'");
        std::string virtualPath = "untouched", realPath = "untouched";
        // Fatal, because the path comparisons below mean nothing once the verdict is wrong; it
        // ends the whole table at that row.
        ASSERT_EQ(FsResolve(c.path, virtualPath, realPath), c.accepted);
        // FsNormalize rewrites its argument in place, so it works on a copy. It has to reach the
        // same verdict and virtual path as FsResolve, and a refused path must come back unchanged.
        std::string normalized = c.path;
        EXPECT_EQ(FsNormalize(normalized), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(virtualPath, c.virtualPath);
            EXPECT_EQ(realPath, c.realPath);
            EXPECT_EQ(normalized, c.virtualPath);
        } else {
            EXPECT_EQ(normalized, c.path);
        }
    }
}

// Both spellings must end as the same text, so that a name can be compared or used as a key after
// normalizing.
TEST(FileSystemResolve, RelativeAndPrefixedNamesNormalizeAlike) {
    FsInitRootsAt("/opt/eng");
    FsSetDataRoot("/games/g");
    std::string relative = "scripts/main.script", prefixed = "/data/scripts/main.script";
    ASSERT_TRUE(FsNormalize(relative));
    ASSERT_TRUE(FsNormalize(prefixed));
    EXPECT_EQ(relative, prefixed);
}

struct JoinCase {
    std::string root, rest, joined;
};

// A slash is added only if both parts are non-empty and neither brings one at the joint. Nothing
// is collapsed when both do: "/r/" and "/x" give "/r//x". Backslashes in the second part become
// slashes.
TEST(FileSystemJoin, Separators) {
    const JoinCase cases[] = {
        {"/r", "x", "/r/x"},         {"/r/", "x", "/r/x"},       {"/r", "/x", "/r/x"},
        {"/r", "\\x", "/r/x"},       {"/r", "a\\b\\c", "/r/a/b/c"}, {"/r", "", "/r"},
        {"", "x", "x"},              {"/", "x", "/x"},           {"/r/", "/x", "/r//x"},
    };
    for (const JoinCase& c : cases) EXPECT_EQ(FsJoin(c.root, c.rest), c.joined) << c.root << " + " << c.rest;
}

struct DataRootCase {
    std::string option, dataRoot;
};

// An absolute directory is kept, apart from its backslashes. A relative one is appended to the
// engine root without resolving dots, so "../g" gives "/opt/eng/../g"; the ban on ".." holds for
// script paths, not for this option.
TEST(FileSystemRoots, DataRootFromOption) {
    FsInitRootsAt("/opt/eng");
    const DataRootCase cases[] = {
        {"/games/g", "/games/g"},
        {"/games/g/", "/games/g/"},
        {"\\games\\g", "/games/g"},
        // A relative directory would otherwise be resolved from inside itself
        // once the engine has entered it.
        {"data", "/opt/eng/data"},
        {"games\\g", "/opt/eng/games/g"},
        {"../g", "/opt/eng/../g"},
    };
    for (const DataRootCase& c : cases) {
        FsSetDataRoot(c.option);
        EXPECT_EQ(FsDataRoot(), c.dataRoot) << c.option;
    }
}

// This leaves the engine root at the real working directory; the fixture below sets its own roots
// before each test.
TEST(FileSystemRoots, InitCapturesWorkingDirectory) {
    FsInitRoots();
    EXPECT_EQ(FsEngineRoot(), fs::current_path().generic_string());
    EXPECT_EQ(FsCommonRoot(), FsJoin(FsEngineRoot(), "common"));
}

// Queries and commands on a real data directory made per test.
class FileSystemOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "engine" / "common");
        fs::create_directories(root / "game");
        FsInitRootsAt((root / "engine").generic_string());
        FsSetDataRoot((root / "game").generic_string());
    }
    // The name is relative to the data directory on disk and does not pass through the path rules
    // under test.
    void MakeFile(const std::string& relative) { tree.put("game/" + relative, "x"); }
    // `tree` must stay ahead of `root`, which is a reference to its path.
    TempTree tree;
    const fs::path& root = tree.root();
};

TEST_F(FileSystemOnDisk, Queries) {
    MakeFile("a.txt");
    fs::create_directory(root / "game" / "dir");
    tree.put("engine/common/c.txt", "c");

    EXPECT_TRUE(FsIsDirectory(""));
    EXPECT_TRUE(FsIsDirectory("/data"));
    EXPECT_TRUE(FsIsDirectory("dir"));
    EXPECT_FALSE(FsIsDirectory("a.txt"));
    EXPECT_TRUE(FsIsRegularFile("a.txt"));
    EXPECT_TRUE(FsIsRegularFile("/data/a.txt"));
    EXPECT_TRUE(FsIsRegularFile("/data\\a.txt"));
    EXPECT_FALSE(FsIsRegularFile("dir"));
    EXPECT_TRUE(FsExists("dir"));
    EXPECT_TRUE(FsExists("/common/c.txt"));
    EXPECT_FALSE(FsExists("missing"));
    // Refused paths answer false just like missing ones, although this one would lead to an
    // existing file.
    EXPECT_FALSE(FsExists("../game/a.txt"));
    EXPECT_FALSE(FsExists("a:b"));
    // The real path of an existing file is no script path: it starts with none of the three root
    // names.
    EXPECT_FALSE(FsExists((root / "game" / "a.txt").generic_string()));

    EXPECT_EQ(FsGetModTime("missing"), -1);
    EXPECT_EQ(FsGetModTime("../game/a.txt"), -1);
    // The file clock may count from another epoch than Unix time, so the chosen second is
    // converted before it is stored. FsGetModTime must give it back as Unix seconds.
    fs::last_write_time(root / "game" / "a.txt",
                        std::chrono::file_clock::from_sys(
                            std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
    EXPECT_EQ(FsGetModTime("a.txt"), 1700000000);
}

// Only one directory level is created at a time, and an existing name, whether file or directory,
// is a failure. Removal does not descend: "d" goes only after "d/inner" has gone. A name that was
// never there counts as removed, but a refused path fails even if a file lies behind it.
TEST_F(FileSystemOnDisk, CreateRemoveRename) {
    EXPECT_TRUE(FsCreateDirectory("d"));
    EXPECT_TRUE(fs::is_directory(root / "game" / "d"));
    EXPECT_FALSE(FsCreateDirectory("d"));  // already there
    EXPECT_FALSE(FsCreateDirectory("a/b"));  // parent missing
    EXPECT_FALSE(fs::exists(root / "game" / "a"));
    MakeFile("f");
    EXPECT_FALSE(FsCreateDirectory("f"));
    EXPECT_FALSE(FsCreateDirectory("../outside"));
    EXPECT_FALSE(fs::exists(root / "outside"));

    MakeFile("d/inner");
    EXPECT_FALSE(FsRemove("d"));  // not empty
    EXPECT_TRUE(fs::exists(root / "game" / "d" / "inner"));
    EXPECT_TRUE(FsRemove("d/inner"));
    EXPECT_TRUE(FsRemove("d"));
    EXPECT_FALSE(fs::exists(root / "game" / "d"));
    EXPECT_TRUE(FsRemove("never-there"));
    EXPECT_FALSE(FsRemove("../game/f"));
    EXPECT_TRUE(fs::exists(root / "game" / "f"));

    // The two names are resolved separately, so a rename can move a file from one root to another.
    EXPECT_TRUE(FsRename("f", "/common/g"));
    EXPECT_TRUE(fs::exists(root / "engine" / "common" / "g"));
    EXPECT_FALSE(fs::exists(root / "game" / "f"));
    // Either end being refused stops the rename, and the file has to remain in place.
    EXPECT_FALSE(FsRename("/common/g", "../g"));
    EXPECT_FALSE(FsRename("../engine/common/g", "g"));
    EXPECT_TRUE(fs::exists(root / "engine" / "common" / "g"));
    EXPECT_FALSE(FsRename("missing", "other"));
}

TEST_F(FileSystemOnDisk, ListDirectory) {
    MakeFile("one");
    fs::create_directory(root / "game" / "sub");
    fs::create_directory(root / "game" / "empty");
    MakeFile("sub/two");

    // The old entry shows that a listing replaces what the vector held instead of adding to it.
    std::vector<std::string> names = {"stale"};
    ASSERT_TRUE(FsListDirectory("", names));
    // Directory order is not specified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "one", "sub"}));

    ASSERT_TRUE(FsListDirectory("/data/sub/", names));
    EXPECT_EQ(names, (std::vector<std::string>{"two"}));
    ASSERT_TRUE(FsListDirectory("empty", names));
    // An empty directory is a success with no names; only the return value tells it from a
    // failure.
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(FsListDirectory("one", names));
    EXPECT_FALSE(FsListDirectory("missing", names));
    EXPECT_FALSE(FsListDirectory("..", names));
}

// This function takes a real path, not a script path. A failed change, to a missing directory or
// to a plain file, must leave the working directory where it was.
TEST_F(FileSystemOnDisk, ChangeDirectory) {
    const fs::path before = fs::current_path();
    EXPECT_TRUE(FsChangeDirectory((root / "game").string()));
    EXPECT_EQ(fs::current_path(), root / "game");
    EXPECT_FALSE(FsChangeDirectory((root / "missing").string()));
    MakeFile("plain");
    EXPECT_FALSE(FsChangeDirectory((root / "game" / "plain").string()));
    EXPECT_EQ(fs::current_path(), root / "game");
    // The working directory belongs to the whole process, so it is put back for later tests and
    // before the temporary tree goes away.
    fs::current_path(before);
}

}  // namespace
