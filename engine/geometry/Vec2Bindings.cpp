// Script class Vec2: a value class whose 8 bytes of instance data are x, y.

#include <cstring>

#include "geometry/GeometryBindings.h"
#include "io/DumpPayload.h"
#include "script/TypeTags.h"

void PushVec2Instance(HSQUIRRELVM v, const Vec2& vec) { PushValueInstance(v, Vec2Class, &vec, sizeof vec); }


namespace {

Vec2* This(HSQUIRRELVM v) { return GetThis<Vec2>(v, Vec2Class); }

Vec2* Vec2Arg(HSQUIRRELVM v, SQInteger arg, const char* name) {
    return GetInstanceArg<Vec2>(v, arg, name, Vec2Class);
}

// Methods taking exactly one other Vec2.
bool GetThisAndVec2(HSQUIRRELVM v, const char* name, Vec2*& self, Vec2*& other) {
    self = This(v);
    if (!self || !CheckArgCount(v, 1)) return false;
    other = Vec2Arg(v, 1, name);
    return other != nullptr;
}

// Methods taking exactly one float "scalar".
bool GetThisAndScalar(HSQUIRRELVM v, Vec2*& self, SQFloat& scalar) {
    self = This(v);
    return self && CheckArgCount(v, 1) && GetFloatArg(v, 1, "scalar", scalar);
}

SQInteger Vec2Constructor(HSQUIRRELVM v) {
    Vec2* self = This(v);
    SQInteger x, y;
    if (!self || !CheckArgCount(v, 2) || !GetIntArg(v, 1, "x", x) || !GetIntArg(v, 2, "y", y)) return SQ_ERROR;
    *self = Vec2{x, y};
    return 0;
}

SQInteger Vec2GetLength(HSQUIRRELVM v) {
    Vec2* self = This(v);
    if (!self) return SQ_ERROR;
    sq_pushfloat(v, self->getLength());
    return 1;
}

SQInteger Vec2GetDotProduct(HSQUIRRELVM v) {
    Vec2 *self, *other;
    if (!GetThisAndVec2(v, "other", self, other)) return SQ_ERROR;
    sq_pushinteger(v, self->getDotProduct(*other));
    return 1;
}

SQInteger Vec2SetNull(HSQUIRRELVM v) {
    Vec2* self = This(v);
    if (!self) return SQ_ERROR;
    *self = Vec2{};
    return 0;
}

SQInteger Vec2Normalize(HSQUIRRELVM v) {
    Vec2* self = This(v);
    if (!self) return SQ_ERROR;
    self->normalize();
    return 0;
}

SQInteger Vec2GetDistanceFrom(HSQUIRRELVM v) {
    Vec2 *self, *other;
    if (!GetThisAndVec2(v, "other", self, other)) return SQ_ERROR;
    sq_pushfloat(v, self->getDistanceFrom(*other));
    return 1;
}

SQInteger Vec2RotateBy(HSQUIRRELVM v) {
    Vec2* self = This(v);
    SQInteger degrees;
    if (!self || !CheckArgCountAtLeast(v, 1) || !GetIntArg(v, 1, "degrees", degrees)) return SQ_ERROR;
    Vec2 center;
    if (ArgCount(v) >= 2) {
        Vec2* given = Vec2Arg(v, 2, "center");
        if (!given) return SQ_ERROR;
        center = *given;
    }
    self->rotateBy(degrees, center);
    return 0;
}

SQInteger Vec2GetAngle(HSQUIRRELVM v) {
    Vec2* self = This(v);
    if (!self) return SQ_ERROR;
    sq_pushfloat(v, self->getAngle());
    return 1;
}

SQInteger Vec2GetAngleWith(HSQUIRRELVM v) {
    Vec2 *self, *other;
    if (!GetThisAndVec2(v, "other", self, other)) return SQ_ERROR;
    sq_pushfloat(v, self->getAngleWith(*other));
    return 1;
}

SQInteger Vec2IsBetween(HSQUIRRELVM v) {
    Vec2* self = This(v);
    Vec2 *a, *b;
    if (!self || !CheckArgCount(v, 2) || !(a = Vec2Arg(v, 1, "a")) || !(b = Vec2Arg(v, 2, "b"))) return SQ_ERROR;
    sq_pushbool(v, self->isBetween(*a, *b));
    return 1;
}

SQInteger Vec2GetInterpolated(HSQUIRRELVM v) {
    Vec2* self = This(v);
    Vec2* other;
    SQFloat d;
    if (!self || !CheckArgCount(v, 2) || !(other = Vec2Arg(v, 1, "other")) || !GetFloatArg(v, 2, "d", d))
        return SQ_ERROR;
    PushVec2Instance(v, self->getInterpolated(*other, d));
    return 1;
}

SQInteger Vec2Interpolate(HSQUIRRELVM v) {
    Vec2* self = This(v);
    Vec2 *a, *b;
    SQFloat d;
    if (!self || !CheckArgCount(v, 3) || !(a = Vec2Arg(v, 1, "a")) || !(b = Vec2Arg(v, 2, "b")) ||
        !GetFloatArg(v, 3, "d", d))
        return SQ_ERROR;
    Vec2 from = *a, to = *b;  // a or b may be this instance
    self->interpolate(from, to, d);
    return 0;
}

SQInteger Vec2Add(HSQUIRRELVM v) {
    Vec2 *self, *rhs;
    if (!GetThisAndVec2(v, "rhs", self, rhs)) return SQ_ERROR;
    *self = *self + *rhs;
    return 0;
}

SQInteger Vec2Subtract(HSQUIRRELVM v) {
    Vec2 *self, *rhs;
    if (!GetThisAndVec2(v, "rhs", self, rhs)) return SQ_ERROR;
    *self = *self - *rhs;
    return 0;
}

SQInteger Vec2Multiply(HSQUIRRELVM v) {
    Vec2* self;
    SQFloat scalar;
    if (!GetThisAndScalar(v, self, scalar)) return SQ_ERROR;
    self->multiply(scalar);
    return 0;
}

SQInteger Vec2OpAdd(HSQUIRRELVM v) {
    Vec2 *self, *rhs;
    if (!GetThisAndVec2(v, "rhs", self, rhs)) return SQ_ERROR;
    PushVec2Instance(v, *self + *rhs);
    return 1;
}

SQInteger Vec2OpSub(HSQUIRRELVM v) {
    Vec2 *self, *rhs;
    if (!GetThisAndVec2(v, "rhs", self, rhs)) return SQ_ERROR;
    PushVec2Instance(v, *self - *rhs);
    return 1;
}

SQInteger Vec2OpMul(HSQUIRRELVM v) {
    Vec2* self;
    SQFloat scalar;
    if (!GetThisAndScalar(v, self, scalar)) return SQ_ERROR;
    PushVec2Instance(v, self->scaled(scalar));
    return 1;
}

// The component named by `key`, or null for any other key.
int32_t* Component(Vec2* self, const char* key) {
    if (std::strcmp(key, "x") == 0) return &self->x;
    if (std::strcmp(key, "y") == 0) return &self->y;
    return nullptr;
}

SQInteger Vec2Get(HSQUIRRELVM v) {
    Vec2* self = This(v);
    const char* key;
    if (!self || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    int32_t* component = Component(self, key);
    if (!component) return ThrowMissingMember(v);
    sq_pushinteger(v, *component);
    return 1;
}

SQInteger Vec2Set(HSQUIRRELVM v) {
    Vec2* self = This(v);
    const char* key;
    if (!self || !CheckArgCount(v, 2) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    int32_t* component = Component(self, key);
    if (!component) return ThrowMissingMember(v);
    SQInteger value;
    if (!GetIntArg(v, 2, "value", value)) return SQ_ERROR;
    *component = value;
    return 0;
}

SQInteger Vec2Cloned(HSQUIRRELVM v) {
    Vec2 *self, *original;
    if (!GetThisAndVec2(v, "original", self, original)) return SQ_ERROR;
    *self = *original;
    return 0;
}

SQInteger Vec2ToString(HSQUIRRELVM v) {
    Vec2* self = This(v);
    if (!self) return SQ_ERROR;
    return PushFormattedString(v, "<Vec2 instance at %p (x = %d, y = %d)>", static_cast<void*>(self), self->x,
                               self->y);
}

SQInteger Vec2Dump(HSQUIRRELVM v) {
    Vec2* vec;
    IStream* stream;
    if (!CheckArgCount(v, 2) || !(vec = Vec2Arg(v, 1, "instance")) || !(stream = GetOutputStreamArg(v, 2)))
        return SQ_ERROR;
    if (!WritePayloadName(*stream, Vec2Class) || !WriteInt32(*stream, vec->x) || !WriteInt32(*stream, vec->y))
        return ThrowScriptError(v, "Write error");
    return 0;
}

SQInteger Vec2Load(HSQUIRRELVM v) {
    IStream* stream;
    if (!CheckArgCount(v, 1) || !(stream = GetInputStreamArg(v, 1))) return SQ_ERROR;
    Vec2 vec;
    if (!ReadInt32(*stream, vec.x) || !ReadInt32(*stream, vec.y)) return ThrowScriptError(v, "Read error");
    PushVec2Instance(v, vec);
    return 1;
}

const ScriptFunction Vec2Methods[] = {
    {"constructor", "Vec2.constructor", Vec2Constructor},
    {"getLength", "Vec2.getLength", Vec2GetLength},
    {"getDotProduct", "Vec2.getDotProduct", Vec2GetDotProduct},
    {"setNull", "Vec2.setNull", Vec2SetNull},
    {"normalize", "Vec2.normalize", Vec2Normalize},
    {"getDistanceFrom", "Vec2.getDistanceFrom", Vec2GetDistanceFrom},
    {"rotateBy", "Vec2.rotateBy", Vec2RotateBy},
    {"getAngle", "Vec2.getAngle", Vec2GetAngle},
    {"getAngleWith", "Vec2.getAngleWith", Vec2GetAngleWith},
    {"isBetween", "Vec2.isBetween", Vec2IsBetween},
    {"getInterpolated", "Vec2.getInterpolated", Vec2GetInterpolated},
    {"interpolate", "Vec2.interpolate", Vec2Interpolate},
    {"add", "Vec2.add", Vec2Add},
    {"subtract", "Vec2.subtract", Vec2Subtract},
    {"multiply", "Vec2.multiply", Vec2Multiply},
    {"_add", "Vec2._add", Vec2OpAdd},
    {"_sub", "Vec2._sub", Vec2OpSub},
    {"_mul", "Vec2._mul", Vec2OpMul},
    {"_get", "Vec2._get", Vec2Get},
    {"_set", "Vec2._set", Vec2Set},
    {"_typeof", "Vec2._typeof", ClassTypeOf<Vec2Class>},
    {"_cloned", "Vec2._cloned", Vec2Cloned},
    {"_tostring", "Vec2._tostring", Vec2ToString},
    {nullptr, nullptr, nullptr},
};

const ScriptFunction Vec2ClassMembers[] = {
    {"_dump", "Vec2._dump", Vec2Dump},
    {"_load", "Vec2._load", Vec2Load},
    {nullptr, nullptr, nullptr},
};

ScriptClass* const GeometryClasses[] = {&RectClass, &Vec2Class, nullptr};

}  // namespace

ScriptClass Vec2Class = {"Vec2", type_tag::Vec2, nullptr, sizeof(Vec2), Vec2Methods, Vec2ClassMembers, nullptr, {}};

const ScriptModule GeometryModule = {GeometryClasses, nullptr, nullptr};
