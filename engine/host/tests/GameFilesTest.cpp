// What a game's files can and cannot do to the engine, through the real
// engine binary: links never lead a path out of its root, the engine's own
// folder is read-only, and damaged images fail fast.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/tests/EngineRun.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// PNG stores integers with the highest byte first: 17 becomes 00 00 00 11 in hexadecimal. The
// conversion to char keeps the low eight bits of each shifted value.
std::string BigEndian(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The length counts the data alone, while the CRC covers the kind and the data. An empty chunk
// such as IEND therefore has length 0 and still takes 12 bytes.
std::string Chunk(const std::string& kind, const std::string& data) {
    const std::string body = kind + data;
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return BigEndian(static_cast<uint32_t>(data.size())) + body + BigEndian(crc);
}

// The sRGB white point and primaries, in units of 1/100000.
std::string Chromaticities() {
    // Eight numbers of four bytes each make 32 bytes of chunk data.
    std::string data;
    for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) data += BigEndian(v);
    return data;
}

// A valid 17 x 13 RGBA PNG with gAMA, cHRM and tIME chunks before its data,
// as image tools write them.
std::string SeventeenByThirteenPng() {
    // Each row is one filter byte, 0 for unfiltered, and 17 pixels of 4 bytes: 69 bytes a row, 897
    // for the 13 rows.
    std::string rows;
    for (int y = 0; y < 13; ++y) {
        rows += '\0';
        // The explicit length is needed because the pixel contains zero bytes; without it the
        // string would end after \xff.
        for (int x = 0; x < 17; ++x) rows += std::string("\xff\x00\x00\x80", 4);
    }
    // compressBound gives the largest size the result can have. compress then puts the real size
    // into packedSize, and the resize below cuts off the unused tail, which would otherwise become
    // part of IDAT.
    std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           Chunk("IHDR", BigEndian(17) + BigEndian(13) + std::string("\x08\x06\0\0\0", 5)) +
           Chunk("gAMA", BigEndian(45455)) + Chunk("cHRM", Chromaticities()) +
           Chunk("tIME", std::string("\x07\xea\x0c\x14\x15\x00\x00", 7)) + Chunk("IDAT", packed) + Chunk("IEND", "");
}

// One script loads an intact image and two damaged copies of it. The intact one shows that the
// extra chunks are accepted as such, so the two errors come from the damage.
TEST(GameFiles, DamagedPngsFailFastWithTheLoadError) {
    const std::string png = SeventeenByThirteenPng();
    std::string timeClaimsEightMegabytes = png;
    // The four bytes before a chunk's kind are its length. The new value is 0x007f0007, or 8323079
    // bytes, where the chunk really has 7, so its claimed end lies far beyond the end of the file.
    timeClaimsEightMegabytes.replace(png.find("tIME") - 4, 4, "\x00\x7f\x00\x07", 4);
    EngineRun engine;
    engine.write("data/good.png", png);
    engine.write("data/time.png", timeClaimsEightMegabytes);
    // The signature takes 8 bytes, IHDR 25 and gAMA 16, so cHRM starts at 49. Cutting at 57 keeps
    // its length and kind but none of its data.
    engine.write("data/cut.png", png.substr(0, 57));
    engine.write("data/game.script",
                 "function main() {\n"
                 "  foreach (name in [\"good.png\", \"time.png\", \"cut.png\"]) {\n"
                 "    try { local c = Canvas.Load(name); print(name + \" \" + c.width + "
                 "\"x\" + c.height); }\n"
                 "    catch (e) { print(name + \" \" + e); }\n"
                 "  }\n"
                 "  print(\"done\");\n"
                 "}\n");
    // The script catches both load errors, so the engine still ends normally, and "done" shows
    // that the loop went through to its end.
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    // The adjacent literals of the try statement join into one script line, the third, which is
    // the line the message has to name.
    const std::string error =
        " Error in '/data/game.script' in line 3 while "
        "executing Canvas.Load: Could not load image";
    EXPECT_TRUE(
        ContainsInOrder(lines, {"Debug  : Script output: good.png 17x13", "Debug  : Script output: time.png" + error,
                                "Debug  : Script output: cut.png" + error, "Debug  : Script output: done"}))
        << Join(lines);
}

