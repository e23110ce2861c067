// The native canvas: fill, byte order, resize anchoring, section clipping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/RefCounted.h"
#include "geometry/Rect.h"
#include "graphics/Canvas.h"
#include "io/Blob.h"

namespace {

// Checks the native Canvas directly, with no VM. The resize and section tests first give each
// pixel a colour made from its position with Number, then compare the result with Numbered for the
// place it should have come from, so a pixel moved wrongly tells its origin. Canvases are held in
// Ref, which adopts the pointer from new or cloneSection and releases it at the end of the scope.
Ref<Canvas> NewCanvas(int32_t width, int32_t height) { return Ref<Canvas>::adopt(new Canvas(width, height)); }

// Gives every pixel a colour that names its position: 0xXXYY00FF.
void Number(Canvas& canvas) {
    // The pixel at (2, 1) gets 0x020100FF. Coordinates must stay small enough for a byte each.
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) canvas.setPixel(x + y * canvas.width, (x << 24) | (y << 16) | 0xFF);
}

// Must stay the same formula as in Number, or the comparisons fail for correct pixels.
Color Numbered(int32_t x, int32_t y) { return (x << 24) | (y << 16) | 0xFF; }

}  // namespace

TEST(CanvasTest, NewPixelsAreOpaqueBlack) {
    Ref<Canvas> canvas = NewCanvas(3, 2);
    for (int i = 0; i < 6; ++i) {
        const uint8_t* p = canvas->pixels + 4 * i;
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(canvas->getPixel(i), 255u);
    }
}

TEST(CanvasTest, ColorByteOrderIsBigEndianWhateverTheProcessor) {
    Ref<Canvas> canvas = NewCanvas(1, 1);
    // The highest byte of the colour, red, is stored at the lowest address.
    canvas->setPixel(0, 0xFF0000FFu);
    const uint8_t expected[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(canvas->pixels, expected, 4), 0);
    EXPECT_EQ(static_cast<int32_t>(canvas->getPixel(0)), -16776961);
    canvas->fill(0x01020304u);
    const uint8_t filled[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(canvas->pixels, filled, 4), 0);
}

TEST(CanvasTest, SourcePixelsAreCopied) {
    // Each four bytes are one pixel in red, green, blue, alpha order, so the first reads as
    // 0x01020304.
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(2, 1, source));
    EXPECT_EQ(canvas->getPixel(0), 0x01020304u);
    EXPECT_EQ(canvas->getPixel(1), 0x05060708u);
}

TEST(CanvasTest, ResizeKeepsTheTopLeftCorner) {
    // One size for each way to change: narrower and taller, wider and lower, smaller, larger, and
    // unchanged.
    struct Case {
        int32_t width, height;
    } cases[] = {{2, 6}, {6, 2}, {1, 1}, {5, 5}, {4, 4}};
    for (const Case& c : cases) {
        // Resizing works in place, so each case needs a fresh canvas.
        Ref<Canvas> canvas = NewCanvas(4, 4);
        Number(*canvas);
        canvas->resize(c.width, c.height);
        ASSERT_EQ(canvas->width, c.width);
        ASSERT_EQ(canvas->height, c.height);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                EXPECT_EQ(canvas->getPixel(x + y * c.width), x < 4 && y < 4 ? Numbered(x, y) : kOpaqueBlack)
                    << c.width << "x" << c.height << " at " << x << "," << y;
    }
}

TEST(CanvasTest, CloneSectionClipsToTheCanvas) {
    // The corners x2 and y2 belong to the section: {2, 1, 9, 9} on the 4 x 3 canvas leaves columns
    // 2 to 3 and rows 1 to 2.
    struct Case {
        Rect section;
        bool made;
        Rect clipped;  // the source area the clone holds
    } cases[] = {
        {{2, 1, 9, 9}, true, {2, 1, 3, 2}},
        {{0, 0, 3, 2}, true, {0, 0, 3, 2}},
        {{-5, -5, 0, 0}, true, {0, 0, 0, 0}},
        {{1, 1, 1, 1}, true, {1, 1, 1, 1}},
        {{4, 0, 9, 2}, false, {}},    // entirely to the right
        {{0, 3, 3, 9}, false, {}},    // entirely below
        {{-3, 0, -1, 2}, false, {}},  // entirely to the left
        {{3, 0, 2, 2}, false, {}},    // x2 < x1
        {{0, 2, 3, 1}, false, {}},    // y2 < y1
    };
    Ref<Canvas> canvas = NewCanvas(4, 3);
    Number(*canvas);
    for (const Case& c : cases) {
        // When nothing of the section lies on the canvas the result is null, which the Ref then
        // holds.
        Ref<Canvas> clone = Ref<Canvas>::adopt(canvas->cloneSection(c.section));
        ASSERT_EQ(static_cast<bool>(clone), c.made) << c.section.x1 << "," << c.section.y1;
        if (!clone) continue;
        ASSERT_EQ(clone->width, c.clipped.width());
        ASSERT_EQ(clone->height, c.clipped.height());
        for (int32_t y = 0; y < clone->height; ++y)
            for (int32_t x = 0; x < clone->width; ++x)
                EXPECT_EQ(clone->getPixel(x + y * clone->width), Numbered(c.clipped.x1 + x, c.clipped.y1 + y));
    }
}

TEST(CanvasTest, ByteCountBeyondThirtyTwoBitsIsOutOfMemory) {
    EXPECT_THROW(Canvas(65536, 65536), OutOfMemory);  // 2^34 bytes
    EXPECT_THROW(Canvas(32768, 32768), OutOfMemory);  // 2^32 bytes
    std::string message;
    try {
        // Here the pixel count alone is 2^32, which would wrap to 0 in 32 bits. Catching
        // std::bad_alloc also shows that OutOfMemory can be handled as one.
        Canvas(1 << 30, 4);
    } catch (const std::bad_alloc& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "Out of memory");
    Ref<Canvas> canvas = NewCanvas(2, 2);
    canvas->setPixel(3, 0x11223344u);
    // The size has to be refused before the canvas is touched, since the old width and pixels are
    // checked next.
    EXPECT_THROW(canvas->resize(65536, 65536), OutOfMemory);
    EXPECT_EQ(canvas->width, 2);  // unchanged
    EXPECT_EQ(canvas->getPixel(3), 0x11223344u);
}
