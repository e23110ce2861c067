// Helpers shared by the standard libraries.
#pragma once
#include "squirrel.h"

// Adds each function of the null-terminated list as a named native closure
// with its parameter check to the table or class on top of the stack.
void RegisterFunctions(HSQUIRRELVM v, const SQRegFunction* functions);

// Reads the integer or float at idx as an integer (floats truncated toward
// zero); false, without raising, for other types.
bool GetNumberAsInteger(HSQUIRRELVM v, SQInteger idx, SQInteger* out);
// The same for a value whose type the caller has read already.
bool GetNumberAsInteger(HSQUIRRELVM v, SQInteger idx, SQObjectType type, SQInteger* out);