// Script lines that run one file-system call each and print its name with
// "ok" and the result, or with the message of the error it raised.
const char* const kTryFunction =
    "function attempt(name, call) {\n"
    "  try { print(name + \" ok \" + call()); }\n"
    "  catch (e) { local at = 0; for (local i = e.find(\": \"); i != null; i = "
    "e.find(\": \", i + 1)) at = i + 2;\n"
    "              print(name + \" \" + e.slice(at)); }\n"
    "}\n"
    "function read(name) { local f = OpenFile(name); f.seek(0, File.END); "
    "local n = f.tell(); f.seek(0, File.BEG);\n"
    "                      local s = f.readString(n); f.close(); return s; }\n"
    "function write(name, mode) { local f = OpenFile(name, mode); "
    "f.writeString(\"game\"); f.close(); return name; }\n"
    "function list(name) { local l = GetFileList(name); l.sort(); return "
    "l.reduce(@(a, b) a + \",\" + b); }\n";

// A file that cannot be opened gives an empty string, so comparing with non-empty text also checks
// that the file is still there.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both resolvers: the kernel's openat2 and the component walk.
class Confinement : public testing::TestWithParam<bool> {
protected:
    // Runs `body` as the game's main and expects these printed lines in order.
    void runMain(EngineRun& engine, const std::string& body, const Lines& printed) {
        // attempt() prints what follows the last ": " of an error. From "... while executing
        // Canvas.Load: Could not load image" it keeps "Could not load image", so the expected
        // lines need no script name or line number.
        engine.write("data/game.script", std::string(kTryFunction) + "function main() {\n" + body + "}\n");
        if (GetParam()) engine.environment.push_back({"CALDRA_FS_WALK", "1"});
        // A refused call raises an error that attempt() catches, so a refusal must not change the
        // exit code.
        EXPECT_EQ(engine.run(), 0);
        Lines expected;
        for (const std::string& line : printed) expected.push_back("Debug  : Script output: " + line);
        const Lines lines = engine.logLines();
        EXPECT_TRUE(ContainsInOrder(lines, expected)) << Join(lines);
    }
};

