#include <gtest/gtest.h>

#include <SDL2/SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/tests/VirtualDisplay.h"
#include "graphics/Video.h"
#include "input/Input.h"
#include "input/KeyCodes.h"
#include "graphics/VideoBindings.h"
#include "input/InputBindings.h"
#include "script/tests/ScriptTestHost.h"

namespace {

// Real X events: xdotool drives the X server's keyboard and pointer (XTEST)
// at the engine's focused window, and the events come back through the engine's
// translation and state queries.
class XEvents : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        if (!EnsureVirtualDisplay(error)) GTEST_SKIP() << error;
        // Start-up order: video, then input; the engine's own window.
        ASSERT_TRUE(InitVideo(log_));
        videoUp_ = true;
        ASSERT_TRUE(OpenVideoWindow(320, 240, false));
        window_ = Video().window;
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(InitInput(log_));
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window_, &info)) << SDL_GetError();
        windowId_ = std::to_string(info.info.x11.window);
        // Focused, so the keyboard's events go to this window.
        ASSERT_TRUE(Xdotool("windowfocus --sync " + windowId_ + " mousemove --window " + windowId_ + " 100 100"));
        Settle();
        ASSERT_TRUE(host_.isOpen());
    }
    void TearDown() override {
        if (window_) DeinitInput();
        if (videoUp_) DeinitVideo();
    }

    static bool Xdotool(const std::string& arguments) {
        return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }
    // Lets SDL read what the X server has by now, and drops it all.
    void Settle() {
        SDL_Delay(100);
        SDL_PumpEvents();
        DiscardInputEvents();
    }
    // Sends an xdotool command and returns the translated events it caused:
    // xdotool returns once the X server has the input, and SDL may need more
    // than one pump before the last of it is queued, so this reads until a
    // quiet round follows the first events.
    std::vector<InputEvent> EventsOf(const std::string& command) {
        EXPECT_TRUE(Xdotool(command)) << command;
        std::vector<InputEvent> events;
        for (int round = 0; round < 100; ++round) {
            SDL_Delay(20);
            SDL_PumpEvents();
            size_t before = events.size();
            InputEvent e;
            while (PollInputEvent(e)) events.push_back(e);
            if (!events.empty() && events.size() == before) break;
        }
        return events;
    }

    // Output of a script run after pumping.
    std::string Script(const std::string& code) {
        ScriptResult r = host_.run(code);
        EXPECT_TRUE(r.ok) << code;
        for (const std::string& e : r.errors) ADD_FAILURE() << e;
        return r.output;
    }

    ScriptTestHost host_{&InputModule, &VideoModule};
    bool videoUp_ = false;
    SDL_Window* window_ = nullptr;
    std::string windowId_;
    Log log_;
};

bool Contains(const std::vector<InputEvent>& events, InputEvent wanted) {
    for (const InputEvent& e : events)
        if (e.type == wanted.type && e.param1 == wanted.param1 && e.param2 == wanted.param2) return true;
    return false;
}

TEST_F(XEvents, KeysArriveAsKeyCodes) {
    auto events = EventsOf("keydown a");
    EXPECT_TRUE(Contains(events, {ET_KEY_DOWN, KEY_A, 0, 0}));
    EXPECT_TRUE(IsKeyCodeDown(KEY_A));
    EXPECT_FALSE(IsKeyCodeDown(KEY_B));
    events = EventsOf("keyup a");
    EXPECT_TRUE(Contains(events, {ET_KEY_UP, KEY_A, 0, 0}));
    EXPECT_FALSE(IsKeyCodeDown(KEY_A));

    events = EventsOf("key Return");
    EXPECT_TRUE(Contains(events, {ET_KEY_DOWN, KEY_RETURN, 0, 0}));
    EXPECT_TRUE(Contains(events, {ET_KEY_UP, KEY_RETURN, 0, 0}));
    // The left GUI key has no code.
    events = EventsOf("key Super_L");
    EXPECT_TRUE(Contains(events, {ET_KEY_DOWN, -1, 0, 0}));
}

