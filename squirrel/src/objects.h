// Heap object layouts: strings, tables, arrays, functions, classes, instances,
// weak references, outers, user data, and the operations on the plain ones
// (objects.cpp); classes and instances behave as classes.cpp says.
#pragma once
#include <new>
#include <string>
#include <vector>

#include "value.h"

struct SQShared;
struct SQVM;

// ---- strings: interned, immutable, hash computed once -----------------------
// The state a string is interned in is the one its gcowner numbers.
struct SQString : GCObj {
    SQString* hnext;  // next in the intern bucket
    SQHash hash;
    SQInteger len;
    // len bytes and a terminating NUL; aligned to 8, so that the object is the
    // header and then 8 bytes of which the text's first byte is one (kStringHeader)
    alignas(8) char data[1];
    SQString() : GCObj(K_STRING) {}
};
// The bytes before a string's text. Strings are allocated to their length,
// not to sizeof, so short ones take the smallest size class they fit.
constexpr size_t kStringHeader = sizeof(SQString) - 8;
// The longest string a length (SQInteger) can describe. Producers of text
// check their results against it and raise "string too long" past it.
constexpr int64_t kMaxStringLength = INT32_MAX;
SQString* str_new(SQShared* ss, const char* s, SQInteger len);
inline SQString* str_new(SQShared* ss, const char* s) { return str_new(ss, s, (SQInteger)strlen(s)); }
SQString* str_concat(SQShared* ss, const char* a, SQInteger na, const char* b, SQInteger nb);
Val val_str(SQShared* ss, const char* s, SQInteger len);
inline Val val_str(SQShared* ss, const char* s) { return val_str(ss, s, (SQInteger)strlen(s)); }
inline Val val_str(SQString* s) { return Val::Obj(OT_STRING, s); }
SQHash hash_bytes(const char* s, SQInteger len);

// ---- tables: an array part for keys 0..asize-1 plus a hash part ------------
// Integer keys from 0 up live in the array part while it stays more than half
// full (as in Lua: a new key just past the end grows it when that keeps it
// dense; a rehash of the hash part moves keys over when that would make a
// dense array); every other key lives in the hash part. An array slot of type
// kNoValue holds no key.
// Hash part: `nodes` holds cap/2 entries, of which the first `used` are
// initialised; a removed entry stays as a hole (key and value null) until the
// next rebuild. `index` has cap slots (power of two or 0): 0 is free, otherwise
// entry + 1. Slots of holes act as tombstones. used <= cap/2 keeps the index at
// most half full. No integer key below asize is ever in the hash part.
// Both parts share one block: asize values, then the entries, then the index
// (`nodes` points past the values, or is null when the block is empty).
// Entries and values are relocated bitwise (realloc) when the table grows.
struct TNode {
    Val key;
    Val val;
};
constexpr SQObjectType kNoValue = (SQObjectType)0;
struct SQTable : GCObj {
    TNode* nodes = nullptr;
    uint32_t* index = nullptr;
    SQTable* delegate = nullptr;
    uint32_t cap = 0;     // index slots
    uint32_t count = 0;   // live entries in both parts
    uint32_t used = 0;    // entries of the hash part, holes included
    uint32_t asize = 0;   // array part slots
    uint32_t acount = 0;  // live array part slots
    uint32_t hashInts = 0;  // hash part entries with non-negative integer keys
    SQTable() : GCObj(K_TABLE) {}
};
SQTable* table_new(SQShared* ss, SQInteger cap = 0);
inline Val* table_array(SQTable* t) { return (Val*)t->nodes - t->asize; }
inline SQHash keyHash(const SQObject& k) {
    switch (k._type) {
    case OT_STRING: return k._unVal.pString->hash;
    case OT_INTEGER: case OT_BOOL: {
        uint32_t x = (uint32_t)k._unVal.nInteger;
        x ^= x >> 16; x *= 0x7feb352d; x ^= x >> 15;
        return x;
    }
    case OT_FLOAT: {
        float f = k._unVal.fFloat;
        if (f == 0) return 0;
        uint32_t b;
        memcpy(&b, &f, 4);
        return b * 2654435761u;
    }
    default: {
        uintptr_t p = (uintptr_t)k._unVal.pRefCounted;
        return (SQHash)((p >> 4) ^ (p >> 20)) * 2654435761u;
    }
    }
}

// Strings are interned: a string key matches by pointer, and its hash is stored.
inline TNode* findStrNode(SQTable* t, const SQString* s) {
    if (!t->cap) return nullptr;
    uint32_t mask = t->cap - 1, i = s->hash & mask;
    for (;;) {
        uint32_t e = t->index[i];
        if (!e) return nullptr;
        TNode& n = t->nodes[e - 1];
        if (n.key._unVal.pString == s && n.key._type == OT_STRING) return &n;
        i = (i + 1) & mask;
    }
}

