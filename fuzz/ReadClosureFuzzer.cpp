// The closure reader on arbitrary bytes, in a fresh VM per input. Whatever
// loads must run safely (with a step budget, since hostile code may loop) and
// serialise again; whatever does not load must leave the stack as it was.
// An input may start with the function marker of a precompiled script, so
// `.bytecode` files serve as seeds as they are.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sanitizer/allocator_interface.h>

#include "../squirrel/src/bytecode.h"
#include "../squirrel/tests/bytecode_budget.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size, at;
};
SQInteger Read(SQUserPointer up, SQUserPointer dst, SQInteger n) {
    Bytes* b = static_cast<Bytes*>(up);
    size_t k = b->size - b->at < (size_t)n ? b->size - b->at : (size_t)n;
    std::memcpy(dst, b->data + b->at, k);
    b->at += k;
    return (SQInteger)k;
}
void Quiet(HSQUIRRELVM, const SQChar*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bytecode_budget::AllocatedBytes() = __sanitizer_get_current_allocated_bytes;
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, Quiet, Quiet);
    const SQInteger top = sq_gettop(v);
    static const uint8_t kFunctionMarker[4] = {0xF8, 0xB2, 0x08, 0x59};
    Bytes in{data, size, size >= 4 && std::memcmp(data, kFunctionMarker, 4) == 0 ? 4u : 0u};
    if (SQ_SUCCEEDED(sq_readclosure(v, Read, &in))) {
        if (sq_gettop(v) != top + 1) std::abort();
        std::string out, err;
        if (!bytecode_write(v->ss, v->stack[v->top - 1]._unVal.pClosure, out, err)) std::abort();
        bytecode_budget::RunLimited(v, 200);
    } else if (sq_gettop(v) != top) {
        std::abort();
    }
    sq_close(v);
    return 0;
}
