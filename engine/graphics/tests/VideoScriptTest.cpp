// The Texture class and the window, frame-buffer and drawing functions as
// scripts see them, on a real GL context (Xvfb + Mesa). Pixels are read
// back the way a script can: CloneFrameBufferSection, then createCanvas.
// One process holds one window, so the cases run in order in one program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/tests/VirtualDisplay.h"
#include "core/Log.h"
#include "graphics/Canvas.h"
#include "graphics/DefaultFont.h"
#include "io/File.h"
#include "graphics/Video.h"
#include "io/Blob.h"
#include "io/FileSystem.h"
#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "graphics/VideoBindings.h"
#include "host/SystemBindings.h"
#include "io/FileBindings.h"
#include "io/StreamBindings.h"
#include "geometry/tests/ScriptCases.h"

namespace fs = std::filesystem;

namespace {

// pixel(x, y): the frame's colour there, read back as a script can;
// image(w, h, colour): a texture of one colour.
const char* const VideoPrelude =
    R"(function pixel(x, y) { return CloneFrameBufferSection(Rect(x, y, 1, 1)).createCanvas()[0] } )"
    R"(function image(w, h, color) { local c = Canvas(w, h); c.fill(color); return Texture(c) })";

// Runs scripts against a live window and compares what they print, including pixels read back from
// the frame buffer. The display, the video state and the folder are set up once for the suite and
// shared by its tests, while each test gets a new script host. The first test checks the calls
// made without a window and then opens it; the tests after it draw in that window, so definition
// order matters and state such as the clip rectangle has to be put back. The last test replaces
// the window with one of its own.
class VideoScript : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("caldra-video-" + std::to_string(getpid()));
        fs::create_directories(root / "data");
        // The engine looks for window_icon.png in this folder. It starts out empty, so the first
        // window opens without an icon file.
        fs::create_directories(root / "common" / "system");
        FsInitRootsAt(root.string());
        FsSetDataRoot((root / "data").string());
        std::string error;
        // The display comes first because InitVideo needs one to connect to.
        ASSERT_TRUE(EnsureVirtualDisplay(error)) << error;
        ASSERT_TRUE(InitVideo(videoLog));
    }
    static void TearDownTestSuite() {
        // Also ends the video state that the last test started anew.
        DeinitVideo();
        fs::remove_all(root);
    }

    void SetUp() override {
        ASSERT_TRUE(host.isOpen());
        // Record the Debug and Warning lines too, keeping the host's own collection.
        Log* log = DefaultLog();
        // A fatal check, because the next line reads through the pointer.
        ASSERT_NE(log, nullptr);
        auto previous = log->sink;
        // The old sink is copied into the new one and called after the line is recorded, so the
        // host still sees the lines it collected before. Replacing it outright would leave the
        // host without its output.
        log->sink = [this, previous](LogLevel level, const std::string& text) {
            if (level == LogLevel::Debug || level == LogLevel::Warning) debugLines.push_back(text);
            // There may have been no sink before, and calling an empty one would fail.
            if (previous) previous(level, text);
        };
    }

    // The prelude goes with every list, so the snippets can call pixel and image without defining
    // them.
    void run(std::initializer_list<ScriptCase> cases) { RunScriptCases(host, cases, VideoPrelude); }

    // The whole line must match, not a part of it, and only Debug and Warning lines of the current
    // test are searched.
    bool logged(const std::string& line) const {
        for (const std::string& l : debugLines)
            if (l == line) return true;
        return false;
    }

    // Static because SetUpTestSuite runs before any fixture object exists and all tests share the
    // folder.
    static inline fs::path root;
    static inline Log videoLog;
    std::vector<std::string> debugLines;
    // Declared after debugLines, so it is destroyed first, and a line logged while the host closes
    // still has a vector to go to.
    ScriptTestHost host{&GeometryModule, &StreamModule, &CanvasModule, &FileModule, &VideoModule, &SystemModule};
};

}  // namespace