TEST_P(Confinement, LinksLeaveNoRoot) {
    EngineRun engine;
    // Both secret and outside are siblings of data within the engine root. A link to them leaves
    // the game's directory but stays in the temporary tree, which is removed afterwards.
    const fs::path root = engine.root(), data = root / "data", outside = root / "outside";
    engine.write("secret/passwd", "secret");
    engine.write("outside/kept.txt", "kept");
    engine.write("data/sub/a.txt", "inside");
    engine.write("data/mine.txt", "mine");
    // This link and the next have absolute targets. The two after them are relative and climb out
    // with "..", counted from the directory that holds the link: "../../secret" starts in
    // data/sub.
    fs::create_directory_symlink(root / "secret", data / "etc-link");
    fs::create_directory_symlink(outside, data / "outside");
    fs::create_directory_symlink("../outside", data / "up");
    fs::create_directory_symlink("../../secret", data / "sub" / "deep");
    // From here to "self" the links end inside data and must keep working, even the absolute one
    // and the one that passes through ".." on its way.
    fs::create_directory_symlink("sub", data / "inner");
    fs::create_directory_symlink(data / "sub", data / "abs-inner");
    fs::create_symlink("a.txt", data / "sub" / "b.txt");
    // This leads back to its own directory, so sub/self/self/b.txt is sub/b.txt, which links to
    // a.txt and reads "inside".
    fs::create_directory_symlink("../sub", data / "sub" / "self");
    // A link to itself never resolves; the script should get the ordinary open error for it.
    fs::create_symlink("loop", data / "loop");
    ASSERT_EQ(mkfifo((data / "pipe").c_str(), 0600), 0);  // opening it would wait for a writer
    // The last attempts depend on their order: in-write creates new.txt, in-list shows it, and
    // in-rename moves it away. Questions about a target outside are answered with false or -1 and
    // raise nothing, while opening, changing or listing one raises. The listing does name "deep",
    // although that link leads out, because the entry itself is in the directory.
    runMain(engine,
            "  attempt(\"read\", @() read(\"etc-link/passwd\"));\n"
            "  attempt(\"read-deep\", @() read(\"sub/deep/passwd\"));\n"
            "  attempt(\"write\", @() write(\"outside/x.txt\", File.OUT));\n"
            "  attempt(\"append\", @() write(\"up/kept.txt\", File.APPEND));\n"
            "  attempt(\"list\", @() list(\"etc-link\"));\n"
            "  attempt(\"exists\", @() DoesFileExist(\"etc-link/passwd\"));\n"
            "  attempt(\"regular\", @() IsRegularFile(\"up/kept.txt\"));\n"
            "  attempt(\"directory\", @() IsDirectory(\"outside\"));\n"
            "  attempt(\"time\", @() GetFileModTime(\"up/kept.txt\"));\n"
            "  attempt(\"mkdir\", @() CreateDirectory(\"outside/made\"));\n"
            "  attempt(\"remove\", @() RemoveFile(\"up/kept.txt\"));\n"
            "  attempt(\"rename-from\", @() RenameFile(\"up/kept.txt\", "
            "\"stolen.txt\"));\n"
            "  attempt(\"rename-to\", @() RenameFile(\"mine.txt\", "
            "\"outside/mine.txt\"));\n"
            "  attempt(\"save\", @() Canvas(2, 2).save(\"outside/shot.png\"));\n"
            "  attempt(\"image\", @() Canvas.Load(\"etc-link/passwd\"));\n"
            "  attempt(\"script\", @() RequireScript(\"up/kept.txt\"));\n"
            "  attempt(\"in-read\", @() read(\"inner/a.txt\") + "
            "read(\"abs-inner/a.txt\") + read(\"sub/self/self/b.txt\"));\n"
            "  attempt(\"loop\", @() read(\"loop\"));\n"
            "  attempt(\"pipe\", @() read(\"pipe\"));\n"
            "  attempt(\"in-write\", @() write(\"inner/new.txt\", File.OUT));\n"
            "  attempt(\"in-list\", @() list(\"abs-inner\"));\n"
            "  attempt(\"in-kind\", @() IsDirectory(\"inner\") + \" \" + "
            "IsRegularFile(\"inner/b.txt\"));\n"
            "  attempt(\"in-rename\", @() RenameFile(\"inner/new.txt\", "
            "\"abs-inner/moved.txt\"));\n",
            {"read Could not open file",
             "read-deep Could not open file",
             "write Could not open file",
             "append Could not open file",
             "list Could not get file list",
             "exists ok false",
             "regular ok false",
             "directory ok false",
             "time ok -1",
             "mkdir Could not create directory",
             "remove Could not remove file or directory",
             "rename-from Could not rename file or directory",
             "rename-to Could not rename file or directory",
             "save Could not open file",
             "image Could not open file",
             "script Could not evaluate script '/data/up/kept.txt'",
             "in-read ok insideinsideinside",
             "loop Could not open file",
             "pipe Could not open file",
             "in-write ok inner/new.txt",
             "in-list ok a.txt,b.txt,deep,new.txt,self",
             "in-kind ok true true",
             "in-rename ok null"});
    // Nothing outside the data directory was made, changed or moved.
    EXPECT_EQ(ReadAll(outside / "kept.txt"), "kept");
    EXPECT_EQ(ReadAll(root / "secret" / "passwd"), "secret");
    // The single entry is kept.txt. A file from the write, save or rename attempts, or the
    // directory from mkdir, would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadAll(data / "mine.txt"), "mine");
    // The file was written through "inner" and renamed through "abs-inner"; both are data/sub, so
    // it must turn up there with its text.
    EXPECT_EQ(ReadAll(data / "sub" / "moved.txt"), "game");
}

