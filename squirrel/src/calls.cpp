// Calls, generators and threads (see calls.h).
//
// Script-to-script calls do not recurse on the native stack: the loop pushes
// a frame and continues. Native code re-entering the VM (metamethods, natives
// calling back, resuming generators) starts a nested loop through vm_call;
// that depth is bounded by kMaxNativeDepth.
#include "calls.h"

#include <cstring>

#include "classes.h"
#include "gc.h"
#include "ops.h"
#include "vm.h"

bool call_errorhandler(SQVM* v, const Val& err) {
    if (v->errorHandler.isNull()) return false;
    Val h = v->errorHandler;
    Val root = v->ss->root;
    int stackSize = v->stackSize;
    v->stackSize += kErrorHandlerReserve;
    try {
        vm_callv(v, h, root, &err, 1, nullptr, false);
    } catch (ScriptError&) {
    } catch (std::bad_alloc&) {  // the handler could not report: the error stands as it was
    }
    v->stackSize = stackSize;
    if (v->stackInit > stackSize) v->stackInit = stackSize;  // the reserve's slots are above the top: all null
    return true;
}

// ---- debug hook ----------------------------------------------------------------
void vm_updatehook(SQVM* v) { v->hooked = !v->inHook && (v->nativeDebugHook || !v->debugHook.isNull()); }

// Reports an event ('c' call, 'r' return, 'l' line) of the top frame to the hook.
void debug_event(SQVM* v, int type, const Frame& f, int line) {
    if (v->inHook || !v->ss->debugInfo) return;
    const char* src = "NATIVE";
    const char* name = "unknown";
    if (f.closure._type == OT_CLOSURE) {
        SQFunctionProto* p = V_CLOSURE(f.closure)->proto;
        if (p->source._type == OT_STRING) src = V_STR(p->source)->data;
        if (p->name._type == OT_STRING) name = V_STR(p->name)->data;
    }
    // while the hook runs, its own code is not reported, and its own errors
    // leave the error being raised or handled as it was
    v->inHook = true;
    v->hooked = false;
    struct Reset {
        SQVM* v;
        Val lasterror;
        int hookBase;
        ~Reset() {
            v->inHook = false;
            vm_updatehook(v);
            v->lasterror = std::move(lasterror);
            v->hookBase = hookBase;
        }
    } reset{v, v->lasterror, v->hookBase};
    if (v->nativeDebugHook) {
        int top = v->top;
        v->hookBase = top;
        v->nativeDebugHook(v, type, src, line, name);
        vm_settop(v, top);
        return;
    }
    Val hook = v->debugHook;
    Val args[4] = {Val::Int(type), val_str(v->ss, src), Val::Int(line), val_str(v->ss, name)};
    SQObject raw[4] = {args[0], args[1], args[2], args[3]};
    try {
        vm_callv(v, hook, v->ss->root, raw, 4, nullptr);
    } catch (ScriptError&) {
    }
}

// ---- outers ----------------------------------------------------------------------
SQOuter* find_outer(SQVM* v, int idx) {
    SQOuter** pp = &v->openOuters;
    while (*pp && (*pp)->index > idx) pp = &(*pp)->nextOpen;
    if (*pp && (*pp)->index == idx) return *pp;
    SQOuter* o = new SQOuter();
    gc_track(v->ss, o);
    o->index = idx;
    o->ptr = &v->stack[idx];
    o->nextOpen = *pp;
    *pp = o;
    obj_addref(o);  // the open list's reference
    return o;
}

void vm_close_outers(SQVM* v, int level) {
    while (v->openOuters && v->openOuters->index >= level) {
        SQOuter* o = v->openOuters;
        v->openOuters = o->nextOpen;
        o->nextOpen = nullptr;
        o->value = *o->ptr;
        o->ptr = &o->value;
        obj_release(o);
    }
}


// ---- frames ----------------------------------------------------------------------
thread_local Val* t_retval = nullptr;

