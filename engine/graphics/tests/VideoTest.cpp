// The video device on a real GL context (Xvfb + Mesa): every pixel a
// primitive touches is read back with glReadPixels.
#include <gtest/gtest.h>

#include <SDL_opengl.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "core/tests/VirtualDisplay.h"
#include "core/Log.h"
#include "geometry/Rect.h"
#include "graphics/Canvas.h"
#include "graphics/Font.h"
#include "io/Blob.h"
#include "graphics/Texture.h"
#include "graphics/Video.h"

namespace {

// The tests size their loops and clip rectangles from these two, but several also write 639 and
// 479 as literals, so a new window size means changing those too.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// A Color packs red in the top byte, then green, blue and alpha in the lowest. The shifts by 24,
// 16 and 8 in the tests pick out red, green and blue.
constexpr Color kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kGreen = 0x00FF00FFu, kWhite = 0xFFFFFFFFu;

// Static storage keeps the log alive from InitVideo until DeinitVideo runs in TearDown.
Log testLog;

// One window for the whole program, as in the engine.
class VideoEnvironment : public ::testing::Environment {
public:
    // The order matters: a display has to exist before the video device can start, and the window
    // comes last. A failed ASSERT here is fatal, and GoogleTest then runs no tests, so none of
    // them draws without a context.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(EnsureVirtualDisplay(error)) << error;
        ASSERT_TRUE(InitVideo(testLog));
        ASSERT_TRUE(OpenVideoWindow(kWidth, kHeight, false));
    }
    void TearDown() override { DeinitVideo(); }
};

// The frame as drawn so far, top row first, as colours. Frame-buffer alpha
// is not compared (the visual may have none).
std::vector<Color> ReadFrame() {
    // With batching on, primitives may still be waiting to be sent. Without this flush
    // glReadPixels would miss them.
    FlushVideo();
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
    // Alignment 1 makes GL pack the rows without gaps, which the index arithmetic below relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<Color> frame(size_t(kWidth) * kHeight);
    // GL returns the bottom row first, so row y comes from GL row 479 - y: frame row 0 is read
    // from GL row 479. Alpha is forced to 0xFF, so expected colours must be opaque to compare
    // equal.
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            frame[size_t(y) * kWidth + x] = ColorFromBytes(&bytes[(size_t(kHeight - 1 - y) * kWidth + x) * 4]) | 0xFF;
    return frame;
}

// There is no bounds check: x must lie in 0 to 639 and y in 0 to 479.
Color At(const std::vector<Color>& frame, int32_t x, int32_t y) { return frame[size_t(y) * kWidth + x]; }

// Starts every test on a black frame with the whole window as clip rectangle.
class VideoTest : public ::testing::Test {
protected:
    // The clip rectangle is reset before the swap because the clear after a swap is limited to it.
    // In the other order, a small rectangle left by an earlier test would keep old pixels outside
    // it.
    void SetUp() override {
        SetVideoBatching(true);
        SetClipRect(Rect{0, 0, kWidth - 1, kHeight - 1});
        SwapVideoBuffers();
    }
};

// Ref adopts the reference CreateTexture hands over, so the texture is released with the last Ref.
// A refused texture gives an empty Ref, which callers can test.
Ref<Texture> TextureOf(const Canvas& canvas) { return Ref<Texture>::adopt(CreateTexture(canvas)); }

// A canvas whose pixels name their position: red = x, green = y, blue 0x80.
Ref<Canvas> NumberedCanvas(int32_t width, int32_t height) {
    // Positions stay distinct only up to 256 pixels a side: a larger x loses its high bits and a
    // larger y spills into red. Pixel (3, 5) becomes 0x030580FF. Alpha is 0xFF, so these images
    // are opaque.
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(width, height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) canvas->setPixel(x + y * width, Color(x) << 24 | Color(y) << 16 | 0x80FF);
    return canvas;
}

// Every pixel inside `area` has `inside`, every other pixel is black.
void ExpectOnly(const std::vector<Color>& frame, const Rect& area, Color inside, const char* what) {
    // Only the first five mismatches are reported, so a wholly wrong frame does not flood the log.
    int wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // An invalid rectangle counts as empty, so the whole frame must then be black.
            const bool in = area.isValid() && area.containsPoint(x, y);
            const Color expected = in ? inside : 0x000000FFu;
            // The counter moves only on a mismatch, because && skips the increment when the
            // colours agree.
            if (At(frame, x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << At(frame, x, y)
                              << ", expected " << expected;
        }
}

// The texel the padding at storage position p repeats, for an image side n in storage side t.
int32_t PaddingSource(int32_t p, int32_t n, int32_t t) {
    // Positions inside the image map to themselves. The padding is split in half, and an odd count
    // gives the extra texel to the nearer side. With n = 5 and t = 8 the padding is 5, 6 and 7: 5
    // and 6 repeat texel 4, and 7 repeats texel 0.
    if (p < n) return p;
    return p < n + (t - n + 1) / 2 ? n - 1 : 0;
}

// Reads the entire storage, padding included, straight from GL and compares it with the image
// through PaddingSource on both axes. Unlike in ReadFrame no row is flipped: textures are stored
// top row first. The texture stays bound afterwards. The ASSERT leaves only this helper, so the
// calling test goes on.
void ExpectEdgeRepeatingPadding(const Texture& texture, const Canvas& image) {
    std::vector<uint8_t> storage(size_t(texture.texWidth) * texture.texHeight * 4);
    glBindTexture(GL_TEXTURE_2D, texture.glName);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, storage.data());
    for (int32_t y = 0; y < texture.texHeight; ++y)
        for (int32_t x = 0; x < texture.texWidth; ++x) {
            const Color texel = ColorFromBytes(&storage[(size_t(y) * texture.texWidth + x) * 4]);
            const int32_t sx = PaddingSource(x, image.width, texture.texWidth);
            const int32_t sy = PaddingSource(y, image.height, texture.texHeight);
            ASSERT_EQ(texel, image.getPixel(sx + sy * image.width))
                << image.width << "x" << image.height << " texel " << x << "," << y;
        }
}

}  // namespace

