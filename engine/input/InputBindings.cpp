/*
 * Each native here follows one path: check and read the script's arguments, ask SDL or the
 * functions of Input.h, push at most one result and return how many were pushed. Events and state
 * are separate views of the same input: GetEvent consumes the queue, while the key and mouse
 * getters read what SDL last recorded and take nothing from it. A script therefore calls
 * UpdateInput before it relies on those getters. Force effects have an order too: upload gives an
 * id, which play, stop and remove then take together with the same joystick number. The two tables
 * at the end publish functions and constants through InputModule.
 */
#include "input/Input.h"
#include "input/KeyCodes.h"
#include "script/Binding.h"
#include "input/InputBindings.h"

// The input API: event queue, keyboard, mouse and joystick state, and
// joystick force feedback. Joysticks are addressed by their list position.

namespace {

// Null for a number that is not in the list; the callers turn that into a neutral value (0, false
// or centred) instead of an error.
SDL_Joystick* JoystickOf(int32_t joy) {
    const JoystickEntry* entry = FindJoystick(joy);
    return entry ? entry->joystick : nullptr;
}

// Null both for an invalid joystick number and for a joystick without force feedback, so callers
// cannot tell the two apart.
SDL_Haptic* HapticOf(int32_t joy) {
    const JoystickEntry* entry = FindJoystick(joy);
    return entry ? entry->haptic : nullptr;
}

// Level checks as one unsigned comparison: -100..100 maps onto 0..200.
bool IsValidLevel(SQInteger level) { return static_cast<uint32_t>(level) + 100u <= 200u; }

// The 1 tells Squirrel that the value on top of the stack is the return value, so natives can end
// with "return PushBool(...)".
SQInteger PushBool(HSQUIRRELVM v, bool value) {
    sq_pushbool(v, value ? SQTrue : SQFalse);
    return 1;
}

SQInteger PushInt(HSQUIRRELVM v, SQInteger value) {
    sq_pushinteger(v, value);
    return 1;
}

// The functions of one integer argument.
SQInteger OnlyIntArg(HSQUIRRELVM v, const char* name) {
    CheckArgs(v, 1);
    return CheckInt(v, 1, name);
}

// The functions of exactly "joy" and one more integer, `second`.
std::array<SQInteger, 2> JoystickArgs(HSQUIRRELVM v, const char* second) {
    CheckArgs(v, 2);
    return CheckInts<SQInteger>(v, 1, {"joy", second});
}

// Moves waiting platform input into SDL's queue and refreshes its key and mouse state, without
// removing any event.
SQInteger UpdateInput(HSQUIRRELVM) {
    SDL_PumpEvents();
    return 0;
}

// True is no promise that GetEvent returns a table: joystick ball motion counts as pending here
// but is dropped when polled.
SQInteger AreEventsPending(HSQUIRRELVM v) { return PushBool(v, HasPendingInputEvents()); }

// Expects the table on top of the stack. Once key and value are pushed the table is at -3, and
// sq_newslot pops both, leaving it on top for the next slot.
void SetIntSlot(HSQUIRRELVM v, const char* key, SQInteger value) {
    sq_pushstring(v, key, -1);
    sq_pushinteger(v, value);
    sq_newslot(v, -3, SQFalse);
}

void SetBoolSlot(HSQUIRRELVM v, const char* key, bool value) {
    sq_pushstring(v, key, -1);
    sq_pushbool(v, value ? SQTrue : SQFalse);
    sq_newslot(v, -3, SQFalse);
}

void SetStringSlot(HSQUIRRELVM v, const char* key, const char* value) {
    sq_pushstring(v, key, -1);
    sq_pushstring(v, value, -1);
    sq_newslot(v, -3, SQFalse);
}

// Returns null once no translated event is left, so a script can drain the queue by looping until
// null.
SQInteger GetEvent(HSQUIRRELVM v) {
    InputEvent event;
    if (!PollInputEvent(event)) {
        sq_pushnull(v);
        return 1;
    }
    // Slot names for param1..param3 of each event type, in slot order.
    static constexpr const char* slots[][3] = {
        {"key"},                   // ET_KEY_DOWN
        {"key"},                   // ET_KEY_UP
        {"mbutton"},               // ET_MOUSE_BUTTON_DOWN
        {"mbutton"},               // ET_MOUSE_BUTTON_UP
        {"dx", "dy"},              // ET_MOUSE_MOTION
        {"dx", "dy"},              // ET_MOUSE_WHEEL_MOTION
        {"joy", "button"},         // ET_JOY_BUTTON_DOWN
        {"joy", "button"},         // ET_JOY_BUTTON_UP
        {"joy", "axis", "value"},  // ET_JOY_AXIS_MOTION
        {"joy", "hat", "state"},   // ET_JOY_HAT_MOTION
        {},                        // ET_APP_QUIT
        {},                        // ET_TEXT_INPUT: "text" below
    };
    // The type indexes the slots table below, so a new event kind needs both a row there and a
    // higher limit here.
    if (event.type < 0 || event.type > ET_TEXT_INPUT) RaiseScriptError(v, "Unrecognized event type");
    sq_newtable(v);
    SetIntSlot(v, "type", event.type);
    const int32_t params[3] = {event.param1, event.param2, event.param3};
    // Names left out of a row are null and end the loop: a wheel event writes dx and dy, then
    // stops before param3.
    for (int i = 0; i < 3 && slots[event.type][i]; ++i) SetIntSlot(v, slots[event.type][i], params[i]);
    if (event.type == ET_KEY_DOWN || event.type == ET_KEY_UP) {
        SetBoolSlot(v, "repeat", event.repeat);
        SetIntSlot(v, "modifiers", event.modifiers);
    } else if (event.type == ET_TEXT_INPUT) {
        SetStringSlot(v, "text", event.text);
    }
    return 1;
}

SQInteger StartTextInput(HSQUIRRELVM) {
    StartInputText();
    return 0;
}

SQInteger StopTextInput(HSQUIRRELVM) {
    StopInputText();
    return 0;
}

SQInteger IsTextInputActive(HSQUIRRELVM v) { return PushBool(v, IsInputTextActive()); }

// Drops every kind of event, a waiting ET_APP_QUIT included. Key state is untouched, so a held key
// still reads as down.
SQInteger ClearEvents(HSQUIRRELVM) {
    DiscardInputEvents();
    return 0;
}

SQInteger IsKeyDown(HSQUIRRELVM v) { return PushBool(v, IsKeyCodeDown(OnlyIntArg(v, "key"))); }

SQInteger GetMouseX(HSQUIRRELVM v) {
    int x = 0;
    SDL_GetMouseState(&x, nullptr);
    return PushInt(v, x);
}

SQInteger GetMouseY(HSQUIRRELVM v) {
    int y = 0;
    SDL_GetMouseState(nullptr, &y);
    return PushInt(v, y);
}

// Buttons count from 0 here, matching the bits of SDL's mask: with only the right button held the
// mask is 4, and 4 >> 2 gives 1 for MOUSE_BUTTON_RIGHT. The mbutton of an event counts from 1, so
// the same button is 3 there.
SQInteger IsMouseButtonDown(HSQUIRRELVM v) {
    const SQInteger button = OnlyIntArg(v, "button");
    // Must come before the shift, which is undefined for negative or too large counts.
    if (button < 0 || button > 4) return PushBool(v, false);
    return PushBool(v, (SDL_GetMouseState(nullptr, nullptr) >> button) & 1);
}

SQInteger GetNumJoysticks(HSQUIRRELVM v) { return PushInt(v, static_cast<SQInteger>(Joysticks().size())); }

SQInteger GetJoystickName(HSQUIRRELVM v) {
    const SQInteger joy = OnlyIntArg(v, "joy");
    // A platform device index, deliberately not checked against the list.
    const char* name = SDL_JoystickNameForIndex(joy);
    // SDL gives no name for an index out of range; the script then gets null.
    if (name)
        sq_pushstring(v, name, -1);
    else
        sq_pushnull(v);
    return 1;
}

// GetNumJoystickButtons / Axes / Hats: one joystick count query each.
template <int (*Query)(SDL_Joystick*)>
SQInteger GetJoystickCount(HSQUIRRELVM v) {
    const SQInteger joy = OnlyIntArg(v, "joy");
    SDL_Joystick* joystick = JoystickOf(joy);
    // An unknown joystick reports 0, so a script's loop over its buttons, axes or hats does not
    // run.
    return PushInt(v, joystick ? Query(joystick) : 0);
}

SQInteger IsJoystickButtonDown(HSQUIRRELVM v) {
    const auto args = JoystickArgs(v, "button");
    SDL_Joystick* joystick = JoystickOf(args[0]);
    return PushBool(v, joystick && SDL_JoystickGetButton(joystick, args[1]) == 1);
}

// The raw SDL value, -32768 to 32767. An unknown joystick reads 0, the same as a centred axis.
SQInteger GetJoystickAxis(HSQUIRRELVM v) {
    const auto args = JoystickArgs(v, "axis");
    SDL_Joystick* joystick = JoystickOf(args[0]);
    return PushInt(v, joystick ? SDL_JoystickGetAxis(joystick, args[1]) : 0);
}

// Gives JOY_HAT_* values, unlike the state slot of a hat event, which keeps SDL's mask: up is 5
// here but 1 there.
SQInteger GetJoystickHat(HSQUIRRELVM v) {
    const auto args = JoystickArgs(v, "hat");
    SDL_Joystick* joystick = JoystickOf(args[0]);
    return PushInt(v, joystick ? MapHatState(SDL_JoystickGetHat(joystick, args[1])) : JOY_HAT_CENTERED);
}

SQInteger HasJoystickForceFeedback(HSQUIRRELVM v) {
    const SQInteger joy = OnlyIntArg(v, "joy");
    return PushBool(v, HapticOf(joy) != nullptr);
}

SQInteger UploadJoystickForceEffect(HSQUIRRELVM v) {
    CheckArgsAtLeast(v, 3);
    const auto args = CheckInts<SQInteger>(v, 1, {"joy", "duration", "startLevel"});
    // Without an end level the start level is used, which makes the effect constant: (0, 500, 60)
    // holds 60 percent, while (0, 500, 0, 80) ramps from 0 to 80.
    const SQInteger endLevel = CheckOptionalInt(v, 4, "endLevel", args[2]);
    // Levels are checked before the device is looked up, because BuildForceEffect leaves the range
    // to its caller.
    if (!IsValidLevel(args[2])) RaiseScriptError(v, "Invalid start level");
    if (!IsValidLevel(endLevel)) RaiseScriptError(v, "Invalid end level");
    SDL_Haptic* haptic = HapticOf(args[0]);
    if (haptic) {
        SDL_HapticEffect effect = BuildForceEffect(args[1], args[2], endLevel);
        // SDL keeps its own copy of the effect, so the local may go out of scope. The id belongs
        // to this joystick's haptic device only.
        int id = SDL_HapticNewEffect(haptic, &effect);
        if (id >= 0) return PushInt(v, id);
    }
    // Reached both without a haptic device and when SDL refuses the effect.
    RaiseScriptError(v, "Could not upload joystick force effect");
}

SQInteger PlayJoystickForceEffect(HSQUIRRELVM v) {
    CheckArgsAtLeast(v, 2);
    const auto args = CheckInts<SQInteger>(v, 1, {"joy", "effect"});
    const SQInteger times = CheckOptionalInt(v, 3, "times", 1);
    SDL_Haptic* haptic = HapticOf(args[0]);
    // Any negative count means endless repetition; leaving out times plays the effect once.
    Uint32 iterations = times >= 0 ? static_cast<Uint32>(times) : SDL_HAPTIC_INFINITY;
    if (!haptic || SDL_HapticRunEffect(haptic, args[1], iterations) != 0)
        RaiseScriptError(v, "Could not play joystick force effect");
    return 0;
}

SQInteger StopJoystickForceEffect(HSQUIRRELVM v) {
    const auto args = JoystickArgs(v, "effect");
    SDL_Haptic* haptic = HapticOf(args[0]);
    if (!haptic || SDL_HapticStopEffect(haptic, args[1]) != 0)
        RaiseScriptError(v, "Could not stop joystick force effect");
    return 0;
}

// Unlike stopping a single effect, this does nothing, without an error, when the joystick has no
// force feedback.
SQInteger StopAllJoystickForceEffects(HSQUIRRELVM v) {
    const SQInteger joy = OnlyIntArg(v, "joy");
    if (SDL_Haptic* haptic = HapticOf(joy)) SDL_HapticStopAll(haptic);
    return 0;
}

// SDL also stops the effect if it is running. The id must not be used afterwards, since SDL may
// give it to a later upload.
SQInteger RemoveJoystickForceEffect(HSQUIRRELVM v) {
    const auto args = JoystickArgs(v, "effect");
    if (SDL_Haptic* haptic = HapticOf(args[0])) SDL_HapticDestroyEffect(haptic, args[1]);
    return 0;
}

// The empty last entry marks the end, as InputModule passes on no length; new functions go above
// it.
const ScriptFunction inputFunctions[] = {
    {"UpdateInput", Native<UpdateInput>},
    {"AreEventsPending", Native<AreEventsPending>},
    {"GetEvent", Native<GetEvent>},
    {"ClearEvents", Native<ClearEvents>},
    {"IsKeyDown", Native<IsKeyDown>},
    {"GetMouseX", Native<GetMouseX>},
    {"GetMouseY", Native<GetMouseY>},
    {"IsMouseButtonDown", Native<IsMouseButtonDown>},
    {"GetNumJoysticks", Native<GetNumJoysticks>},
    {"GetJoystickName", Native<GetJoystickName>},
    {"GetNumJoystickButtons", Native<GetJoystickCount<SDL_JoystickNumButtons>>},
    {"GetNumJoystickAxes", Native<GetJoystickCount<SDL_JoystickNumAxes>>},
    {"GetNumJoystickHats", Native<GetJoystickCount<SDL_JoystickNumHats>>},
    {"IsJoystickButtonDown", Native<IsJoystickButtonDown>},
    {"GetJoystickAxis", Native<GetJoystickAxis>},
    {"GetJoystickHat", Native<GetJoystickHat>},
    {"HasJoystickForceFeedback", Native<HasJoystickForceFeedback>},
    {"UploadJoystickForceEffect", Native<UploadJoystickForceEffect>},
    {"PlayJoystickForceEffect", Native<PlayJoystickForceEffect>},
    {"StopJoystickForceEffect", Native<StopJoystickForceEffect>},
    {"StopAllJoystickForceEffects", Native<StopAllJoystickForceEffects>},
    {"RemoveJoystickForceEffect", Native<RemoveJoystickForceEffect>},
    {"StartTextInput", Native<StartTextInput>},
    {"StopTextInput", Native<StopTextInput>},
    {"IsTextInputActive", Native<IsTextInputActive>},
    {},
};

// Turns one key list entry into a name and value pair: A becomes {"KEY_A", KEY_A}. The trailing
// comma lets the whole list expand between other entries.
#define CALDRA_KEY_CONSTANT(name) {"KEY_" #name, KEY_##name},

// The key constants come from the same list as the enum, so names and codes stay in step. The null
// name ends the table.
const ScriptConstant inputConstants[] = {
    {"ET_KEY_DOWN", ET_KEY_DOWN},
    {"ET_KEY_UP", ET_KEY_UP},
    {"ET_MOUSE_BUTTON_DOWN", ET_MOUSE_BUTTON_DOWN},
    {"ET_MOUSE_BUTTON_UP", ET_MOUSE_BUTTON_UP},
    {"ET_MOUSE_MOTION", ET_MOUSE_MOTION},
    {"ET_MOUSE_WHEEL_MOTION", ET_MOUSE_WHEEL_MOTION},
    {"ET_JOY_BUTTON_DOWN", ET_JOY_BUTTON_DOWN},
    {"ET_JOY_BUTTON_UP", ET_JOY_BUTTON_UP},
    {"ET_JOY_AXIS_MOTION", ET_JOY_AXIS_MOTION},
    {"ET_JOY_HAT_MOTION", ET_JOY_HAT_MOTION},
    {"ET_APP_QUIT", ET_APP_QUIT},
    CALDRA_KEY_LIST(CALDRA_KEY_CONSTANT)
    {"MOUSE_BUTTON_LEFT", 0},
    {"MOUSE_BUTTON_MIDDLE", 1},
    {"MOUSE_BUTTON_RIGHT", 2},
    {"MOUSE_BUTTON_X1", 3},
    {"MOUSE_BUTTON_X2", 4},
    {"JOY_AXIS_X", 0},
    {"JOY_AXIS_Y", 1},
    {"JOY_AXIS_Z", 2},
    {"JOY_AXIS_R", 3},
    {"JOY_HAT_CENTERED", JOY_HAT_CENTERED},
    {"JOY_HAT_UP", JOY_HAT_UP},
    {"JOY_HAT_RIGHT", JOY_HAT_RIGHT},
    {"JOY_HAT_DOWN", JOY_HAT_DOWN},
    {"JOY_HAT_LEFT", JOY_HAT_LEFT},
    {"JOY_HAT_RIGHTUP", JOY_HAT_RIGHTUP},
    {"JOY_HAT_RIGHTDOWN", JOY_HAT_RIGHTDOWN},
    {"JOY_HAT_LEFTUP", JOY_HAT_LEFTUP},
    {"JOY_HAT_LEFTDOWN", JOY_HAT_LEFTDOWN},
    {"ET_TEXT_INPUT", ET_TEXT_INPUT},
    {"KMOD_SHIFT", MODIFIER_SHIFT},
    {"KMOD_CTRL", MODIFIER_CTRL},
    {"KMOD_ALT", MODIFIER_ALT},
    {"KMOD_GUI", MODIFIER_GUI},
    {nullptr, 0},
};

#undef CALDRA_KEY_CONSTANT

}  // namespace

// A namespace-scope const is private to its source file by default; the extern declaration in
// InputBindings.h is what makes this one linkable elsewhere.
const ScriptModule InputModule = {nullptr, inputFunctions, inputConstants};
