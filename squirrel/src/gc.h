// The cycle collector and the list of containers it walks.
#pragma once
#include "state.h"

void gc_register(SQShared* ss);    // gives the state the number its containers carry
void gc_unregister(SQShared* ss);
void gc_grow(SQShared* ss);  // room for one more container

// Shared states by GCObj::gcowner (0 is never used), so that an object leaving
// the container list finds its list without a pointer in every header.
extern SQShared* g_gcOwners[];
inline SQShared* gc_owner(const GCObj* o) { return g_gcOwners[o->gcowner]; }

inline void gc_track(SQShared* ss, GCObj* o) {  // o joins the container list
    if (__builtin_expect(ss->gcCount == ss->gcCap, 0)) gc_grow(ss);
    uint32_t slot = ss->gcCount++;
    ss->gcObjs[slot] = o;
    o->gcslot = slot;
    o->gcowner = ss->gcId;
    o->gcflags |= kGcTracked;
}

// Swap-remove that keeps old before young: an old hole takes the last old
// container, whose place takes the last young one.
inline void gc_untrack(GCObj* o) {
    if (!(o->gcflags & kGcTracked)) return;
    o->gcflags &= (uint8_t)~kGcTracked;
    SQShared* ss = gc_owner(o);
    GCObj** objs = ss->gcObjs;
    uint32_t hole = o->gcslot;
    if (hole < ss->gcOld) {
        uint32_t lastOld = --ss->gcOld;
        GCObj* moved = objs[lastOld];
        objs[hole] = moved;
        moved->gcslot = hole;
        hole = lastOld;
    }
    uint32_t end = --ss->gcCount;
    if (end != hole) {
        GCObj* last = objs[end];
        objs[hole] = last;
        last->gcslot = hole;
    }
}
SQInteger gc_collect(SQShared* ss);     // frees unreachable cycles; returns how many objects went
void gc_paydebt(SQShared* ss);
// Collects when enough young containers live (see SQShared). Only
// where every live value is held by a register or a native's reference.
inline void gc_checkdebt(SQShared* ss) {
    if (__builtin_expect(ss->gcCount - ss->gcOld >= kGcMinDebt, 0)) gc_paydebt(ss);
}
void gc_freeall(SQShared* ss);          // at close: empties and frees every container
