// Script class Canvas (a reference class over the native Canvas) and the
// colour functions and constants.

#include <cstring>

#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "io/DumpPayload.h"
#include "io/StreamBindings.h"
#include "script/TypeTags.h"

namespace {

// Methods start here so that a wrong `this` is reported before any argument is looked at.
Canvas& This(HSQUIRRELVM v) { return CheckThis<Canvas>(v, CanvasClass); }

// Pushes a new instance holding the canvas.
SQInteger PushCanvas(HSQUIRRELVM v, const Ref<Canvas>& canvas) {
    PushRefInstance(v, CanvasClass, canvas.get());
    return 1;
}

// The range checks of pixel arguments, run after every argument's type check.
SQInteger CheckPixelIndex(HSQUIRRELVM v, const Canvas& canvas, SQInteger x, SQInteger y) {
    // Each axis is checked on its own because the combined index would hide an error: on a canvas
    // 10 wide, (10, 0) would give index 10, which is pixel (0, 1). The code relies on
    // RaiseScriptError not returning.
    if (x < 0 || x >= canvas.width) RaiseScriptError(v, "Invalid x");
    if (y < 0 || y >= canvas.height) RaiseScriptError(v, "Invalid y");
    return x + y * canvas.width;
}

// Used by the named index methods; the [] operators report a bad index as a missing member
// instead.
SQInteger CheckIndex(HSQUIRRELVM v, const Canvas& canvas, SQInteger index) {
    if (index < 0 || index >= canvas.pixelCount()) RaiseScriptError(v, "Invalid index");
    return index;
}

// Upholds the Canvas invariant that both sides are at least 1, which the native class does not
// check. Sizes that are too large are left to the allocation, which throws OutOfMemory.
void CheckSize(HSQUIRRELVM v, SQInteger width, SQInteger height) {
    if (width < 1) RaiseScriptError(v, "Invalid width");
    if (height < 1) RaiseScriptError(v, "Invalid height");
}

// Checks just the class of `this`, since the native canvas is attached at the end, once the
// arguments have passed.
SQInteger CanvasConstructor(HSQUIRRELVM v) {
    CheckThisInstanceOf(v, CanvasClass);
    CheckArgsAtLeast(v, 2);
    const auto [width, height] = CheckInts<SQInteger>(v, 1, {"width", "height"});
    const Blob* pixels = ArgCount(v) >= 3 ? &CheckInstance<Blob>(v, 3, "pixels", BlobClass) : nullptr;
    CheckSize(v, width, height);
    // Both tests are needed: for a 2 x 3 canvas a blob of 26 bytes also gives 26 / 4 = 6 pixels,
    // and the remainder test is what refuses it. The product is taken in 64 bits so that large
    // sizes cannot wrap into a match.
    if (pixels && (pixels->size % 4 != 0 || pixels->size / 4 != int64_t{width} * height))
        RaiseScriptError(v, "Invalid pixels");
    // The canvas copies the bytes, so later changes to the blob do not reach it.
    AttachToThis(v, new Canvas(width, height, pixels ? pixels->buffer : nullptr));
    return 0;
}

SQInteger CanvasSave(HSQUIRRELVM v) {
    const Canvas& self = This(v);
    CheckArgs(v, 1);
    // Written beside the file and renamed over it once complete.
    FileReplacement save(CheckString(v, 1, "filename"));
    if (!save.file()) RaiseScriptError(v, "Could not open file");
    // The order matters: commit runs after a successful encode, so a failed one does not replace
    // the existing file.
    if (!SaveImage(save.file(), self) || !save.commit()) RaiseScriptError(v, "Could not save image");
    return 0;
}

SQInteger CanvasSaveToStream(HSQUIRRELVM v) {
    const Canvas& self = This(v);
    CheckArgs(v, 1);
    IStream& stream = CheckOpenStream(v, 1, StreamUse::Writing, "Invalid stream");
    if (!SaveImage(&stream, self)) RaiseScriptError(v, "Could not save image");
    return 0;
}

SQInteger CanvasGetPixels(HSQUIRRELVM v) {
    const Canvas& self = This(v);
    // The script gets a copy in the layout the constructor accepts, so passing it back with the
    // same width and height rebuilds the image.
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob(self.byteCount()));
    std::memcpy(blob->buffer, self.pixels, self.byteCount());
    PushBlobInstance(v, blob.get());
    return 1;
}

