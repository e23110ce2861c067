// Calls, generators and threads: pushing and popping frames, native calls,
// calls from native code, the debug hook's events, outers, and resuming
// generators and threads. The interpreter loop (vm.cpp) enters script frames
// itself through the inline helpers below; everything else goes through here.
#pragma once
#include "state.h"

constexpr int kMaxNativeDepth = 160;  // nested native/metamethod re-entries, all threads of a VM together
constexpr int kNativeStackReserve = 1024;
constexpr int kDefaultStackSize = 1 << 18;
// Slots above stackSize kept for the error handler, so that a stack overflow
// can still be reported.
constexpr int kErrorHandlerReserve = 2 * kNativeStackReserve;

// Counts one native-level re-entry for its lifetime; raises past the limit.
struct DepthGuard {
    SQVM* v;
    explicit DepthGuard(SQVM* vm) : v(vm) {
        if (v->ss->nativeDepth + v->frames.metas() >= kMaxNativeDepth) vm_raise_str(v, "Native stack overflow");
        v->ss->nativeDepth++;
    }
    ~DepthGuard() { v->ss->nativeDepth--; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// ---- calls from native code ------------------------------------------------------
// Calls the value at stack[funcIdx] with the nargs values above it (this first).
// The arguments stay on the stack; the result goes to *result when given.
void vm_call(SQVM* v, int funcIdx, int nargs, Val* result, bool raiseerror);
// Convenience: calls fn with self and the given arguments.
void vm_callv(SQVM* v, const SQObject& fn, const SQObject& self, const SQObject* args, int nargs, Val* result,
              bool raiseerror = false);
bool call_errorhandler(SQVM* v, const Val& err);

// ---- generators and threads ------------------------------------------------------
void gen_resume(SQVM* v, SQGenerator* g, Val& result);
void thread_resume(SQVM* caller, SQVM* t, int nargs, const Val* args, Val& result, bool throwIn = false,
                   bool propagate = true);  // call, wakeup or wakeupthrow

// ---- the debug hook --------------------------------------------------------------
void vm_updatehook(SQVM* v);  // after the hooks change
// Reports an event ('c' call, 'r' return, 'l' line) of frame f to the hook.
void debug_event(SQVM* v, int type, const Frame& f, int line);

// ---- outers ----------------------------------------------------------------------
void vm_close_outers(SQVM* v, int level);
SQOuter* find_outer(SQVM* v, int idx);  // the open outer of stack[idx], made when there is none
// Closing is rare next to the checks for it: the test stays in the caller.
inline void close_outers(SQVM* v, int level) {
    if (__builtin_expect(v->openOuters != nullptr, 0) && v->openOuters->index >= level) vm_close_outers(v, level);
}

// ---- frames: what the loop uses to enter and leave calls ---------------------------
// Where a frame's result goes besides a register: nowhere, or the result of
// the innermost vm_call.
enum { RET_NONE = -1, RET_VMVAL = -2 };
extern thread_local Val* t_retval;  // the RET_VMVAL target: the result of the innermost vm_call
inline void store_result(SQVM* v, int retReg, Val&& val) {
    if (retReg >= 0) v->stack[retReg] = std::move(val);
    else if (retReg == RET_VMVAL && t_retval) *t_retval = std::move(val);
}

// Prepares the registers of a script call whose arguments sit at stack[base ..
// base+nargs): defaults, varargs, the bound environment; raises on a wrong count.
void setup_args(SQVM* v, SQClosure* cl, int base, int nargs);
// A call that setup_args would leave as it is: exact arguments, no varargs, no
// generator, no bound env (plainArgs says all three), and the registers
// already constructed.
inline bool plain_call(SQVM* v, SQClosure* cl, int base, int nargs) {
    return cl->plainArgs == nargs && base + cl->proto->stacksize + 8 < v->stackInit;
}

// Pushes the frame of a script closure whose arguments are in place (see setup_args).
inline __attribute__((always_inline)) Frame& enter_frame(SQVM* v, SQClosure* cl, int base, int nargs,
                                                               int retReg, bool boundary) {
    SQFunctionProto* p = cl->proto;
    Frame& f = v->frames.push();
    f.closure._type = OT_CLOSURE;
    f.closure._unVal.pClosure = cl;
    obj_addref(cl);
    f.ip = p->code.data();
    f.base = base;
    f.nargs = nargs;
    f.retReg = retReg;
    f.ntraps = (int)v->traps.size();
    f.boundary = boundary;
    f.meta = META_NONE;
    f.plain = !boundary;  // frames of the loop's own calls return to a register; metamethod frames unset it
    // top only rises: slots of the caller above the new frame are dead
    // temporaries, released when the caller's frame ends or reuses them
    int newtop = base + p->stacksize;
    if (newtop > v->top) v->top = newtop;
    return f;
}
void push_script_frame(SQVM* v, const SQObject& fn, int base, int nargs, int retReg, bool boundary);
void push_script_frame_hooked(SQVM* v, const SQObject& fn, int base, int nargs, int retReg, bool boundary);
// Reports the call of the script frame just entered (the top frame) to the debug hook.
void report_call(SQVM* v);
// Calls a native closure; result into stack[retReg] (or the vm_call target).
void call_native(SQVM* v, SQNativeClosure* nc, int base, int nargs, int retReg);
// Calls a non-closure value (native, class, callable instance/table) or a
// closure from native code. Runs to completion.
void call_value(SQVM* v, int funcIdx, int nargs, int retReg, bool raiseerror);
// Runs metamethod `mm` of an instance as a frame of the running loop, with
// `this` = self and the given arguments; the frame's result goes to
// stack[retReg]. Only for a script function that is no generator. Such a
// frame stands for the nested call it replaces: it counts towards
// kMaxNativeDepth, no thread suspends through it, and an error handler sees
// the stack as the nested call would have left it (see handleError in
// vm.cpp). A debug hook sees its call, lines and return as for any call.
// False: nothing was done; the general path takes over. In line, so that
// each caller has it for its own count of arguments and kind of frame.
inline __attribute__((always_inline)) bool enter_meta(SQVM* v, const SQObject& self, MetaMethod mm,
                                                      const SQObject* args, int nargs, int retReg,
                                                      MetaFrame kind = META_CALL) {
    const Val& fn = self._unVal.pInstance->cls->metas[mm];
    if (fn._type != OT_CLOSURE) return false;
    SQClosure* mc = V_CLOSURE(fn);
    if (mc->proto->generator || v->ss->nativeDepth + v->frames.metas() >= kMaxNativeDepth) return false;
    int at = v->top;
    vm_checkstack(v, at + nargs + 2 + 8);
    // the slots from top up are null: the values are copied in without releasing anything
    Val* s = v->stack + at;
    new (&s[0]) Val(fn);
    new (&s[1]) Val(self);
    for (int k = 0; k < nargs; k++) new (&s[2 + k]) Val(args[k]);
    v->top = at + 2 + nargs;
    if (!plain_call(v, mc, at + 1, nargs + 1)) setup_args(v, mc, at + 1, nargs + 1);
    Frame& f = enter_frame(v, mc, at + 1, nargs + 1, retReg, false);
    v->frames.setMeta(f, kind);
    if (__builtin_expect(v->hooked, 0)) report_call(v);
    return true;
}
Val make_generator(SQVM* v, SQClosure* cl, int base);
// Pushes the frame of a suspended generator above the current top; its
// result (yielded or returned) goes to retReg.
void gen_push_frame(SQVM* v, SQGenerator* g, int retReg, bool boundary);
// Saves the running generator frame f (the top frame) into its generator; ip is where it resumes.
void gen_suspend(SQVM* v, Frame& f, const Instr* ip);
