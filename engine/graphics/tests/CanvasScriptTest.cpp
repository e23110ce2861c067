// The Canvas class and the colour functions as scripts see them, in a real
// VM, with the game's data directory in a temporary folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/FileSystem.h"
#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "host/SystemBindings.h"
#include "io/FileBindings.h"
#include "io/StreamBindings.h"
#include "geometry/tests/ScriptCases.h"

namespace fs = std::filesystem;

namespace {

// Runs short scripts in a real VM and compares what they print, or the error they raise, with the
// text given beside them. A test hands its snippets to run, which passes them with the test's own
// host to RunScriptCases. SetUp makes a root folder named after the process and points the
// engine's file system at it, so names such as pic.png land there, and TearDown deletes it.
// Googletest builds a new fixture per test, so neither files nor script state carry over between
// tests, but snippets in one list share both the host and the folder.
class CanvasScript : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two runs at the same time out of each other's folder.
        root = fs::temp_directory_path() / ("caldra-canvas-" + std::to_string(getpid()));
        fs::create_directories(root / "data");
        fs::create_directories(root / "common");
        FsInitRootsAt(root.string());
        FsSetDataRoot((root / "data").string());
        // The host is a member, so it was built before SetUp began and before the roots were set.
        // A fatal failure here makes googletest skip the test body.
        ASSERT_TRUE(host.isOpen());
    }
    void TearDown() override { fs::remove_all(root); }

    void run(std::initializer_list<ScriptCase> cases) { RunScriptCases(host, cases); }

    fs::path root;
    // The snippets also use Rect, Vec2, Blob, OpenFile and LoadObject, so the host gets more than
    // the canvas module.
    ScriptTestHost host{&GeometryModule, &StreamModule, &CanvasModule, &FileModule, &SystemModule};
};

}  // namespace

TEST_F(CanvasScript, ColourFunctions) {
    // A colour is packed with red in the highest byte and alpha in the lowest: 1, 2, 3, 4 gives
    // 0x01020304, which is 16909060. A component keeps its low byte only, so red 256 becomes 0,
    // and an omitted alpha is 255. Scripts see the 32 bits as a signed integer, hence WHITE,
    // 0xFFFFFFFF, prints as -1.
    run({
        {"show([CreateColor(255, 0, 0) == RED, CreateColor(256, 0, 0) == BLACK, CreateColor(1, 2, 3, 4)])",
         "true true 16909060"},
        {"show([UnpackRed(WHITE), UnpackAlpha(-16776961), UnpackGreen(GREEN), UnpackBlue(BLUE), UnpackRed(YELLOW)])",
         "255 255 255 255 255"},
        {"show([BLACK, WHITE, RED, GREEN, BLUE, YELLOW])", "255 -1 -16776961 16711935 65535 -65281"},
        {"CreateColor(1, 2)", Err("CreateColor", "Invalid number of arguments (2), expected at least 3")},
        {R"(CreateColor(1, 2, 3, "a"))", Err("CreateColor", "Invalid argument 4 'alpha', expected a integer")},
        {"UnpackRed()", Err("UnpackRed", "Invalid number of arguments (0), expected 1")},
    });
}

TEST_F(CanvasScript, PixelsAndSizes) {
    // An index is x + y * width, so in a canvas 2 wide c[2] is the pixel (0, 1). In the resize
    // case c[5] of a 4 x 4 canvas is (1, 1); it stays at (1, 1) when the width becomes 2, though
    // its index is then 3, and the new row 5 is opaque black, 255. A script's Rect is x, y, width,
    // height: Rect(2, 1, 8, 9) on a 4 x 3 canvas is cut to 2 x 2.
    run({
        {"local c = Canvas(2, 2); show([c.getPixel(1, 1), c.width, c.height, c[3], typeof c])", "255 2 2 255 Canvas"},
        {"local c = Canvas(2, 2, bytes([255,0,0,255, 255,0,0,255, 255,0,0,255, 255,0,0,255])); show([c[0] == RED, "
         "c.getPixelByIndex(3) == RED])",
         "true true"},
        {"local c = Canvas(2, 2); c.setPixel(1, 0, RED); c[2] = BLUE; c.setPixelByIndex(3, GREEN); "
         "show([c.getPixel(1, 0) == RED, c.getPixel(0, 1) == BLUE, c[3] == GREEN, hex(c.getPixels())])",
         "true true true 000000FFFF0000FF0000FFFF00FF00FF"},
        {"local c = Canvas(2, 2); local s = []; foreach (i, p in c) s.append(i); show(s)", "0 1 2 3"},
        {"local c = Canvas(4, 4); c[5] = RED; c.resize(2, 6); show([c.width, c.height, c.getPixel(1, 1) == RED, "
         "c.getPixel(1, 5)])",
         "2 6 true 255"},
        {"local c = Canvas(4, 3); c.setPixel(2, 1, RED); local s = c.cloneSection(Rect(2, 1, 8, 9)); "
         "show([s.width, s.height, s[0] == RED])",
         "2 2 true"},
        {"local c = Canvas(3, 1); c.fill(YELLOW); local d = clone c; c[0] = BLACK; show([d[0] == YELLOW, c[0]])",
         "true 255"},
        {"show([Canvas(2, 1).getPixels().getSize()])", "8"},
        {R"(show([("" + Canvas(3, 7)).find("(width = 3, height = 7)>") != null]))", "true"},
    });
}

