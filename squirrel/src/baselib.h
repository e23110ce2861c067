// The base library: the global functions and the default delegates of the
// built-in types, and making native closures.
#pragma once
#include <vector>

#include "state.h"

void baselib_register(SQVM* v);
SQNativeClosure* native_new(SQShared* ss, SQFUNCTION f, const char* name, int nparams, const char* typemask);
bool compile_typemask(const char* mask, std::vector<uint32_t>& out);
