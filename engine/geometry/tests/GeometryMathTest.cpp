// The native geometry values: exact integer and single-precision results.
#include <gtest/gtest.h>

#include <climits>

#include "geometry/Rect.h"
#include "geometry/Vec2.h"

TEST(RectTest, ConstructionAndValidity) {
    Rect r = MakeRect(10, 20, 5, 0);
    EXPECT_EQ(r, (Rect{10, 20, 14, 19}));
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.height(), 0);
    EXPECT_EQ(r.width(), 5);
    // Wrapping instead of undefined overflow.
    EXPECT_EQ(MakeRect(INT_MAX, 0, 2, 1).x2, INT_MIN);
    EXPECT_TRUE(MakeRect(0, 0, 1, 1).isValid());
}

TEST(RectTest, IntersectionTable) {
    struct Case {
        Rect a, b;
        bool intersects;
        Rect intersection;
    } cases[] = {
        // Sharing a border column: no `intersects`, but the column is the intersection.
        {{0, 0, 9, 9}, {9, 0, 18, 9}, false, {9, 0, 9, 9}},
        {{0, 0, 9, 9}, {5, 5, 14, 14}, true, {5, 5, 9, 9}},
        {{0, 0, 9, 9}, {2, 2, 3, 3}, true, {2, 2, 3, 3}},
        // Disjoint, and invalid operands, give the one-pixel origin rectangle.
        {{0, 0, 9, 9}, {20, 20, 30, 30}, false, {0, 0, 0, 0}},
        // `intersects` compares corners only; an invalid operand can pass it.
        {{0, 0, 9, 9}, {5, 5, 4, 14}, true, {0, 0, 0, 0}},
        {{5, 5, 4, 4}, {0, 0, 9, 9}, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.intersects) << c.b.x1;
        EXPECT_EQ(IntersectRects(c.a, c.b), c.intersection) << c.b.x1;
    }
    EXPECT_TRUE(IntersectRects({0, 0, 9, 9}, {20, 20, 30, 30}).isValid());
}

TEST(RectTest, Containment) {
    Rect r{0, 0, 9, 9};
    EXPECT_TRUE(r.containsPoint(0, 9));
    EXPECT_FALSE(r.containsPoint(10, 0));
    EXPECT_TRUE(r.containsRect({0, 0, 9, 9}));
    EXPECT_FALSE(r.containsRect({0, 0, 10, 9}));
    EXPECT_FALSE(r.containsRect({-1, 0, 5, 5}));
}

TEST(RectTest, PropertySetters) {
    Rect r{0, 0, 9, 9};
    r.setX(5);
    EXPECT_EQ(r, (Rect{5, 0, 14, 9}));
    r.setY(-2);
    EXPECT_EQ(r, (Rect{5, -2, 14, 7}));
    r.setWidth(3);
    r.setHeight(0);
    EXPECT_EQ(r, (Rect{5, -2, 7, -3}));
    r.setX(INT_MAX);
    EXPECT_EQ(r.x2, INT_MIN + 1);  // the far corner wraps, the width stays
    EXPECT_EQ(r.width(), 3);
}

TEST(Vec2Test, Lengths) {
    EXPECT_FLOAT_EQ((Vec2{3, 4}).getLength(), 5.0f);
    EXPECT_FLOAT_EQ((Vec2{0, 0}).getLength(), 0.0f);
    // Squares summed in 64 bits: a long vector keeps its true length.
    EXPECT_FLOAT_EQ((Vec2{100000, 0}).getLength(), 100000.0f);
    EXPECT_FLOAT_EQ((Vec2{INT_MIN, 0}).getLength(), 2147483648.0f);
    EXPECT_FLOAT_EQ((Vec2{-100000, 0}).getDistanceFrom(Vec2{100000, 0}), 200000.0f);
    EXPECT_FLOAT_EQ((Vec2{INT_MAX, 0}).getDistanceFrom(Vec2{INT_MIN, 0}), 4294967295.0f);
}

TEST(Vec2Test, NormalizeTable) {
    struct Case {
        Vec2 in, out;
    } cases[] = {
        {{3, 4}, {0, 0}}, {{5, 0}, {1, 0}}, {{0, -7}, {0, -1}}, {{0, 0}, {0, 0}}, {{-9, 0}, {-1, 0}},
    };
    for (const Case& c : cases) {
        Vec2 v = c.in;
        v.normalize();
        EXPECT_EQ(v, c.out) << c.in.x << "," << c.in.y;
    }
}

