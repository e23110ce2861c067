// The shared state of a VM and its threads, and the thread (SQVM) itself:
// value stack, call frames, traps, open outers.
//
// Invariants: every register of every frame lies below `top`; slots at and
// above `top` hold no references: they are null or keep the numbers (and
// bools, user pointers) of dead registers, which code that raises the top
// overwrites before reading (sq_settop nulls what it exposes; the compiler
// writes every register before reading it); the open-outer list is sorted by
// stack index, highest first.
#pragma once
#include <new>
#include <string>
#include <vector>

#include "objects.h"
#include "opcodes.h"

struct ScriptError {};  // thrown inside the runtime; the error value is in SQVM::lasterror
// What a script sees when an allocation fails, the text of the engine's own functions too.
constexpr const char* kOutOfMemory = "Out of memory";

constexpr uint32_t kGcMinDebt = 5000;
constexpr uint32_t kGcFullWork = 4;

// What a collection writes down about the containers it looks at, kept for the next.
struct GcScratch {
    std::vector<int32_t> count;   // per container
    std::vector<uint32_t> first;  // per container: its first entry in edges
    std::vector<uint32_t> edges;  // the containers each one references
};

struct SQShared {
    std::vector<SQString*> strBuckets;
    uint32_t strCount = 0;
    // Every live container, the old ones (that survived a collection) first:
    // gcObjs[0, gcOld) old, [gcOld, gcCount) young, gcCap allocated.
    // GCObj::gcslot is the index.
    GCObj** gcObjs = nullptr;
    uint32_t gcCount = 0, gcCap = 0, gcOld = 0;
    uint16_t gcId = 0;  // GCObj::gcowner of this state's containers
    // Cycle collection paces itself by allocation: once kGcMinDebt young
    // containers live, the loop collects at its next allocation or call. It
    // looks at the young ones only, unless the old ones have grown by a
    // quarter since the last full collection (gcFullAt) or the young ones
    // looked at since then (gcYoungWork) outnumber kGcFullWork times the old:
    // dead cycles among old containers wait for that.
    uint32_t gcFullAt = kGcMinDebt;
    uint64_t gcYoungWork = 0;
    GcScratch gcScratch;
    bool collecting = false;
    Val root, registry, consts;
    Val delegates[18];  // default delegate per raw type index (see typeIndex)
    SQString* metaNames[MM_COUNT];
    Val strConstructor;
    Val threadStates[3];  // what getstatus() returns, by SQ_VMSTATE_*: "idle", "running", "suspended"
    SQPRINTFUNCTION printfn = nullptr, errfn = nullptr;
    SQCOMPILERERROR compilerErr = nullptr;
    SQVM* mainVM = nullptr;
    SQUserPointer sharedForeign = nullptr;
    SQRELEASEHOOK sharedHook = nullptr;
    std::vector<char> scratch;
    bool debugInfo = true;
    bool notifyAll = false;
    bool closing = false;
    // Nested native-to-script entries of all threads together: a thread
    // resumed from a native runs on the same C stack as its caller.
    int nativeDepth = 0;
};

// 0..17 for the raw types (each raw type is one bit)
inline int typeIndex(SQObjectType t) {
    uint32_t raw = _RAW_TYPE((uint32_t)t);
    return raw ? 31 - __builtin_clz(raw) : 0;
}

// How a metamethod frame (Frame::meta) stands for the nested call it replaces:
// META_SLOT_GET / META_SLOT_SET are _get / _set, where `throw null` out of the
// frame means "no such slot" to the instruction that called it.
enum MetaFrame : uint8_t { META_NONE, META_CALL, META_SLOT_GET, META_SLOT_SET };

struct Frame {
    Val closure;  // OT_CLOSURE or OT_NATIVECLOSURE
    const Instr* ip = nullptr;
    int base = 0;     // absolute stack index of R[0] (`this`)
    int nargs = 0;    // arguments including this; negative: a constructor frame (returns this)
    int retReg = -1;  // absolute stack index receiving the result, -1: none
    int ntraps = 0;   // size of the trap stack when the frame began
    bool boundary = false;  // first frame of an Execute: returning from it leaves the loop
    uint8_t meta = 0;       // a metamethod run as a frame of its caller's loop (a MetaFrame kind), or 0
    // A script call of the running loop whose result goes to a register: no
    // boundary, generator, constructor or metamethod (RETURN's short path).
    bool plain = false;
    // The running generator. The frame owns one reference, so the generator
    // stays alive whatever its script does to its other references.
    SQGenerator* gen = nullptr;
};