// Raises the language's arity error `message` (its counts include `this`)
// and keeps which function refused the call: the callee has no frame yet,
// so only this record lets a traceback name it (sq_getrefusedcall).
// `passed`, `minimum` and `maximum` (-1: no limit) count without `this`.
[[noreturn]] static __attribute__((noinline)) void refuse_call(SQVM* v, const char* message, const Val& name,
                                                               const char* source, int line, int passed, int minimum,
                                                               int maximum) {
    v->origin.forget();
    v->lasterror = val_str(v->ss, message, (SQInteger)strlen(message));
    ErrorOrigin& r = v->origin;
    r.refusedError.set(v->lasterror);
    r.callee = name._type == OT_STRING ? V_STR(name)->data : "unknown";
    r.calleeSource = source;
    r.calleeLine = line;
    r.passed = passed;
    r.minimum = minimum;
    r.maximum = maximum;
    throw ScriptError{};
}

[[noreturn]] static __attribute__((noinline, cold)) void wrong_params(SQVM* v, SQClosure* cl, int nargs) {
    SQFunctionProto* p = cl->proto;
    char message[96];
    if (p->varargs)
        snprintf(message, sizeof message, "wrong number of parameters (%d passed, at least %d required)", nargs,
                 p->nparams);
    else
        snprintf(message, sizeof message, "wrong number of parameters (%d passed, %d required)", nargs, p->nparams);
    const char* source = p->source._type == OT_STRING ? V_STR(p->source)->data : "unknown";
    refuse_call(v, message, p->name, source, p->firstLine, nargs - 1, p->nparams - p->ndefaults - 1,
                p->varargs ? -1 : p->nparams - 1);
}

// Prepares the registers of a script call whose arguments sit at stack[base ..
// base+nargs). Returns the generator when the closure is a generator function.
void setup_args(SQVM* v, SQClosure* cl, int base, int nargs) {
    SQFunctionProto* p = cl->proto;
    int np = p->nparams;
    if (nargs != np) {
        if (nargs < np) {
            int firstDefault = np - p->ndefaults;
            if (nargs < firstDefault) {
                wrong_params(v, cl, nargs);
            }
            for (int i = nargs; i < np; i++) v->stack[base + i] = cl->defaults[i - firstDefault];
        } else if (!p->varargs) {
            wrong_params(v, cl, nargs);
        }
    }
    vm_checkstack(v, base + p->stacksize + 8);
    if (p->varargs) {
        int extra = nargs > np ? nargs - np : 0;
        SQArray* a = array_new(v->ss, extra);
        for (int i = 0; i < extra; i++) a->v[i] = std::move(v->stack[base + np + i]);
        v->stack[base + np] = Val::Obj(OT_ARRAY, a);
        for (int i = np + 1; i < nargs; i++) v->stack[base + i].setNull();
    } else {
        for (int i = np; i < nargs; i++) v->stack[base + i].setNull();
    }
    if (cl->env) {
        SQObject t = cl->env->target;
        v->stack[base] = t;
    }
}

void report_call(SQVM* v) {
    Frame& f = v->frames.back();
    v->hookLine = -1;
    debug_event(v, 'c', f, V_CLOSURE(f.closure)->proto->firstLine);
}
void push_script_frame_hooked(SQVM* v, const SQObject& fn, int base, int nargs, int retReg, bool boundary) {
    push_script_frame(v, fn, base, nargs, retReg, boundary);
    report_call(v);
}
void push_script_frame(SQVM* v, const SQObject& fn, int base, int nargs, int retReg, bool boundary) {
    enter_frame(v, fn._unVal.pClosure, base, nargs, retReg, boundary);
}


// A suspended generator holds its `this` weakly.
static void hold_this_weakly(SQVM* v, SQGenerator* g) {
    Val& self = g->regs[0];
    if (!ISREFCOUNTED(self._type) || self._type == OT_WEAKREF) return;
    SQWeakRef* w = weakref_get(v->ss, self);
    if (g->weakThis != w) {
        obj_addref(w);
        if (g->weakThis) obj_release(g->weakThis);
        g->weakThis = w;
    }
    self = Val::Obj(OT_WEAKREF, w);
}

Val make_generator(SQVM* v, SQClosure* cl, int base) {
    SQGenerator* g = new SQGenerator();
    g->shared = v->ss;
    g->closure = cl;
    obj_addref(cl);
    int n = cl->proto->stacksize;
    g->regs.resize((size_t)n);
    for (int i = 0; i < n; i++) g->regs[i] = std::move(v->stack[base + i]);
    hold_this_weakly(v, g);
    gc_track(v->ss, g);
    return Val::Obj(OT_GENERATOR, g);
}

