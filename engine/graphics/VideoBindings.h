#pragma once

// The Texture class and the window and drawing functions of scripts.

#include "script/Binding.h"

extern const ScriptModule VideoModule;  // Texture, window and drawing functions
