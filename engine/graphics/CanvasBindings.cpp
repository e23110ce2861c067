// Script class Canvas (a reference class over the native Canvas) and the
// colour functions and constants.

#include <cstring>

#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "io/DumpPayload.h"
#include "io/StreamBindings.h"
#include "script/TypeTags.h"

namespace {

Canvas* This(HSQUIRRELVM v) { return GetThis<Canvas>(v, CanvasClass); }

// Pushes a new instance holding the canvas and drops the caller's reference.
SQInteger PushNewCanvas(HSQUIRRELVM v, Canvas* canvas) {
    PushRefInstance(v, CanvasClass, canvas);
    canvas->drop();
    return 1;
}

// The range checks of pixel arguments, run after every argument's type check.
// The pixel index of (x, y), or -1 after raising.
SQInteger CheckedPixelIndex(HSQUIRRELVM v, const Canvas& canvas, SQInteger x, SQInteger y) {
    if (x < 0 || x >= canvas.width) return ThrowScriptError(v, "Invalid x"), -1;
    if (y < 0 || y >= canvas.height) return ThrowScriptError(v, "Invalid y"), -1;
    return x + y * canvas.width;
}

bool CheckIndex(HSQUIRRELVM v, const Canvas& canvas, SQInteger index) {
    if (index >= 0 && index < canvas.pixelCount()) return true;
    ThrowScriptError(v, "Invalid index");
    return false;
}

// Reads "width", "height" and checks both are at least 1.
bool SizeArgs(HSQUIRRELVM v, SQInteger& width, SQInteger& height) {
    if (!GetIntArg(v, 1, "width", width) || !GetIntArg(v, 2, "height", height)) return false;
    if (width < 1) return ThrowScriptError(v, "Invalid width"), false;
    if (height < 1) return ThrowScriptError(v, "Invalid height"), false;
    return true;
}

SQInteger CanvasConstructor(HSQUIRRELVM v) {
    SQInteger width, height;
    if (!CheckThis(v, CanvasClass) || !CheckArgCountAtLeast(v, 2)) return SQ_ERROR;
    if (!GetIntArg(v, 1, "width", width) || !GetIntArg(v, 2, "height", height)) return SQ_ERROR;
    Blob* pixels = nullptr;
    if (ArgCount(v) >= 3 && !(pixels = GetInstanceArg<Blob>(v, 3, "pixels", BlobClass))) return SQ_ERROR;
    if (width < 1) return ThrowScriptError(v, "Invalid width");
    if (height < 1) return ThrowScriptError(v, "Invalid height");
    if (pixels && (pixels->size % 4 != 0 || pixels->size / 4 != int64_t{width} * height)) return ThrowScriptError(v, "Invalid pixels");
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        AttachToThis(v, new Canvas(width, height, pixels ? pixels->buffer : nullptr));
        return 0;
    });
}

SQInteger CanvasSave(HSQUIRRELVM v) {
    Canvas* self = This(v);
    const char* filename;
    if (!self || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "filename", filename)) return SQ_ERROR;
    // Written beside the file and renamed over it once complete.
    FileReplacement save(filename);
    if (!save.file()) return ThrowScriptError(v, "Could not open file");
    if (!SaveImage(save.file(), *self) || !save.commit()) return ThrowScriptError(v, "Could not save image");
    return 0;
}

SQInteger CanvasSaveToStream(HSQUIRRELVM v) {
    Canvas* self = This(v);
    IStream* stream;
    if (!self || !CheckArgCount(v, 1) || !(stream = GetOpenStreamArg(v, 1, StreamUse::Writing, "Invalid stream")))
        return SQ_ERROR;
    if (!SaveImage(stream, *self)) return ThrowScriptError(v, "Could not save image");
    return 0;
}

SQInteger CanvasGetPixels(HSQUIRRELVM v) {
    Canvas* self = This(v);
    if (!self) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Blob> blob = Ref<Blob>::adopt(new Blob(self->byteCount()));
        std::memcpy(blob->buffer, self->pixels, self->byteCount());
        PushBlobInstance(v, blob.get());
        return 1;
    });
}

