#pragma once

#include <cstddef>
#include <cstdint>

#include "core/OutOfMemory.h"
#include "core/RefCounted.h"
#include "graphics/Color.h"

struct Rect;
class IStream;

// The engine's pixel buffer: width x height RGBA pixels (Color byte order),
// row-major from the top-left, no padding between rows. Pixel (x, y) has
// index x + y * width and starts at byte 4 * index.
//
// Invariants: width >= 1, height >= 1, pixels holds width * height * 4 bytes.
class Canvas : public RefImpl<IRefCounted> {
public:
    // Every pixel opaque black, then `source` (width * height * 4 bytes) copied
    // over them when given. Throws OutOfMemory when the byte count does not
    // fit in 32 bits or cannot be allocated.
    Canvas(int32_t width, int32_t height, const uint8_t* source = nullptr);
    ~Canvas() override;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Keeps the top-left part both sizes share; new pixels are opaque black.
    // On OutOfMemory the canvas is unchanged.
    void resize(int32_t newWidth, int32_t newHeight);
    // A new canvas (count 1, owned by the caller) of the section clipped to
    // the canvas, or null when the section is invalid or outside.
    Canvas* cloneSection(const Rect& section) const;
    void fill(Color color);

    int32_t pixelCount() const { return width * height; }
    int32_t byteCount() const { return width * height * 4; }
    Color getPixel(int32_t index) const { return ColorFromBytes(pixels + 4 * static_cast<size_t>(index)); }
    void setPixel(int32_t index, Color color) { ColorToBytes(color, pixels + 4 * static_cast<size_t>(index)); }

    int32_t width;
    int32_t height;
    uint8_t* pixels;
};

// Decodes an image (any format the image library recognises from the
// content) from the stream's current position into a new canvas (count 1,
// owned by the caller). Null when the stream is null or unreadable (it is
// then not touched) or the data is not a decodable image.
Canvas* LoadImage(IStream* stream);
// Encodes the canvas as PNG at the stream's position. False when the stream
// is null or unwriteable, or encoding or any write fails.
bool SaveImage(IStream* stream, const Canvas& canvas);