// Raises the error of a native's parameter check: the count, or the first
// argument whose type its mask does not admit.
[[noreturn]] static __attribute__((noinline)) void bad_native_params(SQVM* v, SQNativeClosure* nc, int base, int nargs) {
    int n = nc->nparamscheck;
    if ((n > 0 && nargs != n) || (n < 0 && nargs < -n))
        refuse_call(v, "wrong number of parameters", nc->name, "NATIVE", -1, nargs - 1, n > 0 ? n - 1 : -n - 1,
                    n > 0 ? n - 1 : -1);
    size_t m = nc->typecheck.size();
    for (size_t i = 0; i < m && (int)i < nargs; i++) {
        uint32_t mask = nc->typecheck[i];
        const Val& a = v->stack[base + (int)i];
        if (!(mask & _RAW_TYPE((uint32_t)a._type))) {
            std::string exp;
            for (int bit = 0; bit < 18; bit++) {
                if (!(mask & (1u << bit))) continue;
                if (!exp.empty()) exp += "|";
                exp += type_name((SQObjectType)(1u << bit) == (SQObjectType)_RT_NULL ? OT_NULL : [&] {
                    switch (1u << bit) {
                    case _RT_INTEGER: return OT_INTEGER;
                    case _RT_FLOAT: return OT_FLOAT;
                    case _RT_BOOL: return OT_BOOL;
                    case _RT_STRING: return OT_STRING;
                    case _RT_TABLE: return OT_TABLE;
                    case _RT_ARRAY: return OT_ARRAY;
                    case _RT_USERDATA: return OT_USERDATA;
                    case _RT_CLOSURE: return OT_CLOSURE;
                    case _RT_NATIVECLOSURE: return OT_NATIVECLOSURE;
                    case _RT_GENERATOR: return OT_GENERATOR;
                    case _RT_USERPOINTER: return OT_USERPOINTER;
                    case _RT_THREAD: return OT_THREAD;
                    case _RT_FUNCPROTO: return OT_FUNCPROTO;
                    case _RT_CLASS: return OT_CLASS;
                    case _RT_INSTANCE: return OT_INSTANCE;
                    case _RT_WEAKREF: return OT_WEAKREF;
                    default: return OT_NULL;
                    }
                }());
            }
            vm_raisef(v, "parameter %d has an invalid type '%s' ; expected: '%s'", (int)i, type_name(a._type),
                      exp.c_str());
        }
    }
    __builtin_unreachable();  // only called when a check fails
}

// Checks the parameters of a native closure against its count and type masks.
// Every value has one raw type bit, so a mask of all ones admits anything.
static inline void check_native_params(SQVM* v, SQNativeClosure* nc, int base, int nargs) {
    int n = nc->nparamscheck;
    if (__builtin_expect((n > 0 && nargs != n) || (n < 0 && nargs < -n), 0)) bad_native_params(v, nc, base, nargs);
    int m = (int)nc->typecheck.size();
    if (m > nargs) m = nargs;
    const uint32_t* masks = nc->typecheck.data();
    const Val* args = v->stack + base;
    for (int i = 0; i < m; i++)
        if (__builtin_expect(!(masks[i] & _RAW_TYPE((uint32_t)args[i]._type)), 0)) bad_native_params(v, nc, base, nargs);
}

// True when no slot of [p, e) holds a reference. Four slots per step.
static inline bool no_references(const Val* p, const Val* e) {
    for (; e - p >= 4; p += 4)
        if ((p[0]._type | p[1]._type | p[2]._type | p[3]._type) & SQOBJECT_REF_COUNTED) return false;
    for (; p < e; ++p)
        if (p->_type & SQOBJECT_REF_COUNTED) return false;
    return true;
}

// The native's frame is gone before a handler sees its error: remember it.
static __attribute__((noinline, cold)) void mark_native_error(SQVM* v, SQNativeClosure* nc) {
    v->origin.nativeError.set(v->lasterror);
    v->origin.native = nc->name._type == OT_STRING ? V_STR(nc->name)->data : "unknown";
}