TEST_F(XEvents, MouseMotionIsRelative) {
    auto events = EventsOf("mousemove --window " + windowId_ + " 130 90");
    ASSERT_FALSE(events.empty());
    int dx = 0, dy = 0;
    for (const InputEvent& e : events) {
        EXPECT_EQ(e.type, ET_MOUSE_MOTION);
        dx += e.param1;
        dy += e.param2;
    }
    EXPECT_EQ(dx, 30);
    EXPECT_EQ(dy, -10);
    int x, y;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 130);
    EXPECT_EQ(y, 90);
}

TEST_F(XEvents, ButtonsAndWheel) {
    auto events = EventsOf("mousedown 3");
    EXPECT_TRUE(Contains(events, {ET_MOUSE_BUTTON_DOWN, 3, 0, 0}));
    EXPECT_TRUE(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK);
    events = EventsOf("mouseup 3");
    EXPECT_TRUE(Contains(events, {ET_MOUSE_BUTTON_UP, 3, 0, 0}));
    events = EventsOf("click 1");
    EXPECT_TRUE(Contains(events, {ET_MOUSE_BUTTON_DOWN, 1, 0, 0}));
    // X buttons 4 and 5 are the wheel.
    events = EventsOf("click 4");
    EXPECT_TRUE(Contains(events, {ET_MOUSE_WHEEL_MOTION, 0, 1, 0}));
    events = EventsOf("click 5");
    EXPECT_TRUE(Contains(events, {ET_MOUSE_WHEEL_MOTION, 0, -1, 0}));
}

TEST_F(XEvents, ScriptsSeeTheSameInput) {
    const std::string drain =
        "local out = \"\"; UpdateInput(); "
        "for (local e = GetEvent(); e != null; e = GetEvent()) { "
        "  if (e.type == ET_KEY_DOWN || e.type == ET_KEY_UP) out += e.type + \":\" + e.key + \" \"; "
        "  if (e.type == ET_MOUSE_BUTTON_DOWN) out += \"b\" + e.mbutton + \" \"; "
        "  if (e.type == ET_MOUSE_WHEEL_MOTION) out += \"w\" + e.dy + \" \"; }"
        "print(out)";
    ASSERT_TRUE(Xdotool("keydown space"));
    Settle();  // the event is dropped; the key stays down
    EXPECT_EQ(Script("UpdateInput(); print(IsKeyDown(KEY_SPACE) + \" \" + IsKeyDown(KEY_A))"), "true false");
    ASSERT_TRUE(Xdotool("keyup space mousemove --window " + windowId_ + " 42 17"));
    SDL_Delay(100);
    EXPECT_EQ(Script("UpdateInput(); print(IsKeyDown(KEY_SPACE) + \" \" + GetMouseX() + \" \" + GetMouseY())"),
              "false 42 17");
    ASSERT_TRUE(Xdotool("mousedown 1"));
    SDL_Delay(100);
    EXPECT_EQ(Script("UpdateInput(); print(IsMouseButtonDown(MOUSE_BUTTON_LEFT) + \" \" + "
                     "IsMouseButtonDown(MOUSE_BUTTON_RIGHT))"),
              "true false");
    ASSERT_TRUE(Xdotool("mouseup 1 key z click 4"));
    SDL_Delay(100);
    // Pumping reads state without taking events: the space key's release is
    // still first in the queue.
    EXPECT_EQ(Script(drain), "1:40 b1 0:25 1:25 w1 ");
}

