// Compiled-function serialisation: the byte format of BYTECODE.md. The
// verifier every function read from bytes passes is in verify.h.
#pragma once
#include <string>

#include "objects.h"

// Serialises a closure without free variables into `out`. False with a message
// in `err` when the closure cannot be written (free variables, a constant that
// is not plain data, a prototype the verifier refuses).
bool bytecode_write(SQShared* ss, SQClosure* cl, std::string& out, std::string& err);

// Reads one serialised closure through `readf`. Returns the new closure (one
// reference owned by the caller) or nullptr with a message in `err`; on failure
// nothing is allocated that outlives the call.
SQClosure* bytecode_read(SQShared* ss, SQREADFUNC readf, SQUserPointer up, std::string& err);