// Calls a native closure; result into stack[retReg] (or the vm_call target).
// The native sees its arguments from `base` with the top right above them;
// the references in the caller's slots above the arguments are released
// first, as a script frame releases what lies above it. Numbers there may
// stay: they are dead registers of the caller, and nothing reads above the
// top (sq_settop nulls what it exposes). Afterwards the top is back where it was.
__attribute__((noinline)) void call_native(SQVM* v, SQNativeClosure* nc, int base, int nargs, int retReg) {
    check_native_params(v, nc, base, nargs);
    if (__builtin_expect(v->ss->nativeDepth + v->frames.metas() >= kMaxNativeDepth, 0))
        vm_raise_str(v, "Native stack overflow");
    int savedTop = v->top;
    int argTop = base + nargs;
    int nout = (int)nc->outers.size();
    int need = argTop + nout + kNativeStackReserve;
    if (__builtin_expect(need >= v->stackSize, 0)) vm_raise_str(v, "stack overflow");
    if (__builtin_expect(v->stackInit < need, 0)) vm_ensureinit(v, need);
    size_t nframes = v->frames.size();
    Frame& f = v->frames.push();
    f.closure._type = OT_NATIVECLOSURE;
    f.closure._unVal.pNativeClosure = nc;
    obj_addref(nc);
    f.ip = nullptr;
    f.base = base;
    f.nargs = nargs;
    f.retReg = retReg;
    f.ntraps = (int)v->traps.size();
    f.boundary = false;
    f.meta = META_NONE;
    f.plain = false;
    v->ss->nativeDepth++;
    if (savedTop > argTop && no_references(v->stack + argTop, v->stack + savedTop)) v->top = argTop;
    else vm_droptop(v, argTop);
    if (nout) {
        for (int i = 0; i < nout; i++) v->stack[v->top++] = nc->outers[i];
    }
    if (nc->env) v->stack[base] = nc->env->target;
    SQInteger r;
    try {
        r = nc->f(v);
    } catch (...) {
        v->ss->nativeDepth--;
        while (v->frames.size() > nframes) v->frames.pop_back();
        vm_settop(v, savedTop > argTop ? savedTop : argTop);
        mark_native_error(v, nc);
        throw;
    }
    v->ss->nativeDepth--;
    Val result;
    if (r > 0) {
        int t = v->top - 1;
        // a value the native pushed is taken; an argument is copied, it stays the caller's
        if (t >= argTop) result = std::move(v->stack[t]);
        else if (t >= base) result = v->stack[t];
    }
    v->frames.pop_back();
    vm_droptop(v, argTop);
    if (savedTop > argTop) v->top = savedTop;
    if (r < 0) {
        mark_native_error(v, nc);
        throw ScriptError{};
    }
    if (retReg >= 0) v->stack[retReg] = std::move(result);
    else if (retReg == RET_VMVAL && t_retval) *t_retval = std::move(result);
}


void call_value(SQVM* v, int funcIdx, int nargs, int retReg, bool raiseerror) {
    Val fn = v->stack[funcIdx];
    int base = funcIdx + 1;
    switch (fn._type) {
    case OT_CLOSURE: {
        SQClosure* cl = V_CLOSURE(fn);
        setup_args(v, cl, base, nargs);
        if (cl->proto->generator) {
            Val g = make_generator(v, cl, base);
            store_result(v, retReg, std::move(g));
            return;
        }
        DepthGuard dg(v);
        int savedTop = v->top;
        Val result;
        Val* savedRet = t_retval;
        t_retval = &result;
        push_script_frame(v, fn, base, nargs, RET_VMVAL, true);  // a debug hook sees the call in the hooked loop
        try {
            vm_execute(v, (int)v->frames.size() - 1, raiseerror);
        } catch (...) {
            t_retval = savedRet;
            vm_settop(v, savedTop);
            throw;
        }
        t_retval = savedRet;
        if (v->suspendRequest) return;  // the thread keeps its frames; see thread_resume
        if (v->top < savedTop) v->top = savedTop;
        else vm_settop(v, savedTop);
        store_result(v, retReg, std::move(result));
        return;
    }
    case OT_NATIVECLOSURE: call_native(v, V_NCLOSURE(fn), base, nargs, retReg); return;
    case OT_CLASS: {
        SQClass* c = V_CLASS(fn);
        Val inst = Val::Obj(OT_INSTANCE, instance_new(v, c));
        if (!c->constructor.isNull()) {
            Val ctor = c->constructor;
            v->stack[base] = inst;
            Val savedFn = v->stack[funcIdx];
            v->stack[funcIdx] = ctor;
            call_value(v, funcIdx, nargs, RET_NONE, raiseerror);
            v->stack[funcIdx] = savedFn;
        }
        store_result(v, retReg, std::move(inst));
        return;
    }
    case OT_INSTANCE: case OT_TABLE: case OT_USERDATA: {
        Val mm;
        if (find_meta(v, fn, MM_CALL, mm)) {
            // _call(this = the object, original this, args...)
            int n = nargs + 1;
            vm_checkstack(v, v->top + n + 2);
            int at = v->top;
            v->stack[at] = mm;
            v->stack[at + 1] = fn;
            for (int i = 0; i < nargs; i++) v->stack[at + 2 + i] = v->stack[base + i];
            v->top = at + 2 + nargs;
            Val result;
            try {
                vm_call(v, at, n, &result, raiseerror);
            } catch (...) {
                vm_settop(v, at);
                throw;
            }
            vm_settop(v, at);
            store_result(v, retReg, std::move(result));
            return;
        }
        break;
    }
    default: break;
    }
    vm_raisef(v, "attempt to call '%s'", type_name(fn._type));
}

