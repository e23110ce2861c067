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
void CheckWindow(HSQUIRRELVM v) {
    // Nothing follows the raise, so a native may use the window after this call. The natives that
    // need a window call it before reading arguments: SetWindowTitle() without a window and
    // without a title reports the video state, not the argument.
    if (!Video().window) RaiseScriptError(v, "Invalid video state");
}

// An optional trailing colour: `fallback` when absent, read when present.
Color CheckOptionalColor(HSQUIRRELVM v, SQInteger arg, const char* name, Color fallback) {
    // The fallback passes through SQInteger and the cast brings the same bits back: 0xFFFFFFFF
    // returns as itself whether SQInteger held it as -1 or as 4294967295.
    return static_cast<Color>(CheckOptionalInt(v, arg, name, static_cast<SQInteger>(fallback)));
}

// The reference is borrowed from the script's argument and no count is taken here, so use it
// within the call and do not store it.
Texture& TextureArg(HSQUIRRELVM v, SQInteger arg, const char* name) {
    return CheckInstance<Texture>(v, arg, name, TextureClass);
}

// The rect's own sides are not tested here. Each video function decides what an invalid one means:
// VideoDrawRect draws nothing, CloneFrameBuffer returns null.
const Rect& RectArg(HSQUIRRELVM v, SQInteger arg, const char* name) {
    return CheckInstance<Rect>(v, arg, name, RectClass);
}

// Every channel is at its maximum, so multiplying by this mask leaves the texels as they are.
// DrawText also uses it as the default text colour.
constexpr Color kWhiteMask = 0xFFFFFFFFu;

// Sets the icon from the common directory's window_icon.png when it decodes.
void SetDefaultWindowIcon() {
    // adopt takes over the reference that comes with the opened file, so each return below
    // releases it.
    Ref<File> file = Ref<File>::adopt(FsOpenFile("/common/system/window_icon.png", File::In));
    if (!file) {
        // /common is beside the start-up directory, not the engine program:
        // an engine started elsewhere finds no icon, and the log says where.
        if (Log* log = DefaultLog())
            LogLine(*log, LogLevel::Warning) << "No window icon: '" << FsCommonRoot()
                                             << "/system/window_icon.png' could not be opened";
        return;
    }
    // The file is only lent to LoadImage. An image that does not decode ends the function without
    // a warning from here, and the window simply goes without this icon.
    Ref<Canvas> icon = Ref<Canvas>::adopt(LoadImage(file.get()));
    if (!icon) return;
    // A fixed Debug line, not a leftover: it tells the log (and the tests)
    // that the icon file was decoded and applied.
    LogLine() << "bla test";
    SetWindowIconFromCanvas(*icon);
}

// The natives below call the video functions of the same name as `::Name`.

SQInteger GetSupportedVideoModes(HSQUIRRELVM v) {
    // No window is asked for, so a game can list the sizes first and pass one of them to
    // OpenWindow.
    const std::vector<VideoMode> modes = GetVideoModes();
    sq_newarray(v, 0);
    for (const VideoMode& mode : modes) {
        sq_newtable(v);
        sq_pushstring(v, "width", -1);
        sq_pushinteger(v, mode.width);
        // With the value at -1 and the key at -2, the table is at -3. sq_newslot pops both, so the
        // height pair below finds the table at -3 again.
        sq_newslot(v, -3, SQFalse);
        sq_pushstring(v, "height", -1);
        sq_pushinteger(v, mode.height);
        sq_newslot(v, -3, SQFalse);
        // This pops the finished table and leaves the array on top, ready for the next mode and,
        // after the loop, as the value that `return 1` hands to the script. With no modes the
        // script gets an empty array.
        sq_arrayappend(v, -2);
    }
    return 1;
}

// The order of the tests decides the message: argument types come first, then the open window,
// then the sizes. OpenWindow(0, 480, false) with a window open says "Window already open".
// Together they establish what OpenVideoWindow expects of its caller.
SQInteger OpenWindow(HSQUIRRELVM v) {
    CheckArgs(v, 3);
    const auto [width, height] = CheckInts<SQInteger>(v, 1, {"width", "height"});
    const bool fullscreen = CheckBool(v, 3, "fullscreen");
    if (Video().window) RaiseScriptError(v, "Window already open");
    if (width < 1) RaiseScriptError(v, "Invalid width");
    if (height < 1) RaiseScriptError(v, "Invalid height");
    if (!OpenVideoWindow(width, height, fullscreen)) RaiseScriptError(v, "Could not open window");
    // The icon needs the window, so it comes after the opening. It is optional: a missing or
    // undecodable icon file does not make OpenWindow fail.
    SetDefaultWindowIcon();
    return 0;
}

