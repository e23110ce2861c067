#pragma once

#include <cstdint>

// A 2D vector with integer components. Integer arithmetic wraps at 32 bits;
// float results are single precision and conversions back to integers
// truncate toward zero, as scripts see them.
struct Vec2 {
    int32_t x = 0;
    int32_t y = 0;

    // Lengths and distances sum their squares in 64 bits, so long vectors
    // still get the right value.
    float getLength() const;
    float getDistanceFrom(const Vec2& other) const;
    int32_t getDotProduct(const Vec2& other) const;  // wrapping, as a script integer
    // Components become -1, 0 or 1; the null vector stays null.
    void normalize();
    // Positive angles turn from +x toward +y (downwards on screen).
    void rotateBy(int32_t degrees, const Vec2& center);
    // Direction in degrees, 0 to 360, from the integer quotient y / x.
    float getAngle() const;
    // Angle between the two vectors' lines, 0 to 90.
    float getAngleWith(const Vec2& other) const;
    bool isBetween(const Vec2& a, const Vec2& b) const;
    // d = 1 gives this, d = 0 gives other.
    Vec2 getInterpolated(const Vec2& other, float d) const;
    // this := b + (a - b) * d.
    void interpolate(const Vec2& a, const Vec2& b, float d);
    // Products in double precision (the `multiply` method).
    void multiply(float scalar);
    // Products rounded to single precision first (the `*` operator).
    Vec2 scaled(float scalar) const;
    Vec2 operator+(const Vec2& rhs) const;
    Vec2 operator-(const Vec2& rhs) const;

    bool operator==(const Vec2&) const = default;
};

static_assert(sizeof(Vec2) == 8, "Vec2 instance data is two 32-bit integers");

// Single-precision conversion constants; results depend on them in the fifth digit.
inline constexpr float kRadiansPerDegree = 0.01745328f;
inline constexpr float kDegreesPerRadian = 57.295826f;