TEST_F(VideoTest, ClipRectangleReadsBackAndMapsToTheScissorBox) {
    EXPECT_EQ(GetClipRect(), (Rect{0, 0, kWidth - 1, kHeight - 1}));
    // Rect corners are inclusive, so this is 109 - 10 + 1 = 100 wide and 69 - 20 + 1 = 50 high.
    SetClipRect(Rect{10, 20, 109, 69});
    EXPECT_EQ(GetClipRect(), (Rect{10, 20, 109, 69}));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 10);
    // GL measures the scissor box from the bottom of the window, so its lower edge is 480 - 69 - 1
    // = 410.
    EXPECT_EQ(box[1], kHeight - 69 - 1);
    EXPECT_EQ(box[2], 100);
    EXPECT_EQ(box[3], 50);
    // A negative size is refused by GL: the previous box stays.
    SetClipRect(Rect{50, 50, 40, 60});
    // The refused rectangle would have been 40 - 50 + 1 = -9 wide. GetClipRect must report the box
    // still in force, not the one last asked for.
    EXPECT_EQ(GetClipRect(), (Rect{10, 20, 109, 69}));
}

TEST_F(VideoTest, DrawRectCoversExactlyItsPixels) {
    // The valid cases are single pixels, among them two opposite window corners, strips one pixel
    // thick, the full window, and rectangles hanging over two corners. An edge that is off by one
    // adds or loses a row or column in them.
    const Rect cases[] = {
        {10, 20, 19, 29}, {0, 0, 0, 0}, {639, 479, 639, 479}, {5, 7, 5, 7}, {100, 3, 300, 3}, {3, 100, 3, 300},
        {0, 0, kWidth - 1, kHeight - 1}, {-10, -10, 4, 4}, {630, 470, 700, 500},
        {20, 20, 19, 30},  // x2 < x1: nothing
        {20, 20, 30, 19},  // y2 < y1: nothing
    };
    for (const Rect& rect : cases) {
        // The swap clears the previous case's rectangle, which ExpectOnly would otherwise report
        // as stray pixels.
        SwapVideoBuffers();
        VideoDrawRect(rect, kRed, kRed, kRed, kRed);
        // The part outside the window cannot be read back, so the expected area is cut to it:
        // {-10, -10, 4, 4} leaves {0, 0, 4, 4}. An invalid rectangle is passed on unchanged and
        // ExpectOnly takes it as empty.
        const Rect covered = rect.isValid() ? IntersectRects(rect, Rect{0, 0, kWidth - 1, kHeight - 1}) : rect;
        ExpectOnly(ReadFrame(), covered, kRed, "rect");
    }
}

TEST_F(VideoTest, DrawRectCornerColours) {
    // The second colour belongs to the top-right corner. Blue there and red elsewhere shows a
    // swapped or mirrored corner.
    VideoDrawRect(Rect{0, 0, 63, 63}, kRed, kBlue, kRed, kRed);
    const std::vector<Color> frame = ReadFrame();
    // The blue byte is masked out because a corner pixel is sampled slightly inside the rectangle
    // and may already hold a trace of the neighbouring corner's colour. The checks below use
    // limits for the same reason.
    EXPECT_EQ(At(frame, 0, 0) & 0xFFFF00FF, kRed & 0xFFFF00FF);
    EXPECT_GT((At(frame, 63, 0) >> 8) & 0xFF, 0xF0u);  // blue top-right
    EXPECT_LT(At(frame, 63, 0) >> 24, 0x10u);
    EXPECT_LT((At(frame, 0, 63) >> 8) & 0xFF, 0x10u);  // red bottom-left
}

TEST_F(VideoTest, PointsAndLinesKeepTheirOwnColoursAfterAnImage) {
    Ref<Canvas> canvas = NumberedCanvas(8, 8);
    Ref<Texture> texture = TextureOf(*canvas);
    ASSERT_TRUE(texture);
    // The image comes first with a grey mask, so a texture or mask left active would tint the line
    // and the point that follow.
    VideoDrawImage(*texture, 200, 200, 0x808080FFu);
    VideoDrawLine(0, 0, 10, 0, kRed, kRed);
    VideoDrawPoint(20, 20, kGreen);
    const std::vector<Color> frame = ReadFrame();
    EXPECT_EQ(At(frame, 0, 0), kRed);
    // Only pixels up to x = 9 are checked. Under GL's line rule the pixel at the end point is not
    // necessarily drawn, so x = 10 is left open.
    EXPECT_EQ(At(frame, 9, 0), kRed);
    EXPECT_EQ(At(frame, 20, 20), kGreen);
    EXPECT_EQ(At(frame, 21, 20), 0x000000FFu);
}

TEST_F(VideoTest, TextureStorageIsPaddedToPowersOfTwo) {
    struct Case {
        int32_t width, height, texWidth, texHeight;
    } cases[] = {{100, 30, 128, 32}, {64, 64, 64, 64}, {1, 1, 1, 1}, {65, 2, 128, 2}, {3, 5, 4, 8}};
    for (const Case& c : cases) {
        Ref<Canvas> canvas = NumberedCanvas(c.width, c.height);
        Ref<Texture> texture = TextureOf(*canvas);
        ASSERT_TRUE(texture) << c.width;
        EXPECT_EQ(texture->texWidth, c.texWidth);
        // Storage size and image size are separate values. Drawing and reading back go by the
        // image size, and the storage size only sets where the padding ends.
        EXPECT_EQ(texture->texHeight, c.texHeight);
        EXPECT_EQ(texture->getWidth(), c.width);
        EXPECT_EQ(texture->getHeight(), c.height);
        // The padding repeats the edges: the nearer half the right (bottom)
        // one, the far half, where samples left of (above) the image wrap
        // to, the left (top) one.
        ExpectEdgeRepeatingPadding(*texture, *canvas);
        // Read back, the image comes without its padding.
        Ref<Canvas> back = Ref<Canvas>::adopt(texture->createCanvas());
        // The sizes are asserted first, since the memcmp below would read past the end of a
        // smaller canvas. It compares alpha as well.
        ASSERT_EQ(back->width, c.width);
        ASSERT_EQ(back->height, c.height);
        EXPECT_EQ(std::memcmp(back->pixels, canvas->pixels, canvas->byteCount()), 0);
    }
    // One texel more than the device allows must give an empty Ref rather than a texture.
    const int32_t tooWide = GlDevice().maxTextureSize + 1;
    Ref<Canvas> wide = Ref<Canvas>::adopt(new Canvas(tooWide, 1));
    EXPECT_FALSE(TextureOf(*wide));
}

