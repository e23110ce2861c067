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
        SQShared* ss = gc_owner(s);
        SQString** pp = &ss->strBuckets[s->hash & (ss->strBuckets.size() - 1)];
        while (*pp != s) pp = &(*pp)->hnext;
        *pp = s->hnext;
        ss->strCount--;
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
        InstanceNative native = instance_take_native(i);
        if (native.hook) native.hook(native.up, i->cls->udsize);
        obj_release(i->cls);
        for (uint32_t k = 0; k < i->nfields; k++) i->fields()[k].~Val();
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
static inline SQString* strAlloc(SQShared* ss, SQInteger len) {
    void* mem = malloc(kStringHeader + (size_t)len + 1);
    if (!mem) throw std::bad_alloc();
    SQString* str = new (mem) SQString();
    str->gcowner = ss->gcId;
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
// The array part never grows past this many slots: keys beyond go to the hash part.
static constexpr uint32_t kMaxArrayPart = 1u << 30;

// Blocks from this size on grow with realloc (large ones move by remapping,
// without a copy); smaller ones take malloc's quicker path for small sizes.
static constexpr size_t kReallocBytes = 64 * 1024;

static size_t blockBytes(uint32_t asize, uint32_t cap) {
    return sizeof(Val) * (size_t)asize + sizeof(TNode) * (size_t)(cap / 2) + sizeof(uint32_t) * (size_t)cap;
}

static inline void setNoValue(Val& v) {
    v._type = kNoValue;
    v._unVal.pRefCounted = nullptr;
}

// Moves the table to a block of `asize` array slots (no fewer than now; the
// new ones empty) and `cap` index slots holding the first `used` entries.
// With the same cap the index comes along; otherwise the caller rebuilds it.
// On failure the table is as it was.
static void relayout(SQTable* t, uint32_t asize, uint32_t cap) {
    size_t bytes = blockBytes(asize, cap);
    char* old = t->nodes ? (char*)table_array(t) : nullptr;
    size_t hashBytes = cap == t->cap ? blockBytes(0, cap) : sizeof(TNode) * t->used;
    if (!bytes) {
        std::free(old);
        t->nodes = nullptr;
        t->index = nullptr;
        t->asize = t->cap = 0;
        return;
    }
    size_t from = sizeof(Val) * t->asize, to = sizeof(Val) * asize;
    char* block;
    if (bytes >= kReallocBytes && old && blockBytes(t->asize, t->cap) >= kReallocBytes) {
        block = (char*)std::realloc(old, bytes);
        if (!block) throw std::bad_alloc();
        if (from != to && hashBytes) std::memmove(block + to, block + from, hashBytes);
    } else {
        block = (char*)std::malloc(bytes);
        if (!block) throw std::bad_alloc();
        if (old) {
            std::memcpy(block, old, from);
            if (hashBytes) std::memcpy(block + to, old + from, hashBytes);
            std::free(old);
        }
    }
    Val* arr = (Val*)block;
    for (uint32_t k = t->asize; k < asize; k++) setNoValue(arr[k]);
    t->nodes = (TNode*)(block + to);
    t->index = (uint32_t*)(block + to + sizeof(TNode) * (cap / 2));
    t->asize = asize;
    t->cap = cap;
}

// Keys the array part may take.
static inline bool arrayCandidate(const SQObject& k) { return k._type == OT_INTEGER && k._unVal.nInteger >= 0; }

// Rebuilds the index from the first `used` entries, which hold no holes.
static void reindex(SQTable* t) {
    if (!t->cap) return;
    std::memset(t->index, 0, sizeof(uint32_t) * t->cap);
    uint32_t mask = t->cap - 1;
    for (uint32_t e = 0; e < t->used; e++) {
        uint32_t i = keyHash(t->nodes[e].key) & mask;
        while (t->index[i]) i = (i + 1) & mask;
        t->index[i] = e + 1;
    }
}

SQTable* table_new(SQShared* ss, SQInteger cap) {
    SQTable* t = new SQTable();
    if (cap > 0) {
        uint32_t c = 8;
        while (c / 2 < (uint32_t)cap) c <<= 1;
        relayout(t, 0, c);
        reindex(t);
    }
    gc_track(ss, t);
    return t;
}

// Drops the holes of the hash part (keeping order) and gives it `newcap`
// index slots (enough for the live entries).
static void rebuild(SQTable* t, uint32_t newcap) {
    uint32_t live = t->count - t->acount;
    if (t->used != live) {  // holes are null: they go without a destructor
        uint32_t w = 0;
        for (uint32_t r = 0; w < live; r++) {
            TNode& n = t->nodes[r];
            if (n.key._type == OT_NULL) continue;
            if (w != r) std::memcpy((void*)&t->nodes[w], (const void*)&n, sizeof(TNode));
            w++;
        }
        t->used = live;
    }
    try {
        relayout(t, t->asize, newcap);
    } catch (...) {
        reindex(t);
        throw;
    }
    reindex(t);
}

// Grows the array part to `asize` slots and moves the integer keys it now
// covers out of the hash part (their entries become holes).
static void growArray(SQTable* t, uint32_t asize) {
    uint32_t from = t->asize;
    relayout(t, asize, t->cap);
    Val* arr = table_array(t);
    for (uint32_t e = 0; e < t->used && t->hashInts; e++) {
        TNode& n = t->nodes[e];
        if (n.key._type != OT_INTEGER) continue;
        uint32_t k = (uint32_t)n.key._unVal.nInteger;
        if (k < from || k >= asize) continue;
        std::memcpy((void*)&arr[k], (const void*)&n.val, sizeof(Val));
        n.val._type = n.key._type = OT_NULL;
        n.val._unVal.pRefCounted = n.key._unVal.pRefCounted = nullptr;
        t->acount++;
        t->hashInts--;
    }
}

static inline uint64_t nextPow2(uint64_t n) { return n <= 1 ? 1 : 1ull << (64 - __builtin_clzll(n - 1)); }

// An integer key just past the array part grows it when the array stays more
// than half full; `grow` false only asks.
static inline bool growsArray(SQTable* t, uint32_t k, bool grow) {
    // n > k and acount + 1 > n / 2 need k < 2 * (acount + 1)
    if (k >= kMaxArrayPart || (uint64_t)k >= 2 * ((uint64_t)t->acount + 1)) return false;
    uint64_t n = nextPow2((uint64_t)k + 1);
    if ((uint64_t)t->acount + 1 <= n / 2) return false;
    if (grow) growArray(t, (uint32_t)std::max<uint64_t>(n, 4));
    return true;
}

// The hash part is full and `key` is about to enter the table. As in Lua, the
// array part takes the largest power of two n for which more than n/2 of the
// keys 0..n-1 would be present; the hash part is then sized for the rest.
static void rehash(SQTable* t, const SQObject& key) {
    if (t->hashInts || arrayCandidate(key)) {
        uint32_t bins[32] = {};  // keys in [2^(b-1), 2^b); bin 0 holds key 0
        int top = 0;             // the highest bin holding a key
        auto bin = [&](const SQObject& k) {
            if (!arrayCandidate(k)) return;
            uint32_t u = (uint32_t)k._unVal.nInteger;
            int b = u ? 32 - __builtin_clz(u) : 0;
            bins[b]++;
            top = std::max(top, b);
        };
        for (uint32_t e = 0; e < t->used; e++) bin(t->nodes[e].key);
        bin(key);
        uint64_t sum = t->acount;
        uint32_t asize = t->asize;
        for (int b = 0; b <= top && b <= 30; b++) {
            sum += bins[b];
            uint64_t n = 1ull << b;
            if (n > t->asize && sum > n / 2) asize = (uint32_t)n;
        }
        if (asize > t->asize) growArray(t, std::max<uint32_t>(asize, 4));
    }
    bool toArray = key._type == OT_INTEGER && (uint32_t)key._unVal.nInteger < t->asize;
    uint32_t live = t->count - t->acount + (toArray ? 0 : 1);
    uint32_t c = 0;
    if (live) {
        c = 8;
        while ((uint64_t)live * 8 > (uint64_t)c * 3) c <<= 1;
    }
    rebuild(t, c);
}

static void setArraySlot(SQTable* t, uint32_t k, const SQObject& val) {
    Val& slot = table_array(t)[k];
    if (slot._type == kNoValue) {
        new (&slot) Val(val);
        t->acount++;
        t->count++;
    } else {
        slot = val;
    }
}

// A new entry at the end of the hash part, found through free index slot `i`.
static inline void appendNode(SQTable* t, uint32_t i, const SQObject& key, Val&& val) {
    uint32_t e = t->used;
    new (&t->nodes[e]) TNode{Val(key), std::move(val)};
    t->used++;
    t->count++;
    t->index[i] = e + 1;
    if (arrayCandidate(key)) t->hashInts++;
}

// A key not in the table, whose free index slot is `i`, when it is an integer
// (it may extend the array part) or the hash part is full (rehash first).
static void addSlow(SQTable* t, const SQObject& key, const SQObject& val, uint32_t i) {
    bool integer = key._type == OT_INTEGER;
    uint32_t k = (uint32_t)key._unVal.nInteger;
    bool grows = integer && growsArray(t, k, false);
    if (!grows && t->used < t->cap / 2) {
        appendNode(t, i, key, Val(val));
        return;
    }
    Val keep(val);  // val may live in this table's block, which moves
    if (grows && growsArray(t, k, true)) {
        setArraySlot(t, k, keep);
        return;
    }
    if (t->used == t->cap / 2) {
        rehash(t, key);
        if (integer && k < t->asize) {
            setArraySlot(t, k, keep);
            return;
        }
        uint32_t mask = t->cap - 1;
        i = keyHash(key) & mask;
        while (t->index[i]) i = (i + 1) & mask;
    }
    appendNode(t, i, key, std::move(keep));
}

// One probe finds the entry or the free index slot where the key goes.
void table_set(SQTable* t, const SQObject& key, const SQObject& val) {
    if (key._type == OT_INTEGER && (uint32_t)key._unVal.nInteger < t->asize) {
        setArraySlot(t, (uint32_t)key._unVal.nInteger, val);
        return;
    }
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
        while (t->index[i]) i = (i + 1) & mask;  // past a null key's probe
    }
    if (key._type == OT_INTEGER || t->used == t->cap / 2) {
        addSlow(t, key, val, i);
        return;
    }
    appendNode(t, i, key, Val(val));
}

