#pragma once

#include <cstdint>

// An axis-aligned rectangle on the pixel grid with inclusive corners: it
// covers columns x1..x2 and rows y1..y2. Invalid rectangles (x2 < x1 or
// y2 < y1) are legal values and are kept unchanged.
struct Rect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;

    bool isValid() const { return x2 >= x1 && y2 >= y1; }
    int32_t width() const;   // x2 - x1 + 1, wrapping
    int32_t height() const;  // y2 - y1 + 1, wrapping

    // The script properties: x and y move the rectangle keeping its size;
    // width and height move the far corner (wrapping, no validity check).
    void setX(int32_t x);
    void setY(int32_t y);
    void setWidth(int32_t width);
    void setHeight(int32_t height);

    // Strict comparisons: rectangles sharing only a border column or row do not intersect.
    bool intersects(const Rect& other) const;
    bool containsPoint(int32_t x, int32_t y) const;
    bool containsRect(const Rect& other) const;

    bool operator==(const Rect&) const = default;
};

static_assert(sizeof(Rect) == 16, "Rect instance data is four 32-bit integers");

// Rect from a position and a size: x2 = x + width - 1 (wrapping), no validity check.
Rect MakeRect(int32_t x, int32_t y, int32_t width, int32_t height);

// The overlap of two rectangles; (0, 0, 0, 0) when either is invalid or they
// do not overlap (which is itself a valid one-pixel rectangle).
Rect IntersectRects(const Rect& a, const Rect& b);
