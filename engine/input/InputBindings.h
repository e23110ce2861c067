#pragma once

// The input functions and constants of scripts.

#include "script/Binding.h"

extern const ScriptModule InputModule;  // input functions and constants
