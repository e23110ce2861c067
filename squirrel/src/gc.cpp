// Cycle collector. Reference counts free everything that is not part of a
// cycle; this pass finds the rest by trial deletion: for every tracked
// container, subtract the references held by other tracked containers. What
// keeps a positive count is referenced from outside (stacks of live threads,
// the shared state's roots, native code holding references) and is alive, as
// is everything reachable from it. The remainder is garbage: each object is
// held, emptied, and released.
//
// Containers that survived a collection are old. Automatic collections look
// at the young ones only, and count references from old containers as
// outside ones: what they free is garbage, and cycles among old containers
// wait for a full collection (see SQShared::gcFullAt; collectgarbage() is
// always one). The container list is a vector, old first, so that its walks
// can read ahead: one container at a time, each a cache miss of its own, was
// most of the time of a collection.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#include "gc.h"

SQShared* g_gcOwners[UINT16_MAX + 1];
static std::mutex g_ownersLock;

void gc_register(SQShared* ss) {
    std::lock_guard<std::mutex> lock(g_ownersLock);
    for (uint32_t id = 1; id <= UINT16_MAX; id++)
        if (!g_gcOwners[id]) {
            g_gcOwners[id] = ss;
            ss->gcId = (uint16_t)id;
            return;
        }
    throw std::bad_alloc();
}

void gc_unregister(SQShared* ss) {
    std::free(ss->gcObjs);
    ss->gcObjs = nullptr;
    ss->gcCount = ss->gcCap = ss->gcOld = 0;
    std::lock_guard<std::mutex> lock(g_ownersLock);
    g_gcOwners[ss->gcId] = nullptr;
}

void gc_grow(SQShared* ss) {
    uint32_t cap = ss->gcCap ? ss->gcCap * 2 : 1024;
    void* p = std::realloc(ss->gcObjs, sizeof(GCObj*) * cap);
    if (!p || cap <= ss->gcCap) throw std::bad_alloc();
    ss->gcObjs = (GCObj**)p;
    ss->gcCap = cap;
}

// The types whose values are containers (tracked while alive).
constexpr uint32_t kContainerTypes = _RT_TABLE | _RT_ARRAY | _RT_USERDATA | _RT_CLOSURE | _RT_NATIVECLOSURE |
                                     _RT_GENERATOR | _RT_THREAD | _RT_CLASS | _RT_INSTANCE | _RT_OUTER;

static inline bool tracked(const SQObject& v) {
    return (_RAW_TYPE((uint32_t)v._type) & kContainerTypes) &&
           (((GCObj*)v._unVal.pRefCounted)->gcflags & kGcTracked);
}

