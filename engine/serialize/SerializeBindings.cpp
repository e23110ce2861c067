#include "serialize/SerializeBindings.h"

#include "io/StreamBindings.h"
#include "script/Binding.h"
#include "serialize/Json.h"
#include "serialize/ObjectDump.h"

SQInteger DumpObject(HSQUIRRELVM v) {
    CheckArgs(v, 2);
    // Held for the call: a class's `_dump` may re-run the stream's constructor.
    Ref<IStream> stream(&CheckOpenStream(v, 2, StreamUse::Writing, "Invalid stream"));
    if (!DumpValue(v, 2, stream.get())) RaiseScriptError(v, "Error serializing");
    return 0;
}

SQInteger LoadObject(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    // Held for the call: a class lookup or `_load` may re-run the stream's constructor.
    Ref<IStream> stream(&CheckOpenStream(v, 1, StreamUse::Reading, "Invalid stream"));
    if (!LoadValue(v, stream.get())) RaiseScriptError(v, "Error deserializing");
    return 1;
}

SQInteger ObjectToJSON(HSQUIRRELVM v) {
    // Further arguments are ignored; a missing value is as unsupported as any.
    if (ArgCount(v) < 1 || !ValueToJSON(v, 2)) RaiseScriptError(v, "conversion to JSON failed");
    return 1;
}
