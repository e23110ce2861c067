// Script class Rect: a value class whose 16 bytes of instance data are the
// four inclusive corners.

#include <cstring>

#include "geometry/GeometryBindings.h"
#include "io/DumpPayload.h"
#include "script/TypeTags.h"

void PushRectInstance(HSQUIRRELVM v, const Rect& rect) { PushValueInstance(v, RectClass, &rect, sizeof rect); }


namespace {

SQInteger RectConstructor(HSQUIRRELVM v) {
    Rect* self = GetThis<Rect>(v, RectClass);
    SQInteger x, y, width, height;
    if (!self || !CheckArgCount(v, 4) || !GetIntArg(v, 1, "x", x) || !GetIntArg(v, 2, "y", y) ||
        !GetIntArg(v, 3, "width", width) || !GetIntArg(v, 4, "height", height))
        return SQ_ERROR;
    *self = MakeRect(x, y, width, height);
    return 0;
}

SQInteger RectIsValid(HSQUIRRELVM v) {
    Rect* self = GetThis<Rect>(v, RectClass);
    if (!self) return SQ_ERROR;
    sq_pushbool(v, self->isValid());
    return 1;
}

// Methods taking one other Rect: `this`, the count, then the argument.
bool GetThisAndRect(HSQUIRRELVM v, const char* name, Rect*& self, Rect*& other) {
    self = GetThis<Rect>(v, RectClass);
    if (!self || !CheckArgCount(v, 1)) return false;
    other = GetInstanceArg<Rect>(v, 1, name, RectClass);
    return other != nullptr;
}

SQInteger RectIntersects(HSQUIRRELVM v) {
    Rect *self, *other;
    if (!GetThisAndRect(v, "other", self, other)) return SQ_ERROR;
    sq_pushbool(v, self->intersects(*other));
    return 1;
}

SQInteger RectGetIntersection(HSQUIRRELVM v) {
    Rect *self, *other;
    if (!GetThisAndRect(v, "other", self, other)) return SQ_ERROR;
    PushRectInstance(v, IntersectRects(*self, *other));
    return 1;
}

SQInteger RectContainsPoint(HSQUIRRELVM v) {
    Rect* self = GetThis<Rect>(v, RectClass);
    SQInteger x, y;
    if (!self || !CheckArgCount(v, 2) || !GetIntArg(v, 1, "x", x) || !GetIntArg(v, 2, "y", y)) return SQ_ERROR;
    sq_pushbool(v, self->containsPoint(x, y));
    return 1;
}

SQInteger RectContainsRect(HSQUIRRELVM v) {
    Rect *self, *other;
    if (!GetThisAndRect(v, "rect", self, other)) return SQ_ERROR;
    sq_pushbool(v, self->containsRect(*other));
    return 1;
}

SQInteger RectGet(HSQUIRRELVM v) {
    Rect* self = GetThis<Rect>(v, RectClass);
    const char* key;
    if (!self || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    if (std::strcmp(key, "x") == 0)
        sq_pushinteger(v, self->x1);
    else if (std::strcmp(key, "y") == 0)
        sq_pushinteger(v, self->y1);
    else if (std::strcmp(key, "width") == 0)
        sq_pushinteger(v, self->width());
    else if (std::strcmp(key, "height") == 0)
        sq_pushinteger(v, self->height());
    else
        return ThrowMissingMember(v);
    return 1;
}

SQInteger RectSet(HSQUIRRELVM v) {
    Rect* self = GetThis<Rect>(v, RectClass);
    const char* key;
    if (!self || !CheckArgCount(v, 2) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    void (Rect::*setter)(int32_t);
    if (std::strcmp(key, "x") == 0)
        setter = &Rect::setX;
    else if (std::strcmp(key, "y") == 0)
        setter = &Rect::setY;
    else if (std::strcmp(key, "width") == 0)
        setter = &Rect::setWidth;
    else if (std::strcmp(key, "height") == 0)
        setter = &Rect::setHeight;
    else
        return ThrowMissingMember(v);
    SQInteger value;
    if (!GetIntArg(v, 2, "value", value)) return SQ_ERROR;
    (self->*setter)(value);
    return 0;
}

SQInteger RectCloned(HSQUIRRELVM v) {
    Rect *self, *original;
    if (!GetThisAndRect(v, "original", self, original)) return SQ_ERROR;
    *self = *original;
    return 0;
}

SQInteger RectToString(HSQUIRRELVM v) {
    Rect* self = GetThis<Rect>(v, RectClass);
    if (!self) return SQ_ERROR;
    return PushFormattedString(v, "<Rect instance at %p (x = %d, y = %d, width = %d, height = %d)>",
                               static_cast<void*>(self), self->x1, self->y1, self->width(), self->height());
}

SQInteger RectDump(HSQUIRRELVM v) {
    Rect* rect;
    IStream* stream;
    if (!CheckArgCount(v, 2) || !(rect = GetInstanceArg<Rect>(v, 1, "instance", RectClass)) ||
        !(stream = GetOutputStreamArg(v, 2)))
        return SQ_ERROR;
    if (!WritePayloadName(*stream, RectClass) || !WriteInt32(*stream, rect->x1) || !WriteInt32(*stream, rect->y1) ||
        !WriteInt32(*stream, rect->x2) || !WriteInt32(*stream, rect->y2))
        return ThrowScriptError(v, "Write error");
    return 0;
}

SQInteger RectLoad(HSQUIRRELVM v) {
    IStream* stream;
    if (!CheckArgCount(v, 1) || !(stream = GetInputStreamArg(v, 1))) return SQ_ERROR;
    Rect rect;
    if (!ReadInt32(*stream, rect.x1) || !ReadInt32(*stream, rect.y1) || !ReadInt32(*stream, rect.x2) ||
        !ReadInt32(*stream, rect.y2))
        return ThrowScriptError(v, "Read error");
    PushRectInstance(v, rect);
    return 1;
}

const ScriptFunction RectMethods[] = {
    {"constructor", "Rect.constructor", RectConstructor},
    {"isValid", "Rect.isValid", RectIsValid},
    {"intersects", "Rect.intersects", RectIntersects},
    {"getIntersection", "Rect.getIntersection", RectGetIntersection},
    {"containsPoint", "Rect.containsPoint", RectContainsPoint},
    {"containsRect", "Rect.containsRect", RectContainsRect},
    {"_get", "Rect._get", RectGet},
    {"_set", "Rect._set", RectSet},
    {"_typeof", "Rect._typeof", ClassTypeOf<RectClass>},
    {"_cloned", "Rect._cloned", RectCloned},
    {"_tostring", "Rect._tostring", RectToString},
    {nullptr, nullptr, nullptr},
};

const ScriptFunction RectClassMembers[] = {
    {"_dump", "Rect._dump", RectDump},
    {"_load", "Rect._load", RectLoad},
    {nullptr, nullptr, nullptr},
};

}  // namespace

ScriptClass RectClass = {"Rect", type_tag::Rect, nullptr, sizeof(Rect), RectMethods, RectClassMembers, nullptr, {}};