// Calls f on every tracked container o holds a reference to.
template <class F>
[[gnu::always_inline]] static inline void visitChildren(GCObj* o, F&& f) {
    auto val = [&](const SQObject& v) __attribute__((always_inline)) {
        if (tracked(v)) f((GCObj*)v._unVal.pRefCounted);
    };
    auto obj = [&](GCObj* g) __attribute__((always_inline)) {
        if (g && (g->gcflags & kGcTracked)) f(g);
    };
    // Long runs of values: each child's header is a cache miss of its own,
    // so they are asked for a few elements ahead.
    auto ahead = [&](const SQObject& v) __attribute__((always_inline)) {
        if (_RAW_TYPE((uint32_t)v._type) & kContainerTypes) __builtin_prefetch(v._unVal.pRefCounted);
    };
    constexpr uint32_t kRun = 32;
    switch (o->kind) {
    case K_TABLE: {
        SQTable* t = (SQTable*)o;
        const Val* arr = table_array(t);
        for (uint32_t k = 0, n = t->asize; k < n; k++) {  // empty slots hold no container
            if (k + kRun < n) ahead(arr[k + kRun]);
            val(arr[k]);
        }
        const TNode* nodes = t->nodes;
        for (uint32_t i = 0, n = t->used; i < n; i++) {
            if (i + kRun / 2 < n) {
                ahead(nodes[i + kRun / 2].key);
                ahead(nodes[i + kRun / 2].val);
            }
            val(nodes[i].key);
            val(nodes[i].val);
        }
        obj(t->delegate);
        break;
    }
    case K_ARRAY: {
        const ValArray& a = ((SQArray*)o)->v;
        const Val* p = a.begin();
        for (uint32_t i = 0, n = (uint32_t)a.size(); i < n; i++) {
            if (i + kRun < n) ahead(p[i + kRun]);
            val(p[i]);
        }
        break;
    }
    case K_USERDATA: obj(((SQUserData*)o)->delegate); break;
    case K_CLOSURE: {
        SQClosure* c = (SQClosure*)o;
        for (SQOuter* ou : c->outers) obj(ou);
        for (const Val& x : c->defaults) val(x);
        val(c->root);
        obj(c->base);
        break;
    }
    case K_NATIVECLOSURE: {
        SQNativeClosure* c = (SQNativeClosure*)o;
        for (const Val& x : c->outers) val(x);
        val(c->root);
        break;
    }
    case K_GENERATOR: {
        SQGenerator* g = (SQGenerator*)o;
        obj(g->closure);
        for (const Val& x : g->regs) val(x);
        break;
    }
    case K_THREAD: {
        SQVM* v = (SQVM*)o;
        for (int i = 0; i < v->top; i++) val(v->stack[i]);
        for (size_t k = 0; k < v->frames.size(); k++) {
            const Frame& fr = v->frames[k];
            val(fr.closure);
            obj(fr.gen);
        }
        val(v->lasterror);
        val(v->errorHandler);
        val(v->debugHook);
        val(v->threadFn);
        break;
    }
    case K_CLASS: {
        SQClass* c = (SQClass*)o;
        obj(c->base);
        obj(c->members);
        for (const Val& x : c->fieldDefaults) val(x);
        for (const Val& x : c->fieldAttrs) val(x);
        for (const Val& x : c->values) val(x);
        for (const Val& x : c->valueAttrs) val(x);
        val(c->attributes);
        for (const Val& x : c->metas) val(x);
        val(c->constructor);
        break;
    }
    case K_INSTANCE: {
        SQInstance* i = (SQInstance*)o;
        obj(i->cls);
        for (uint32_t k = 0; k < i->nfields; k++) val(i->fields()[k]);
        break;
    }
    case K_OUTER: {
        SQOuter* ou = (SQOuter*)o;
        if (ou->ptr == &ou->value) val(ou->value);
        break;
    }
    default: break;
    }
}

// Drop every reference the object holds (it stays allocated while held).
static void clearContents(GCObj* o) {
    switch (o->kind) {
    case K_TABLE: table_clear((SQTable*)o); break;
    case K_ARRAY: ((SQArray*)o)->v.clear(); break;
    case K_USERDATA: {
        SQUserData* u = (SQUserData*)o;
        SQTable* d = u->delegate;
        u->delegate = nullptr;
        if (d) obj_release(d);
        break;
    }
    case K_CLOSURE: {
        SQClosure* c = (SQClosure*)o;
        std::vector<SQOuter*> outs;
        outs.swap(c->outers);
        std::vector<Val> defs;
        defs.swap(c->defaults);
        Val root = std::move(c->root);
        SQClass* b = c->base;
        c->base = nullptr;
        for (SQOuter* ou : outs) obj_release(ou);
        if (b) obj_release(b);
        break;
    }
    case K_NATIVECLOSURE: {
        SQNativeClosure* c = (SQNativeClosure*)o;
        std::vector<Val> outs;
        outs.swap(c->outers);
        Val root = std::move(c->root);
        break;
    }
    case K_GENERATOR: {
        SQGenerator* g = (SQGenerator*)o;
        close_outer_list(g->openOuters);
        std::vector<Val> regs;
        regs.swap(g->regs);
        g->state = SQGenerator::DEAD;
        break;
    }
    case K_THREAD: {
        SQVM* v = (SQVM*)o;
        close_outer_list(v->openOuters);
        FrameStack fr;
        fr.swap(v->frames);
        v->traps.clear();
        while (v->top > 0) v->stack[--v->top].setNull();
        v->lasterror.setNull();
        v->errorHandler.setNull();
        v->debugHook.setNull();
        v->threadFn.setNull();
        break;
    }
    case K_CLASS: {
        SQClass* c = (SQClass*)o;
        std::vector<Val> a, b, d, e;
        a.swap(c->fieldDefaults);
        b.swap(c->fieldAttrs);
        d.swap(c->values);
        e.swap(c->valueAttrs);
        Val at = std::move(c->attributes), ctor = std::move(c->constructor);
        for (Val& m : c->metas) m.setNull();
        table_clear(c->members);
        c->serial = class_newserial();  // member sites must not trust what they saw
        SQClass* base = c->base;
        c->base = nullptr;
        if (base) obj_release(base);
        break;
    }
    case K_INSTANCE: {
        SQInstance* in = (SQInstance*)o;
        std::vector<Val> f(std::make_move_iterator(in->fields()), std::make_move_iterator(in->fields() + in->nfields));
        break;
    }
    case K_OUTER: {
        SQOuter* ou = (SQOuter*)o;
        if (ou->ptr == &ou->value) ou->value.setNull();
        break;
    }
    default: break;
    }
}