// findStrNode where a caller wants it inlined whatever GCC's size estimate says.
[[gnu::always_inline]] inline TNode* findStrNodeInline(SQTable* t, const SQString* s) { return findStrNode(t, s); }

// The hash part only.
inline TNode* findNode(SQTable* t, const SQObject& key) {
    if (key._type == OT_STRING) return findStrNode(t, key._unVal.pString);
    if (!t->cap || key._type == OT_NULL) return nullptr;  // holes have null keys
    uint32_t mask = t->cap - 1, i = keyHash(key) & mask;
    for (;;) {
        uint32_t e = t->index[i];
        if (!e) return nullptr;
        TNode& n = t->nodes[e - 1];
        if (val_rawequal(n.key, key)) return &n;
        i = (i + 1) & mask;
    }
}

inline Val* table_find(SQTable* t, const SQObject& key) {
    if (key._type == OT_STRING) {
        TNode* n = findStrNode(t, key._unVal.pString);
        return n ? &n->val : nullptr;
    }
    if (key._type == OT_INTEGER && (uint32_t)key._unVal.nInteger < t->asize) {
        Val* v = table_array(t) + (uint32_t)key._unVal.nInteger;
        return v->_type != kNoValue ? v : nullptr;
    }
    TNode* n = findNode(t, key);
    return n ? &n->val : nullptr;
}
Val* table_find_slot(SQTable* t, const SQObject& key);  // table_find, out of line
void table_set(SQTable* t, const SQObject& key, const SQObject& val);  // insert or update
bool table_remove(SQTable* t, const SQObject& key);
void table_clear(SQTable* t);
SQTable* table_clone(SQShared* ss, SQTable* t);
// Iteration over slots: the array part's 0..asize-1, then the hash part's
// entries from asize on. `it` is the slot to start from; returns the next live
// slot or -1.
int table_next(SQTable* t, int it);
inline Val table_slot_key(SQTable* t, int s) {
    return (uint32_t)s < t->asize ? Val::Int(s) : Val(t->nodes[(uint32_t)s - t->asize].key);
}
inline Val& table_slot_val(SQTable* t, int s) {
    return (uint32_t)s < t->asize ? table_array(t)[s] : t->nodes[(uint32_t)s - t->asize].val;
}
void table_setdelegate(SQTable* t, SQTable* d);

// ---- arrays -----------------------------------------------------------------
// The elements of an array: a growable buffer of values. Values hold no
// pointers into themselves, so the buffer is moved bitwise (realloc), which
// lets large arrays grow in place without a copy. The first `n` slots are
// live; the rest of `cap` is raw memory. Elements leave one at a time (the
// count shrinks before each release), and clear() detaches the whole buffer
// first: releasing a value can run code that looks at the array.
class ValArray {
public:
    ValArray() = default;
    ValArray(const ValArray& o) { assign(o.begin(), o.end()); }
    ValArray(ValArray&& o) noexcept : p(o.p), n(o.n), cap(o.cap) { o.p = nullptr; o.n = o.cap = 0; }
    ValArray& operator=(const ValArray& o) {
        if (this != &o) { ValArray t(o); swap(t); }
        return *this;
    }
    ValArray& operator=(ValArray&& o) noexcept { ValArray t(std::move(o)); swap(t); return *this; }
    ~ValArray() { clear(); }

    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    Val* data() { return p; }
    Val* begin() { return p; }
    Val* end() { return p + n; }
    const Val* begin() const { return p; }
    const Val* end() const { return p + n; }
    Val& operator[](size_t i) { return p[i]; }
    const Val& operator[](size_t i) const { return p[i]; }
    Val& back() { return p[n - 1]; }

    void push_back(const SQObject& x) {
        if (n == cap) { growPush(x); return; }
        new (&p[n]) Val(x);
        n++;
    }
    void push_back(Val&& x) {
        if (n == cap) { growPush(x); return; }
        new (&p[n]) Val(std::move(x));
        n++;
    }
    void pop_back() { Val last = std::move(p[--n]); p[n].~Val(); }
    void reserve(size_t c) { if (c > cap) setCap(c); }
    void resize(size_t size, const SQObject& fill);
    void resize(size_t size) { resize(size, Val()); }
    void insert(const Val* at, const SQObject& x);
    void insert(const Val* at, const Val* first, const Val* last);
    void erase(const Val* at);
    void assign(const Val* first, const Val* last);
    void clear();
    void swap(ValArray& o) noexcept {
        std::swap(p, o.p);
        std::swap(n, o.n);
        std::swap(cap, o.cap);
    }

private:
    void setCap(size_t c);  // c >= n
    void growPush(const SQObject& x);
    Val* p = nullptr;
    uint32_t n = 0, cap = 0;
};