// Runs first: nothing has opened a window yet.
TEST_F(VideoScript, BeforeTheWindowOpens) {
    // The missing window is reported before the arguments are looked at, which is why calls with
    // no arguments at all give the video state error. The failed OpenWindow calls must leave no
    // window behind, or the real one below would be refused. The built-in font advances 6 pixels a
    // character, so "ab" measures 12. The position of 12 after Texture._load is two 4-byte sizes
    // and one 4-byte pixel.
    run({
        {"show([IsWindowOpen()])", "false"},
        {"GetWindowWidth()", Err("GetWindowWidth", "Invalid video state")},
        {"Texture(Canvas(1, 1))", Err("Texture.constructor", "Invalid video state")},
        {"Texture()", Err("Texture.constructor", "Invalid video state")},  // before the count check
        {"DrawPoint()", Err("DrawPoint", "Invalid video state")},
        {"DrawImageEx()", Err("DrawImageEx", "Invalid video state")},
        {"SetVSync(true)", Err("SetVSync", "Invalid video state")},
        {"SetMouseGrab(true)", Err("SetMouseGrab", "Invalid video state")},
        {"show([GetFrameTime(), typeof GetFrameTime(), IsMouseVisible()])", "0 float false"},
        {"SwapFrameBuffers()", Err("SwapFrameBuffers", "Invalid video state")},
        {"DrawText(Font.GetDefault(), \"x\", 0, 0)", Err("DrawText", "Invalid video state")},
        // Fonts need no window until they draw.
        {"show([Font.GetDefault().measure(\"ab\").width])", "12"},
        {"show([typeof GetSupportedVideoModes()])", "array"},
        {"OpenWindow(0, 480, false)", Err("OpenWindow", "Invalid width")},
        {"OpenWindow(640, 0, false)", Err("OpenWindow", "Invalid height")},
        {"OpenWindow(640, 480, 1)", Err("OpenWindow", "Invalid argument 3 'fullscreen', expected a bool")},
        {"OpenWindow(640, 480)", Err("OpenWindow", "Invalid number of arguments (2), expected 3")},
        // The payload is read, then no texture can be made without a window.
        {"local b = bytes([1,0,0,0, 1,0,0,0, 1,2,3,4]); "
         "try { Texture._load(b) } catch (e) { print(e + \" \" + b.tell()) }",
         Err("Texture._load", "Could not create texture") + " 12"},
    });
    // A font measured before the window opens draws once it is open.
    run({{"early <- Font.GetDefault(); show([early.measure(\"Hi\").width])", "12"}});
    // No window_icon.png in the common directory: the platform's icon, and a
    // warning that says where the engine looked.
    run({{"OpenWindow(640, 480, false); show([IsWindowOpen(), GetWindowWidth(), GetWindowHeight(), GetWindowTitle()])",
          "true 640 480 Caldra 2.0"}});
    // The font is in a global slot, since a local would have ended with the snippet that made it.
    // The second character's cell starts at x = 6, so pixel 8 is in its third column. Untouched
    // pixels read as opaque black, 255.
    run({{"DrawText(early, \"Hi\", 0, 0); show([pixel(0, 0) == WHITE, pixel(1, 0), pixel(8, 0) == WHITE])",
          "true 255 true"}});
    EXPECT_FALSE(logged("bla test"));
    // The message holds the full path, so the expected line is built from the same root the engine
    // uses.
    EXPECT_TRUE(logged("No window icon: '" + FsCommonRoot() + "/system/window_icon.png' could not be opened"));
    // Even the same size and mode are refused while a window is open.
    run({{"OpenWindow(640, 480, false)", Err("OpenWindow", "Window already open")}});
}

