// Script class Texture: a reference class over the native Texture.

#include <cstring>

#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "graphics/Video.h"
#include "io/DumpPayload.h"
#include "script/TypeTags.h"

namespace {

Texture* This(HSQUIRRELVM v) { return GetThis<Texture>(v, TextureClass); }

SQInteger TextureConstructor(HSQUIRRELVM v) {
    if (!CheckThis(v, TextureClass)) return SQ_ERROR;
    if (!Video().window) return ThrowScriptError(v, "Invalid video state");
    Canvas* canvas;
    if (!CheckArgCount(v, 1) || !(canvas = GetInstanceArg<Canvas>(v, 1, "canvas", CanvasClass))) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Texture* texture = CreateTexture(*canvas);
        if (!texture) return ThrowScriptError(v, "Could not create texture");
        AttachToThis(v, texture);
        return 0;
    });
}

SQInteger TextureUpdatePixels(HSQUIRRELVM v) {
    Texture* self = This(v);
    Canvas* pixels;
    if (!self || !CheckArgCountAtLeast(v, 1) || !(pixels = GetInstanceArg<Canvas>(v, 1, "new_pixels", CanvasClass)))
        return SQ_ERROR;
    Rect* area = nullptr;
    if (ArgCount(v) >= 2 && !(area = GetInstanceArg<Rect>(v, 2, "dst_rect", RectClass))) return SQ_ERROR;
    if (!self->updatePixels(*pixels, area)) return ThrowScriptError(v, "Could not update pixels");
    return 0;
}

SQInteger TextureCreateCanvas(HSQUIRRELVM v) {
    Texture* self = This(v);
    if (!self) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Canvas> canvas = Ref<Canvas>::adopt(self->createCanvas());
        PushRefInstance(v, CanvasClass, canvas.get());
        return 1;
    });
}

SQInteger TextureGet(HSQUIRRELVM v) {
    Texture* self = This(v);
    const char* key;
    if (!self || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    if (std::strcmp(key, "width") == 0)
        sq_pushinteger(v, self->getWidth());
    else if (std::strcmp(key, "height") == 0)
        sq_pushinteger(v, self->getHeight());
    else if (std::strcmp(key, "smooth") == 0)
        sq_pushbool(v, self->smooth ? SQTrue : SQFalse);
    else
        return ThrowMissingMember(v);
    return 1;
}

SQInteger TextureSet(HSQUIRRELVM v) {
    Texture* self = This(v);
    const char* key;
    if (!self || !CheckArgCount(v, 2) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    if (std::strcmp(key, "smooth") != 0) return ThrowMissingMember(v);
    bool smooth;
    if (!GetBoolArg(v, 2, "value", smooth)) return SQ_ERROR;
    self->setSmooth(smooth);
    return 0;
}

SQInteger TextureCloned(HSQUIRRELVM v) {
    Texture* original;
    if (!CheckThis(v, TextureClass) || !CheckArgCount(v, 1) ||
        !(original = GetInstanceArg<Texture>(v, 1, "original", TextureClass)))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Canvas> canvas = Ref<Canvas>::adopt(original->createCanvas());
        Texture* copy = CreateTexture(*canvas);
        if (!copy) return ThrowScriptError(v, "Could not create texture");
        AttachToThis(v, copy);
        return 0;
    });
}

SQInteger TextureToString(HSQUIRRELVM v) {
    Texture* self = This(v);
    if (!self) return SQ_ERROR;
    return PushFormattedString(v, "<Texture instance at %p (%d, %d)>", static_cast<void*>(self), self->getWidth(),
                               self->getHeight());
}

SQInteger TextureDump(HSQUIRRELVM v) {
    Texture* texture;
    IStream* stream;
    if (!CheckArgCount(v, 2) || !(texture = GetInstanceArg<Texture>(v, 1, "instance", TextureClass)) ||
        !(stream = GetOutputStreamArg(v, 2)))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Canvas> canvas = Ref<Canvas>::adopt(texture->createCanvas());
        if (!DumpCanvasPayload(*stream, TextureClass, *canvas)) return ThrowScriptError(v, "Write error");
        return 0;
    });
}

SQInteger TextureLoad(HSQUIRRELVM v) {
    IStream* stream;
    if (!CheckArgCount(v, 1) || !(stream = GetInputStreamArg(v, 1))) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Canvas> canvas = Ref<Canvas>::adopt(LoadCanvasPayload(v, *stream));
        if (!canvas) return SQ_ERROR;
        Texture* texture = CreateTexture(*canvas);
        if (!texture) return ThrowScriptError(v, "Could not create texture");
        PushRefInstance(v, TextureClass, texture);
        texture->drop();
        return 1;
    });
}

const ScriptFunction TextureMethods[] = {
    {"constructor", "Texture.constructor", TextureConstructor},
    {"updatePixels", "Texture.updatePixels", TextureUpdatePixels},
    {"createCanvas", "Texture.createCanvas", TextureCreateCanvas},
    {"_get", "Texture._get", TextureGet},
    {"_set", "Texture._set", TextureSet},
    {"_typeof", "Texture._typeof", ClassTypeOf<TextureClass>},
    {"_cloned", "Texture._cloned", TextureCloned},
    {"_tostring", "Texture._tostring", TextureToString},
    {nullptr, nullptr, nullptr},
};

const ScriptFunction TextureClassMembers[] = {
    {"_dump", "Texture._dump", TextureDump},
    {"_load", "Texture._load", TextureLoad},
    {nullptr, nullptr, nullptr},
};

}  // namespace

ScriptClass TextureClass = {"Texture", type_tag::Texture, nullptr, 0, TextureMethods, TextureClassMembers, nullptr, {}};
