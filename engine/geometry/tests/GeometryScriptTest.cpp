// Rect and Vec2 as scripts see them, in a real VM.
#include <gtest/gtest.h>

#include <string>

#include "geometry/GeometryBindings.h"
#include "host/SystemBindings.h"
#include "io/StreamBindings.h"
#include "geometry/tests/ScriptCases.h"

namespace {

// googletest builds a new fixture object for each TEST_F, so each test starts with its own host,
// while the cases in one table share it. Cases go through run() to RunScriptCases, which compares
// the printed output of each one as a whole string.
class GeometryScript : public ::testing::Test {
protected:
    // The tables need more than Rect and Vec2: the _load and dump cases also call Blob, DumpObject
    // and LoadObject.
    ScriptTestHost host{&GeometryModule, &StreamModule, &SystemModule};
    // A fatal failure in SetUp makes googletest skip the test body, so no case runs on a host that
    // did not open.
    void SetUp() override { ASSERT_TRUE(host.isOpen()); }

    void run(std::initializer_list<ScriptCase> cases) { RunScriptCases(host, cases); }
};

}  // namespace

// Scripts build a Rect from position and size, but the native value keeps inclusive corners.
// Rect(9, 0, 10, 10) therefore spans columns 9 to 18 and shares column 9 with Rect(0, 0, 10, 10):
// intersects is false, yet the intersection is one column wide, "9 0 1 10".
TEST_F(GeometryScript, RectMembers) {
    // Setting x moves the rectangle and keeps its width: after r.x = 5 the last column is 5 + 10 -
    // 1 = 14, so the point (14, 9) is still inside.
    run({
        {R"(local r = Rect(10, 20, 5, 0); show([r.x, r.y, r.width, r.height, r.isValid()]))", "10 20 5 0 false"},
        {R"(local r = Rect(0, 0, 10, 10); r.x = 5; show([r.x, r.width, r.containsPoint(14, 9)]))", "5 10 true"},
        {R"(local r = Rect(0, 0, 10, 10); r.width = 3; r.height = 1; show([r.containsPoint(3, 0), r.height]))",
         "false 1"},
        {R"(show([Rect(0, 0, 10, 10).intersects(Rect(9, 0, 10, 10))]))", "false"},
        {R"(local i = Rect(0, 0, 10, 10).getIntersection(Rect(9, 0, 10, 10)); show([i.x, i.y, i.width, i.height]))",
         "9 0 1 10"},
        {R"(local i = Rect(0, 0, 5, 5).getIntersection(Rect(50, 50, 5, 5)); show([i.x, i.width, i.isValid()]))",
         "0 1 true"},
        {R"(local r = Rect(0, 0, 10, 10); show([r.containsRect(Rect(2, 2, 8, 8)), r.containsRect(Rect(2, 2, 9, 8))]))",
         "true false"},
        {R"(show([typeof Rect(1, 2, 3, 4)]))", "Rect"},
        {R"(local a = Rect(1, 2, 3, 4); local b = clone a; b.x = 7; show([a.x, b.x, b.width]))", "1 7 3"},
        {R"(show([("" + Rect(1, 2, 3, 4)).find("(x = 1, y = 2, width = 3, height = 4)>") != null]))", "true"},
    });
}

// Expected texts are complete, so a changed argument name, position or wording fails a case. In
// the _set message the value is argument 2 because the key counts as argument 1. Calling isValid
// on a Vec2 checks that a foreign `this` is refused before it is used as a Rect.
TEST_F(GeometryScript, RectMessages) {
    run({
        {"Rect(1, 2)", Err("Rect.constructor", "Invalid number of arguments (2), expected 4")},
        {R"(Rect(1, 2, "a", 4))", Err("Rect.constructor", "Invalid argument 3 'width', expected a integer")},
        {"Rect(0, 0, 1, 1).intersects(Vec2(1, 1))",
         Err("Rect.intersects", "Invalid argument 1 'other', expected a Rect instance")},
        {"Rect(0, 0, 1, 1).containsRect(5)", Err("Rect.containsRect", "Invalid argument 1 'rect', expected a Rect instance")},
        {"Rect(0, 0, 1, 1).containsPoint(1)", Err("Rect.containsPoint", "Invalid number of arguments (1), expected 2")},
        {R"(Rect(0, 0, 1, 1).x = "a")", Err("Rect._set", "Invalid argument 2 'value', expected a integer")},
        {"Rect.isValid.call(Vec2(1, 1))", Err("Rect.isValid", "Invalid type of environment object, expected a Rect instance")},
        {"Rect._dump(Rect(0, 0, 1, 1), 5)", Err("Rect._dump", "Invalid argument 2 'stream', expected a Stream instance")},
        {"Rect._load(Blob())", Err("Rect._load", "Read error")},
    });
    // An unknown property is the VM's ordinary missing member, not an engine message.
    ScriptResult r = host.run("try { Rect(0, 0, 1, 1).z } catch (e) { print(e) }");
    // Engine messages built like Err() start with "Error in", so its absence shows that the VM
    // raised this error itself.
    EXPECT_EQ(r.output.find("Error in"), std::string::npos) << r.output;
    // The check asks just for the member name, which leaves the VM free to word the rest.
    EXPECT_NE(r.output.find("z"), std::string::npos) << r.output;
}