TEST_F(VideoTest, DrawImageMapsOneTexelToEachPixel) {
    Ref<Canvas> canvas = NumberedCanvas(100, 30);
    Ref<Texture> texture = TextureOf(*canvas);
    ASSERT_TRUE(texture);
    VideoDrawImage(*texture, 10, 20, kWhite);
    const std::vector<Color> frame = ReadFrame();
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // The image is 100 x 30 at (10, 20), so its last column is 10 + 100 - 1 = 109 and its
            // last row is 20 + 30 - 1 = 49. A white mask leaves the texels unchanged, so an exact
            // comparison is possible.
            const bool inside = x >= 10 && x <= 109 && y >= 20 && y <= 49;
            const Color expected = inside ? canvas->getPixel((x - 10) + (y - 20) * 100) : kOpaqueBlack;
            ASSERT_EQ(At(frame, x, y), expected) << x << "," << y;
        }
}

TEST_F(VideoTest, SubImagesTakeTheirSection) {
    Ref<Canvas> canvas = NumberedCanvas(100, 30);
    Ref<Texture> texture = TextureOf(*canvas);
    // The corners are inclusive: columns 40 to 49 and rows 10 to 14 make a section of 10 x 5
    // pixels.
    VideoDrawSubImage(*texture, Rect{40, 10, 49, 14}, 300, 300, kWhite);
    VideoDrawSubImage(*texture, Rect{40, 10, 39, 14}, 0, 0, kWhite);  // invalid: nothing
    // Quad corners run clockwise from the top left and lie on pixel edges, unlike the inclusive
    // Rect. 400 to 410 therefore spans ten pixels, matching texels 0 to 9 one to one.
    const int32_t corners[8] = {400, 100, 410, 100, 410, 105, 400, 105};
    VideoDrawSubImageQuad(*texture, Rect{0, 0, 9, 4}, corners, kWhite);
    const std::vector<Color> frame = ReadFrame();
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            EXPECT_EQ(At(frame, 300 + x, 300 + y), canvas->getPixel(40 + x + (10 + y) * 100));
            EXPECT_EQ(At(frame, 400 + x, 100 + y), canvas->getPixel(x + y * 100));
        }
    // Column 310 is the first one past the section, so a section drawn one texel too wide shows
    // here.
    EXPECT_EQ(At(frame, 310, 300), kOpaqueBlack);
    EXPECT_EQ(At(frame, 0, 0), kOpaqueBlack);
}

TEST_F(VideoTest, MaskModulatesEveryChannel) {
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(4, 4));
    // 0xC8 is 200, so a half mask should give about 100 in each colour channel.
    canvas->fill(0xC8C8C8FFu);
    Ref<Texture> texture = TextureOf(*canvas);
    VideoDrawRect(Rect{0, 200, 639, 210}, kBlue, kBlue, kBlue, kBlue);
    VideoDrawImage(*texture, 10, 10, kWhite);
    VideoDrawImage(*texture, 20, 10, 0x808080FFu);
    VideoDrawImage(*texture, 30, 200, 0xFFFFFF80u);  // half over the blue band
    VideoDrawImage(*texture, 40, 200, 0xFFFFFF00u);  // invisible
    const std::vector<Color> frame = ReadFrame();
    EXPECT_EQ(At(frame, 11, 11), 0xC8C8C8FFu);
    const Color half = At(frame, 21, 11);
    // Alpha is left out because ReadFrame sets it to 0xFF. The tolerance of 2 covers rounding, as
    // 0x80 is slightly more than half of 255.
    for (int shift : {8, 16, 24}) EXPECT_NEAR(int((half >> shift) & 0xFF), 0xC8 / 2, 2) << shift;
    const Color blended = At(frame, 31, 201);
    // The band has no red, so red is 200 / 2 = 100. Blue mixes both layers: (200 + 255) / 2 = 227.
    EXPECT_NEAR(int(blended >> 24), 0xC8 / 2, 2);
    EXPECT_NEAR(int((blended >> 8) & 0xFF), (0xC8 + 0xFF) / 2, 2);
    EXPECT_EQ(At(frame, 41, 201), kBlue);
}

