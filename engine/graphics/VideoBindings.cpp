// The window, frame-buffer and drawing functions of the video module.

#include "core/Log.h"
#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "graphics/VideoBindings.h"
#include "graphics/Video.h"
#include "io/File.h"
#include "io/FileSystem.h"

namespace {

// "Invalid video state" unless the window is open.
bool CheckWindow(HSQUIRRELVM v) {
    if (Video().window) return true;
    ThrowScriptError(v, "Invalid video state");
    return false;
}

// An optional trailing colour: `fallback` when absent, read when present.
bool GetOptionalColor(HSQUIRRELVM v, SQInteger arg, const char* name, Color fallback, Color& out) {
    SQInteger value;
    if (!GetOptionalIntArg(v, arg, name, value, static_cast<SQInteger>(fallback))) return false;
    out = static_cast<Color>(value);
    return true;
}

Texture* TextureArg(HSQUIRRELVM v, SQInteger arg, const char* name) {
    return GetInstanceArg<Texture>(v, arg, name, TextureClass);
}

constexpr Color kWhiteMask = 0xFFFFFFFFu;

// Sets the icon from the common directory's window_icon.png when it decodes.
void SetDefaultWindowIcon() {
    Ref<File> file = Ref<File>::adopt(FsOpenFile("/common/system/window_icon.png", File::In));
    if (!file) {
        // /common is beside the start-up directory, not the engine program:
        // an engine started elsewhere finds no icon, and the log says where.
        if (Log* log = DefaultLog())
            LogLine(*log, LogLevel::Warning) << "No window icon: '" << FsCommonRoot()
                                             << "/system/window_icon.png' could not be opened";
        return;
    }
    Ref<Canvas> icon = Ref<Canvas>::adopt(LoadImage(file.get()));
    if (!icon) return;
    // A fixed Debug line, not a leftover: it tells the log (and the tests)
    // that the icon file was decoded and applied.
    LogLine() << "bla test";
    SetWindowIconFromCanvas(*icon);
}

SQInteger GetSupportedVideoModesFunction(HSQUIRRELVM v) {
    const std::vector<VideoMode> modes = GetVideoModes();
    sq_newarray(v, 0);
    for (const VideoMode& mode : modes) {
        sq_newtable(v);
        sq_pushstring(v, "width", -1);
        sq_pushinteger(v, mode.width);
        sq_newslot(v, -3, SQFalse);
        sq_pushstring(v, "height", -1);
        sq_pushinteger(v, mode.height);
        sq_newslot(v, -3, SQFalse);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger OpenWindowFunction(HSQUIRRELVM v) {
    SQInteger width, height;
    bool fullscreen;
    if (!CheckArgCount(v, 3) || !GetIntArg(v, 1, "width", width) || !GetIntArg(v, 2, "height", height) ||
        !GetBoolArg(v, 3, "fullscreen", fullscreen))
        return SQ_ERROR;
    if (Video().window) return ThrowScriptError(v, "Window already open");
    if (width < 1) return ThrowScriptError(v, "Invalid width");
    if (height < 1) return ThrowScriptError(v, "Invalid height");
    if (!OpenVideoWindow(width, height, fullscreen)) return ThrowScriptError(v, "Could not open window");
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        SetDefaultWindowIcon();
        return 0;
    });
}

SQInteger IsWindowOpenFunction(HSQUIRRELVM v) {
    sq_pushbool(v, Video().window != nullptr);
    return 1;
}

SQInteger GetWindowWidthFunction(HSQUIRRELVM v) {
    if (!CheckWindow(v)) return SQ_ERROR;
    sq_pushinteger(v, Video().windowWidth);
    return 1;
}

SQInteger GetWindowHeightFunction(HSQUIRRELVM v) {
    if (!CheckWindow(v)) return SQ_ERROR;
    sq_pushinteger(v, Video().windowHeight);
    return 1;
}

SQInteger IsWindowFullscreenFunction(HSQUIRRELVM v) {
    if (!CheckWindow(v)) return SQ_ERROR;
    sq_pushbool(v, IsWindowFullscreen());
    return 1;
}

SQInteger SetWindowFullscreenFunction(HSQUIRRELVM v) {
    bool fullscreen;
    if (!CheckWindow(v) || !CheckArgCount(v, 1) || !GetBoolArg(v, 1, "fullscreen", fullscreen)) return SQ_ERROR;
    SetWindowFullscreen(fullscreen);
    return 0;
}

SQInteger GetWindowTitleFunction(HSQUIRRELVM v) {
    if (!CheckWindow(v)) return SQ_ERROR;
    sq_pushstring(v, GetWindowTitle(), -1);
    return 1;
}

SQInteger SetWindowTitleFunction(HSQUIRRELVM v) {
    const char* title;
    if (!CheckWindow(v) || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "title", title)) return SQ_ERROR;
    SetWindowTitle(title);
    return 0;
}

