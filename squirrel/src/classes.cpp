// Classes and instances.
//
// A class maps member names to descriptors (integers in `members`): bit 0 set
// means a class value (method or static; index into `values`), clear means an
// instance field (index into each instance's `fields`, default in `fieldDefaults`).
// A derived class starts as a copy of its base's members, so lookups never walk
// the chain. Once instantiated, a class takes no new members.
#include "classes.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "calls.h"
#include "gc.h"
#include "ops.h"

static std::atomic<uint64_t> g_classSerial{0};
uint64_t class_newserial() { return ++g_classSerial; }
SQClass::SQClass() : GCObj(K_CLASS), serial(class_newserial()) {}

// The descriptor of a constant key on an instance of `c` (-1: not a member),
// remembered at the instruction `at` of `p` for the next run.
// A member is remembered for the oldest ancestor that declares it alike, so
// that the site also serves the other classes derived from that ancestor
// (base-class methods running on instances of several subclasses).
SQInteger member_lookup(SQFunctionProto* p, const Instr* at, SQClass* c, const SQObject& key) {
    Val* d = table_find(c->members, key);
    SQInteger desc = d ? V_INT(*d) : -1;
    uint64_t shared = 0;
    if (desc >= 0) {
        SQClass* a = c;
        for (int k = 0; k < c->nlineage && a->base && a->base->serial == c->lineage[k]; k++) {
            a = a->base;
            Val* ad = table_find(a->members, key);
            if (!ad || V_INT(*ad) != desc) break;
            shared = a->serial;
        }
    }
    if (p->memberCache.empty()) p->memberCache.resize(p->code.size());
    MemberCache& mc = p->memberCache[(size_t)(at - p->code.data())];
    mc.cls = c->serial;
    mc.shared = shared;
    mc.desc = desc;
    return desc;
}

static inline bool isValue(SQInteger d) { return d & 1; }
static inline int descIndex(SQInteger d) { return (int)(d >> 1); }

static int metaIndex(SQShared* ss, const SQObject& key) {
    if (key._type != OT_STRING) return -1;
    for (int i = 0; i < MM_COUNT; i++)
        if (ss->metaNames[i] == key._unVal.pString) return i;
    return -1;
}

SQClass* class_new(SQVM* v, SQClass* base, const SQObject& attrs) {
    SQShared* ss = v->ss;
    SQClass* c = new SQClass();
    c->shared = ss;
    gc_track(ss, c);
    Val keep = Val::Obj(OT_CLASS, c);
    c->attributes = attrs;
    if (base) {
        c->base = base;
        obj_addref(base);
        c->members = table_clone(ss, base->members);
        c->lineage[0] = base->serial;
        c->nlineage = 1;
        for (int k = 0; k < base->nlineage && c->nlineage < SQClass::kLineage; k++)
            c->lineage[c->nlineage++] = base->lineage[k];
        c->fieldDefaults = base->fieldDefaults;
        c->fieldAttrs = base->fieldAttrs;
        c->values = base->values;
        c->valueAttrs = base->valueAttrs;
        for (int i = 0; i < MM_COUNT; i++) c->metas[i] = base->metas[i];
        c->constructor = base->constructor;
        c->udsize = base->udsize;
        c->hook = base->hook;
    } else {
        c->members = table_new(ss);
    }
    obj_addref(c->members);
    // the base hears about each class derived from it (this = the new class)
    if (base && !base->metas[MM_INHERITED].isNull()) {
        Val fn = base->metas[MM_INHERITED];
        Val a = attrs;
        vm_callv(v, fn, keep, &a, 1, nullptr);
    }
    // hand the object over with no references; the caller wraps it
    obj_addref(c);
    keep = Val();
    c->refs--;
    return c;
}

// Adds or replaces a member. `raw` skips _newmember; `quiet` (rawset) drops
// data members on a locked class instead of raising.
void class_newmember(SQVM* v, SQClass* c, const SQObject& key, const SQObject& val, const SQObject* attrs,
                     bool isStatic, bool raw, bool quiet) {
    if (!raw && !c->metas[MM_NEWMEMBER].isNull()) {
        Val fn = c->metas[MM_NEWMEMBER];
        Val cv = Val::Obj(OT_CLASS, c);
        Val a0 = key, a1 = val, a2 = attrs ? Val(*attrs) : Val(), a3 = Val::Bool(isStatic);
        SQObject args[4] = {a0, a1, a2, a3};
        vm_callv(v, fn, cv, args, 4, nullptr);
        return;
    }
    if (key._type == OT_NULL) vm_raise_str(v, "null cannot be used as index");
    bool fn = val._type == OT_CLOSURE || val._type == OT_NATIVECLOSURE;
    if (c->locked && !fn) {
        if (quiet) return;
        vm_raise_str(v, "trying to modify a class that has already been instantiated");
    }
    Val value = val;
    if (value._type == OT_CLOSURE && !V_CLOSURE(value)->base) {
        V_CLOSURE(value)->base = c;
        obj_addref(c);
    }
    // metamethods declared in a class body are hooks only; added with `<-` or
    // through the API they are also ordinary members (natives call them by name)
    int mi = metaIndex(v->ss, key);
    if (mi >= 0 && fn) {
        c->metas[mi] = value;
        if (!raw) return;
    }
    if (key._type == OT_STRING && key._unVal.pString == V_STR(v->ss->strConstructor)) c->constructor = value;
    Val attr = attrs ? Val(*attrs) : Val();
    c->serial = class_newserial();  // a new descriptor: what member sites remember is stale
    auto addValue = [&] {
        c->values.push_back(value);
        c->valueAttrs.push_back(attr);
        table_set(c->members, key, Val::Int((SQInteger)(((c->values.size() - 1) << 1) | 1)));
    };
    auto addField = [&] {
        c->fieldDefaults.push_back(value);
        c->fieldAttrs.push_back(attr);
        table_set(c->members, key, Val::Int((SQInteger)((c->fieldDefaults.size() - 1) << 1)));
    };
    if (Val* d = table_find(c->members, key)) {
        SQInteger desc = V_INT(*d);
        if (!isValue(desc)) {
            // a field stays a field; its default changes
            c->fieldDefaults[descIndex(desc)] = value;
            if (attrs) c->fieldAttrs[descIndex(desc)] = attr;
        } else if (isStatic || fn) {
            c->values[descIndex(desc)] = value;
            if (attrs) c->valueAttrs[descIndex(desc)] = attr;
        } else {
            addField();  // a static redeclared as a plain member becomes a field
            c->nlineage = 0;  // and its descriptor is no longer the ancestors'
        }
        return;
    }
    if (isStatic || fn) addValue();
    else addField();
}

