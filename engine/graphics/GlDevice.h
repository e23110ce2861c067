#pragma once

#include <cstdint>

// The OpenGL 1.x device under the window: the 2D GL state and the batch
// that collects primitives into few draw calls. It knows GL texture names,
// not textures, and nothing of the window that owns its context.
struct GlDeviceState {
    bool current = false;  // a context is current and set up for 2D drawing
    int32_t maxTextureSize = 0;
};
const GlDeviceState& GlDevice();

// With a new context current: sets up the 2D state for a width x height
// frame buffer (pixel coordinates, y down, blending, scissor at the whole
// frame) and starts drawing into it.
void StartGlDevice(int32_t width, int32_t height);
// Before the context goes: forgets pending vertices and the context.
void StopGlDevice();

// Integer vertices fall inside their pixel, so integer primitives hit whole pixels.
constexpr float kPixelOffset = 0.375f;

// One vertex as the primitives emit it: position (whole numbers for every
// primitive but transformed sprites), texture coordinate (textured
// primitives) and colour bytes (the mask for textured ones).
struct GlVertex {
    float x, y;
    float s, t;
    uint8_t color[4];
};

// The GL modes the primitives use; the values are GL's own.
enum class GlMode : uint32_t { Points = 0x0000, Lines = 0x0001, Triangles = 0x0004, Quads = 0x0007 };

// Adds `count` vertices (whole primitives) of texture `texture` (0:
// texturing off) to the batch. Consecutive primitives of one mode and
// texture and, for textured ones, the same mask are drawn with one call;
// the result is the same, pixel for pixel, as one begin/end pair per
// primitive (which SetVideoBatching(false) restores).
void EmitBatched(GlMode mode, uint32_t texture, const GlVertex* vertices, int count);
// Draws the batch, then the primitives on their own as one begin/end pair.
void EmitUnbatched(GlMode mode, uint32_t texture, const GlVertex* vertices, int count);

// Reading the frame buffer or changing GL state outside the device needs
// FlushVideo first.
void FlushVideo();
void SetVideoBatching(bool enabled);
bool IsVideoBatching();
