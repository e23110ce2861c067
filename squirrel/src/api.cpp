// The embedding API. No function here lets a ScriptError escape: failures
// become SQ_ERROR with the error value in the VM's last error.
#include <cstdio>
#include <string>

#include "compiler.h"
#include "baselib.h"
#include "calls.h"
#include "classes.h"
#include "gc.h"
#include "ops.h"
#include "vm.h"

// Gives a host program access to the VM through a value stack: operands are pushed, an operation
// names its target by stack index, and results are pushed back. Indices are resolved by apiBase,
// absIdx and at, so the same index means a different slot depending on which frame is running.
// State lives partly in the thread v (stack, frames, last error) and partly in v->ss, which
// related threads share (root, registry and constant tables, print functions, scratch buffer). A
// session starts with sq_open, loads code with a compile function, runs it with sq_call and ends
// with sq_close, after which handles from that state are dead.
#define API_TRY try {
// Expands to code that names v, so the enclosing function must call its VM parameter that. The
// ScriptError branch sets no message itself: whatever threw must already have stored the error
// value in lasterror.
#define API_CATCH                              \
    }                                          \
    catch (ScriptError&) { return SQ_ERROR; } \
    catch (std::bad_alloc&) { return outOfMemory(v); }

// An allocation failed: the error the script sees, as the loop raises it.
static SQRESULT outOfMemory(SQVM* v) {
    // Building the message string may itself need memory. If that fails too, the error value
    // becomes null, so the caller still gets SQ_ERROR and no exception leaves this handler.
    try {
        v->lasterror = val_str(v->ss, kOutOfMemory);
    } catch (std::bad_alloc&) {
        v->lasterror.setNull();
    }
    return SQ_ERROR;
}

// Finds the absolute slot that index 1 refers to. With no frames it is slot 0, and inside a native
// function it is that function's frame base, which keeps the caller's slots out of reach of
// positive indices. When a script frame is innermost and no hook base is set, the base equals the
// top, so sq_gettop reports 0.
static int apiBase(SQVM* v) {
    if (v->frames.empty()) return 0;
    const Frame& f = v->frames.back();
    if (f.closure._type == OT_NATIVECLOSURE) return f.base;
    return v->hookBase >= 0 ? v->hookBase : v->top;  // a native debug hook's slots start where the top was
}

// Positive indices count from the base, the others from the top. With base 10 and top 13, index 1
// gives slot 10, 3 gives 12, -1 gives 12 and -3 gives 10. Index 0 gives 13, the first slot past
// the top, which at treats as outside.
static int absIdx(SQVM* v, SQInteger idx) { return idx > 0 ? apiBase(v) + (int)idx - 1 : v->top + (int)idx; }
// What an index outside the stack reads: a null.
static __attribute__((noinline)) Val& outside() {
    // Reset to null on each call, because callers get a mutable reference and could have written
    // to it. One object per thread is shared by such reads, so two outside indices yield the same
    // address.
    static thread_local Val dummy;
    dummy.setNull();
    return dummy;
}
// Returns a reference into the live stack, so its content changes once that slot is popped or
// overwritten. Functions below that pop or push before they finish with a value copy it into a Val
// first.
static inline Val& at(SQVM* v, SQInteger idx) {
    int i = absIdx(v, idx);
    if (__builtin_expect(i < 0 || i >= v->top, 0)) return outside();
    return v->stack[i];
}

// Records the message and returns SQ_ERROR, so a failing path can be written as one return
// statement. It does not touch the stack: operands stay where they are unless the caller has
// already popped them.
static SQRESULT fail(SQVM* v, const char* msg) {
    v->lasterror = val_str(v->ss, msg);
    return SQ_ERROR;
}

// ---- virtual machine -------------------------------------------------------------
HSQUIRRELVM sq_open(SQInteger initialstacksize) {
    (void)initialstacksize;
    // The requested stack size is ignored in favour of kDefaultStackSize. The root, registry and
    // constant tables are created before baselib_register runs, so the library is registered into
    // a state that already has them.
    SQShared* ss = shared_new();
    SQVM* v = thread_new(ss, kDefaultStackSize);
    obj_addref(v);  // held by the shared state
    ss->mainVM = v;
    ss->root = Val::Obj(OT_TABLE, table_new(ss));
    ss->registry = Val::Obj(OT_TABLE, table_new(ss));
    ss->consts = Val::Obj(OT_TABLE, table_new(ss));
    baselib_register(v);
    return v;
}

// The new thread shares friendvm's state and starts with copies of its error handler and foreign
// pointer, so later changes to either on one thread don't reach the other. The thread is pushed on
// friendvm's stack and that value is what holds it: keep it there, or take a reference with
// sq_addref, for as long as the returned pointer is used.
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize) {
    (void)initialstacksize;
    SQVM* t = thread_new(friendvm->ss, kDefaultStackSize);
    t->errorHandler = friendvm->errorHandler;
    t->foreign = friendvm->foreign;
    vm_push(friendvm, Val::Obj(OT_THREAD, t));
    return t;
}

// Takes the value on top as the handler and pops it; its type isn't checked here. With nothing on
// the stack the old handler stays.
void sq_seterrorhandler(HSQUIRRELVM v) {
    if (v->top > 0) {
        v->errorHandler = v->stack[v->top - 1];
        vm_pop(v);
    }
}

// Tears down the whole shared state, whichever of its threads is passed in. The order matters: the
// main thread's stack, frames and traps and the shared tables let go of their values first, then
// the collector frees what it tracks, then the main thread goes, and strings are freed last
// because the objects before them may still refer to them.
void sq_close(HSQUIRRELVM v) {
    // Read before anything is freed, since v itself may be one of the threads that gc_freeall
    // destroys.
    SQShared* ss = v->ss;
    SQVM* m = ss->mainVM;
    ss->closing = true;
    vm_settop(m, 0);
    m->frames.clear();
    m->traps.clear();
    ss->root.setNull();
    ss->registry.setNull();
    ss->consts.setNull();
    for (Val& d : ss->delegates) d.setNull();
    m->errorHandler.setNull();
    m->lasterror.setNull();
    gc_freeall(ss);
    // Gives back the reference that sq_open took on behalf of the shared state.
    obj_release(m);
    ss->strConstructor.setNull();
    for (Val& s : ss->threadStates) s.setNull();
    for (int i = 0; i < MM_COUNT; i++) obj_release(ss->metaNames[i]);
    // strings still referenced from outside (leaked handles) go with the state
    for (SQString*& b : ss->strBuckets) {
        // The bucket head is moved to the next string before the current one is freed, so the
        // chain link is never read from released memory.
        while (b) {
            SQString* s = b;
            b = s->hnext;
            free(s);
        }
    }
    gc_unregister(ss);
    delete ss;
}

// The foreign pointer and the VM release hook belong to one thread. The shared variants and the
// print functions are stored in the shared state, so setting them through one thread changes them
// for its siblings as well.
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->foreign = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->foreign; }
void sq_setsharedforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->ss->sharedForeign = p; }
SQUserPointer sq_getsharedforeignptr(HSQUIRRELVM v) { return v->ss->sharedForeign; }
void sq_setvmreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook) { v->releaseHook = hook; }
SQRELEASEHOOK sq_getvmreleasehook(HSQUIRRELVM v) { return v->releaseHook; }
void sq_setsharedreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook) { v->ss->sharedHook = hook; }
SQRELEASEHOOK sq_getsharedreleasehook(HSQUIRRELVM v) { return v->ss->sharedHook; }
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc) {
    v->ss->printfn = printfunc;
    v->ss->errfn = errfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return v->ss->printfn; }
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) { return v->ss->errfn; }

