#include "graphics/Font.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstring>

#include "graphics/Canvas.h"
#include "graphics/DefaultFont.h"
#include "graphics/GlDevice.h"
#include "graphics/Video.h"
#include "io/Stream.h"

// The SDL_ttf face and the file's bytes, which it reads glyphs from while it lives.
struct Font::Face {
    std::vector<uint8_t> data;
    TTF_Font* font = nullptr;
    ~Face() {
        if (font) TTF_CloseFont(font);
    }
};

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
// A glyph page holds many glyphs of small text, a few of large.
constexpr int32_t kSmallPage = 512;
constexpr int32_t kLargePage = 1024;
constexpr int32_t kLargeFont = 64;
constexpr int32_t kTabSpaces = 4;
// Far beyond any font file; a stream longer than this is not one.
constexpr size_t kMaxFontBytes = size_t(64) << 20;

Font* defaultFont = nullptr;  // the shared built-in font while it is alive

// The next character of UTF-8 text at `at`, which it moves past; a byte that
// does not start a well-formed sequence is U+FFFD on its own.
uint32_t NextCharacter(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead > 0xF4 || length == 0 || at + length > text.size()) {
        ++at;
        return kReplacement;
    }
    uint32_t value = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        const uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        value = value << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        ++at;
        return kReplacement;
    }
    at += length;
    return value;
}

bool EnsureTtf() { return TTF_WasInit() || TTF_Init() == 0; }

// The white-with-alpha box standing for a missing glyph, `width` x `height`.
std::vector<uint8_t> BoxPixels(int32_t width, int32_t height) {
    std::vector<uint8_t> alpha(size_t(width) * height, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) alpha[size_t(y) * width + x] = 255;
    return alpha;
}

}  // namespace

Font::Font(std::unique_ptr<Face> face, int32_t pixelSize, int32_t lineHeight)
    : face_(std::move(face)), pixelSize_(pixelSize), lineHeight_(lineHeight),
      pageSide_(pixelSize > kLargeFont ? kLargePage : kSmallPage) {}

Font::~Font() {
    if (defaultFont == this) defaultFont = nullptr;
}

Font* Font::Load(IStream* stream, int32_t pixelSize) {
    if (!stream || !EnsureTtf()) return nullptr;
    auto face = std::make_unique<Face>();
    uint8_t chunk[1 << 16];
    for (int32_t got; (got = stream->read(chunk, sizeof chunk)) > 0;) {
        if (face->data.size() + size_t(got) > kMaxFontBytes) return nullptr;
        face->data.insert(face->data.end(), chunk, chunk + got);
    }
    if (face->data.empty()) return nullptr;
    SDL_RWops* ops = SDL_RWFromConstMem(face->data.data(), static_cast<int>(face->data.size()));
    if (!ops) return nullptr;
    face->font = TTF_OpenFontRW(ops, 1, pixelSize);  // closes the RWops, on failure too
    if (!face->font) return nullptr;
    const int32_t lineHeight = std::max(1, TTF_FontLineSkip(face->font));
    return new Font(std::move(face), pixelSize, lineHeight);
}

Font* Font::GetDefault() {
    if (defaultFont) {
        defaultFont->grab();
        return defaultFont;
    }
    defaultFont = new Font(nullptr, kDefaultGlyphHeight, kDefaultLineHeight);
    return defaultFont;
}

int32_t Font::kerning(uint32_t previous, uint32_t character) const {
    if (!face_ || previous == 0) return 0;
    return TTF_GetFontKerningSizeGlyphs32(face_->font, previous, character);
}

const Font::Glyph& Font::glyph(uint32_t character, bool forDrawing) {
    Glyph* known = nullptr;
    if (character < 128) {
        if (asciiReady_[character]) known = &ascii_[character];
    } else {
        auto found = others_.find(character);
        if (found != others_.end()) known = &found->second;
    }
    // Measured before a window opened: only its metrics are known yet.
    if (known && (known->hasPixels || !forDrawing)) return *known;
    Glyph made = rasterise(character);
    if (known) return *known = made;
    if (character < 128) {
        asciiReady_[character] = true;
        return ascii_[character] = made;
    }
    return others_.emplace(character, made).first->second;
}