// Call frames in blocks of fixed size: a frame keeps its address while calls
// push more, and blocks stay allocated for reuse until the thread goes.
// Every frame of a block is constructed while the block lives; a frame above
// the top has a null closure and no generator.
class FrameStack {
public:
    FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;
    ~FrameStack() {
        clear();
        for (Frame* b : blocks_) {
            for (size_t k = 0; k <= kMask; k++) b[k].~Frame();
            ::operator delete(b);
        }
    }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    int metas() const { return metas_; }  // frames with `meta` set
    Frame& operator[](size_t k) { return blocks_[k >> kShift][k & kMask]; }
    const Frame& operator[](size_t k) const { return blocks_[k >> kShift][k & kMask]; }
    Frame& back() { return *last_; }
    const Frame& back() const { return *last_; }
    // The new top frame: closure null, gen null; every other field is the caller's to set.
    __attribute__((always_inline)) Frame& push() {
        // within a block the next frame follows the last
        last_ = __builtin_expect((n_ & kMask) != 0, 1) ? last_ + 1 : blockStart();
        ++n_;
        return *last_;
    }
    Frame& emplace_back() {
        Frame& f = push();
        f.ip = nullptr;
        f.base = f.nargs = f.ntraps = 0;
        f.retReg = -1;
        f.boundary = false;
        f.meta = META_NONE;
        f.plain = false;
        return f;
    }
    void setMeta(Frame& f, MetaFrame kind) {
        f.meta = kind;
        f.plain = false;
        ++metas_;
    }
    // The frame's values are released once it is off the stack (a release can run code).
    void pop_back() {
        Frame* f = last_;
        --n_;
        last_ = __builtin_expect((n_ & kMask) != 0, 1) ? f - 1 : n_ == 0 ? nullptr : &(*this)[n_ - 1];
        if (f->meta) {
            f->meta = META_NONE;
            --metas_;
        }
        SQGenerator* g = f->gen;
        f->gen = nullptr;
        if (ISREFCOUNTED(f->closure._type)) {
            GCObj* c = f->closure.gc();
            f->closure._type = OT_NULL;
            f->closure._unVal.pRefCounted = nullptr;
            obj_release(c);
        }
        if (g) obj_release(g);
    }
    // pop_back of a plain frame (Frame::plain): no metamethod, no generator, a closure.
    __attribute__((always_inline)) void pop_plain() {
        Frame* f = last_;
        --n_;
        last_ = __builtin_expect((n_ & kMask) != 0, 1) ? f - 1 : n_ == 0 ? nullptr : &(*this)[n_ - 1];
        GCObj* c = f->closure.gc();
        f->closure._type = OT_NULL;
        f->closure._unVal.pRefCounted = nullptr;
        obj_release(c);
    }
    void clear() {
        while (n_) pop_back();
    }
    void swap(FrameStack& o) {
        blocks_.swap(o.blocks_);
        std::swap(n_, o.n_);
        std::swap(last_, o.last_);
        std::swap(metas_, o.metas_);
    }

private:
    // The first frame of block n_ >> kShift, allocated when it is new.
    __attribute__((noinline)) Frame* blockStart() {
        size_t b = n_ >> kShift;
        if (b == blocks_.size()) {
            Frame* f = static_cast<Frame*>(::operator new(sizeof(Frame) << kShift));
            for (size_t k = 0; k <= kMask; k++) new (f + k) Frame();
            blocks_.push_back(f);
        }
        return blocks_[b];
    }
    static constexpr size_t kShift = 5;
    static constexpr size_t kMask = (size_t(1) << kShift) - 1;
    std::vector<Frame*> blocks_;
    size_t n_ = 0;
    Frame* last_ = nullptr;
    int metas_ = 0;
};

// An error value recognised by identity; it holds no reference.
struct ErrorMark {
    SQObjectType type = OT_NULL;
    SQUnsignedInteger raw = 0;
    void set(const SQObject& e) {
        type = e._type;
        raw = e._unVal.raw;
    }
    bool is(const SQObject& e) const { return type != OT_NULL && e._type == type && e._unVal.raw == raw; }
};

// Where the current error came from when no frame on the stack shows it by
// the time a handler runs: a call refused for its argument count (the callee
// got no frame) and the native that raised it (its frame is already gone).
// Every other way of raising forgets both.
struct ErrorOrigin {
    ErrorMark refusedError;
    std::string callee, calleeSource;
    int calleeLine = 0;
    int passed = 0, minimum = 0, maximum = 0;  // without `this`; maximum -1: no limit
    ErrorMark nativeError;
    std::string native;
    void forget() {
        refusedError = ErrorMark();
        nativeError = ErrorMark();
    }
};