TEST_F(VideoScript, WindowAndClipRectangle) {
    // The clip rectangle starts as the whole window. The snippets that change it or the title set
    // the old value again, because both outlast the snippet and the later tests draw in the same
    // window. A section from x = 630 and 20 wide ends at 650, past the edge at 640, and is refused
    // as a whole, where Canvas.cloneSection would cut it to fit.
    run({
        {"local r = GetFrameBufferClipRect(); show([r.x, r.y, r.width, r.height])", "0 0 640 480"},
        {"SetFrameBufferClipRect(Rect(10, 20, 100, 50)); local r = GetFrameBufferClipRect(); "
         "show([r.x, r.y, r.width, r.height]); SetFrameBufferClipRect(Rect(0, 0, 640, 480))",
         "10 20 100 50"},
        {R"(SetWindowTitle("Hello"); show([GetWindowTitle(), IsWindowFullscreen()]); SetWindowTitle("Caldra 2.0"))",
         "Hello false"},
        {"SetWindowIcon(Canvas(16, 16)); SetWindowIcon(5)",
         Err("SetWindowIcon", "Invalid argument 1 'icon', expected a Canvas instance")},
        {"SetFrameBufferClipRect(Vec2(0, 0))",
         Err("SetFrameBufferClipRect", "Invalid argument 1 'clip_rect', expected a Rect instance")},
        {"CloneFrameBufferSection(Rect(630, 0, 20, 1))",
         Err("CloneFrameBufferSection", "Could not clone frame buffer section")},
    });
}

// SwapFrameBuffers opens nearly all the drawing snippets because it clears the frame: what earlier
// snippets drew is gone, and a 255 then means that nothing was drawn at that pixel.
TEST_F(VideoScript, DrawingAsReadBack) {
    // The two colours of DrawRect run from left to right; the limits 240 and 16 allow for the
    // blend, which has not quite reached the pure colour at the centre of the edge pixels. The
    // mask multiplies: red 200 under 0x80 is 200 * 128 / 255, about 100, with one step of rounding
    // allowed. An image 100 x 30 at (10, 20) ends at (109, 49), and its neighbours must stay
    // black. In the clipped case only x and y from 100 to 109 are cleared, so (50, 50) stays blue.
    run({
        {"SwapFrameBuffers(); DrawLine(0, 0, 10, 0, RED); show([pixel(0, 0) == RED, pixel(9, 0) == RED, pixel(11, 0)])",
         "true true 255"},
        {"SwapFrameBuffers(); DrawRect(Rect(0, 0, 64, 64), RED, BLUE); local tr = pixel(63, 0); local bl = pixel(0, 63); "
         "show([UnpackBlue(tr) > 240, UnpackRed(tr) < 16, UnpackRed(bl) > 240, pixel(64, 0)])",
         "true true true 255"},
        {"SwapFrameBuffers(); DrawRect(Rect(5, 5, 1, 1), GREEN); show([pixel(5, 5) == GREEN, pixel(6, 5), pixel(5, 6)])",
         "true 255 255"},
        {"SwapFrameBuffers(); DrawRect(Rect(5, 5, 0, 3), GREEN); show([pixel(5, 5)])", "255"},
        {"SwapFrameBuffers(); DrawPoint(7, 8, YELLOW); DrawTriangle(20, 20, 30, 20, 20, 30, BLUE); "
         "show([pixel(7, 8) == YELLOW, pixel(21, 21) == BLUE])",
         "true true"},
        // The mask: WHITE is the default, alpha 0 draws nothing visible.
        {"SwapFrameBuffers(); local t = image(4, 4, CreateColor(200, 100, 50)); DrawImage(t, 5, 5); "
         "DrawImage(t, 15, 5, WHITE); DrawImage(t, 25, 5, 0); DrawImage(t, 35, 5, 0x808080FF); "
         "local half = pixel(36, 6); show([pixel(6, 6) == pixel(16, 6), pixel(26, 6), "
         "UnpackRed(half) >= 99 && UnpackRed(half) <= 101])",
         "true 255 true"},
        {"SwapFrameBuffers(); local t = image(100, 30, RED); DrawImage(t, 10, 20); "
         "show([pixel(10, 20) == RED, pixel(109, 49) == RED, pixel(110, 49), pixel(109, 50), pixel(9, 20)])",
         "true true 255 255 255"},
        {"SwapFrameBuffers(); local c = Canvas(8, 8); c.setPixel(3, 2, RED); local t = Texture(c); "
         "DrawSubImage(t, Rect(3, 2, 2, 2), 50, 50); DrawImageQuad(t, 60, 60, 68, 60, 68, 68, 60, 68); "
         "DrawSubImageQuad(t, Rect(3, 2, 1, 1), 80, 80, 81, 80, 81, 81, 80, 81); "
         "DrawTexturedTriangle(t, 0, 0, 8, 0, 0, 8, 90, 90, 98, 90, 90, 98); "
         "show([pixel(50, 50) == RED, pixel(51, 50), pixel(63, 62) == RED, pixel(80, 80) == RED, pixel(93, 92) == RED])",
         "true 255 true true true"},
        // Clearing honours the clip rectangle.
        {"SwapFrameBuffers(); DrawRect(Rect(0, 0, 640, 480), BLUE); SetFrameBufferClipRect(Rect(100, 100, 10, 10)); "
         "SwapFrameBuffers(); SetFrameBufferClipRect(Rect(0, 0, 640, 480)); show([pixel(105, 105), pixel(50, 50) == BLUE])",
         "255 true"},
        {"DrawRect(Rect(0, 0, 1, 1))", Err("DrawRect", "Invalid number of arguments (1), expected at least 2")},
        {"DrawImage(Canvas(1, 1), 0, 0)", Err("DrawImage", "Invalid argument 1 'image', expected a Texture instance")},
        {R"(DrawLine(0, 0, 1, 1, RED, "x"))", Err("DrawLine", "Invalid argument 6 'col2', expected a integer")},
    });
}