// Coordinates are integers and results are cut toward zero: normalizing (3, 4) gives (0.6, 0.8)
// and so "0 0", and (3, 5) * 1.5 gives (4.5, 7.5) and so "4 7". rotateBy without a centre turns
// around the origin; the case with Vec2(5, 5) covers the optional argument.
TEST_F(GeometryScript, Vec2Members) {
    run({
        {R"(show([Vec2(3, 4).getLength()]))", "5"},
        {R"(local v = Vec2(3, 4); v.normalize(); show([v.x, v.y]))", "0 0"},
        {R"(local v = Vec2(5, 0); v.normalize(); show([v.x, v.y]))", "1 0"},
        {R"(local v = Vec2(0, 0); v.normalize(); show([v.x, v.y]))", "0 0"},
        {R"(show([Vec2(0, 5).getAngle(), Vec2(-1, 0).getAngle(), Vec2(2, 1).getAngle()]))", "90 180 0"},
        {R"(local v = Vec2(10, 0); v.rotateBy(90); show([v.x, v.y]))", "0 10"},
        {R"(local v = Vec2(100, 0); v.rotateBy(30); show([v.x, v.y]))", "86 49"},
        {R"(local v = Vec2(15, 5); v.rotateBy(90, Vec2(5, 5)); show([v.x, v.y]))", "5 15"},
        {R"(local v = Vec2(0, 0).getInterpolated(Vec2(3, 3), 0.5); show([v.x, v.y]))", "1 1"},
        {R"(local v = Vec2(1, 2) + Vec2(3, 4); local w = v - Vec2(1, 1); local m = w * 1.5; show([v.x, v.y, w.x, w.y, m.x, m.y]))",
         "4 6 3 5 4 7"},
        {R"(local v = Vec2(2, 3); v.add(Vec2(1, 1)); v.subtract(Vec2(0, 2)); v.multiply(2); show([v.x, v.y]))", "6 4"},
        {R"(show([Vec2(2, 3).getDotProduct(Vec2(4, 5)), Vec2(0, 0).getDistanceFrom(Vec2(6, 8))]))", "23 10"},
        {R"(show([Vec2(5, 9).isBetween(Vec2(0, 0), Vec2(10, 0)), Vec2(1, 0).getAngleWith(Vec2(0, 7))]))", "true 90"},
        {R"(local v = Vec2(9, 9); v.interpolate(Vec2(10, 20), Vec2(0, 0), 0.25); v.y = 1; show([v.x, v.y]))", "2 1"},
        {R"(local v = Vec2(9, 9); v.setNull(); show([typeof v, v.x, v.y]))", "Vec2 0 0"},
    });
}

// The centre of rotateBy is optional, hence "at least 1" in its count message. An operator reports
// under its metamethod name, so a bad right operand of * is argument 1 of Vec2._mul.
TEST_F(GeometryScript, Vec2Messages) {
    run({
        {"Vec2(1, 1).rotateBy()", Err("Vec2.rotateBy", "Invalid number of arguments (0), expected at least 1")},
        {"Vec2(1, 1).rotateBy(90, Rect(0, 0, 1, 1))",
         Err("Vec2.rotateBy", "Invalid argument 2 'center', expected a Vec2 instance")},
        {R"(Vec2(1, 1).getInterpolated(Vec2(0, 0), "x"))", Err("Vec2.getInterpolated", "Invalid argument 2 'd', expected a float")},
        {R"(Vec2(1, 1) * "a")", Err("Vec2._mul", "Invalid argument 1 'scalar', expected a float")},
        {"Vec2(1, 1).y = null", Err("Vec2._set", "Invalid argument 2 'value', expected a integer")},
        {"Vec2._load(5)", Err("Vec2._load", "Invalid argument 1 'stream', expected a Stream instance")},
    });
}

// The payload holds corners, not sizes: Rect(1, 2, 3, 4) ends with x2 = 1 + 3 - 1 = 3 and y2 = 2 +
// 4 - 1 = 5. Integers are little-endian, so 300 appears as 2C010000. The last case dumps an array
// and must seek back to 0 before LoadObject, since dumping leaves the position at the end.
TEST_F(GeometryScript, DumpPayloads) {
    run({
        // instance marker, tag 300, name length 4, "Rect", x1, y1, x2, y2
        {"print(hex(dumped(Rect(1, 2, 3, 4))))",
         "B4F89BD82C01000004000000526563740100000002000000030000000500000"
         "0"},
        {"print(hex(dumped(Vec2(-1, 7))))", "B4F89BD82D0100000400000056656332FFFFFFFF07000000"},
        {R"(local b = dumped([Rect(5, 6, 7, 8), Vec2(3, 4)]); b.seek(0); local a = LoadObject(b); )"
         R"(show([a[0].x, a[0].y, a[0].width, a[0].height, a[1].x, a[1].y]))",
         "5 6 7 8 3 4"},
    });
}