// The root is visible to scripts as /engine, and its subdirectory common also as /common. The same
// directory must refuse writes under the first name and accept them under the second.
TEST_P(Confinement, EngineFolderIsReadOnly) {
    EngineRun engine;
    const fs::path root = engine.root();
    engine.write("launcher", "launcher");
    engine.write("engine-copy", "engine");
    engine.write("data/mine.txt", "mine");
    // The directory exists before the start, so the refusal of /engine/common/x.txt cannot come
    // from a missing parent.
    fs::create_directory(root / "common");
    runMain(engine,
            "  attempt(\"write\", @() write(\"/engine/launcher\", File.OUT));\n"
            "  attempt(\"append\", @() write(\"/engine/launcher\", File.APPEND));\n"
            "  attempt(\"new\", @() write(\"/engine/new.txt\", File.OUT));\n"
            "  attempt(\"common-way\", @() write(\"/engine/common/x.txt\", "
            "File.OUT));\n"
            "  attempt(\"remove\", @() RemoveFile(\"/engine/launcher\"));\n"
            "  attempt(\"rename-from\", @() RenameFile(\"/engine/launcher\", "
            "\"launcher\"));\n"
            "  attempt(\"rename-to\", @() RenameFile(\"mine.txt\", "
            "\"/engine/engine-copy\"));\n"
            "  attempt(\"mkdir\", @() CreateDirectory(\"/engine/made\"));\n"
            "  attempt(\"save\", @() Canvas(2, 2).save(\"/engine/launcher\"));\n"
            "  attempt(\"read\", @() read(\"/engine/launcher\"));\n"
            "  attempt(\"common\", @() write(\"/common/x.txt\", File.OUT) + "
            "read(\"/common/x.txt\"));\n"
            "  attempt(\"list\", @() list(\"/engine/common\"));\n"
            "  attempt(\"data\", @() write(\"/data/x.txt\", File.OUT));\n",
            {"write Could not open file", "append Could not open file", "new Could not open file",
             "common-way Could not open file", "remove Could not remove file or directory",
             "rename-from Could not rename file or directory", "rename-to Could not rename file or directory",
             "mkdir Could not create directory", "save Could not open file", "read ok launcher",
             "common ok /common/x.txtgame", "list ok x.txt", "data ok /data/x.txt"});
    // Write, append, remove, rename and save were all aimed at this file, so its text is checked
    // on disk and not just through the script's read.
    EXPECT_EQ(ReadAll(root / "launcher"), "launcher");
    EXPECT_EQ(ReadAll(root / "engine-copy"), "engine");
    EXPECT_FALSE(fs::exists(root / "new.txt"));
    EXPECT_FALSE(fs::exists(root / "made"));
}

// The data directory on a small tmpfs filled to the last byte (mounting
// needs root): every failed write says so, and a failed save keeps the file.
TEST(GameFiles, FullDiskFailuresAreReported) {
    // Without the rights to mount, the test is skipped, as it is below when the mount itself is
    // refused.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    EngineRun engine;
    const fs::path data = engine.root() / "data";
    // The mount point must exist first, and the files must be written after mounting, or the new
    // file system would hide them.
    fs::create_directory(data);
    if (mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    // The old picture and the script go in before the filler, while there is still room for them.
    engine.write("data/shot.png", "old picture");
    engine.write("data/game.script",
                 std::string(kTryFunction) +
                     "function main() {\n"
                     "  local c = Canvas(64, 64); for (local i = 0; i < 4096; i++) c.setPixelByIndex(i, i * 2654435761);\n"
                     "  attempt(\"save\", @() c.save(\"shot.png\"));\n"
                     "  attempt(\"close\", @() write(\"out.txt\", File.OUT));\n"
                     "  attempt(\"flush\", function() { local f = OpenFile(\"out.txt\", File.OUT);\n"
                     "                              f.writeString(\"game\"); return f.flush(); });\n"
                     "  attempt(\"blob\", function() { local b = Blob(); b.writeString(\"x\"); b.close(); return b.getSize(); });\n"
                     "}\n");
    {
        // Flushing after each block makes a full disk show up at once as a failed stream, which
        // ends the loop. At most 64 blocks of 4096 bytes fit into 256 KiB. The enclosing braces
        // close the file before the engine starts.
        std::ofstream filler(data / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    // log.txt is written in the root, outside the full tmpfs, so the results can still be
    // recorded.
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    // The failures surface differently: save and close raise errors, while flush returns false.
    // The blob is no file on the disk, so it closes normally and reports its one byte.
    EXPECT_TRUE(ContainsInOrder(lines, {"Debug  : Script output: save Could not save image",
                                        "Debug  : Script output: close Write error",
                                        "Debug  : Script output: flush ok false", "Debug  : Script output: blob ok 1"}))
        << Join(lines);
    // The failed save must leave the earlier file's content alone, and the loop below checks that
    // no partial file is left beside it.
    EXPECT_EQ(ReadAll(data / "shot.png"), "old picture");
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
    // The unmount has to come before the EngineRun destructor, which cannot remove a directory
    // that is still a mount point. MNT_DETACH takes it out of the tree even if something still
    // uses it. The checks above are EXPECTs, so a failed one does not skip this line.
    umount2(data.c_str(), MNT_DETACH);
}

// Each Confinement test runs twice; false becomes the suffix Openat2 and true becomes Walk, as in
// Resolvers/Confinement.LinksLeaveNoRoot/Walk.
INSTANTIATE_TEST_SUITE_P(Resolvers, Confinement, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Openat2"; });

}  // namespace
