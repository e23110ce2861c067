// Shared by the closure-serialisation tests: a VM whose output is captured,
// compiling to bytes and loading bytes back.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

#include "../src/bytecode.h"
#include "../src/verify.h"
#include "../src/state.h"
#include "sqstdaux.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

namespace bctest {

struct Output {
    std::string out, err;
};

inline void AppendTo(std::string& s, const SQChar* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return;
    size_t at = s.size();
    s.resize(at + (size_t)n + 1);
    std::vsnprintf(&s[at], (size_t)n + 1, format, args);
    s.resize(at + (size_t)n);
}
// Threads have their own foreign pointer: output goes to the VM made last.
inline Output*& Current() {
    static Output* o = nullptr;
    return o;
}
inline void PrintOut(HSQUIRRELVM v, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    AppendTo(Current()->out, format, args);
    va_end(args);
}
inline void PrintErr(HSQUIRRELVM v, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    AppendTo(Current()->err, format, args);
    va_end(args);
}

// A VM with the base, math and string libraries, printing into `output`.
struct Vm {
    HSQUIRRELVM v;
    Output output;
    Vm() {
        v = sq_open(1024);
        prev = Current();
        Current() = &output;
        sq_setprintfunc(v, PrintOut, PrintErr);
        sqstd_seterrorhandlers(v);
        sq_pushroottable(v);
        sqstd_register_mathlib(v);
        sqstd_register_stringlib(v);
        sq_pop(v, 1);
    }
    ~Vm() {
        sq_close(v);
        Current() = prev;
    }
    Output* prev;
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // Compiles `code` and serialises it; false with the reason in `err`.
    bool Compile(const std::string& code, std::string& bytes, std::string& err, const char* name = "test.nut") {
        SQInteger top = sq_gettop(v);
        bool ok = false;
        if (SQ_SUCCEEDED(sq_compilebuffer(v, code.data(), (SQInteger)code.size(), name, SQFalse))) {
            ok = bytecode_write(v->ss, V_CLOSURE(v->stack[v->top - 1]), bytes, err);
        } else {
            err = "does not compile";
        }
        sq_settop(v, top);
        return ok;
    }

    // Calls the closure on top of the stack with the root table as `this` and pops it.
    bool Call() {
        SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
        sq_settop(v, top - 1);
        return ok;
    }
};

// Reads from a byte string, at most `chunk` bytes per call.
struct Source {
    const std::string& bytes;
    size_t at = 0;
    size_t chunk = (size_t)-1;
};
inline SQInteger ReadSource(SQUserPointer up, SQUserPointer dst, SQInteger size) {
    Source* s = static_cast<Source*>(up);
    size_t n = std::min({(size_t)size, s->bytes.size() - s->at, s->chunk});
    std::memcpy(dst, s->bytes.data() + s->at, n);
    s->at += n;
    return (SQInteger)n;
}

// Loads `bytes` and pushes the closure; false with the VM's error message.
inline bool Load(Vm& vm, const std::string& bytes, std::string& err, size_t* consumed = nullptr) {
    Source src{bytes};
    SQClosure* c = bytecode_read(vm.v->ss, ReadSource, &src, err);
    if (consumed) *consumed = src.at;
    if (!c) return false;
    vm_push(vm.v, Val::Obj(OT_CLOSURE, c));
    obj_release(c);
    return true;
}

}  // namespace bctest
