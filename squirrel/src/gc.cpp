// Cycle collector. Reference counts free everything that is not part of a
// cycle; this pass finds the rest by trial deletion: for every tracked
// container, subtract the references held by other tracked containers. What
// keeps a positive count is referenced from outside (stacks of live threads,
// the shared state's roots, native code holding references) and is alive, as
// is everything reachable from it. The remainder is garbage: each object is
// held, emptied, and released.
#include <algorithm>
#include <iterator>
#include <vector>

#include "state.h"

void gc_track(SQShared* ss, GCObj* o) {
    ++ss->gcDebt;
    GCObj* h = &ss->gcHead;
    o->gcnext = h->gcnext;
    o->gcprev = h;
    if (h->gcnext) h->gcnext->gcprev = o;
    h->gcnext = o;
}

void gc_untrack(GCObj* o) {
    if (!o->gcprev) return;
    o->gcprev->gcnext = o->gcnext;
    if (o->gcnext) o->gcnext->gcprev = o->gcprev;
    o->gcprev = o->gcnext = nullptr;
}

static inline bool tracked(const SQObject& v) {
    return ISREFCOUNTED(v._type) && ((GCObj*)v._unVal.pRefCounted)->gcprev != nullptr;
}

template <class F>
static void visitChildren(GCObj* o, F&& f) {
    auto val = [&](const SQObject& v) {
        if (tracked(v)) f((GCObj*)v._unVal.pRefCounted);
    };
    auto obj = [&](GCObj* g) {
        if (g && g->gcprev) f(g);
    };
    switch (o->kind) {
    case K_TABLE: {
        SQTable* t = (SQTable*)o;
        for (uint32_t i = 0; i < t->used; i++) {
            val(t->nodes[i].key);
            val(t->nodes[i].val);
        }
        obj(t->delegate);
        break;
    }
    case K_ARRAY:
        for (const Val& x : ((SQArray*)o)->v) val(x);
        break;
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
        for (uint32_t k = 0; k < i->nfields; k++) val(i->fields[k]);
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
        std::vector<Val> f(std::make_move_iterator(in->fields), std::make_move_iterator(in->fields + in->nfields));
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

// The number of separate structures among the garbage (objects linked by
// references, either way, are one): what collectgarbage() reports as cycles.
static SQInteger countGroups(const std::vector<GCObj*>& garbage) {
    std::vector<int32_t> parent(garbage.size());
    for (size_t i = 0; i < garbage.size(); i++) {
        parent[i] = (int32_t)i;
        garbage[i]->gcrefs = (int32_t)i;  // unused once marking is done
    }
    auto find = [&](int32_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    SQInteger groups = (SQInteger)garbage.size();
    for (GCObj* g : garbage)
        visitChildren(g, [&](GCObj* c) {
            if (c->gcmark) return;
            int32_t a = find(g->gcrefs), b = find(c->gcrefs);
            if (a != b) {
                parent[a] = b;
                groups--;
            }
        });
    return groups;
}

SQInteger gc_collect(SQShared* ss) {
    bool nested = ss->collecting;
    ss->collecting = true;
    std::vector<GCObj*> all;
    for (GCObj* o = ss->gcHead.gcnext; o; o = o->gcnext) {
        o->gcrefs = (int32_t)o->refs;
        o->gcmark = 0;
        all.push_back(o);
    }
    for (GCObj* o : all) visitChildren(o, [](GCObj* c) { c->gcrefs--; });
    std::vector<GCObj*> work;
    for (GCObj* o : all)
        if (o->gcrefs > 0) {
            o->gcmark = 1;
            work.push_back(o);
        }
    while (!work.empty()) {
        GCObj* o = work.back();
        work.pop_back();
        visitChildren(o, [&](GCObj* c) {
            if (!c->gcmark) {
                c->gcmark = 1;
                work.push_back(c);
            }
        });
    }
    std::vector<GCObj*> garbage;
    for (GCObj* o : all)
        if (!o->gcmark) garbage.push_back(o);
    SQInteger cycles = countGroups(garbage);
    ss->gcDebt = 0;
    ss->gcDebtLimit = std::max<uint32_t>(kGcMinDebt, (uint32_t)(all.size() - garbage.size()));
    freeGarbage(garbage);
    ss->collecting = nested;
    return cycles;
}

// A collection started by a release hook inside a collection would free what
// the running one is still clearing: the running one pays the debt.
void gc_paydebt(SQShared* ss) {
    if (!ss->collecting && !ss->closing) gc_collect(ss);
}

void gc_freeall(SQShared* ss) {
    std::vector<GCObj*> all;
    for (GCObj* o = ss->gcHead.gcnext; o; o = o->gcnext) all.push_back(o);
    freeGarbage(all);
}
