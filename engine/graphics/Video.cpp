// The window: SDL window and OpenGL 1.x context, the clip rectangle,
// frame-buffer copies and the drawing primitives, made into vertices for the
// GL device's batch.

#include "graphics/Video.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "core/Version.h"
#include "geometry/IntMath.h"
#include "geometry/Rect.h"
#include "graphics/Canvas.h"
#include "graphics/GlDevice.h"
#include "graphics/Texture.h"
#include "graphics/TextureAtlas.h"
#include "graphics/WindowSystem.h"

namespace {

VideoState state;

// When the last two frames were presented (performance-counter ticks; 0: not yet).
struct FrameClock {
    uint64_t lastSwap = 0;
    double frameTime = 0.0;
};
FrameClock frameClock;

GlVertex Colored(int32_t x, int32_t y, Color color) {
    GlVertex vertex{static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, {}};
    ColorToBytes(color, vertex.color);
    return vertex;
}

// Positions of smooth textures move back by the pixel-centring offset: a
// linear sample at a texel's centre returns the texel itself, so an unscaled
// smooth sprite at whole coordinates is as sharp as a nearest one.
GlVertex Textured(const Texture& texture, float x, float y, float s, float t, Color mask) {
    const float shift = texture.smooth ? -kPixelOffset : 0.0f;
    GlVertex vertex{x + shift, y + shift, s, t, {}};
    ColorToBytes(mask, vertex.color);
    return vertex;
}

TexRange WholeImage(const Texture& texture) {
    return {0.0f, 0.0f, static_cast<float>(texture.width) / texture.texWidth,
            static_cast<float>(texture.height) / texture.texHeight};
}

TexRange Section(const Texture& texture, const Rect& source) {
    const float s0 = static_cast<float>(source.x1) / texture.texWidth;
    const float t0 = static_cast<float>(source.y1) / texture.texHeight;
    return {s0, t0, s0 + static_cast<float>(source.width()) / texture.texWidth,
            t0 + static_cast<float>(source.height()) / texture.texHeight};
}

// Quads with four free corners are drawn on their own, in immediate mode: a
// quad that is no parallelogram is split into triangles by the GL, and how
// texture coordinates are interpolated over them is the implementation's
// choice, which may differ between immediate-mode vertices and the batch's
// vertex arrays. Drawn apart, a skewed quad puts its texel boundaries on the
// same pixels whether batching is on or off.
//
// A textured quad: the range's corners go to the four points in the order
// top-left, top-right, bottom-right, bottom-left. Only axis-aligned ones join
// a batch, drawn from the atlas where they can be so that texture switches
// do not break it.
enum class QuadKind {
    AxisAligned,  // whole-pixel rectangles: batched, from the atlas where it holds the texture
    Skewed,       // four free corners: drawn on their own
    Transformed,  // placed by a transform at a right angle: batched, from the atlas where it holds the texture
    Turned,       // placed by a transform at any other angle: batched, from its own texture, since
                  // it may sample just past its edges, which there is the edge-repeating padding
                  // and in the atlas would be a neighbour's texels
};

template <class Coordinate>
void EmitTexturedQuad(const Texture& texture, TexRange r, const Coordinate corners[8], Color mask, QuadKind kind) {
    uint32_t name = texture.glName;
    if ((kind == QuadKind::AxisAligned || kind == QuadKind::Transformed) && IsVideoBatching() && !texture.smooth)
        if (const uint32_t atlasName = MapToAtlas(texture.atlas, texture.texWidth, texture.texHeight, r))
            name = atlasName;
    auto at = [&](int i, float s, float t) {
        return Textured(texture, static_cast<float>(corners[2 * i]), static_cast<float>(corners[2 * i + 1]), s, t, mask);
    };
    const GlVertex quad[4] = {at(0, r.s0, r.t0), at(1, r.s1, r.t0), at(2, r.s1, r.t1), at(3, r.s0, r.t1)};
    (kind == QuadKind::Skewed ? EmitUnbatched : EmitBatched)(GlMode::Quads, name, quad, 4);
}

// sin and cos of an angle in degrees, exact at multiples of 90 so that
// sprites turned by right angles keep whole-pixel corners.
void TurnOf(double degrees, double& sine, double& cosine) {
    double turns = std::fmod(degrees, 360.0);
    if (turns < 0) turns += 360.0;
    if (turns == 0.0 || turns == 90.0 || turns == 180.0 || turns == 270.0) {
        static constexpr double exact[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
        const int quarter = static_cast<int>(turns / 90.0);
        sine = exact[quarter][0];
        cosine = exact[quarter][1];
        return;
    }
    const double radians = turns * (3.14159265358979323846 / 180.0);
    sine = std::sin(radians);
    cosine = std::cos(radians);
}

// The screen corners (top-left, top-right, bottom-right, bottom-left of the
// source) of a w x h source placed by the transform; false when the transform
// has no finite corners or none of them would cover anything.
bool TransformedCorners(const SpriteTransform& t, int32_t w, int32_t h, float corners[8], bool& rightAngle) {
    double sine, cosine;
    TurnOf(t.angle, sine, cosine);
    rightAngle = sine == 0.0 || cosine == 0.0;
    const double local[4][2] = {{0, 0}, {double(w), 0}, {double(w), double(h)}, {0, double(h)}};
    for (int i = 0; i < 4; ++i) {
        const double u = (local[i][0] - t.originX) * t.scaleX, v = (local[i][1] - t.originY) * t.scaleY;
        const double x = t.x + u * cosine - v * sine, y = t.y + u * sine + v * cosine;
        // Far outside any window; also keeps NaN and infinities from GL.
        if (!(std::fabs(x) < 1e7 && std::fabs(y) < 1e7)) return false;
        corners[2 * i] = static_cast<float>(x);
        corners[2 * i + 1] = static_cast<float>(y);
    }
    return true;
}

void EmitTransformed(const Texture& texture, TexRange r, int32_t w, int32_t h, const SpriteTransform& transform,
                     Color mask) {
    float corners[8];
    bool rightAngle;
    if (!TransformedCorners(transform, w, h, corners, rightAngle)) return;
    EmitTexturedQuad(texture, r, corners, mask, rightAngle ? QuadKind::Transformed : QuadKind::Turned);
}

// The corners of a w x h screen rectangle at (x, y).
void AxisCorners(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corners[8]) {
    const int32_t right = WrapAdd(x, w), bottom = WrapAdd(y, h);
    const int32_t values[8] = {x, y, right, y, right, bottom, x, bottom};
    std::copy(values, values + 8, corners);
}

void ResetWindowState() {
    state.window = nullptr;
    state.glContext = nullptr;
    state.windowWidth = 0;
    state.windowHeight = 0;
}

}  // namespace

const VideoState& Video() { return state; }

bool InitVideo(Log& log) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        LogLine(log, LogLevel::Error) << "Failed initializing SDL: " << SDL_GetError();
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE);
    std::atexit(SDL_Quit);
    return true;
}

