// The input API in a real VM: registration tables, argument checks, queries
// on SDL virtual joysticks, and event tables from SDL's queue. Cases run on
// line 2 inside a try, so raised errors are compared as their full text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/Input.h"
#include "input/KeyCodes.h"
#include "input/InputBindings.h"
#include "script/tests/ScriptTestHost.h"

namespace {

// The line number is fixed at 2, so a snippet given to Run must not have a line break before the
// call that raises; the text would then differ.
std::string Err(const std::string& function, const std::string& message) {
    return "Error in '/data/test.script' in line 2 while executing " + function + ": " + message;
}

struct Case {
    const char* code;
    std::string output;
};

TEST(InputRegistration, FunctionsInOrder) {
    const std::vector<std::string> expected = {
        "UpdateInput", "AreEventsPending", "GetEvent", "ClearEvents", "IsKeyDown", "GetMouseX", "GetMouseY",
        "IsMouseButtonDown", "GetNumJoysticks", "GetJoystickName", "GetNumJoystickButtons", "GetNumJoystickAxes",
        "GetNumJoystickHats", "IsJoystickButtonDown", "GetJoystickAxis", "GetJoystickHat",
        "HasJoystickForceFeedback", "UploadJoystickForceEffect", "PlayJoystickForceEffect",
        "StopJoystickForceEffect", "StopAllJoystickForceEffects", "RemoveJoystickForceEffect",
        // Added after the first set, which keeps its order.
        "StartTextInput", "StopTextInput", "IsTextInputActive",
    };
    std::vector<std::string> names;
    for (const ScriptFunction* f = InputModule.functions; f->name; ++f) {
        names.push_back(f->name);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(InputModule.classes, nullptr);
}

TEST(InputRegistration, ConstantsInOrder) {
    std::vector<std::pair<std::string, SQInteger>> constants;
    for (const ScriptConstant* c = InputModule.constants; c->name; ++c) constants.push_back({c->name, c->value});
    // 11 event types, the keys, 5 mouse buttons, 4 axes, 9 hat positions and the 5 late additions.
    // This is an ASSERT because the code below indexes constants without a bounds check.
    ASSERT_EQ(constants.size(), 11u + KeyCodeCount + 5 + 4 + 9 + 5);
    const char* events[] = {"ET_KEY_DOWN", "ET_KEY_UP", "ET_MOUSE_BUTTON_DOWN", "ET_MOUSE_BUTTON_UP",
                            "ET_MOUSE_MOTION", "ET_MOUSE_WHEEL_MOTION", "ET_JOY_BUTTON_DOWN", "ET_JOY_BUTTON_UP",
                            "ET_JOY_AXIS_MOTION", "ET_JOY_HAT_MOTION", "ET_APP_QUIT"};
    size_t i = 0;
    for (SQInteger value = 0; value < 11; ++value, ++i)
        EXPECT_EQ(constants[i], std::make_pair(std::string(events[value]), value));
    // Key constants in code order.
    for (SQInteger code = 0; code < KeyCodeCount; ++code, ++i) {
        // A key constant's value is its place among the keys. Names get just a prefix test here;
        // the three rows after the loop pin codes 0, 26 and 105.
        EXPECT_EQ(constants[i].second, code);
        EXPECT_EQ(constants[i].first.rfind("KEY_", 0), 0u) << constants[i].first;
    }
    EXPECT_EQ(constants[11], std::make_pair(std::string("KEY_A"), SQInteger{0}));
    EXPECT_EQ(constants[11 + 26], std::make_pair(std::string("KEY_1"), SQInteger{26}));
    EXPECT_EQ(constants[11 + 105], std::make_pair(std::string("KEY_RALT"), SQInteger{105}));
    // Values are not positions here: hats start at 4, straight after the axes 0 to 3, and
    // ET_TEXT_INPUT follows ET_APP_QUIT (10) in value although it is registered much later. The
    // KMOD values are single bits, so they can be combined in one number.
    const std::pair<const char*, SQInteger> rest[] = {
        {"MOUSE_BUTTON_LEFT", 0}, {"MOUSE_BUTTON_MIDDLE", 1}, {"MOUSE_BUTTON_RIGHT", 2}, {"MOUSE_BUTTON_X1", 3},
        {"MOUSE_BUTTON_X2", 4},   {"JOY_AXIS_X", 0},          {"JOY_AXIS_Y", 1},         {"JOY_AXIS_Z", 2},
        {"JOY_AXIS_R", 3},        {"JOY_HAT_CENTERED", 4},    {"JOY_HAT_UP", 5},         {"JOY_HAT_RIGHT", 6},
        {"JOY_HAT_DOWN", 7},      {"JOY_HAT_LEFT", 8},        {"JOY_HAT_RIGHTUP", 9},    {"JOY_HAT_RIGHTDOWN", 10},
        {"JOY_HAT_LEFTUP", 11},   {"JOY_HAT_LEFTDOWN", 12},
        // Added after the first set.
        {"ET_TEXT_INPUT", 11},    {"KMOD_SHIFT", 1},          {"KMOD_CTRL", 2},          {"KMOD_ALT", 4},
        {"KMOD_GUI", 8},
    };
    for (auto [name, value] : rest) EXPECT_EQ(constants[i++], std::make_pair(std::string(name), value));
}

// The input API with two virtual joysticks attached before start-up.
class InputScript : public ::testing::Test {
protected:
    // The order matters: SDL's joystick subsystem has to run before a virtual device can be
    // attached, and the device has to be there when InitInput builds its list.
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The scripts below address the virtual joystick as number 0.
        if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a real joystick is attached";
        joystick_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 6, 2);
        ASSERT_EQ(joystick_, 0) << SDL_GetError();
        ASSERT_TRUE(InitInput(log_));
        // SDL_FlushEvents drops what is already queued and does not pump, so the pump first brings
        // in what opening the device caused. Otherwise EventTables could find extra events ahead
        // of its own.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        ASSERT_TRUE(host.isOpen());
    }
    // GoogleTest runs this after a skip or a failed assertion in SetUp too, hence the test for -1.
    // The input module shuts down first, so its joystick list is empty before the device is
    // detached.
    void TearDown() override {
        DeinitInput();
        if (joystick_ >= 0) SDL_JoystickDetachVirtual(joystick_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    std::string Run(const std::string& code) {
        return host.runCaught(code);
    }
    // Returns the handle the input module itself opened. Use it between InitInput and DeinitInput,
    // while FindJoystick has an entry for number 0.
    SDL_Joystick* joystick() { return FindJoystick(0)->joystick; }

    Log log_;
    int joystick_ = -1;
    ScriptTestHost host{&InputModule};
};

TEST_F(InputScript, ArgumentErrors) {
    // Joystick 5 does not exist, yet its row reports the end level, so levels are tested before
    // the joystick is looked up. Levels run from -100 to 100, which makes 101 and -101 the first
    // values refused. The "at least" wording belongs to functions whose last argument is optional.
    const Case cases[] = {
        {"IsKeyDown()", Err("IsKeyDown", "Invalid number of arguments (0), expected 1")},
        {"IsKeyDown(\"a\")", Err("IsKeyDown", "Invalid argument 1 'key', expected a integer")},
        {"IsMouseButtonDown(1, 2)", Err("IsMouseButtonDown", "Invalid number of arguments (2), expected 1")},
        {"IsMouseButtonDown(null)", Err("IsMouseButtonDown", "Invalid argument 1 'button', expected a integer")},
        {"GetJoystickName()", Err("GetJoystickName", "Invalid number of arguments (0), expected 1")},
        {"GetNumJoystickAxes(\"0\")", Err("GetNumJoystickAxes", "Invalid argument 1 'joy', expected a integer")},
        {"IsJoystickButtonDown(0)", Err("IsJoystickButtonDown", "Invalid number of arguments (1), expected 2")},
        {"IsJoystickButtonDown(0, \"b\")",
         Err("IsJoystickButtonDown", "Invalid argument 2 'button', expected a integer")},
        {"GetJoystickAxis(0, null)", Err("GetJoystickAxis", "Invalid argument 2 'axis', expected a integer")},
        {"GetJoystickHat(\"0\", 0)", Err("GetJoystickHat", "Invalid argument 1 'joy', expected a integer")},
        {"UploadJoystickForceEffect(0, 1)",
         Err("UploadJoystickForceEffect", "Invalid number of arguments (2), expected at least 3")},
        {"UploadJoystickForceEffect(0, \"1\", 1)",
         Err("UploadJoystickForceEffect", "Invalid argument 2 'duration', expected a integer")},
        {"UploadJoystickForceEffect(0, 1, 1, null)",
         Err("UploadJoystickForceEffect", "Invalid argument 4 'endLevel', expected a integer")},
        {"UploadJoystickForceEffect(0, 500, 101)", Err("UploadJoystickForceEffect", "Invalid start level")},
        {"UploadJoystickForceEffect(0, 500, -101, 0)", Err("UploadJoystickForceEffect", "Invalid start level")},
        {"UploadJoystickForceEffect(0, 500, 0, -101)", Err("UploadJoystickForceEffect", "Invalid end level")},
        {"UploadJoystickForceEffect(5, 500, 0, 2147483647)", Err("UploadJoystickForceEffect", "Invalid end level")},
        {"PlayJoystickForceEffect(0)",
         Err("PlayJoystickForceEffect", "Invalid number of arguments (1), expected at least 2")},
        {"PlayJoystickForceEffect(0, 0, [])",
         Err("PlayJoystickForceEffect", "Invalid argument 3 'times', expected a integer")},
        {"StopJoystickForceEffect(0, 0, 0)",
         Err("StopJoystickForceEffect", "Invalid number of arguments (3), expected 2")},
        {"StopAllJoystickForceEffects(\"x\")",
         Err("StopAllJoystickForceEffects", "Invalid argument 1 'joy', expected a integer")},
        {"RemoveJoystickForceEffect(0, \"e\")",
         Err("RemoveJoystickForceEffect", "Invalid argument 2 'effect', expected a integer")},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.output) << c.code;
}

TEST_F(InputScript, QueriesWithoutTheDevice) {
    // A missing joystick gives neutral answers: axis 0, hat 4 (JOY_HAT_CENTERED), no buttons, a
    // null name. Upload, play and stop raise an error instead, while stop-all and remove return
    // null quietly. Joystick 0 exists but has no force feedback, so even an upload with valid
    // arguments fails.
    const Case cases[] = {
        {"print(IsKeyDown(-1) + \" \" + IsKeyDown(106) + \" \" + IsKeyDown(KEY_A))", "false false false"},
        {"print(IsMouseButtonDown(5) + \" \" + IsMouseButtonDown(-1))", "false false"},
        {"print(GetJoystickAxis(-1, 0) + \" \" + GetJoystickHat(99, 0) + \" \" + GetNumJoystickButtons(1))",
         "0 4 0"},
        {"print(IsJoystickButtonDown(-1, 0) + \" \" + HasJoystickForceFeedback(0))", "false false"},
        {"print(GetJoystickName(7))", "null"},
        {"UploadJoystickForceEffect(0, 500, 50)", Err("UploadJoystickForceEffect", "Could not upload joystick force effect")},
        {"UploadJoystickForceEffect(-1, -1, 0, 100)",
         Err("UploadJoystickForceEffect", "Could not upload joystick force effect")},
        {"PlayJoystickForceEffect(0, 0, -5)", Err("PlayJoystickForceEffect", "Could not play joystick force effect")},
        {"StopJoystickForceEffect(3, 0)", Err("StopJoystickForceEffect", "Could not stop joystick force effect")},
        {"print(StopAllJoystickForceEffects(9) + \" \" + RemoveJoystickForceEffect(-4, 1))", "null null"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.output) << c.code;
}

TEST_F(InputScript, JoystickState) {
    EXPECT_EQ(Run("print(GetNumJoysticks() + \" \" + GetNumJoystickAxes(0) + \" \" + GetNumJoystickButtons(0) + "
                  "\" \" + GetNumJoystickHats(0))"),
              "1 4 6 2");
    EXPECT_EQ(Run("print(GetJoystickName(0))"), SDL_JoystickNameForIndex(0));
    // The setters just hand values to the virtual device; the joystick state follows at the next
    // update, so the script calls UpdateInput before its queries. Axis 2 is JOY_AXIS_Z, and -32768
    // is the lowest Sint16.
    SDL_JoystickSetVirtualAxis(joystick(), 2, -32768);
    SDL_JoystickSetVirtualButton(joystick(), 4, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(joystick(), 1, SDL_HAT_LEFTDOWN);
    // UpdateInput accepts the two surplus arguments. 12 is both SDL's mask for left and down (8 +
    // 4) and JOY_HAT_LEFTDOWN, so it is the untouched hat 0 that shows the mapping: SDL's mask 0
    // comes back as 4.
    EXPECT_EQ(Run("UpdateInput(1, 2); print(GetJoystickAxis(0, JOY_AXIS_Z) + \" \" + IsJoystickButtonDown(0, 4) + "
                  "\" \" + IsJoystickButtonDown(0, 3) + \" \" + GetJoystickHat(0, 1) + \" \" + GetJoystickHat(0, 0))"),
              "-32768 true false 12 4");
}

TEST_F(InputScript, EventTables) {
    // Script code that prints every event waiting, slots in a fixed order.
    const std::string drain =
        "local names = [\"type\", \"key\", \"repeat\", \"modifiers\", \"text\", \"mbutton\", \"dx\", \"dy\", "
        "\"joy\", \"button\", \"axis\", \"hat\", \"value\", \"state\"];"
        "while (AreEventsPending()) { local e = GetEvent(); if (e == null) { print(\"null;\"); continue; }"
        "  local n = 0; foreach (k, v in e) ++n;"
        "  foreach (name in names) if (name in e) print(name + \"=\" + e[name] + \" \");"
        "  print(n + \";\") }"
        "print(GetEvent())";
    SDL_JoystickSetVirtualHat(joystick(), 0, SDL_HAT_RIGHTUP);
    // Queues the hat event now, ahead of the pushed ones. Left to a later pump, it would land
    // behind them and break the expected order.
    SDL_JoystickUpdate();
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_KEYUP;
    // The left GUI key has no key code and is reported as -1, not dropped. Its modifiers become
    // KMOD_ALT 4 + KMOD_GUI 8 = 12.
    e.key.keysym.scancode = SDL_SCANCODE_LGUI;
    e.key.keysym.mod = KMOD_RALT | KMOD_LGUI;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_W;
    // Left shift gives 1 and right ctrl 2; num lock has no script bit, so modifiers is 3. W is the
    // 23rd letter, code 22.
    e.key.keysym.mod = KMOD_LSHIFT | KMOD_RCTRL | KMOD_NUM;
    e.key.repeat = 1;
    SDL_PushEvent(&e);
    // Typed text is dropped while text input is off.
    e = {};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "off");
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -2;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    // The number before each semicolon counts the table's slots, so a slot missing from names
    // would still show up. The hat event has type, joy, hat and state, thus 4, and its state is
    // SDL's mask 1 + 2 = 3. The text pushed between W and the wheel leaves no trace.
    EXPECT_EQ(Run(drain),
              "type=9 joy=0 hat=0 state=3 4;"
              "type=2 mbutton=1 2;"
              "type=1 key=-1 repeat=false modifiers=12 4;"
              "type=0 key=22 repeat=true modifiers=3 4;"
              "type=5 dx=0 dy=-2 3;"
              "type=10 1;"
              "null");

    // While text input is on, typed text comes as a string.
    EXPECT_EQ(Run("StartTextInput(); print(IsTextInputActive())"), "true");
    e = {};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "\xC3\xA9");
    SDL_PushEvent(&e);
    EXPECT_EQ(Run(drain), "type=11 text=\xC3\xA9 2;null");
    EXPECT_EQ(Run("StopTextInput(); print(IsTextInputActive())"), "false");

    // Only a ball event waiting: pending, yet no table.
    e = {};
    e.type = SDL_JOYBALLMOTION;
    SDL_PushEvent(&e);
    // The operands run from left to right: GetEvent drops the ball event while looking for one it
    // can translate, so the second pending test finds nothing.
    EXPECT_EQ(Run("print(AreEventsPending() + \" \" + GetEvent() + \" \" + AreEventsPending())"), "true null false");

    e = {};
    e.type = SDL_KEYDOWN;
    SDL_PushEvent(&e);
    SDL_PushEvent(&e);
    EXPECT_EQ(Run("ClearEvents(); print(AreEventsPending() + \" \" + GetEvent())"), "false null");
}

}  // namespace