void vm_call(SQVM* v, int funcIdx, int nargs, Val* result, bool raiseerror) {
    Val* savedRet = t_retval;
    Val tmp;
    t_retval = &tmp;
    try {
        call_value(v, funcIdx, nargs, RET_VMVAL, raiseerror);
    } catch (...) {
        t_retval = savedRet;
        throw;
    }
    t_retval = savedRet;
    if (result) *result = std::move(tmp);
}

void vm_callv(SQVM* v, const SQObject& fn, const SQObject& self, const SQObject* args, int nargs, Val* result,
              bool raiseerror) {
    int at = v->top;
    vm_checkstack(v, at + nargs + 2 + 8);
    v->stack[at] = fn;
    v->stack[at + 1] = self;
    for (int i = 0; i < nargs; i++) v->stack[at + 2 + i] = args[i];
    v->top = at + 2 + nargs;
    try {
        vm_call(v, at, nargs + 1, result, raiseerror);
    } catch (...) {
        vm_settop(v, at);
        throw;
    }
    vm_settop(v, at);
}

// ---- generators ----------------------------------------------------------------
// Moves n values from src to dst, whose slots are all null (a suspended
// generator's registers while it runs, stack slots above top while it is
// suspended): the references change hands bitwise and src is left null.
static inline void relocate(Val* dst, Val* src, int n) {
    memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(Val) * (size_t)n);
    for (int i = 0; i < n; i++) {
        src[i]._type = OT_NULL;
        src[i]._unVal.pRefCounted = nullptr;
    }
}

// Pushes the frame of a suspended generator above the current top; its
// result (yielded or returned) goes to retReg.
void gen_push_frame(SQVM* v, SQGenerator* g, int retReg, bool boundary) {
    if (g->state == SQGenerator::DEAD) vm_raise_str(v, "resuming dead generator");
    if (g->state == SQGenerator::RUNNING) vm_raise_str(v, "resuming active generator");
    int n = (int)g->regs.size();
    int base = v->top + 1;
    vm_checkstack(v, base + n + 8);
    v->stack[base - 1] = Val::Obj(OT_CLOSURE, g->closure);
    relocate(v->stack + base, g->regs.data(), n);
    // a suspended generator holds its `this` weakly
    if (v->stack[base]._type == OT_WEAKREF) v->stack[base] = realval(v->stack[base]);
    while (SQOuter* o = g->openOuters) {
        g->openOuters = o->nextOpen;
        int off = (int)(o->ptr - g->regs.data());
        SQOuter** pp = &v->openOuters;
        int idx = base + off;
        while (*pp && (*pp)->index > idx) pp = &(*pp)->nextOpen;
        o->index = idx;
        o->ptr = &v->stack[idx];
        o->nextOpen = *pp;
        *pp = o;
    }
    int fi = (int)v->frames.size();
    Frame& f = enter_frame(v, g->closure, base, g->closure->proto->nparams, retReg, boundary);
    f.ip += g->pc;
    f.gen = g;
    f.plain = false;
    obj_addref(g);
    for (const Trap& t : g->traps) v->traps.push_back({fi, t.catchpc, t.reg, t.top + base});
    g->traps.clear();
    v->top = base + n;
    g->state = SQGenerator::RUNNING;
}

