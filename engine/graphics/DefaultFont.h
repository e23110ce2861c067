#pragma once

#include <cstdint>

// The engine's built-in bitmap font: printable ASCII (32 to 126) in cells of
// kDefaultGlyphWidth x kDefaultGlyphHeight pixels. Rows 0 to 6 hold capitals
// and digits (the baseline is below row 6); rows 7 and 8 the descenders.
inline constexpr int32_t kDefaultGlyphWidth = 5;
inline constexpr int32_t kDefaultGlyphHeight = 9;
inline constexpr int32_t kDefaultAdvance = 6;
inline constexpr int32_t kDefaultLineHeight = 11;

// Whether pixel (x, y) of the character's cell is set. Characters outside
// printable ASCII get the box that stands for a missing glyph.
bool DefaultGlyphPixel(uint32_t character, int32_t x, int32_t y);