TEST_F(VideoTest, UpdatePixelsChecksItsArea) {
    // A new canvas starts opaque black, which the checks for untouched pixels below depend on.
    Ref<Canvas> image = Ref<Canvas>::adopt(new Canvas(20, 20));
    Ref<Texture> texture = TextureOf(*image);
    Ref<Canvas> patch = Ref<Canvas>::adopt(new Canvas(10, 10));
    patch->fill(kRed);
    // An area is accepted only if it has the patch's size of 10 x 10 and lies within the 20 x 20
    // image. {5, 5, 15, 14} is eleven wide, {15, 0, 24, 9} runs past column 19, and {10, 10, 19,
    // 19} just fits.
    struct Case {
        Rect rect;
        bool ok;
    } cases[] = {
        {{5, 5, 14, 14}, true},   {{5, 5, 15, 14}, false}, {{15, 0, 24, 9}, false},
        {{-1, 0, 8, 9}, false},   {{10, 10, 19, 19}, true}, {{14, 14, 5, 5}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(texture->updatePixels(*patch, &c.rect), c.ok) << c.rect.x1 << "," << c.rect.x2;
    // A null area stands for the whole image, so the patch has to be 20 x 20 and this one is
    // refused.
    EXPECT_FALSE(texture->updatePixels(*patch, nullptr));  // the whole 20 x 20 image
    Ref<Canvas> back = Ref<Canvas>::adopt(texture->createCanvas());
    EXPECT_EQ(back->getPixel(5 + 5 * 20), kRed);
    // Column 4 lies just left of the first accepted area, so it shows that neither the accepted
    // nor the refused updates wrote there.
    EXPECT_EQ(back->getPixel(4 + 5 * 20), kOpaqueBlack);
    EXPECT_EQ(back->getPixel(19 + 19 * 20), kRed);
    ASSERT_TRUE(texture->updatePixels(*image, nullptr));
    back = Ref<Canvas>::adopt(texture->createCanvas());
    EXPECT_EQ(back->getPixel(5 + 5 * 20), kOpaqueBlack);
}

TEST_F(VideoTest, UpdatePixelsAfterPendingDrawsKeepsThemOld) {
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(4, 4));
    canvas->fill(kGreen);
    Ref<Texture> texture = TextureOf(*canvas);
    // This sprite may still be waiting in the batch when the texture changes. It must show the
    // texels from the time of the call, so the update may affect later draws only.
    VideoDrawImage(*texture, 0, 0, kWhite);
    canvas->fill(kRed);
    ASSERT_TRUE(texture->updatePixels(*canvas, nullptr));
    VideoDrawImage(*texture, 10, 0, kWhite);
    const std::vector<Color> frame = ReadFrame();
    EXPECT_EQ(At(frame, 1, 1), kGreen);
    EXPECT_EQ(At(frame, 11, 1), kRed);
}

TEST_F(VideoTest, ClipRectangleLimitsDrawingAndClearing) {
    VideoDrawRect(Rect{0, 0, 639, 479}, kBlue, kBlue, kBlue, kBlue);
    // The rectangle is inclusive on all four sides: pixels 100 and 199 turn red while 99 and 200
    // keep the blue.
    SetClipRect(Rect{100, 100, 199, 149});
    VideoDrawRect(Rect{0, 0, 639, 479}, kRed, kRed, kRed, kRed);
    std::vector<Color> frame = ReadFrame();
    EXPECT_EQ(At(frame, 100, 100), kRed);
    EXPECT_EQ(At(frame, 199, 149), kRed);
    EXPECT_EQ(At(frame, 99, 100), kBlue);
    EXPECT_EQ(At(frame, 200, 149), kBlue);
    EXPECT_EQ(At(frame, 199, 150), kBlue);
    // Clearing after the swap is limited to the clip rectangle: a frame that
    // draws nothing is black inside it.
    SwapVideoBuffers();
    frame = ReadFrame();
    for (int32_t y = 100; y <= 149; ++y)
        for (int32_t x = 100; x <= 199; ++x) ASSERT_EQ(At(frame, x, y), kOpaqueBlack) << x << "," << y;
}

TEST_F(VideoTest, FrameBufferCopyFlipsRowsIntoTextureOrder) {
    Ref<Canvas> canvas = NumberedCanvas(40, 30);
    Ref<Texture> source = TextureOf(*canvas);
    VideoDrawImage(*source, 50, 60, kWhite);
    // No flush comes before the copy, so the image just drawn must reach the frame buffer as part
    // of this call. The section is 84 - 55 + 1 = 30 wide and 81 - 62 + 1 = 20 high.
    Ref<Texture> copy = Ref<Texture>::adopt(CloneFrameBuffer(Rect{55, 62, 84, 81}));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getWidth(), 30);
    EXPECT_EQ(copy->getHeight(), 20);
    // The copy gets padded storage like a texture made from a canvas: 30 columns go into 32.
    EXPECT_EQ(copy->texWidth, 32);
    Ref<Canvas> back = Ref<Canvas>::adopt(copy->createCanvas());
    // The image starts at (50, 60) and the section at (55, 62), so pixel (x, y) of the copy is
    // canvas pixel (5 + x, 2 + y). Alpha is set to 0xFF because the frame buffer may not store it.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x)
            ASSERT_EQ(back->getPixel(x + y * 30) | 0xFF, canvas->getPixel(5 + x + (2 + y) * 40)) << x << "," << y;
    // Drawn back at the same place, it reproduces the section.
    const std::vector<Color> before = ReadFrame();
    VideoDrawImage(*copy, 55, 62, kWhite);
    EXPECT_EQ(ReadFrame(), before);

    // These sections start left of the window, end one column or one row past it, or are inverted.
    // The full window is the largest that is accepted, as checked last.
    const Rect refused[] = {{-1, 0, 10, 10}, {0, 0, kWidth, 10}, {0, 0, 10, kHeight}, {10, 10, 9, 20}};
    for (const Rect& section : refused) EXPECT_FALSE(Ref<Texture>::adopt(CloneFrameBuffer(section))) << section.x1;
    EXPECT_TRUE(Ref<Texture>::adopt(CloneFrameBuffer(Rect{0, 0, kWidth - 1, kHeight - 1})));
}