static void freeGarbage(std::vector<GCObj*>& garbage) {
    for (GCObj* g : garbage) obj_addref(g);
    for (GCObj* g : garbage) clearContents(g);
    for (GCObj* g : garbage) obj_release(g);
}

// Reads ahead of a walk over containers: the header of one, and what the
// header points to of another already fetched.
static inline void prefetchContents(GCObj* o) {
    switch (o->kind) {
    case K_TABLE: __builtin_prefetch(table_array((SQTable*)o)); break;
    case K_ARRAY: __builtin_prefetch(((SQArray*)o)->v.data()); break;
    case K_INSTANCE: __builtin_prefetch(((SQInstance*)o)->fields()); break;
    default: break;
    }
}
constexpr size_t kAhead = 16;

// One collection over the containers gcObjs[from, size): the others count as
// outside references. Index i below is gcObjs[from + i]. The walk over the
// containers is the only one that reads them: it writes down the references
// it finds between them (edges from first[i] to first[i + 1]), and marking
// and counting run over that list.
class Collection {
public:
    Collection(SQShared* ss, uint32_t from)
        : objs_(ss->gcObjs + from), from_(from), n_(ss->gcCount - from), s_(ss->gcScratch) {}

    // Fills `garbage` with what no outside reference reaches; count then
    // holds each one's index in it, and kLive for the rest.
    void findGarbage(std::vector<GCObj*>& garbage) {
        countReferences();
        mark();
        int32_t* count = s_.count.data();
        for (uint32_t i = 0; i < n_; i++)
            if (count[i] != kLive) {
                count[i] = (int32_t)garbage.size();
                garbage.push_back(objs_[i]);
            }
    }

    // The number of separate structures among the garbage (objects linked by
    // references, either way, are one): what collectgarbage() reports as cycles.
    SQInteger countGroups(const std::vector<GCObj*>& garbage) {
        const int32_t* count = s_.count.data();
        std::vector<int32_t> parent(garbage.size());
        for (size_t i = 0; i < garbage.size(); i++) parent[i] = (int32_t)i;
        auto find = [&](int32_t i) {
            while (parent[i] != i) i = parent[i] = parent[parent[i]];
            return i;
        };
        SQInteger groups = (SQInteger)garbage.size();
        for (uint32_t i = 0; i < n_ && !garbage.empty(); i++) {
            if (count[i] == kLive) continue;
            for (uint32_t e = s_.first[i]; e < s_.first[i + 1]; e++) {
                int32_t to = count[s_.edges[e]];
                if (to == kLive) continue;
                int32_t a = find(count[i]), b = find(to);
                if (a != b) {
                    parent[a] = b;
                    groups--;
                }
            }
        }
        return groups;
    }

private:
    // count[i] = references to i from outside = its count - references from the others.
    void countReferences() {
        s_.count.assign(n_, 0);
        s_.first.resize(n_ + 1);
        if (s_.edges.size() < n_) s_.edges.resize(n_);
        int32_t* count = s_.count.data();
        uint32_t* first = s_.first.data();
        uint32_t* edges = s_.edges.data();
        size_t ne = 0, room = s_.edges.size();
        for (uint32_t i = 0; i < n_; i++) {
            if (i + kAhead < n_) __builtin_prefetch(objs_[i + kAhead]);
            if (i + kAhead / 2 < n_) prefetchContents(objs_[i + kAhead / 2]);
            GCObj* o = objs_[i];
            first[i] = (uint32_t)ne;
            count[i] += (int32_t)o->refs;
            visitChildren(o, [&](GCObj* c) __attribute__((always_inline)) {
                uint32_t k = c->gcslot - from_;
                if (k < n_) {
                    count[k]--;
                    if (__builtin_expect(ne == room, 0)) {
                        s_.edges.resize(room * 2);
                        edges = s_.edges.data();
                        room = s_.edges.size();
                    }
                    edges[ne++] = k;
                }
            });
        }
        first[n_] = (uint32_t)ne;
    }

