#include "input/Input.h"

#include <cstring>
#include <string>

#include "core/Log.h"
#include "input/KeyCodes.h"

namespace {

std::vector<JoystickEntry> joysticks;
const Uint8* keyboardState = nullptr;
int keyboardStateLength = 0;

// SDL names the joystick of an event by its instance id; scripts know it by
// its position in the list. Events of joysticks outside the list have no
// number and are dropped.
int32_t JoystickNumber(SDL_JoystickID id) {
    for (size_t i = 0; i < joysticks.size(); ++i) {
        if (SDL_JoystickInstanceID(joysticks[i].joystick) == id) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t KeyCodeOf(SDL_Scancode scancode) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return -1;
    return ScancodeToKeyCode[scancode];
}

int32_t ModifiersOf(Uint16 mod) {
    int32_t bits = 0;
    if (mod & KMOD_SHIFT) bits |= MODIFIER_SHIFT;
    if (mod & KMOD_CTRL) bits |= MODIFIER_CTRL;
    if (mod & KMOD_ALT) bits |= MODIFIER_ALT;
    if (mod & KMOD_GUI) bits |= MODIFIER_GUI;
    return bits;
}

// Fills `out` from a platform event of a translated kind; false for every
// other event.
bool TranslateEvent(const SDL_Event& e, InputEvent& out) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out = {e.type == SDL_KEYDOWN ? ET_KEY_DOWN : ET_KEY_UP, KeyCodeOf(e.key.keysym.scancode), 0, 0};
        out.repeat = e.key.repeat != 0;
        out.modifiers = ModifiersOf(e.key.keysym.mod);
        return true;
    case SDL_TEXTINPUT:
        // Text typed before StopTextInput but read after it is dropped with the rest.
        if (!SDL_IsTextInputActive()) return false;
        out = {ET_TEXT_INPUT, 0, 0, 0};
        std::memcpy(out.text, e.text.text, sizeof out.text);
        out.text[sizeof out.text - 1] = '\0';
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out = {e.type == SDL_MOUSEBUTTONDOWN ? ET_MOUSE_BUTTON_DOWN : ET_MOUSE_BUTTON_UP, e.button.button, 0, 0};
        return true;
    case SDL_MOUSEMOTION:
        out = {ET_MOUSE_MOTION, e.motion.xrel, e.motion.yrel, 0};
        return true;
    case SDL_MOUSEWHEEL:
        out = {ET_MOUSE_WHEEL_MOTION, e.wheel.x, e.wheel.y, 0};
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        int32_t joy = JoystickNumber(e.jbutton.which);
        if (joy < 0) return false;
        out = {e.type == SDL_JOYBUTTONDOWN ? ET_JOY_BUTTON_DOWN : ET_JOY_BUTTON_UP, joy, e.jbutton.button, 0};
        return true;
    }
    case SDL_JOYAXISMOTION: {
        int32_t joy = JoystickNumber(e.jaxis.which);
        if (joy < 0) return false;
        out = {ET_JOY_AXIS_MOTION, joy, e.jaxis.axis, e.jaxis.value};
        return true;
    }
    case SDL_JOYHATMOTION: {
        int32_t joy = JoystickNumber(e.jhat.which);
        if (joy < 0) return false;
        out = {ET_JOY_HAT_MOTION, joy, e.jhat.hat, e.jhat.value};
        return true;
    }
    case SDL_QUIT:
        out = {ET_APP_QUIT, 0, 0, 0};
        return true;
    default:
        return false;
    }
}

}  // namespace

bool InitInput(Log& log) {
    if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC) != 0) {
        LogLine(log, LogLevel::Error) << "Failed initializing SDL: " << SDL_GetError();
        return false;
    }
    // SDL's global shutdown stays with the video stage, which registered it
    // first and so runs it last: quitting SDL here would close the display
    // and the audio device before DeinitAudio and DeinitVideo run, with the
    // GL context still alive (Mesa can then hang in XCloseDisplay).

    joysticks.clear();
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (!joystick) {
            // Read the error before asking for the name, which may reset it.
            std::string error = SDL_GetError();
            const char* name = SDL_JoystickNameForIndex(i);
            LogLine(log, LogLevel::Error) << "Failed opening joystick " << i << " '" << (name ? name : "")
                                          << "': " << error;
            return false;
        }
        // No force feedback is not an error: the entry simply has no haptic.
        SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
        joysticks.push_back({joystick, haptic});
    }

    keyboardState = SDL_GetKeyboardState(&keyboardStateLength);
    // SDL starts with text input on; a game asks for it when it wants text.
    SDL_StopTextInput();
    return true;
}

