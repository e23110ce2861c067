#pragma once

// Script functions of the dump and JSON conversion; they join the system
// module's function table (as Native<...>: they raise, see script/Binding.h).

#include <squirrel.h>

// DumpObject(object, stream): writes object to the stream.
SQInteger DumpObject(HSQUIRRELVM v);
// LoadObject(stream): the value read from the stream.
SQInteger LoadObject(HSQUIRRELVM v);
// ObjectToJSON(value): the value as JSON text.
SQInteger ObjectToJSON(HSQUIRRELVM v);