TEST_F(CanvasScript, Messages) {
    // Arguments are checked from left to right, so getPixel(-1, 99) complains of x. Blob(15) is
    // one byte short of the 2 * 2 * 4 that the canvas needs. The payload of _load starts with
    // width and height as little-endian 32-bit numbers: bytes 0, 64, 0, 0 are 16384, and 16384 x
    // 16384 pixels take 2^30 bytes, an accepted size that fails only for want of data, while 65536
    // x 65536 would take 2^34 and is refused as a size.
    run({
        {"Canvas(0, 5)", Err("Canvas.constructor", "Invalid width")},
        {"Canvas(5, -1)", Err("Canvas.constructor", "Invalid height")},
        {"Canvas(5)", Err("Canvas.constructor", "Invalid number of arguments (1), expected at least 2")},
        {"Canvas(2, 2, Blob(15))", Err("Canvas.constructor", "Invalid pixels")},
        {"Canvas(2, 2, 7)", Err("Canvas.constructor", "Invalid argument 3 'pixels', expected a Blob instance")},
        {"Canvas(2, 2).getPixel(-1, 99)", Err("Canvas.getPixel", "Invalid x")},
        {"Canvas(2, 2).getPixel(0, 99)", Err("Canvas.getPixel", "Invalid y")},
        {"Canvas(2, 2).setPixel(0, 99, RED)", Err("Canvas.setPixel", "Invalid y")},
        {"Canvas(2, 2).getPixelByIndex(4)", Err("Canvas.getPixelByIndex", "Invalid index")},
        {"Canvas(2, 2).resize(0, 1)", Err("Canvas.resize", "Invalid width")},
        {"Canvas(4, 3).cloneSection(Rect(4, 0, 5, 3))", Err("Canvas.cloneSection", "Could not clone section")},
        {"Canvas(4, 3).cloneSection(Vec2(0, 0))",
         Err("Canvas.cloneSection", "Invalid argument 1 'section', expected a Rect instance")},
        {R"(local c = Canvas(2, 2); c.width = 3)", Err("Canvas._set", "Invalid argument 1 'index', expected a integer")},
        {R"(Canvas.Load("missing.png"))", Err("Canvas.Load", "Could not open file")},
        {"Canvas.LoadFromStream(Blob(10))", Err("Canvas.LoadFromStream", "Could not load image")},
        {"Canvas._load(bytes([0,0,0,0, 1,0,0,0]))", Err("Canvas._load", "Invalid dimensions")},
        {"Canvas._load(bytes([2,0,0,0, 2,0,0,0, 1,2,3,4,5,6,7,8,9,10,11,12]))", Err("Canvas._load", "Read error")},
        // A size field the stream cannot back is refused before any allocation.
        {"Canvas._load(bytes([0,64,0,0, 0,64,0,0]))", Err("Canvas._load", "Read error")},
        {"Canvas._load(bytes([0,0,1,0, 0,0,1,0]))", Err("Canvas._load", "Invalid dimensions")},
        // Sizes whose byte count passes even 64 bits.
        {"Canvas._load(bytes([0,0,0,96, 0,0,0,96]))", Err("Canvas._load", "Invalid dimensions")},
        {"Canvas(0x7fffffff, 0x7fffffff, Blob(4))", Err("Canvas.constructor", "Invalid pixels")},
        {"Canvas._load(bytes([1,0,0,0]))", Err("Canvas._load", "Read error")},
    });
    // Out of range members are the VM's ordinary missing member.
    ScriptResult r = host.run("try { Canvas(2, 2)[4] } catch (e) { print(e) }");
    // Only the absence of this text is checked; the wording of the VM's own message is left open.
    EXPECT_EQ(r.output.find("Error in"), std::string::npos) << r.output;
}

TEST_F(CanvasScript, ImagesThroughFilesAndStreams) {
    // The order of the snippets matters: the first one writes the pic.png that the third opens for
    // reading. In the second the image starts after the two bytes of "xy", so the blob is moved to
    // position 2 before loading. The last two use a stream opened in the wrong direction, which is
    // an error and not an empty result.
    run({
        {R"(local c = Canvas(3, 2); c[4] = CreateColor(10, 20, 30, 40); c.save("pic.png"); )"
         R"(local d = Canvas.Load("pic.png"); show([d.width, d.height, d[4] == c[4], d[0]]))",
         "3 2 true 255"},
        {R"(local b = Blob(); b.writeString("xy"); Canvas(5, 5).saveToStream(b); b.seek(2); )"
         R"(local d = Canvas.LoadFromStream(b); show([d.width, d.height]))",
         "5 5"},
        {R"(local f = OpenFile("pic.png", File.IN); Canvas(1, 1).saveToStream(f))",
         Err("Canvas.saveToStream", "Invalid stream")},
        {R"(local f = OpenFile("w.bin", File.OUT); Canvas.LoadFromStream(f))",
         Err("Canvas.LoadFromStream", "Invalid stream")},
    });
}

TEST_F(CanvasScript, DumpPayload) {
    // The numbers in the dump are little-endian, so tag 200 is C8000000, but the pixel keeps its
    // red, green, blue, alpha order and 0x11223344 appears as written. In the second snippet c[5]
    // is the last pixel of 2 x 3, which shows that the whole payload came back.
    run({
        // marker, tag 200, name length 6, "Canvas", 1, 1, pixel
        {"local c = Canvas(1, 1); c[0] = 0x11223344; print(hex(dumped(c)))",
         "B4F89BD8C8000000060000004361"
         "6E76617301000000010000001122"
         "3344"},
        {"local c = Canvas(2, 3); c[5] = RED; local b = dumped(c); b.seek(0); local d = LoadObject(b); "
         "show([d.width, d.height, d[5] == RED, d[4]])",
         "2 3 true 255"},
    });
}
