#include "serialize/SerializeBindings.h"

#include "io/StreamBindings.h"
#include "script/Binding.h"
#include "serialize/Json.h"
#include "serialize/ObjectDump.h"

SQInteger DumpObject(HSQUIRRELVM v) {
    if (!CheckArgCount(v, 2)) return SQ_ERROR;
    // Held for the call: a class's `_dump` may re-run the stream's constructor.
    Ref<IStream> stream(GetOpenStreamArg(v, 2, StreamUse::Writing, "Invalid stream"));
    if (!stream) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        if (!DumpValue(v, 2, stream.get())) return ThrowScriptError(v, "Error serializing");
        return 0;
    });
}

SQInteger LoadObject(HSQUIRRELVM v) {
    if (!CheckArgCount(v, 1)) return SQ_ERROR;
    // Held for the call: a class lookup or `_load` may re-run the stream's constructor.
    Ref<IStream> stream(GetOpenStreamArg(v, 1, StreamUse::Reading, "Invalid stream"));
    if (!stream) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        if (!LoadValue(v, stream.get())) return ThrowScriptError(v, "Error deserializing");
        return 1;
    });
}

SQInteger ObjectToJSON(HSQUIRRELVM v) {
    // Further arguments are ignored; a missing value is as unsupported as any.
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        if (ArgCount(v) < 1 || !ValueToJSON(v, 2)) return ThrowScriptError(v, "conversion to JSON failed");
        return 1;
    });
}
