// Image decoding and PNG encoding through SDL_image over engine streams.

#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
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

// Decoders size their pixel buffers from the image header before reading
// the data, so a few damaged bytes could ask for many gigabytes (and SDL
// clears what it allocates). While decoding, SDL allocations beyond the
// largest canvas a texture can hold are refused, which the decoders report
// as a failure.
constexpr size_t kMaxDecodeAllocation = size_t(1) << 30;
// Set by the main thread around decoding, read by every SDL allocation,
// including those of the audio thread's resamplers: hence atomic.
std::atomic<bool> decoding{false};

SDL_malloc_func baseMalloc;
SDL_calloc_func baseCalloc;
SDL_realloc_func baseRealloc;
SDL_free_func baseFree;

void* LimitedMalloc(size_t size) { return decoding && size > kMaxDecodeAllocation ? nullptr : baseMalloc(size); }
void* LimitedCalloc(size_t count, size_t size) {
    if (decoding && size != 0 && count > kMaxDecodeAllocation / size) return nullptr;
    return baseCalloc(count, size);
}
void* LimitedRealloc(void* memory, size_t size) {
    return decoding && size > kMaxDecodeAllocation ? nullptr : baseRealloc(memory, size);
}

// The limit wraps SDL's own allocator, so memory from before and after it
// is freed by the same function.
void InitImageLibrary() {
    static const bool done = [] {
        SDL_GetMemoryFunctions(&baseMalloc, &baseCalloc, &baseRealloc, &baseFree);
        SDL_SetMemoryFunctions(LimitedMalloc, LimitedCalloc, LimitedRealloc, baseFree);
        IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_TIF | IMG_INIT_WEBP);
        return true;
    }();
    (void)done;
}

struct DecodeLimit {
    DecodeLimit() { decoding = true; }
    ~DecodeLimit() { decoding = false; }
};

// A TGA header whose pixels cannot fit in the rest of the stream is not
// handed to the decoder, which would allocate for them first.
bool TgaDataCanFit(IStream* stream, int32_t start) {
    uint8_t header[18];
    if (!stream->seek(start, 0) || stream->read(header, 18) != 18) return false;
    const int64_t width = header[12] | header[13] << 8, height = header[14] | header[15] << 8;
    const int64_t bytesPerPixel = (header[16] + 7) / 8;
    const int32_t end = stream->seek(0, 2) ? stream->tell() : -1;
    if (width == 0 || height == 0 || bytesPerPixel == 0 || end < 0 || !stream->seek(start, 0)) return false;
    const int64_t available = int64_t(end) - start - 18;
    const int type = header[2];
    if (type >= 9) return available * 128 >= width * height;  // run-length packets expand at most 128 times
    return available >= width * height * bytesPerPixel;
}

// SDL_image's PNG reader ignores short reads, so a chunk that claims more
// bytes than the stream holds leaves libpng reading stale buffers for ever.
// A PNG is handed over only when every chunk up to IEND lies inside the
// stream; anything without the PNG signature passes.
bool PngChunksFit(IStream* stream, int32_t start) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t bytes[8];
    if (!stream->seek(start, 0)) return false;
    const int32_t got = stream->read(bytes, 8);
    if (got < 4 || std::memcmp(bytes, kSignature, 4) != 0) return stream->seek(start, 0);
    const int32_t end = stream->seek(0, 2) ? stream->tell() : -1;
    if (got < 8 || std::memcmp(bytes, kSignature, 8) != 0 || end < 0) return false;
    int64_t at = int64_t(start) + 8;
    for (;;) {
        if (at + 12 > end || !stream->seek(static_cast<int32_t>(at), 0) || stream->read(bytes, 8) != 8) return false;
        const uint32_t length = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        if (length > 0x7FFFFFFFu) return false;
        at += 12 + int64_t(length);
        if (at > end) return false;
        if (std::memcmp(bytes + 4, "IEND", 4) == 0) return stream->seek(start, 0);
    }
}

// Decodes from the stream's position. TGA has no signature, so SDL_image
// only reads it when asked for it by type: try it when detection fails.
SurfacePtr DecodeSurface(IStream* stream) {
    const int32_t start = stream->tell();
    if (!PngChunksFit(stream, start)) return nullptr;
    RWopsPtr ops(CreateStreamRWops(stream));
    if (!ops) return nullptr;
    DecodeLimit limit;
    SurfacePtr image(IMG_Load_RW(ops.get(), 0));
    if (!image && TgaDataCanFit(stream, start)) image.reset(IMG_LoadTGA_RW(ops.get()));
    RethrowStreamRWopsException(ops.get());
    return image;
}

}  // namespace

Canvas* LoadImage(IStream* stream) {
    if (!stream || !stream->isReadable()) return nullptr;
    InitImageLibrary();
    SurfacePtr image = DecodeSurface(stream);
    if (!image) return nullptr;
    SurfacePtr rgba;
    {
        DecodeLimit limit;
        rgba.reset(SDL_ConvertSurfaceFormat(image.get(), SDL_PIXELFORMAT_RGBA32, 0));
    }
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
    RethrowStreamRWopsException(ops.get());
    return encoded && !StreamRWopsWriteFailed(ops.get());
}