// Suspension from native code isn't supported: this call and sq_wakeupvm fail whatever the state
// of the VM, leaving only their message as the last error.
SQRESULT sq_suspendvm(HSQUIRRELVM v) { return fail(v, "cannot suspend the VM from native code"); }
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool, SQBool, SQBool, SQBool) { return fail(v, "the VM is not suspended"); }
SQInteger sq_getvmstate(HSQUIRRELVM v) { return v->state; }
SQInteger sq_getversion(void) { return SQUIRREL_VERSION_NUMBER; }

// ---- compiler ----------------------------------------------------------------------
static SQRESULT compileText(HSQUIRRELVM v, std::string src, const SQChar* sourcename, SQBool raiseerror) {
    // Common path of both compile functions: compiles against the current constant table and
    // pushes a closure on success. On failure nothing is pushed.
    std::string name = sourcename ? sourcename : "unnamed";
    CompileResult r = sq_compile_source(v->ss, V_TABLE(v->ss->consts), std::move(src), name);
    if (!r.proto) {
        // The handler needs both raiseerror and an installed callback, but the last error is set
        // either way. It is set after the callback returns, so nothing the callback does can
        // replace the compile error the caller will read.
        if (raiseerror && v->ss->compilerErr) v->ss->compilerErr(v, r.error.c_str(), name.c_str(), r.line, r.col);
        v->lasterror = val_str(v->ss, r.error.data(), (SQInteger)r.error.size());
        return SQ_ERROR;
    }
    SQClosure* c = closure_new(v->ss, r.proto);
    // The closure keeps the root table that is current now. A later sq_setroottable doesn't
    // redirect closures that were compiled earlier.
    c->root = v->ss->root;
    // Drops the compiler's own reference to the prototype; from here the closure is what keeps it
    // alive.
    obj_release(r.proto);
    vm_push(v, Val::Obj(OT_CLOSURE, c));
    return SQ_OK;
}

// Pulls the source one character at a time until the reader returns 0, so the reader must return 0
// at its end; another value, such as -1, is taken as one more character. A zero byte therefore
// can't be part of source read this way, while sq_compilebuffer with an explicit size accepts one.
SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror) {
    std::string src;
    for (;;) {
        SQInteger c = read(p);
        if (c == 0) break;
        src += (char)c;
    }
    return compileText(v, std::move(src), sourcename, raiseerror);
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror) {
    // A negative size asks for the length up to the terminating NUL. With an explicit size the
    // buffer needs no terminator, which is how the command-line interpreter passes a file's raw
    // bytes.
    if (size < 0) size = (SQInteger)strlen(s);
    return compileText(v, std::string(s, (size_t)size), sourcename, raiseerror);
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { v->ss->debugInfo = enable != 0; }
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) { v->ss->notifyAll = enable != 0; }
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { v->ss->compilerErr = f; }

// ---- stack ------------------------------------------------------------------------------
void sq_push(HSQUIRRELVM v, SQInteger idx) {
    // Copied out first, so the push works from a value of its own and not from a reference into
    // the stack it is changing.
    Val x = at(v, idx);
    vm_push(v, x);
}
// Stops at the frame's base, so asking for too many values empties this function's part of the
// stack and leaves the caller's slots alone.
void sq_pop(HSQUIRRELVM v, SQInteger n) {
    int base = apiBase(v);
    while (n-- > 0 && v->top > base) vm_pop(v);
}
void sq_poptop(HSQUIRRELVM v) { sq_pop(v, 1); }
// Closes the gap by moving each value above it down one slot: removing index 2 from a, b, c leaves
// a, c. Negative indices to values above the removed one now refer to the same values, positive
// ones shift by one. An index outside the stack is ignored.
void sq_remove(HSQUIRRELVM v, SQInteger idx) {
    int i = absIdx(v, idx);
    if (i < 0 || i >= v->top) return;
    for (int k = i; k < v->top - 1; k++) v->stack[k] = std::move(v->stack[k + 1]);
    vm_pop(v);
}
SQInteger sq_gettop(HSQUIRRELVM v) { return v->top - apiBase(v); }
void sq_settop(HSQUIRRELVM v, SQInteger newtop) {
    // The new top counts from the base: with base 10, a request for 3 sets the absolute top to 13.
    // It is clamped to between 0 and one less than the stack size, without reporting an error.
    int t = apiBase(v) + (int)newtop;
    if (t < 0) t = 0;
    if (t >= v->stackSize) t = v->stackSize - 1;
    if (t < v->top) vm_settop(v, t);
    else {
        // slots above the top may keep stale numbers (see callNative): the new ones read null
        vm_ensureinit(v, t);
        for (int i = v->top; i < t; i++) v->stack[i].setNull();
        v->top = t;
    }
}
// Checks for room but reserves nothing and never grows the stack. One slot is kept spare: with a
// stack of 1024 and the top at 1000, 23 more values are accepted and 24 are refused.
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize) {
    if (v->top + nsize >= v->stackSize) return fail(v, "stack overflow");
    return SQ_OK;
}
// Compares the value below the top with the top value and leaves both in place. The result 0 means
// that they compare equal or that the comparison raised an error.
SQInteger sq_cmp(HSQUIRRELVM v) {
    try {
        return vm_compare(v, at(v, -2), at(v, -1));
    } catch (ScriptError&) {
        return 0;
    }
}
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx) { vm_push(dest, at(src, idx)); }