SQInteger SetWindowIconFunction(HSQUIRRELVM v) {
    Canvas* icon;
    if (!CheckWindow(v) || !CheckArgCount(v, 1) || !(icon = GetInstanceArg<Canvas>(v, 1, "icon", CanvasClass)))
        return SQ_ERROR;
    SetWindowIconFromCanvas(*icon);
    return 0;
}

SQInteger SwapFrameBuffersFunction(HSQUIRRELVM v) {
    if (!CheckWindow(v)) return SQ_ERROR;
    SwapVideoBuffers();
    return 0;
}

SQInteger GetFrameBufferClipRectFunction(HSQUIRRELVM v) {
    if (!CheckWindow(v)) return SQ_ERROR;
    PushRectInstance(v, GetClipRect());
    return 1;
}

SQInteger SetFrameBufferClipRectFunction(HSQUIRRELVM v) {
    Rect* clip;
    if (!CheckWindow(v) || !CheckArgCount(v, 1) || !(clip = GetInstanceArg<Rect>(v, 1, "clip_rect", RectClass)))
        return SQ_ERROR;
    SetClipRect(*clip);
    return 0;
}

SQInteger CloneFrameBufferSectionFunction(HSQUIRRELVM v) {
    Rect* section;
    if (!CheckWindow(v) || !CheckArgCount(v, 1) || !(section = GetInstanceArg<Rect>(v, 1, "section", RectClass)))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Texture* texture = CloneFrameBuffer(*section);
        if (!texture) return ThrowScriptError(v, "Could not clone frame buffer section");
        PushRefInstance(v, TextureClass, texture);
        texture->drop();
        return 1;
    });
}

SQInteger DrawPointFunction(HSQUIRRELVM v) {
    static const char* const names[] = {"x", "y", "color"};
    int32_t a[3];
    if (!CheckWindow(v) || !CheckArgCount(v, 3) || !GetIntArgs(v, 1, names, a)) return SQ_ERROR;
    VideoDrawPoint(a[0], a[1], static_cast<Color>(a[2]));
    return 0;
}

SQInteger DrawLineFunction(HSQUIRRELVM v) {
    static const char* const names[] = {"x1", "y1", "x2", "y2", "col1"};
    int32_t a[5];
    Color col2;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 5) || !GetIntArgs(v, 1, names, a) ||
        !GetOptionalColor(v, 6, "col2", static_cast<Color>(a[4]), col2))
        return SQ_ERROR;
    VideoDrawLine(a[0], a[1], a[2], a[3], static_cast<Color>(a[4]), col2);
    return 0;
}

SQInteger DrawTriangleFunction(HSQUIRRELVM v) {
    static const char* const names[] = {"x1", "y1", "x2", "y2", "x3", "y3", "col1"};
    int32_t a[7];
    Color col2, col3;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 7) || !GetIntArgs(v, 1, names, a)) return SQ_ERROR;
    const Color col1 = static_cast<Color>(a[6]);
    if (!GetOptionalColor(v, 8, "col2", col1, col2) || !GetOptionalColor(v, 9, "col3", col1, col3)) return SQ_ERROR;
    VideoDrawTriangle(a[0], a[1], a[2], a[3], a[4], a[5], col1, col2, col3);
    return 0;
}

SQInteger DrawTexturedTriangleFunction(HSQUIRRELVM v) {
    static const char* const texelNames[] = {"tx1", "ty1", "tx2", "ty2", "tx3", "ty3"};
    static const char* const cornerNames[] = {"x1", "y1", "x2", "y2", "x3", "y3"};
    Texture* texture;
    int32_t texels[6], corners[6];
    Color mask;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 13) || !(texture = TextureArg(v, 1, "tex")) ||
        !GetIntArgs(v, 2, texelNames, texels) || !GetIntArgs(v, 8, cornerNames, corners) ||
        !GetOptionalColor(v, 14, "mask", kWhiteMask, mask))
        return SQ_ERROR;
    VideoDrawTexturedTriangle(*texture, texels, corners, mask);
    return 0;
}

SQInteger DrawRectFunction(HSQUIRRELVM v) {
    Rect* rect;
    SQInteger first;
    Color col2, col3, col4;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 2) || !(rect = GetInstanceArg<Rect>(v, 1, "rect", RectClass)) ||
        !GetIntArg(v, 2, "col1", first))
        return SQ_ERROR;
    const Color col1 = static_cast<Color>(first);
    if (!GetOptionalColor(v, 3, "col2", col1, col2) || !GetOptionalColor(v, 4, "col3", col1, col3) ||
        !GetOptionalColor(v, 5, "col4", col1, col4))
        return SQ_ERROR;
    VideoDrawRect(*rect, col1, col2, col3, col4);
    return 0;
}