void DeinitVideo() {
    if (state.window) {
        ResetTextureAtlas();
        SDL_GL_DeleteContext(state.glContext);
        SDL_DestroyWindow(state.window);
        ResetWindowState();
    }
    StopGlDevice();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool OpenVideoWindow(int32_t width, int32_t height, bool fullscreen) {
    if (WrapMul(width, height) <= 0) return false;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window* window =
        SDL_CreateWindow(DefaultWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window) return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        // A window without a context could never draw: count it as not opened.
        SDL_DestroyWindow(window);
        return false;
    }
    IgnoreXErrors();
    state.window = window;
    state.glContext = context;
    state.windowWidth = width;
    state.windowHeight = height;
    // Fixed size: window managers that honour size hints offer no resizing.
    SDL_SetWindowMinimumSize(window, width, height);
    SDL_SetWindowMaximumSize(window, width, height);
    frameClock = FrameClock{};
    StartGlDevice(width, height);
    return true;
}

std::vector<VideoMode> GetVideoModes() {
    std::vector<VideoMode> modes;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        switch (mode.format) {
            case SDL_PIXELFORMAT_RGB888:
            case SDL_PIXELFORMAT_BGR888:
            case SDL_PIXELFORMAT_ARGB8888:
            case SDL_PIXELFORMAT_RGBA8888:
            case SDL_PIXELFORMAT_ABGR8888:
            case SDL_PIXELFORMAT_BGRA8888: break;
            default: continue;
        }
        const bool known = std::any_of(modes.begin(), modes.end(), [&](const VideoMode& m) {
            return m.width == mode.w && m.height == mode.h;
        });
        if (!known) modes.push_back({mode.w, mode.h});
    }
    return modes;
}

