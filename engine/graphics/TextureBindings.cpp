// Script class Texture: a reference class over the native Texture.

#include <cstring>

#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "graphics/Video.h"
#include "io/DumpPayload.h"
#include "script/TypeTags.h"

namespace {

Texture& This(HSQUIRRELVM v) { return CheckThis<Texture>(v, TextureClass); }

// A new texture of the canvas's pixels (the creator's reference).
Ref<Texture> NewTexture(HSQUIRRELVM v, const Canvas& canvas) {
    Ref<Texture> texture = Ref<Texture>::adopt(CreateTexture(canvas));
    // CreateTexture gives null when a side, rounded up to a power of two, exceeds the GL limit: a
    // canvas 1025 texels wide needs 2048.
    if (!texture) RaiseScriptError(v, "Could not create texture");
    return texture;
}

SQInteger TextureConstructor(HSQUIRRELVM v) {
    CheckThisInstanceOf(v, TextureClass);
    if (!Video().window) RaiseScriptError(v, "Invalid video state");
    CheckArgs(v, 1);
    // release() hands the creator's reference to the script instance; otherwise the temporary Ref
    // would drop it at the end of this statement.
    AttachToThis(v, NewTexture(v, CheckInstance<Canvas>(v, 1, "canvas", CanvasClass)).release());
    return 0;
}

SQInteger TextureUpdatePixels(HSQUIRRELVM v) {
    Texture& self = This(v);
    CheckArgsAtLeast(v, 1);
    const Canvas& pixels = CheckInstance<Canvas>(v, 1, "new_pixels", CanvasClass);
    // Without a second argument the whole image is replaced. Rect corners are inclusive: x1 = 10,
    // x2 = 19 needs a canvas 10 wide.
    const Rect* area = ArgCount(v) >= 2 ? &CheckInstance<Rect>(v, 2, "dst_rect", RectClass) : nullptr;
    // The rect and size checks come before the upload, so a refused update leaves the texels as
    // they were.
    if (!self.updatePixels(pixels, area)) RaiseScriptError(v, "Could not update pixels");
    return 0;
}

SQInteger TextureCreateCanvas(HSQUIRRELVM v) {
    Ref<Canvas> canvas = Ref<Canvas>::adopt(This(v).createCanvas());
    // Passes get(), not release(): the local Ref still drops its own count on return, so the
    // pushed instance needs one of its own.
    PushRefInstance(v, CanvasClass, canvas.get());
    return 1;
}

SQInteger TextureGet(HSQUIRRELVM v) {
    Texture& self = This(v);
    CheckArgs(v, 1);
    const char* key = CheckString(v, 1, "index");
    if (std::strcmp(key, "width") == 0)
        sq_pushinteger(v, self.getWidth());
    else if (std::strcmp(key, "height") == 0)
        sq_pushinteger(v, self.getHeight());
    else if (std::strcmp(key, "smooth") == 0)
        sq_pushbool(v, self.smooth ? SQTrue : SQFalse);
    else
        return ThrowMissingMember(v);
    return 1;
}

SQInteger TextureSet(HSQUIRRELVM v) {
    Texture& self = This(v);
    CheckArgs(v, 2);
    // Only smooth can be assigned; width and height, though readable through _get, are reported
    // here as missing members.
    if (std::strcmp(CheckString(v, 1, "index"), "smooth") != 0) return ThrowMissingMember(v);
    self.setSmooth(CheckBool(v, 2, "value"));
    return 0;
}

SQInteger TextureCloned(HSQUIRRELVM v) {
    CheckThisInstanceOf(v, TextureClass);
    CheckArgs(v, 1);
    Texture& original = CheckInstance<Texture>(v, 1, "original", TextureClass);
    // The copy goes through a canvas read back from GL into a separate texture, so later
    // updatePixels calls on one do not change the other.
    Ref<Canvas> canvas = Ref<Canvas>::adopt(original.createCanvas());
    AttachToThis(v, NewTexture(v, *canvas).release());
    return 0;
}

SQInteger TextureToString(HSQUIRRELVM v) {
    Texture& self = This(v);
    return PushFormattedString(v, "<Texture instance at %p (%d, %d)>", static_cast<const void*>(&self),
                               self.getWidth(), self.getHeight());
}

SQInteger TextureDump(HSQUIRRELVM v) {
    CheckArgs(v, 2);
    Texture& texture = CheckInstance<Texture>(v, 1, "instance", TextureClass);
    IStream& stream = CheckOutputStream(v, 2);
    // The canvas read back has the image's size, so the power-of-two padding is not written;
    // loading builds it again.
    Ref<Canvas> canvas = Ref<Canvas>::adopt(texture.createCanvas());
    if (!DumpCanvasPayload(stream, TextureClass, *canvas)) RaiseScriptError(v, "Write error");
    return 0;
}

SQInteger TextureLoad(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    Ref<Canvas> canvas = LoadCanvasPayload(v, CheckInputStream(v, 1));
    // The temporary Ref lives until the end of this statement, which keeps the texture alive while
    // the instance is pushed. Before a window has opened, NewTexture raises its error here.
    PushRefInstance(v, TextureClass, NewTexture(v, *canvas).get());
    return 1;
}

// No entry count is passed to TextureClass, so the empty last entry must stay last to mark the
// end.
const ScriptFunction TextureMethods[] = {
    {"constructor", Native<TextureConstructor>},
    {"updatePixels", Native<TextureUpdatePixels>},
    {"createCanvas", Native<TextureCreateCanvas>},
    {"_get", Native<TextureGet>},
    {"_set", Native<TextureSet>},
    {"_typeof", Native<ClassTypeOf<TextureClass>>},
    {"_cloned", Native<TextureCloned>},
    {"_tostring", Native<TextureToString>},
    {},
};

// Kept apart from the methods because these work without a native this: _dump takes the texture as
// its first argument, and _load makes a new one.
const ScriptFunction TextureClassMembers[] = {
    {"_dump", Native<TextureDump>},
    {"_load", Native<TextureLoad>},
    {},
};

}  // namespace

ScriptClass TextureClass = {"Texture", type_tag::Texture, nullptr, 0, TextureMethods, TextureClassMembers, nullptr, {}};