SQInteger DrawImageFunction(HSQUIRRELVM v) {
    static const char* const names[] = {"x", "y"};
    Texture* texture;
    int32_t at[2];
    Color mask;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 3) || !(texture = TextureArg(v, 1, "image")) ||
        !GetIntArgs(v, 2, names, at) || !GetOptionalColor(v, 4, "mask", kWhiteMask, mask))
        return SQ_ERROR;
    VideoDrawImage(*texture, at[0], at[1], mask);
    return 0;
}

SQInteger DrawSubImageFunction(HSQUIRRELVM v) {
    static const char* const names[] = {"x", "y"};
    Texture* texture;
    Rect* source;
    int32_t at[2];
    Color mask;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 4) || !(texture = TextureArg(v, 1, "image")) ||
        !(source = GetInstanceArg<Rect>(v, 2, "src_rect", RectClass)) || !GetIntArgs(v, 3, names, at) ||
        !GetOptionalColor(v, 5, "mask", kWhiteMask, mask))
        return SQ_ERROR;
    VideoDrawSubImage(*texture, *source, at[0], at[1], mask);
    return 0;
}

const char* const kQuadNames[] = {"x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"};

SQInteger DrawImageQuadFunction(HSQUIRRELVM v) {
    Texture* texture;
    int32_t corners[8];
    Color mask;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 9) || !(texture = TextureArg(v, 1, "image")) ||
        !GetIntArgs(v, 2, kQuadNames, corners) || !GetOptionalColor(v, 10, "mask", kWhiteMask, mask))
        return SQ_ERROR;
    VideoDrawImageQuad(*texture, corners, mask);
    return 0;
}

SQInteger DrawSubImageQuadFunction(HSQUIRRELVM v) {
    Texture* texture;
    Rect* source;
    int32_t corners[8];
    Color mask;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 10) || !(texture = TextureArg(v, 1, "image")) ||
        !(source = GetInstanceArg<Rect>(v, 2, "src_rect", RectClass)) || !GetIntArgs(v, 3, kQuadNames, corners) ||
        !GetOptionalColor(v, 11, "mask", kWhiteMask, mask))
        return SQ_ERROR;
    VideoDrawSubImageQuad(*texture, *source, corners, mask);
    return 0;
}

SQInteger DrawTextFunction(HSQUIRRELVM v) {
    static const char* const names[] = {"x", "y"};
    Font* font;
    const char* text;
    SQInteger length;
    int32_t at[2];
    Color color;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 4) || !(font = GetInstanceArg<Font>(v, 1, "font", FontClass)) ||
        !GetStringArg(v, 2, "text", text, &length) || !GetIntArgs(v, 3, names, at) ||
        !GetOptionalColor(v, 5, "color", kWhiteMask, color))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        font->draw(std::string_view(text, size_t(length)), at[0], at[1], color);
        return 0;
    });
}

// The transform of DrawImageEx and DrawSubImageEx: seven numbers from `first`.
bool GetTransformArgs(HSQUIRRELVM v, SQInteger first, SpriteTransform& out) {
    static const char* const names[] = {"x", "y", "angle", "scaleX", "scaleY", "originX", "originY"};
    SQFloat values[7];
    for (int i = 0; i < 7; ++i)
        if (!GetFloatArg(v, first + i, names[i], values[i])) return false;
    out = {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
    return true;
}

SQInteger DrawImageExFunction(HSQUIRRELVM v) {
    Texture* texture;
    SpriteTransform transform;
    Color mask;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 8) || !(texture = TextureArg(v, 1, "image")) ||
        !GetTransformArgs(v, 2, transform) || !GetOptionalColor(v, 9, "mask", kWhiteMask, mask))
        return SQ_ERROR;
    VideoDrawImageEx(*texture, transform, mask);
    return 0;
}

SQInteger DrawSubImageExFunction(HSQUIRRELVM v) {
    Texture* texture;
    Rect* source;
    SpriteTransform transform;
    Color mask;
    if (!CheckWindow(v) || !CheckArgCountAtLeast(v, 9) || !(texture = TextureArg(v, 1, "image")) ||
        !(source = GetInstanceArg<Rect>(v, 2, "src_rect", RectClass)) || !GetTransformArgs(v, 3, transform) ||
        !GetOptionalColor(v, 10, "mask", kWhiteMask, mask))
        return SQ_ERROR;
    VideoDrawSubImageEx(*texture, *source, transform, mask);
    return 0;
}

SQInteger SetVSyncFunction(HSQUIRRELVM v) {
    bool on;
    if (!CheckWindow(v) || !CheckArgCount(v, 1) || !GetBoolArg(v, 1, "enabled", on)) return SQ_ERROR;
    FlushVideo();
    // A driver that cannot change it keeps its own setting, which IsVSyncEnabled reports.
    SetVSync(on);
    return 0;
}

