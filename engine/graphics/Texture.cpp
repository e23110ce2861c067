#include "core/OutOfMemory.h"
#include "graphics/Texture.h"

#include <SDL_opengl.h>

#include <cstring>
#include <new>
#include <vector>

#include "geometry/Rect.h"
#include "graphics/Canvas.h"
#include "graphics/GlDevice.h"
#include "io/Blob.h"

int64_t TextureSide(int32_t side) {
    // Integer rounding: a logarithm quotient can land just above a whole
    // number for an exact power of two and double its storage.
    int64_t result = 1;
    while (result < side) result <<= 1;
    return result;
}

namespace {

// The storage for an image: the image in the top-left corner, the padding
// filled with copies of the image's edges, so that a sample that strays past
// an edge (rotated or scaled sprites, linear filtering) finds the edge's own
// texels and never a colour of its own. The nearer half of the padding
// repeats the right (bottom) edge; the far half repeats the left (top) edge,
// which is what a sample just left of (above) the image wraps around to.
void PadImage(const uint8_t* image, int32_t width, int32_t height, int32_t texWidth, int32_t texHeight,
              std::vector<uint8_t>& storage) {
    try {
        storage.resize(size_t(texWidth) * size_t(texHeight) * 4);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    }
    const size_t rowBytes = size_t(texWidth) * 4;
    const int32_t rightCopies = (texWidth - width + 1) / 2;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = &storage[size_t(y) * rowBytes];
        std::memcpy(row, image + size_t(y) * width * 4, size_t(width) * 4);
        for (int32_t x = width; x < texWidth; ++x)
            std::memcpy(row + size_t(x) * 4, row + size_t(x < width + rightCopies ? width - 1 : 0) * 4, 4);
    }
    const int32_t bottomCopies = (texHeight - height + 1) / 2;
    for (int32_t y = height; y < texHeight; ++y)
        std::memcpy(&storage[size_t(y) * rowBytes], &storage[size_t(y < height + bottomCopies ? height - 1 : 0) * rowBytes],
                    rowBytes);
}

bool HasPadding(const Texture& texture) {
    return texture.texWidth != texture.width || texture.texHeight != texture.height;
}

void Upload(const Texture& texture, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* pixels) {
    glBindTexture(GL_TEXTURE_2D, texture.glName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    UploadToAtlas(texture.atlas, x, y, width, height, pixels);
}

}  // namespace

Texture* CreateTexture(const Canvas& canvas, bool checkMaximum) {
    const int64_t texWidth = TextureSide(canvas.width), texHeight = TextureSide(canvas.height);
    if (checkMaximum && (texWidth > GlDevice().maxTextureSize || texHeight > GlDevice().maxTextureSize)) return nullptr;
    const uint8_t* source = canvas.pixels;
    std::vector<uint8_t> padded;
    if (texWidth != canvas.width || texHeight != canvas.height) {
        PadImage(canvas.pixels, canvas.width, canvas.height, int32_t(texWidth), int32_t(texHeight), padded);
        source = padded.data();
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(texWidth), GLsizei(texHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 source);
    Texture* texture = new Texture(name, int32_t(texWidth), int32_t(texHeight), canvas.width, canvas.height);
    texture->atlas = AllocateAtlasCell(texture->texWidth, texture->texHeight);
    UploadToAtlas(texture->atlas, 0, 0, texture->texWidth, texture->texHeight, source);
    return texture;
}

Texture::~Texture() {
    // Pending batched draws may still name this texture: draw them before
    // the name can be reused. Without a context the object is already gone.
    if (!GlDevice().current) return;
    FlushVideo();
    GLuint name = glName;
    glDeleteTextures(1, &name);
    ReleaseAtlasCell(atlas);
}

bool Texture::updatePixels(const Canvas& canvas, const Rect* rect) {
    Rect area{0, 0, width - 1, height - 1};
    if (rect) {
        auto inside = [](int32_t value, int32_t size) { return value >= 0 && value < size; };
        if (!inside(rect->x1, width) || !inside(rect->x2, width) || !inside(rect->y1, height) ||
            !inside(rect->y2, height))
            return false;
        area = *rect;
    }
    if (canvas.width != area.width() || canvas.height != area.height()) return false;
    FlushVideo();  // pending draws must see the old texels
    const bool touchesEdge = area.x1 == 0 || area.y1 == 0 || area.x2 == width - 1 || area.y2 == height - 1;
    if (!HasPadding(*this) || !touchesEdge) {
        Upload(*this, area.x1, area.y1, canvas.width, canvas.height, canvas.pixels);
        return true;
    }
    // An edge changed: its copies in the padding follow.
    Ref<Canvas> image = Ref<Canvas>::adopt(createCanvas());
    const size_t rowBytes = size_t(canvas.width) * 4;
    for (int32_t y = 0; y < canvas.height; ++y)
        std::memcpy(image->pixels + (size_t(area.y1 + y) * width + area.x1) * 4, canvas.pixels + y * rowBytes, rowBytes);
    std::vector<uint8_t> padded;
    PadImage(image->pixels, width, height, texWidth, texHeight, padded);
    Upload(*this, 0, 0, texWidth, texHeight, padded.data());
    return true;
}

void Texture::setSmooth(bool on) {
    if (on == smooth) return;
    FlushVideo();  // pending draws keep the filter they were made with
    smooth = on;
    const GLint filter = on ? GL_LINEAR : GL_NEAREST;
    glBindTexture(GL_TEXTURE_2D, glName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    // Linear samples at an edge take in the neighbour texel: the edge itself,
    // not the opposite side of the image.
    const GLint wrap = on ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

Canvas* Texture::createCanvas() {
    Canvas* canvas = new Canvas(texWidth, texHeight);
    glBindTexture(GL_TEXTURE_2D, glName);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, canvas->pixels);
    try {
        canvas->resize(width, height);
    } catch (...) {
        canvas->drop();
        throw;
    }
    return canvas;
}
