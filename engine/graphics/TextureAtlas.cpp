#include "graphics/TextureAtlas.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "graphics/GlDevice.h"

namespace {

constexpr int32_t kAtlasSide = 1024;
constexpr int32_t kSmallestCell = 8;
// Bigger textures are few per frame and gain little from sharing a batch.
constexpr int32_t kLargestCell = 128;

// Free cells per size: level 0 is the whole atlas, each level halves the side.
// Cells are split on demand and not merged again: a game's sprites come in
// few sizes, and a full atlas only means drawing from the textures themselves.
struct Atlas {
    GLuint name = 0;
    int32_t side = 0;
    uint32_t generation = 0;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> freeCells;
};
Atlas atlas;
uint32_t lastGeneration = 0;

// True when the cell is in the current context's atlas.
bool AtlasHolds(const AtlasCell& cell) { return cell.generation != 0 && cell.generation == atlas.generation; }

int LevelOf(int32_t cellSide) {
    int level = 0;
    for (int32_t s = atlas.side; s > cellSide; s >>= 1) ++level;
    return level;
}

bool CreateAtlasTexture() {
    atlas.side = std::min<int32_t>(kAtlasSide, GlDevice().maxTextureSize);
    if (atlas.side < kLargestCell) return false;
    glGenTextures(1, &atlas.name);
    glBindTexture(GL_TEXTURE_2D, atlas.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, atlas.side, atlas.side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    atlas.generation = ++lastGeneration;
    atlas.freeCells.assign(size_t(LevelOf(kSmallestCell)) + 1, {});
    atlas.freeCells[0].push_back({0, 0});
    return true;
}

}  // namespace

AtlasCell AllocateAtlasCell(int32_t texWidth, int32_t texHeight) {
    const int32_t cellSide = std::max({texWidth, texHeight, kSmallestCell});
    if (cellSide > kLargestCell || !GlDevice().current) return {};
    if (!atlas.name && !CreateAtlasTexture()) return {};
    const int level = LevelOf(cellSide);
    int from = level;
    while (from >= 0 && atlas.freeCells[size_t(from)].empty()) --from;
    if (from < 0) return {};
    auto [x, y] = atlas.freeCells[size_t(from)].back();
    atlas.freeCells[size_t(from)].pop_back();
    // Split down to the wanted size, keeping the top-left quarter each time.
    for (int l = from; l < level; ++l) {
        const int32_t half = atlas.side >> (l + 1);
        auto& quarters = atlas.freeCells[size_t(l) + 1];
        quarters.push_back({x + half, y});
        quarters.push_back({x, y + half});
        quarters.push_back({x + half, y + half});
    }
    return AtlasCell{x, y, atlas.side >> level, atlas.generation};
}

void UploadToAtlas(const AtlasCell& cell, int32_t x, int32_t y, int32_t width, int32_t height,
                   const uint8_t* pixels) {
    if (!AtlasHolds(cell)) return;
    glBindTexture(GL_TEXTURE_2D, atlas.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, cell.x + x, cell.y + y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

void ReleaseAtlasCell(const AtlasCell& cell) {
    if (AtlasHolds(cell)) atlas.freeCells[size_t(LevelOf(cell.side))].push_back({cell.x, cell.y});
}

// Every value is a small integer over a power of two: the mapping is exact.
uint32_t MapToAtlas(const AtlasCell& cell, int32_t texWidth, int32_t texHeight, TexRange& range) {
    if (!AtlasHolds(cell)) return 0;
    TexRange& r = range;
    if (r.s0 < 0.0f || r.t0 < 0.0f || r.s1 > 1.0f || r.t1 > 1.0f) return 0;
    const float side = static_cast<float>(atlas.side);
    const float x = static_cast<float>(cell.x), y = static_cast<float>(cell.y);
    const float w = static_cast<float>(texWidth), h = static_cast<float>(texHeight);
    r = {(x + r.s0 * w) / side, (y + r.t0 * h) / side, (x + r.s1 * w) / side, (y + r.t1 * h) / side};
    return atlas.name;
}

void ResetTextureAtlas() {
    if (atlas.name && GlDevice().current) glDeleteTextures(1, &atlas.name);
    atlas = Atlas{};
}
