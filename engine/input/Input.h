#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

class Log;

// Event kinds as scripts see them (ET_* constants).
enum EventType : int32_t {
    ET_KEY_DOWN = 0,
    ET_KEY_UP = 1,
    ET_MOUSE_BUTTON_DOWN = 2,
    ET_MOUSE_BUTTON_UP = 3,
    ET_MOUSE_MOTION = 4,
    ET_MOUSE_WHEEL_MOTION = 5,
    ET_JOY_BUTTON_DOWN = 6,
    ET_JOY_BUTTON_UP = 7,
    ET_JOY_AXIS_MOTION = 8,
    ET_JOY_HAT_MOTION = 9,
    ET_APP_QUIT = 10,
    ET_TEXT_INPUT = 11,  // only while text input is on (StartTextInput)
};

// The modifier keys held during a key event, as a bit set (KMOD_* constants);
// left and right keys count alike.
// (SDL's KMOD_* names are taken: these are the values scripts see.)
enum KeyModifier : int32_t {
    MODIFIER_SHIFT = 1,
    MODIFIER_CTRL = 2,
    MODIFIER_ALT = 4,
    MODIFIER_GUI = 8,
};

// Hat positions as scripts see them (JOY_HAT_*); they continue the numbering
// of the JOY_AXIS_* indices, hence the start at 4.
enum JoyHat : int32_t {
    JOY_HAT_CENTERED = 4,
    JOY_HAT_UP = 5,
    JOY_HAT_RIGHT = 6,
    JOY_HAT_DOWN = 7,
    JOY_HAT_LEFT = 8,
    JOY_HAT_RIGHTUP = 9,
    JOY_HAT_RIGHTDOWN = 10,
    JOY_HAT_LEFTUP = 11,
    JOY_HAT_LEFTDOWN = 12,
};

// One translated platform event. The parameters depend on the type:
// key code (-1 when the scancode has none); mouse button (1-based, as SDL);
// relative motion or wheel dx, dy; joy, button; joy, axis, raw value;
// joy, hat, SDL's hat bit mask. Key events also carry whether the key is
// auto-repeating and the modifiers held; text input events the UTF-8 typed.
struct InputEvent {
    int32_t type = 0;
    int32_t param1 = 0;
    int32_t param2 = 0;
    int32_t param3 = 0;
    bool repeat = false;
    int32_t modifiers = 0;
    char text[32] = {};  // zero-terminated, as SDL hands it over
};

// A joystick opened at start-up. A script's joystick number is the entry's
// position in the list, which equals SDL's device index at start-up.
struct JoystickEntry {
    SDL_Joystick* joystick;  // never null
    SDL_Haptic* haptic;      // null without force feedback
};

// Text input starts off: no ET_TEXT_INPUT events until StartInputText.
bool InitInput(Log& log);
void DeinitInput();

// Takes platform events until one of the translated kinds turns up; false
// when the queue runs empty first. Everything else is dropped.
bool PollInputEvent(InputEvent& event);
// Takes and drops every event of the platform queue, of every kind.
void DiscardInputEvents();
// Whether the queue holds an event of a translated kind (or joystick ball
// motion). Neither pumps nor removes anything.
bool HasPendingInputEvents();

// Turns the typing of text (ET_TEXT_INPUT events, with the keyboard layout and
// input methods applied) on or off; key events come either way.
void StartInputText();
void StopInputText();
bool IsInputTextActive();

const std::vector<JoystickEntry>& Joysticks();
// The entry for a script's joystick number, or null when it is not valid.
const JoystickEntry* FindJoystick(int32_t joy);

// SDL's pressed-key array (one byte per scancode) while input is running;
// null and 0 otherwise.
const Uint8* KeyboardState();
int KeyboardStateLength();

// Whether the key code (any integer) names a key that is down now.
bool IsKeyCodeDown(int32_t key);
// SDL hat bit mask -> JOY_HAT_* value (4 centred ... 12 left-down).
int32_t MapHatState(Uint8 mask);

// The haptic effect for a duration in ms (negative: endless) and start/end
// levels in percent (-100..100, checked by the caller): constant when the
// levels are equal, a ramp otherwise.
SDL_HapticEffect BuildForceEffect(int32_t duration, int32_t startLevel, int32_t endLevel);
