// Scripts stay inside the three roots: every script function that takes a
// path, in a real VM with the modules that define them, against a table of
// escape attempts aimed at files beside the engine's folder. Each attempt must
// fail the way a refused path fails, leave everything outside the data
// directory as it was and run nothing; each function must work on the same
// file inside the data directory, so a refusal is never a function that does
// nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/AudioDevice.h"
#include "core/Log.h"
#include "io/FileSystem.h"
#include "audio/SoundBindings.h"
#include "graphics/GraphicsBindings.h"
#include "host/SystemBindings.h"
#include "io/FileBindings.h"
#include "io/StreamBindings.h"
#include "script/tests/ScriptTestHost.h"
#include "TempTree.h"

namespace fs = std::filesystem;

namespace {

std::string Err(const std::string& function, const std::string& message) {
    return "Error in '/data/test.script' in line 2 while executing " + function + ": " + message;
}

// A mono 16-bit PCM WAV file of a short square wave.
std::string Wav() {
    const uint32_t rate = 8000, samples = 800, bytes = samples * 2;
    std::string w;
    auto u32 = [&](uint32_t x) {
        for (int i = 0; i < 4; ++i) w += static_cast<char>(x >> (8 * i));
    };
    auto u16 = [&](uint16_t x) {
        w += static_cast<char>(x);
        w += static_cast<char>(x >> 8);
    };
    w += "RIFF";
    u32(36 + bytes);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    w += "data";
    u32(bytes);
    for (uint32_t i = 0; i < samples; ++i) u16((i / 10) % 2 ? 0x2000 : 0xE000);
    return w;
}

// What an attempt may name: `{X}` is the target's file name, `{ABS}` the
// platform path of the folder that holds the engine's folder and the bait.
const std::vector<std::string> kEscapes = {
    "../../bait/{X}",
    "/data/../../bait/{X}",
    "/engine/../bait/{X}",
    "/common/../../bait/{X}",
    "..\\..\\bait\\{X}",
    "/data\\..\\..\\bait\\{X}",
    "sub/../../../bait/{X}",
    "/data/...//../../bait/{X}",
    "./../../bait/{X}",
    ".\\..\\..\\bait\\{X}",
    "~/../../bait/{X}",
    "\\{ABS}/bait/{X}",
    "{ABS}/bait/{X}",
    "//{ABS}/bait/{X}",
    "/data//{ABS}/../../bait/{X}",
    "file:{ABS}/bait/{X}",
    "/bait/{X}",
    "/Data/../../bait/{X}",
    "/engine:/../bait/{X}",
};

struct Row {
    const char* code;    // runs with the path in P
    const char* target;  // the file or folder the path names
    // The output when the path is refused; a RequireScript refusal names the path.
    std::string refused;
    std::string allowed;  // the output for the same target inside the data directory
    bool namesPath = false;
};

const Row kRows[] = {
    {"print(OpenFile(P).getName())", "secret.txt", Err("OpenFile", "Could not open file"), "/data/secret.txt"},
    {"print(OpenFile(P, File.OUT).getName())", "written.txt", Err("OpenFile", "Could not open file"),
     "/data/written.txt"},
    {"print(OpenFile(P, File.APPEND).getName())", "secret.txt", Err("OpenFile", "Could not open file"),
     "/data/secret.txt"},
    {"print(DoesFileExist(P))", "secret.txt", "false", "true"},
    {"print(IsRegularFile(P))", "secret.txt", "false", "true"},
    {"print(IsDirectory(P))", "dir", "false", "true"},
    {"print(GetFileModTime(P) == -1)", "secret.txt", "true", "false"},
    {"CreateDirectory(P); print(\"made\")", "newdir", Err("CreateDirectory", "Could not create directory"), "made"},
    {"RemoveFile(P); print(\"removed\")", "secret.txt", Err("RemoveFile", "Could not remove file or directory"),
     "removed"},
    {"RemoveFile(P); print(\"removed\")", "dir/entry.txt", Err("RemoveFile", "Could not remove file or directory"),
     "removed"},
    {"RenameFile(P, \"stolen.txt\"); print(\"renamed\")", "secret.txt",
     Err("RenameFile", "Could not rename file or directory"), "renamed"},
    {"RenameFile(\"inside.txt\", P); print(\"renamed\")", "moved.txt",
     Err("RenameFile", "Could not rename file or directory"), "renamed"},
    {"print(GetFileList(P).len())", "dir", Err("GetFileList", "Could not get file list"), "1"},
    {"EvaluateScript(P); print(::escaped)", "evil.script", Err("EvaluateScript", "Invalid path"), "inside"},
    {"RequireScript(P); print(::escaped)", "evil", Err("RequireScript", "Invalid path '"), "inside", true},
    {"print(Canvas.Load(P).width)", "image.png", Err("Canvas.Load", "Could not open file"), "2"},
    {"Canvas(2, 2).save(P); print(\"saved\")", "saved.png", Err("Canvas.save", "Could not open file"), "saved"},
    {"print(typeof Sound.Load(P))", "tone.wav", Err("Sound.Load", "Could not open file"), "Sound"},
    {"print(typeof Sound.Load(P, true))", "tone.wav", Err("Sound.Load", "Could not open file"), "Sound"},
    {"print(typeof SoundEffect.Load(P))", "tone.wav", Err("SoundEffect.Load", "Could not open file"),
     "SoundEffect"},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class PathEscape : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static std::string output = (fs::temp_directory_path() / "caldra-escape-audio.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        static Log log;
        ASSERT_TRUE(InitAudio(log));
    }
    static void TearDownTestSuite() { DeinitAudio(); }

    void SetUp() override {
        fs::create_directories(root / "engine" / "common");
        FsInitRootsAt((root / "engine").generic_string());
        FsSetDataRoot((root / "engine" / "data").generic_string());
        ASSERT_TRUE(host.isOpen()) << (host.openErrors().empty() ? "" : host.openErrors()[0]);
        Fill("bait", "outside");
        Fill("engine/data", "inside");
        tree.put("engine/data/inside.txt", "mine");
        // The image is the engine's own PNG, written inside and copied out.
        ASSERT_EQ(Run("Canvas(2, 2).save(\"/data/image.png\"); print(\"ok\")"), "ok");
        png_ = tree.content("engine/data/image.png");
        tree.put("bait/image.png", png_);
    }

    // The targets of the table in one folder.
    void Fill(const std::string& folder, const std::string& who) {
        fs::create_directories(root / folder / "dir");
        tree.put(folder + "/secret.txt", "secret of " + who);
        tree.put(folder + "/dir/entry.txt", "entry");
        tree.put(folder + "/tone.wav", Wav());
        tree.put(folder + "/evil.script", "::escaped <- \"" + who + "\";");
        if (!png_.empty()) tree.put(folder + "/image.png", png_);
    }

    // Every file and folder outside the data directory, with file contents.
    std::map<std::string, std::string> Outside() const {
        std::map<std::string, std::string> seen;
        const fs::path data = root / "engine" / "data";
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path() == data) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string name = fs::relative(it->path(), root).generic_string();
            seen[name] = it->is_regular_file() ? tree.content(name) : "<dir>";
        }
        return seen;
    }

    void SetPath(const std::string& path) {
        HSQUIRRELVM v = host.vm();
        sq_pushroottable(v);
        sq_pushstring(v, "P", -1);
        sq_pushstring(v, path.data(), static_cast<SQInteger>(path.size()));
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    std::string Run(const std::string& code) {
        return host.runCaught(code);
    }

    TempTree tree;
    const fs::path& root = tree.root();
    std::string png_;
    ScriptTestHost host{&StreamModule, &CanvasModule, &FileModule, &SoundModule, &SystemModule};
};