    // Sets count to kLive for what is referenced from outside and what that
    // reaches. In list order: a container marked ahead of the walk waits for
    // it, one behind it is followed at once.
    void mark() {
        int32_t* count = s_.count.data();
        const uint32_t* first = s_.first.data();
        const uint32_t* edges = s_.edges.data();
        std::vector<uint32_t> behind;
        for (uint32_t at = 0; at < n_; at++) {
            if (count[at] <= 0 && count[at] != kLive) continue;
            count[at] = kLive;
            uint32_t i = at;
            for (;;) {
                for (uint32_t e = first[i]; e < first[i + 1]; e++) {
                    uint32_t k = edges[e];
                    if (count[k] == kLive) continue;
                    count[k] = kLive;
                    if (k < at) behind.push_back(k);
                }
                if (behind.empty()) break;
                i = behind.back();
                behind.pop_back();
            }
        }
    }

    static constexpr int32_t kLive = INT32_MIN;
    GCObj** objs_;
    uint32_t from_, n_;
    GcScratch& s_;
};

// Collects over the containers from gcObjs[from] on; the survivors are old.
static SQInteger collect(SQShared* ss, uint32_t from) {
    struct Running {  // also when the analysis runs out of memory
        SQShared* ss;
        bool nested;
        ~Running() { ss->collecting = nested; }
    } running{ss, ss->collecting};
    ss->collecting = true;
    // A full collection's lists are kept for the next full one; young ones
    // need a fraction of them, and the state would keep their size for good.
    uint32_t n = ss->gcCount - from;
    if (from != 0 && ss->gcScratch.count.capacity() > 4 * std::max(n, kGcMinDebt)) ss->gcScratch = GcScratch();
    std::vector<GCObj*> garbage;
    SQInteger cycles;
    {
        Collection c(ss, from);
        c.findGarbage(garbage);
        cycles = c.countGroups(garbage);
    }
    freeGarbage(garbage);
    ss->gcOld = ss->gcCount;
    if (from == 0) {
        ss->gcFullAt = ss->gcOld + std::max<uint32_t>(kGcMinDebt, ss->gcOld / 4);
        ss->gcYoungWork = 0;
    }
    return cycles;
}

SQInteger gc_collect(SQShared* ss) { return collect(ss, 0); }

// A collection started by a release hook inside a collection would free what
// the running one is still clearing: the running one pays the debt.
void gc_paydebt(SQShared* ss) {
    if (ss->collecting || ss->closing) return;
    uint32_t young = ss->gcCount - ss->gcOld;
    bool full = ss->gcOld >= ss->gcFullAt ||
                ss->gcYoungWork + young >= (uint64_t)kGcFullWork * std::max(ss->gcOld, kGcMinDebt);
    if (!full) ss->gcYoungWork += young;
    collect(ss, full ? 0 : ss->gcOld);
}

// Containers still referenced from outside (leaked handles) stay allocated
// but leave the list, which goes with the state.
void gc_freeall(SQShared* ss) {
    std::vector<GCObj*> all(ss->gcObjs, ss->gcObjs + ss->gcCount);
    freeGarbage(all);
    for (uint32_t i = 0; i < ss->gcCount; i++) ss->gcObjs[i]->gcflags &= (uint8_t)~kGcTracked;
    ss->gcCount = ss->gcOld = 0;
}