void gen_resume(SQVM* v, SQGenerator* g, Val& result) {
    DepthGuard dg(v);
    Val keep = Val::Obj(OT_GENERATOR, g);
    int savedTop = v->top;
    gen_push_frame(v, g, savedTop, true);  // the result lands in the closure slot below the frame
    try {
        vm_execute(v, (int)v->frames.size() - 1, false);
    } catch (...) {
        g->state = SQGenerator::DEAD;
        vm_settop(v, savedTop);
        throw;
    }
    result = std::move(v->stack[savedTop]);
    vm_settop(v, savedTop);
}

// Saves the running generator frame (the top frame) into its generator.
void gen_suspend(SQVM* v, Frame& f, const Instr* ip) {
    SQGenerator* g = f.gen;
    SQFunctionProto* p = g->closure->proto;
    int n = p->stacksize;
    g->regs.resize((size_t)n);
    relocate(g->regs.data(), v->stack + f.base, n);
    g->pc = (int)(ip - p->code.data());
    hold_this_weakly(v, g);
    int fi = (int)v->frames.size() - 1;
    while (!v->traps.empty() && v->traps.back().frame == fi) {
        Trap t = v->traps.back();
        v->traps.pop_back();
        g->traps.insert(g->traps.begin(), {0, t.catchpc, t.reg, t.top - f.base});
    }
    while (v->openOuters && v->openOuters->index >= f.base) {
        SQOuter* o = v->openOuters;
        v->openOuters = o->nextOpen;
        o->ptr = &g->regs[o->index - f.base];
        o->nextOpen = g->openOuters;
        g->openOuters = o;
    }
    g->state = SQGenerator::SUSPENDED;
}

// ---- threads ---------------------------------------------------------------------
// First call: nargs arguments (this first) with the function at stack[0] of t.
// Wakeup: nargs is 0 or 1 (the value suspend() returns).
void thread_resume(SQVM* caller, SQVM* t, int nargs, const Val* args, Val& result, bool throwIn,
                   bool propagate) {
    DepthGuard dg(caller);
    Val keep = Val::Obj(OT_THREAD, t);
    t->errorReported = false;
    struct ResumerGuard {
        SQVM* t;
        SQVM* saved;
        ~ResumerGuard() { t->resumer = saved; }
    } rg{t, t->resumer};
    t->resumer = propagate ? caller : nullptr;
    auto failed = [&]() {
        t->state = SQ_VMSTATE_IDLE;
        t->suspendRequest = false;
        Val err = t->lasterror;
        // errors raised before the thread's code ran (bad arguments) still reach its handler
        if (!t->errorReported) call_errorhandler(t, err);
        vm_settop(t, 0);
        t->frames.clear();
        t->traps.clear();
        caller->lasterror = err;
    };
    Val* savedRet = t_retval;
    try {
        if (t->state == SQ_VMSTATE_IDLE) {
            // args[0] is the function, then this and the arguments
            vm_settop(t, 0);
            vm_checkstack(t, nargs + 8);
            for (int i = 0; i < nargs; i++) t->stack[t->top++] = args[i];
            t->state = SQ_VMSTATE_RUNNING;
            vm_call(t, 0, nargs - 1, &result, true);
        } else {
            // suspended: the suspend() call receives the value, or the value is raised there
            if (throwIn) {
                t->lasterror = nargs > 0 ? args[0] : Val();
                t->pendingThrow = true;
            } else if (t->suspendRet >= 0) {
                t->stack[t->suspendRet] = nargs > 0 ? args[0] : Val();
            }
            t->state = SQ_VMSTATE_RUNNING;
            t->suspendRequest = false;
            t_retval = &result;
            vm_execute(t, 0, true);
            t_retval = savedRet;
        }
    } catch (ScriptError&) {
        t_retval = savedRet;
        failed();
        if (!propagate) {
            result.setNull();
            return;
        }
        throw;
    }
    if (t->suspendRequest) {
        t->suspendRequest = false;
        t->state = SQ_VMSTATE_SUSPENDED;
        result = std::move(t->suspendValue);
    } else {
        t->state = SQ_VMSTATE_IDLE;
        vm_settop(t, 0);
    }
}