SQInteger CanvasCloneSection(HSQUIRRELVM v) {
    Canvas* self = This(v);
    Rect* section;
    if (!self || !CheckArgCount(v, 1) || !(section = GetInstanceArg<Rect>(v, 1, "section", RectClass)))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Canvas* clone = self->cloneSection(*section);
        if (!clone) return ThrowScriptError(v, "Could not clone section");
        return PushNewCanvas(v, clone);
    });
}

SQInteger CanvasGetPixel(HSQUIRRELVM v) {
    Canvas* self = This(v);
    SQInteger x, y;
    if (!self || !CheckArgCount(v, 2) || !GetIntArg(v, 1, "x", x) || !GetIntArg(v, 2, "y", y)) return SQ_ERROR;
    const SQInteger index = CheckedPixelIndex(v, *self, x, y);
    if (index < 0) return SQ_ERROR;
    sq_pushinteger(v, static_cast<SQInteger>(self->getPixel(index)));
    return 1;
}

SQInteger CanvasSetPixel(HSQUIRRELVM v) {
    Canvas* self = This(v);
    SQInteger x, y, color;
    if (!self || !CheckArgCount(v, 3) || !GetIntArg(v, 1, "x", x) || !GetIntArg(v, 2, "y", y) ||
        !GetIntArg(v, 3, "color", color))
        return SQ_ERROR;
    const SQInteger index = CheckedPixelIndex(v, *self, x, y);
    if (index < 0) return SQ_ERROR;
    self->setPixel(index, static_cast<Color>(color));
    return 0;
}

SQInteger CanvasGetPixelByIndex(HSQUIRRELVM v) {
    Canvas* self = This(v);
    SQInteger index;
    if (!self || !CheckArgCount(v, 1) || !GetIntArg(v, 1, "index", index) || !CheckIndex(v, *self, index))
        return SQ_ERROR;
    sq_pushinteger(v, static_cast<SQInteger>(self->getPixel(index)));
    return 1;
}

SQInteger CanvasSetPixelByIndex(HSQUIRRELVM v) {
    Canvas* self = This(v);
    SQInteger index, color;
    if (!self || !CheckArgCount(v, 2) || !GetIntArg(v, 1, "index", index) || !GetIntArg(v, 2, "color", color) ||
        !CheckIndex(v, *self, index))
        return SQ_ERROR;
    self->setPixel(index, static_cast<Color>(color));
    return 0;
}

SQInteger CanvasResize(HSQUIRRELVM v) {
    Canvas* self = This(v);
    SQInteger width, height;
    if (!self || !CheckArgCount(v, 2) || !SizeArgs(v, width, height)) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        self->resize(width, height);
        return 0;
    });
}

SQInteger CanvasFill(HSQUIRRELVM v) {
    Canvas* self = This(v);
    SQInteger color;
    if (!self || !CheckArgCount(v, 1) || !GetIntArg(v, 1, "color", color)) return SQ_ERROR;
    self->fill(static_cast<Color>(color));
    return 0;
}

SQInteger CanvasGet(HSQUIRRELVM v) {
    Canvas* self = This(v);
    if (!self || !CheckArgCount(v, 1)) return SQ_ERROR;
    if (sq_gettype(v, 2) == OT_INTEGER) {
        SQInteger index;
        sq_getinteger(v, 2, &index);
        if (index < 0 || index >= self->pixelCount()) return ThrowMissingMember(v);
        sq_pushinteger(v, static_cast<SQInteger>(self->getPixel(index)));
        return 1;
    }
    const char* key;
    if (!GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    if (std::strcmp(key, "width") == 0)
        sq_pushinteger(v, self->width);
    else if (std::strcmp(key, "height") == 0)
        sq_pushinteger(v, self->height);
    else
        return ThrowMissingMember(v);
    return 1;
}

SQInteger CanvasSet(HSQUIRRELVM v) {
    Canvas* self = This(v);
    SQInteger index, value;
    if (!self || !CheckArgCount(v, 2) || !GetIntArg(v, 1, "index", index) || !GetIntArg(v, 2, "value", value))
        return SQ_ERROR;
    if (index < 0 || index >= self->pixelCount()) return ThrowMissingMember(v);
    self->setPixel(index, static_cast<Color>(value));
    return 0;
}

SQInteger CanvasToString(HSQUIRRELVM v) {
    Canvas* self = This(v);
    if (!self) return SQ_ERROR;
    return PushFormattedString(v, "<Canvas instance at %p (width = %d, height = %d)>", static_cast<void*>(self),
                               self->width, self->height);
}

SQInteger CanvasNextI(HSQUIRRELVM v) {
    Canvas* self = This(v);
    if (!self || !CheckArgCount(v, 1)) return SQ_ERROR;
    if (sq_gettype(v, 2) == OT_NULL) {
        sq_pushinteger(v, 0);
        return 1;
    }
    SQInteger previous;
    if (!GetIntArg(v, 1, "prev_idx", previous)) return SQ_ERROR;
    const int64_t next = int64_t{previous} + 1;
    if (next < 0 || next >= self->pixelCount()) {
        sq_pushnull(v);
        return 1;
    }
    sq_pushinteger(v, static_cast<SQInteger>(next));
    return 1;
}

SQInteger CanvasCloned(HSQUIRRELVM v) {
    Canvas* original;
    if (!CheckThis(v, CanvasClass) || !CheckArgCount(v, 1) ||
        !(original = GetInstanceArg<Canvas>(v, 1, "original", CanvasClass)))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        AttachToThis(v, new Canvas(original->width, original->height, original->pixels));
        return 0;
    });
}