SQInteger CanvasCloneSection(HSQUIRRELVM v) {
    const Canvas& self = This(v);
    CheckArgs(v, 1);
    const Rect& section = CheckInstance<Rect>(v, 1, "section", RectClass);
    // The result can be smaller than the section asked for: Rect(8, 8, 5, 5) on a 10 x 10 canvas
    // yields 2 x 2 pixels. A null result means the section was invalid or wholly outside.
    Ref<Canvas> clone = Ref<Canvas>::adopt(self.cloneSection(section));
    if (!clone) RaiseScriptError(v, "Could not clone section");
    return PushCanvas(v, clone);
}

SQInteger CanvasGetPixel(HSQUIRRELVM v) {
    const Canvas& self = This(v);
    CheckArgs(v, 2);
    const auto [x, y] = CheckInts<SQInteger>(v, 1, {"x", "y"});
    sq_pushinteger(v, static_cast<SQInteger>(self.getPixel(CheckPixelIndex(v, self, x, y))));
    return 1;
}

SQInteger CanvasSetPixel(HSQUIRRELVM v) {
    Canvas& self = This(v);
    CheckArgs(v, 3);
    const auto [x, y, color] = CheckInts<SQInteger>(v, 1, {"x", "y", "color"});
    self.setPixel(CheckPixelIndex(v, self, x, y), static_cast<Color>(color));
    return 0;
}

// The index counts row by row from the top-left: on a canvas 10 wide, index 23 is pixel (3, 2).
SQInteger CanvasGetPixelByIndex(HSQUIRRELVM v) {
    const Canvas& self = This(v);
    CheckArgs(v, 1);
    const SQInteger index = CheckIndex(v, self, CheckInt(v, 1, "index"));
    sq_pushinteger(v, static_cast<SQInteger>(self.getPixel(index)));
    return 1;
}

SQInteger CanvasSetPixelByIndex(HSQUIRRELVM v) {
    Canvas& self = This(v);
    CheckArgs(v, 2);
    const auto [index, color] = CheckInts<SQInteger>(v, 1, {"index", "color"});
    self.setPixel(CheckIndex(v, self, index), static_cast<Color>(color));
    return 0;
}

SQInteger CanvasResize(HSQUIRRELVM v) {
    Canvas& self = This(v);
    CheckArgs(v, 2);
    const auto [width, height] = CheckInts<SQInteger>(v, 1, {"width", "height"});
    // Must come before resize, which would accept a zero or negative side unchecked.
    CheckSize(v, width, height);
    self.resize(width, height);
    return 0;
}

SQInteger CanvasFill(HSQUIRRELVM v) {
    Canvas& self = This(v);
    CheckArgs(v, 1);
    self.fill(static_cast<Color>(CheckInt(v, 1, "color")));
    return 0;
}

// Squirrel calls _get after its ordinary lookup fails, so method names do not arrive here. An
// integer key reads a pixel; a string key can be width or height.
SQInteger CanvasGet(HSQUIRRELVM v) {
    const Canvas& self = This(v);
    CheckArgs(v, 1);
    // Stack slot 1 holds `this`, so script argument 1 is in slot 2.
    if (sq_gettype(v, 2) == OT_INTEGER) {
        SQInteger index;
        sq_getinteger(v, 2, &index);
        if (index < 0 || index >= self.pixelCount()) return ThrowMissingMember(v);
        sq_pushinteger(v, static_cast<SQInteger>(self.getPixel(index)));
        return 1;
    }
    const char* key = CheckString(v, 1, "index");
    if (std::strcmp(key, "width") == 0)
        sq_pushinteger(v, self.width);
    else if (std::strcmp(key, "height") == 0)
        sq_pushinteger(v, self.height);
    else
        return ThrowMissingMember(v);
    return 1;
}

// The key must be an integer, so assigning to width or height raises a type error; the size
// changes through resize.
SQInteger CanvasSet(HSQUIRRELVM v) {
    Canvas& self = This(v);
    CheckArgs(v, 2);
    const auto [index, value] = CheckInts<SQInteger>(v, 1, {"index", "value"});
    if (index < 0 || index >= self.pixelCount()) return ThrowMissingMember(v);
    self.setPixel(index, static_cast<Color>(value));
    return 0;
}

SQInteger CanvasToString(HSQUIRRELVM v) {
    const Canvas& self = This(v);
    return PushFormattedString(v, "<Canvas instance at %p (width = %d, height = %d)>",
                               static_cast<const void*>(&self), self.width, self.height);
}