TEST_F(VideoScript, TextureMembers) {
    // A clone has pixels of its own, so updating t leaves d red. With a rectangle, the canvas must
    // have exactly its size, and it must lie inside the texture: 10 x 10 into 11 x 10 fails, and
    // so does x = 15 with a width of 10 in a texture 20 wide. Without a rectangle the canvas must
    // match the whole texture. Width can be read but not set, and the attempt gives the VM's
    // ordinary missing member message.
    run({
        {"local t = image(100, 30, RED); local c = t.createCanvas(); show([t.width, t.height, c.width, c.height, c[0] == RED])",
         "100 30 100 30 true"},
        {"local t = image(3, 4, RED); local d = clone t; t.updatePixels(Canvas(3, 4)); "
         "show([d.createCanvas()[0] == RED, t.createCanvas()[0], typeof d])",
         "true 255 Texture"},
        {"local t = image(20, 20, RED); t.updatePixels(Canvas(10, 10), Rect(5, 5, 10, 10)); "
         "show([t.createCanvas().getPixel(5, 5), t.createCanvas().getPixel(4, 4) == RED])",
         "255 true"},
        {"image(20, 20, RED).updatePixels(Canvas(10, 10), Rect(5, 5, 11, 10))",
         Err("Texture.updatePixels", "Could not update pixels")},
        {"image(20, 20, RED).updatePixels(Canvas(10, 10), Rect(15, 0, 10, 10))",
         Err("Texture.updatePixels", "Could not update pixels")},
        {"image(20, 20, RED).updatePixels(Canvas(2, 2))", Err("Texture.updatePixels", "Could not update pixels")},
        {"image(2, 2, RED).updatePixels(Canvas(2, 2), Vec2(0, 0))",
         Err("Texture.updatePixels", "Invalid argument 2 'dst_rect', expected a Rect instance")},
        {"image(2, 2, RED).width = 3", "the index 'width' does not exist"},
        {R"(show([("" + image(3, 5, RED)).find("(3, 5)>") != null]))", "true"},
        {"Texture(5)", Err("Texture.constructor", "Invalid argument 1 'canvas', expected a Canvas instance")},
    });
}