// ---- object creation ---------------------------------------------------------------------
SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
    // Header and payload share one allocation, so the payload lives exactly as long as the object.
    // calloc zeroes it, and the placement new then sets up the header; the recorded size counts
    // payload bytes only.
    void* mem = calloc(1, sizeof(SQUserData) + size);
    SQUserData* u = new (mem) SQUserData();
    u->shared = v->ss;
    u->size = (SQInteger)size;
    gc_track(v->ss, u);
    vm_push(v, Val::Obj(OT_USERDATA, u));
    return u->data;
}
void sq_newtable(HSQUIRRELVM v) { vm_push(v, Val::Obj(OT_TABLE, table_new(v->ss))); }
void sq_newtableex(HSQUIRRELVM v, SQInteger cap) { vm_push(v, Val::Obj(OT_TABLE, table_new(v->ss, cap))); }
void sq_newarray(HSQUIRRELVM v, SQInteger size) {
    vm_push(v, Val::Obj(OT_ARRAY, array_new(v->ss, size < 0 ? 0 : size)));
}
// Captures the top nfreevars values as free variables and replaces them with the closure. Their
// order is kept: after pushing a and b, free variable 0 is a and 1 is b. The closure starts
// without an argument check or a name, which sq_setparamscheck and sq_setnativeclosurename can
// add.
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
    SQNativeClosure* c = native_new(v->ss, func, nullptr, 0, nullptr);
    Val cv = Val::Obj(OT_NATIVECLOSURE, c);
    int n = (int)nfreevars;
    // Limits the captured values to those of the current frame, so a count that is too large can't
    // take the caller's slots.
    if (n > v->top - apiBase(v)) n = v->top - apiBase(v);
    for (int i = v->top - n; i < v->top; i++) c->outers.push_back(v->stack[i]);
    vm_settop(v, v->top - n);
    vm_push(v, cv);
}
// Works on the native closure on top of the stack and leaves it there, so it is called right after
// sq_newclosure.
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
    Val& o = at(v, -1);
    if (o._type != OT_NATIVECLOSURE) return fail(v, "native closure expected");
    SQNativeClosure* c = V_NCLOSURE(o);
    c->nparamscheck = (int)nparamscheck;
    if (typemask) {
        if (!compile_typemask(typemask, c->typecheck)) return fail(v, "invalid typemask");
        // SQ_MATCHTYPEMASKSTRING derives the argument count from the mask, so a mask that compiles
        // to two entries requires two, the environment object included. Without a mask there is
        // nothing to count, and the branch below falls back to 0.
        if (nparamscheck == SQ_MATCHTYPEMASKSTRING) c->nparamscheck = (int)c->typecheck.size();
    } else {
        c->typecheck.clear();
        if (nparamscheck == SQ_MATCHTYPEMASKSTRING) c->nparamscheck = 0;
    }
    return SQ_OK;
}
// Builds a new closure bound to the table, class or instance on top and pushes it in place of that
// environment. The original closure at idx isn't changed.
SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx) {
    Val fn = at(v, idx);
    Val env = at(v, -1);
    if (env._type != OT_TABLE && env._type != OT_CLASS && env._type != OT_INSTANCE)
        return fail(v, "invalid environment");
    // The environment is held weakly, so binding doesn't keep it alive. The reference taken on the
    // weak object passes to the new closure's env, which is why the branch that creates no closure
    // has to release it.
    SQWeakRef* w = weakref_get(v->ss, env);
    obj_addref(w);
    Val out;
    if (fn._type == OT_CLOSURE) {
        SQClosure* s = V_CLOSURE(fn);
        SQClosure* c = closure_new(v->ss, s->proto);
        // The outer variable objects themselves are shared, so an assignment to a captured
        // variable through one closure is seen by the other. The native branch copies the captured
        // values, and there the two closures go their own ways.
        for (SQOuter* o : s->outers) { obj_addref(o); c->outers.push_back(o); }
        c->defaults = s->defaults;
        c->root = s->root;
        c->base = s->base;
        if (c->base) obj_addref(c->base);
        c->env = w;
        c->plainArgs = -1;
        out = Val::Obj(OT_CLOSURE, c);
    } else if (fn._type == OT_NATIVECLOSURE) {
        SQNativeClosure* s = V_NCLOSURE(fn);
        SQNativeClosure* c = native_new(v->ss, s->f, nullptr, s->nparamscheck, nullptr);
        c->typecheck = s->typecheck;
        c->outers = s->outers;
        c->name = s->name;
        c->env = w;
        out = Val::Obj(OT_NATIVECLOSURE, c);
    } else {
        obj_release(w);
        return fail(v, "the target is not a closure");
    }
    vm_pop(v);
    vm_push(v, out);
    return SQ_OK;
}
// Replaces the root table of the closure itself, not of a copy, so it takes effect for whoever
// else holds that closure. The table is popped on success and stays on the stack on failure.
SQRESULT sq_setclosureroot(HSQUIRRELVM v, SQInteger idx) {
    Val fn = at(v, idx);
    Val root = at(v, -1);
    if (root._type != OT_TABLE) return fail(v, "invalid type");
    if (fn._type == OT_CLOSURE) V_CLOSURE(fn)->root = root;
    else if (fn._type == OT_NATIVECLOSURE) V_NCLOSURE(fn)->root = root;
    else return fail(v, "invalid type");
    vm_pop(v);
    return SQ_OK;
}
SQRESULT sq_getclosureroot(HSQUIRRELVM v, SQInteger idx) {
    Val fn = at(v, idx);
    // A closure without a root of its own reports the shared root table that is current at the
    // time of the query.
    if (fn._type == OT_CLOSURE) vm_push(v, V_CLOSURE(fn)->root.isNull() ? v->ss->root : V_CLOSURE(fn)->root);
    else if (fn._type == OT_NATIVECLOSURE) vm_push(v, V_NCLOSURE(fn)->root.isNull() ? v->ss->root : V_NCLOSURE(fn)->root);
    else return fail(v, "invalid type");
    return SQ_OK;
}
// A null pointer pushes a null value instead of an empty string. A negative length means up to the
// NUL; with an explicit length the text may contain NUL bytes.
void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
    if (!s) { vm_push(v, Val()); return; }
    vm_push(v, val_str(v->ss, s, len < 0 ? (SQInteger)strlen(s) : len));
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { vm_push(v, Val::Float(f)); }
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { vm_push(v, Val::Int(n)); }
void sq_pushbool(HSQUIRRELVM v, SQBool b) { vm_push(v, Val::Bool(b != 0)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { vm_push(v, Val::UserPtr(p)); }
void sq_pushnull(HSQUIRRELVM v) { vm_push(v, Val()); }
void sq_pushthread(HSQUIRRELVM v, HSQUIRRELVM thread) { vm_push(v, Val::Obj(OT_THREAD, thread)); }
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return at(v, idx)._type; }
// The result goes to a separate value and is pushed only after vm_typeof returns, so an error
// raised on the way leaves the stack as it was. sq_tostring and sq_clone follow the same pattern.
SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx) {
    API_TRY
    Val o = at(v, idx), t;
    vm_typeof(v, o, t);
    vm_push(v, t);
    return SQ_OK;
    API_CATCH
}
// The unit depends on the type: bytes for strings and userdata, entries for tables, elements for
// arrays, and the declared user data size for classes and instances. Other types return the
// SQ_ERROR code in place of a size, so test for failure before using the number.
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
    const Val& o = at(v, idx);
    switch (o._type) {
    case OT_STRING: return V_STR(o)->len;
    case OT_TABLE: return (SQInteger)V_TABLE(o)->count;
    case OT_ARRAY: return (SQInteger)V_ARRAY(o)->v.size();
    case OT_USERDATA: return V_UD(o)->size;
    case OT_INSTANCE: return V_INST(o)->cls->udsize;
    case OT_CLASS: return V_CLASS(o)->udsize;
    default: return fail(v, "type not supported");
    }
}
// Strings use their stored hash, other counted objects their address, and plain values their raw
// bits. The type isn't mixed in, so values of different types can share a hash. An address-based
// hash is meaningful only while the object lives.
SQHash sq_gethash(HSQUIRRELVM v, SQInteger idx) {
    const Val& o = at(v, idx);
    if (o._type == OT_STRING) return V_STR(o)->hash;
    if (!ISREFCOUNTED(o._type)) return o._type == OT_USERPOINTER ? (SQHash)(uintptr_t)o._unVal.pUserPointer : (SQHash)o._unVal.raw;
    return (SQHash)(uintptr_t)o._unVal.pRefCounted;
}
SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx) {
    const Val& o = at(v, idx);
    if (o._type != OT_CLASS) return fail(v, "class expected");
    if (V_CLASS(o)->base) vm_push(v, Val::Obj(OT_CLASS, V_CLASS(o)->base));
    else vm_push(v, Val());
    return SQ_OK;
}
// Expects the instance below the class and leaves both on the stack. Operands of other types give
// false without setting an error.
SQBool sq_instanceof(HSQUIRRELVM v) {
    const Val &i = at(v, -2), &c = at(v, -1);
    if (i._type != OT_INSTANCE || c._type != OT_CLASS) return SQFalse;
    return class_isderived(V_INST(i)->cls, V_CLASS(c)) ? SQTrue : SQFalse;
}
SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx) {
    API_TRY
    Val o = at(v, idx), s;
    vm_tostring(v, o, s);
    vm_push(v, s);
    return SQ_OK;
    API_CATCH
}
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) { *b = val_truthy(at(v, idx)) ? SQTrue : SQFalse; }
// Hands out a pointer into the string object, valid while that string stays alive, so copy the
// text before popping the last reference. On another type the outputs aren't written and no
// message is set. The command-line interpreter relies on this by giving its message pointer a
// default before the call.
SQRESULT sq_getstringandsize(HSQUIRRELVM v, SQInteger idx, const SQChar** c, SQInteger* size) {
    const Val& o = at(v, idx);
    if (o._type != OT_STRING) return SQ_ERROR;
    *c = V_STR(o)->data;
    if (size) *size = V_STR(o)->len;
    return SQ_OK;
}
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) { return sq_getstringandsize(v, idx, c, nullptr); }
// Accepts floats and booleans as well. Floats are cut towards zero, so 2.9 gives 2 and -2.9 gives
// -2; true gives 1. A failure sets no message.
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
    const Val& o = at(v, idx);
    if (o._type == OT_INTEGER) { *i = V_INT(o); return SQ_OK; }
    if (o._type == OT_FLOAT) { *i = (SQInteger)V_FLT(o); return SQ_OK; }
    if (o._type == OT_BOOL) { *i = V_INT(o); return SQ_OK; }
    return SQ_ERROR;
}
// Integers are converted but booleans are refused, unlike in sq_getinteger. sq_objtofloat further
// down does take them.
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
    const Val& o = at(v, idx);
    if (o._type == OT_FLOAT) { *f = V_FLT(o); return SQ_OK; }
    if (o._type == OT_INTEGER) { *f = (SQFloat)V_INT(o); return SQ_OK; }
    return SQ_ERROR;
}
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
    const Val& o = at(v, idx);
    if (o._type != OT_BOOL) return SQ_ERROR;
    *b = V_INT(o) ? SQTrue : SQFalse;
    return SQ_OK;
}
// The pointer comes without a reference, so it is good only while something else holds the thread.
// The userdata pointer returned by sq_getuserdata is borrowed in the same way.
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread) {
    const Val& o = at(v, idx);
    if (o._type != OT_THREAD) return SQ_ERROR;
    *thread = V_THREAD(o);
    return SQ_OK;
}
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
    const Val& o = at(v, idx);
    if (o._type != OT_USERPOINTER) return SQ_ERROR;
    *p = o._unVal.pUserPointer;
    return SQ_OK;
}
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag) {
    const Val& o = at(v, idx);
    if (o._type != OT_USERDATA) return SQ_ERROR;
    if (p) *p = V_UD(o)->data;
    if (typetag) *typetag = V_UD(o)->typetag;
    return SQ_OK;
}
// Tags go on userdata and classes. An instance can't be tagged itself: its tag is read from its
// class.
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
    const Val& o = at(v, idx);
    if (o._type == OT_USERDATA) V_UD(o)->typetag = typetag;
    else if (o._type == OT_CLASS) V_CLASS(o)->typetag = typetag;
    else return fail(v, "invalid object type");
    return SQ_OK;
}
// Works on a raw object without a VM, so it has nowhere to record a message; sq_gettypetag adds
// one. An instance reports the tag of its own class only, and base classes aren't searched here as
// they are in sq_getinstanceup.
SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag) {
    switch (o->_type) {
    case OT_INSTANCE: *typetag = o->_unVal.pInstance->cls->typetag; return SQ_OK;
    case OT_USERDATA: *typetag = o->_unVal.pUserData->typetag; return SQ_OK;
    case OT_CLASS: *typetag = o->_unVal.pClass->typetag; return SQ_OK;
    default: return SQ_ERROR;
    }
}
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag) {
    if (SQ_FAILED(sq_getobjtypetag(&at(v, idx), typetag))) return fail(v, "invalid object type");
    return SQ_OK;
}
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
    const Val& o = at(v, idx);
    // Other types are ignored without an error. An instance's native part is created on demand, so
    // clearing the hook of an instance that has none is skipped to avoid creating it for nothing.
    if (o._type == OT_USERDATA) V_UD(o)->hook = hook;
    else if (o._type == OT_INSTANCE && (hook || V_INST(o)->native != NATIVE_NONE)) instance_native(V_INST(o), true)->hook = hook;
    else if (o._type == OT_CLASS) V_CLASS(o)->hook = hook;
}
SQRELEASEHOOK sq_getreleasehook(HSQUIRRELVM v, SQInteger idx) {
    const Val& o = at(v, idx);
    if (o._type == OT_USERDATA) return V_UD(o)->hook;
    if (o._type == OT_INSTANCE) {
        InstanceNative* native = instance_native(V_INST(o), false);
        return native ? native->hook : nullptr;
    }
    if (o._type == OT_CLASS) return V_CLASS(o)->hook;
    return nullptr;
}
// Returns one buffer that belongs to the shared state, so the next user on any of its threads
// overwrites the contents, and a larger request may move it. Finish with the data, or copy it,
// before calling something that may use the scratchpad.
SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize) {
    if (minsize < 0) minsize = 0;
    // The buffer grows but never shrinks here, and one extra byte leaves room for a terminator: a
    // request for 10 guarantees 11. A negative request counts as 0 and so returns the current
    // buffer.
    if (v->ss->scratch.size() < (size_t)minsize + 1) v->ss->scratch.resize((size_t)minsize + 1);
    return v->ss->scratch.data();
}

