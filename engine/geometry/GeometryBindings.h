#pragma once

#include "geometry/Rect.h"
#include "geometry/Vec2.h"
#include "script/Binding.h"

extern ScriptClass RectClass;
extern ScriptClass Vec2Class;

// Push a new instance holding the value; it stays on the stack top.
void PushRectInstance(HSQUIRRELVM v, const Rect& rect);
void PushVec2Instance(HSQUIRRELVM v, const Vec2& vec);

extern const ScriptModule GeometryModule;  // Rect, Vec2
