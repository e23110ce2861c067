// Script class Vec2: a value class whose 8 bytes of instance data are x, y.

#include <cstring>

#include "geometry/GeometryBindings.h"
#include "io/DumpPayload.h"
#include "script/TypeTags.h"

// The methods that return a vector go through here, which gives the script a separate object and
// leaves the operands unchanged.
void PushVec2Instance(HSQUIRRELVM v, const Vec2& vec) { PushValueInstance(v, Vec2Class, &vec, sizeof vec); }


namespace {

Vec2& This(HSQUIRRELVM v) { return CheckThis<Vec2>(v, Vec2Class); }

// Arguments count from 1, with this not included.
Vec2& Vec2Arg(HSQUIRRELVM v, SQInteger arg, const char* name) { return CheckInstance<Vec2>(v, arg, name, Vec2Class); }

// Methods taking exactly one other Vec2.
Vec2& OtherVec2(HSQUIRRELVM v, const char* name) {
    CheckArgs(v, 1);
    return Vec2Arg(v, 1, name);
}

// Methods taking exactly one float "scalar".
SQFloat Scalar(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    return CheckFloat(v, 1, "scalar");
}

// Both components are read before the instance is assigned.
SQInteger Vec2Constructor(HSQUIRRELVM v) {
    Vec2& self = This(v);
    CheckArgs(v, 2);
    const auto [x, y] = CheckInts<int32_t>(v, 1, {"x", "y"});
    self = Vec2{x, y};
    return 0;
}

SQInteger Vec2GetLength(HSQUIRRELVM v) {
    sq_pushfloat(v, This(v).getLength());
    return 1;
}

// The result wraps at 32 bits: (65536, 0) with itself is 2^32, which gives 0.
SQInteger Vec2GetDotProduct(HSQUIRRELVM v) {
    const Vec2& self = This(v);
    sq_pushinteger(v, self.getDotProduct(OtherVec2(v, "other")));
    return 1;
}

SQInteger Vec2SetNull(HSQUIRRELVM v) {
    This(v) = Vec2{};
    return 0;
}

// Works in place and truncates: (0, -7) becomes (0, -1), while (3, 4) has length 5 and becomes (0,
// 0) from 0.6 and 0.8.
SQInteger Vec2Normalize(HSQUIRRELVM v) {
    This(v).normalize();
    return 0;
}

SQInteger Vec2GetDistanceFrom(HSQUIRRELVM v) {
    const Vec2& self = This(v);
    sq_pushfloat(v, self.getDistanceFrom(OtherVec2(v, "other")));
    return 1;
}

// Turns the vector in place: (10, 0) by 90 degrees about the origin becomes (0, 10).
SQInteger Vec2RotateBy(HSQUIRRELVM v) {
    Vec2& self = This(v);
    CheckArgsAtLeast(v, 1);
    const SQInteger degrees = CheckInt(v, 1, "degrees");
    // The center is optional and defaults to the origin.
    const Vec2 center = ArgCount(v) >= 2 ? Vec2Arg(v, 2, "center") : Vec2{};
    self.rotateBy(degrees, center);
    return 0;
}

// The angle comes from a whole-number quotient, so (2, 3) gives 3 / 2 = 1 and about 45 degrees.
SQInteger Vec2GetAngle(HSQUIRRELVM v) {
    sq_pushfloat(v, This(v).getAngle());
    return 1;
}

// The sign of the dot product is dropped, so opposite vectors such as (1, 0) and (-1, 0) give 0. A
// null vector on either side gives 90.
SQInteger Vec2GetAngleWith(HSQUIRRELVM v) {
    const Vec2& self = This(v);
    sq_pushfloat(v, self.getAngleWith(OtherVec2(v, "other")));
    return 1;
}

// Only x is compared unless a and b have the same x: (5, 99) counts as between (0, 0) and (10, 0).
// The ends are included and may come in either order.
SQInteger Vec2IsBetween(HSQUIRRELVM v) {
    const Vec2& self = This(v);
    CheckArgs(v, 2);
    const Vec2& a = Vec2Arg(v, 1, "a");
    const Vec2& b = Vec2Arg(v, 2, "b");
    sq_pushbool(v, self.isBetween(a, b));
    return 1;
}

// The factor d weighs this vector, not the other: (10, 0) with other (20, 0) and d = 0.25 is 17.5,
// truncated to (17, 0).
SQInteger Vec2GetInterpolated(HSQUIRRELVM v) {
    const Vec2& self = This(v);
    CheckArgs(v, 2);
    const Vec2& other = Vec2Arg(v, 1, "other");
    const SQFloat d = CheckFloat(v, 2, "d");
    PushVec2Instance(v, self.getInterpolated(other, d));
    return 1;
}

// Overwrites this vector with a point between the two arguments, d being the weight of a: from a =
// (0, 0), b = (10, 20) and d = 0.25 it becomes (7, 15).
SQInteger Vec2Interpolate(HSQUIRRELVM v) {
    Vec2& self = This(v);
    CheckArgs(v, 3);
    const Vec2 from = Vec2Arg(v, 1, "a");  // copies: a or b may be this instance
    const Vec2 to = Vec2Arg(v, 2, "b");
    const SQFloat d = CheckFloat(v, 3, "d");
    self.interpolate(from, to, d);
    return 0;
}

// Changes this vector and returns nothing, where the + operator makes a new one. The sum is
// complete before it is assigned, so adding a vector to itself doubles it.
SQInteger Vec2Add(HSQUIRRELVM v) {
    Vec2& self = This(v);
    self = self + OtherVec2(v, "rhs");
    return 0;
}

SQInteger Vec2Subtract(HSQUIRRELVM v) {
    Vec2& self = This(v);
    self = self - OtherVec2(v, "rhs");
    return 0;
}

// Scales in place without the single-precision rounding of the * operator: 16777217 times 1 stays
// 16777217 here but becomes 16777216 there.
SQInteger Vec2Multiply(HSQUIRRELVM v) {
    Vec2& self = This(v);
    self.multiply(Scalar(v));
    return 0;
}

SQInteger Vec2OpAdd(HSQUIRRELVM v) {
    const Vec2& self = This(v);
    PushVec2Instance(v, self + OtherVec2(v, "rhs"));
    return 1;
}

SQInteger Vec2OpSub(HSQUIRRELVM v) {
    const Vec2& self = This(v);
    PushVec2Instance(v, self - OtherVec2(v, "rhs"));
    return 1;
}

// Squirrel takes the metamethod from the left operand, so the vector stands on the left and the
// scalar on the right.
SQInteger Vec2OpMul(HSQUIRRELVM v) {
    const Vec2& self = This(v);
    PushVec2Instance(v, self.scaled(Scalar(v)));
    return 1;
}

// The component named by argument 1 "index"; a missing member for any other key.
int32_t* Component(HSQUIRRELVM v, Vec2& self) {
    // Returning a pointer lets reading and writing share one lookup; a null result makes both
    // callers report a missing member.
    const char* key = CheckString(v, 1, "index");
    if (std::strcmp(key, "x") == 0) return &self.x;
    if (std::strcmp(key, "y") == 0) return &self.y;
    return nullptr;
}

SQInteger Vec2Get(HSQUIRRELVM v) {
    Vec2& self = This(v);
    CheckArgs(v, 1);
    const int32_t* component = Component(v, self);
    if (!component) return ThrowMissingMember(v);
    sq_pushinteger(v, *component);
    return 1;
}

// The key is resolved before the value is checked, so an unknown name is reported first and
// nothing is changed.
SQInteger Vec2Set(HSQUIRRELVM v) {
    Vec2& self = This(v);
    CheckArgs(v, 2);
    int32_t* component = Component(v, self);
    if (!component) return ThrowMissingMember(v);
    *component = CheckInt(v, 2, "value");
    return 0;
}

// Runs on the new instance with the original as argument 1, and copies both components.
SQInteger Vec2Cloned(HSQUIRRELVM v) {
    Vec2& self = This(v);
    self = OtherVec2(v, "original");
    return 0;
}

SQInteger Vec2ToString(HSQUIRRELVM v) {
    const Vec2& self = This(v);
    return PushFormattedString(v, "<Vec2 instance at %p (x = %d, y = %d)>", static_cast<const void*>(&self), self.x,
                               self.y);
}

// Called with the instance and the stream as arguments. The name goes first, then x and y, in the
// order Vec2Load reads them.
SQInteger Vec2Dump(HSQUIRRELVM v) {
    CheckArgs(v, 2);
    const Vec2& vec = Vec2Arg(v, 1, "instance");
    IStream& stream = CheckOutputStream(v, 2);
    if (!WritePayloadName(stream, Vec2Class) || !WriteInt32(stream, vec.x) || !WriteInt32(stream, vec.y))
        RaiseScriptError(v, "Write error");
    return 0;
}

// Expects the stream to stand just after the name, since it reads the two components only.
SQInteger Vec2Load(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    IStream& stream = CheckInputStream(v, 1);
    Vec2 vec;
    if (!ReadInt32(stream, vec.x) || !ReadInt32(stream, vec.y)) RaiseScriptError(v, "Read error");
    PushVec2Instance(v, vec);
    return 1;
}

// Plain names such as add change the vector in place, while _add, _sub and _mul serve the script
// operators and return new ones. The empty last entry marks the end.
const ScriptFunction Vec2Methods[] = {
    {"constructor", Native<Vec2Constructor>},
    {"getLength", Native<Vec2GetLength>},
    {"getDotProduct", Native<Vec2GetDotProduct>},
    {"setNull", Native<Vec2SetNull>},
    {"normalize", Native<Vec2Normalize>},
    {"getDistanceFrom", Native<Vec2GetDistanceFrom>},
    {"rotateBy", Native<Vec2RotateBy>},
    {"getAngle", Native<Vec2GetAngle>},
    {"getAngleWith", Native<Vec2GetAngleWith>},
    {"isBetween", Native<Vec2IsBetween>},
    {"getInterpolated", Native<Vec2GetInterpolated>},
    {"interpolate", Native<Vec2Interpolate>},
    {"add", Native<Vec2Add>},
    {"subtract", Native<Vec2Subtract>},
    {"multiply", Native<Vec2Multiply>},
    {"_add", Native<Vec2OpAdd>},
    {"_sub", Native<Vec2OpSub>},
    {"_mul", Native<Vec2OpMul>},
    {"_get", Native<Vec2Get>},
    {"_set", Native<Vec2Set>},
    {"_typeof", Native<ClassTypeOf<Vec2Class>>},
    {"_cloned", Native<Vec2Cloned>},
    {"_tostring", Native<Vec2ToString>},
    {},
};

// These take the vector as an argument or create one, so they are kept apart from the instance
// methods.
const ScriptFunction Vec2ClassMembers[] = {
    {"_dump", Native<Vec2Dump>},
    {"_load", Native<Vec2Load>},
    {},
};

// The null pointer ends the list, so a new class goes before it.
ScriptClass* const GeometryClasses[] = {&RectClass, &Vec2Class, nullptr};

}  // namespace

ScriptClass Vec2Class = {"Vec2", type_tag::Vec2, nullptr, sizeof(Vec2), Vec2Methods, Vec2ClassMembers, nullptr, {}};

// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what makes this one visible elsewhere.
const ScriptModule GeometryModule = {GeometryClasses, nullptr, nullptr};
