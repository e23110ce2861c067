#pragma once

// The ZStream script class.

#include "script/Binding.h"

extern const ScriptModule ZStreamModule;  // ZStream
