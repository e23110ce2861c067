// The interpreter loop, call frames, outers, generators and threads.
//
// Script-to-script calls do not recurse on the native stack: they push a
// frame and continue in the same loop. Native code re-entering the VM
// (metamethods, natives calling back, resuming generators) starts a nested
// loop; that depth is bounded by kMaxNativeDepth.
#include "vm.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// ---- stack -----------------------------------------------------------------------
// Slots above stackSize kept for the error handler, so that a stack overflow
// can still be reported.
constexpr int kErrorHandlerReserve = 2 * kNativeStackReserve;

SQVM* thread_new(SQShared* ss, int stacksize) {
    SQVM* v = new SQVM();
    v->ss = ss;
    v->stackSize = stacksize;
    v->stack = (Val*)malloc(sizeof(Val) * (size_t)(stacksize + kErrorHandlerReserve));
    if (!v->stack) throw std::bad_alloc();
    vm_ensureinit(v, 64);
    gc_track(ss, v);
    return v;
}

void vm_push_slow(SQVM* v, const SQObject& o) {
    if (v->top >= v->stackSize) return;
    vm_ensureinit(v, v->top + 1);
    v->stack[v->top++] = o;
}

void vm_settop(SQVM* v, int newtop) {
    if (newtop > v->stackSize) newtop = v->stackSize;
    vm_droptop(v, newtop);
}

void vm_stackoverflow(SQVM* v) { vm_raise_str(v, "stack overflow"); }