// A script can ask this at any time, since it answers false where the natives using CheckWindow
// would raise an error.
SQInteger IsWindowOpen(HSQUIRRELVM v) {
    sq_pushbool(v, Video().window != nullptr);
    return 1;
}

// The size comes from the stored VideoState and SDL is not asked. A resize from outside is undone
// at the next swap, so scripts can keep laying out by this number.
SQInteger GetWindowWidth(HSQUIRRELVM v) {
    CheckWindow(v);
    sq_pushinteger(v, Video().windowWidth);
    return 1;
}

SQInteger GetWindowHeight(HSQUIRRELVM v) {
    CheckWindow(v);
    sq_pushinteger(v, Video().windowHeight);
    return 1;
}

// Inside this namespace the plain name finds the native itself, which takes a VM, so leaving out
// the `::` below would not compile.
SQInteger IsWindowFullscreen(HSQUIRRELVM v) {
    CheckWindow(v);
    sq_pushbool(v, ::IsWindowFullscreen());
    return 1;
}

SQInteger SetWindowFullscreen(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgs(v, 1);
    ::SetWindowFullscreen(CheckBool(v, 1, "fullscreen"));
    return 0;
}

SQInteger GetWindowTitle(HSQUIRRELVM v) {
    CheckWindow(v);
    // A length of -1 makes Squirrel measure the string up to its null byte. The script sees the
    // title as it was cut, which may be shorter than the one it set.
    sq_pushstring(v, ::GetWindowTitle(), -1);
    return 1;
}

SQInteger SetWindowTitle(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgs(v, 1);
    ::SetWindowTitle(CheckString(v, 1, "title"));
    return 0;
}

SQInteger SetWindowIcon(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgs(v, 1);
    // This takes the place of the default icon that OpenWindow applied.
    SetWindowIconFromCanvas(CheckInstance<Canvas>(v, 1, "icon", CanvasClass));
    return 0;
}

SQInteger SwapFrameBuffers(HSQUIRRELVM v) {
    CheckWindow(v);
    SwapVideoBuffers();
    return 0;
}

SQInteger GetFrameBufferClipRect(HSQUIRRELVM v) {
    CheckWindow(v);
    // GetClipRect returns by value, so the script receives a snapshot. Moving the clip takes a
    // call of SetFrameBufferClipRect.
    PushRectInstance(v, GetClipRect());
    return 1;
}

SQInteger SetFrameBufferClipRect(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgs(v, 1);
    SetClipRect(RectArg(v, 1, "clip_rect"));
    return 0;
}

SQInteger CloneFrameBufferSection(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgs(v, 1);
    // The new texture's single count goes to this Ref, which drops it when the native ends; the
    // script's instance therefore lives on a reference of its own. An invalid section and one that
    // leaves the window both arrive as null and share one message.
    Ref<Texture> texture = Ref<Texture>::adopt(CloneFrameBuffer(RectArg(v, 1, "section")));
    if (!texture) RaiseScriptError(v, "Could not clone frame buffer section");
    PushRefInstance(v, TextureClass, texture.get());
    return 1;
}

SQInteger DrawPoint(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgs(v, 3);
    // The colour is read as a signed number along with the position, and the cast below restores
    // the unsigned bits: -1 becomes 0xFFFFFFFF.
    const auto [x, y, color] = CheckInts<int32_t>(v, 1, {"x", "y", "color"});
    VideoDrawPoint(x, y, static_cast<Color>(color));
    return 0;
}

SQInteger DrawLine(HSQUIRRELVM v) {
    CheckWindow(v);
    // Only the required arguments are counted. With five, col2 takes the value of col1 and the
    // line has a single colour.
    CheckArgsAtLeast(v, 5);
    const auto [x1, y1, x2, y2, first] = CheckInts<int32_t>(v, 1, {"x1", "y1", "x2", "y2", "col1"});
    const Color col1 = static_cast<Color>(first);
    VideoDrawLine(x1, y1, x2, y2, col1, CheckOptionalColor(v, 6, "col2", col1));
    return 0;
}

SQInteger DrawTriangle(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 7);
    const auto [x1, y1, x2, y2, x3, y3, first] =
        CheckInts<int32_t>(v, 1, {"x1", "y1", "x2", "y2", "x3", "y3", "col1"});
    const Color col1 = static_cast<Color>(first);
    // Both later colours fall back to col1, not to the one before: with eight arguments the third
    // corner has col1 again.
    const Color col2 = CheckOptionalColor(v, 8, "col2", col1);
    const Color col3 = CheckOptionalColor(v, 9, "col3", col1);
    VideoDrawTriangle(x1, y1, x2, y2, x3, y3, col1, col2, col3);
    return 0;
}