struct SQVM : GCObj {
    SQShared* ss;
    Val* stack = nullptr;
    int stackSize = 0;
    int stackInit = 0;  // slots [0, stackInit) are constructed; memory above is untouched
    int top = 0;
    FrameStack frames;
    std::vector<Trap> traps;
    SQOuter* openOuters = nullptr;
    Val lasterror;
    Val errorHandler;
    Val debugHook;
    Val threadFn;            // the function a script thread runs (newthread)
    SQDEBUGHOOK nativeDebugHook = nullptr;
    bool hooked = false;   // a debug hook is installed: the loop reports calls, returns and lines
    bool inHook = false;   // the hook is running; its own code is not reported
    int hookLine = -1;     // last line reported for the running frame
    int hookBase = -1;     // while a native debug hook runs: the first stack slot of its API calls
    SQUserPointer foreign = nullptr;
    SQRELEASEHOOK releaseHook = nullptr;
    int state = SQ_VMSTATE_IDLE;
    int suspendFrames = 0;   // frames count at the point of suspension
    int suspendRet = -1;     // where the value passed to wakeup goes
    int execDepth = 0;       // nested Execute loops
    int suspendBaseExec = 0; // Execute depth that may be suspended
    bool suspendRequest = false;
    Val suspendValue;        // what suspend() hands to the waker
    bool errorReported = false;  // the error handler has seen the current error
    bool pendingThrow = false;   // wakeupthrow: lasterror is raised when the thread resumes
    SQVM* resumer = nullptr;     // while it runs: the thread its errors propagate to
    ErrorOrigin origin;
    SQVM() : GCObj(K_THREAD) {}
};

SQVM* thread_new(SQShared* ss, int stacksize);

// Stack helpers (absolute indices).
// Constructs the slots below n: stacks are reserved whole but touched only as deep as used.
inline void vm_ensureinit(SQVM* v, int n) {
    if (n > v->stackSize) n = v->stackSize;
    Val* s = v->stack;
    for (int i = v->stackInit; i < n; i++) new (&s[i]) Val();
    if (n > v->stackInit) v->stackInit = n;
}
void vm_push_slow(SQVM* v, const SQObject& o);
// Pushes o; past the end of the stack the value is dropped (natives get
// kNativeStackReserve slots on entry). The slot above the top holds no reference.
inline void vm_push(SQVM* v, const SQObject& o) {
    int t = v->top;
    if (__builtin_expect(t >= v->stackInit, 0)) return vm_push_slow(v, o);
    v->top = t + 1;
    v->stack[t] = o;
}
inline void vm_pop(SQVM* v, int n = 1) {
    while (n-- > 0) v->stack[--v->top].setNull();
}
// Releases the references in the slots [newtop, top) from the top down and
// sets top to newtop; numbers there stay (see the invariants above). A
// release that frees its object can run code that uses the stack: top then
// excludes the slot released, and the walk goes on from wherever that code
// left the top.
inline void vm_droptop(SQVM* v, int newtop) {
    Val* s = v->stack;
    Val* end = s + newtop;
    for (Val* p = s + v->top; p > end;) {
        --p;
        if (!ISREFCOUNTED(p->_type)) continue;
        GCObj* o = p->gc();
        p->_type = OT_NULL;
        p->_unVal.pRefCounted = nullptr;
        if (--o->refs == 0) {
            v->top = (int)(p - s);
            sqobj_free(o);
            p = s + v->top;
        }
    }
    v->top = newtop;
}
inline void vm_settop(SQVM* v, int newtop) {
    if (newtop > v->stackSize) newtop = v->stackSize;
    vm_droptop(v, newtop);
}
[[noreturn]] void vm_stackoverflow(SQVM* v);
// Raises "stack overflow" when needTop would not fit; constructs the slots up to it.
inline void vm_checkstack(SQVM* v, int needTop) {
    if (__builtin_expect(needTop >= v->stackSize, 0)) vm_stackoverflow(v);
    if (v->stackInit <= needTop) vm_ensureinit(v, needTop + 1);
}

// Errors. These set lasterror and throw ScriptError.
[[noreturn]] void vm_raise(SQVM* v, const SQObject& err);
[[noreturn]] void vm_raise_str(SQVM* v, const std::string& msg);
[[noreturn]] void vm_raisef(SQVM* v, const char* fmt, ...);

SQShared* shared_new();
