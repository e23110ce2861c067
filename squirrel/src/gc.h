// The cycle collector and the list of containers it walks.
#pragma once
#include "state.h"

void gc_track(SQShared* ss, GCObj* o);  // o joins the container list
void gc_untrack(GCObj* o);
SQInteger gc_collect(SQShared* ss);     // frees unreachable cycles; returns how many objects went
void gc_paydebt(SQShared* ss);
// Collects when enough containers were made since the last collection. Only
// where every live value is held by a register or a native's reference.
inline void gc_checkdebt(SQShared* ss) {
    if (__builtin_expect(ss->gcDebt >= ss->gcDebtLimit, 0)) gc_paydebt(ss);
}
void gc_freeall(SQShared* ss);          // at close: empties and frees every container
