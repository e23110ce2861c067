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

Font& This(HSQUIRRELVM v) { return CheckThis<Font>(v, FontClass); }

// Pushes a new instance holding the font, taking over the creator's reference.
SQInteger PushNewFont(HSQUIRRELVM v, Font* created) {
    // Both creators hand over one counted reference: Load returns a font with count 1, GetDefault
    // a new one or the shared one grabbed once more. Adopting adds none, so the count stays
    // balanced when this local goes.
    Ref<Font> font = Ref<Font>::adopt(created);
    // Load gives null for an empty stream, more than 64 MB of data or a face SDL_ttf cannot open.
    if (!font) RaiseScriptError(v, "Could not load font");
    PushRefInstance(v, FontClass, font.get());
    return 1;
}

int32_t CheckPixelSize(HSQUIRRELVM v, SQInteger arg) {
    const SQInteger size = CheckInt(v, arg, "pixelSize");
    // Checked before narrowing: with a 64-bit SQInteger, 4294967297 would otherwise become 1 and
    // pass.
    if (size < 1 || size > kMaxPixelSize) RaiseScriptError(v, "Invalid pixel size");
    return static_cast<int32_t>(size);
}

SQInteger FontLoad(HSQUIRRELVM v) {
    CheckArgs(v, 2);
    const char* filename = CheckString(v, 1, "filename");
    const int32_t size = CheckPixelSize(v, 2);
    Ref<File> file = Ref<File>::adopt(FsOpenFile(filename, File::In));
    if (!file) RaiseScriptError(v, "Could not open file");
    // The file is needed only during this call, since Load copies all its bytes into the font.
    return PushNewFont(v, Font::Load(file.get(), size));
}

SQInteger FontLoadFromStream(HSQUIRRELVM v) {
    CheckArgs(v, 2);
    IStream& stream = CheckOpenStream(v, 1, StreamUse::Reading, "Invalid stream");
    // The size is checked before Load runs, so an invalid one leaves the stream unread.
    return PushNewFont(v, Font::Load(&stream, CheckPixelSize(v, 2)));
}

SQInteger FontGetDefault(HSQUIRRELVM v) {
    CheckArgs(v, 0);
    return PushNewFont(v, Font::GetDefault());
}

SQInteger FontMeasure(HSQUIRRELVM v) {
    Font& self = This(v);
    CheckArgs(v, 1);
    SQInteger length = 0;
    const char* text = CheckString(v, 1, "text", &length);
    // The explicit length keeps text after a zero byte: "a\0b" in the built-in font measures 12 x
    // 11, two advances of 6 with the zero skipped.
    PushRectInstance(v, self.measure(std::string_view(text, size_t(length))));
    return 1;
}

SQInteger FontGet(HSQUIRRELVM v) {
    Font& self = This(v);
    CheckArgs(v, 1);
    const char* key = CheckString(v, 1, "index");
    if (std::strcmp(key, "lineHeight") == 0)
        sq_pushinteger(v, self.lineHeight());
    else if (std::strcmp(key, "pixelSize") == 0)
        sq_pushinteger(v, self.pixelSize());
    else
        return ThrowMissingMember(v);
    return 1;
}

SQInteger FontToString(HSQUIRRELVM v) {
    Font& self = This(v);
    // The address is the native font's, so instances sharing the built-in font print alike, ending
    // in (default, 9).
    return PushFormattedString(v, "<Font instance at %p (%s, %d)>", static_cast<void*>(&self),
                               self.isDefault() ? "default" : "loaded", self.pixelSize());
}

const ScriptFunction FontMethods[] = {
    {"measure", Native<FontMeasure>},
    {"_get", Native<FontGet>},
    {"_typeof", Native<ClassTypeOf<FontClass>>},
    {"_tostring", Native<FontToString>},
    {},
};

const ScriptFunction FontClassMembers[] = {
    {"Load", Native<FontLoad>},
    {"LoadFromStream", Native<FontLoadFromStream>},
    {"GetDefault", Native<FontGetDefault>},
    {},
};

}  // namespace

ScriptClass FontClass = {"Font", type_tag::Font, nullptr, 0, FontMethods, FontClassMembers, nullptr, {}};
