#pragma once

// The File script class and the file-system functions.

#include "script/Binding.h"

extern const ScriptModule FileModule;  // File and the file-system functions