struct SQArray : GCObj {
    ValArray v;
    SQArray() : GCObj(K_ARRAY) {}
};
SQArray* array_new(SQShared* ss, SQInteger n = 0);

// ---- user data ----------------------------------------------------------------
struct SQUserData : GCObj {
    SQShared* shared;
    SQTable* delegate = nullptr;
    SQUserPointer typetag = nullptr;
    SQRELEASEHOOK hook = nullptr;
    SQInteger size = 0;
    alignas(16) char data[1];
    SQUserData() : GCObj(K_USERDATA) {}
};

// ---- weak references ------------------------------------------------------------
struct SQWeakRef : GCObj {
    SQObject target;  // not owned; becomes null when the target dies
    SQWeakRef() : GCObj(K_WEAKREF) {}
};
SQWeakRef* weakref_get(SQShared* ss, const SQObject& o);
// A weak reference stored in a container reads as its target (null once dead).
inline const SQObject& realval(const SQObject& o) {
    return o._type == OT_WEAKREF ? o._unVal.pWeakRef->target : o;
}

// ---- functions --------------------------------------------------------------
struct Instr;
struct LocalInfo {
    Val name;
    int reg;
    int startpc, endpc;  // live in [startpc, endpc)
};
struct OuterInfo {
    Val name;
    bool fromLocal;  // true: parent's register `index`; false: parent's outer `index`
    int index;
};
struct LineInfo {
    int pc;
    int line;
};

// What a GETK / SETK site last found on an instance: the descriptor of its
// constant key (-1: not a member) in the class with serial `cls` (0: nothing
// yet). A class takes a new serial whenever it gains a descriptor or is
// cleared, and serials are never reused, so an entry stays valid while its
// serial matches. (One entry per site: several entries, for base-class
// methods that see several derived classes, cost more in the scan than they saved.)
struct MemberCache {
    uint64_t cls = 0;     // serial of the class last seen here
    uint64_t shared = 0;  // serial of the oldest ancestor that has the member alike (0: none)
    SQInteger desc = 0;
};

// A compiled function. Everything here is plain data (constants are scalars or
// strings, children are prototypes), so a prototype can be written out and read back.
struct SQFunctionProto : GCObj {
    std::vector<Instr> code;
    std::vector<Val> consts;
    std::vector<SQFunctionProto*> children;  // owned references
    std::vector<OuterInfo> outers;
    std::vector<LocalInfo> locals;
    std::vector<LineInfo> lines;
    std::vector<int> defaultRegs;  // registers of parent holding default values (at closure creation)
    Val name, source;
    int nparams = 0;   // including `this`
    int ndefaults = 0; // trailing parameters with defaults
    bool varargs = false;
    bool generator = false;
    int stacksize = 0;  // registers needed
    int firstLine = 0;
    // run-time only: one entry per instruction, made when a member site first misses
    std::vector<MemberCache> memberCache;
    SQFunctionProto();
    ~SQFunctionProto();
    int lineAt(int pc) const;
};

struct SQOuter : GCObj {
    Val* ptr;       // the live slot: a stack register while open, &value once closed
    Val value;
    SQOuter* nextOpen = nullptr;  // open list of the owning thread / generator
    int index = 0;                // absolute stack index while open
    SQOuter() : GCObj(K_OUTER) { ptr = &value; }
};

// Closes every outer of an open list (they keep the current values), drops the
// list's references and empties it.
inline void close_outer_list(SQOuter*& list) {
    SQOuter* ou = list;
    list = nullptr;
    while (ou) {
        SQOuter* next = ou->nextOpen;
        ou->nextOpen = nullptr;
        ou->value = *ou->ptr;
        ou->ptr = &ou->value;
        obj_release(ou);
        ou = next;
    }
}

struct SQClass;
struct SQClosure : GCObj {
    SQShared* shared;
    SQFunctionProto* proto;
    std::vector<SQOuter*> outers;  // owned references
    std::vector<Val> defaults;
    SQWeakRef* env = nullptr;      // bound `this`, owned reference to the weak ref
    Val root;                      // closure root table, or null for the VM's root
    SQClass* base = nullptr;       // class whose method this is (owned), for `base`
    int plainArgs = -1;            // proto's nparams unless it takes varargs, is a generator or has an env (-1)
    SQClosure() : GCObj(K_CLOSURE) {}
};
SQClosure* closure_new(SQShared* ss, SQFunctionProto* p);

