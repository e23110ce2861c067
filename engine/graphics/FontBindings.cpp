// Script class Font: a reference class over the native Font.

#include <cstring>

#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "io/File.h"
#include "io/StreamBindings.h"
#include "script/TypeTags.h"

namespace {

// Past this, a glyph would not fit a glyph page.
constexpr SQInteger kMaxPixelSize = 512;

Font* This(HSQUIRRELVM v) { return GetThis<Font>(v, FontClass); }

SQInteger PushNewFont(HSQUIRRELVM v, Font* font) {
    if (!font) return ThrowScriptError(v, "Could not load font");
    PushRefInstance(v, FontClass, font);
    font->drop();
    return 1;
}

bool GetPixelSizeArg(HSQUIRRELVM v, SQInteger arg, int32_t& out) {
    SQInteger size;
    if (!GetIntArg(v, arg, "pixelSize", size)) return false;
    if (size < 1 || size > kMaxPixelSize) {
        ThrowScriptError(v, "Invalid pixel size");
        return false;
    }
    out = static_cast<int32_t>(size);
    return true;
}

SQInteger FontLoad(HSQUIRRELVM v) {
    const char* filename;
    int32_t size;
    if (!CheckArgCount(v, 2) || !GetStringArg(v, 1, "filename", filename) || !GetPixelSizeArg(v, 2, size))
        return SQ_ERROR;
    Ref<File> file = Ref<File>::adopt(FsOpenFile(filename, File::In));
    if (!file) return ThrowScriptError(v, "Could not open file");
    return CatchOutOfMemory(v, [&]() { return PushNewFont(v, Font::Load(file.get(), size)); });
}

SQInteger FontLoadFromStream(HSQUIRRELVM v) {
    IStream* stream;
    int32_t size;
    if (!CheckArgCount(v, 2) || !(stream = GetOpenStreamArg(v, 1, StreamUse::Reading, "Invalid stream")) ||
        !GetPixelSizeArg(v, 2, size))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() { return PushNewFont(v, Font::Load(stream, size)); });
}

SQInteger FontGetDefault(HSQUIRRELVM v) {
    if (!CheckArgCount(v, 0)) return SQ_ERROR;
    return PushNewFont(v, Font::GetDefault());
}

SQInteger FontMeasure(HSQUIRRELVM v) {
    Font* self = This(v);
    const char* text;
    SQInteger length;
    if (!self || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "text", text, &length)) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        PushRectInstance(v, self->measure(std::string_view(text, size_t(length))));
        return 1;
    });
}

SQInteger FontGet(HSQUIRRELVM v) {
    Font* self = This(v);
    const char* key;
    if (!self || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    if (std::strcmp(key, "lineHeight") == 0)
        sq_pushinteger(v, self->lineHeight());
    else if (std::strcmp(key, "pixelSize") == 0)
        sq_pushinteger(v, self->pixelSize());
    else
        return ThrowMissingMember(v);
    return 1;
}

SQInteger FontToString(HSQUIRRELVM v) {
    Font* self = This(v);
    if (!self) return SQ_ERROR;
    return PushFormattedString(v, "<Font instance at %p (%s, %d)>", static_cast<void*>(self),
                               self->isDefault() ? "default" : "loaded", self->pixelSize());
}

const ScriptFunction FontMethods[] = {
    {"measure", "Font.measure", FontMeasure},
    {"_get", "Font._get", FontGet},
    {"_typeof", "Font._typeof", ClassTypeOf<FontClass>},
    {"_tostring", "Font._tostring", FontToString},
    {nullptr, nullptr, nullptr},
};

const ScriptFunction FontClassMembers[] = {
    {"Load", "Font.Load", FontLoad},
    {"LoadFromStream", "Font.LoadFromStream", FontLoadFromStream},
    {"GetDefault", "Font.GetDefault", FontGetDefault},
    {nullptr, nullptr, nullptr},
};

}  // namespace

ScriptClass FontClass = {"Font", type_tag::Font, nullptr, 0, FontMethods, FontClassMembers, nullptr, {}};
