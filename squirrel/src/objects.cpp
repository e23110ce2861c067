// Object lifetime (immediate release through reference counts), strings,
// tables, arrays, weak references, prototypes and closures.
#include "objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "gc.h"

// ---- release --------------------------------------------------------------------
// Objects whose count reaches zero are destroyed from a work list rather than
// recursively, so long chains do not exhaust the native stack; release hooks
// still run before the releasing operation returns.
static thread_local GCObj* t_pending = nullptr;
static thread_local bool t_draining = false;

static void destroy(GCObj* o);

void sqobj_free(GCObj* o) {
    if (o->kind == K_STRING) {  // holds no references: nothing to defer
        destroy(o);
        return;
    }
    gc_untrack(o);
    o->gcnext = t_pending;
    t_pending = o;
    if (t_draining) return;
    t_draining = true;
    while (t_pending) {
        GCObj* d = t_pending;
        t_pending = d->gcnext;
        destroy(d);
    }
    t_draining = false;
}

static void killWeak(GCObj* o) {
    if (o->weak) {
        o->weak->target._type = OT_NULL;
        o->weak->target._unVal.pRefCounted = nullptr;
        o->weak = nullptr;
    }
}

static void destroy(GCObj* o) {
    killWeak(o);
    switch (o->kind) {
    case K_STRING: {
        SQString* s = (SQString*)o;
        SQShared* ss = s->shared;
        if (ss) {
            SQString** pp = &ss->strBuckets[s->hash & (ss->strBuckets.size() - 1)];
            while (*pp != s) pp = &(*pp)->hnext;
            *pp = s->hnext;
            ss->strCount--;
        }
        free(s);
        return;
    }
    case K_TABLE: {
        SQTable* t = (SQTable*)o;
        table_clear(t);
        table_clear(t);  // releasing the entries may have refilled it
        delete t;
        return;
    }
    case K_ARRAY: delete (SQArray*)o; return;
    case K_USERDATA: {
        SQUserData* u = (SQUserData*)o;
        if (u->hook) u->hook(u->data, u->size);
        if (u->delegate) obj_release(u->delegate);
        u->~SQUserData();
        free(u);
        return;
    }
    case K_CLOSURE: {
        SQClosure* c = (SQClosure*)o;
        obj_release(c->proto);
        for (SQOuter* ou : c->outers) obj_release(ou);
        if (c->env) obj_release(c->env);
        if (c->base) obj_release(c->base);
        delete c;
        return;
    }
    case K_NATIVECLOSURE: {
        SQNativeClosure* c = (SQNativeClosure*)o;
        if (c->env) obj_release(c->env);
        delete c;
        return;
    }
    case K_GENERATOR: {
        SQGenerator* g = (SQGenerator*)o;
        close_outer_list(g->openOuters);  // they point into the saved registers
        obj_release(g->closure);
        if (g->weakThis) obj_release(g->weakThis);
        delete g;
        return;
    }
    case K_THREAD: {
        SQVM* v = (SQVM*)o;
        close_outer_list(v->openOuters);
        // slots at and above top are null
        for (int i = 0; i < v->top && i < v->stackInit; i++) v->stack[i].~Val();
        free(v->stack);
        delete v;
        return;
    }
    case K_PROTO: delete (SQFunctionProto*)o; return;
    case K_CLASS: {
        SQClass* c = (SQClass*)o;
        if (c->base) obj_release(c->base);
        obj_release(c->members);
        delete c;
        return;
    }
    case K_INSTANCE: {
        SQInstance* i = (SQInstance*)o;
        if (i->hook) i->hook(i->up, i->cls->udsize);
        obj_release(i->cls);
        free(i->udata);
        for (uint32_t k = 0; k < i->nfields; k++) i->fields[k].~Val();
        i->~SQInstance();
        ::operator delete(i);
        return;
    }
    case K_WEAKREF: {
        SQWeakRef* w = (SQWeakRef*)o;
        if (ISREFCOUNTED(w->target._type)) ((GCObj*)w->target._unVal.pRefCounted)->weak = nullptr;
        delete w;
        return;
    }
    case K_OUTER: delete (SQOuter*)o; return;
    }
}

