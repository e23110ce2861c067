#include "graphics/GlDevice.h"

#include <SDL_opengl.h>

#include <cstring>
#include <vector>

namespace {

static_assert(static_cast<GLenum>(GlMode::Points) == GL_POINTS && static_cast<GLenum>(GlMode::Lines) == GL_LINES &&
              static_cast<GLenum>(GlMode::Triangles) == GL_TRIANGLES && static_cast<GLenum>(GlMode::Quads) == GL_QUADS);

GlDeviceState device;

// What the batch hands GL: colours as the floats immediate mode makes of
// the bytes (b / 255), so both paths interpolate the same values.
struct ArrayVertex {
    GLfloat x, y;
    GLfloat s, t;
    GLfloat color[4];
};

// Pending vertices of consecutive primitives with the same GL mode and
// texture (0: texturing off) and, for textured ones, the same mask. Any
// other primitive, and anything that reads the frame buffer or changes GL
// state, draws them first.
//
// Textured batches set the mask as the current colour, as immediate mode
// does, instead of a colour per vertex: interpolating equal vertex colours
// can come out one step off in a channel.
struct Batch {
    bool enabled = true;
    GLenum mode = GL_POINTS;
    GLuint texture = 0;
    uint8_t mask[4] = {};
    std::vector<GlVertex> vertices;
    std::vector<ArrayVertex> arrays;  // scratch for the draw call
};
Batch batch;

// Big enough that a frame of sprites with one texture is a few draw calls,
// small enough to stay in cache-friendly memory.
constexpr size_t kMaxBatchVertices = 1 << 16;
// A batch of one or two primitives costs llvmpipe less as immediate calls
// than as an array draw (texture switches between sprites make many such).
constexpr size_t kMaxImmediateVertices = 8;

int VerticesPerPrimitive(GLenum mode) {
    switch (mode) {
        case GL_POINTS: return 1;
        case GL_LINES: return 2;
        case GL_TRIANGLES: return 3;
        default: return 4;
    }
}

void BindForDrawing(GLuint texture) {
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

// The reference form: one begin/end pair, the mask set once before it for
// textured primitives, per-vertex colours otherwise.
void DrawImmediate(GLenum mode, GLuint texture, const GlVertex* vertices, int count) {
    BindForDrawing(texture);
    if (texture) glColor4ubv(vertices[0].color);
    glBegin(mode);
    for (int i = 0; i < count; ++i) {
        if (texture)
            glTexCoord2f(vertices[i].s, vertices[i].t);
        else
            glColor4ubv(vertices[i].color);
        glVertex2f(vertices[i].x, vertices[i].y);
    }
    glEnd();
}

void DrawBatch() {
    const size_t count = batch.vertices.size();
    if (count == 0) return;
    if (count <= kMaxImmediateVertices) {
        const int step = VerticesPerPrimitive(batch.mode);
        for (size_t i = 0; i < count; i += step) DrawImmediate(batch.mode, batch.texture, &batch.vertices[i], step);
        batch.vertices.clear();
        return;
    }
    BindForDrawing(batch.texture);
    if (batch.texture) {
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4ubv(batch.mask);
    } else {
        glEnableClientState(GL_COLOR_ARRAY);
    }
    batch.arrays.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const GlVertex& v = batch.vertices[i];
        ArrayVertex& a = batch.arrays[i];
        a = {v.x, v.y, v.s, v.t, {}};
        if (!batch.texture)
            for (int c = 0; c < 4; ++c) a.color[c] = v.color[c] / 255.0f;
    }
    const ArrayVertex* first = batch.arrays.data();
    glVertexPointer(2, GL_FLOAT, sizeof(ArrayVertex), &first->x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(ArrayVertex), &first->s);
    glColorPointer(4, GL_FLOAT, sizeof(ArrayVertex), first->color);
    glDrawArrays(batch.mode, 0, static_cast<GLsizei>(count));
    batch.vertices.clear();
}

}  // namespace

const GlDeviceState& GlDevice() { return device; }

void StartGlDevice(int32_t width, int32_t height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(kPixelOffset, kPixelOffset, 0.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width, height);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    device.maxTextureSize = maxSize;
    // The batch draws from client arrays; immediate mode ignores them.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    device.current = true;
}

void StopGlDevice() {
    batch.vertices.clear();
    device = GlDeviceState{};
}

void EmitBatched(GlMode glMode, uint32_t texture, const GlVertex* vertices, int count) {
    const GLenum mode = static_cast<GLenum>(glMode);
    if (!batch.enabled) {
        DrawImmediate(mode, texture, vertices, count);
        return;
    }
    const bool sameMask = !texture || std::memcmp(batch.mask, vertices[0].color, 4) == 0;
    if (mode != batch.mode || texture != batch.texture || !sameMask ||
        batch.vertices.size() + count > kMaxBatchVertices) {
        DrawBatch();
        batch.mode = mode;
        batch.texture = texture;
        std::memcpy(batch.mask, vertices[0].color, 4);
    }
    batch.vertices.insert(batch.vertices.end(), vertices, vertices + count);
}

void EmitUnbatched(GlMode mode, uint32_t texture, const GlVertex* vertices, int count) {
    FlushVideo();
    DrawImmediate(static_cast<GLenum>(mode), texture, vertices, count);
}

void FlushVideo() {
    if (device.current) DrawBatch();
    batch.vertices.clear();
}

void SetVideoBatching(bool enabled) {
    FlushVideo();
    batch.enabled = enabled;
}

bool IsVideoBatching() { return batch.enabled; }