// Draws a frame that mixes every primitive, overlapping and blended, with
// textures switching in between.
// Draws a frame of primitives of one kind (0 to 10), or of all kinds mixed
// (-1): overlapping, blended, with textures and masks switching between them.
// `big` is too large to share the atlas the small ones are batched from.
void DrawBusyFrame(const Texture& a, const Texture& b, const Texture& big, int onlyKind) {
    // The fixed seed makes two calls with the same arguments draw the same primitives, so their
    // frames can be compared pixel by pixel.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        // The low bits of such a generator repeat quickly, so the lowest eight are dropped. That
        // leaves 24 bits, exactly enough for the largest range used below, 1 << 24.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>((seed >> 8) % range);
    };
    for (int i = 0; i < 3000; ++i) {
        // x runs from -30 to 669 and y from -30 to 509, so primitives also cross the window's
        // edges.
        const int32_t x = next(700) - 30, y = next(540) - 30;
        const Color color = (uint32_t(next(1 << 24)) << 8) | uint32_t(next(256));
        // The values 13, 14 and 15 share kind 13. In 3000 steps the other kinds come up 187 or 188
        // times and kind 13 comes up 561 times.
        const int kind = std::min(i % 16, 13);
        // The skip comes after the position and colour are drawn from the generator but before a
        // case takes its own numbers. A single kind's frame is thus not a subset of the mixed one,
        // which does no harm as only equal kinds are compared.
        if (onlyKind >= 0 && kind != onlyKind) continue;
        switch (i % 16) {
            case 0: VideoDrawPoint(x, y, color); break;
            case 1: VideoDrawLine(x, y, x + next(60) - 30, y + next(60) - 30, color, ~color | 0xFF); break;
            case 2: VideoDrawTriangle(x, y, x + next(50), y + 3, x + 7, y + next(50), color, kWhite, color); break;
            // The random sizes are never negative, so the rectangle is valid. Its last corner is
            // half transparent, which makes the result depend on what lies beneath.
            case 3: VideoDrawRect(Rect{x, y, x + next(40), y + next(40)}, color, kBlue, color, 0x00FF0080u); break;
            case 4: {
                // Texels and corners are x, y pairs in the same order. Column 31 lies beyond the
                // 24 columns of the test's second texture, so the triangle also samples padding.
                const int32_t texels[6] = {0, 0, 31, 0, 0, 31};
                const int32_t corners[6] = {x, y, x + 40, y + 5, x + 3, y + 37};
                VideoDrawTexturedTriangle(b, texels, corners, color);
                break;
            }
            case 5: VideoDrawSubImage(a, Rect{3, 2, 20, 17}, x, y, color); break;
            case 6: {
                const int32_t corners[8] = {x, y, x + 30, y + 4, x + 26, y + 33, x - 2, y + 29};
                VideoDrawImageQuad(a, corners, color);
                break;
            }
            case 7: {
                // Twelve pixels for twelve texels a side keeps this quad at its original size.
                const int32_t corners[8] = {x, y, x + 12, y, x + 12, y + 12, x, y + 12};
                VideoDrawSubImageQuad(b, Rect{0, 0, 11, 11}, corners, 0xFFFFFFA0u);
                break;
            }
            case 8: VideoDrawImage(a, x, y, kWhite); break;  // alone, one long batch of sprites
            case 9: VideoDrawSubImage(b, Rect{2, 3, 17, 30}, x, y, 0xFFFFFFC0u); break;
            case 10: VideoDrawSubImage(b, Rect{20, 30, 31, 63}, x, y, kWhite); break;  // into the padding
            case 11: VideoDrawSubImage(b, Rect{26, 58, 40, 70}, x, y, kWhite); break;  // wraps past the storage
            case 12: VideoDrawImage(big, x, y, (i % 3) ? kWhite : color); break;
            // Steps 13, 14 and 15 use a, b and a, so the texture changes between neighbouring
            // sprites of this kind.
            default: VideoDrawImage((i & 1) ? a : b, x, y, (i % 3) ? kWhite : color); break;
        }
    }
}

TEST_F(VideoTest, BatchedDrawingEqualsOneBeginEndPerPrimitive) {
    Ref<Canvas> ca = NumberedCanvas(32, 32);
    Ref<Canvas> cb = NumberedCanvas(24, 40);
    // One pixel in three is translucent white, so overlapping sprites give different colours if
    // the batch changes their order.
    for (int32_t i = 0; i < cb->pixelCount(); i += 3) cb->setPixel(i, 0xFFFFFF40u);
    // 150 columns need storage 256 wide, against 32 for the other two textures.
    Ref<Canvas> cbig = NumberedCanvas(150, 20);
    Ref<Texture> a = TextureOf(*ca), b = TextureOf(*cb), big = TextureOf(*cbig);

    for (int kind = -1; kind <= 13; ++kind) {
        // The unbatched frame is the reference. The swap after it gives the batched run the same
        // black start.
        SetVideoBatching(false);
        DrawBusyFrame(*a, *b, *big, kind);
        const std::vector<Color> immediate = ReadFrame();
        SwapVideoBuffers();
        SetVideoBatching(true);
        DrawBusyFrame(*a, *b, *big, kind);
        const std::vector<Color> batched = ReadFrame();
        SwapVideoBuffers();

        size_t differing = 0;
        for (size_t i = 0; i < immediate.size(); ++i) differing += immediate[i] != batched[i];
        EXPECT_EQ(differing, 0u) << "kind " << kind;
        // Two equal frames prove little if both are nearly empty, so the mixed frame must also
        // hold more than 1000 different colours.
        if (kind == -1)  // the mixed frame really is busy
            EXPECT_GT(std::set<Color>(batched.begin(), batched.end()).size(), 1000u);
    }
}

