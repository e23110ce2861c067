#pragma once

#include <cstdint>

// A colour is 0xRRGGBBAA. In every pixel buffer (canvases, texture uploads
// and read-backs, serialised pixels, vertex colours) it is stored as the four
// bytes red, green, blue, alpha at increasing addresses, whatever the
// processor's byte order.
using Color = uint32_t;

inline constexpr Color kOpaqueBlack = 0x000000FFu;

inline void ColorToBytes(Color color, uint8_t* bytes) {
    bytes[0] = static_cast<uint8_t>(color >> 24);
    bytes[1] = static_cast<uint8_t>(color >> 16);
    bytes[2] = static_cast<uint8_t>(color >> 8);
    bytes[3] = static_cast<uint8_t>(color);
}

inline Color ColorFromBytes(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}