TEST(Vec2Test, RotationTable) {
    struct Case {
        Vec2 in;
        int degrees;
        Vec2 center, out;
    } cases[] = {
        {{10, 0}, 90, {0, 0}, {0, 10}},
        // The single-precision sine of the converted 30 degrees is just below 0.5.
        {{100, 0}, 30, {0, 0}, {86, 49}},
        {{15, 5}, 90, {5, 5}, {5, 15}},
        {{10, 0}, 0, {0, 0}, {10, 0}},
    };
    for (const Case& c : cases) {
        Vec2 v = c.in;
        v.rotateBy(c.degrees, c.center);
        EXPECT_EQ(v, c.out) << c.in.x << "," << c.in.y << " by " << c.degrees;
    }
}

TEST(Vec2Test, AngleTable) {
    struct Case {
        Vec2 v;
        float angle;
    } cases[] = {
        {{0, 5}, 90.0f},      {{-1, 0}, 180.0f},    {{2, 0}, 0.0f},       {{0, -3}, 270.0f},
        // The quotient is an integer division: (2, 1) is 0, (3, 4) is (1, 1).
        {{2, 1}, 0.0f},       {{3, 4}, 45.00004f},  {{1, 1}, 45.00004f},  {{1, 2}, 63.435001f},
        {{-1, 1}, 134.99996f}, {{1, -1}, 314.99996f}, {{-1, -1}, 225.00004f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.v.getAngle(), c.angle) << c.v.x << "," << c.v.y;
    // INT_MIN / -1 must not trap.
    EXPECT_GT((Vec2{-1, INT_MIN}).getAngle(), 180.0f);
}

TEST(Vec2Test, AngleWithTable) {
    struct Case {
        Vec2 a, b;
        float angle;
    } cases[] = {
        {{1, 0}, {0, 1}, 90.0f},
        {{1, 0}, {2, 0}, 0.0f},
        {{1, 0}, {-3, 0}, 0.0f},
        {{1, 1}, {1, 0}, 45.0f},
        {{3, 7}, {6, 14}, 0.0f},
        {{INT_MIN, INT_MIN}, {INT_MIN, INT_MIN}, 0.0f},  // the dot product needs more than 63 bits
        {{INT_MIN, 0}, {0, INT_MAX}, 90.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.a.getAngleWith(c.b), c.angle, 1e-3) << c.a.x << "," << c.a.y << " / " << c.b.x << "," << c.b.y;
    // Long vectors: the squared lengths no longer fit in 32 bits.
    EXPECT_NEAR((Vec2{100000, 100000}).getAngleWith(Vec2{100000, 0}), 45.0f, 1e-3);
}

TEST(Vec2Test, BetweenAndInterpolation) {
    EXPECT_TRUE((Vec2{5, 100}).isBetween({10, 0}, {0, 0}));
    EXPECT_FALSE((Vec2{11, 0}).isBetween({0, 0}, {10, 0}));
    EXPECT_TRUE((Vec2{0, 3}).isBetween({0, 5}, {0, 1}));  // equal x: the y interval decides
    EXPECT_FALSE((Vec2{0, 6}).isBetween({0, 5}, {0, 1}));

    EXPECT_EQ((Vec2{0, 0}).getInterpolated({3, 3}, 0.5f), (Vec2{1, 1}));
    EXPECT_EQ((Vec2{7, 8}).getInterpolated({3, 3}, 1.0f), (Vec2{7, 8}));
    EXPECT_EQ((Vec2{7, 8}).getInterpolated({3, 3}, 0.0f), (Vec2{3, 3}));
    Vec2 v;
    v.interpolate({10, 20}, {0, 0}, 0.25f);
    EXPECT_EQ(v, (Vec2{2, 5}));
    v.interpolate({10, 20}, {4, 4}, 0.0f);
    EXPECT_EQ(v, (Vec2{4, 4}));
}

TEST(Vec2Test, Scaling) {
    Vec2 v{3, -3};
    v.multiply(1.5f);
    EXPECT_EQ(v, (Vec2{4, -4}));  // truncation toward zero
    EXPECT_EQ((Vec2{3, -3}).scaled(1.5f), (Vec2{4, -4}));
    // 16777217 * 1.0 is exact in double but rounds to 16777216 in single precision.
    Vec2 big{16777217, 0};
    EXPECT_EQ(big.scaled(1.0f).x, 16777216);
    big.multiply(1.0f);
    EXPECT_EQ(big.x, 16777217);
    // Out-of-range products saturate instead of being undefined.
    EXPECT_EQ((Vec2{INT_MAX, 0}).scaled(4.0f).x, INT_MAX);
    EXPECT_EQ((Vec2{INT_MAX, INT_MAX}) + (Vec2{1, 0}), (Vec2{INT_MIN, INT_MAX}));
    EXPECT_EQ((Vec2{INT_MAX, 1}).getDotProduct(Vec2{2, 0}), -2);
}
