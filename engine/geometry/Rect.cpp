/*
 * Computes sizes, moves and overlaps of rectangles whose far corner is part of them, hence the + 1
 * in sizes and the - 1 in corners. Coordinate arithmetic goes through the wrapping helpers, while
 * the tests and the overlap only compare values.
 */
#include "geometry/Rect.h"

#include <algorithm>

#include "geometry/IntMath.h"

int32_t Rect::width() const { return WrapAdd(WrapSub(x2, x1), 1); }
int32_t Rect::height() const { return WrapAdd(WrapSub(y2, y1), 1); }

void Rect::setX(int32_t x) {
    // x2 moves first because the shift is measured from the old x1: columns 2..5 moved to 10
    // become 10..13.
    x2 = WrapAdd(x2, WrapSub(x, x1));
    x1 = x;
}

void Rect::setY(int32_t y) {
    y2 = WrapAdd(y2, WrapSub(y, y1));
    y1 = y;
}

void Rect::setWidth(int32_t width) { x2 = WrapSub(WrapAdd(x1, width), 1); }
void Rect::setHeight(int32_t height) { y2 = WrapSub(WrapAdd(y1, height), 1); }

bool Rect::intersects(const Rect& other) const {
    return x1 < other.x2 && other.x1 < x2 && y1 < other.y2 && other.y1 < y2;
}

bool Rect::containsPoint(int32_t x, int32_t y) const {
    return x1 <= x && x <= x2 && y1 <= y && y <= y2;
}

bool Rect::containsRect(const Rect& other) const {
    return containsPoint(other.x1, other.y1) && containsPoint(other.x2, other.y2);
}

Rect MakeRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return Rect{x, y, WrapSub(WrapAdd(x, width), 1), WrapSub(WrapAdd(y, height), 1)};
}

Rect IntersectRects(const Rect& a, const Rect& b) {
    if (!a.isValid() || !b.isValid()) return Rect{};
    // A shared border counts here, unlike in intersects: columns 0..4 and 4..8 overlap in column
    // 4.
    if (a.x1 > b.x2 || a.y1 > b.y2 || a.x2 < b.x1 || a.y2 < b.y1) return Rect{};
    return Rect{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}
