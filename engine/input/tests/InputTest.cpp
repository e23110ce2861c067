/*
 * Checks the C++ side of the input module directly, with no script VM in between. The key table,
 * hat and force effect tests compare plain tables and return values and need no running input. The
 * others call InitInput, put events into SDL's queue by changing a virtual joystick or pushing an
 * SDL_Event, and read them back through PollInputEvent and HasPendingInputEvents. That queue is
 * shared by the whole process, so both fixtures flush it after InitInput and call DeinitInput at
 * the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/tests/CapturedLog.h"
#include "input/Input.h"
#include "input/KeyCodes.h"

namespace {

// ---------------------------------------------------------------- key tables

TEST(KeyTables, AreExactInverses) {
    // The loops and the count together prove a one-to-one match: a scancode leads to its code and
    // back to itself, so no two share a code, and with KeyCodeCount of them mapped no code is left
    // over.
    int mapped = 0;
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        int code = ScancodeToKeyCode[scancode];
        if (code < 0) continue;
        ++mapped;
        ASSERT_LT(code, KeyCodeCount);
        EXPECT_EQ(KeyCodeToScancode[code], scancode) << "scancode " << scancode;
    }
    EXPECT_EQ(mapped, KeyCodeCount);
    for (int code = 0; code < KeyCodeCount; ++code) EXPECT_EQ(ScancodeToKeyCode[KeyCodeToScancode[code]], code);
}

TEST(KeyTables, FollowTheUsageIdAssignment) {
    // (first code, last code, first scancode) of each run of the assignment.
    const struct { int firstCode, lastCode, firstScancode; } runs[] = {
        {KEY_A, KEY_Z, 4},          {KEY_1, KEY_0, 30},           {KEY_RETURN, KEY_BACKSLASH, 40},
        {KEY_SEMICOLON, KEY_SLASH, 51}, {KEY_CAPSLOCK, KEY_F12, 57}, {KEY_PRINTSCREEN, KEY_UP, 70},
        {KEY_NUMLOCKCLEAR, KEY_NONUSBACKSLASH, 83}, {KEY_KP_EQUALS, KEY_KP_EQUALS, 103},
        {KEY_KP_COMMA, KEY_KP_COMMA, 133}, {KEY_CANCEL, KEY_CLEAR, 155}, {KEY_LCTRL, KEY_LALT, 224},
        {KEY_RCTRL, KEY_RALT, 228},
    };
    int covered = 0;
    for (const auto& run : runs) {
        // Within a run, code and scancode rise together. KEY_LCTRL to KEY_LALT covers 224 to 226;
        // 227 has no code, so KEY_RCTRL starts a new run at 228.
        for (int code = run.firstCode; code <= run.lastCode; ++code, ++covered)
            EXPECT_EQ(KeyCodeToScancode[code], run.firstScancode + code - run.firstCode) << "code " << code;
    }
    EXPECT_EQ(covered, KeyCodeCount);
    // Keys without a code.
    for (int scancode : {0, 50, 101, 102, 227, 231, 511}) EXPECT_EQ(ScancodeToKeyCode[scancode], -1);
}

// Codes 0 and 105 are in the table, yet they too must read as not pressed, because there is no
// state array to look into.
TEST(KeyState, CodesOutsideTheTableAreNeverDown) {
    // Input is not running: there is no keyboard state at all.
    for (int key : {-1, 0, 105, 106, 1 << 30}) EXPECT_FALSE(IsKeyCodeDown(key));
}

// ---------------------------------------------------------------- hats

TEST(HatMapping, MapsEveryMask) {
    // SDL's mask bits are up 1, right 2, down 4 and left 8, so right with down is 6. Masks that
    // are neither one direction nor a diagonal, such as up with down (5) or 255, fall back to
    // centred.
    const std::pair<int, int> cases[] = {
        {0, JOY_HAT_CENTERED}, {1, JOY_HAT_UP},         {2, JOY_HAT_RIGHT},     {4, JOY_HAT_DOWN},
        {8, JOY_HAT_LEFT},     {3, JOY_HAT_RIGHTUP},     {6, JOY_HAT_RIGHTDOWN}, {9, JOY_HAT_LEFTUP},
        {12, JOY_HAT_LEFTDOWN}, {5, JOY_HAT_CENTERED}, {15, JOY_HAT_CENTERED}, {255, JOY_HAT_CENTERED},
    };
    for (auto [mask, expected] : cases) EXPECT_EQ(MapHatState(static_cast<Uint8>(mask)), expected) << mask;
    EXPECT_EQ(JOY_HAT_RIGHTUP, 9);
}

// ---------------------------------------------------------------- force effects

void ExpectQuietEnvelope(const SDL_HapticDirection& direction, Uint16 delay, Uint16 button, Uint16 interval,
                         Uint16 attackLength, Uint16 attackLevel, Uint16 fadeLength, Uint16 fadeLevel) {
    // The fields come in one by one because SDL's constant and ramp effects are separate structs
    // that have these members in common. Zeros throughout mean no delay, trigger button, attack or
    // fade.
    EXPECT_EQ(direction.type, SDL_HAPTIC_CARTESIAN);
    EXPECT_EQ(direction.dir[0], 0);
    EXPECT_EQ(direction.dir[1], 0);
    EXPECT_EQ(direction.dir[2], 0);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(button, 0);
    EXPECT_EQ(interval, 0);
    EXPECT_EQ(attackLength, 0);
    EXPECT_EQ(attackLevel, 0);
    EXPECT_EQ(fadeLength, 0);
    EXPECT_EQ(fadeLevel, 0);
}

TEST(ForceEffect, EqualLevelsMakeAConstantEffect) {
    // A level is multiplied by 327, so 50 gives 16350 and 100 gives 32700, still inside a Sint16
    // (at most 32767). Negative durations, -300 as well as -1, become SDL_HAPTIC_INFINITY, while 0
    // stays 0.
    const struct { int duration, level; Uint32 length; Sint16 sdlLevel; } cases[] = {
        {500, 50, 500, 16350},
        {0, 100, 0, 32700},
        {-1, -100, SDL_HAPTIC_INFINITY, -32700},
        {-300, 0, SDL_HAPTIC_INFINITY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        SDL_HapticEffect e = BuildForceEffect(c.duration, c.level, c.level);
        EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
        const SDL_HapticConstant& k = e.constant;
        EXPECT_EQ(k.length, c.length);
        EXPECT_EQ(k.level, c.sdlLevel);
        ExpectQuietEnvelope(k.direction, k.delay, k.button, k.interval, k.attack_length, k.attack_level,
                            k.fade_length, k.fade_level);
    }
}

TEST(ForceEffect, DifferentLevelsMakeARamp) {
    // Two different levels switch to a ramp. Both ends are scaled by 327 with their signs kept, so
    // -1 to 1 becomes -327 to 327.
    const struct { int duration, start, end; Uint32 length; Sint16 sdlStart, sdlEnd; } cases[] = {
        {-1, 0, 100, SDL_HAPTIC_INFINITY, 0, 32700},
        {250, 100, -100, 250, 32700, -32700},
        {1, -1, 1, 1, -327, 327},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        SDL_HapticEffect e = BuildForceEffect(c.duration, c.start, c.end);
        EXPECT_EQ(e.type, SDL_HAPTIC_RAMP);
        const SDL_HapticRamp& r = e.ramp;
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.start, c.sdlStart);
        EXPECT_EQ(r.end, c.sdlEnd);
        ExpectQuietEnvelope(r.direction, r.delay, r.button, r.interval, r.attack_length, r.attack_level,
                            r.fade_length, r.fade_level);
    }
}

// ---------------------------------------------------------------- device and joysticks

TEST(InputDevice, StartsWithoutJoysticks) {
    CapturedLog captured;
    ASSERT_TRUE(InitInput(captured.log));
    EXPECT_TRUE(captured.lines.empty());
    EXPECT_NE(KeyboardState(), nullptr);
    EXPECT_EQ(KeyboardStateLength(), SDL_NUM_SCANCODES);
    EXPECT_EQ(FindJoystick(0), nullptr);
    EXPECT_EQ(FindJoystick(-1), nullptr);
    DeinitInput();
    EXPECT_EQ(KeyboardState(), nullptr);
    EXPECT_EQ(KeyboardStateLength(), 0);
    EXPECT_TRUE(Joysticks().empty());
}

// Virtual joysticks attached before InitInput, so it finds and opens them.
// A joystick attached and detached first makes SDL's instance ids differ from
// the device indices, which the event translation must hide.
class VirtualJoysticks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // SDL does not reuse an instance id, so the joysticks attached next get ids ahead of their
        // indices, while the device index freed here is given out again.
        int gone = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 1, 1, 0);
        ASSERT_GE(gone, 0) << SDL_GetError();
        SDL_JoystickDetachVirtual(gone);
        first_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 6, 2);
        second_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 3, 1);
        ASSERT_GE(first_, 0) << SDL_GetError();
        ASSERT_GE(second_, 0) << SDL_GetError();
        ASSERT_TRUE(InitInput(log_));
        // Opening reports the initial device state; start from a quiet queue.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        DeinitInput();
        // Detaching a device moves the indices behind it down by one. Going from the higher index
        // to the lower keeps first_ valid; the other way round, second_ would no longer name its
        // device.
        SDL_JoystickDetachVirtual(second_);
        SDL_JoystickDetachVirtual(first_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    SDL_Joystick* joystick(int index) { return FindJoystick(index)->joystick; }

    // The last translated event after pumping the virtual devices. SDL may
    // report an axis's settling values first; all must carry the same number.
    InputEvent LastEvent(int32_t joy) {
        SDL_PumpEvents();
        // If nothing arrives, the caller gets type -1, so its type check fails.
        InputEvent e{-1, -1, -1, -1}, next;
        while (PollInputEvent(next)) {
            EXPECT_EQ(next.param1, joy);
            e = next;
        }
        return e;
    }

    Log log_;
    int first_ = -1, second_ = -1;
};

TEST_F(VirtualJoysticks, AreListedInDeviceOrderWithoutHaptics) {
    ASSERT_EQ(Joysticks().size(), static_cast<size_t>(SDL_NumJoysticks()));
    ASSERT_NE(FindJoystick(second_), nullptr);
    EXPECT_EQ(SDL_JoystickNumAxes(joystick(first_)), 4);
    EXPECT_EQ(SDL_JoystickNumButtons(joystick(second_)), 3);
    EXPECT_EQ(FindJoystick(first_)->haptic, nullptr);
    // Checks the set-up itself: were id and index equal, the event test could not tell which of
    // the two param1 holds.
    EXPECT_NE(SDL_JoystickInstanceID(joystick(first_)), first_);
    EXPECT_EQ(FindJoystick(static_cast<int>(Joysticks().size())), nullptr);
}

TEST_F(VirtualJoysticks, EventsCarryTheListPosition) {
    // The setter stores the value and the pump inside LastEvent turns it into an event: param2 is
    // the axis, param3 its value.
    SDL_JoystickSetVirtualAxis(joystick(second_), 1, -32768);
    InputEvent e = LastEvent(second_);
    EXPECT_EQ(e.type, ET_JOY_AXIS_MOTION);
    EXPECT_EQ(e.param1, second_);
    EXPECT_EQ(e.param2, 1);
    EXPECT_EQ(e.param3, -32768);

    SDL_JoystickSetVirtualButton(joystick(first_), 5, SDL_PRESSED);
    e = LastEvent(first_);
    EXPECT_EQ(e.type, ET_JOY_BUTTON_DOWN);
    EXPECT_EQ(e.param1, first_);
    EXPECT_EQ(e.param2, 5);
    EXPECT_EQ(SDL_JoystickGetButton(joystick(first_), 5), 1);

    SDL_JoystickSetVirtualButton(joystick(first_), 5, SDL_RELEASED);
    e = LastEvent(first_);
    EXPECT_EQ(e.type, ET_JOY_BUTTON_UP);
    EXPECT_EQ(e.param1, first_);

    // The event carries SDL's mask; the state query maps it.
    SDL_JoystickSetVirtualHat(joystick(first_), 1, SDL_HAT_RIGHTUP);
    e = LastEvent(first_);
    EXPECT_EQ(e.type, ET_JOY_HAT_MOTION);
    EXPECT_EQ(e.param1, first_);
    EXPECT_EQ(e.param2, 1);
    EXPECT_EQ(e.param3, 3);
    EXPECT_EQ(MapHatState(SDL_JoystickGetHat(joystick(first_), 1)), JOY_HAT_RIGHTUP);
}

TEST_F(VirtualJoysticks, PendingTestLooksWithoutTaking) {
    EXPECT_FALSE(HasPendingInputEvents());
    SDL_JoystickSetVirtualButton(joystick(first_), 2, SDL_PRESSED);
    SDL_PumpEvents();
    EXPECT_TRUE(HasPendingInputEvents());
    // Asked twice on purpose: had the first call taken the event, this one would answer false and
    // the poll below would find nothing.
    EXPECT_TRUE(HasPendingInputEvents());
    InputEvent e;
    EXPECT_TRUE(PollInputEvent(e));
    EXPECT_EQ(e.type, ET_JOY_BUTTON_DOWN);
    EXPECT_FALSE(HasPendingInputEvents());
}

// ---------------------------------------------------------------- translation

// Events pushed into SDL's queue: every translated kind, and the kinds that
// are dropped on the way.
class EventTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitInput(log_));
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { DeinitInput(); }
    // Takes a copy because SDL_PushEvent wants a non-const pointer. SDL returns 1 when the event
    // was queued and 0 when a filter dropped it. A failed ASSERT leaves Push, not the calling
    // test.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    Log log_;
};

SDL_Event KeyEvent(Uint32 type, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = scancode;
    return e;
}

TEST_F(EventTranslation, TranslatesTheDeviceKinds) {
    struct Case { SDL_Event event; InputEvent expected; };
    std::vector<Case> cases;
    cases.push_back({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A), {ET_KEY_DOWN, KEY_A, 0, 0}});
    cases.push_back({KeyEvent(SDL_KEYUP, SDL_SCANCODE_RALT), {ET_KEY_UP, KEY_RALT, 0, 0}});
    // Keys without a code, here left GUI and scancode 50, still yield an event, with -1 as the
    // key.
    cases.push_back({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_LGUI), {ET_KEY_DOWN, -1, 0, 0}});
    cases.push_back({KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_NONUSHASH), {ET_KEY_DOWN, -1, 0, 0}});
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    // Events keep SDL's button numbers: left is 1, and X2 below is 5.
    e.button.button = SDL_BUTTON_LEFT;
    cases.push_back({e, {ET_MOUSE_BUTTON_DOWN, 1, 0, 0}});
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_X2;
    cases.push_back({e, {ET_MOUSE_BUTTON_UP, 5, 0, 0}});
    e = {};
    e.type = SDL_MOUSEMOTION;
    // The position is set to show that it is not passed on: the translated event carries the
    // movement, -7 and 12.
    e.motion.x = 300;
    e.motion.y = 200;
    e.motion.xrel = -7;
    e.motion.yrel = 12;
    cases.push_back({e, {ET_MOUSE_MOTION, -7, 12, 0}});
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = 2;
    e.wheel.y = -3;
    cases.push_back({e, {ET_MOUSE_WHEEL_MOTION, 2, -3, 0}});
    e = {};
    e.type = SDL_QUIT;
    cases.push_back({e, {ET_APP_QUIT, 0, 0, 0}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.type);
        Push(c.event);
        // -9 appears in no expected row, so a field that the poll left unwritten would fail its
        // comparison.
        InputEvent got{-9, -9, -9, -9};
        ASSERT_TRUE(PollInputEvent(got));
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.param1, c.expected.param1);
        EXPECT_EQ(got.param2, c.expected.param2);
        EXPECT_EQ(got.param3, c.expected.param3);
    }
}

TEST_F(EventTranslation, DropsOtherKindsOnTheWay) {
    SDL_Event window{};
    window.type = SDL_WINDOWEVENT;
    window.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_Event ball{};
    ball.type = SDL_JOYBALLMOTION;
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    for (const SDL_Event& e : {window, text, ball, user}) Push(e);
    EXPECT_TRUE(HasPendingInputEvents());  // the ball event counts as pending
    // The key goes in behind four events that are dropped, so one poll has to skip them and still
    // return it. The next poll then finds nothing.
    Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_SPACE));

    InputEvent got;
    ASSERT_TRUE(PollInputEvent(got));
    EXPECT_EQ(got.type, ET_KEY_DOWN);
    EXPECT_EQ(got.param1, KEY_SPACE);
    EXPECT_FALSE(PollInputEvent(got));

    // Only a ball event waiting: pending, yet nothing to translate.
    Push(ball);
    EXPECT_TRUE(HasPendingInputEvents());
    // A poll that returns false still removes the ball event it passed over. Without that, a loop
    // that polls while events are pending would never end.
    EXPECT_FALSE(PollInputEvent(got));
    EXPECT_FALSE(HasPendingInputEvents());

    // Window and text events alone are not pending.
    Push(window);
    Push(text);
    EXPECT_FALSE(HasPendingInputEvents());
}

TEST_F(EventTranslation, EventsQueuedAfterAnEarlierReadAreNotHidden) {
    // Reading one event of a pump leaves SDL's end-of-pump marker behind;
    // what is queued after it must still be read, and cleared.
    InputEvent got;
    Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A));
    Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_B));
    ASSERT_TRUE(PollInputEvent(got));
    EXPECT_EQ(got.param1, KEY_A);
    Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_C));
    ASSERT_TRUE(PollInputEvent(got));
    EXPECT_EQ(got.param1, KEY_B);
    ASSERT_TRUE(PollInputEvent(got));
    EXPECT_EQ(got.param1, KEY_C);

    Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A));
    Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_B));
    ASSERT_TRUE(PollInputEvent(got));
    // B and this key-up now lie on either side of the marker, so discarding has to reach past it.
    Push(KeyEvent(SDL_KEYUP, SDL_SCANCODE_C));
    DiscardInputEvents();
    // With a null buffer SDL_PeepEvents counts events and removes none. It also sees kinds that
    // the pending test ignores, so 0 is the stricter check.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
    EXPECT_FALSE(PollInputEvent(got));
}

TEST_F(EventTranslation, DropsEventsOfJoysticksOutsideTheList) {
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    // An instance id that no listed joystick has. With no list position to put into param1, the
    // event is dropped and the poll returns false.
    e.jaxis.which = 4711;
    Push(e);
    InputEvent got;
    EXPECT_FALSE(PollInputEvent(got));
}

}  // namespace
