// The sprite benchmark on the native video device, without the script VM:
// 32 x 32 textured sprites at fixed pseudo-random positions in an 800 x 600
// window, one swap per frame; frames per second after 20 warm-up frames
// over 200 frames, for the batched renderer and the one-begin/end-per-call
// reference. Also points, lines and rects per second. Needs a display
// (run.sh provides Xvfb when there is none).
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/Log.h"
#include "geometry/Rect.h"
#include "graphics/Canvas.h"
#include "graphics/Texture.h"
#include "graphics/Video.h"

namespace {

// Frames drawn and swapped before the clock starts, so that one-time costs of the first frames
// stay out of the rate.
constexpr int kWarmup = 20;
constexpr int kFrames = 200;

struct Position {
    int32_t x, y;
};

// The seed is fixed, so each call with the same count returns the same positions and both
// renderers draw identical scenes.
std::vector<Position> Positions(int count) {
    std::vector<Position> positions(count);
    uint32_t seed = 1;
    for (Position& p : positions) {
        // Relies on unsigned arithmetic wrapping modulo 2^32. The first step gives 1103527590.
        seed = seed * 1103515245u + 12345u;
        // The shift drops the low bits, which repeat after short periods in a generator of this
        // kind. The range 0 to 767 keeps a 32-pixel sprite inside the window; the first x is
        // 4310654 % 768 = 638.
        p.x = int32_t((seed >> 8) % (800 - 32));
        seed = seed * 1103515245u + 12345u;
        p.y = int32_t((seed >> 8) % (600 - 32));
    }
    return positions;
}

template <class Frame>
double FramesPerSecond(Frame frame) {
    for (int i = 0; i < kWarmup; ++i) {
        frame();
        SwapVideoBuffers();
    }
    // The swaps are timed along with the drawing: 200 frames in 2 s give 100 frames per second.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        frame();
        SwapVideoBuffers();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return kFrames / seconds;
}

}  // namespace

int main() {
    Log log;
    if (!InitVideo(log) || !OpenVideoWindow(800, 600, false)) {
        std::fprintf(stderr, "no window: %s\n", SDL_GetError());
        return 1;
    }
    std::vector<Ref<Texture>> textures;
    for (int t = 0; t < 8; ++t) {
        Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(32, 32));
        // The low byte is 0x80 in the first four pixels of each row and 0xFF in the rest; the
        // upper bits differ by texture. Pixel 33 of texture 1 gets 1312 << 8 | 0x80, which is
        // 0x00052080.
        for (int32_t i = 0; i < canvas->pixelCount(); ++i)
            canvas->setPixel(i, (uint32_t(i * 37 + t * 91) << 8) | ((i % 32 < 4) ? 0x80u : 0xFFu));
        textures.push_back(Ref<Texture>::adopt(CreateTexture(*canvas)));
    }

    std::printf("%-10s %-9s %-8s %10s %14s\n", "renderer", "textures", "sprites", "fps", "sprites/s");
    for (bool batched : {true, false}) {
        SetVideoBatching(batched);
        // With one texture no sprite changes it; with eight, i % 8 makes each sprite use another
        // texture than the one before, which is the hard case for batching.
        for (int textureCount : {1, 8})
            for (int count : {1000, 5000, 20000}) {
                // Built before the measurement, so generating positions is not part of the frame
                // time.
                const std::vector<Position> positions = Positions(count);
                const double fps = FramesPerSecond([&] {
                    for (int i = 0; i < count; ++i)
                        VideoDrawImage(*textures[i % textureCount], positions[i].x, positions[i].y, 0xFFFFFFFFu);
                });
                std::printf("%-10s %-9d %-8d %10.1f %14.0f\n", batched ? "batched" : "immediate", textureCount, count,
                            fps, fps * count);
                // Shows each row as soon as it is measured, even when the output goes to a pipe.
                std::fflush(stdout);
            }
    }

    std::printf("\n%-10s %-9s %14s\n", "renderer", "primitive", "per second");
    for (bool batched : {true, false}) {
        SetVideoBatching(batched);
        const int count = 20000;
        const std::vector<Position> positions = Positions(count);
        // The three results are frames per second; the print below multiplies them by `count` to
        // get primitives per second.
        const double points = FramesPerSecond([&] {
            for (const Position& p : positions) VideoDrawPoint(p.x, p.y, 0xFF8040FFu);
        });
        const double lines = FramesPerSecond([&] {
            for (const Position& p : positions) VideoDrawLine(p.x, p.y, p.x + 20, p.y + 10, 0xFF8040FFu, 0x40FF80FFu);
        });
        const double rects = FramesPerSecond([&] {
            for (const Position& p : positions) {
                const Rect r{p.x, p.y, p.x + 15, p.y + 15};
                VideoDrawRect(r, 0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFF80u);
            }
        });
        const char* name = batched ? "batched" : "immediate";
        std::printf("%-10s %-9s %14.0f\n%-10s %-9s %14.0f\n%-10s %-9s %14.0f\n", name, "points", points * count, name,
                    "lines", lines * count, name, "rects", rects * count);
    }
    // Left to the end of main, the textures would be released after DeinitVideo had already run.
    textures.clear();
    DeinitVideo();
    return 0;
}