// The arguments after the image are position, angle in degrees, the two scales and the origin. The
// origin is a point in the source image; it lands on the position, and scaling and turning happen
// about it.
TEST_F(VideoScript, TransformedSpritesAndSmoothTextures) {
    // For the quarter turn a point (x, y) goes to (-y, x): the centre of pixel (3, 0), at (3.5,
    // 0.5), moves to (-0.5, 3.5), which is pixel (99, 103). For the mirrored one, column 0 lies 2
    // to 1 left of the origin; times -2 that is 2 to 4 to the right, so red fills x 52 and 53. For
    // the half turn, the source's second column ends up at x = 8, one row above the position.
    run({
        // Turned a quarter clockwise about its top-left corner: the top row runs downwards.
        {"SwapFrameBuffers(); local c = Canvas(4, 2); c.fill(WHITE); c.setPixel(3, 0, RED); c.setPixel(0, 1, BLUE); "
         "local t = Texture(c); DrawImageEx(t, 100, 100, 90, 1, 1, 0, 0); "
         "show([pixel(99, 103) == RED, pixel(98, 100) == BLUE, pixel(99, 100) == WHITE, pixel(100, 100), pixel(99, 104)])",
         "true true true 255 255"},
        // Mirrored and doubled about the centre; integers and floats alike.
        {"SwapFrameBuffers(); local c = Canvas(4, 2); c.fill(WHITE); c.setPixel(0, 0, RED); local t = Texture(c); "
         "DrawImageEx(t, 50.0, 50, 0, -2, 2.0, 2, 1); "
         "show([pixel(52, 48) == RED, pixel(53, 49) == RED, pixel(51, 48) == WHITE, pixel(54, 48), pixel(46, 51) == WHITE])",
         "true true true 255 true"},
        {"SwapFrameBuffers(); local c = Canvas(8, 8); c.fill(WHITE); c.setPixel(5, 6, GREEN); local t = Texture(c); "
         "DrawSubImageEx(t, Rect(4, 6, 2, 1), 10, 10, 180, 1, 1, 0, 0, 0x808080FF); local p = pixel(8, 9); "
         "local q = pixel(9, 9); show([UnpackGreen(p) >= 127 && UnpackGreen(p) <= 129, UnpackRed(p), "
         "UnpackRed(q) >= 127 && UnpackRed(q) <= 129, pixel(10, 9), pixel(7, 9)])",
         "true 0 true 255 255"},
        {"local t = image(2, 2, RED); local before = t.smooth; t.smooth = true; show([before, t.smooth])", "false true"},
        {"image(2, 2, RED).smooth = 1", Err("Texture._set", "Invalid argument 2 'value', expected a bool")},
        {"image(2, 2, RED).sharp = true", "the index 'sharp' does not exist"},
        {"DrawImageEx(image(2, 2, RED), 0, 0, 0, 1, 1, 0)",
         Err("DrawImageEx", "Invalid number of arguments (7), expected at least 8")},
        {"DrawImageEx(image(2, 2, RED), 0, 0, \"0\", 1, 1, 0, 0)",
         Err("DrawImageEx", "Invalid argument 4 'angle', expected a float")},
        {"DrawSubImageEx(image(2, 2, RED), 5, 0, 0, 0, 1, 1, 0, 0)",
         Err("DrawSubImageEx", "Invalid argument 2 'src_rect', expected a Rect instance")},
        // Nothing to see and nothing raised: a zero scale, a source outside, infinite numbers.
        {"SwapFrameBuffers(); local t = image(2, 2, RED); DrawImageEx(t, 5, 5, 0, 0, 1, 0, 0); "
         "DrawSubImageEx(t, Rect(0, 0, 0, 0), 5, 5, 0, 1, 1, 0, 0); DrawImageEx(t, 5, 5, 1e300 * 1e300, 1, 1, 0, 0); "
         "show([pixel(5, 5)])",
         "255"},
    });
}