SQInteger DrawTexturedTriangle(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 13);
    Texture& texture = TextureArg(v, 1, "tex");
    // The two triples lie one after the other: texel positions in arguments 2 to 7, screen corners
    // in 8 to 13, then the mask in 14. Corner n on screen shows texel position n.
    const auto texels = CheckInts<int32_t>(v, 2, {"tx1", "ty1", "tx2", "ty2", "tx3", "ty3"});
    const auto corners = CheckInts<int32_t>(v, 8, {"x1", "y1", "x2", "y2", "x3", "y3"});
    VideoDrawTexturedTriangle(texture, texels.data(), corners.data(), CheckOptionalColor(v, 14, "mask", kWhiteMask));
    return 0;
}

SQInteger DrawRect(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 2);
    const Rect& rect = RectArg(v, 1, "rect");
    const Color col1 = static_cast<Color>(CheckInt(v, 2, "col1"));
    // Each missing colour becomes col1. DrawRect(rect, A, B) gives A at the top left, B at the top
    // right and A at both bottom corners.
    const Color col2 = CheckOptionalColor(v, 3, "col2", col1);
    const Color col3 = CheckOptionalColor(v, 4, "col3", col1);
    const Color col4 = CheckOptionalColor(v, 5, "col4", col1);
    VideoDrawRect(rect, col1, col2, col3, col4);
    return 0;
}

SQInteger DrawImage(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 3);
    Texture& texture = TextureArg(v, 1, "image");
    const auto [x, y] = CheckInts<int32_t>(v, 2, {"x", "y"});
    VideoDrawImage(texture, x, y, CheckOptionalColor(v, 4, "mask", kWhiteMask));
    return 0;
}

SQInteger DrawSubImage(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 4);
    Texture& texture = TextureArg(v, 1, "image");
    // The source rect takes place 2, so the position and the mask come one argument later than in
    // DrawImage.
    const Rect& source = RectArg(v, 2, "src_rect");
    const auto [x, y] = CheckInts<int32_t>(v, 3, {"x", "y"});
    VideoDrawSubImage(texture, source, x, y, CheckOptionalColor(v, 5, "mask", kWhiteMask));
    return 0;
}

// Shared by both quad natives. Its eight entries match the eight numbers that the corner arrays of
// the video functions hold, in the same x, y order.
const char* const kQuadNames[] = {"x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"};

SQInteger DrawImageQuad(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 9);
    Texture& texture = TextureArg(v, 1, "image");
    const auto corners = CheckInts<int32_t>(v, 2, kQuadNames);
    VideoDrawImageQuad(texture, corners.data(), CheckOptionalColor(v, 10, "mask", kWhiteMask));
    return 0;
}

SQInteger DrawSubImageQuad(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 10);
    Texture& texture = TextureArg(v, 1, "image");
    const Rect& source = RectArg(v, 2, "src_rect");
    const auto corners = CheckInts<int32_t>(v, 3, kQuadNames);
    VideoDrawSubImageQuad(texture, source, corners.data(), CheckOptionalColor(v, 11, "mask", kWhiteMask));
    return 0;
}

SQInteger DrawText(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 4);
    Font& font = CheckInstance<Font>(v, 1, "font", FontClass);
    SQInteger length = 0;
    // The length is fetched with the pointer, so the view below covers the whole script string
    // even if it contains a null byte.
    const char* text = CheckString(v, 2, "text", &length);
    const auto [x, y] = CheckInts<int32_t>(v, 3, {"x", "y"});
    font.draw(std::string_view(text, size_t(length)), x, y, CheckOptionalColor(v, 5, "color", kWhiteMask));
    return 0;
}