// Drives foreach: Squirrel passes null first, then the index returned last, and stops when it gets
// null. A 2 x 2 canvas yields 0, 1, 2, 3, then null. Starting at 0 needs no check because a canvas
// has at least one pixel.
SQInteger CanvasNextI(HSQUIRRELVM v) {
    const Canvas& self = This(v);
    CheckArgs(v, 1);
    if (sq_gettype(v, 2) == OT_NULL) {
        sq_pushinteger(v, 0);
        return 1;
    }
    // Widened before adding 1 so that the largest 32-bit index does not overflow.
    const int64_t next = int64_t{CheckInt(v, 1, "prev_idx")} + 1;
    if (next < 0 || next >= self.pixelCount()) {
        sq_pushnull(v);
        return 1;
    }
    sq_pushinteger(v, static_cast<SQInteger>(next));
    return 1;
}

// Squirrel calls this on the new instance with the original as its argument. Giving the clone its
// own pixel copy keeps drawing on one from changing the other.
SQInteger CanvasCloned(HSQUIRRELVM v) {
    CheckThisInstanceOf(v, CanvasClass);
    CheckArgs(v, 1);
    const Canvas& original = CheckInstance<Canvas>(v, 1, "original", CanvasClass);
    AttachToThis(v, new Canvas(original.width, original.height, original.pixels));
    return 0;
}

// Class-level members.

SQInteger CanvasLoad(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    // A file that cannot be opened and one that holds no decodable image raise different messages,
    // so the two steps are tested separately.
    Ref<File> file = Ref<File>::adopt(FsOpenFile(CheckString(v, 1, "filename"), File::In));
    if (!file) RaiseScriptError(v, "Could not open file");
    Ref<Canvas> canvas = Ref<Canvas>::adopt(LoadImage(file.get()));
    if (!canvas) RaiseScriptError(v, "Could not load image");
    return PushCanvas(v, canvas);
}

SQInteger CanvasLoadFromStream(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    // Decoding starts at the stream's current position, so a script that has just written the
    // image must seek back first.
    IStream& stream = CheckOpenStream(v, 1, StreamUse::Reading, "Invalid stream");
    Ref<Canvas> canvas = Ref<Canvas>::adopt(LoadImage(&stream));
    if (!canvas) RaiseScriptError(v, "Could not load image");
    return PushCanvas(v, canvas);
}

// Called on the class, so the canvas comes as argument 1 and not as `this`.
SQInteger CanvasDump(HSQUIRRELVM v) {
    CheckArgs(v, 2);
    const Canvas& canvas = CheckInstance<Canvas>(v, 1, "instance", CanvasClass);
    IStream& stream = CheckOutputStream(v, 2);
    if (!DumpCanvasPayload(stream, CanvasClass, canvas)) RaiseScriptError(v, "Write error");
    return 0;
}

SQInteger CanvasLoadPayload(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    return PushCanvas(v, LoadCanvasPayload(v, CheckInputStream(v, 1)));
}

// Colour functions.

SQInteger CreateColor(HSQUIRRELVM v) {
    CheckArgsAtLeast(v, 3);
    const auto [red, green, blue] = CheckInts<uint8_t>(v, 1, {"red", "green", "blue"});
    // Alpha defaults to 255, opaque. The cast keeps the low 8 bits, so an alpha of 256 becomes 0
    // and -1 becomes 255.
    const uint8_t bytes[4] = {red, green, blue, uint8_t(CheckOptionalInt(v, 4, "alpha", 255))};
    sq_pushinteger(v, static_cast<SQInteger>(ColorFromBytes(bytes)));
    return 1;
}

// UnpackRed .. UnpackAlpha: byte `Channel` of the colour, 0 to 255.
template <int Channel>
SQInteger UnpackChannel(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    uint8_t bytes[4];
    // Splitting through ColorToBytes uses the same byte order as CreateColor, so each channel
    // comes back as it was packed.
    ColorToBytes(static_cast<Color>(CheckInt(v, 1, "color")), bytes);
    sq_pushinteger(v, bytes[Channel]);
    return 1;
}

}  // namespace