TEST_F(VideoScript, FramePacingAndPointer) {
    // Frame time is in seconds and spans two swaps. The sleep is 30 milliseconds, and the lower
    // limit leaves one for timer rounding; the upper one is wide so that a busy machine passes.
    // The pointer is hidden again at the end of its snippet.
    run({
        {"SwapFrameBuffers(); ThreadSleep(30); SwapFrameBuffers(); local t = GetFrameTime(); "
         "show([typeof t, t >= 0.029 && t < 1.0])",
         "float true"},
        // The driver decides whether the setting takes: the query says what it has.
        {"SetVSync(false); show([IsVSyncEnabled()])", "false"},
        {"SetVSync(true); show([typeof IsVSyncEnabled()])", "bool"},
        {"SetVSync(false); SetVSync(1)", Err("SetVSync", "Invalid argument 1 'enabled', expected a bool")},
        {"local was = IsMouseVisible(); SetMouseVisible(true); local shown = IsMouseVisible(); SetMouseVisible(false); "
         "show([was, shown, IsMouseVisible()])",
         "false true false"},
        // Grabbing needs the input focus (tested with real X input); releasing does not.
        {"SetMouseGrab(false); show([IsMouseGrabbed()])", "false"},
        {"SetMouseGrab()", Err("SetMouseGrab", "Invalid number of arguments (0), expected 1")},
    });
}

// The built-in font against its own glyph table: every printable character,
// pixel for pixel, in the colour asked for.
TEST_F(VideoScript, DefaultFontDrawsItsGlyphTable) {
    // The 95 printable ASCII characters, from space to tilde, in code order, so that an index into
    // the string leads back to the character.
    std::string ascii;
    for (char c = 32; c < 127; ++c) ascii += c;
    // The text becomes a string literal in a script, and it contains both the quote and the
    // backslash, which would otherwise end the literal or change the next character.
    auto literal = [](const std::string& text) {
        std::string escaped;
        for (char c : text) escaped += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        return escaped;
    };
    // Split as 47 and 48 characters. At 6 pixels each the longer line takes 288, which with the
    // left margin of 3 ends at 291, and two lines of 11 from y = 4 end at 26, so everything fits
    // in the 300 x 30 section.
    const std::string draw = "SwapFrameBuffers(); DrawText(Font.GetDefault(), \"" + literal(ascii.substr(0, 47)) + "\\n" +
                             literal(ascii.substr(47)) + "\", 3, 4, 0x00FF00FF); "
                             "CloneFrameBufferSection(Rect(0, 0, 300, 30)).createCanvas().save(\"/data/ascii.png\")";
    run({{draw.c_str(), ""}});
    // The picture leaves the script through a file, so the comparison below can run in native code
    // on every pixel.
    Ref<File> file = Ref<File>::adopt(FsOpenFile("/data/ascii.png", File::In));
    ASSERT_TRUE(file);
    Ref<Canvas> shot = Ref<Canvas>::adopt(LoadImage(file.get()));
    ASSERT_TRUE(shot);
    // Counts the differing pixels so that only the first five are reported.
    int wrong = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            // Which character's cell (x, y) falls in, if any.
            bool set = false;
            const int32_t line = (y - 4) / kDefaultLineHeight, inLine = (y - 4) % kDefaultLineHeight;
            if (y >= 4 && line < 2 && x >= 3) {
                const size_t index = size_t((x - 3) / kDefaultAdvance) + (line ? 47 : 0);
                // The first line ends at its own 47 characters. Without this limit the cells to
                // its right, from x = 285 on, would be taken for the first characters of the
                // second line.
                const size_t end = line ? ascii.size() : 47;
                if (index < end) set = DefaultGlyphPixel(uint8_t(ascii[index]), (x - 3) % kDefaultAdvance, inLine);
            }
            const Color expected = set ? 0x00FF00FFu : 0x000000FFu;
            // Alpha is set to 255 before comparing, so only red, green and blue count. Background
            // pixels are checked as well, which catches marks outside the glyphs.
            if ((shot->getPixel(x + y * 300) | 0xFF) != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << shot->getPixel(x + y * 300);
        }
    // Outside ASCII: the missing-glyph box, one per character (bad UTF-8 bytes each one).
    run({{"SwapFrameBuffers(); DrawText(Font.GetDefault(), \"\\xE2\\x82\\xAC\\xFF!\", 0, 0); "
          "local s = \"\"; for (local x = 0; x < 18; x++) s += pixel(x, 0) == WHITE ? \"#\" : \".\"; "
          "s += \" \"; for (local x = 0; x < 18; x++) s += pixel(x, 3) == WHITE ? \"#\" : \".\"; print(s)",
          "#####.#####...#... #...#.#...#...#..."}});
}

