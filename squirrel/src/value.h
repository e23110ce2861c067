// Values and the heap object header.
//
// A value is the public SQObject layout (type word + one-word payload), wrapped
// in `Val`, which owns one reference to its payload when the type is reference
// counted. Every heap object starts with GCObj. Objects that can hold other
// values ("containers") are also in the shared state's list so the cycle
// collector can find them; strings cannot form cycles and are not listed.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>

#include "squirrel.h"

struct SQShared;
struct SQWeakRef;

enum ObjKind : uint8_t {
    K_STRING, K_TABLE, K_ARRAY, K_USERDATA, K_CLOSURE, K_NATIVECLOSURE, K_GENERATOR,
    K_THREAD, K_PROTO, K_CLASS, K_INSTANCE, K_WEAKREF, K_OUTER
};

constexpr uint8_t kGcTracked = 1;  // GCObj::gcflags: in its shared state's container list

// 24 bytes. A container's place in the list is an index (gcslot); the list
// belongs to the shared state numbered gcowner. Once an object is dead it
// leaves the list, and the same word links it into the pending-free list.
struct GCObj {
    uint32_t refs = 0;
    ObjKind kind;
    uint8_t gcflags = 0;
    uint16_t gcowner = 0;
    union {
        uint32_t gcslot;  // while tracked
        GCObj* gcnext;    // while dying
    };
    SQWeakRef* weak = nullptr;  // the one weak reference object pointing here, if any
    explicit GCObj(ObjKind k) : kind(k), gcnext(nullptr) {}
};
static_assert(sizeof(GCObj) == 24, "the object header is three words");

void sqobj_free(GCObj* o);  // refcount reached zero

inline void obj_addref(GCObj* o) { ++o->refs; }
inline void obj_release(GCObj* o) {
    if (--o->refs == 0) sqobj_free(o);
}

struct Val : SQObject {
    Val() { _type = OT_NULL; _unVal.raw = 0; _unVal.pRefCounted = nullptr; }
    Val(const SQObject& o) { _type = o._type; _unVal = o._unVal; ref(); }
    Val(const Val& o) : Val((const SQObject&)o) {}
    Val(Val&& o) noexcept { _type = o._type; _unVal = o._unVal; o._type = OT_NULL; o._unVal.pRefCounted = nullptr; }
    ~Val() { unref(); }
    // The loop's register moves and stores are these few instructions: always
    // inline them (GCC's size estimate for the large loop would call them).
    [[gnu::always_inline]] Val& operator=(const Val& o) { return assign(o); }
    [[gnu::always_inline]] Val& operator=(const SQObject& o) { return assign(o); }
    [[gnu::always_inline]] Val& operator=(Val&& o) noexcept {
        if (this != &o) {
            SQObject old = *this;
            _type = o._type; _unVal = o._unVal;
            o._type = OT_NULL; o._unVal.pRefCounted = nullptr;
            if (ISREFCOUNTED(old._type)) obj_release((GCObj*)old._unVal.pRefCounted);
        }
        return *this;
    }
    [[gnu::always_inline]] Val& assign(const SQObject& o) {
        SQObject old = *this;
        _type = o._type; _unVal = o._unVal;
        ref();
        if (ISREFCOUNTED(old._type)) obj_release((GCObj*)old._unVal.pRefCounted);
        return *this;
    }
    static Val Int(SQInteger i) { Val v; v._type = OT_INTEGER; v._unVal.pRefCounted = nullptr; v._unVal.nInteger = i; return v; }
    static Val Float(SQFloat f) { Val v; v._type = OT_FLOAT; v._unVal.pRefCounted = nullptr; v._unVal.fFloat = f; return v; }
    static Val Bool(bool b) { Val v; v._type = OT_BOOL; v._unVal.pRefCounted = nullptr; v._unVal.nInteger = b ? 1 : 0; return v; }
    static Val UserPtr(void* p) { Val v; v._type = OT_USERPOINTER; v._unVal.pUserPointer = p; return v; }
    static Val Obj(SQObjectType t, GCObj* o) { Val v; v._type = t; v._unVal.pRefCounted = (SQRefCounted*)o; obj_addref(o); return v; }
    [[gnu::always_inline]] void setNull() { unref(); _type = OT_NULL; _unVal.pRefCounted = nullptr; }
    // scalars: only the low word of the payload is meaningful (hashing and
    // comparison read nInteger / fFloat), so the rest is left as it is
    [[gnu::always_inline]] void setInt(SQInteger i) { unref(); _type = OT_INTEGER; _unVal.nInteger = i; }
    [[gnu::always_inline]] void setFloat(SQFloat f) { unref(); _type = OT_FLOAT; _unVal.fFloat = f; }
    [[gnu::always_inline]] void setBool(bool b) { unref(); _type = OT_BOOL; _unVal.nInteger = b; }
    bool isNull() const { return _type == OT_NULL; }
    GCObj* gc() const { return (GCObj*)_unVal.pRefCounted; }
    SQObjectType type() const { return _type; }

private:
    [[gnu::always_inline]] void ref() { if (ISREFCOUNTED(_type)) obj_addref((GCObj*)_unVal.pRefCounted); }
    [[gnu::always_inline]] void unref() { if (ISREFCOUNTED(_type)) obj_release((GCObj*)_unVal.pRefCounted); }
};

// Accessors by type.
#define V_STR(v) ((v)._unVal.pString)
#define V_TABLE(v) ((v)._unVal.pTable)
#define V_ARRAY(v) ((v)._unVal.pArray)
#define V_CLOSURE(v) ((v)._unVal.pClosure)
#define V_NCLOSURE(v) ((v)._unVal.pNativeClosure)
#define V_CLASS(v) ((v)._unVal.pClass)
#define V_INST(v) ((v)._unVal.pInstance)
#define V_INT(v) ((v)._unVal.nInteger)
#define V_FLT(v) ((v)._unVal.fFloat)
#define V_GEN(v) ((v)._unVal.pGenerator)
#define V_THREAD(v) ((v)._unVal.pThread)
#define V_WEAK(v) ((v)._unVal.pWeakRef)
#define V_UD(v) ((v)._unVal.pUserData)
#define V_PROTO(v) ((v)._unVal.pFunctionProto)

inline bool val_truthy(const SQObject& v) {
    switch (v._type) {
    case OT_NULL: return false;
    case OT_INTEGER: case OT_BOOL: return v._unVal.nInteger != 0;
    case OT_FLOAT: return v._unVal.fFloat != 0.0f;
    default: return true;
    }
}

// Identity used for table keys and ==: same type and same payload bits.
inline bool val_rawequal(const SQObject& a, const SQObject& b) {
    if (a._type != b._type) return false;
    if (a._type == OT_FLOAT) return a._unVal.fFloat == b._unVal.fFloat;
    if (a._type == OT_INTEGER || a._type == OT_BOOL) return a._unVal.nInteger == b._unVal.nInteger;
    if (a._type == OT_NULL) return true;
    return a._unVal.pRefCounted == b._unVal.pRefCounted;
}