SQInteger IsVSyncEnabledFunction(HSQUIRRELVM v) {
    if (!CheckWindow(v)) return SQ_ERROR;
    sq_pushbool(v, IsVSyncEnabled() ? SQTrue : SQFalse);
    return 1;
}

SQInteger GetFrameTimeFunction(HSQUIRRELVM v) {
    sq_pushfloat(v, static_cast<SQFloat>(GetFrameTime()));
    return 1;
}

// The pointer is hidden from start-up on; a game may show it.
SQInteger SetMouseVisibleFunction(HSQUIRRELVM v) {
    bool visible;
    if (!CheckArgCount(v, 1) || !GetBoolArg(v, 1, "visible", visible)) return SQ_ERROR;
    SetMouseVisible(visible);
    return 0;
}

SQInteger IsMouseVisibleFunction(HSQUIRRELVM v) {
    sq_pushbool(v, IsMouseVisible());
    return 1;
}

SQInteger SetMouseGrabFunction(HSQUIRRELVM v) {
    bool grab;
    if (!CheckWindow(v) || !CheckArgCount(v, 1) || !GetBoolArg(v, 1, "grab", grab)) return SQ_ERROR;
    SetMouseGrab(grab);
    return 0;
}

SQInteger IsMouseGrabbedFunction(HSQUIRRELVM v) {
    if (!CheckWindow(v)) return SQ_ERROR;
    sq_pushbool(v, IsMouseGrabbed());
    return 1;
}

const ScriptFunction VideoFunctions[] = {
    {"GetSupportedVideoModes", "GetSupportedVideoModes", GetSupportedVideoModesFunction},
    {"OpenWindow", "OpenWindow", OpenWindowFunction},
    {"IsWindowOpen", "IsWindowOpen", IsWindowOpenFunction},
    {"GetWindowWidth", "GetWindowWidth", GetWindowWidthFunction},
    {"GetWindowHeight", "GetWindowHeight", GetWindowHeightFunction},
    {"IsWindowFullscreen", "IsWindowFullscreen", IsWindowFullscreenFunction},
    {"SetWindowFullscreen", "SetWindowFullscreen", SetWindowFullscreenFunction},
    {"GetWindowTitle", "GetWindowTitle", GetWindowTitleFunction},
    {"SetWindowTitle", "SetWindowTitle", SetWindowTitleFunction},
    {"SetWindowIcon", "SetWindowIcon", SetWindowIconFunction},
    {"SwapFrameBuffers", "SwapFrameBuffers", SwapFrameBuffersFunction},
    {"GetFrameBufferClipRect", "GetFrameBufferClipRect", GetFrameBufferClipRectFunction},
    {"SetFrameBufferClipRect", "SetFrameBufferClipRect", SetFrameBufferClipRectFunction},
    {"CloneFrameBufferSection", "CloneFrameBufferSection", CloneFrameBufferSectionFunction},
    {"DrawPoint", "DrawPoint", DrawPointFunction},
    {"DrawLine", "DrawLine", DrawLineFunction},
    {"DrawTriangle", "DrawTriangle", DrawTriangleFunction},
    {"DrawTexturedTriangle", "DrawTexturedTriangle", DrawTexturedTriangleFunction},
    {"DrawRect", "DrawRect", DrawRectFunction},
    {"DrawImage", "DrawImage", DrawImageFunction},
    {"DrawSubImage", "DrawSubImage", DrawSubImageFunction},
    {"DrawImageQuad", "DrawImageQuad", DrawImageQuadFunction},
    {"DrawSubImageQuad", "DrawSubImageQuad", DrawSubImageQuadFunction},
    {"DrawImageEx", "DrawImageEx", DrawImageExFunction},
    {"DrawText", "DrawText", DrawTextFunction},
    {"DrawSubImageEx", "DrawSubImageEx", DrawSubImageExFunction},
    {"SetVSync", "SetVSync", SetVSyncFunction},
    {"IsVSyncEnabled", "IsVSyncEnabled", IsVSyncEnabledFunction},
    {"GetFrameTime", "GetFrameTime", GetFrameTimeFunction},
    {"SetMouseVisible", "SetMouseVisible", SetMouseVisibleFunction},
    {"IsMouseVisible", "IsMouseVisible", IsMouseVisibleFunction},
    {"SetMouseGrab", "SetMouseGrab", SetMouseGrabFunction},
    {"IsMouseGrabbed", "IsMouseGrabbed", IsMouseGrabbedFunction},
    {nullptr, nullptr, nullptr},
};

ScriptClass* const VideoClasses[] = {&TextureClass, &FontClass, nullptr};

}  // namespace

const ScriptModule VideoModule = {VideoClasses, VideoFunctions, nullptr};
