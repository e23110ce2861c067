/*
 * Fits what the engine hands to the window system: it silences X11 protocol errors, shrinks large
 * icons and shortens long titles. The three functions work independently, and the only state they
 * touch is Xlib's process-wide error handler. Icon and title are returned as new objects, leaving
 * the input unchanged.
 */
#include "graphics/WindowSystem.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Xlib's default handler ends the process; returning from this one lets it continue.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void IgnoreXErrors() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // The driver name is null until SDL's video is initialised, so an earlier call does nothing.
    if (driver && std::strcmp(driver, "x11") == 0) XSetErrorHandler(IgnoreError);
}

Ref<Canvas> ScaledIcon(const Canvas& canvas) {
    const int32_t longest = std::max(canvas.width, canvas.height);
    // Null means that the canvas already fits.
    if (longest <= kMaxIconSide) return Ref<Canvas>();
    // The 64-bit product cannot overflow, and a very thin side stays at least 1.
    const int32_t width = std::max<int32_t>(1, int64_t(canvas.width) * kMaxIconSide / longest);
    const int32_t height = std::max<int32_t>(1, int64_t(canvas.height) * kMaxIconSide / longest);
    Ref<Canvas> icon = Ref<Canvas>::adopt(new Canvas(width, height));
    for (int32_t y = 0; y < height; ++y) {
        const int32_t y0 = int32_t(int64_t(y) * canvas.height / height);
        // Source rows y0 up to, but not including, y1 are averaged: 5 rows onto 2 gives 0-1 and
        // 2-4.
        const int32_t y1 = std::max(y0 + 1, int32_t(int64_t(y + 1) * canvas.height / height));
        for (int32_t x = 0; x < width; ++x) {
            const int32_t x0 = int32_t(int64_t(x) * canvas.width / width);
            const int32_t x1 = std::max(x0 + 1, int32_t(int64_t(x + 1) * canvas.width / width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int32_t sy = y0; sy < y1; ++sy) {
                const uint8_t* row = canvas.pixels + (size_t(sy) * canvas.width + x0) * 4;
                for (int32_t sx = x0; sx < x1; ++sx, row += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += row[c];
            }
            const uint64_t count = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            uint8_t* out = icon->pixels + (size_t(y) * width + x) * 4;
            for (int c = 0; c < 4; ++c) out[c] = uint8_t(sum[c] / count);
        }
    }
    return icon;
}

std::string FitTitle(const char* title) {
    size_t length = strnlen(title, kMaxTitleBytes + 1);
    if (length > kMaxTitleBytes) {
        // title[length] is the first byte dropped. While it continues a UTF-8 character, the cut
        // moves back, so no character is split.
        length = kMaxTitleBytes;
        while (length > 0 && (static_cast<unsigned char>(title[length]) & 0xC0) == 0x80) --length;
    }
    return std::string(title, length);
}
