#pragma once

#include <cstdint>

#include "core/RefCounted.h"
#include "graphics/TextureAtlas.h"

class Canvas;
struct Rect;

class ITexture : public IRefCounted {
public:
    virtual int32_t getWidth() = 0;
    virtual int32_t getHeight() = 0;
    // Replaces the texels of `rect` (the whole image when null) with the
    // canvas, which must have exactly the area's size. False when the rect
    // leaves the image or the sizes differ.
    virtual bool updatePixels(const Canvas& canvas, const Rect* rect) = 0;
    // A new canvas (count 1, owned by the caller) with the image read back.
    virtual Canvas* createCanvas() = 0;
};

// A canvas uploaded into a GL texture whose sides are powers of two. The
// image fills the top-left width x height texels (texel row 0 is its top
// row); the rest is padding, filled with copies of the image's edges so that
// no draw ever shows a colour that is not the image's. Needs the window's GL
// context.
class Texture : public RefImpl<ITexture> {
public:
    Texture(uint32_t glName, int32_t texWidth, int32_t texHeight, int32_t width, int32_t height)
        : glName(glName), texWidth(texWidth), texHeight(texHeight), width(width), height(height) {}
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int32_t getWidth() override { return width; }
    int32_t getHeight() override { return height; }
    bool updatePixels(const Canvas& canvas, const Rect* rect) override;
    Canvas* createCanvas() override;
    // Linear filtering (true) or nearest texels (false, the default).
    void setSmooth(bool on);

    const uint32_t glName;
    const int32_t texWidth;
    const int32_t texHeight;
    const int32_t width;
    const int32_t height;
    AtlasCell atlas;  // the copy sprites are batched from, when the texture is small
    bool smooth = false;
};

// The smallest power of two >= side (side >= 1).
int64_t TextureSide(int32_t side);
// A new texture (count 1) holding the canvas, or null when a rounded-up side
// exceeds the maximum texture size (always, before a window has opened).
// Frame-buffer copies skip that check (`checkMaximum` false).
Texture* CreateTexture(const Canvas& canvas, bool checkMaximum = true);
