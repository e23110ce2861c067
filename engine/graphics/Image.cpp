// Image decoding and PNG encoding through SDL_image over engine streams.

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <memory>

#include "graphics/Canvas.h"
#include "graphics/StreamRWops.h"
#include "io/Stream.h"

namespace {

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

struct RWopsClose {
    void operator()(SDL_RWops* ops) const { SDL_RWclose(ops); }
};
using RWopsPtr = std::unique_ptr<SDL_RWops, RWopsClose>;

void InitImageLibrary() {
    static const bool done = (IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_TIF | IMG_INIT_WEBP), true);
    (void)done;
}

// Decodes from the stream's position. TGA has no signature, so SDL_image
// only reads it when asked for it by type: try it when detection fails.
SurfacePtr DecodeSurface(IStream* stream) {
    const int32_t start = stream->tell();
    RWopsPtr ops(CreateStreamRWops(stream));
    if (!ops) return nullptr;
    SurfacePtr image(IMG_Load_RW(ops.get(), 0));
    if (!image && stream->seek(start, 0)) image.reset(IMG_LoadTGA_RW(ops.get()));
    return image;
}

}  // namespace

Canvas* LoadImage(IStream* stream) {
    if (!stream || !stream->isReadable()) return nullptr;
    InitImageLibrary();
    SurfacePtr image = DecodeSurface(stream);
    if (!image) return nullptr;
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(image.get(), SDL_PIXELFORMAT_RGBA32, 0));
    image.reset();
    if (!rgba || rgba->w < 1 || rgba->h < 1 || SDL_LockSurface(rgba.get()) != 0) return nullptr;
    Canvas* canvas = nullptr;
    try {
        canvas = new Canvas(rgba->w, rgba->h);
    } catch (...) {
        SDL_UnlockSurface(rgba.get());
        throw;
    }
    const size_t rowBytes = size_t(canvas->width) * 4;
    for (int32_t y = 0; y < canvas->height; ++y)
        std::memcpy(canvas->pixels + y * rowBytes, static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * rgba->pitch,
                    rowBytes);
    SDL_UnlockSurface(rgba.get());
    return canvas;
}

bool SaveImage(IStream* stream, const Canvas& canvas) {
    if (!stream || !stream->isWriteable()) return false;
    InitImageLibrary();
    SurfacePtr image(SDL_CreateRGBSurfaceWithFormat(0, canvas.width, canvas.height, 32, SDL_PIXELFORMAT_RGBA32));
    if (!image || SDL_LockSurface(image.get()) != 0) return false;
    const size_t rowBytes = size_t(canvas.width) * 4;
    for (int32_t y = 0; y < canvas.height; ++y)
        std::memcpy(static_cast<uint8_t*>(image->pixels) + size_t(y) * image->pitch, canvas.pixels + y * rowBytes,
                    rowBytes);
    SDL_UnlockSurface(image.get());
    RWopsPtr ops(CreateStreamRWops(stream));
    if (!ops) return false;
    const bool encoded = IMG_SavePNG_RW(image.get(), ops.get(), 0) == 0;
    return encoded && !StreamRWopsWriteFailed(ops.get());
}
