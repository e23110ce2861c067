#pragma once

// Compact JSON text of a script value made of null, booleans, numbers,
// strings, arrays and tables with string keys. Strings and keys are escaped
// so strict parsers accept the text; bytes from 0x80 up pass through as they
// are (UTF-8 stays UTF-8).

#include <squirrel.h>

// Converts the value at `index` (negative counts from the top) and pushes the
// text. Anything unsupported anywhere inside (instances, functions, non-string
// keys, non-finite floats, nesting beyond the dump depth bound) fails: nothing
// is pushed and the stack is as it was.
bool ValueToJSON(HSQUIRRELVM v, SQInteger index);