TEST_F(VideoScript, Fonts) {
    // Copied into the data directory so that Font.Load can find it by its plain name. The test
    // needs this font installed: the copy throws when the source is missing.
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "data" / "sans.ttf",
                  fs::copy_options::overwrite_existing);
    {
        std::FILE* bad = std::fopen((root / "data" / "bad.ttf").c_str(), "wb");
        ASSERT_NE(bad, nullptr);
        std::fputs("\x00\x01\x00\x00 not really a font, only its first four bytes", bad);
        std::fclose(bad);
    }
    // The size of a text is its widest line by its number of lines: "ab\ncdef\n" is 4 * 6 = 24
    // wide, and the newline at the end opens a third line, so it is 3 * 11 = 33 high. An empty
    // text has no height either. A tab takes four cells, so "a\tb" is 6 + 24 + 6 = 36. For the
    // loaded font the width is only held to a range, while the line height is exact. Sizes of 0
    // and 513 are both refused, before any font is made.
    run({
        {"local f = Font.GetDefault(); show([typeof f, f.lineHeight, f.pixelSize, "
         "(\"\" + f).find(\"(default, 9)>\") != null])",
         "Font 11 9 true"},
        {"local f = Font.GetDefault(); local r = f.measure(\"abc\"); local s = f.measure(\"ab\\ncdef\\n\"); "
         "local e = f.measure(\"\"); show([r.x, r.y, r.width, r.height, s.width, s.height, e.width, e.height, "
         "f.measure(\"a\\tb\").width])",
         "0 0 18 11 24 33 0 0 36"},
        {"local f = Font.Load(\"sans.ttf\", 16); local r = f.measure(\"Hello\"); "
         "show([typeof f, f.pixelSize, f.lineHeight, r.width > 30 && r.width < 50, r.height, "
         "f.measure(\"Hello\\nHello\").height, (\"\" + f).find(\"(loaded, 16)>\") != null])",
         "Font 16 19 true 19 38 true"},
        // Through any root, and from a stream.
        {"local f = Font.LoadFromStream(OpenFile(\"/data/sans.ttf\"), 12); show([f.lineHeight])", "14"},
        {"Font.Load(\"missing.ttf\", 16)", Err("Font.Load", "Could not open file")},
        {"Font.Load(\"bad.ttf\", 16)", Err("Font.Load", "Could not load font")},
        {"Font.LoadFromStream(bytes([1, 2, 3]), 16)", Err("Font.LoadFromStream", "Could not load font")},
        {"Font.Load(\"sans.ttf\", 0)", Err("Font.Load", "Invalid pixel size")},
        {"Font.Load(\"sans.ttf\", 513)", Err("Font.Load", "Invalid pixel size")},
        {"Font.Load(\"sans.ttf\")", Err("Font.Load", "Invalid number of arguments (1), expected 2")},
        {"Font.GetDefault(1)", Err("Font.GetDefault", "Invalid number of arguments (1), expected 0")},
        {"Font.GetDefault().measure(5)", Err("Font.measure", "Invalid argument 1 'text', expected a string")},
        {"Font.GetDefault().size", "the index 'size' does not exist"},
        {"DrawText(5, \"x\", 0, 0)", Err("DrawText", "Invalid argument 1 'font', expected a Font instance")},
        {"DrawText(Font.GetDefault(), \"x\", 0)", Err("DrawText", "Invalid number of arguments (3), expected at least 4")},
        {"DrawText(Font.GetDefault(), \"x\", 0, 0, \"red\")",
         Err("DrawText", "Invalid argument 5 'color', expected a integer")},
        // A character the face lacks is a box; text draws where it is put, in its colour.
        {"SwapFrameBuffers(); local f = Font.Load(\"sans.ttf\", 16); DrawText(f, \"\\xE4\\xB8\\xAD\", 10, 10, RED); "
         "local lit = 0; for (local y = 0; y < 30; y++) for (local x = 0; x < 30; x++) if (pixel(x, y) == RED) lit++; "
         "show([lit > 16, pixel(9, 9)])",
         "true 255"},
    });
}