// Level 0 is the innermost frame. With three frames, level 0 is frames[2] and level 2 is
// frames[0]; level 3 gives null. The pointer goes stale as soon as a call or return changes the
// frame list.
static Frame* frameAt(SQVM* v, SQInteger level) {
    if (level < 0 || level >= (SQInteger)v->frames.size()) return nullptr;
    return &v->frames[v->frames.size() - 1 - (size_t)level];
}

// Describes script frames only and fails for native ones. The id is the address of the prototype,
// so closures made from the same function share it. The line is where the function begins; for the
// line being executed use sq_stackinfos.
SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi) {
    Frame* f = frameAt(v, level);
    if (!f || f->closure._type != OT_CLOSURE) return SQ_ERROR;
    SQFunctionProto* p = V_CLOSURE(f->closure)->proto;
    fi->funcid = p;
    fi->name = p->name._type == OT_STRING ? V_STR(p->name)->data : "unknown";
    fi->source = p->source._type == OT_STRING ? V_STR(p->source)->data : "unknown";
    fi->line = p->firstLine;
    return SQ_OK;
}
// Either output may be null. For a native closure the first value is its argument check setting,
// which is 0 when no check was set up, so it isn't always a real parameter count.
SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQInteger* nparams, SQInteger* nfreevars) {
    const Val& o = at(v, idx);
    if (o._type == OT_CLOSURE) {
        SQFunctionProto* p = V_CLOSURE(o)->proto;
        if (nparams) *nparams = p->nparams;
        if (nfreevars) *nfreevars = (SQInteger)p->outers.size();
        return SQ_OK;
    }
    if (o._type == OT_NATIVECLOSURE) {
        if (nparams) *nparams = V_NCLOSURE(o)->nparamscheck;
        if (nfreevars) *nfreevars = (SQInteger)V_NCLOSURE(o)->outers.size();
        return SQ_OK;
    }
    return fail(v, "the object is not a closure");
}
SQRESULT sq_getclosurename(HSQUIRRELVM v, SQInteger idx) {
    const Val& o = at(v, idx);
    if (o._type == OT_CLOSURE) vm_push(v, V_CLOSURE(o)->proto->name);
    else if (o._type == OT_NATIVECLOSURE) vm_push(v, V_NCLOSURE(o)->name);
    else return fail(v, "the object is not a closure");
    return SQ_OK;
}
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
    const Val& o = at(v, idx);
    if (o._type != OT_NATIVECLOSURE) return fail(v, "the object is not a nativeclosure");
    V_NCLOSURE(o)->name = val_str(v->ss, name);
    return SQ_OK;
}
SQRESULT sq_setnativeunaryfloat(HSQUIRRELVM v, SQInteger idx, SQUNARYFLOATFUNCTION f) {
    const Val& o = at(v, idx);
    if (o._type != OT_NATIVECLOSURE) return fail(v, "the object is not a nativeclosure");
    V_NCLOSURE(o)->unaryFloat = f;
    return SQ_OK;
}
SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
    const Val& o = at(v, idx);
    if (o._type != OT_INSTANCE) return fail(v, "the object is not a class instance");
    instance_native(V_INST(o), true)->up = p;
    return SQ_OK;
}
// Reads the pointer stored by sq_setinstanceup. An instance that never had one set succeeds with a
// null pointer, so success alone doesn't mean that the pointer can be used. With throwerror false
// a failure leaves the last error alone.
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag, SQBool throwerror) {
    const Val& o = at(v, idx);
    if (o._type != OT_INSTANCE) {
        if (throwerror) return fail(v, "the object is not a class instance");
        return SQ_ERROR;
    }
    SQInstance* i = V_INST(o);
    // The tag may match the instance's class or any of its bases: if B extends A and A carries the
    // tag, an instance of B is accepted. A null tag skips the check.
    if (typetag) {
        bool ok = false;
        for (SQClass* c = i->cls; c; c = c->base)
            if (c->typetag == typetag) { ok = true; break; }
        if (!ok) {
            if (throwerror) return fail(v, "invalid type tag");
            return SQ_ERROR;
        }
    }
    InstanceNative* native = instance_native(i, false);
    *p = native ? native->up : nullptr;
    return SQ_OK;
}
SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize) {
    const Val& o = at(v, idx);
    if (o._type != OT_CLASS) return fail(v, "the object is not a class");
    if (V_CLASS(o)->locked) return fail(v, "the class is locked");
    V_CLASS(o)->udsize = udsize < 0 ? 0 : udsize;
    return SQ_OK;
}
// With hasbase set, the base class is taken from the top and replaced by the new class. A value of
// another type is refused and stays on the stack.
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase) {
    API_TRY
    SQClass* base = nullptr;
    Val bv;
    if (hasbase) {
        bv = at(v, -1);
        if (bv._type != OT_CLASS) return fail(v, "invalid base type");
        base = V_CLASS(bv);
    }
    Val c = Val::Obj(OT_CLASS, class_new(v, base, Val()));
    if (hasbase) vm_pop(v);
    vm_push(v, c);
    return SQ_OK;
    API_CATCH
}
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
    const Val& o = at(v, idx);
    if (o._type != OT_CLASS) return fail(v, "the object is not a class");
    Val i = Val::Obj(OT_INSTANCE, instance_new(v, V_CLASS(o)));
    vm_push(v, i);
    return SQ_OK;
}