// Reads width, height and then the raw pixels. The stream must already be past the name that
// DumpCanvasPayload writes first, because reading starts at the width.
Ref<Canvas> LoadCanvasPayload(HSQUIRRELVM v, IStream& stream) {
    int32_t width, height;
    if (!ReadInt32(stream, width) || !ReadInt32(stream, height)) RaiseScriptError(v, "Read error");
    // The 64-bit product matters: 65536 x 65536 would wrap to 0 in 32 bits and pass. The limit of
    // INT32_MAX / 4 pixels also keeps the byte count below from overflowing.
    if (width < 1 || height < 1 || int64_t{width} * height > INT32_MAX / 4) RaiseScriptError(v, "Invalid dimensions");
    const int32_t bytes = width * height * 4;
    // A size field must not make us allocate more than the stream holds.
    const int64_t remaining = StreamRemaining(stream);
    // A negative remaining count skips this early test; a short stream is then caught by the read
    // below.
    if (remaining >= 0 && remaining < bytes) RaiseScriptError(v, "Read error");
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(width, height));
    if (stream.read(canvas->pixels, bytes) != bytes) RaiseScriptError(v, "Read error");
    return canvas;
}

// The field order must match LoadCanvasPayload. The chain stops at the first failed write, which
// may leave part of the payload in the stream. After the name, a 2 x 1 canvas takes two integers
// and 8 pixel bytes.
bool DumpCanvasPayload(IStream& stream, const ScriptClass& cls, const Canvas& canvas) {
    return WritePayloadName(stream, cls) && WriteInt32(stream, canvas.width) && WriteInt32(stream, canvas.height) &&
           stream.write(canvas.pixels, canvas.byteCount()) == canvas.byteCount();
}

namespace {

// Names with a leading underscore are Squirrel metamethods, which the VM calls for indexing,
// typeof, foreach and clone. The empty entry ends the table, so new methods go above it.
const ScriptFunction CanvasMethods[] = {
    {"constructor", Native<CanvasConstructor>},
    {"save", Native<CanvasSave>},
    {"saveToStream", Native<CanvasSaveToStream>},
    {"getPixels", Native<CanvasGetPixels>},
    {"cloneSection", Native<CanvasCloneSection>},
    {"getPixel", Native<CanvasGetPixel>},
    {"setPixel", Native<CanvasSetPixel>},
    {"getPixelByIndex", Native<CanvasGetPixelByIndex>},
    {"setPixelByIndex", Native<CanvasSetPixelByIndex>},
    {"resize", Native<CanvasResize>},
    {"fill", Native<CanvasFill>},
    {"_get", Native<CanvasGet>},
    {"_set", Native<CanvasSet>},
    {"_typeof", Native<ClassTypeOf<CanvasClass>>},
    {"_tostring", Native<CanvasToString>},
    {"_nexti", Native<CanvasNextI>},
    {"_cloned", Native<CanvasCloned>},
    {},
};

// These are called on the class itself, as in Canvas.Load(name), and do not look at `this`.
const ScriptFunction CanvasClassMembers[] = {
    {"Load", Native<CanvasLoad>},
    {"LoadFromStream", Native<CanvasLoadFromStream>},
    {"_dump", Native<CanvasDump>},
    {"_load", Native<CanvasLoadPayload>},
    {},
};

// The template arguments follow the byte order used in CreateColor: red 0, green 1, blue 2, alpha
// 3.
const ScriptFunction ColorFunctions[] = {
    {"CreateColor", Native<CreateColor>},
    {"UnpackRed", Native<UnpackChannel<0>>},
    {"UnpackGreen", Native<UnpackChannel<1>>},
    {"UnpackBlue", Native<UnpackChannel<2>>},
    {"UnpackAlpha", Native<UnpackChannel<3>>},
    {},
};

// The literals read red, green, blue, alpha from the high byte down, all with alpha 255. The casts
// are needed because WHITE exceeds a signed 32-bit integer; where SQInteger has 32 bits, scripts
// see it as -1.
const ScriptConstant ColorConstants[] = {
    {"BLACK", static_cast<SQInteger>(0x000000FFu)}, {"WHITE", static_cast<SQInteger>(0xFFFFFFFFu)},
    {"RED", static_cast<SQInteger>(0xFF0000FFu)},   {"GREEN", static_cast<SQInteger>(0x00FF00FFu)},
    {"BLUE", static_cast<SQInteger>(0x0000FFFFu)},  {"YELLOW", static_cast<SQInteger>(0xFFFF00FFu)},
    {nullptr, 0},
};

// Taking the address is enough here, so the class object can be defined further down, after its
// tables.
ScriptClass* const CanvasClasses[] = {&CanvasClass, nullptr};

}  // namespace

// Defined outside the unnamed namespace because other source files refer to this same object.
ScriptClass CanvasClass = {"Canvas", type_tag::Canvas, nullptr, 0, CanvasMethods, CanvasClassMembers, nullptr, {}};

const ScriptModule CanvasModule = {CanvasClasses, ColorFunctions, ColorConstants};
