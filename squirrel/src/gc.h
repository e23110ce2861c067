// The cycle collector and the list of containers it walks.
#pragma once
#include "state.h"

void gc_register(SQShared* ss);    // gives the state the number its containers carry
void gc_unregister(SQShared* ss);
SQShared* gc_owner(const GCObj* o);  // the state numbered o->gcowner
void gc_track(SQShared* ss, GCObj* o);  // o joins the container list
void gc_untrack(GCObj* o);
SQInteger gc_collect(SQShared* ss);     // frees unreachable cycles; returns how many objects went
void gc_paydebt(SQShared* ss);
// Collects when enough young containers live (see SQShared::gcDebt). Only
// where every live value is held by a register or a native's reference.
inline void gc_checkdebt(SQShared* ss) {
    if (__builtin_expect(ss->gcDebt >= kGcMinDebt, 0)) gc_paydebt(ss);
}
void gc_freeall(SQShared* ss);          // at close: empties and frees every container