Val* table_find_slot(SQTable* t, const SQObject& key) { return table_find(t, key); }

bool table_remove(SQTable* t, const SQObject& key) {
    if (key._type == OT_INTEGER && (uint32_t)key._unVal.nInteger < t->asize) {
        Val& slot = table_array(t)[(uint32_t)key._unVal.nInteger];
        if (slot._type == kNoValue) return false;
        Val v = std::move(slot);
        setNoValue(slot);
        t->acount--;
        t->count--;
        return true;
    }
    TNode* n = findNode(t, key);
    if (!n) return false;
    if (arrayCandidate(n->key)) t->hashInts--;
    Val k = std::move(n->key), v = std::move(n->val);  // leaves a hole
    t->count--;
    return true;
}

void table_clear(SQTable* t) {
    // detach everything first: releasing values can run code that looks at the table
    if (!t->nodes && !t->delegate) return;
    Val* arr = t->nodes ? table_array(t) : nullptr;
    TNode* nodes = t->nodes;
    uint32_t asize = t->asize, used = t->used;
    SQTable* d = t->delegate;
    t->nodes = nullptr;
    t->index = nullptr;
    t->cap = t->count = t->used = t->asize = t->acount = t->hashInts = 0;
    t->delegate = nullptr;
    for (uint32_t k = 0; k < asize; k++) arr[k].~Val();  // empty slots hold nothing to release
    for (uint32_t e = 0; e < used; e++) nodes[e].~TNode();
    std::free(arr);
    if (d) obj_release(d);
}

SQTable* table_clone(SQShared* ss, SQTable* t) {
    SQTable* n = table_new(ss, t->count - t->acount);
    if (t->asize) {
        relayout(n, t->asize, n->cap);
        Val *from = table_array(t), *to = table_array(n);
        for (uint32_t k = 0; k < t->asize; k++)
            if (from[k]._type != kNoValue) {
                new (&to[k]) Val(from[k]);
                n->acount++;
                n->count++;
            }
    }
    for (uint32_t i = 0; i < t->used; i++)
        if (t->nodes[i].key._type != OT_NULL) table_set(n, t->nodes[i].key, t->nodes[i].val);
    table_setdelegate(n, t->delegate);
    return n;
}

int table_next(SQTable* t, int it) {
    uint32_t i = (uint32_t)(it < 0 ? 0 : it);
    if (i < t->asize) {
        Val* arr = table_array(t);
        for (; i < t->asize; i++)
            if (arr[i]._type != kNoValue) return (int)i;
    }
    for (uint32_t e = i - t->asize; e < t->used; e++)
        if (t->nodes[e].key._type != OT_NULL) return (int)(t->asize + e);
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
