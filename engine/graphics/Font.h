#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/RefCounted.h"
#include "geometry/Rect.h"
#include "graphics/Color.h"
#include "graphics/Texture.h"

class IStream;

// A typeface at one pixel size: the engine's built-in bitmap font, or a
// TrueType/OpenType face read through an engine stream with SDL_ttf.
//
// Glyphs are rasterised the first time they are drawn (or measured) into
// glyph pages, textures shared by every glyph of the font, so a screen of
// text is a few batched draws. A character the face does not have is drawn
// as a box. Text is UTF-8 (bytes that are not are each one missing glyph);
// '\n' starts a new line, '\t' advances as far as four spaces, other control
// characters draw nothing.
class Font : public RefImpl<IRefCounted> {
public:
    // A new font (count 1) from the face in the rest of the stream (read to
    // its end), or null when the data is not a face SDL_ttf can open.
    static Font* Load(IStream* stream, int32_t pixelSize);
    // The built-in bitmap font, shared while anything holds it (count +1).
    static Font* GetDefault();
    ~Font() override;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int32_t lineHeight() const { return lineHeight_; }
    int32_t pixelSize() const { return pixelSize_; }
    bool isDefault() const { return face_ == nullptr; }
    // The extent of the text drawn at (0, 0): as wide as its widest line,
    // lineHeight per line.
    Rect measure(std::string_view text);
    // Draws with the top-left of the first line at (x, y), each glyph's
    // pixels multiplied by `color`. Needs an open window.
    void draw(std::string_view text, int32_t x, int32_t y, Color color);

private:
    struct Face;
    struct Glyph {
        int32_t page = -1;  // -1: nothing to draw (a space)
        Rect source{};      // in the page
        int32_t offsetX = 0, offsetY = 0;  // of the source's corner from the pen and the line's top
        int32_t advance = 0;
        bool hasPixels = false;  // false: measured without a window, rasterised at its first draw
    };
    Font(std::unique_ptr<Face> face, int32_t pixelSize, int32_t lineHeight);

    const Glyph& glyph(uint32_t character, bool forDrawing);
    Glyph rasterise(uint32_t character);
    // Places a width x height block of white-with-alpha pixels in a page.
    bool place(const std::vector<uint8_t>& alpha, int32_t width, int32_t height, Glyph& glyph);
    int32_t kerning(uint32_t previous, uint32_t character) const;
    template <class Visit>
    void layout(std::string_view text, bool forDrawing, Visit visit);

    std::unique_ptr<Face> face_;  // null for the built-in font
    const int32_t pixelSize_;
    const int32_t lineHeight_;
    Glyph ascii_[128];
    bool asciiReady_[128] = {};
    std::unordered_map<uint32_t, Glyph> others_;
    std::vector<Ref<Texture>> pages_;
    int32_t pageSide_;
    int32_t shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
};
