// Script class Rect: a value class whose 16 bytes of instance data are the
// four inclusive corners.

#include <cstring>

#include "geometry/GeometryBindings.h"
#include "io/DumpPayload.h"
#include "script/TypeTags.h"

void PushRectInstance(HSQUIRRELVM v, const Rect& rect) { PushValueInstance(v, RectClass, &rect, sizeof rect); }


namespace {

// The reference is to the instance's own data, so the methods that assign through it change the
// script's object.
Rect& This(HSQUIRRELVM v) { return CheckThis<Rect>(v, RectClass); }

// Methods taking exactly one other Rect.
Rect& OtherRect(HSQUIRRELVM v, const char* name) {
    CheckArgs(v, 1);
    return CheckInstance<Rect>(v, 1, name, RectClass);
}

// Scripts pass a position and a size, but corners are stored: (10, 20, 5, 3) becomes 10, 20, 14,
// 22. A width of 0 is accepted and gives x2 = x - 1, an invalid rectangle.
SQInteger RectConstructor(HSQUIRRELVM v) {
    Rect& self = This(v);
    CheckArgs(v, 4);
    const auto [x, y, width, height] = CheckInts<SQInteger>(v, 1, {"x", "y", "width", "height"});
    self = MakeRect(x, y, width, height);
    return 0;
}

SQInteger RectIsValid(HSQUIRRELVM v) {
    sq_pushbool(v, This(v).isValid());
    return 1;
}

SQInteger RectIntersects(HSQUIRRELVM v) {
    const Rect& self = This(v);
    sq_pushbool(v, self.intersects(OtherRect(v, "other")));
    return 1;
}

// Returns a new instance and leaves both operands alone. When there is no overlap the script reads
// x 0, y 0, width 1 and height 1.
SQInteger RectGetIntersection(HSQUIRRELVM v) {
    const Rect& self = This(v);
    PushRectInstance(v, IntersectRects(self, OtherRect(v, "other")));
    return 1;
}

SQInteger RectContainsPoint(HSQUIRRELVM v) {
    const Rect& self = This(v);
    CheckArgs(v, 2);
    const SQInteger x = CheckInt(v, 1, "x");
    const SQInteger y = CheckInt(v, 2, "y");
    sq_pushbool(v, self.containsPoint(x, y));
    return 1;
}

SQInteger RectContainsRect(HSQUIRRELVM v) {
    const Rect& self = This(v);
    sq_pushbool(v, self.containsRect(OtherRect(v, "rect")));
    return 1;
}

// Squirrel calls _get only after the normal lookup of a key fails, so method names do not arrive
// here. Width and height are not stored but computed from the corners on each read.
SQInteger RectGet(HSQUIRRELVM v) {
    const Rect& self = This(v);
    CheckArgs(v, 1);
    const char* key = CheckString(v, 1, "index");
    if (std::strcmp(key, "x") == 0)
        sq_pushinteger(v, self.x1);
    else if (std::strcmp(key, "y") == 0)
        sq_pushinteger(v, self.y1);
    else if (std::strcmp(key, "width") == 0)
        sq_pushinteger(v, self.width());
    else if (std::strcmp(key, "height") == 0)
        sq_pushinteger(v, self.height());
    else
        return ThrowMissingMember(v);
    return 1;
}

// The key selects a setter before the value is checked, so an unknown key is reported first.
// Setting width to 5 on a rectangle at x = 10 puts x2 at 14 and leaves x1 alone.
SQInteger RectSet(HSQUIRRELVM v) {
    Rect& self = This(v);
    CheckArgs(v, 2);
    const char* key = CheckString(v, 1, "index");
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
    (self.*setter)(CheckInt(v, 2, "value"));
    return 0;
}

// Squirrel calls this on the new instance with the original as its argument; the assignment copies
// all four corners.
SQInteger RectCloned(HSQUIRRELVM v) {
    Rect& self = This(v);
    self = OtherRect(v, "original");
    return 0;
}

// The address is that of the instance data, so equal rectangles held by different objects print
// differently.
SQInteger RectToString(HSQUIRRELVM v) {
    const Rect& self = This(v);
    return PushFormattedString(v, "<Rect instance at %p (x = %d, y = %d, width = %d, height = %d)>",
                               static_cast<const void*>(&self), self.x1, self.y1, self.width(), self.height());
}

// The instance comes as argument 1, not as this. The payload is the name followed by x1, y1, x2,
// y2, and RectLoad depends on that order.
SQInteger RectDump(HSQUIRRELVM v) {
    CheckArgs(v, 2);
    const Rect& rect = CheckInstance<Rect>(v, 1, "instance", RectClass);
    IStream& stream = CheckOutputStream(v, 2);
    // The chain stops at the first failed write, which can leave part of a record in the stream.
    if (!WritePayloadName(stream, RectClass) || !WriteInt32(stream, rect.x1) || !WriteInt32(stream, rect.y1) ||
        !WriteInt32(stream, rect.x2) || !WriteInt32(stream, rect.y2))
        RaiseScriptError(v, "Write error");
    return 0;
}

// Reading starts at the corners, so the name written by RectDump must already have been consumed.
// Corners are taken as stored, and an invalid rectangle loads as such.
SQInteger RectLoad(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    IStream& stream = CheckInputStream(v, 1);
    Rect rect;
    if (!ReadInt32(stream, rect.x1) || !ReadInt32(stream, rect.y1) || !ReadInt32(stream, rect.x2) ||
        !ReadInt32(stream, rect.y2))
        RaiseScriptError(v, "Read error");
    PushRectInstance(v, rect);
    return 1;
}

// The table is handed over without a length, so the empty entry at the end has to stay last.
const ScriptFunction RectMethods[] = {
    {"constructor", Native<RectConstructor>},
    {"isValid", Native<RectIsValid>},
    {"intersects", Native<RectIntersects>},
    {"getIntersection", Native<RectGetIntersection>},
    {"containsPoint", Native<RectContainsPoint>},
    {"containsRect", Native<RectContainsRect>},
    {"_get", Native<RectGet>},
    {"_set", Native<RectSet>},
    {"_typeof", Native<ClassTypeOf<RectClass>>},
    {"_cloned", Native<RectCloned>},
    {"_tostring", Native<RectToString>},
    {},
};

const ScriptFunction RectClassMembers[] = {
    {"_dump", Native<RectDump>},
    {"_load", Native<RectLoad>},
    {},
};

}  // namespace

// Defined after the tables it points to; the functions above can use it because the header
// declares it.
ScriptClass RectClass = {"Rect", type_tag::Rect, nullptr, sizeof(Rect), RectMethods, RectClassMembers, nullptr, {}};