Font::Glyph Font::rasterise(uint32_t character) {
    Glyph glyph;
    // Without a GL context there are no glyph pages: metrics only, pixels later.
    glyph.hasPixels = GlDevice().current;
    if (!face_) {
        glyph.advance = kDefaultAdvance;
        if (character == ' ' || !glyph.hasPixels) return glyph;
        std::vector<uint8_t> alpha(size_t(kDefaultGlyphWidth) * kDefaultGlyphHeight);
        for (int32_t y = 0; y < kDefaultGlyphHeight; ++y)
            for (int32_t x = 0; x < kDefaultGlyphWidth; ++x)
                alpha[size_t(y) * kDefaultGlyphWidth + x] = DefaultGlyphPixel(character, x, y) ? 255 : 0;
        place(alpha, kDefaultGlyphWidth, kDefaultGlyphHeight, glyph);
        return glyph;
    }
    TTF_Font* font = face_->font;
    int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
    if (!TTF_GlyphIsProvided32(font, character) ||
        TTF_GlyphMetrics32(font, character, &minX, &maxX, &minY, &maxY, &advance) != 0) {
        // A box as wide as half the size and as tall as a capital.
        const int32_t width = std::max(3, pixelSize_ / 2), height = std::max(3, TTF_FontAscent(font) * 3 / 4);
        glyph.advance = width + std::max(1, pixelSize_ / 8);
        if (glyph.hasPixels) place(BoxPixels(width, height), width, height, glyph);
        glyph.offsetY = TTF_FontAscent(font) - height;
        return glyph;
    }
    glyph.advance = advance;
    if (!glyph.hasPixels) return glyph;
    SDL_Surface* surface = TTF_RenderGlyph32_Blended(font, character, SDL_Color{255, 255, 255, 255});
    if (!surface) return glyph;  // nothing to draw: blanks
    // The rendered surface is a font's height tall with its left edge at
    // the pen, or at the glyph's left when that reaches behind the pen: keep
    // the part that has ink.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(surface);
    if (!argb) return glyph;
    int32_t left = argb->w, right = -1, top = argb->h, bottom = -1;
    const auto alphaAt = [&](int32_t x, int32_t y) {
        const uint32_t pixel = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch)[x];
        return static_cast<uint8_t>(pixel >> 24);
    };
    for (int32_t y = 0; y < argb->h; ++y)
        for (int32_t x = 0; x < argb->w; ++x)
            if (alphaAt(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right >= 0) {
        const int32_t width = right - left + 1, height = bottom - top + 1;
        std::vector<uint8_t> alpha(size_t(width) * height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) alpha[size_t(y) * width + x] = alphaAt(left + x, top + y);
        if (place(alpha, width, height, glyph)) {
            glyph.offsetX = left + std::min(0, minX);
            glyph.offsetY = top;
        }
    }
    SDL_FreeSurface(argb);
    return glyph;
}

bool Font::place(const std::vector<uint8_t>& alpha, int32_t width, int32_t height, Glyph& glyph) {
    // A transparent texel between glyphs keeps scaled or filtered text clean.
    constexpr int32_t gap = 1;
    if (width + gap > pageSide_ || height + gap > pageSide_) return false;
    if (shelfX_ + width + gap > pageSide_) {
        shelfY_ += shelfHeight_;
        shelfX_ = 0;
        shelfHeight_ = 0;
    }
    if (pages_.empty() || shelfY_ + height + gap > pageSide_) {
        Ref<Canvas> blank = Ref<Canvas>::adopt(new Canvas(pageSide_, pageSide_));
        std::memset(blank->pixels, 0, size_t(blank->byteCount()));
        Ref<Texture> page = Ref<Texture>::adopt(CreateTexture(*blank));
        if (!page) return false;
        pages_.push_back(page);
        shelfX_ = shelfY_ = shelfHeight_ = 0;
    }
    Ref<Canvas> pixels = Ref<Canvas>::adopt(new Canvas(width, height));
    for (int32_t i = 0; i < width * height; ++i) pixels->setPixel(i, 0xFFFFFF00u | alpha[size_t(i)]);
    const Rect area = MakeRect(shelfX_, shelfY_, width, height);
    if (!pages_.back()->updatePixels(*pixels, &area)) return false;
    glyph.page = static_cast<int32_t>(pages_.size()) - 1;
    glyph.source = area;
    shelfX_ += width + gap;
    shelfHeight_ = std::max(shelfHeight_, height + gap);
    return true;
}

// Calls visit(glyph, penX, lineTop) for every character that has a glyph, in
// order; glyphs laid out for drawing have their pixels.
template <class Visit>
void Font::layout(std::string_view text, bool forDrawing, Visit visit) {
    int32_t penX = 0, lineTop = 0;
    uint32_t previous = 0;
    for (size_t at = 0; at < text.size();) {
        const uint32_t character = NextCharacter(text, at);
        if (character == '\n') {
            penX = 0;
            lineTop += lineHeight_;
            previous = 0;
            continue;
        }
        if (character == '\t') {
            penX += kTabSpaces * glyph(' ', false).advance;
            previous = 0;
            continue;
        }
        if (character < 32 || character == 127) continue;
        penX += kerning(previous, character);
        const Glyph& g = glyph(character, forDrawing);
        visit(g, penX, lineTop);
        penX += g.advance;
        previous = character;
    }
}

Rect Font::measure(std::string_view text) {
    if (text.empty()) return MakeRect(0, 0, 0, 0);
    int32_t width = 0, lines = 1, lineWidth = 0;
    int32_t penX = 0, lineTop = 0;
    layout(text, false, [&](const Glyph& g, int32_t x, int32_t top) {
        if (top != lineTop) {
            lineTop = top;
            lineWidth = 0;
        }
        penX = x + g.advance;
        lineWidth = std::max(lineWidth, penX);
        width = std::max(width, lineWidth);
    });
    for (char c : text) lines += c == '\n';
    return MakeRect(0, 0, width, lines * lineHeight_);
}

void Font::draw(std::string_view text, int32_t x, int32_t y, Color color) {
    layout(text, true, [&](const Glyph& g, int32_t penX, int32_t top) {
        if (g.page < 0) return;
        VideoDrawSubImage(*pages_[size_t(g.page)], g.source, x + penX + g.offsetX, y + top + g.offsetY, color);
    });
}
