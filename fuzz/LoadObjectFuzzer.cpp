// LoadObject on a Blob holding the fuzzer's bytes, in a VM with the classes
// whose payloads a dump may name. Any input must end in a value or the
// script error "Error deserializing": never a crash, a hang or a huge
// allocation.
#include <cstdint>
#include <cstdlib>

#include "core/Log.h"
#include "io/StreamBindings.h"
#include "geometry/GeometryBindings.h"
#include "host/SystemBindings.h"
#include "host/ScriptHost.h"

namespace {

HSQUIRRELVM OpenVM() {
    static Log log;  // no file: lines are dropped
    static const ScriptModule* const modules[] = {&GeometryModule, &StreamModule, &SystemModule};
    HSQUIRRELVM v = OpenScriptVM(log, modules, sizeof modules / sizeof *modules);
    if (!v) std::abort();
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HSQUIRRELVM v = OpenVM();
    if (size > static_cast<size_t>(Blob::MaxCapacity)) return 0;
    const SQInteger top = sq_gettop(v);

    Ref<Blob> blob = Ref<Blob>::adopt(new Blob);
    blob->write(data, static_cast<int32_t>(size));
    blob->seek(0, 0);

    sq_pushroottable(v);
    sq_pushstring(v, "LoadObject", -1);
    if (SQ_FAILED(sq_get(v, -2))) std::abort();
    sq_pushroottable(v);
    PushBlobInstance(v, blob.get());
    sq_call(v, 2, SQTrue, SQFalse);
    sq_reseterror(v);
    sq_settop(v, top);
    sq_collectgarbage(v);
    return 0;
}