// Batched sprites are drawn from copies of small textures: the copies follow
// updates, and a texture made where a dropped one was shows its own texels.
TEST_F(VideoTest, BatchedSpritesFollowUpdatesAndReusedStorage) {
    // Draws the same two sprites unbatched and then batched, each on a cleared frame, and returns
    // both. The second sprite has a translucent tint, so masking and blending are compared too.
    // Batching is on again when it returns.
    auto drawnBothWays = [](const Texture& texture) {
        SetVideoBatching(false);
        VideoDrawImage(texture, 10, 10, kWhite);
        VideoDrawImage(texture, 50, 10, 0x80FF80C0u);
        const std::vector<Color> immediate = ReadFrame();
        SwapVideoBuffers();
        SetVideoBatching(true);
        VideoDrawImage(texture, 10, 10, kWhite);
        VideoDrawImage(texture, 50, 10, 0x80FF80C0u);
        const std::vector<Color> batched = ReadFrame();
        SwapVideoBuffers();
        return std::make_pair(immediate, batched);
    };
    Ref<Canvas> first = NumberedCanvas(20, 20);
    {
        // The inner scope releases the texture before the next one is created, which gives the
        // device the chance to reuse its name and its place among the batched copies.
        Ref<Texture> dropped = TextureOf(*first);
        VideoDrawImage(*dropped, 10, 10, kWhite);
    }  // dropped with its sprite still pending
    Ref<Canvas> second = NumberedCanvas(20, 20);
    // Inverted colours tell the two textures apart: pixel 0 goes from 0x000080FF to 0xFFFF7FFF.
    // Being opaque and equally large, the new sprite also hides the dropped one still pending at
    // the same position.
    for (int32_t i = 0; i < second->pixelCount(); ++i) second->setPixel(i, ~second->getPixel(i) | 0xFF);
    Ref<Texture> texture = TextureOf(*second);
    auto [immediate, batched] = drawnBothWays(*texture);
    EXPECT_EQ(immediate, batched);
    EXPECT_EQ(At(batched, 10, 10), second->getPixel(0));

    Ref<Canvas> patch = Ref<Canvas>::adopt(new Canvas(4, 3));
    for (int32_t i = 0; i < patch->pixelCount(); ++i) patch->setPixel(i, kGreen);
    // Columns 5 to 8 and rows 6 to 8 match the 4 x 3 patch. With the sprite at (10, 10), the first
    // changed texel appears at (15, 16).
    const Rect area{5, 6, 8, 8};
    ASSERT_TRUE(texture->updatePixels(*patch, &area));
    std::tie(immediate, batched) = drawnBothWays(*texture);
    EXPECT_EQ(immediate, batched);
    EXPECT_EQ(At(batched, 15, 16), kGreen);
}

TEST_F(VideoTest, PaddingFollowsUpdatesOfTheEdges) {
    Ref<Canvas> canvas = NumberedCanvas(5, 3);
    Ref<Texture> texture = TextureOf(*canvas);
    // The 5 x 3 image is stored as 8 x 4. The areas are the right column, the bottom row, one
    // corner, an inner strip that touches no edge, and the whole image. The updates add up, so a
    // stale edge from one case can fail a later one.
    struct Case {
        Rect area;
    } cases[] = {{{4, 0, 4, 2}}, {{0, 2, 4, 2}}, {{0, 0, 0, 0}}, {{1, 1, 2, 1}}, {{0, 0, 4, 2}}};
    uint32_t shade = 1;
    for (const Case& c : cases) {
        Ref<Canvas> patch = Ref<Canvas>::adopt(new Canvas(c.area.width(), c.area.height()));
        // The counter goes into the alpha byte, so each patch differs from those before it and an
        // update that was not applied is noticed.
        patch->fill(0x10203000u | shade++);
        ASSERT_TRUE(texture->updatePixels(*patch, &c.area));
        // The canvas receives the same change by hand and serves as the expected image.
        for (int32_t y = c.area.y1; y <= c.area.y2; ++y)
            for (int32_t x = c.area.x1; x <= c.area.x2; ++x) canvas->setPixel(x + y * 5, patch->getPixel(0));
        ExpectEdgeRepeatingPadding(*texture, *canvas);
    }
}

// The pixel a transformed sprite shows at (px, py): the source texel under
// the pixel's sampling point (the centre less the 0.375 offset), or none (-1).
int32_t TexelUnder(const SpriteTransform& t, int32_t w, int32_t h, int32_t px, int32_t py) {
    // Sine and cosine of right angles come out slightly off 0 or 1, so they are rounded. The
    // function therefore holds only for multiples of 90 degrees.
    const double radians = t.angle * 3.14159265358979323846 / 180.0;
    const double c = std::round(std::cos(radians)), s = std::round(std::sin(radians));
    const double dx = px + 0.125 - t.x, dy = py + 0.125 - t.y;
    // This undoes the drawing steps in reverse: turn back, divide by the scale, add the origin. At
    // 90 degrees about (100, 100), scale 1 and origin 0, pixel (99, 100) has dx = -0.875 and dy =
    // 0.125, so u = 0.125 and v = 0.875: texel 0.
    const double u = (dx * c + dy * s) / t.scaleX + t.originX, v = (-dx * s + dy * c) / t.scaleY + t.originY;
    // The bounds are checked before rounding down, and the far edges are excluded, so u = w is
    // already outside the sprite.
    if (u < 0 || v < 0 || u >= w || v >= h) return -1;
    return int32_t(std::floor(u)) + int32_t(std::floor(v)) * w;
}