// Class-level members.

SQInteger CanvasLoad(HSQUIRRELVM v) {
    const char* filename;
    if (!CheckArgCount(v, 1) || !GetStringArg(v, 1, "filename", filename)) return SQ_ERROR;
    Ref<File> file = Ref<File>::adopt(FsOpenFile(filename, File::In));
    if (!file) return ThrowScriptError(v, "Could not open file");
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Canvas* canvas = LoadImage(file.get());
        if (!canvas) return ThrowScriptError(v, "Could not load image");
        return PushNewCanvas(v, canvas);
    });
}

SQInteger CanvasLoadFromStream(HSQUIRRELVM v) {
    IStream* stream;
    if (!CheckArgCount(v, 1) || !(stream = GetOpenStreamArg(v, 1, StreamUse::Reading, "Invalid stream")))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Canvas* canvas = LoadImage(stream);
        if (!canvas) return ThrowScriptError(v, "Could not load image");
        return PushNewCanvas(v, canvas);
    });
}

SQInteger CanvasDump(HSQUIRRELVM v) {
    Canvas* canvas;
    IStream* stream;
    if (!CheckArgCount(v, 2) || !(canvas = GetInstanceArg<Canvas>(v, 1, "instance", CanvasClass)) ||
        !(stream = GetOutputStreamArg(v, 2)))
        return SQ_ERROR;
    if (!DumpCanvasPayload(*stream, CanvasClass, *canvas)) return ThrowScriptError(v, "Write error");
    return 0;
}

SQInteger CanvasLoadPayload(HSQUIRRELVM v) {
    IStream* stream;
    if (!CheckArgCount(v, 1) || !(stream = GetInputStreamArg(v, 1))) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Canvas* canvas = LoadCanvasPayload(v, *stream);
        if (!canvas) return SQ_ERROR;
        return PushNewCanvas(v, canvas);
    });
}

// Colour functions.

SQInteger CreateColorFunction(HSQUIRRELVM v) {
    SQInteger red, green, blue, alpha;
    if (!CheckArgCountAtLeast(v, 3) || !GetIntArg(v, 1, "red", red) || !GetIntArg(v, 2, "green", green) ||
        !GetIntArg(v, 3, "blue", blue) || !GetOptionalIntArg(v, 4, "alpha", alpha, 255))
        return SQ_ERROR;
    const uint8_t bytes[4] = {uint8_t(red), uint8_t(green), uint8_t(blue), uint8_t(alpha)};
    sq_pushinteger(v, static_cast<SQInteger>(ColorFromBytes(bytes)));
    return 1;
}

// UnpackRed .. UnpackAlpha: byte `Channel` of the colour, 0 to 255.
template <int Channel>
SQInteger UnpackChannel(HSQUIRRELVM v) {
    SQInteger color;
    if (!CheckArgCount(v, 1) || !GetIntArg(v, 1, "color", color)) return SQ_ERROR;
    uint8_t bytes[4];
    ColorToBytes(static_cast<Color>(color), bytes);
    sq_pushinteger(v, bytes[Channel]);
    return 1;
}

}  // namespace