void SetWindowIconFromCanvas(const Canvas& original) {
    const Ref<Canvas> scaled = ScaledIcon(original);
    const Canvas& canvas = scaled ? *scaled.get() : original;
    // Wraps the pixels without copying; RGBA32 is the canvas byte order on every processor.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(canvas.pixels, canvas.width, canvas.height, 32,
                                                              canvas.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(state.window, surface);
    SDL_FreeSurface(surface);
}

void SetMouseVisible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

bool IsMouseVisible() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

bool IsWindowFullscreen() { return (SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN) != 0; }

void SetWindowFullscreen(bool fullscreen) {
    FlushVideo();
    SDL_SetWindowFullscreen(state.window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
}

const char* GetWindowTitle() { return SDL_GetWindowTitle(state.window); }

void SetWindowTitle(const char* title) { SDL_SetWindowTitle(state.window, FitTitle(title).c_str()); }

void SetMouseGrab(bool grab) { SDL_SetWindowGrab(state.window, grab ? SDL_TRUE : SDL_FALSE); }

bool IsMouseGrabbed() { return SDL_GetWindowGrab(state.window) == SDL_TRUE; }

Texture* CloneFrameBuffer(const Rect& section) {
    auto inside = [](int32_t value, int32_t size) { return value >= 0 && value < size; };
    if (!section.isValid() || !inside(section.x1, state.windowWidth) || !inside(section.x2, state.windowWidth) ||
        !inside(section.y1, state.windowHeight) || !inside(section.y2, state.windowHeight))
        return nullptr;
    FlushVideo();
    const int32_t w = section.width(), h = section.height();
    std::vector<uint8_t> rows(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL rows count upwards from the window's bottom: the section's bottom row comes first.
    glReadPixels(section.x1, state.windowHeight - 1 - section.y2, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(w, h));
    const size_t rowBytes = size_t(w) * 4;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(canvas->pixels + y * rowBytes, rows.data() + size_t(h - 1 - y) * rowBytes, rowBytes);
    return CreateTexture(*canvas, false);
}

void SetClipRect(const Rect& rect) {
    FlushVideo();
    // No validation: GL refuses a negative size and keeps the previous box.
    glScissor(rect.x1, WrapSub(WrapSub(state.windowHeight, rect.y2), 1), rect.width(), rect.height());
}

Rect GetClipRect() {
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    return Rect{box[0], state.windowHeight - box[1] - box[3], box[0] + box[2] - 1, state.windowHeight - box[1] - 1};
}

// The window has a fixed size: when something outside (a window manager, a
// user's tool) resizes it, it gets its size back instead of showing the
// picture in one corner of a larger area.
void KeepWindowSize() {
    if (SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(state.window, &w, &h);
    if (w != state.windowWidth || h != state.windowHeight)
        SDL_SetWindowSize(state.window, state.windowWidth, state.windowHeight);
}

void SwapVideoBuffers() {
    FlushVideo();
    SDL_GL_SwapWindow(state.window);
    const uint64_t now = SDL_GetPerformanceCounter();
    if (frameClock.lastSwap)
        frameClock.frameTime = double(now - frameClock.lastSwap) / double(SDL_GetPerformanceFrequency());
    frameClock.lastSwap = now;
    KeepWindowSize();
    glClear(GL_COLOR_BUFFER_BIT);
}

double GetFrameTime() { return frameClock.frameTime; }

bool SetVSync(bool on) {
    // Adaptive sync where the driver has it (a late frame tears instead of
    // waiting a whole extra refresh), plain vsync otherwise.
    if (on && SDL_GL_SetSwapInterval(-1) == 0) return true;
    return SDL_GL_SetSwapInterval(on ? 1 : 0) == 0;
}

bool IsVSyncEnabled() { return SDL_GL_GetSwapInterval() != 0; }

void VideoDrawPoint(int32_t x, int32_t y, Color color) {
    const GlVertex point = Colored(x, y, color);
    EmitBatched(GlMode::Points, 0, &point, 1);
}

void VideoDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color col1, Color col2) {
    const GlVertex line[2] = {Colored(x1, y1, col1), Colored(x2, y2, col2)};
    EmitBatched(GlMode::Lines, 0, line, 2);
}

void VideoDrawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, Color col1, Color col2,
                       Color col3) {
    const GlVertex triangle[3] = {Colored(x1, y1, col1), Colored(x2, y2, col2), Colored(x3, y3, col3)};
    EmitBatched(GlMode::Triangles, 0, triangle, 3);
}

void VideoDrawTexturedTriangle(const Texture& texture, const int32_t texels[6], const int32_t corners[6], Color mask) {
    GlVertex triangle[3];
    for (int i = 0; i < 3; ++i)
        triangle[i] = Textured(texture, static_cast<float>(corners[2 * i]), static_cast<float>(corners[2 * i + 1]),
                               static_cast<float>(texels[2 * i]) / texture.texWidth,
                               static_cast<float>(texels[2 * i + 1]) / texture.texHeight, mask);
    EmitUnbatched(GlMode::Triangles, texture.glName, triangle, 3);
}

void VideoDrawRect(const Rect& rect, Color col1, Color col2, Color col3, Color col4) {
    if (!rect.isValid()) return;
    const int32_t right = WrapAdd(rect.x2, 1), bottom = WrapAdd(rect.y2, 1);
    const GlVertex quad[4] = {Colored(rect.x1, rect.y1, col1), Colored(right, rect.y1, col2),
                            Colored(right, bottom, col3), Colored(rect.x1, bottom, col4)};
    EmitBatched(GlMode::Quads, 0, quad, 4);
}

void VideoDrawImage(const Texture& texture, int32_t x, int32_t y, Color mask) {
    int32_t corners[8];
    AxisCorners(x, y, texture.width, texture.height, corners);
    EmitTexturedQuad(texture, WholeImage(texture), corners, mask, QuadKind::AxisAligned);
}

void VideoDrawSubImage(const Texture& texture, const Rect& source, int32_t x, int32_t y, Color mask) {
    if (!source.isValid()) return;
    int32_t corners[8];
    AxisCorners(x, y, source.width(), source.height(), corners);
    EmitTexturedQuad(texture, Section(texture, source), corners, mask, QuadKind::AxisAligned);
}

void VideoDrawImageQuad(const Texture& texture, const int32_t corners[8], Color mask) {
    EmitTexturedQuad(texture, WholeImage(texture), corners, mask, QuadKind::Skewed);
}

void VideoDrawImageEx(const Texture& texture, const SpriteTransform& transform, Color mask) {
    EmitTransformed(texture, WholeImage(texture), texture.width, texture.height, transform, mask);
}

void VideoDrawSubImageEx(const Texture& texture, const Rect& source, const SpriteTransform& transform, Color mask) {
    if (!source.isValid()) return;
    EmitTransformed(texture, Section(texture, source), source.width(), source.height(), transform, mask);
}

void VideoDrawSubImageQuad(const Texture& texture, const Rect& source, const int32_t corners[8], Color mask) {
    if (!source.isValid()) return;
    EmitTexturedQuad(texture, Section(texture, source), corners, mask, QuadKind::Skewed);
}