// ---- errors ----------------------------------------------------------------------
void vm_raise(SQVM* v, const SQObject& err) {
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
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    vm_raise_str(v, buf);
}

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
static void debugEvent(SQVM* v, int type, const Frame& f, int line) {
    if (v->inHook || !v->ss->debugInfo) return;
    const char* src = "NATIVE";
    const char* name = "unknown";
    if (f.closure._type == OT_CLOSURE) {
        SQFunctionProto* p = V_CLOSURE(f.closure)->proto;
        if (p->source._type == OT_STRING) src = V_STR(p->source)->data;
        if (p->name._type == OT_STRING) name = V_STR(p->name)->data;
    }
    // while the hook runs, its own code is not reported
    v->inHook = true;
    v->hooked = false;
    struct Reset {
        SQVM* v;
        ~Reset() {
            v->inHook = false;
            vm_updatehook(v);
        }
    } reset{v};
    if (v->nativeDebugHook) {
        v->nativeDebugHook(v, type, src, line, name);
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
static SQOuter* findOuter(SQVM* v, int idx) {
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

// Closing is rare next to the checks for it: the test stays in the caller.
static inline void closeOuters(SQVM* v, int level) {
    if (__builtin_expect(v->openOuters != nullptr, 0) && v->openOuters->index >= level) vm_close_outers(v, level);
}

// ---- frames ----------------------------------------------------------------------
enum { RET_NONE = -1, RET_VMVAL = -2 };
static thread_local Val* t_retval = nullptr;  // RET_VMVAL target for the innermost vm_call

// Raises the language's arity error `message` (its counts include `this`)
// and keeps which function refused the call: the callee has no frame yet,
// so only this record lets a traceback name it (sq_getrefusedcall).
// `passed`, `minimum` and `maximum` (-1: no limit) count without `this`.
[[noreturn]] static __attribute__((noinline)) void refuseCall(SQVM* v, const char* message, const Val& name,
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

[[noreturn]] static __attribute__((noinline, cold)) void wrongParams(SQVM* v, SQClosure* cl, int nargs) {
    SQFunctionProto* p = cl->proto;
    char message[96];
    if (p->varargs)
        snprintf(message, sizeof message, "wrong number of parameters (%d passed, at least %d required)", nargs,
                 p->nparams);
    else
        snprintf(message, sizeof message, "wrong number of parameters (%d passed, %d required)", nargs, p->nparams);
    const char* source = p->source._type == OT_STRING ? V_STR(p->source)->data : "unknown";
    refuseCall(v, message, p->name, source, p->firstLine, nargs - 1, p->nparams - p->ndefaults - 1,
               p->varargs ? -1 : p->nparams - 1);
}

// Prepares the registers of a script call whose arguments sit at stack[base ..
// base+nargs). Returns the generator when the closure is a generator function.
static void setupArgs(SQVM* v, SQClosure* cl, int base, int nargs) {
    SQFunctionProto* p = cl->proto;
    int np = p->nparams;
    if (nargs != np) {
        if (nargs < np) {
            int firstDefault = np - p->ndefaults;
            if (nargs < firstDefault) {
                wrongParams(v, cl, nargs);
            }
            for (int i = nargs; i < np; i++) v->stack[base + i] = cl->defaults[i - firstDefault];
        } else if (!p->varargs) {
            wrongParams(v, cl, nargs);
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

static void pushScriptFrame(SQVM* v, const SQObject& fn, int base, int nargs, int retReg, bool boundary);
static void pushScriptFrameHooked(SQVM* v, const SQObject& fn, int base, int nargs, int retReg, bool boundary) {
    pushScriptFrame(v, fn, base, nargs, retReg, boundary);
    v->hookLine = -1;
    debugEvent(v, 'c', v->frames.back(), V_CLOSURE(fn)->proto->firstLine);
}
// Pushes the frame of a script closure whose arguments are in place (see setupArgs).
static inline __attribute__((always_inline)) Frame& enterFrame(SQVM* v, SQClosure* cl, int base, int nargs,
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
    // top only rises: slots of the caller above the new frame are dead
    // temporaries, released when the caller's frame ends or reuses them
    int newtop = base + p->stacksize;
    if (newtop > v->top) v->top = newtop;
    return f;
}
static void pushScriptFrame(SQVM* v, const SQObject& fn, int base, int nargs, int retReg, bool boundary) {
    enterFrame(v, fn._unVal.pClosure, base, nargs, retReg, boundary);
}

// A call that setupArgs would leave as it is: exact arguments, no varargs, no
// generator, no bound env, and the registers already constructed.
static inline bool plainCall(SQVM* v, SQClosure* cl, int base, int nargs) {
    return cl->plainArgs == nargs && !cl->env && base + cl->proto->stacksize + 8 < v->stackInit;
}

// A suspended generator holds its `this` weakly.
static void holdThisWeakly(SQVM* v, SQGenerator* g) {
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

static Val makeGenerator(SQVM* v, SQClosure* cl, int base) {
    SQGenerator* g = new SQGenerator();
    g->shared = v->ss;
    g->closure = cl;
    obj_addref(cl);
    int n = cl->proto->stacksize;
    g->regs.resize((size_t)n);
    for (int i = 0; i < n; i++) g->regs[i] = std::move(v->stack[base + i]);
    holdThisWeakly(v, g);
    gc_track(v->ss, g);
    return Val::Obj(OT_GENERATOR, g);
}

// Runs metamethod `mm` of an instance as a frame of the running loop, with
// `this` = self and the given arguments; the frame's result goes to
// stack[retReg]. Only for a script function that is no generator, and only
// from the plain loop (the hooked loop keeps the nested call and its events).
// Such a frame stands for the nested call it replaces: it counts towards
// kMaxNativeDepth, no thread suspends through it, and an error handler sees
// the stack as the nested call would have left it (see handleError).
// False: nothing was done; the general path takes over.
static bool enterMeta(SQVM* v, const SQObject& self, MetaMethod mm, const SQObject* args, int nargs, int retReg,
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
    if (!plainCall(v, mc, at + 1, nargs + 1)) setupArgs(v, mc, at + 1, nargs + 1);
    Frame& f = enterFrame(v, mc, at + 1, nargs + 1, retReg, false);
    v->frames.setMeta(f, kind);
    return true;
}

// Raises the error of a native's parameter check: the count, or the first
// argument whose type its mask does not admit.
[[noreturn]] static __attribute__((noinline)) void badNativeParams(SQVM* v, SQNativeClosure* nc, int base, int nargs) {
    int n = nc->nparamscheck;
    if ((n > 0 && nargs != n) || (n < 0 && nargs < -n))
        refuseCall(v, "wrong number of parameters", nc->name, "NATIVE", -1, nargs - 1, n > 0 ? n - 1 : -n - 1,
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
static inline void checkNativeParams(SQVM* v, SQNativeClosure* nc, int base, int nargs) {
    int n = nc->nparamscheck;
    if (__builtin_expect((n > 0 && nargs != n) || (n < 0 && nargs < -n), 0)) badNativeParams(v, nc, base, nargs);
    int m = (int)nc->typecheck.size();
    if (m > nargs) m = nargs;
    const uint32_t* masks = nc->typecheck.data();
    const Val* args = v->stack + base;
    for (int i = 0; i < m; i++)
        if (__builtin_expect(!(masks[i] & _RAW_TYPE((uint32_t)args[i]._type)), 0)) badNativeParams(v, nc, base, nargs);
}

// True when no slot of [p, e) holds a reference. Four slots per step.
static inline bool noReferences(const Val* p, const Val* e) {
    for (; e - p >= 4; p += 4)
        if ((p[0]._type | p[1]._type | p[2]._type | p[3]._type) & SQOBJECT_REF_COUNTED) return false;
    for (; p < e; ++p)
        if (p->_type & SQOBJECT_REF_COUNTED) return false;
    return true;
}

// The native's frame is gone before a handler sees its error: remember it.
static __attribute__((noinline, cold)) void markNativeError(SQVM* v, SQNativeClosure* nc) {
    v->origin.nativeError.set(v->lasterror);
    v->origin.native = nc->name._type == OT_STRING ? V_STR(nc->name)->data : "unknown";
}

// Calls a native closure; result into stack[retReg] (or the vm_call target).
// The native sees its arguments from `base` with the top right above them;
// the references in the caller's slots above the arguments are released
// first, as a script frame releases what lies above it. Numbers there may
// stay: they are dead registers of the caller, and nothing reads above the
// top (sq_settop nulls what it exposes). Afterwards the top is back where it was.
__attribute__((noinline)) static void callNative(SQVM* v, SQNativeClosure* nc, int base, int nargs, int retReg) {
    checkNativeParams(v, nc, base, nargs);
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
    v->ss->nativeDepth++;
    if (savedTop > argTop && noReferences(v->stack + argTop, v->stack + savedTop)) v->top = argTop;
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
        markNativeError(v, nc);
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
        markNativeError(v, nc);
        throw ScriptError{};
    }
    if (retReg >= 0) v->stack[retReg] = std::move(result);
    else if (retReg == RET_VMVAL && t_retval) *t_retval = std::move(result);
}

// Calls a non-closure value (native, class, callable instance/table) or a
// closure from native code. Runs to completion.
static void callValue(SQVM* v, int funcIdx, int nargs, int retReg, bool raiseerror);

static inline void storeResult(SQVM* v, int retReg, Val&& val) {
    if (retReg >= 0) v->stack[retReg] = std::move(val);
    else if (retReg == RET_VMVAL && t_retval) *t_retval = std::move(val);
}

static void callValue(SQVM* v, int funcIdx, int nargs, int retReg, bool raiseerror) {
    Val fn = v->stack[funcIdx];
    int base = funcIdx + 1;
    switch (fn._type) {
    case OT_CLOSURE: {
        SQClosure* cl = V_CLOSURE(fn);
        setupArgs(v, cl, base, nargs);
        if (cl->proto->generator) {
            Val g = makeGenerator(v, cl, base);
            storeResult(v, retReg, std::move(g));
            return;
        }
        DepthGuard dg(v);
        int savedTop = v->top;
        Val result;
        Val* savedRet = t_retval;
        t_retval = &result;
        pushScriptFrame(v, fn, base, nargs, RET_VMVAL, true);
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
        storeResult(v, retReg, std::move(result));
        return;
    }
    case OT_NATIVECLOSURE: callNative(v, V_NCLOSURE(fn), base, nargs, retReg); return;
    case OT_CLASS: {
        SQClass* c = V_CLASS(fn);
        Val inst = Val::Obj(OT_INSTANCE, instance_new(v, c));
        if (!c->constructor.isNull()) {
            Val ctor = c->constructor;
            v->stack[base] = inst;
            Val savedFn = v->stack[funcIdx];
            v->stack[funcIdx] = ctor;
            callValue(v, funcIdx, nargs, RET_NONE, raiseerror);
            v->stack[funcIdx] = savedFn;
        }
        storeResult(v, retReg, std::move(inst));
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
            storeResult(v, retReg, std::move(result));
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
        callValue(v, funcIdx, nargs, RET_VMVAL, raiseerror);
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
static void pushGenFrame(SQVM* v, SQGenerator* g, int retReg, bool boundary) {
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
    Frame& f = enterFrame(v, g->closure, base, g->closure->proto->nparams, retReg, boundary);
    f.ip += g->pc;
    f.gen = g;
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
    pushGenFrame(v, g, savedTop, true);  // the result lands in the closure slot below the frame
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
static void gen_suspend(SQVM* v, Frame& f, const Instr* ip) {
    SQGenerator* g = f.gen;
    SQFunctionProto* p = g->closure->proto;
    int n = p->stacksize;
    g->regs.resize((size_t)n);
    relocate(g->regs.data(), v->stack + f.base, n);
    g->pc = (int)(ip - p->code.data());
    holdThisWeakly(v, g);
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

// ---- the loop ----------------------------------------------------------------------
// Pops frames until n are left, closing their outers; a generator whose frame goes is dead.
static void unwindFrames(SQVM* v, int n) {
    while ((int)v->frames.size() > n) {
        Frame& f = v->frames.back();
        vm_close_outers(v, f.base);
        if (f.gen) f.gen->state = SQGenerator::DEAD;
        v->frames.pop_back();
    }
}

// `throw null` out of a _get / _set frame means "no such slot", unless a trap
// above that frame catches it first: the frame's caller then finishes the
// GETK / SETK that entered it, as after the nested call it stands for (a
// GETK looks in the instance default delegate, then in the root for an
// implicit this; otherwise the slot is missing). False: no frame catches it.
static bool slotMiss(SQVM* v, int entry) {
    if (!v->lasterror.isNull() || !v->frames.metas()) return false;
    int trapFrame = v->traps.empty() ? -1 : v->traps.back().frame;
    int k = (int)v->frames.size() - 1;
    while (k >= entry && k > trapFrame && v->frames[k].meta != META_SLOT_GET && v->frames[k].meta != META_SLOT_SET) k--;
    if (k < entry || k <= trapFrame) return false;
    bool isGet = v->frames[k].meta == META_SLOT_GET;
    unwindFrames(v, k);
    Frame& f = v->frames.back();
    SQClosure* cl = V_CLOSURE(f.closure);
    SQFunctionProto* p = cl->proto;
    vm_droptop(v, f.base + p->stacksize);
    const Instr& in = f.ip[-1];
    const Val* K = p->consts.data();
    if (!isGet) {
        const Val& key = K[in.b];
        if (!in.x || !vm_set(v, cl->root, key, v->stack[f.base + in.c], false)) raise_missing(v, key);
        return true;
    }
    const Val& key = K[in.c];
    const Val& d = v->ss->delegates[typeIndex(OT_INSTANCE)];
    Val* hit = key._type == OT_STRING && d._type == OT_TABLE ? table_find(V_TABLE(d), key) : nullptr;
    Val out;
    if (hit) out = *hit;
    else if (!in.x || !vm_get(v, cl->root, key, out, GF_NONE)) raise_missing(v, key);
    v->stack[f.base + in.a] = std::move(out);
    return true;
}

// GET / GETK past their fast paths: the full lookup, where names looked up
// in `this` (implicitThis) fall back to the closure's root table.
__attribute__((noinline)) static void getSlow(SQVM* v, SQClosure* cl, const SQObject& obj, const SQObject& key,
                                              bool implicitThis, Val& dst) {
    Val tmp;
    if (!vm_get(v, obj, key, tmp, GF_NONE) && (!implicitThis || !vm_get(v, cl->root, key, tmp, GF_NONE)))
        raise_missing(v, key);
    dst = std::move(tmp);
}

// SETK past its fast path: the full store, where a name missing in `this`
// (implicitThis) is written in the closure's root table when that has it.
__attribute__((noinline)) static void setSlow(SQVM* v, SQClosure* cl, const SQObject& obj, const SQObject& key,
                                              bool implicitThis, const SQObject& val) {
    if (!vm_set(v, obj, key, val, false) && (!implicitThis || !vm_set(v, cl->root, key, val, false)))
        raise_missing(v, key);
}

static bool handleError(SQVM* v, int entry, bool raiseerror) {
    for (;;) {
        try {
            if (slotMiss(v, entry)) return true;
            break;
        } catch (ScriptError&) {  // the finished instruction raised: that error is handled instead
        } catch (std::bad_alloc&) {
            v->lasterror = val_str(v->ss, kOutOfMemory);
        }
    }
    if (!v->traps.empty() && v->traps.back().frame >= entry) {
        Trap t = v->traps.back();
        v->traps.pop_back();
        unwindFrames(v, t.frame + 1);
        Frame& f = v->frames.back();
        SQFunctionProto* p = V_CLOSURE(f.closure)->proto;
        f.ip = p->code.data() + t.catchpc;
        vm_close_outers(v, f.base + p->stacksize);
        vm_settop(v, f.base + p->stacksize);
        v->stack[f.base + t.reg] = v->lasterror;
        return true;
    }
    if (raiseerror) {
        // a metamethod frame stands for a nested call, which unwinds its frames
        // before the error reaches the handler of this loop
        if (v->frames.metas()) {
            int m = (int)v->frames.size();
            for (int k = m - 1; k >= entry; k--)
                if (v->frames[k].meta) m = k;
            unwindFrames(v, m);
        }
        call_errorhandler(v, v->lasterror);
        v->errorReported = true;
    }
    unwindFrames(v, entry);  // the frames of this loop
    while (!v->traps.empty() && v->traps.back().frame >= entry) v->traps.pop_back();
    return false;
}

template <bool kHooked>
static bool run(SQVM* v, int entry);

void vm_execute(SQVM* v, int entry, bool raiseerror) {
    v->execDepth++;
    struct Dec {
        SQVM* v;
        ~Dec() { v->execDepth--; }
    } dec{v};
    for (;;) {
        try {
            if (v->pendingThrow) {  // wakeupthrow: raise at the suspension point
                v->pendingThrow = false;
                throw ScriptError{};
            }
            while (v->hooked ? run<true>(v, entry) : run<false>(v, entry)) {
            }
            return;
        } catch (ScriptError&) {
            if (!handleError(v, entry, raiseerror)) throw;
        } catch (std::bad_alloc&) {
            v->lasterror = val_str(v->ss, kOutOfMemory);
            if (!handleError(v, entry, raiseerror)) throw ScriptError{};
        }
    }
}

// Integer / and % of the arithmetic cases: inlined there (GCC keeps them
// out of the large loop otherwise), the errors out of line.
[[noreturn, gnu::noinline, gnu::cold]] static void raiseByZero(SQVM* v, const char* msg) { vm_raise_str(v, msg); }
[[gnu::always_inline]] static inline SQInteger idiv(SQVM* v, SQInteger a, SQInteger b) {
    if (b == 0) raiseByZero(v, "division by zero");
    if (b == -1) return (SQInteger)(0u - (uint32_t)a);
    return a / b;
}
[[gnu::always_inline]] static inline SQInteger imod(SQVM* v, SQInteger a, SQInteger b) {
    if (b == 0) raiseByZero(v, "modulo by zero");
    if (b == -1) return 0;
    return a % b;
}

static void doForeach(SQVM* v, Val* R, int a, bool& done);

static constexpr MetaMethod kArithMeta(int sym) {
    return sym == '+' ? MM_ADD : sym == '-' ? MM_SUB : sym == '*' ? MM_MUL : sym == '/' ? MM_DIV : MM_MOD;
}

// val_truthy with integers and bools, the usual conditions, behind one bit test.
static inline bool truthy(const Val& x) {
    if (x._type & (_RT_INTEGER | _RT_BOOL)) return V_INT(x) != 0;
    return val_truthy(x);
}

// vm_equal without the call unless an integer meets a float.
static inline bool valEqual(const Val& x, const Val& y) {
    if (x._type == OT_INTEGER && y._type == OT_INTEGER) return V_INT(x) == V_INT(y);
    if (x._type == y._type) return val_rawequal(x, y);
    if ((x._type & SQOBJECT_NUMERIC) && (y._type & SQOBJECT_NUMERIC)) return vm_equal(x, y);
    return false;
}

// Whether `x kind y` holds for a compare-and-jump (kind: 0 <, 1 <=, 2 >, 3 >=,
// 4 ==, 5 !=). ip is saved before a _cmp metamethod can run.
static inline bool compareHolds(SQVM* v, Frame* f, const Instr* ip, int kind, const Val& x, const Val& y) {
    if (kind >= 4) return valEqual(x, y) == (kind == 4);
    int c;
    if (x._type == OT_INTEGER && y._type == OT_INTEGER) {
        c = V_INT(x) < V_INT(y) ? -1 : V_INT(x) > V_INT(y) ? 1 : 0;
    } else {
        f->ip = ip;
        c = vm_compare(v, x, y);
    }
    // bit (sign of c, + 1) of the mask says whether the comparison holds; _cmp may return any integer
    static const uint8_t kHolds[4] = {1, 3, 4, 6};  // <, <=, >, >=
    int sign = c < 0 ? 0 : c > 0 ? 2 : 1;
    return (kHolds[kind] >> sign) & 1;
}

// After a frame has been popped: hands its value on; true when the loop ends here.
static inline bool leaveFrame(SQVM* v, bool boundary, int retReg, Val& value) {
    if (!boundary) {
        Frame& cf = v->frames.back();
        int newtop = cf.base + V_CLOSURE(cf.closure)->proto->stacksize;
        vm_droptop(v, newtop);
    }
    storeResult(v, retReg, std::move(value));
    return boundary;
}

// kHooked: the variant that reports line events to a debug hook; the plain
// variant carries no per-instruction check and hands over (returns true)
// when a native call installs a hook.
template <bool kHooked>
static bool run(SQVM* v, int entry) {
    SQShared* ss = v->ss;
    Frame* f;
    SQClosure* cl;
    SQFunctionProto* p;
    const Instr* ip;
    Val* R;
    const Val* K;
#define LOADFRAME()                        \
    do {                                   \
        f = &v->frames.back();             \
        cl = V_CLOSURE(f->closure);        \
        p = cl->proto;                     \
        ip = f->ip;                        \
        R = v->stack + f->base;            \
        K = p->consts.data();              \
    } while (0)
    // Dispatch: every instruction jumps straight to the next one's case
    // through kLabels (one entry per opcode, in opcodes.h order); the
    // hooked variant goes round the loop instead, past the line check.
#define CASE(op) case op: L_##op:
    static void* const kLabels[] = {
#define X(n) &&L_OP_##n,
        SQ_OPCODES(X)
#undef X
    };
    // `i` names the instruction being run: it stays valid when ip moves on
    // (jumps, calls), and its operands are read from the code as needed.
    const Instr* cur;
#define i (*cur)
    LOADFRAME();
    for (;;) {
        if (kHooked && __builtin_expect(v->hooked, 0)) {
            int line = p->lineAt((int)(ip - p->code.data()));
            if (line != v->hookLine) {
                v->hookLine = line;
                f->ip = ip + 1;
                debugEvent(v, 'l', *f, line);
            }
        }
        cur = ip++;
        // ip is saved (f->ip = ip) by every instruction that can raise or call out
        switch (i.op) {
        CASE(OP_LOADK) R[i.a] = K[i.b]; break;
        CASE(OP_LOADINT) R[i.a].setInt(i.sbx()); break;
        CASE(OP_LOADNULL)
            for (int k = 0; k < i.b; k++) R[i.a + k].setNull();
            break;
        CASE(OP_LOADBOOL) R[i.a].setBool(i.b != 0); break;
        CASE(OP_MOVE) R[i.a] = R[i.b]; break;
        CASE(OP_LOADROOT) R[i.a] = cl->root; break;
        CASE(OP_LOADCONSTT) R[i.a] = ss->consts; break;
        CASE(OP_GETOUTER) R[i.a] = *cl->outers[i.b]->ptr; break;
        CASE(OP_SETOUTER) *cl->outers[i.a]->ptr = R[i.b]; break;
        // a method call's callee and this: this goes first into its register
        // (a temporary above the object), then the lookup runs as GET / GETK
        CASE(OP_SELF) R[i.a + 1] = R[i.b]; goto L_OP_GET;
        CASE(OP_SELFK) R[i.a + 1] = R[i.b]; goto L_OP_GETK;
        CASE(OP_GET) f->ip = ip; {
            // hits in an array or a table are read in place; misses, other
            // types and metamethods take vm_get. The table probe is a call:
            // inlined here it costs every other instruction of the loop.
            const Val &obj = R[i.b], &key = R[i.c];
            if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
                SQArray* a = V_ARRAY(obj);
                if ((uint32_t)V_INT(key) < (uint32_t)a->v.size()) {
                    R[i.a] = realval(a->v[(uint32_t)V_INT(key)]);
                    break;
                }
            } else if (obj._type == OT_TABLE) {
                if (Val* hit = table_find_slot(V_TABLE(obj), key)) {
                    R[i.a] = realval(*hit);
                    break;
                }
            }
            getSlow(v, cl, R[i.b], R[i.c], i.x, R[i.a]);
            break;
        }
        CASE(OP_GETK) f->ip = ip; {
            const Val& obj = R[i.b];
            if (obj._type == OT_TABLE) {
                if (Val* hit = table_find(V_TABLE(obj), K[i.c])) {
                    R[i.a] = realval(*hit);
                    break;
                }
            } else if (obj._type == OT_INSTANCE) {
                SQInstance* in = V_INST(obj);
                SQInteger desc = member_desc(p, cur, in->cls, K[i.c]);
                if (desc >= 0) {
                    R[i.a] = realval((desc & 1) ? in->cls->values[desc >> 1] : in->fields[desc >> 1]);
                    break;
                }
                if (!kHooked && enterMeta(v, obj, MM_GET, &K[i.c], 1, f->base + i.a, META_SLOT_GET)) {
                    LOADFRAME();
                    break;
                }
                // a name in a method that is not a member: with no _get, the
                // built-in methods of instances, then the root table (as vm_get)
                if (i.x && in->cls->metas[MM_GET].isNull() && cl->root._type == OT_TABLE) {
                    SQTable* dd = default_delegate(ss, OT_INSTANCE);
                    if (!dd || !table_find_slot(dd, K[i.c])) {
                        if (Val* hit = table_find_slot(V_TABLE(cl->root), K[i.c])) {
                            R[i.a] = realval(*hit);
                            break;
                        }
                    }
                }
            } else if (Val* m = builtin_method(ss, obj, K[i.c])) {
                R[i.a] = *m;
                break;
            }
            getSlow(v, cl, obj, K[i.c], i.x, R[i.a]);
            break;
        }
        CASE(OP_SET) f->ip = ip; {
            const Val &obj = R[i.a], &key = R[i.b];
            if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
                SQArray* a = V_ARRAY(obj);
                if ((uint32_t)V_INT(key) < (uint32_t)a->v.size()) {
                    a->v[(uint32_t)V_INT(key)] = R[i.c];
                    break;
                }
            } else if (obj._type == OT_TABLE) {
                if (Val* hit = table_find_slot(V_TABLE(obj), key)) {
                    *hit = R[i.c];
                    break;
                }
            }
            vm_set_or_throw(v, obj, key, R[i.c]);
            break;
        }
        CASE(OP_SETK) f->ip = ip; {
            const Val& obj = R[i.a];
            if (obj._type == OT_TABLE) {
                if (Val* hit = table_find(V_TABLE(obj), K[i.b])) {
                    *hit = R[i.c];
                    break;
                }
            } else if (obj._type == OT_INSTANCE) {
                SQInstance* in = V_INST(obj);
                SQInteger desc = member_desc(p, cur, in->cls, K[i.b]);
                if (desc >= 0 && !(desc & 1)) {
                    in->fields[desc >> 1] = R[i.c];  // only fields are written through an instance
                    break;
                }
                if (!kHooked) {
                    const SQObject args[2] = {K[i.b], R[i.c]};
                    if (enterMeta(v, obj, MM_SET, args, 2, RET_NONE, META_SLOT_SET)) {
                        LOADFRAME();
                        break;
                    }
                }
            }
            setSlow(v, cl, obj, K[i.b], i.x, R[i.c]);
            break;
        }
        CASE(OP_NEWSLOT) f->ip = ip;
            if (i.x && R[i.a]._type != OT_TABLE) vm_set_or_throw(v, R[i.a], R[i.b], R[i.c]);
            else vm_newslot(v, R[i.a], R[i.b], R[i.c], false);
            break;
        CASE(OP_NEWMEMBER) f->ip = ip; {
            if (R[i.a]._type != OT_CLASS) vm_raise_str(v, "trying to add a member to a non-class");
            Val attrs;
            if (i.x & 2) attrs = R[i.b - 1];
            class_newmember(v, V_CLASS(R[i.a]), R[i.b], R[i.c], (i.x & 2) ? &attrs : nullptr, (i.x & 1) != 0);
            break;
        }
        CASE(OP_DELETE) f->ip = ip; {
            Val old;
            vm_delete(v, R[i.b], R[i.c], old);
            R[i.a] = std::move(old);
            break;
        }
        // arithmetic: integer and float cases inline, everything else in vm_arith.
        // ip is saved only on the paths that can raise or call a metamethod.
#define NUMVAL(o) ((o)._type == OT_INTEGER ? (SQFloat)V_INT(o) : V_FLT(o))
#define ARITH(opname, sym, lhs, rhs, intexpr, fop)                                         \
    CASE(opname) {                                                                        \
        const Val &x = lhs, &y = rhs;                                                     \
        if (x._type == OT_INTEGER && y._type == OT_INTEGER) {                             \
            uint32_t a_ = (uint32_t)V_INT(x), b_ = (uint32_t)V_INT(y);                    \
            (void)a_; (void)b_;                                                           \
            R[i.a].setInt(intexpr);                                                       \
        } else if (fop && (x._type & y._type & SQOBJECT_NUMERIC)) {                       \
            SQFloat fx = NUMVAL(x), fy = NUMVAL(y);                                       \
            R[i.a].setFloat(sym == '+' ? fx + fy : sym == '-' ? fx - fy : sym == '*' ? fx * fy : fx / fy); \
        } else if (!kHooked && x._type == OT_INSTANCE && (sym != '+' || y._type != OT_STRING) && \
                   (f->ip = ip, enterMeta(v, x, kArithMeta(sym), &y, 1, f->base + i.a))) { \
            LOADFRAME();                                                                  \
        } else {                                                                          \
            f->ip = ip;                                                                   \
            Val t;                                                                        \
            vm_arith(v, sym, x, y, t);                                                    \
            R[i.a] = std::move(t);                                                        \
        }                                                                                 \
        break;                                                                            \
    }
#define IDIV (f->ip = ip, idiv(v, V_INT(x), V_INT(y)))
#define IMOD (f->ip = ip, imod(v, V_INT(x), V_INT(y)))
        ARITH(OP_ADD, '+', R[i.b], R[i.c], (SQInteger)(a_ + b_), true)
        ARITH(OP_ADDK, '+', R[i.b], K[i.c], (SQInteger)(a_ + b_), true)
        ARITH(OP_KADD, '+', K[i.c], R[i.b], (SQInteger)(a_ + b_), true)
        ARITH(OP_SUB, '-', R[i.b], R[i.c], (SQInteger)(a_ - b_), true)
        ARITH(OP_SUBK, '-', R[i.b], K[i.c], (SQInteger)(a_ - b_), true)
        ARITH(OP_KSUB, '-', K[i.c], R[i.b], (SQInteger)(a_ - b_), true)
        ARITH(OP_MUL, '*', R[i.b], R[i.c], (SQInteger)(a_ * b_), true)
        ARITH(OP_MULK, '*', R[i.b], K[i.c], (SQInteger)(a_ * b_), true)
        ARITH(OP_KMUL, '*', K[i.c], R[i.b], (SQInteger)(a_ * b_), true)
        ARITH(OP_DIV, '/', R[i.b], R[i.c], IDIV, true)
        ARITH(OP_DIVK, '/', R[i.b], K[i.c], IDIV, true)
        ARITH(OP_KDIV, '/', K[i.c], R[i.b], IDIV, true)
        ARITH(OP_MOD, '%', R[i.b], R[i.c], IMOD, false)
        ARITH(OP_MODK, '%', R[i.b], K[i.c], IMOD, false)
#undef IDIV
#undef IMOD
#undef NUMVAL
#undef ARITH
        // bitwise operators: integers inline, everything else (errors) in vm_bitwise
#define BITWISE(opname, baseop, rhs, intexpr)                                              \
    CASE(opname) {                                                                        \
        const Val &x = R[i.b], &y = rhs;                                                  \
        if (x._type == OT_INTEGER && y._type == OT_INTEGER) {                             \
            uint32_t a_ = (uint32_t)V_INT(x), b_ = (uint32_t)V_INT(y);                    \
            (void)a_;                                                                     \
            R[i.a].setInt((SQInteger)(intexpr));                                          \
            break;                                                                        \
        }                                                                                 \
        f->ip = ip;                                                                       \
        Val t;                                                                            \
        vm_bitwise(v, baseop, x, y, t);                                                   \
        R[i.a] = std::move(t);                                                            \
        break;                                                                            \
    }
        BITWISE(OP_BAND, OP_BAND, R[i.c], a_ & b_)
        BITWISE(OP_BANDK, OP_BAND, K[i.c], a_ & b_)
        BITWISE(OP_BOR, OP_BOR, R[i.c], a_ | b_)
        BITWISE(OP_BORK, OP_BOR, K[i.c], a_ | b_)
        BITWISE(OP_BXOR, OP_BXOR, R[i.c], a_ ^ b_)
        BITWISE(OP_BXORK, OP_BXOR, K[i.c], a_ ^ b_)
        BITWISE(OP_SHL, OP_SHL, R[i.c], a_ << (b_ & 31))
        BITWISE(OP_SHLK, OP_SHL, K[i.c], a_ << (b_ & 31))
        BITWISE(OP_SHR, OP_SHR, R[i.c], V_INT(x) >> (b_ & 31))
        BITWISE(OP_SHRK, OP_SHR, K[i.c], V_INT(x) >> (b_ & 31))
        BITWISE(OP_USHR, OP_USHR, R[i.c], a_ >> (b_ & 31))
        BITWISE(OP_USHRK, OP_USHR, K[i.c], a_ >> (b_ & 31))
#undef BITWISE
        // comparisons: integers inline; ip is saved before a _cmp metamethod can run
#define COMPARE(opname, test)                                                              \
    CASE(opname) {                                                                        \
        const Val &x = R[i.b], &y = R[i.c];                                               \
        int c;                                                                            \
        if (x._type == OT_INTEGER && y._type == OT_INTEGER)                               \
            c = V_INT(x) < V_INT(y) ? -1 : V_INT(x) > V_INT(y) ? 1 : 0;                   \
        else                                                                              \
            c = (f->ip = ip, vm_compare(v, x, y));                                        \
        test;                                                                             \
        break;                                                                            \
    }
        CASE(OP_EQ) R[i.a].setBool(valEqual(R[i.b], R[i.c])); break;
        CASE(OP_NE) R[i.a].setBool(!valEqual(R[i.b], R[i.c])); break;
        COMPARE(OP_LT, R[i.a].setBool(c < 0))
        COMPARE(OP_LE, R[i.a].setBool(c <= 0))
        COMPARE(OP_GT, R[i.a].setBool(c > 0))
        COMPARE(OP_GE, R[i.a].setBool(c >= 0))
        COMPARE(OP_CMP3, R[i.a].setInt(c))
#undef COMPARE
        CASE(OP_NOT) R[i.a].setBool(!truthy(R[i.b])); break;
        CASE(OP_NEG) f->ip = ip; {
            if (!kHooked && R[i.b]._type == OT_INSTANCE && enterMeta(v, R[i.b], MM_UNM, nullptr, 0, f->base + i.a)) {
                LOADFRAME();
                break;
            }
            Val t;
            vm_neg(v, R[i.b], t);
            R[i.a] = std::move(t);
            break;
        }
        CASE(OP_BNOT) f->ip = ip; {
            const Val& x = R[i.b];
            if (x._type != OT_INTEGER) vm_raisef(v, "attempt to perform a bitwise op on a %s", type_name(x._type));
            R[i.a].setInt(~V_INT(x));
            break;
        }
        CASE(OP_TYPEOF) f->ip = ip; {
            Val t;
            vm_typeof(v, R[i.b], t);
            R[i.a] = std::move(t);
            break;
        }
        CASE(OP_CLONE) f->ip = ip; {
            Val t;
            vm_clone(v, R[i.b], t);
            R[i.a] = std::move(t);
            break;
        }
        CASE(OP_IN) f->ip = ip; R[i.a].setBool(vm_in(v, R[i.b], R[i.c])); break;
        CASE(OP_INSTANCEOF) f->ip = ip; R[i.a].setBool(vm_instanceof(v, R[i.b], R[i.c])); break;
        CASE(OP_JMP) ip += i.sbx(); break;
        CASE(OP_JZ)
            if (!truthy(R[i.a])) ip += i.sbx();
            break;
        CASE(OP_JNZ)
            if (truthy(R[i.a])) ip += i.sbx();
            break;
        CASE(OP_JCMP) {
            if (compareHolds(v, f, ip, i.x & 7, R[i.a], R[i.b]) != (i.x >> 3)) ip++;
            else ip += 1 + ip->sbx();
            break;
        }
        CASE(OP_JCMPK) {
            if (compareHolds(v, f, ip, i.x & 7, R[i.a], K[i.b]) != (i.x >> 3)) ip++;
            else ip += 1 + ip->sbx();
            break;
        }
        CASE(OP_NEWTABLE) f->ip = ip;
            R[i.a] = Val::Obj(OT_TABLE, table_new(ss, i.b));
            gc_checkdebt(ss);
            break;
        CASE(OP_NEWARRAY) f->ip = ip; {
            SQArray* a = array_new(ss, 0);
            a->v.reserve(i.b);
            R[i.a] = Val::Obj(OT_ARRAY, a);
            gc_checkdebt(ss);
            break;
        }
        CASE(OP_APPEND) V_ARRAY(R[i.a])->v.push_back(R[i.b]); break;
        CASE(OP_NEWCLASS) f->ip = ip; {
            SQClass* base = nullptr;
            if (i.b != NOREG) {
                if (R[i.b]._type != OT_CLASS) vm_raise_str(v, "trying to inherit from a " + std::string(type_name(R[i.b]._type)));
                base = V_CLASS(R[i.b]);
            }
            Val attrs;
            if (i.c != NOREG) attrs = R[i.c];
            Val c = Val::Obj(OT_CLASS, class_new(v, base, attrs));
            R[i.a] = std::move(c);
            break;
        }
        CASE(OP_CLOSURE) f->ip = ip; {
            SQFunctionProto* cp = p->children[i.b];
            SQClosure* nc = closure_new(ss, cp);
            Val c = Val::Obj(OT_CLOSURE, nc);
            nc->outers.reserve(cp->outers.size());
            for (const OuterInfo& oi : cp->outers) {
                SQOuter* o = oi.fromLocal ? findOuter(v, f->base + oi.index) : cl->outers[oi.index];
                obj_addref(o);
                nc->outers.push_back(o);
            }
            if (i.c != NOREG)
                for (int k = 0; k < cp->ndefaults; k++) nc->defaults.push_back(R[i.c + k]);
            nc->root = ss->root;
            R[i.a] = std::move(c);
            gc_checkdebt(ss);
            break;
        }
        CASE(OP_BINDENV) f->ip = ip; {
            const Val& env = R[i.b];
            if (env._type != OT_TABLE && env._type != OT_CLASS && env._type != OT_INSTANCE)
                vm_raise_str(v, "invalid environment");
            SQClosure* src = V_CLOSURE(R[i.a]);
            SQWeakRef* w = weakref_get(ss, env);
            obj_addref(w);
            if (src->env) obj_release(src->env);
            src->env = w;
            break;
        }
        CASE(OP_CALL) f->ip = ip;
        do_call: {
            f->ip = ip;
            int fa = f->base + i.a;
            const Val& fn = v->stack[fa];
            int ret = f->base + i.c;
            if (fn._type == OT_CLOSURE) {
                SQClosure* ncl = V_CLOSURE(fn);
                SQFunctionProto* np = ncl->proto;
                int nb = fa + 1;
                // the common call: exact arguments, no varargs, no bound env, the
                // registers already constructed; the frame is entered right here
                if (plainCall(v, ncl, nb, i.b) && !(kHooked && v->hooked)) {
                    f = &enterFrame(v, ncl, nb, i.b, ret, false);
                    cl = ncl;
                    p = np;
                    ip = f->ip;
                    R = v->stack + nb;
                    K = np->consts.data();
                    break;
                }
            }
            if (fn._type == OT_CLOSURE && !V_CLOSURE(fn)->proto->generator) {
                setupArgs(v, V_CLOSURE(fn), fa + 1, i.b);
                if (kHooked && v->hooked) pushScriptFrameHooked(v, fn, fa + 1, i.b, ret, false);
                else pushScriptFrame(v, fn, fa + 1, i.b, ret, false);
                LOADFRAME();
                break;
            }
            if (fn._type == OT_CLASS && V_CLASS(fn)->constructor._type == OT_CLOSURE &&
                !V_CLOSURE(V_CLASS(fn)->constructor)->proto->generator) {
                // the constructor runs in this loop; its frame returns the instance
                // (the instance holds the class, which holds the constructor)
                SQClass* k = V_CLASS(fn);
                SQClosure* cc = V_CLOSURE(k->constructor);
                v->stack[fa + 1] = Val::Obj(OT_INSTANCE, instance_new(v, k));
                v->stack[fa] = k->constructor;
                gc_checkdebt(ss);
                if (!plainCall(v, cc, fa + 1, i.b)) {
                    Val inst = v->stack[fa + 1];
                    setupArgs(v, cc, fa + 1, i.b);
                    v->stack[fa + 1] = std::move(inst);  // a bound env does not replace the new instance
                }
                enterFrame(v, cc, fa + 1, i.b, ret, false).nargs = -i.b;  // negative: a constructor frame, returns this
                LOADFRAME();
                break;
            }
            if (fn._type == OT_NATIVECLOSURE && V_NCLOSURE(fn)->unaryFloat && i.b == 2 && !(kHooked && v->hooked)) {
                // sqrt, sin and the like on a number: no frame, the function itself
                const Val& x = v->stack[fa + 2];
                if (x._type == OT_FLOAT || x._type == OT_INTEGER) {
                    SQFloat a = x._type == OT_FLOAT ? x._unVal.fFloat : (SQFloat)x._unVal.nInteger;
                    v->stack[ret].setFloat(V_NCLOSURE(fn)->unaryFloat(a));
                    break;
                }
            }
            int savedTop = v->top;
            if (fn._type == OT_NATIVECLOSURE) {
                // frames keep their addresses and the stack does not move: f, R and K stay valid
                callNative(v, V_NCLOSURE(fn), fa + 1, i.b, ret);
                if (__builtin_expect(v->top != savedTop, 0)) {
                    if (v->top < savedTop) v->top = savedTop;
                    else vm_settop(v, savedTop);
                }
                gc_checkdebt(ss);
                if (__builtin_expect(v->suspendRequest, 0)) goto suspend_call;
                if (!kHooked && v->hooked) return true;  // a hook was installed: continue in the hooked loop
                break;
            }
            callValue(v, fa, i.b, ret, false);
            if (v->top < savedTop) v->top = savedTop;
            else vm_settop(v, savedTop);
            if (v->suspendRequest) {
            suspend_call:
                if (v->execDepth > 1 || v == ss->mainVM || v->frames.metas()) {
                    v->suspendRequest = false;
                    v->suspendValue.setNull();
                    vm_raise_str(v, "cannot suspend through native calls/metamethods");
                }
                v->state = SQ_VMSTATE_SUSPENDED;
                v->suspendRet = ret;
                return false;
            }
            LOADFRAME();
            if (!kHooked && v->hooked) return true;  // a hook was installed: continue in the hooked loop
            break;
        }
        CASE(OP_TAILCALL) f->ip = ip; {
            int fa = f->base + i.a;
            Val fn = v->stack[fa];
            if (fn._type == OT_CLOSURE && !V_CLOSURE(fn)->proto->generator && !f->gen && f->nargs >= 0) {
                // replacing the running closure can free it and the code `i` points into
                const int nargs = i.b;
                int base = f->base;
                closeOuters(v, base);
                for (int k = 0; k < nargs; k++) v->stack[base + k] = std::move(v->stack[fa + 1 + k]);
                for (int k = nargs; k < p->stacksize; k++) v->stack[base + k].setNull();
                v->stack[base - 1] = fn;
                if (!plainCall(v, V_CLOSURE(fn), base, nargs)) setupArgs(v, V_CLOSURE(fn), base, nargs);
                f->closure = fn;
                f->ip = V_CLOSURE(fn)->proto->code.data();
                f->nargs = nargs;
                int newtop = base + V_CLOSURE(fn)->proto->stacksize;
                if (newtop > v->top) v->top = newtop;
                else vm_settop(v, newtop);
                LOADFRAME();
                break;
            }
            // anything else runs as a plain call; the RETURN after this instruction hands on its value
            goto do_call;
        }
        CASE(OP_RETURN) f->ip = ip; {
            if (kHooked && v->hooked) {
                debugEvent(v, 'r', *f, p->lineAt((int)(ip - p->code.data()) - 1));
                v->hookLine = -1;
            }
            // outers are closed first: they keep their values, and the result can then be moved out
            closeOuters(v, f->base);
            Val value;
            if (f->nargs < 0) value = std::move(R[0]);
            else if (i.x) value = std::move(R[i.a]);
            int retReg = f->retReg;
            bool boundary = f->boundary;
            if (f->gen) f->gen->state = SQGenerator::DEAD;
            if ((int)v->traps.size() != f->ntraps) v->traps.resize(f->ntraps);
            v->frames.pop_back();
            if (boundary) {
                storeResult(v, retReg, std::move(value));
                return false;
            }
            LOADFRAME();
            vm_droptop(v, f->base + p->stacksize);
            if (retReg >= 0) v->stack[retReg] = std::move(value);
            break;
        }
        CASE(OP_YIELD) f->ip = ip; {
            if (!f->gen) vm_raise_str(v, "yield outside a generator");
            Val value;
            if (i.x) value = R[i.a];
            int retReg = f->retReg;
            bool boundary = f->boundary;
            gen_suspend(v, *f, ip);
            v->frames.pop_back();
            if (leaveFrame(v, boundary, retReg, value)) return false;
            LOADFRAME();
            break;
        }
        CASE(OP_RESUME) f->ip = ip; {
            if (R[i.b]._type != OT_GENERATOR)
                vm_raise_str(v, "trying to resume a '" + std::string(type_name(R[i.b]._type)) + "',only genenerator can be resumed");
            pushGenFrame(v, V_GEN(R[i.b]), f->base + i.a, false);
            LOADFRAME();
            break;
        }
        CASE(OP_FOREACH) f->ip = ip; {
            if (R[i.a]._type == OT_ARRAY) {  // as doForeach, without the call
                SQArray* arr = V_ARRAY(R[i.a]);
                Val& it = R[i.a + 1];
                uint32_t n = it.isNull() ? 0 : (uint32_t)V_INT(it);
                if (n >= arr->v.size()) {
                    ip += i.sbx();
                    break;
                }
                R[i.a + 2].setInt((SQInteger)n);
                R[i.a + 3] = realval(arr->v[n]);
                it.setInt((SQInteger)(n + 1));
                break;
            }
            if (R[i.a]._type == OT_GENERATOR) {
                // the generator runs as a frame of this loop; FOREACH runs again when it yields or ends
                SQGenerator* g = V_GEN(R[i.a]);
                Val& it = R[i.a + 1];
                SQInteger n = it.isNull() ? 0 : V_INT(it);
                if (n < 0) {  // back from the generator
                    n = -n - 1;
                    if (g->state == SQGenerator::DEAD) { ip += i.sbx(); break; }
                    R[i.a + 2].setInt(n);
                    it.setInt(n + 1);
                    break;
                }
                if (g->state == SQGenerator::DEAD) { ip += i.sbx(); break; }
                it.setInt(-n - 1);
                f->ip = ip - 1;
                pushGenFrame(v, g, f->base + i.a + 3, false);
                LOADFRAME();
                break;
            }
            bool done = false;
            doForeach(v, R, i.a, done);
            if (done) ip += i.sbx();
            break;
        }
        CASE(OP_PUSHTRAP)
            v->traps.push_back({(int)v->frames.size() - 1, (int)(ip - p->code.data()) + i.sbx(), i.a, v->top});
            break;
        CASE(OP_POPTRAP)
            for (int k = 0; k < i.b; k++) v->traps.pop_back();
            break;
        CASE(OP_THROW) f->ip = ip; vm_raise(v, R[i.a]);
        CASE(OP_CLOSE) closeOuters(v, f->base + i.a); break;
        CASE(OP_GETBASE)
            if (cl->base && cl->base->base) R[i.a] = Val::Obj(OT_CLASS, cl->base->base);
            else R[i.a].setNull();
            break;
        default: __builtin_unreachable();  // the compiler and the bytecode verifier emit only known opcodes
        }
        if (!kHooked) {
            cur = ip++;
            goto *kLabels[cur->op];
        }
    }
#undef i
#undef CASE
#undef LOADFRAME
}

static void doForeach(SQVM* v, Val* R, int a, bool& done) {
    Val& c = R[a];
    Val& it = R[a + 1];
    switch (c._type) {
    case OT_ARRAY: {
        SQArray* arr = V_ARRAY(c);
        SQInteger n = it.isNull() ? 0 : V_INT(it);
        if ((size_t)n >= arr->v.size()) { done = true; return; }
        R[a + 2].setInt(n);
        R[a + 3] = realval(arr->v[(size_t)n]);
        it.setInt(n + 1);
        return;
    }
    case OT_TABLE: {
        SQTable* t = V_TABLE(c);
        int n = it.isNull() ? 0 : V_INT(it);
        int s = table_next(t, n);
        if (s < 0) { done = true; return; }
        R[a + 2] = t->nodes[s].key;
        R[a + 3] = realval(t->nodes[s].val);
        it.setInt(s + 1);
        return;
    }
    case OT_STRING: {
        SQString* s = V_STR(c);
        SQInteger n = it.isNull() ? 0 : V_INT(it);
        if (n >= s->len) { done = true; return; }
        R[a + 2].setInt(n);
        R[a + 3].setInt((SQInteger)(signed char)s->data[n]);
        it.setInt(n + 1);
        return;
    }
    case OT_GENERATOR: {
        SQGenerator* g = V_GEN(c);
        if (g->state == SQGenerator::DEAD) { done = true; return; }
        SQInteger n = it.isNull() ? 0 : V_INT(it);
        Val keep = c, val;
        gen_resume(v, g, val);
        if (g->state == SQGenerator::DEAD) { done = true; return; }
        R[a + 2].setInt(n);
        R[a + 3] = std::move(val);
        R[a + 1].setInt(n + 1);
        return;
    }
    case OT_INSTANCE: case OT_CLASS: {
        Val mm;
        if (c._type == OT_INSTANCE && find_meta(v, c, MM_NEXTI, mm)) {
            Val keep = c, next;
            Val prev = it;
            vm_callv(v, mm, keep, &prev, 1, &next);
            if (next.isNull()) { done = true; return; }
            Val value;
            if (!vm_get(v, keep, next, value, GF_NONE)) vm_raise_str(v, "_nexti returned an invalid idx");
            R[a + 1] = next;
            R[a + 2] = next;
            R[a + 3] = std::move(value);
            return;
        }
        if (c._type == OT_INSTANCE) vm_raise_str(v, "_nexti failed");
        SQClass* cls = V_CLASS(c);
        int n = it.isNull() ? 0 : V_INT(it);
        int s = table_next(cls->members, n);
        if (s < 0) { done = true; return; }
        Val key = cls->members->nodes[s].key;
        Val value;
        if (c._type == OT_CLASS) class_get(cls, key, value);
        else instance_get(V_INST(c), key, value);
        R[a + 2] = std::move(key);
        R[a + 3] = std::move(value);
        R[a + 1].setInt(s + 1);
        return;
    }
    default: break;
    }
    vm_raisef(v, "cannot iterate %s", type_name(c._type));
}
