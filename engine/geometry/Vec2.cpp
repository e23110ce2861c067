#include "geometry/Vec2.h"

#include <cmath>

#include "geometry/IntMath.h"

namespace {

// Differences of two components reach 2^32, their squares 2^64: the sum of
// squares is exact in 128 bits.
using Wide = unsigned __int128;

Wide Square(int64_t value) {
    const Wide magnitude = static_cast<Wide>(value < 0 ? -value : value);
    return magnitude * magnitude;
}

float LengthOf(int64_t dx, int64_t dy) {
    return static_cast<float>(std::sqrt(static_cast<double>(Square(dx) + Square(dy))));
}

// The angle A(q) of getAngle: atan of the integer quotient rounded to single
// precision, times the degree constant, left unrounded for the additions.
double AngleOfQuotient(int64_t q) {
    float a = static_cast<float>(std::atan(static_cast<double>(q)));
    return static_cast<double>(a) * static_cast<double>(kDegreesPerRadian);
}

}  // namespace

float Vec2::getLength() const { return LengthOf(x, y); }

float Vec2::getDistanceFrom(const Vec2& other) const {
    return LengthOf(int64_t{x} - other.x, int64_t{y} - other.y);
}

int32_t Vec2::getDotProduct(const Vec2& other) const {
    return WrapAdd(WrapMul(x, other.x), WrapMul(y, other.y));
}

void Vec2::normalize() {
    float len = getLength();
    if (len == 0.0f) return;
    x = TruncToInt(static_cast<float>(x) / len);
    y = TruncToInt(static_cast<float>(y) / len);
}

void Vec2::rotateBy(int32_t degrees, const Vec2& center) {
    float r = static_cast<float>(degrees) * kRadiansPerDegree;
    float c = static_cast<float>(std::cos(static_cast<double>(r)));
    float s = static_cast<float>(std::sin(static_cast<double>(r)));
    double dx = WrapSub(x, center.x);
    double dy = WrapSub(y, center.y);
    x = WrapAdd(TruncToInt(dx * c - dy * s), center.x);
    y = WrapAdd(TruncToInt(dx * s + dy * c), center.y);
}

float Vec2::getAngle() const {
    if (y == 0) return x >= 0 ? 0.0f : 180.0f;
    if (x == 0) return y > 0 ? 90.0f : 270.0f;
    // 64-bit so that INT32_MIN / -1 cannot overflow.
    int64_t q = int64_t{y} / int64_t{x};
    double angle;
    if (x > 0 && y > 0)
        angle = AngleOfQuotient(q);
    else if (x < 0 && y > 0)
        angle = 180.0 - AngleOfQuotient(-q);
    else if (x > 0)
        angle = 360.0 - AngleOfQuotient(-q);
    else
        angle = 180.0 + AngleOfQuotient(q);
    return static_cast<float>(angle);
}

float Vec2::getAngleWith(const Vec2& other) const {
    // Each product is at most 2^62 in magnitude; their sum needs 64 bits and a sign.
    const __int128 dotWide = static_cast<__int128>(int64_t{x} * other.x) + int64_t{y} * other.y;
    float dot = static_cast<float>(dotWide);
    if (dot == 0.0f) return 90.0f;
    // The product of the squared lengths is taken in double.
    const double lenSq = static_cast<double>(Square(x) + Square(y));
    const double otherSq = static_cast<double>(Square(other.x) + Square(other.y));
    float c = std::fabs(static_cast<float>(static_cast<double>(dot) / std::sqrt(lenSq * otherSq)));
    // Rounding can push |c| past 1 for parallel vectors: that is angle 0, not NaN.
    float sinSq = 1.0f - c * c;
    if (sinSq < 0.0f) sinSq = 0.0f;
    float ratio = static_cast<float>(std::sqrt(static_cast<double>(sinSq))) / c;
    float a = static_cast<float>(std::atan(static_cast<double>(ratio)));
    return a * kDegreesPerRadian;
}

bool Vec2::isBetween(const Vec2& a, const Vec2& b) const {
    auto within = [](int32_t v, int32_t p, int32_t q) { return p <= q ? (p <= v && v <= q) : (q <= v && v <= p); };
    if (a.x != b.x) return within(x, a.x, b.x);
    return within(y, a.y, b.y);
}

Vec2 Vec2::getInterpolated(const Vec2& other, float d) const {
    float e = 1.0f - d;
    double dd = d;
    double de = e;
    return Vec2{TruncToInt(other.x * de + x * dd), TruncToInt(other.y * de + y * dd)};
}

void Vec2::interpolate(const Vec2& a, const Vec2& b, float d) {
    double dd = d;
    x = TruncToInt(b.x + WrapSub(a.x, b.x) * dd);
    y = TruncToInt(b.y + WrapSub(a.y, b.y) * dd);
}

void Vec2::multiply(float scalar) {
    double s = scalar;
    x = TruncToInt(s * x);
    y = TruncToInt(y * s);
}

Vec2 Vec2::scaled(float scalar) const {
    double s = scalar;
    return Vec2{TruncToInt(static_cast<float>(x * s)), TruncToInt(static_cast<float>(y * s))};
}

Vec2 Vec2::operator+(const Vec2& rhs) const { return Vec2{WrapAdd(x, rhs.x), WrapAdd(y, rhs.y)}; }
Vec2 Vec2::operator-(const Vec2& rhs) const { return Vec2{WrapSub(x, rhs.x), WrapSub(y, rhs.y)}; }