TEST_F(VideoTest, TransformedSpritesAtRightAnglesAreTexelExact) {
    Ref<Canvas> canvas = NumberedCanvas(5, 3);
    Ref<Texture> texture = TextureOf(*canvas);
    // The values are position, angle, scale and origin. 450 and -90 test angles outside 0 to 360,
    // and negative scales mirror the sprite. The longest side drawn is 5 x 3 = 15 pixels, so no
    // sprite leaves the 60 x 60 area compared below.
    const SpriteTransform cases[] = {
        {100, 100, 0, 1, 1, 0, 0},   {100, 100, 90, 1, 1, 0, 0},  {100, 100, 180, 1, 1, 0, 0},
        {100, 100, 270, 1, 1, 0, 0}, {100, 100, -90, 1, 1, 2, 1}, {100, 100, 450, 1, 1, 0, 0},
        {100, 100, 0, -1, 1, 0, 0},  {100, 100, 0, 1, -1, 0, 0},  {100, 100, 90, -1, 1, 2, 1},
        {100, 100, 0, 2, 2, 0, 0},   {100, 100, 0, 2, 2, 2.5, 1.5}, {100, 100, 180, -2, 3, 1, 1},
        {100, 100, 90, 3, 2, 5, 3},
    };
    for (bool batching : {true, false}) {
        SetVideoBatching(batching);
        for (const SpriteTransform& t : cases) {
            SwapVideoBuffers();
            VideoDrawImageEx(*texture, t, kWhite);
            const std::vector<Color> frame = ReadFrame();
            int wrong = 0;
            for (int32_t y = 70; y < 130; ++y)
                for (int32_t x = 70; x < 130; ++x) {
                    const int32_t texel = TexelUnder(t, 5, 3, x, y);
                    const Color expected = texel < 0 ? 0x000000FFu : canvas->getPixel(texel);
                    if (At(frame, x, y) != expected && wrong++ < 3)
                        ADD_FAILURE() << "angle " << t.angle << " scale " << t.scaleX << "," << t.scaleY << " origin "
                                      << t.originX << "," << t.originY << ": pixel " << x << "," << y << " is "
                                      << std::hex << At(frame, x, y) << ", expected " << expected;
                }
        }
    }
    // A section: the same as the texture of that section alone.
    SwapVideoBuffers();
    VideoDrawSubImageEx(*texture, Rect{1, 1, 3, 2}, SpriteTransform{50, 50, 90, 2, 1, 0, 0}, kWhite);
    Ref<Canvas> section = Ref<Canvas>::adopt(canvas->cloneSection(Rect{1, 1, 3, 2}));
    Ref<Texture> alone = TextureOf(*section);
    VideoDrawImageEx(*alone, SpriteTransform{150, 50, 90, 2, 1, 0, 0}, kWhite);
    const std::vector<Color> frame = ReadFrame();
    for (int32_t y = 40; y < 70; ++y)
        for (int32_t x = 30; x < 60; ++x) ASSERT_EQ(At(frame, x, y), At(frame, x + 100, y)) << x << "," << y;
    // At 90 degrees this pixel shows the section's first texel, which is (1, 1) in the canvas and
    // so index 1 + 1 * 5. Without this check two equally wrong sprites would pass.
    EXPECT_EQ(At(frame, 49, 50), canvas->getPixel(1 + 5));
}

// A transparent sprite turned by angles that are not right angles, over a
// grey frame: nothing may show, whatever the filtering and the padding of its
// storage (24 wide: padded to 32; 32 wide: none).
TEST_F(VideoTest, TurnedSpritesShowNoPadding) {
    constexpr Color kGrey = 0x808080FFu;
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    for (int32_t width : {24, 32}) {
        Ref<Canvas> clear = Ref<Canvas>::adopt(new Canvas(width, 32));
        // The texels are white with zero alpha, so one that gained coverage would brighten the
        // grey.
        clear->fill(0xFFFFFF00u);
        Ref<Texture> texture = TextureOf(*clear);
        for (bool smooth : {false, true}) {
            texture->setSmooth(smooth);
            size_t stray = 0;
            for (int row = 0; row < 4; ++row) {
                SwapVideoBuffers();
                VideoDrawRect(Rect{0, 0, kWidth - 1, kHeight - 1}, kGrey, kGrey, kGrey, kGrey);
                for (int i = 0; i < 30; ++i) {
                    // Four frames of 30 sprites step through 0 to 357 degrees by 3. The fractional
                    // offsets vary where the pixels fall on the sprite's edges.
                    const double angle = 3.0 * (30 * row + i), x = 30.0 + 40 * (i % 15) + 0.3 * (i % 7);
                    const double y = 40.0 + 60 * (i / 15) + 0.21 * (i % 5);
                    VideoDrawImageEx(*texture, SpriteTransform{x, y, angle, 1, 1, 12, 16}, kWhite);
                    // The same through four free corners, as a script turns a sprite.
                    int32_t corners[8];
                    // The corners are relative to the same pivot (12, 16) that the transform above
                    // uses, so the right edge lies at width - 12.
                    const double local[4][2] = {{-12, -16}, {width - 12.0, -16}, {width - 12.0, 16}, {-12, 16}};
                    const double c = std::cos(angle * kDegree), s = std::sin(angle * kDegree);
                    for (int k = 0; k < 4; ++k) {
                        // Cutting the corners to whole pixels makes the quad slightly irregular,
                        // so its edges fall differently from the transform's. The 200 added to y
                        // keeps the two sets apart.
                        corners[2 * k] = int32_t(x + local[k][0] * c - local[k][1] * s);
                        corners[2 * k + 1] = int32_t(y + 200 + local[k][0] * s + local[k][1] * c);
                    }
                    VideoDrawImageQuad(*texture, corners, kWhite);
                }
                const std::vector<Color> frame = ReadFrame();
                stray += std::count_if(frame.begin(), frame.end(), [](Color c) { return c != kGrey; });
            }
            EXPECT_EQ(stray, 0u) << width << " wide, smooth " << smooth;
        }
    }
}