// Locates where a member's attributes are stored. A null key means the class itself. Otherwise the
// member table holds a descriptor whose lowest bit picks the array and whose remaining bits are
// the index: 5 means valueAttrs[2], 4 means fieldAttrs[2].
static Val* attrSlot(SQClass* c, const SQObject& key) {
    if (key._type == OT_NULL) return &c->attributes;
    Val* d = table_find(c->members, key);
    if (!d) return nullptr;
    SQInteger desc = V_INT(*d);
    return (desc & 1) ? &c->valueAttrs[desc >> 1] : &c->fieldAttrs[desc >> 1];
}
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx) {
    Val c = at(v, idx);
    if (c._type != OT_CLASS) return fail(v, "the object is not a class");
    Val key = at(v, -2), val = at(v, -1);
    Val* s = attrSlot(V_CLASS(c), key);
    if (!s) return fail(v, "wrong index");
    // The old attributes are copied before being overwritten, because they are the result: they
    // replace the key and value on the stack.
    Val old = *s;
    *s = val;
    vm_pop(v, 2);
    vm_push(v, old);
    return SQ_OK;
}
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx) {
    Val c = at(v, idx);
    if (c._type != OT_CLASS) return fail(v, "the object is not a class");
    Val key = at(v, -1);
    Val* s = attrSlot(V_CLASS(c), key);
    if (!s) return fail(v, "wrong index");
    Val r = *s;
    vm_pop(v);
    vm_push(v, r);
    return SQ_OK;
}
SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx) {
    const Val& o = at(v, idx);
    if (o._type != OT_INSTANCE) return fail(v, "the object is not a class instance");
    vm_push(v, Val::Obj(OT_CLASS, V_INST(o)->cls));
    return SQ_OK;
}
// Values that aren't reference counted, such as integers, are pushed unchanged, since they have no
// object whose lifetime a weak reference could follow.
void sq_weakref(HSQUIRRELVM v, SQInteger idx) {
    Val o = at(v, idx);
    if (ISREFCOUNTED(o._type)) vm_push(v, Val::Obj(OT_WEAKREF, weakref_get(v->ss, o)));
    else vm_push(v, o);
}
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t) {
    vm_push(v, v->ss->delegates[typeIndex(t)]);
    return SQ_OK;
}
// Turns a member name into a position so that later accesses skip the lookup by name. It splits
// the same descriptor as attrSlot: 7 becomes a static handle with index 3. The handle doesn't
// record its class, so used on an unrelated class it selects whatever is at that position.
SQRESULT sq_getmemberhandle(HSQUIRRELVM v, SQInteger idx, HSQMEMBERHANDLE* handle) {
    Val c = at(v, idx);
    if (c._type != OT_CLASS) return fail(v, "the object is not a class");
    Val key = at(v, -1);
    Val* d = table_find(V_CLASS(c)->members, key);
    if (!d) return fail(v, "wrong index");
    handle->_static = (V_INT(*d) & 1) ? SQTrue : SQFalse;
    handle->_index = V_INT(*d) >> 1;
    vm_pop(v);
    return SQ_OK;
}
// Resolves a handle to its storage. Static members live in the class even when reached through an
// instance, so writing one affects the other instances too. A non-static handle on a class
// addresses the field's default value.
static Val* handleSlot(SQVM* v, const Val& o, const HSQMEMBERHANDLE* h) {
    if (o._type == OT_INSTANCE) {
        SQInstance* i = V_INST(o);
        // The cast to size_t turns a negative index into a huge one, so a single comparison
        // rejects both ends of the range.
        if (h->_static) return (size_t)h->_index < i->cls->values.size() ? &i->cls->values[h->_index] : nullptr;
        return (size_t)h->_index < i->nfields ? &i->fields()[h->_index] : nullptr;
    }
    if (o._type == OT_CLASS) {
        SQClass* c = V_CLASS(o);
        if (h->_static) return (size_t)h->_index < c->values.size() ? &c->values[h->_index] : nullptr;
        return (size_t)h->_index < c->fieldDefaults.size() ? &c->fieldDefaults[h->_index] : nullptr;
    }
    (void)v;
    return nullptr;
}
SQRESULT sq_getbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle) {
    Val* s = handleSlot(v, at(v, idx), handle);
    if (!s) return fail(v, "wrong handle");
    vm_push(v, *s);
    return SQ_OK;
}
// Stores straight into the slot without going through vm_set. The value is popped on success and
// stays on the stack when the handle doesn't fit.
SQRESULT sq_setbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle) {
    Val* s = handleSlot(v, at(v, idx), handle);
    if (!s) return fail(v, "wrong handle");
    *s = at(v, -1);
    vm_pop(v);
    return SQ_OK;
}