// Key events carry the held modifiers and whether they repeat; text input
// brings the characters typed, after the keyboard layout.
TEST_F(XEvents, KeyDetailsAndTypedText) {
    auto events = EventsOf("key shift+ctrl+b");
    bool sawB = false;
    for (const InputEvent& e : events)
        if (e.type == ET_KEY_DOWN && e.param1 == KEY_B) {
            sawB = true;
            EXPECT_EQ(e.modifiers, MODIFIER_SHIFT | MODIFIER_CTRL);
            EXPECT_FALSE(e.repeat);
        }
    EXPECT_TRUE(sawB);
    // Held past the X server's repeat delay, the key repeats its downs.
    ASSERT_TRUE(Xdotool("keydown x"));
    SDL_Delay(1200);
    events = EventsOf("keyup x");
    int downs = 0, repeats = 0;
    for (const InputEvent& e : events)
        if (e.type == ET_KEY_DOWN && e.param1 == KEY_X) {
            ++downs;
            repeats += e.repeat;
            EXPECT_EQ(e.repeat, downs > 1);
        }
    EXPECT_GE(repeats, 1);

    // Text events come only while text input is on.
    const std::string drain =
        "local out = \"\"; UpdateInput(); "
        "for (local e = GetEvent(); e != null; e = GetEvent()) { "
        "  if (e.type == ET_TEXT_INPUT) out += \"[\" + e.text + \"]\"; "
        "  if (e.type == ET_KEY_DOWN) out += e.key + (e.repeat ? \"r\" : \"\") + \"/\" + e.modifiers + \" \"; }"
        "print(out)";
    EXPECT_EQ(Script("print(IsTextInputActive())"), "false");
    ASSERT_TRUE(Xdotool("type ab"));
    SDL_Delay(200);
    EXPECT_EQ(Script(drain), "0/0 1/0 ");
    EXPECT_EQ(Script("StartTextInput(); print(IsTextInputActive())"), "true");
    ASSERT_TRUE(Xdotool("type \"A1\""));
    SDL_Delay(200);
    EXPECT_EQ(Script(drain), std::to_string(KEY_LSHIFT) + "/1 0/1 [A]" + std::to_string(KEY_1) + "/0 [1]");
    // A French layout: the key left of S (KEY_Q's position) types "a", the
    // key 2 an e with an acute accent, in UTF-8.
    ASSERT_EQ(std::system("setxkbmap -layout fr"), 0);
    ASSERT_TRUE(Xdotool("key a eacute"));
    SDL_Delay(200);
    const std::string french = Script(drain);
    ASSERT_EQ(std::system("setxkbmap -layout us"), 0);
    EXPECT_EQ(french, std::to_string(KEY_Q) + "/0 [a]" + std::to_string(KEY_2) + "/0 [\xC3\xA9]");
    EXPECT_EQ(Script("StopTextInput(); print(IsTextInputActive())"), "false");
    ASSERT_TRUE(Xdotool("type c"));
    SDL_Delay(200);
    EXPECT_EQ(Script(drain), "2/0 ");
}

// The window is fixed-size: resized from outside, it takes its size back at
// the next frame instead of drawing into one corner of a larger area.
TEST_F(XEvents, ResizedWindowTakesItsSizeBack) {
    ASSERT_TRUE(Xdotool("windowsize --sync " + windowId_ + " 500 400"));
    Settle();
    SwapVideoBuffers();
    SDL_Delay(100);
    SDL_PumpEvents();
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // As the X server has it.
    FILE* geometry = popen(("xdotool getwindowgeometry " + windowId_).c_str(), "r");
    ASSERT_NE(geometry, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, geometry)) text += buffer;
    pclose(geometry);
    EXPECT_NE(text.find("Geometry: 320x240"), std::string::npos) << text;
}

TEST_F(XEvents, GrabbedPointerStaysInTheWindow) {
    EXPECT_EQ(Script("SetMouseGrab(true); print(IsMouseGrabbed())"), "true");
    ASSERT_TRUE(Xdotool("mousemove 900 700"));
    SDL_Delay(100);
    EXPECT_EQ(Script("UpdateInput(); local x = GetMouseX(), y = GetMouseY(); "
                     "print((x >= 0 && x < 320 && y >= 0 && y < 240) + \" \" + IsMouseGrabbed())"),
              "true true");
    EXPECT_EQ(Script("SetMouseGrab(false); print(IsMouseGrabbed())"), "false");
    ASSERT_TRUE(Xdotool("mousemove 900 700"));
    SDL_Delay(100);
    SDL_PumpEvents();
    // Released, the pointer leaves: SDL keeps its last position in the window,
    // so ask the X server.
    FILE* location = popen("xdotool getmouselocation", "r");
    ASSERT_NE(location, nullptr);
    char buffer[256] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, location), nullptr);
    pclose(location);
    EXPECT_EQ(std::string(buffer).rfind("x:900 y:700", 0), 0u) << buffer;
}

}  // namespace
