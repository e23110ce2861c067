// The interpreter loop.
#pragma once
#include "state.h"

// Runs frames from index `entry` until that frame returns, a generator yields
// or the thread suspends. An error no trap of those frames catches leaves them
// unwound and is thrown on as ScriptError (after the error handler has seen it
// when raiseerror is set).
void vm_execute(SQVM* v, int entry, bool raiseerror);