TEST_F(VideoTest, SmoothTexturesDrawnUnscaledAreExact) {
    Ref<Canvas> canvas = NumberedCanvas(20, 10);
    Ref<Texture> texture = TextureOf(*canvas);
    texture->setSmooth(true);
    VideoDrawImage(*texture, 10, 10, kWhite);
    VideoDrawImageEx(*texture, SpriteTransform{40, 10, 0, 1, 1, 0, 0}, kWhite);
    const std::vector<Color> frame = ReadFrame();
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            // Linear filtering must not mix neighbours at the original size, whether the sprite is
            // drawn plainly or through a transform.
            ASSERT_EQ(At(frame, 10 + x, 10 + y), canvas->getPixel(x + y * 20)) << x << "," << y;
            ASSERT_EQ(At(frame, 40 + x, 10 + y), canvas->getPixel(x + y * 20)) << x << "," << y;
        }
    // Columns 9 and 30 border the first sprite, which covers 10 to 29. A blended edge would leave
    // a trace there.
    EXPECT_EQ(At(frame, 9, 10), 0x000000FFu);
    EXPECT_EQ(At(frame, 30, 10), 0x000000FFu);
    // Scaled up, linear filtering blends neighbours: greys between a black and a white texel.
    Ref<Canvas> pair = Ref<Canvas>::adopt(new Canvas(2, 1));
    // Pixel 0 keeps the black of a new canvas. Scaled by 8, the two texels cover columns 10 to 25.
    pair->setPixel(1, kWhite);
    Ref<Texture> blended = TextureOf(*pair);
    blended->setSmooth(true);
    SwapVideoBuffers();
    VideoDrawImageEx(*blended, SpriteTransform{10, 10, 0, 8, 8, 0, 0}, kWhite);
    const std::vector<Color> scaled = ReadFrame();
    std::set<Color> greys;
    for (int32_t x = 10; x < 26; ++x) greys.insert(At(scaled, x, 12));
    EXPECT_GE(greys.size(), 6u);
    // The outermost pixels must stay pure: blending across the outer edge with the texel at the
    // opposite end would turn them grey.
    EXPECT_EQ(At(scaled, 10, 12), 0x000000FFu);
    EXPECT_EQ(At(scaled, 25, 12), kWhite);
}

// Text from a TrueType face against SDL_ttf's own rendering of the whole
// line (white over black shows the coverage as grey levels). The library
// places glyphs at fractional positions and the engine at whole pixels, so
// single columns may move by one: the ink's extent, its total and its
// profile row by row must agree.
TEST_F(VideoTest, TrueTypeTextMatchesTheLibrarysRendering) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Ref<Blob> file = Ref<Blob>::adopt(new Blob());
    file->write(bytes.data(), int32_t(bytes.size()));
    // Writing leaves the position at the end, so it is moved back to let the loader read from the
    // first byte.
    file->seek(0, 0);
    Ref<Font> font = Ref<Font>::adopt(Font::Load(file.get(), 16));
    ASSERT_TRUE(font);
    TTF_Font* reference = TTF_OpenFont(path, 16);
    ASSERT_NE(reference, nullptr);
    for (const char* text : {"Hello, World 0123", "jumpy fox (QUIZ) {g}"}) {
        SCOPED_TRACE(text);
        SwapVideoBuffers();
        font->draw(text, 20, 30, kWhite);
        const std::vector<Color> frame = ReadFrame();
        SDL_Surface* line = TTF_RenderUTF8_Blended(reference, text, SDL_Color{255, 255, 255, 255});
        ASSERT_NE(line, nullptr);
        // The conversion fixes the layout so that coverage, the alpha value, is in the top byte of
        // each 32-bit pixel. It returns a new surface, so both have to be freed.
        SDL_Surface* argb = SDL_ConvertSurfaceFormat(line, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(line);
        ASSERT_NE(argb, nullptr);
        struct Ink {
            // The limits start reversed, so the first inked pixel sets all four.
            int32_t left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
            int64_t total = 0;
            std::vector<int64_t> rows;
            void add(int32_t x, int32_t y, int value) {
                // Empty pixels do not count, so they cannot widen the extent. The rows must be
                // sized before the first call, as they are indexed without a check.
                if (!value) return;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
                total += value;
                rows[size_t(y)] += value;
            }
        } expected, drawn;
        expected.rows.assign(size_t(argb->h) + 8, 0);
        drawn.rows.assign(size_t(argb->h) + 8, 0);
        // The scan goes 4 pixels left and 8 right and below the library's surface, so that ink the
        // engine puts outside it is counted.
        for (int32_t y = 0; y < argb->h + 8; ++y)
            for (int32_t x = -4; x < argb->w + 8; ++x) {
                // Outside its surface the library's line has no pixels to read. Rows are stepped
                // by pitch in bytes, as a surface row can be longer than its pixels.
                if (y < argb->h && x >= 0 && x < argb->w)
                    expected.add(x, y, int(reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(argb->pixels) +
                                                                             y * argb->pitch)[x] >> 24));
                // White text on black makes the red byte equal to the coverage, on the same 0 to
                // 255 scale as the library's alpha.
                drawn.add(x, y, int(At(frame, 20 + x, 30 + y) >> 24));
            }
        EXPECT_NEAR(drawn.left, expected.left, 1);
        EXPECT_NEAR(drawn.right, expected.right, 1);
        EXPECT_EQ(drawn.top, expected.top);
        EXPECT_EQ(drawn.bottom, expected.bottom);
        EXPECT_NEAR(double(drawn.total), double(expected.total), 0.03 * double(expected.total));
        // The fixed 300 is a little more than one fully covered pixel (255), so rows with hardly
        // any ink do not fail on a small rounding difference.
        for (size_t y = 0; y < expected.rows.size(); ++y)
            EXPECT_NEAR(double(drawn.rows[y]), double(expected.rows[y]), 0.08 * double(expected.rows[y]) + 300) << y;
        const Rect extent = font->measure(text);
        EXPECT_NEAR(extent.width(), argb->w, 2);
        EXPECT_EQ(extent.height(), TTF_FontLineSkip(reference));
        SDL_FreeSurface(argb);
    }
    TTF_CloseFont(reference);
    // Pairs the face kerns sit closer (the library's line above leaves kerning out).
    EXPECT_LT(font->measure("AV").width(), font->measure("A").width() + font->measure("V").width());
}

TEST_F(VideoTest, VideoModesAreListedOncePerSize) {
    const std::vector<VideoMode> modes = GetVideoModes();
    std::set<std::pair<int32_t, int32_t>> sizes;
    // insert reports false for a size already in the set, so a repeated size fails. An empty list
    // passes.
    for (const VideoMode& mode : modes) EXPECT_TRUE(sizes.insert({mode.width, mode.height}).second);
}

// The program has its own main because the environment must be registered before the tests run.
// GoogleTest takes ownership of it and deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new VideoEnvironment);
    return RUN_ALL_TESTS();
}
