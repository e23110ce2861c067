#pragma once

#include <string>

#include "graphics/Canvas.h"

// Keeping what the engine asks of the window system within what it accepts.

// Xlib's default error handler ends the process on any refused request (a
// window property too large for the server, say). Once the window is open
// on X11, refused requests are ignored instead: the request has no effect
// and the game goes on.
void IgnoreXErrors();

// Window managers show icons of at most this many pixels a side.
constexpr int32_t kMaxIconSide = 256;
// Null when the canvas fits in kMaxIconSide x kMaxIconSide; else a copy
// scaled down to fit, its proportions kept, each pixel the average of the
// area it covers.
Ref<Canvas> ScaledIcon(const Canvas& canvas);

// Titles are cut to this many bytes, at a character boundary of UTF-8.
constexpr size_t kMaxTitleBytes = 4096;
std::string FitTitle(const char* title);
