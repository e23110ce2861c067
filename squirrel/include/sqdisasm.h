// Listing of compiled code, for looking at what the compiler emits.
#pragma once
#include <cstdio>

#include "squirrel.h"

// Writes the instructions of the script closure at idx (negative: counted
// from the top of the stack), and of every function
// nested in it, to out. Fails (nothing written) when idx is not a script closure.
SQRESULT sq_disassemble(HSQUIRRELVM v, SQInteger idx, std::FILE* out);
