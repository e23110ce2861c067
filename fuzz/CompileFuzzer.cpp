// The compiler on arbitrary text, in a fresh VM per input with the standard
// math and string libraries the engine registers. Whatever compiles runs with
// a step budget (hostile code may loop for ever, which is not a fault); either
// way the stack must end as it started and closing the VM must free
// everything.
#include <cstdint>
#include <cstdlib>

#include "../squirrel/tests/bytecode_budget.h"
#include "sqstdmath.h"
#include "sqstdstring.h"

namespace {

void Quiet(HSQUIRRELVM, const SQChar*, ...) {}
void QuietCompilerError(HSQUIRRELVM, const SQChar*, const SQChar*, SQInteger, SQInteger) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, Quiet, Quiet);
    sq_setcompilererrorhandler(v, QuietCompilerError);
    sq_pushroottable(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
    const SQInteger top = sq_gettop(v);
    // Every other input raises its compile errors through the handler.
    const SQBool raise = size > 0 && (data[size - 1] & 1);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), static_cast<SQInteger>(size),
                                      "fuzz.nut", raise))) {
        if (sq_gettop(v) != top + 1) std::abort();
        bytecode_budget::RunLimited(v, 20000);
        sq_settop(v, top);  // RunLimited pops the closure only when it could run it
    } else if (sq_gettop(v) != top) {
        std::abort();
    }
    sq_collectgarbage(v);
    sq_close(v);
    return 0;
}