// ---- strings --------------------------------------------------------------------
// Strings are hashed a word at a time. Long strings are hashed from at most
// eight sampled words plus their last word and length: interning a string
// built up piece by piece stays linear.
static inline uint64_t load64(const char* p) {
    uint64_t x;
    memcpy(&x, p, 8);
    return x;
}
static inline uint32_t load32(const char* p) {
    uint32_t x;
    memcpy(&x, p, 4);
    return x;
}
static inline uint64_t hashMix(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

SQHash hash_bytes(const char* s, SQInteger len) {
    size_t n = (size_t)len;
    uint64_t h = 0x243F6A8885A308D3ull ^ n;
    if (n >= 8) {
        size_t step = n <= 64 ? 8 : (n / 64) * 8;
        for (size_t i = 0; i + 8 < n; i += step) h = hashMix(h, load64(s + i));
        h = hashMix(h, load64(s + n - 8));
    } else if (n >= 4) {
        h = hashMix(h, ((uint64_t)load32(s) << 32) | load32(s + n - 4));
    } else if (n > 0) {
        h = hashMix(h, ((uint64_t)(unsigned char)s[0] << 16) | ((uint64_t)(unsigned char)s[n / 2] << 8) |
                           (unsigned char)s[n - 1]);
    }
    h *= 0x9E3779B97F4A7C15ull;
    return (SQHash)(uint32_t)((h >> 32) ^ h);
}

static void strResize(SQShared* ss, size_t n) {
    std::vector<SQString*> nb(n, nullptr);
    for (SQString* s : ss->strBuckets) {
        while (s) {
            SQString* nx = s->hnext;
            SQString*& head = nb[s->hash & (n - 1)];
            s->hnext = head;
            head = s;
            s = nx;
        }
    }
    ss->strBuckets.swap(nb);
}

static SQString* internFind(SQShared* ss, const char* s, SQInteger len, SQHash h) {
    for (SQString* e = ss->strBuckets[h & (ss->strBuckets.size() - 1)]; e; e = e->hnext)
        if (e->hash == h && e->len == len && memcmp(e->data, s, (size_t)len) == 0) return e;
    return nullptr;
}

// A string object of `len` bytes (terminated), not yet interned.
static SQString* strAlloc(SQShared* ss, SQInteger len) {
    void* mem = malloc(sizeof(SQString) + (size_t)len);
    if (!mem) throw std::bad_alloc();
    SQString* str = new (mem) SQString();
    str->shared = ss;
    str->len = len;
    str->data[len] = 0;
    return str;
}

static void internLink(SQShared* ss, SQString* str, SQHash h) {
    str->hash = h;
    SQString*& head = ss->strBuckets[h & (ss->strBuckets.size() - 1)];
    str->hnext = head;
    head = str;
    if (++ss->strCount > ss->strBuckets.size()) strResize(ss, ss->strBuckets.size() * 2);
}

SQString* str_new(SQShared* ss, const char* s, SQInteger len) {
    if (len < 0) len = (SQInteger)strlen(s);
    SQHash h = hash_bytes(s, len);
    if (SQString* e = internFind(ss, s, len, h)) return e;
    SQString* str = strAlloc(ss, len);
    if (len) memcpy(str->data, s, (size_t)len);
    internLink(ss, str, h);
    return str;
}

// Large results are written straight into the new object; when the text is
// already interned the new object goes again.
SQString* str_concat(SQShared* ss, const char* a, SQInteger na, const char* b, SQInteger nb) {
    if ((int64_t)na + nb > kMaxStringLength) throw std::bad_alloc();
    SQInteger len = na + nb;
    if (len <= 256) {
        char buf[256];
        memcpy(buf, a, (size_t)na);
        memcpy(buf + na, b, (size_t)nb);
        return str_new(ss, buf, len);
    }
    SQString* str = strAlloc(ss, len);
    memcpy(str->data, a, (size_t)na);
    memcpy(str->data + na, b, (size_t)nb);
    SQHash h = hash_bytes(str->data, len);
    if (SQString* e = internFind(ss, str->data, len, h)) {
        free(str);
        return e;
    }
    internLink(ss, str, h);
    return str;
}

Val val_str(SQShared* ss, const char* s, SQInteger len) { return Val::Obj(OT_STRING, str_new(ss, s, len)); }

// ---- tables ---------------------------------------------------------------------
// Small tables keep their entries and index in one block (the index after the
// entries): one allocation per table instead of two. Large ones keep them
// apart, so the entries can grow in place with realloc.
static constexpr uint32_t kPackedCap = 64;
static inline bool packedStorage(uint32_t cap) { return cap && cap <= kPackedCap; }

static void freeBlocks(TNode* nodes, uint32_t* index, uint32_t cap) {
    std::free(nodes);
    if (!packedStorage(cap)) std::free(index);
}

// New storage of `cap` index slots (empty index) holding the first `used`
// entries, moved bitwise. On failure the table is as it was.
static void table_alloc(SQTable* t, uint32_t cap) {
    size_t nodeBytes = sizeof(TNode) * (cap / 2);
    size_t keep = sizeof(TNode) * t->used;
    if (packedStorage(cap)) {
        char* block = (char*)std::malloc(nodeBytes + sizeof(uint32_t) * cap);
        if (!block) throw std::bad_alloc();
        if (keep) std::memcpy(block, (const void*)t->nodes, keep);
        freeBlocks(t->nodes, t->index, t->cap);
        t->nodes = (TNode*)block;
        t->index = (uint32_t*)(block + nodeBytes);
        std::memset(t->index, 0, sizeof(uint32_t) * cap);
    } else {
        uint32_t* index = (uint32_t*)std::calloc(cap, sizeof(uint32_t));
        if (!index) throw std::bad_alloc();
        void* n;
        if (packedStorage(t->cap)) {
            n = std::malloc(nodeBytes);
            if (n && keep) std::memcpy(n, (const void*)t->nodes, keep);
            if (n) std::free(t->nodes);
        } else {
            n = std::realloc((void*)t->nodes, nodeBytes);
            if (n) std::free(t->index);
        }
        if (!n) {
            std::free(index);
            throw std::bad_alloc();
        }
        t->nodes = (TNode*)n;
        t->index = index;
    }
    t->cap = cap;
}

SQTable* table_new(SQShared* ss, SQInteger cap) {
    SQTable* t = new SQTable();
    t->shared = ss;
    if (cap > 0) {
        uint32_t c = 8;
        while (c / 2 < (uint32_t)cap) c <<= 1;
        table_alloc(t, c);
    }
    gc_track(ss, t);
    return t;
}

// Drops the holes (keeping order), resizes to `newcap` index slots and
// rebuilds the index. Requires count <= newcap / 2.
static void rebuild(SQTable* t, uint32_t newcap) {
    uint32_t w = 0;
    for (uint32_t r = 0; r < t->used; r++) {
        TNode& n = t->nodes[r];
        if (n.key._type == OT_NULL) {
            n.~TNode();  // key and value are null
            continue;
        }
        if (w != r) std::memcpy((void*)&t->nodes[w], (const void*)&n, sizeof(TNode));
        w++;
    }
    t->used = w;
    if (newcap != t->cap) {
        table_alloc(t, newcap);
    } else {
        std::memset(t->index, 0, sizeof(uint32_t) * t->cap);
    }
    uint32_t mask = t->cap - 1;
    for (uint32_t e = 0; e < w; e++) {
        uint32_t i = keyHash(t->nodes[e].key) & mask;
        while (t->index[i]) i = (i + 1) & mask;
        t->index[i] = e + 1;
    }
}

// One probe finds the entry or the free index slot where the key goes.
void table_set(SQTable* t, const SQObject& key, const SQObject& val) {
    uint32_t mask = t->cap - 1, i = 0;
    if (t->cap) {
        i = keyHash(key) & mask;
        if (key._type != OT_NULL) {  // null would match a hole
            for (uint32_t e; (e = t->index[i]) != 0; i = (i + 1) & mask) {
                TNode& n = t->nodes[e - 1];
                if (val_rawequal(n.key, key)) {
                    n.val = val;
                    return;
                }
            }
        }
    }
    if (t->used == t->cap / 2) {
        // full: compact in place while at most 3/4 of the entries are live
        uint32_t c = t->cap ? t->cap : 8;
        while ((t->count + 1) * 8 > c * 3) c <<= 1;
        rebuild(t, c);
        mask = t->cap - 1;
        i = keyHash(key) & mask;
    }
    while (t->index[i]) i = (i + 1) & mask;
    uint32_t e = t->used;
    new (&t->nodes[e]) TNode{Val(key), Val(val)};
    t->used++;
    t->count++;
    t->index[i] = e + 1;
}

Val* table_find_slot(SQTable* t, const SQObject& key) { return table_find(t, key); }

bool table_remove(SQTable* t, const SQObject& key) {
    TNode* n = findNode(t, key);
    if (!n) return false;
    Val k = std::move(n->key), v = std::move(n->val);  // leaves a hole
    t->count--;
    return true;
}

// Destroys the entries of detached storage.
static void free_storage(TNode* nodes, uint32_t used, uint32_t* index, uint32_t cap) {
    for (uint32_t e = 0; e < used; e++) nodes[e].~TNode();
    freeBlocks(nodes, index, cap);
}

void table_clear(SQTable* t) {
    // detach everything first: releasing values can run code that looks at the table
    if (!t->cap && !t->delegate) return;
    TNode* old = t->nodes;
    uint32_t* oldindex = t->index;
    uint32_t oldused = t->used, oldcap = t->cap;
    SQTable* d = t->delegate;
    t->nodes = nullptr;
    t->index = nullptr;
    t->cap = t->count = t->used = 0;
    t->delegate = nullptr;
    free_storage(old, oldused, oldindex, oldcap);
    if (d) obj_release(d);
}

SQTable* table_clone(SQTable* t) {
    SQTable* n = table_new(t->shared, t->count);
    for (uint32_t i = 0; i < t->used; i++)
        if (t->nodes[i].key._type != OT_NULL) table_set(n, t->nodes[i].key, t->nodes[i].val);
    table_setdelegate(n, t->delegate);
    return n;
}

int table_next(SQTable* t, int it) {
    for (uint32_t i = (uint32_t)(it < 0 ? 0 : it); i < t->used; i++)
        if (t->nodes[i].key._type != OT_NULL) return (int)i;
    return -1;
}

void table_setdelegate(SQTable* t, SQTable* d) {
    if (d) obj_addref(d);
    SQTable* old = t->delegate;
    t->delegate = d;
    if (old) obj_release(old);
}

// ---- arrays, weak refs, prototypes, closures ------------------------------------
void ValArray::setCap(size_t c) {
    if (c > UINT32_MAX) throw std::bad_alloc();
    void* np = std::realloc((void*)p, c * sizeof(Val));
    if (!np && c) throw std::bad_alloc();
    p = (Val*)np;
    cap = (uint32_t)c;
}

// `x` may be an element of this array: it is copied before the buffer moves.
void ValArray::growPush(const SQObject& x) {
    Val keep(x);
    setCap(cap < 4 ? 4 : (size_t)cap * 2);
    new (&p[n]) Val(std::move(keep));
    n++;
}

void ValArray::resize(size_t size, const SQObject& fill) {
    if (size <= n) {
        while (n > size) pop_back();
        return;
    }
    Val f(fill);
    reserve(size);
    while (n < size) {
        new (&p[n]) Val(f);
        n++;
    }
}

void ValArray::insert(const Val* at, const SQObject& x) {
    size_t pos = (size_t)(at - p);
    Val keep(x);
    if (n == cap) setCap(cap < 4 ? 4 : (size_t)cap * 2);
    std::memmove((void*)(p + pos + 1), (const void*)(p + pos), (n - pos) * sizeof(Val));
    new (&p[pos]) Val(std::move(keep));
    n++;
}

void ValArray::insert(const Val* at, const Val* first, const Val* last) {
    size_t pos = (size_t)(at - p);
    ValArray src;  // the range may lie in this array
    src.assign(first, last);
    size_t k = src.n;
    if (k == 0) return;
    if (n + k > cap) setCap(std::max((size_t)cap * 2, n + k));
    std::memmove((void*)(p + pos + k), (const void*)(p + pos), (n - pos) * sizeof(Val));
    std::memcpy((void*)(p + pos), (const void*)src.p, k * sizeof(Val));
    n += (uint32_t)k;
    src.n = 0;  // the references moved over
}

void ValArray::erase(const Val* at) {
    size_t pos = (size_t)(at - p);
    Val old = std::move(p[pos]);
    p[pos].~Val();
    std::memmove((void*)(p + pos), (const void*)(p + pos + 1), (n - pos - 1) * sizeof(Val));
    n--;
}

void ValArray::assign(const Val* first, const Val* last) {
    ValArray t;
    if (first != last) t.setCap((size_t)(last - first));
    for (const Val* q = first; q != last; q++) {
        new (&t.p[t.n]) Val(*q);
        t.n++;
    }
    swap(t);
}

void ValArray::clear() {
    Val* old = p;
    uint32_t count = n;
    p = nullptr;
    n = cap = 0;
    for (uint32_t i = 0; i < count; i++) old[i].~Val();
    std::free(old);
}

SQArray* array_new(SQShared* ss, SQInteger n) {
    SQArray* a = new SQArray();
    if (n > 0) a->v.resize((size_t)n);
    gc_track(ss, a);
    return a;
}

SQWeakRef* weakref_get(SQShared* ss, const SQObject& o) {
    GCObj* g = (GCObj*)o._unVal.pRefCounted;
    if (g->weak) return g->weak;
    SQWeakRef* w = new SQWeakRef();
    w->target = o;  // not a counted reference
    g->weak = w;
    return w;
}

SQFunctionProto::SQFunctionProto() : GCObj(K_PROTO) {}
SQFunctionProto::~SQFunctionProto() {
    for (SQFunctionProto* c : children) obj_release(c);
}

int SQFunctionProto::lineAt(int pc) const {
    int line = lines.empty() ? firstLine : lines[0].line;
    for (const LineInfo& li : lines) {
        if (li.pc > pc) break;
        line = li.line;
    }
    return line;
}

SQClosure* closure_new(SQShared* ss, SQFunctionProto* p) {
    SQClosure* c = new SQClosure();
    c->shared = ss;
    c->proto = p;
    c->plainArgs = p->varargs || p->generator ? -1 : p->nparams;
    obj_addref(p);
    gc_track(ss, c);
    return c;
}

const char* const kMetaNames[MM_COUNT] = {"_add", "_sub", "_mul", "_div", "_modulo", "_unm", "_set", "_get",
                                          "_typeof", "_nexti", "_cmp", "_call", "_cloned", "_newslot",
                                          "_delslot", "_tostring", "_newmember", "_inherited"};

const char* type_name(SQObjectType t) {
    switch (t) {
    case OT_NULL: return "null";
    case OT_INTEGER: return "integer";
    case OT_FLOAT: return "float";
    case OT_BOOL: return "bool";
    case OT_STRING: return "string";
    case OT_TABLE: return "table";
    case OT_ARRAY: return "array";
    case OT_USERDATA: return "userdata";
    case OT_CLOSURE: case OT_NATIVECLOSURE: return "function";
    case OT_GENERATOR: return "generator";
    case OT_USERPOINTER: return "userpointer";
    case OT_THREAD: return "thread";
    case OT_FUNCPROTO: return "function";
    case OT_CLASS: return "class";
    case OT_INSTANCE: return "instance";
    case OT_WEAKREF: return "weakref";
    case OT_OUTER: return "outer";
    }
    return "unknown";
}


int num_format(const SQObject& o, char* buf) {
    if (o._type == OT_INTEGER) {
        // decimal digits without printf: integers turn into text often (string building)
        uint32_t u = (uint32_t)o._unVal.nInteger;
        bool neg = o._unVal.nInteger < 0;
        if (neg) u = 0u - u;
        char tmp[12];
        int n = 0;
        do {
            tmp[n++] = (char)('0' + u % 10);
            u /= 10;
        } while (u);
        int len = 0;
        if (neg) buf[len++] = '-';
        while (n) buf[len++] = tmp[--n];
        buf[len] = 0;
        return len;
    }
    return snprintf(buf, 32, "%g", (double)o._unVal.fFloat);
}

std::string num_tostring(const SQObject& o) {
    char buf[32];
    int n = num_format(o, buf);
    return std::string(buf, (size_t)n);
}

std::string float_tostring14(SQFloat f) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.14g", (double)f);
    return buf;
}