Canvas* LoadCanvasPayload(HSQUIRRELVM v, IStream& stream) {
    int32_t width, height;
    if (!ReadInt32(stream, width) || !ReadInt32(stream, height)) return ThrowScriptError(v, "Read error"), nullptr;
    if (width < 1 || height < 1 || int64_t{width} * height > INT32_MAX / 4)
        return ThrowScriptError(v, "Invalid dimensions"), nullptr;
    const int32_t bytes = width * height * 4;
    // A size field must not make us allocate more than the stream holds.
    const int64_t remaining = StreamRemaining(stream);
    if (remaining >= 0 && remaining < bytes) return ThrowScriptError(v, "Read error"), nullptr;
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(width, height));
    if (stream.read(canvas->pixels, bytes) != bytes) return ThrowScriptError(v, "Read error"), nullptr;
    return canvas.release();
}

bool DumpCanvasPayload(IStream& stream, const ScriptClass& cls, const Canvas& canvas) {
    return WritePayloadName(stream, cls) && WriteInt32(stream, canvas.width) && WriteInt32(stream, canvas.height) &&
           stream.write(canvas.pixels, canvas.byteCount()) == canvas.byteCount();
}

namespace {

const ScriptFunction CanvasMethods[] = {
    {"constructor", "Canvas.constructor", CanvasConstructor},
    {"save", "Canvas.save", CanvasSave},
    {"saveToStream", "Canvas.saveToStream", CanvasSaveToStream},
    {"getPixels", "Canvas.getPixels", CanvasGetPixels},
    {"cloneSection", "Canvas.cloneSection", CanvasCloneSection},
    {"getPixel", "Canvas.getPixel", CanvasGetPixel},
    {"setPixel", "Canvas.setPixel", CanvasSetPixel},
    {"getPixelByIndex", "Canvas.getPixelByIndex", CanvasGetPixelByIndex},
    {"setPixelByIndex", "Canvas.setPixelByIndex", CanvasSetPixelByIndex},
    {"resize", "Canvas.resize", CanvasResize},
    {"fill", "Canvas.fill", CanvasFill},
    {"_get", "Canvas._get", CanvasGet},
    {"_set", "Canvas._set", CanvasSet},
    {"_typeof", "Canvas._typeof", ClassTypeOf<CanvasClass>},
    {"_tostring", "Canvas._tostring", CanvasToString},
    {"_nexti", "Canvas._nexti", CanvasNextI},
    {"_cloned", "Canvas._cloned", CanvasCloned},
    {nullptr, nullptr, nullptr},
};

const ScriptFunction CanvasClassMembers[] = {
    {"Load", "Canvas.Load", CanvasLoad},
    {"LoadFromStream", "Canvas.LoadFromStream", CanvasLoadFromStream},
    {"_dump", "Canvas._dump", CanvasDump},
    {"_load", "Canvas._load", CanvasLoadPayload},
    {nullptr, nullptr, nullptr},
};

const ScriptFunction ColorFunctions[] = {
    {"CreateColor", "CreateColor", CreateColorFunction},
    {"UnpackRed", "UnpackRed", UnpackChannel<0>},
    {"UnpackGreen", "UnpackGreen", UnpackChannel<1>},
    {"UnpackBlue", "UnpackBlue", UnpackChannel<2>},
    {"UnpackAlpha", "UnpackAlpha", UnpackChannel<3>},
    {nullptr, nullptr, nullptr},
};

const ScriptConstant ColorConstants[] = {
    {"BLACK", static_cast<SQInteger>(0x000000FFu)}, {"WHITE", static_cast<SQInteger>(0xFFFFFFFFu)},
    {"RED", static_cast<SQInteger>(0xFF0000FFu)},   {"GREEN", static_cast<SQInteger>(0x00FF00FFu)},
    {"BLUE", static_cast<SQInteger>(0x0000FFFFu)},  {"YELLOW", static_cast<SQInteger>(0xFFFF00FFu)},
    {nullptr, 0},
};

ScriptClass* const CanvasClasses[] = {&CanvasClass, nullptr};

}  // namespace

ScriptClass CanvasClass = {"Canvas", type_tag::Canvas, nullptr, 0, CanvasMethods, CanvasClassMembers, nullptr, {}};

const ScriptModule CanvasModule = {CanvasClasses, ColorFunctions, ColorConstants};