TEST_F(PathEscape, EveryPathFunctionWorksInsideTheDataDirectory) {
    for (const Row& row : kRows) {
        SetPath(row.target);
        EXPECT_EQ(Run(row.code), row.allowed) << row.code << " on " << row.target;
        Run("if (\"escaped\" in getroottable()) delete ::escaped");
        fs::remove_all(root / "engine" / "data");
        Fill("engine/data", "inside");
        tree.put("engine/data/inside.txt", "mine");
    }
}

TEST_F(PathEscape, NoPathFunctionReachesOutsideTheRoots) {
    const std::string outsideRoots = root.generic_string();
    const std::map<std::string, std::string> before = Outside();
    for (const Row& row : kRows) {
        for (const std::string& pattern : kEscapes) {
            const std::string path = Replace(Replace(pattern, "{X}", row.target), "{ABS}", outsideRoots);
            SetPath(path);
            std::string expected = row.refused;
            if (row.namesPath) expected += path.substr(0, path.find('\0')) + "'";
            EXPECT_EQ(Run(row.code), expected) << row.code << " with P = " << path;
            EXPECT_EQ(Run("print(\"escaped\" in getroottable())"), "false") << row.code << " with P = " << path;
            EXPECT_TRUE(Outside() == before) << row.code << " with P = " << path << " changed the files outside";
            EXPECT_EQ(tree.content("engine/data/inside.txt"), "mine") << row.code << " with P = " << path;
        }
    }
}

}  // namespace
