#include "graphics/Texture.h"

#include <SDL_opengl.h>

#include <cstring>
#include <vector>

#include "geometry/Rect.h"
#include "graphics/Canvas.h"
#include "graphics/Video.h"
#include "io/Blob.h"

int64_t TextureSide(int32_t side) {
    // Integer rounding: a logarithm quotient can land just above a whole
    // number for an exact power of two and double its storage.
    int64_t result = 1;
    while (result < side) result <<= 1;
    return result;
}

Texture* CreateTexture(const Canvas& canvas, bool checkMaximum) {
    const int64_t texWidth = TextureSide(canvas.width), texHeight = TextureSide(canvas.height);
    if (checkMaximum && (texWidth > Video().maxTextureSize || texHeight > Video().maxTextureSize)) return nullptr;
    const uint8_t* source = canvas.pixels;
    std::vector<uint8_t> padded;
    if (texWidth != canvas.width || texHeight != canvas.height) {
        // Padding is opaque black; the image fills the top-left corner.
        const uint64_t bytes = uint64_t(texWidth) * uint64_t(texHeight) * 4;
        try {
            padded.resize(bytes);
        } catch (const std::bad_alloc&) {
            throw OutOfMemory();
        }
        uint8_t black[4];
        ColorToBytes(kOpaqueBlack, black);
        for (size_t i = 0; i < bytes; i += 4) std::memcpy(&padded[i], black, 4);
        const size_t rowBytes = size_t(canvas.width) * 4;
        for (int32_t y = 0; y < canvas.height; ++y)
            std::memcpy(&padded[size_t(y) * texWidth * 4], canvas.pixels + y * rowBytes, rowBytes);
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
    if (!Video().glContext) return;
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
    glBindTexture(GL_TEXTURE_2D, glName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, area.x1, area.y1, canvas.width, canvas.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    canvas.pixels);
    UploadToAtlas(atlas, area.x1, area.y1, canvas.width, canvas.height, canvas.pixels);
    return true;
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