bool class_get(SQClass* c, const SQObject& key, Val& out) {
    Val* d = table_find(c->members, key);
    if (!d) return false;
    SQInteger desc = V_INT(*d);
    out = isValue(desc) ? c->values[descIndex(desc)] : c->fieldDefaults[descIndex(desc)];
    return true;
}

// Native sides set on instances that have no room for one.
static std::mutex g_asideLock;
static std::unordered_map<const SQInstance*, InstanceNative> g_aside;

static InstanceNative* inlineNative(SQInstance* i) { return reinterpret_cast<InstanceNative*>(i->fields() + i->nfields); }

InstanceNative* instance_native(SQInstance* i, bool create) {
    if (i->native == NATIVE_INLINE) return inlineNative(i);
    if (i->native == NATIVE_NONE && !create) return nullptr;
    i->native = NATIVE_ASIDE;
    std::lock_guard<std::mutex> lock(g_asideLock);
    return &g_aside[i];  // elements stay in place while others come and go
}

InstanceNative instance_take_native(SQInstance* i) {
    InstanceNative taken;
    if (i->native == NATIVE_INLINE) {
        taken = *inlineNative(i);
    } else if (i->native == NATIVE_ASIDE) {
        std::lock_guard<std::mutex> lock(g_asideLock);
        auto it = g_aside.find(i);
        taken = it->second;
        g_aside.erase(it);
    }
    i->native = NATIVE_NONE;
    return taken;
}

// Classes whose instances native code works with: they keep the native side inline.
static bool hasNativeSide(SQClass* c) {
    if (c->udsize > 0 || c->hook) return true;
    for (SQClass* k = c; k; k = k->base)
        if (k->typetag) return true;
    return false;
}

SQInstance* instance_new(SQVM* v, SQClass* c) {
    // one allocation: the object, its fields, then the native side and user data if the class has them
    size_t n = c->fieldDefaults.size();
    size_t bytes = sizeof(SQInstance) + n * sizeof(Val), udata = 0;
    bool native = hasNativeSide(c);
    if (native) {
        bytes += sizeof(InstanceNative);
        if (c->udsize > 0) {
            udata = (bytes + 15) & ~(size_t)15;
            bytes = udata + (size_t)c->udsize;
        }
    }
    void* mem = ::operator new(bytes);
    SQInstance* i = new (mem) SQInstance();
    i->nfields = (uint32_t)n;
    for (size_t k = 0; k < n; k++) new (&i->fields()[k]) Val(c->fieldDefaults[k]);
    i->cls = c;
    obj_addref(c);
    for (SQClass* k = c; k; k = k->base) k->locked = true;
    if (native) {
        i->native = NATIVE_INLINE;
        InstanceNative* side = new (inlineNative(i)) InstanceNative();
        if (udata) {
            std::memset((char*)mem + udata, 0, (size_t)c->udsize);
            side->up = (char*)mem + udata;
        }
        side->hook = c->hook;
    }
    gc_track(v->ss, i);
    return i;
}

bool instance_get(SQInstance* i, const SQObject& key, Val& out) {
    Val* d = table_find(i->cls->members, key);
    if (!d) return false;
    SQInteger desc = V_INT(*d);
    out = isValue(desc) ? i->cls->values[descIndex(desc)] : i->fields()[descIndex(desc)];
    return true;
}

// Only fields can be written through an instance.
bool instance_set(SQInstance* i, const SQObject& key, const SQObject& val) {
    Val* d = table_find(i->cls->members, key);
    if (!d) return false;
    SQInteger desc = V_INT(*d);
    if (isValue(desc)) return false;
    i->fields()[descIndex(desc)] = val;
    return true;
}

bool class_isderived(SQClass* c, SQClass* base) {
    for (; c; c = c->base)
        if (c == base) return true;
    return false;
}