// ---- object manipulation ---------------------------------------------------------------------
void sq_pushroottable(HSQUIRRELVM v) { vm_push(v, v->ss->root); }
void sq_pushregistrytable(HSQUIRRELVM v) { vm_push(v, v->ss->registry); }
void sq_pushconsttable(HSQUIRRELVM v) { vm_push(v, v->ss->consts); }
// Null is accepted here as well as a table. Closures that carry a root of their own keep it.
SQRESULT sq_setroottable(HSQUIRRELVM v) {
    Val t = at(v, -1);
    if (t._type != OT_TABLE && t._type != OT_NULL) return fail(v, "ivalid type");
    v->ss->root = t;
    vm_pop(v);
    return SQ_OK;
}
SQRESULT sq_setconsttable(HSQUIRRELVM v) {
    Val t = at(v, -1);
    // Must be a table, unlike the root, because the compile path reads the constant table as one
    // without checking its type.
    if (t._type != OT_TABLE) return fail(v, "ivalid type, expected table");
    v->ss->consts = t;
    vm_pop(v);
    return SQ_OK;
}
// Expects the key below the value on top and resolves idx while both are still there, so a target
// pushed just before them is -3. They are popped only on success; after an error the caller still
// has to clean them up.
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
    API_TRY
    Val self = at(v, idx), key = at(v, -2), val = at(v, -1);
    if (self._type != OT_TABLE && self._type != OT_CLASS) return fail(v, "invalid type");
    vm_newslot(v, self, key, val, bstatic != 0);
    vm_pop(v, 2);
    return SQ_OK;
    API_CATCH
}
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    API_TRY
    Val self = at(v, idx), key = at(v, -1), old;
    vm_delete(v, self, key, old);
    vm_pop(v);
    if (pushval) vm_push(v, old);
    return SQ_OK;
    API_CATCH
}
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
    API_TRY
    Val self = at(v, idx), key = at(v, -2), val = at(v, -1);
    vm_set_or_throw(v, self, key, val);
    vm_pop(v, 2);
    return SQ_OK;
    API_CATCH
}
// The key is consumed whether or not the slot exists, and the value takes its place only when
// found. If vm_get raises an error, the key is still on the stack.
static SQRESULT getSlot(HSQUIRRELVM v, SQInteger idx, int flags) {
    API_TRY
    Val self = at(v, idx), key = at(v, -1), out;
    bool found = vm_get(v, self, key, out, flags);
    vm_pop(v);
    if (!found) return fail(v, "the index doesn't exist");
    vm_push(v, out);
    return SQ_OK;
    API_CATCH
}
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) { return getSlot(v, idx, GF_NONE); }
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) { return getSlot(v, idx, GF_RAW); }
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
    API_TRY
    Val self = at(v, idx), key = at(v, -2), val = at(v, -1);
    // Popped before the checks, so key and value are consumed on failure as well, unlike in
    // sq_set. The copies taken above keep them usable.
    vm_pop(v, 2);
    if (key._type == OT_NULL) return fail(v, "null key");
    if (self._type == OT_TABLE) { table_set(V_TABLE(self), key, val); return SQ_OK; }
    if (self._type == OT_CLASS) {
        class_newmember(v, V_CLASS(self), key, val, nullptr, false, true, true);
        return SQ_OK;
    }
    if (!vm_set(v, self, key, val, true)) return fail(v, "the index doesn't exist");
    return SQ_OK;
    API_CATCH
}
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    API_TRY
    Val self = at(v, idx), key = at(v, -1), old;
    vm_delete(v, self, key, old, true);
    vm_pop(v);
    if (pushval) vm_push(v, old);
    return SQ_OK;
    API_CATCH
}
// Needs three values in the order key, value, attributes. Attributes have to be pushed even when
// there are none: a null there is passed on as absent. All three are popped on success.
static SQRESULT newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic, bool raw) {
    API_TRY
    Val self = at(v, idx);
    if (self._type != OT_CLASS) return fail(v, "new member only works with classes");
    Val key = at(v, -3), val = at(v, -2), attrs = at(v, -1);
    class_newmember(v, V_CLASS(self), key, val, attrs.isNull() ? nullptr : &attrs, bstatic != 0, raw);
    vm_pop(v, 3);
    return SQ_OK;
    API_CATCH
}
SQRESULT sq_newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) { return newmember(v, idx, bstatic, false); }
SQRESULT sq_rawnewmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) { return newmember(v, idx, bstatic, true); }
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
    Val a = at(v, idx);
    if (a._type != OT_ARRAY) return fail(v, "the object is not an array");
    V_ARRAY(a)->v.push_back(at(v, -1));
    vm_pop(v);
    return SQ_OK;
}
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    Val a = at(v, idx);
    if (a._type != OT_ARRAY) return fail(v, "the object is not an array");
    auto& vec = V_ARRAY(a)->v;
    if (vec.empty()) return fail(v, "empty array");
    // Moved out before the element is removed, so the value survives to be pushed. An empty array
    // is an error, not a null result.
    Val last = std::move(vec.back());
    vec.pop_back();
    if (pushval) vm_push(v, last);
    return SQ_OK;
}
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize) {
    Val a = at(v, idx);
    if (a._type != OT_ARRAY) return fail(v, "the object is not an array");
    if (newsize < 0) return fail(v, "negative size");
    // Shrinking drops the tail; growing fills the new elements with null.
    V_ARRAY(a)->v.resize((size_t)newsize);
    return SQ_OK;
}
SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx) {
    Val a = at(v, idx);
    if (a._type != OT_ARRAY) return fail(v, "the object is not an array");
    auto& vec = V_ARRAY(a)->v;
    // j is one past the element to swap, so the test also holds for an empty array, where j - 1
    // would wrap around. For three elements, 0 and 2 are swapped and the middle one stays.
    for (size_t i = 0, j = vec.size(); i + 1 < j; i++, j--) std::swap(vec[i], vec[j - 1]);
    return SQ_OK;
}
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx) {
    Val a = at(v, idx);
    if (a._type != OT_ARRAY) return fail(v, "the object is not an array");
    auto& vec = V_ARRAY(a)->v;
    if (itemidx < 0 || (size_t)itemidx >= vec.size()) return fail(v, "index out of range");
    vec.erase(vec.begin() + itemidx);
    return SQ_OK;
}
SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos) {
    Val a = at(v, idx);
    if (a._type != OT_ARRAY) return fail(v, "the object is not an array");
    auto& vec = V_ARRAY(a)->v;
    // A position equal to the size is allowed and appends: an array of three accepts 0 to 3 and
    // refuses 4.
    if (destpos < 0 || (size_t)destpos > vec.size()) return fail(v, "index out of range");
    vec.insert(vec.begin() + destpos, at(v, -1));
    vm_pop(v);
    return SQ_OK;
}
// Sets the table on top as delegate, or removes the present one when the top is null. Only tables
// and userdata can have one set here.
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
    Val self = at(v, idx), d = at(v, -1);
    if (d._type != OT_TABLE && d._type != OT_NULL) return fail(v, "invalid type");
    if (self._type == OT_TABLE) {
        // Follows the chain of the new delegate and refuses if it leads back to the target,
        // including a table set as its own delegate. If a delegates to b, making a the delegate of
        // b reaches b in the second step and fails. Without this, a walk along the chain, such as
        // this loop, might never end.
        for (SQTable* t = d._type == OT_TABLE ? V_TABLE(d) : nullptr; t; t = t->delegate)
            if (t == V_TABLE(self)) return fail(v, "delegate cycle");
        table_setdelegate(V_TABLE(self), d._type == OT_TABLE ? V_TABLE(d) : nullptr);
    } else if (self._type == OT_USERDATA) {
        SQUserData* u = V_UD(self);
        SQTable* nd = d._type == OT_TABLE ? V_TABLE(d) : nullptr;
        // The new delegate gains its reference before the old one loses its own, so setting the
        // same table again can't free it in between.
        if (nd) obj_addref(nd);
        if (u->delegate) obj_release(u->delegate);
        u->delegate = nd;
    } else {
        return fail(v, "invalid type");
    }
    vm_pop(v);
    return SQ_OK;
}
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
    Val self = at(v, idx);
    SQTable* d = nullptr;
    if (self._type == OT_TABLE) d = V_TABLE(self)->delegate;
    else if (self._type == OT_USERDATA) d = V_UD(self)->delegate;
    else return fail(v, "wrong type");
    vm_push(v, d ? Val::Obj(OT_TABLE, d) : Val());
    return SQ_OK;
}
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx) {
    API_TRY
    Val o = at(v, idx), c;
    vm_clone(v, o, c);
    vm_push(v, c);
    return SQ_OK;
    API_CATCH
}
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
    Val o = at(v, idx);
    Val val = at(v, -1);
    if (o._type == OT_CLOSURE) {
        SQClosure* c = V_CLOSURE(o);
        // Written through the shared outer variable, so other closures that captured the same
        // variable see the new value. For a native closure just its own copy changes.
        if (nval >= c->outers.size()) return fail(v, "invalid free var index");
        *c->outers[nval]->ptr = val;
    } else if (o._type == OT_NATIVECLOSURE) {
        SQNativeClosure* c = V_NCLOSURE(o);
        if (nval >= c->outers.size()) return fail(v, "invalid free var index");
        c->outers[nval] = val;
    } else {
        return fail(v, "invalid type");
    }
    vm_pop(v);
    return SQ_OK;
}
// Steps an iteration whose position is on top of the stack; push null to start. On success the
// position is replaced and key and value are pushed above it, so the caller pops two values before
// the next step. For a two-element array the position goes from null to 1 to 2, and the next call
// fails.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
    Val o = at(v, idx);
    Val it = at(v, -1);
    int pos = it.isNull() ? 0 : (it._type == OT_INTEGER ? V_INT(it) : 0);
    Val key, val;
    int next = -1;
    switch (o._type) {
    case OT_TABLE: {
        SQTable* t = V_TABLE(o);
        // Positions count table slots, not entries, and table_next skips the unused ones. With
        // slots 0 and 3 in use, the successive positions are 1 and 4.
        int s = table_next(t, pos);
        if (s >= 0) { key = table_slot_key(t, s); val = table_slot_val(t, s); next = s + 1; }
        break;
    }
    case OT_ARRAY: {
        SQArray* a = V_ARRAY(o);
        if ((size_t)pos < a->v.size()) { key = Val::Int(pos); val = a->v[(size_t)pos]; next = pos + 1; }
        break;
    }
    case OT_INSTANCE: case OT_CLASS: {
        SQClass* c = o._type == OT_CLASS ? V_CLASS(o) : V_INST(o)->cls;
        // Both kinds walk the member table of the class, but an instance reads its values from
        // itself, so its own field values appear and not the class defaults.
        int s = table_next(c->members, pos);
        if (s >= 0) {
            key = table_slot_key(c->members, s);
            if (o._type == OT_CLASS) class_get(c, key, val);
            else instance_get(V_INST(o), key, val);
            next = s + 1;
        }
        break;
    }
    case OT_STRING: {
        SQString* s = V_STR(o);
        // Bytes are read as signed, so a byte of 0xFF yields -1.
        if (pos < s->len) { key = Val::Int(pos); val = Val::Int((signed char)s->data[pos]); next = pos + 1; }
        break;
    }
    default: return fail(v, "cannot iterate");
    }
    // The end of the iteration is reported as SQ_ERROR without a message, and the position stays
    // on the stack for the caller to pop.
    if (next < 0) return SQ_ERROR;
    vm_pop(v);
    vm_push(v, Val::Int(next));
    vm_push(v, key);
    vm_push(v, val);
    return SQ_OK;
}
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx) {
    const Val& o = at(v, idx);
    if (o._type != OT_WEAKREF) return fail(v, "the object must be a weakref");
    vm_push(v, V_WEAK(o)->target);
    return SQ_OK;
}
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx) {
    Val o = at(v, idx);
    if (o._type == OT_TABLE) {
        SQTable* t = V_TABLE(o);
        SQTable* d = t->delegate;
        // Clearing is meant to remove entries only, so the delegate is held across table_clear and
        // put back afterwards. The reference taken here becomes the table's own again.
        if (d) obj_addref(d);
        table_clear(t);
        t->delegate = d;
    } else if (o._type == OT_ARRAY) {
        V_ARRAY(o)->v.clear();
    } else {
        return fail(v, "clear only works on table and array");
    }
    return SQ_OK;
}