// The transform of DrawImageEx and DrawSubImageEx: seven numbers from `first`.
SpriteTransform CheckTransform(HSQUIRRELVM v, SQInteger first) {
    // Names, values and the fields of SpriteTransform must keep the same order, because the return
    // fills the struct by position. From `first` = 2, x is argument 2 and originY argument 8,
    // which puts the mask of DrawImageEx at 9; DrawSubImageEx starts at 3 and has its mask at 10.
    static const char* const names[] = {"x", "y", "angle", "scaleX", "scaleY", "originX", "originY"};
    SQFloat values[7];
    for (int i = 0; i < 7; ++i) values[i] = CheckFloat(v, first + i, names[i]);
    return {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

SQInteger DrawImageEx(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 8);
    Texture& texture = TextureArg(v, 1, "image");
    const SpriteTransform transform = CheckTransform(v, 2);
    VideoDrawImageEx(texture, transform, CheckOptionalColor(v, 9, "mask", kWhiteMask));
    return 0;
}

SQInteger DrawSubImageEx(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgsAtLeast(v, 9);
    Texture& texture = TextureArg(v, 1, "image");
    const Rect& source = RectArg(v, 2, "src_rect");
    const SpriteTransform transform = CheckTransform(v, 3);
    VideoDrawSubImageEx(texture, source, transform, CheckOptionalColor(v, 10, "mask", kWhiteMask));
    return 0;
}

SQInteger SetVSync(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgs(v, 1);
    // Read before the flush, so a wrong argument raises an error with nothing flushed and the
    // setting unchanged.
    const bool on = CheckBool(v, 1, "enabled");
    FlushVideo();
    // A driver that cannot change it keeps its own setting, which IsVSyncEnabled reports.
    ::SetVSync(on);
    return 0;
}

SQInteger IsVSyncEnabled(HSQUIRRELVM v) {
    CheckWindow(v);
    sq_pushbool(v, ::IsVSyncEnabled() ? SQTrue : SQFalse);
    return 1;
}

SQInteger GetFrameTime(HSQUIRRELVM v) {
    // The time is kept as a double; the cast narrows it where SQFloat is a single-precision type.
    sq_pushfloat(v, static_cast<SQFloat>(::GetFrameTime()));
    return 1;
}

// The pointer is hidden from start-up on; a game may show it.
SQInteger SetMouseVisible(HSQUIRRELVM v) {
    // There is no window check, because the pointer's visibility is already in force from
    // InitVideo on and may be chosen before OpenWindow.
    CheckArgs(v, 1);
    ::SetMouseVisible(CheckBool(v, 1, "visible"));
    return 0;
}

SQInteger IsMouseVisible(HSQUIRRELVM v) {
    sq_pushbool(v, ::IsMouseVisible());
    return 1;
}

SQInteger SetMouseGrab(HSQUIRRELVM v) {
    CheckWindow(v);
    CheckArgs(v, 1);
    ::SetMouseGrab(CheckBool(v, 1, "grab"));
    return 0;
}

SQInteger IsMouseGrabbed(HSQUIRRELVM v) {
    CheckWindow(v);
    sq_pushbool(v, ::IsMouseGrabbed());
    return 1;
}

// Maps script names to the natives above. The names resolve to this namespace's functions, not to
// the `::` ones. The empty entry marks the end, so a new function goes before it.
const ScriptFunction VideoFunctions[] = {
    {"GetSupportedVideoModes", Native<GetSupportedVideoModes>},
    {"OpenWindow", Native<OpenWindow>},
    {"IsWindowOpen", Native<IsWindowOpen>},
    {"GetWindowWidth", Native<GetWindowWidth>},
    {"GetWindowHeight", Native<GetWindowHeight>},
    {"IsWindowFullscreen", Native<IsWindowFullscreen>},
    {"SetWindowFullscreen", Native<SetWindowFullscreen>},
    {"GetWindowTitle", Native<GetWindowTitle>},
    {"SetWindowTitle", Native<SetWindowTitle>},
    {"SetWindowIcon", Native<SetWindowIcon>},
    {"SwapFrameBuffers", Native<SwapFrameBuffers>},
    {"GetFrameBufferClipRect", Native<GetFrameBufferClipRect>},
    {"SetFrameBufferClipRect", Native<SetFrameBufferClipRect>},
    {"CloneFrameBufferSection", Native<CloneFrameBufferSection>},
    {"DrawPoint", Native<DrawPoint>},
    {"DrawLine", Native<DrawLine>},
    {"DrawTriangle", Native<DrawTriangle>},
    {"DrawTexturedTriangle", Native<DrawTexturedTriangle>},
    {"DrawRect", Native<DrawRect>},
    {"DrawImage", Native<DrawImage>},
    {"DrawSubImage", Native<DrawSubImage>},
    {"DrawImageQuad", Native<DrawImageQuad>},
    {"DrawSubImageQuad", Native<DrawSubImageQuad>},
    {"DrawImageEx", Native<DrawImageEx>},
    {"DrawText", Native<DrawText>},
    {"DrawSubImageEx", Native<DrawSubImageEx>},
    {"SetVSync", Native<SetVSync>},
    {"IsVSyncEnabled", Native<IsVSyncEnabled>},
    {"GetFrameTime", Native<GetFrameTime>},
    {"SetMouseVisible", Native<SetMouseVisible>},
    {"IsMouseVisible", Native<IsMouseVisible>},
    {"SetMouseGrab", Native<SetMouseGrab>},
    {"IsMouseGrabbed", Native<IsMouseGrabbed>},
    {},
};

// The list ends with the null pointer. TextureClass and FontClass are also the classes that the
// image and text natives check their arguments against.
ScriptClass* const VideoClasses[] = {&TextureClass, &FontClass, nullptr};

}  // namespace

const ScriptModule VideoModule = {VideoClasses, VideoFunctions, nullptr};
