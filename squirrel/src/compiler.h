// Source text to a function prototype (the body of the script's `main`).
#pragma once
#include <string>

#include "objects.h"

struct CompileResult {
    SQFunctionProto* proto = nullptr;  // owned reference on success
    std::string error;
    int line = 0, col = 0;
};

// `consts` is the VM's constant table: `const` and `enum` declarations add to it,
// identifiers naming its slots compile to their values.
CompileResult sq_compile_source(SQShared* ss, SQTable* consts, std::string src, const std::string& sourcename);
