#pragma once

#include <SDL2/SDL_scancode.h>

#include <array>
#include <cstdint>

// The engine's key codes: one per physical key position, numbered from 0 in
// this order. Each entry is both the constant's name (KEY_<name>) and SDL's
// scancode (SDL_SCANCODE_<name>), i.e. the USB HID keyboard usage ID.
// Usage 50 (non-US hash) and 227 (left GUI) deliberately have no code.
#define CALDRA_KEY_LIST(ENTRY)                                                                      \
    ENTRY(A) ENTRY(B) ENTRY(C) ENTRY(D) ENTRY(E) ENTRY(F) ENTRY(G) ENTRY(H) ENTRY(I) ENTRY(J)       \
    ENTRY(K) ENTRY(L) ENTRY(M) ENTRY(N) ENTRY(O) ENTRY(P) ENTRY(Q) ENTRY(R) ENTRY(S) ENTRY(T)       \
    ENTRY(U) ENTRY(V) ENTRY(W) ENTRY(X) ENTRY(Y) ENTRY(Z)                                           \
    ENTRY(1) ENTRY(2) ENTRY(3) ENTRY(4) ENTRY(5) ENTRY(6) ENTRY(7) ENTRY(8) ENTRY(9) ENTRY(0)       \
    ENTRY(RETURN) ENTRY(ESCAPE) ENTRY(BACKSPACE) ENTRY(TAB) ENTRY(SPACE) ENTRY(MINUS)               \
    ENTRY(EQUALS) ENTRY(LEFTBRACKET) ENTRY(RIGHTBRACKET) ENTRY(BACKSLASH)                           \
    ENTRY(SEMICOLON) ENTRY(APOSTROPHE) ENTRY(GRAVE) ENTRY(COMMA) ENTRY(PERIOD) ENTRY(SLASH)         \
    ENTRY(CAPSLOCK)                                                                                 \
    ENTRY(F1) ENTRY(F2) ENTRY(F3) ENTRY(F4) ENTRY(F5) ENTRY(F6) ENTRY(F7) ENTRY(F8) ENTRY(F9)       \
    ENTRY(F10) ENTRY(F11) ENTRY(F12)                                                                \
    ENTRY(PRINTSCREEN) ENTRY(SCROLLLOCK) ENTRY(PAUSE) ENTRY(INSERT) ENTRY(HOME) ENTRY(PAGEUP)       \
    ENTRY(DELETE) ENTRY(END) ENTRY(PAGEDOWN) ENTRY(RIGHT) ENTRY(LEFT) ENTRY(DOWN) ENTRY(UP)         \
    ENTRY(NUMLOCKCLEAR) ENTRY(KP_DIVIDE) ENTRY(KP_MULTIPLY) ENTRY(KP_MINUS) ENTRY(KP_PLUS)          \
    ENTRY(KP_ENTER)                                                                                 \
    ENTRY(KP_1) ENTRY(KP_2) ENTRY(KP_3) ENTRY(KP_4) ENTRY(KP_5) ENTRY(KP_6) ENTRY(KP_7)             \
    ENTRY(KP_8) ENTRY(KP_9) ENTRY(KP_0)                                                             \
    ENTRY(KP_PERIOD) ENTRY(NONUSBACKSLASH) ENTRY(KP_EQUALS) ENTRY(KP_COMMA) ENTRY(CANCEL)           \
    ENTRY(CLEAR)                                                                                    \
    ENTRY(LCTRL) ENTRY(LSHIFT) ENTRY(LALT) ENTRY(RCTRL) ENTRY(RSHIFT) ENTRY(RALT)

enum InputKeyCode : int {
#define CALDRA_KEY_ENUM(name) KEY_##name,
    CALDRA_KEY_LIST(CALDRA_KEY_ENUM)
#undef CALDRA_KEY_ENUM
    KeyCodeCount
};

// Code -> scancode, indexed by InputKeyCode.
inline constexpr std::array<SDL_Scancode, KeyCodeCount> KeyCodeToScancode = {
#define CALDRA_KEY_SCANCODE(name) SDL_SCANCODE_##name,
    CALDRA_KEY_LIST(CALDRA_KEY_SCANCODE)
#undef CALDRA_KEY_SCANCODE
};

// Scancode -> code over all of SDL's scancodes, -1 where a scancode has no
// code. Built from the table above, so the two are exact inverses.
inline constexpr std::array<int16_t, SDL_NUM_SCANCODES> ScancodeToKeyCode = [] {
    std::array<int16_t, SDL_NUM_SCANCODES> table{};
    table.fill(-1);
    for (int code = 0; code < KeyCodeCount; ++code) table[KeyCodeToScancode[code]] = static_cast<int16_t>(code);
    return table;
}();

static_assert(KeyCodeCount == 106);
static_assert(KEY_RALT == 105 && KEY_KP_COMMA == 97 && KEY_CLEAR == 99);
static_assert(SDL_NUM_SCANCODES == 512);
