/*
 * Allocates, resizes, crops and fills the RGBA pixel buffer behind a canvas. Buffers all come from
 * AllocatePixels, which enforces the size limit for new canvases, resizes and clones alike. The
 * width, height and pixels fields describe one buffer and must change together. Sizes below 1 are
 * not rejected here, so callers must check them first.
 */
#include "core/OutOfMemory.h"
#include "graphics/Canvas.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "geometry/Rect.h"
#include "io/Blob.h"

namespace {

// Allocates width * height pixels, a copy of `source` when given and opaque
// black otherwise; OutOfMemory when the byte count does not fit in 32 bits
// or the allocation fails.
uint8_t* AllocatePixels(int32_t width, int32_t height, const uint8_t* source = nullptr) {
    // The product is formed in 64 bits before the test. 32768 x 16384 pixels need 2147483648
    // bytes, one more than INT32_MAX, and throw; the limit also keeps byteCount() within int32_t.
    uint64_t bytes = uint64_t(uint32_t(width)) * uint32_t(height) * 4;
    if (bytes > INT32_MAX) throw OutOfMemory();
    uint8_t* pixels = new (std::nothrow) uint8_t[bytes];
    if (!pixels) throw OutOfMemory();
    if (source) {
        std::memcpy(pixels, source, bytes);
        return pixels;
    }
    // Going through ColorToBytes keeps the byte order in memory right on any endianness.
    uint8_t black[4];
    ColorToBytes(kOpaqueBlack, black);
    uint32_t word;
    std::memcpy(&word, black, 4);
    std::fill_n(reinterpret_cast<uint32_t*>(pixels), bytes / 4, word);
    return pixels;
}

}  // namespace

Canvas::Canvas(int32_t width, int32_t height, const uint8_t* source)
    : width(width), height(height), pixels(AllocatePixels(width, height, source)) {}

Canvas::~Canvas() { delete[] pixels; }

void Canvas::resize(int32_t newWidth, int32_t newHeight) {
    if (newWidth == width && newHeight == height) return;
    // Allocating before touching any member leaves the canvas intact if this throws.
    uint8_t* fresh = AllocatePixels(newWidth, newHeight);
    const size_t rowBytes = size_t(std::min(newWidth, width)) * 4;
    const int32_t rows = std::min(newHeight, height);
    // Rows are copied one by one because the strides differ: going from width 4 to 2, row 1 moves
    // from byte 16 to byte 8.
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(fresh + size_t(y) * newWidth * 4, pixels + size_t(y) * width * 4, rowBytes);
    delete[] pixels;
    pixels = fresh;
    width = newWidth;
    height = newHeight;
}

Canvas* Canvas::cloneSection(const Rect& section) const {
    if (!section.isValid() || section.x1 > width - 1 || section.y1 > height - 1 || section.x2 < 0 || section.y2 < 0)
        return nullptr;
    // Clipping keeps the inclusive corners inside the canvas: columns -2 to 3 become 0 to 3, a
    // width of 4.
    const int32_t cx1 = std::max(section.x1, 0), cy1 = std::max(section.y1, 0);
    const int32_t cx2 = std::min(section.x2, width - 1), cy2 = std::min(section.y2, height - 1);
    Canvas* clone = new Canvas(cx2 - cx1 + 1, cy2 - cy1 + 1);
    for (int32_t row = 0; row < clone->height; ++row)
        std::memcpy(clone->pixels + size_t(row) * clone->width * 4, pixels + (size_t(cy1 + row) * width + cx1) * 4,
                    size_t(clone->width) * 4);
    return clone;
}

void Canvas::fill(Color color) {
    uint8_t bytes[4];
    ColorToBytes(color, bytes);
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    std::fill_n(reinterpret_cast<uint32_t*>(pixels), pixelCount(), word);
}
