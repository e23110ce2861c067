#pragma once

#include <cstdint>

// One shared GL texture that also holds a copy of every small texture, so
// that sprites of different textures drawn one after another still form one
// batch instead of a draw call each.
//
// The atlas is cut into square cells with power-of-two sides; a texture
// whose storage fits a cell gets one, copied in at creation and kept in step
// by every update. Nearest filtering and unscaled drawing sample texels at
// their centres, so a sprite drawn from its cell covers the same pixels with
// the same texels as one drawn from its own texture.
//
// Cells belong to the GL context they were made in: when the context goes
// (ResetTextureAtlas), every cell handed out so far stops being held.
struct AtlasCell {
    int32_t x = -1, y = -1;  // top-left texel in the atlas
    int32_t side = 0;
    uint32_t generation = 0;  // the atlas's context this cell belongs to (0: none)
};

// A cell for a texture of the given storage size, or an empty cell when the
// texture is too big or the atlas is full. Needs a current GL context.
AtlasCell AllocateAtlasCell(int32_t texWidth, int32_t texHeight);
// Copies texels into the cell at (x, y) relative to its corner.
void UploadToAtlas(const AtlasCell& cell, int32_t x, int32_t y, int32_t width, int32_t height,
                   const uint8_t* pixels);
// Returns the cell for reuse (nothing when it is not held).
void ReleaseAtlasCell(const AtlasCell& cell);

// Texture coordinates of a section: (s0, t0) top-left, (s1, t1) bottom-right.
struct TexRange {
    float s0, t0, s1, t1;
};
// The atlas texture's GL name, with `range` (coordinates in a texture whose
// storage is texWidth x texHeight and whose copy is `cell`) turned into the
// same texels' coordinates in the atlas. 0, the range unchanged, when the
// atlas does not hold the cell or the range leaves the storage (outside, the
// texture's own wrapping would apply).
uint32_t MapToAtlas(const AtlasCell& cell, int32_t texWidth, int32_t texHeight, TexRange& range);
// Deletes the atlas texture (while its context is current) and forgets every cell.
void ResetTextureAtlas();