// ---- calls -------------------------------------------------------------------------------------
SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
    // The stack holds the function, then its environment object, then the arguments, and params
    // counts the environment too. With the top at 10 and params 3, the function is in slot 6 and
    // its arguments in 7 to 9. A call without arguments therefore passes 1.
    int funcIdx = v->top - (int)params - 1;
    if (funcIdx < apiBase(v)) return fail(v, "not enough values on the stack");
    Val result;
    // Cleared before the call, so that afterwards it tells whether this call's error already
    // reached the handler. That keeps one error from being reported twice.
    v->errorReported = false;
    bool failed = false;
    try {
        vm_call(v, funcIdx, (int)params, &result, raiseerror != 0);
    } catch (ScriptError&) {
        failed = true;
    } catch (std::bad_alloc&) {
        failed = true;
        outOfMemory(v);
    }
    if (failed) {
        // errors raised before any script ran (a native callee, bad arguments) reach the handler here
        if (raiseerror && !v->errorReported) call_errorhandler(v, v->lasterror);
        vm_settop(v, funcIdx + 1);
        return SQ_ERROR;
    }
    // The arguments are removed but the function stays, on success and on failure alike, so it can
    // be called again without being pushed anew. The caller has to pop it, along with the result
    // above it when retval was set.
    vm_settop(v, funcIdx + 1);
    if (retval) vm_push(v, result);
    return SQ_OK;
}
// Resumes the generator on top and leaves it there, so a yielded value is pushed above it and must
// be popped before the next resume.
SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror) {
    Val g = at(v, -1);
    if (g._type != OT_GENERATOR) return fail(v, "only generators can be resumed");
    Val r;
    bool failed = false;
    try {
        gen_resume(v, V_GEN(g), r);
    } catch (ScriptError&) {
        failed = true;
    } catch (std::bad_alloc&) {
        failed = true;
        outOfMemory(v);
    }
    if (failed) {
        if (raiseerror) call_errorhandler(v, v->lasterror);
        return SQ_ERROR;
    }
    if (retval) vm_push(v, r);
    return SQ_OK;
}
// Pushes the value of the idx-th visible local and returns its name, or returns null and pushes
// nothing. Callers can count idx up from 0 until null, popping one value for each name.
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
    Frame* f = frameAt(v, (SQInteger)level);
    if (!f || f->closure._type != OT_CLOSURE) return nullptr;
    SQFunctionProto* p = V_CLOSURE(f->closure)->proto;
    // The instruction pointer is already past the instruction being executed, hence the -1: at
    // offset 8, instruction 7 is the current one. A local with startpc 3 and endpc 9 is then
    // visible, and one with endpc 7 no longer is.
    int pc = (int)(f->ip - p->code.data()) - 1;
    SQUnsignedInteger n = 0;
    for (const LocalInfo& li : p->locals) {
        if (li.startpc > pc || li.endpc <= pc) continue;
        // Names starting with @ are left out and don't use up an index, so the numbering has no
        // gaps.
        if (V_STR(li.name)->data[0] == '@') continue;
        if (n++ == idx) {
            vm_push(v, v->stack[f->base + li.reg]);
            return V_STR(li.name)->data;
        }
    }
    return nullptr;
}
SQRESULT sq_getcallee(HSQUIRRELVM v) {
    if (v->frames.empty()) return fail(v, "no closure in the calls stack");
    vm_push(v, v->frames.back().closure);
    return SQ_OK;
}
// Pushes the captured value and returns its name. Native closures store no names for theirs, so a
// fixed text stands for each. Null means that nothing was pushed.
const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
    const Val& o = at(v, idx);
    if (o._type == OT_CLOSURE) {
        SQClosure* c = V_CLOSURE(o);
        if (nval >= c->outers.size()) return nullptr;
        vm_push(v, *c->outers[nval]->ptr);
        return V_STR(c->proto->outers[nval].name)->data;
    }
    if (o._type == OT_NATIVECLOSURE) {
        SQNativeClosure* c = V_NCLOSURE(o);
        if (nval >= c->outers.size()) return nullptr;
        vm_push(v, c->outers[nval]);
        return "@NATIVE";
    }
    return nullptr;
}
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
    // Drops the details kept about an earlier error, so that sq_getrefusedcall and
    // sq_geterrornative can't attribute them to this one. No C++ exception is thrown: the native
    // function has to return the SQ_ERROR it gets from here.
    v->origin.forget();
    v->lasterror = val_str(v->ss, err ? err : "");
    return SQ_ERROR;
}
SQRESULT sq_throwobject(HSQUIRRELVM v) {
    v->origin.forget();
    v->lasterror = at(v, -1);
    vm_pop(v);
    return SQ_ERROR;
}
void sq_reseterror(HSQUIRRELVM v) { v->lasterror.setNull(); }
void sq_getlasterror(HSQUIRRELVM v) { vm_push(v, v->lasterror); }
// Performs an ordinary nested call, so the calling frame stays in place. The 1 it returns is a
// native function's way of saying that a result is on top, which is why it is used directly in the
// return statement. The error handler isn't invoked here, since the failure is passed on through
// that same return.
SQRESULT sq_tailcall(HSQUIRRELVM v, SQInteger nparams) {
    SQRESULT r = sq_call(v, nparams, SQTrue, SQFalse);
    if (SQ_FAILED(r)) return r;
    return 1;
}

