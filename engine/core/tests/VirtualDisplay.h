#pragma once

// Tests with a window need an X display. When DISPLAY is set (the test command
// starts one Xvfb for the whole suite) it is used as it is; otherwise the
// tests start their own Xvfb on a free display number and stop it at exit.
// Either way SDL is pointed at X11.
//
// Call EnsureVirtualDisplay() before SDL's video initialisation; false when
// no display could be had (the reason is in `error`).
#include <string>

bool EnsureVirtualDisplay(std::string& error);
