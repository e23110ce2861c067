#pragma once

#include "script/Binding.h"

// The engine's script modules, registered by InitScript in this order.
extern const ScriptModule GeometryModule;  // Rect, Vec2
extern const ScriptModule StreamModule;    // Stream, Blob
extern const ScriptModule CanvasModule;    // Canvas and the colour functions
extern const ScriptModule FileModule;      // File and the file-system functions
extern const ScriptModule VideoModule;     // Texture, window and drawing functions
extern const ScriptModule SoundModule;     // Sound, SoundEffect
extern const ScriptModule InputModule;     // input functions and constants
extern const ScriptModule ZStreamModule;   // ZStream
extern const ScriptModule SystemModule;    // time, script loading, dump and JSON functions