// ---- raw objects ------------------------------------------------------------------------------
SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) {
    *po = at(v, idx);
    // The raw object carries no reference of its own. Call sq_addref before popping the value if
    // the handle is to outlive it, and sq_release when done.
    return SQ_OK;
}
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { vm_push(v, obj); }
void sq_addref(HSQUIRRELVM, HSQOBJECT* po) {
    if (ISREFCOUNTED(po->_type)) obj_addref((GCObj*)po->_unVal.pRefCounted);
}
SQBool sq_release(HSQUIRRELVM, HSQOBJECT* po) {
    if (!ISREFCOUNTED(po->_type)) return SQTrue;
    GCObj* g = (GCObj*)po->_unVal.pRefCounted;
    // Read before the release, because the object may be gone afterwards. The function returns
    // true when this was the last reference, and also for values that aren't counted.
    bool last = g->refs == 1;
    obj_release(g);
    return last ? SQTrue : SQFalse;
}
SQUnsignedInteger sq_getrefcount(HSQUIRRELVM, HSQOBJECT* po) {
    if (!ISREFCOUNTED(po->_type)) return 0;
    return ((GCObj*)po->_unVal.pRefCounted)->refs;
}
// Only overwrites the handle; no reference is given up. A handle that owns one must go through
// sq_release first.
void sq_resetobject(HSQOBJECT* po) {
    po->_type = OT_NULL;
    po->_unVal.pRefCounted = nullptr;
}
const SQChar* sq_objtostring(const HSQOBJECT* o) { return o->_type == OT_STRING ? o->_unVal.pString->data : nullptr; }
SQBool sq_objtobool(const HSQOBJECT* o) { return val_truthy(*o) ? SQTrue : SQFalse; }
// Anything that isn't a number or a boolean gives 0, so a caller who has to tell the two apart
// must check the type first.
SQInteger sq_objtointeger(const HSQOBJECT* o) {
    if (o->_type == OT_INTEGER || o->_type == OT_BOOL) return o->_unVal.nInteger;
    if (o->_type == OT_FLOAT) return (SQInteger)o->_unVal.fFloat;
    return 0;
}
SQFloat sq_objtofloat(const HSQOBJECT* o) {
    if (o->_type == OT_FLOAT) return o->_unVal.fFloat;
    if (o->_type == OT_INTEGER || o->_type == OT_BOOL) return (SQFloat)o->_unVal.nInteger;
    return 0;
}
SQUserPointer sq_objtouserpointer(const HSQOBJECT* o) {
    return o->_type == OT_USERPOINTER ? o->_unVal.pUserPointer : nullptr;
}
SQUnsignedInteger sq_getvmrefcount(HSQUIRRELVM, const HSQOBJECT* po) {
    if (!ISREFCOUNTED(po->_type)) return 0;
    return ((GCObj*)po->_unVal.pRefCounted)->refs;
}

// ---- collector, serialisation, memory, debug ----------------------------------------------------
SQInteger sq_collectgarbage(HSQUIRRELVM v) { return gc_collect(v->ss); }
// Resurrects nothing: it succeeds with a null on the stack, which the caller still has to pop.
SQRESULT sq_resurrectunreachable(HSQUIRRELVM v) {
    vm_push(v, Val());
    return SQ_OK;
}
// sq_writeclosure / sq_readclosure live in bytecode.cpp.
void* sq_malloc(SQUnsignedInteger size) { return malloc(size); }
// The old sizes that callers pass here and to sq_free are ignored, because the C heap keeps track
// of them itself.
void* sq_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger newsize) { return realloc(p, newsize); }
void sq_free(void* p, SQUnsignedInteger) { free(p); }

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
    Frame* f = frameAt(v, level);
    if (!f) return SQ_ERROR;
    if (f->closure._type == OT_CLOSURE) {
        SQFunctionProto* p = V_CLOSURE(f->closure)->proto;
        si->funcname = p->name._type == OT_STRING ? V_STR(p->name)->data : "unknown";
        si->source = p->source._type == OT_STRING ? V_STR(p->source)->data : "unknown";
        int pc = (int)(f->ip - p->code.data()) - 1;
        // A frame that hasn't executed an instruction yet gives -1 here, which is raised to 0 so
        // that the line of the first instruction is reported.
        si->line = p->lineAt(pc < 0 ? 0 : pc);
    } else {
        SQNativeClosure* c = V_NCLOSURE(f->closure);
        si->funcname = c->name._type == OT_STRING ? V_STR(c->name)->data : "unknown";
        si->source = "NATIVE";
        si->line = -1;
    }
    return SQ_OK;
}
// Gives the details of a call refused for its argument count, but only when the value at idx is
// the very error they were recorded for. The text pointers refer to strings kept in the VM, so
// copy them if they are needed after another error.
SQRESULT sq_getrefusedcall(HSQUIRRELVM v, SQInteger idx, SQStackInfos* callee, SQInteger* passed, SQInteger* minimum,
                           SQInteger* maximum) {
    const ErrorOrigin& r = v->origin;
    if (!r.refusedError.is(at(v, idx))) return SQ_ERROR;
    callee->funcname = r.callee.c_str();
    callee->source = r.calleeSource.c_str();
    callee->line = r.calleeLine;
    *passed = r.passed;
    *minimum = r.minimum;
    *maximum = r.maximum;
    return SQ_OK;
}
SQRESULT sq_geterrornative(HSQUIRRELVM v, SQInteger idx, const SQChar** name) {
    if (!v->origin.nativeError.is(at(v, idx))) return SQ_ERROR;
    *name = v->origin.native.c_str();
    return SQ_OK;
}
// A thread's error propagates to the thread that resumed it, so that one's try counts too.
SQBool sq_incatchscope(HSQUIRRELVM v) {
    // Follows the chain of resuming threads outward and stops at the first one with an active
    // trap, so true can mean a try in a thread other than v.
    for (SQVM* t = v; t; t = t->resumer)
        if (!t->traps.empty()) return SQTrue;
    return SQFalse;
}
void sq_setdebughook(HSQUIRRELVM v) {
    v->debugHook = at(v, -1);
    vm_pop(v);
    // Called after the hook is stored, so that the VM's hook state is worked out from the new
    // value. The native setter below keeps the same order.
    vm_updatehook(v);
}
void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook) {
    v->nativeDebugHook = hook;
    vm_updatehook(v);
}