struct SQNativeClosure : GCObj {
    SQShared* shared;
    SQFUNCTION f;
    SQUNARYFLOATFUNCTION unaryFloat = nullptr;  // f is this on its one number argument
    std::vector<Val> outers;  // free variables pushed after the arguments
    int nparamscheck = 0;
    std::vector<uint32_t> typecheck;  // one mask per parameter (this included); empty: none
    Val name;
    SQWeakRef* env = nullptr;
    Val root;
    SQNativeClosure() : GCObj(K_NATIVECLOSURE) {}
};

// ---- classes and instances ----------------------------------------------------
enum MetaMethod {
    MM_ADD, MM_SUB, MM_MUL, MM_DIV, MM_MOD, MM_UNM, MM_SET, MM_GET, MM_TYPEOF, MM_NEXTI, MM_CMP,
    MM_CALL, MM_CLONED, MM_NEWSLOT, MM_DELSLOT, MM_TOSTRING, MM_NEWMEMBER, MM_INHERITED, MM_COUNT
};
extern const char* const kMetaNames[MM_COUNT];

// A member of a class: instance field (index into the instance's fields) or a
// class value (methods, statics; index into the class's values).
struct SQClass : GCObj {
    SQShared* shared;
    SQClass* base = nullptr;     // owned
    SQTable* members;            // key -> integer descriptor (see classes.cpp)
    std::vector<Val> fieldDefaults;
    std::vector<Val> fieldAttrs;
    std::vector<Val> values;
    std::vector<Val> valueAttrs;
    Val attributes;
    Val metas[MM_COUNT];
    Val constructor;
    SQUserPointer typetag = nullptr;
    SQInteger udsize = 0;
    SQRELEASEHOOK hook = nullptr;
    bool locked = false;  // an instance exists: no new members
    uint64_t serial;      // unique for the life of the process (member caches)
    // Serials of the ancestors (nearest first, as they were when this class
    // was derived) whose descriptors it shares: a member found on one of
    // them has the same descriptor here.
    static constexpr int kLineage = 4;
    uint64_t lineage[kLineage] = {};
    int nlineage = 0;
    bool sharesDescriptors(uint64_t s) const {
        for (int k = 0; k < nlineage; k++)
            if (lineage[k] == s) return true;
        return false;
    }
    SQClass();
};
uint64_t class_newserial();

// The native side of an instance: user pointer and release hook. Instances of
// classes with a type tag, a user data size or a release hook carry it after
// their fields (and the class's user data after it); any other instance gets
// one, kept aside, only once native code sets either.
struct InstanceNative {
    SQUserPointer up = nullptr;
    SQRELEASEHOOK hook = nullptr;
};
enum InstanceNativePlace : uint8_t { NATIVE_NONE, NATIVE_INLINE, NATIVE_ASIDE };
struct SQInstance : GCObj {
    SQClass* cls;  // owned
    uint32_t nfields = 0;  // values stored right after the object (the class is locked: the count is fixed)
    InstanceNativePlace native = NATIVE_NONE;
    SQInstance() : GCObj(K_INSTANCE) {}
    Val* fields() { return reinterpret_cast<Val*>(this + 1); }
};
// The instance's native side, or null when it has none and `create` is false.
InstanceNative* instance_native(SQInstance* i, bool create);
// Its native side as it was, leaving none (for the instance's destruction).
InstanceNative instance_take_native(SQInstance* i);

// ---- generators -------------------------------------------------------------
struct Trap {
    int frame;     // frame index the trap belongs to
    int catchpc;   // where the handler starts
    int reg;       // register receiving the error (relative to frame base)
    int top;       // stack top to restore (absolute)
};
struct SQGenerator : GCObj {
    SQShared* shared;
    SQClosure* closure;  // owned
    enum State { SUSPENDED, RUNNING, DEAD } state = SUSPENDED;
    std::vector<Val> regs;   // saved registers (this = regs[0])
    int pc = 0;
    std::vector<Trap> traps; // saved traps, frame-relative
    SQOuter* openOuters = nullptr;  // outers into `regs` while suspended
    // The weak reference a suspended generator holds its `this` by (owned), kept
    // across resumes so a yield does not make a new one each time.
    SQWeakRef* weakThis = nullptr;
    SQGenerator() : GCObj(K_GENERATOR) {}
};

// Names used in messages ("integer", "table", ...).
const char* type_name(SQObjectType t);

// Text forms.
std::string num_tostring(const SQObject& o);  // integer / float text as print shows it
int num_format(const SQObject& o, char* buf);   // the same into buf (32 bytes); returns the length
std::string float_tostring14(SQFloat f);      // the long form used in comparison messages
