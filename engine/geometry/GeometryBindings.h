#pragma once

#include "geometry/Rect.h"
#include "geometry/Vec2.h"
#include "script/Binding.h"

extern ScriptClass RectClass;
extern ScriptClass Vec2Class;

// Push a new instance holding the value; it stays on the stack top.
void PushRectInstance(HSQUIRRELVM v, const Rect& rect);
void PushVec2Instance(HSQUIRRELVM v, const Vec2& vec);
// The value at stack slot `idx`, or null when it is not an instance of the class.
Rect* GetRectInstance(HSQUIRRELVM v, SQInteger idx);
Vec2* GetVec2Instance(HSQUIRRELVM v, SQInteger idx);
