#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "graphics/Color.h"
#include "graphics/GlDevice.h"

class Log;
class Canvas;
class Texture;
struct Rect;

// The process's one window. Once open, it stays until DeinitVideo; its GL
// context is current on the main thread and drawn into through the GL
// device (GlDevice.h), which also batches the primitives below.
struct VideoState {
    SDL_Window* window = nullptr;
    SDL_GLContext glContext = nullptr;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
};
const VideoState& Video();

bool InitVideo(Log& log);
void DeinitVideo();

// The caller has checked that no window is open and both sizes are >= 1.
// False when the window or its GL context cannot be created; the state then
// stays without a window.
bool OpenVideoWindow(int32_t width, int32_t height, bool fullscreen);

struct VideoMode {
    int32_t width;
    int32_t height;
};
// Display 0's 32-bit modes with 8-bit channels, each size once, in SDL's order.
std::vector<VideoMode> GetVideoModes();

void SetWindowIconFromCanvas(const Canvas& canvas);

// The pointer over the window, hidden from InitVideo on.
void SetMouseVisible(bool visible);
bool IsMouseVisible();

// Everything below needs an open window.

bool IsWindowFullscreen();
void SetWindowFullscreen(bool fullscreen);
const char* GetWindowTitle();
// Titles longer than kMaxTitleBytes are cut (FitTitle).
void SetWindowTitle(const char* title);
// Keeping the pointer inside the window.
void SetMouseGrab(bool grab);
bool IsMouseGrabbed();

// A new texture (count 1) holding the window pixels of `section`, or null
// when the section is invalid or leaves the window.
Texture* CloneFrameBuffer(const Rect& section);
// The clip rectangle is the GL scissor box; it also limits clearing.
void SetClipRect(const Rect& rect);
Rect GetClipRect();
// Presents the frame, then clears the inside of the clip rectangle to black.
// A window resized from outside gets its own size back here.
void SwapVideoBuffers();
// Seconds between the last two swaps; 0 before the second one.
double GetFrameTime();
// Waiting for the display's refresh at each swap; false when the driver
// refuses the setting.
bool SetVSync(bool on);
bool IsVSyncEnabled();

// The drawing primitives. Integer positions land on whole pixels; textured
// ones multiply the texels by `mask`, alpha included.
void VideoDrawPoint(int32_t x, int32_t y, Color color);
void VideoDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color col1, Color col2);
void VideoDrawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, Color col1, Color col2,
                       Color col3);
// Texel positions (tx, ty) in the image, corners (x, y) on screen.
void VideoDrawTexturedTriangle(const Texture& texture, const int32_t texels[6], const int32_t corners[6], Color mask);
// Fills exactly the pixels of a valid rect; colours top-left, top-right,
// bottom-right, bottom-left. An invalid rect draws nothing.
void VideoDrawRect(const Rect& rect, Color col1, Color col2, Color col3, Color col4);
void VideoDrawImage(const Texture& texture, int32_t x, int32_t y, Color mask);
void VideoDrawSubImage(const Texture& texture, const Rect& source, int32_t x, int32_t y, Color mask);
// Corners top-left, top-right, bottom-right, bottom-left as x1, y1, ..., x4, y4.
void VideoDrawImageQuad(const Texture& texture, const int32_t corners[8], Color mask);
void VideoDrawSubImageQuad(const Texture& texture, const Rect& source, const int32_t corners[8], Color mask);

// Where a transformed sprite goes: its origin (in source pixels from the
// source's top-left corner) lands on (x, y); the source is scaled by scaleX,
// scaleY (negative mirrors) about the origin, then turned clockwise by
// `angle` degrees. Turned by right angles with whole-pixel corners it is
// drawn texel for pixel like DrawImage. Transformed sprites join the batch:
// with SetVideoBatching(false) a sprite turned by other angles may differ by
// a pixel at its edges.
struct SpriteTransform {
    double x, y, angle, scaleX, scaleY, originX, originY;
};
void VideoDrawImageEx(const Texture& texture, const SpriteTransform& transform, Color mask);
void VideoDrawSubImageEx(const Texture& texture, const Rect& source, const SpriteTransform& transform, Color mask);