void DeinitInput() {
    keyboardState = nullptr;
    keyboardStateLength = 0;
    for (const JoystickEntry& entry : joysticks) {
        if (entry.haptic) SDL_HapticClose(entry.haptic);
        SDL_JoystickClose(entry.joystick);
    }
    joysticks.clear();
    SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// The next event of the platform queue. SDL_PollEvent also answers "none"
// when it meets the marker it leaves at the end of what one pump gathered;
// a marker left over from an earlier pump would then hide events queued
// behind it, so "none" is only believed when the queue is really empty.
static bool NextPlatformEvent(SDL_Event& e) {
    while (!SDL_PollEvent(&e)) {
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) return false;
    }
    return true;
}

bool PollInputEvent(InputEvent& event) {
    SDL_Event e;
    while (NextPlatformEvent(e)) {
        if (TranslateEvent(e, event)) return true;
    }
    return false;
}

void DiscardInputEvents() {
    SDL_Event e;
    while (NextPlatformEvent(e)) {
    }
}

bool HasPendingInputEvents() {
    static constexpr Uint32 ranges[][2] = {
        {SDL_QUIT, SDL_QUIT},
        {SDL_KEYDOWN, SDL_KEYUP},
        {SDL_MOUSEMOTION, SDL_MOUSEWHEEL},
        {SDL_JOYAXISMOTION, SDL_JOYBUTTONUP},
    };
    auto pending = [](Uint32 first, Uint32 last) {
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, first, last) > 0;
    };
    for (const auto& range : ranges) {
        if (pending(range[0], range[1])) return true;
    }
    return SDL_IsTextInputActive() && pending(SDL_TEXTINPUT, SDL_TEXTINPUT);
}

void StartInputText() { SDL_StartTextInput(); }
void StopInputText() { SDL_StopTextInput(); }
bool IsInputTextActive() { return SDL_IsTextInputActive() == SDL_TRUE; }

const std::vector<JoystickEntry>& Joysticks() { return joysticks; }

const JoystickEntry* FindJoystick(int32_t joy) {
    if (joy < 0 || static_cast<size_t>(joy) >= joysticks.size()) return nullptr;
    return &joysticks[joy];
}

const Uint8* KeyboardState() { return keyboardState; }
int KeyboardStateLength() { return keyboardStateLength; }

bool IsKeyCodeDown(int32_t key) {
    // Negative codes become huge as unsigned and fail the same test.
    if (static_cast<uint32_t>(key) >= KeyCodeCount || !keyboardState) return false;
    SDL_Scancode scancode = KeyCodeToScancode[key];
    return scancode < keyboardStateLength && keyboardState[scancode] != 0;
}

int32_t MapHatState(Uint8 mask) {
    switch (mask) {
    case SDL_HAT_UP: return JOY_HAT_UP;
    case SDL_HAT_RIGHT: return JOY_HAT_RIGHT;
    case SDL_HAT_DOWN: return JOY_HAT_DOWN;
    case SDL_HAT_LEFT: return JOY_HAT_LEFT;
    case SDL_HAT_RIGHTUP: return JOY_HAT_RIGHTUP;
    case SDL_HAT_RIGHTDOWN: return JOY_HAT_RIGHTDOWN;
    case SDL_HAT_LEFTUP: return JOY_HAT_LEFTUP;
    case SDL_HAT_LEFTDOWN: return JOY_HAT_LEFTDOWN;
    default: return JOY_HAT_CENTERED;  // centred, and any impossible mask
    }
}

SDL_HapticEffect BuildForceEffect(int32_t duration, int32_t startLevel, int32_t endLevel) {
    // Percent to SDL's 16-bit level; 327 keeps +-100 inside Sint16.
    constexpr int32_t scale = 327;
    SDL_HapticEffect effect;
    std::memset(&effect, 0, sizeof effect);
    SDL_HapticDirection direction{};
    direction.type = SDL_HAPTIC_CARTESIAN;
    Uint32 length = duration >= 0 ? static_cast<Uint32>(duration) : SDL_HAPTIC_INFINITY;
    if (startLevel == endLevel) {
        effect.type = SDL_HAPTIC_CONSTANT;
        effect.constant.direction = direction;
        effect.constant.length = length;
        effect.constant.level = static_cast<Sint16>(startLevel * scale);
    } else {
        effect.type = SDL_HAPTIC_RAMP;
        effect.ramp.direction = direction;
        effect.ramp.length = length;
        effect.ramp.start = static_cast<Sint16>(startLevel * scale);
        effect.ramp.end = static_cast<Sint16>(endLevel * scale);
    }
    return effect;
}
