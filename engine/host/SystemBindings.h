#pragma once

// The system functions: time, script loading, dump and JSON.

#include "script/Binding.h"

extern const ScriptModule SystemModule;  // time, script loading, dump and JSON functions