TEST_F(VideoScript, TextureDumpPayload) {
    // Texture._dump writes the class name too: 4 bytes of length, 7 of "Texture", 8 of width and
    // height and 3 * 5 * 4 = 60 of pixels make 79. Texture._load starts after the name, at the
    // width. In the full dump the marker and the tag 400, stored as 90010000, come before that.
    // Index 14 is the last pixel of 3 x 5, so its colour shows that the payload came back to its
    // end.
    run({
        {"local b = Blob(); Texture._dump(image(3, 5, RED), b); show([b.getSize()])", "79"},
        {"Texture._dump(image(3, 5, RED), 1)", Err("Texture._dump", "Invalid argument 2 'stream', expected a Stream instance")},
        {"Texture._load(bytes([3,0,0,0, 5,0,0,0]))", Err("Texture._load", "Read error")},
        {"Texture._load(bytes([3,0,0,0, 0,0,0,0]))", Err("Texture._load", "Invalid dimensions")},
        {"print(hex(dumped(image(1, 1, 0x11223344))))", "B4F89BD8900100000700000054657874757265010000000100000011223344"},
        {"local b = dumped([image(3, 5, BLUE)]); b.seek(0); local t = LoadObject(b)[0]; "
         "show([t.width, t.height, t.createCanvas()[14] == BLUE])",
         "3 5 true"},
    });
}

TEST_F(VideoScript, DefaultIconIsTakenFromTheCommonDirectory) {
    // A second window for this test only: the engine never closes its window.
    DeinitVideo();
    // Starting the video state again is what lets OpenWindow succeed a second time. This test
    // comes last because it takes away the window that the others draw in.
    ASSERT_TRUE(InitVideo(videoLog)) << SDL_GetError();
    Ref<Canvas> icon = Ref<Canvas>::adopt(new Canvas(16, 16));
    Ref<Blob> png = Ref<Blob>::adopt(new Blob());
    ASSERT_TRUE(SaveImage(png.get(), *icon));
    // The file has to be there before OpenWindow runs, and it must not exist in the first test,
    // which expects the warning about it.
    FILE* file = std::fopen((root / "common" / "system" / "window_icon.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(png->buffer, 1, png->size, file);
    // Closing writes out the buffered bytes, so the engine finds a complete image when it opens
    // the file.
    std::fclose(file);
    // The width of 320 shows that this is the new window and not the earlier one of 640.
    run({{"OpenWindow(320, 240, false); show([GetWindowWidth()])", "320"}});
    EXPECT_TRUE(logged("bla test"));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A filter that leaves out BeforeTheWindowOpens leaves the drawing tests without a window,
    // since only that test opens theirs.
    return RUN_ALL_TESTS();
}
