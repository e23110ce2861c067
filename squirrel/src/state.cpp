// The shared state, threads and their value stacks, and raising script errors.
#include "state.h"

#include <cstdarg>
#include <cstdio>

#include "calls.h"
#include "gc.h"

// ---- shared state and threads ----------------------------------------------------
SQShared* shared_new() {
    SQShared* ss = new SQShared();
    gc_register(ss);
    ss->strBuckets.assign(256, nullptr);
    for (int i = 0; i < MM_COUNT; i++) {
        ss->metaNames[i] = str_new(ss, kMetaNames[i]);
        // metaNames holds bare pointers, which count nothing themselves, so the table's reference
        // is taken by hand.
        obj_addref(ss->metaNames[i]);
    }
    ss->strConstructor = val_str(ss, "constructor");
    ss->threadStates[SQ_VMSTATE_IDLE] = val_str(ss, "idle");
    ss->threadStates[SQ_VMSTATE_RUNNING] = val_str(ss, "running");
    ss->threadStates[SQ_VMSTATE_SUSPENDED] = val_str(ss, "suspended");
    return ss;
}

SQVM* thread_new(SQShared* ss, int stacksize) {
    SQVM* v = new SQVM();
    v->ss = ss;
    v->stackSize = stacksize;
    // Raw memory: a slot must be constructed before a Val is assigned to it. The reserve lies
    // beyond stackSize, so vm_checkstack raises before ordinary calls reach it.
    v->stack = (Val*)malloc(sizeof(Val) * (size_t)(stacksize + kErrorHandlerReserve));
    if (!v->stack) throw std::bad_alloc();
    vm_ensureinit(v, 64);
    gc_track(ss, v);
    return v;
}

void vm_push_slow(SQVM* v, const SQObject& o) {
    if (v->top >= v->stackSize) return;
    // With top and stackInit both 64, this constructs slot 64; the assignment below reads the
    // slot's old value to release it.
    vm_ensureinit(v, v->top + 1);
    v->stack[v->top++] = o;
}

void vm_stackoverflow(SQVM* v) { vm_raise_str(v, "stack overflow"); }

// ---- errors ----------------------------------------------------------------------
void vm_raise(SQVM* v, const SQObject& err) {
    // Marks match by type and payload, so a stale one for integer 5 would also match a later,
    // unrelated throw of 5.
    v->origin.forget();
    v->lasterror = err;
    throw ScriptError{};
}

void vm_raise_str(SQVM* v, const std::string& msg) {
    v->origin.forget();
    v->lasterror = val_str(v->ss, msg.data(), (SQInteger)msg.size());
    throw ScriptError{};
}

void vm_raisef(SQVM* v, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // Longer messages are cut to 511 characters plus the terminator.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    vm_raise_str(v, buf);
}
