// Runs a loaded closure with a step budget, for the fuzz target and the
// hostile-input tests: hostile code may loop for ever, which is not a fault.
//
// Every function gets a tick call at its entry, and every backward transfer
// (jumps, loop exits, exception handlers) is routed through a trampoline at
// the end of the code that ticks before it jumps. Once the budget is spent
// every tick raises an error, so each frame runs forward only, every handler
// that loops back raises again, and execution ends. The tick uses two
// registers above the function's own, so the verified code is otherwise as
// it was.
#pragma once
#include <set>

#include "squirrel.h"
#include "../src/state.h"

namespace bytecode_budget {

inline int& Remaining() {
    static int n = 0;
    return n;
}

// Optional: bytes the process has allocated, so that a loop growing a string
// or a table is stopped by its size as well as by its step count.
inline size_t (*&AllocatedBytes())() {
    static size_t (*f)() = nullptr;
    return f;
}
constexpr size_t kMaxAllocated = 64u << 20;

inline SQInteger Tick(HSQUIRRELVM v) {
    if (--Remaining() < 0) return sq_throwerror(v, "step limit reached");
    if (AllocatedBytes() && AllocatedBytes()() > kMaxAllocated) {
        Remaining() = 0;
        return sq_throwerror(v, "memory limit reached");
    }
    return 0;
}

// False when the prototype cannot take the tick (no free constant slot or register).
inline bool Instrument(SQFunctionProto* p, const Val& tick, std::set<SQFunctionProto*>& done) {
    if (!done.insert(p).second) return true;
    for (SQFunctionProto* c : p->children)
        if (!Instrument(c, tick, done)) return false;
    if (p->consts.size() >= 0xFFFF || p->stacksize + 2 >= 0xFFFF) return false;
    const uint16_t k = (uint16_t)p->consts.size(), s = (uint16_t)p->stacksize;
    p->consts.push_back(tick);
    p->stacksize += 2;
    auto tickSeq = [&](std::vector<Instr>& out) {
        Instr i{};
        i.op = OP_LOADK; i.a = s; i.b = k; out.push_back(i);
        i = Instr{}; i.op = OP_LOADNULL; i.a = (uint16_t)(s + 1); i.b = 1; out.push_back(i);
        i = Instr{}; i.op = OP_CALL; i.a = s; i.b = 1; i.c = s; out.push_back(i);
    };
    // the prologue shifts every absolute pc by its length; relative jumps keep their meaning
    std::vector<Instr> code;
    tickSeq(code);
    const int shift = (int)code.size();
    code.insert(code.end(), p->code.begin(), p->code.end());
    for (LineInfo& l : p->lines) l.pc += shift;
    for (LocalInfo& l : p->locals) { l.startpc += shift; l.endpc += shift; }
    const int n = (int)code.size();
    for (int pc = shift; pc < n; pc++) {
        Instr& i = code[pc];
        if (i.op != OP_JMP && i.op != OP_JZ && i.op != OP_JNZ && i.op != OP_FOREACH && i.op != OP_PUSHTRAP) continue;
        if (i.sbx() >= 0) continue;
        const int target = pc + 1 + i.sbx();
        const int tramp = (int)code.size();
        tickSeq(code);
        Instr j{};
        j.op = OP_JMP;
        j.setsbx(target - (tramp + 4));
        code.push_back(j);
        code[pc].setsbx(tramp - (pc + 1));  // code may have moved: index again
    }
    p->code = std::move(code);
    return true;
}

// Instruments the closure on top of the stack, calls it with the root table as
// `this` and pops it. False when it could not be instrumented; the outcome of
// the call itself does not matter.
inline bool RunLimited(HSQUIRRELVM v, int budget) {
    SQInteger top = sq_gettop(v);
    HSQOBJECT fn;
    sq_getstackobj(v, -1, &fn);
    if (fn._type != OT_CLOSURE) return false;
    sq_newclosure(v, Tick, 0);
    Val tick = v->stack[v->top - 1];
    sq_pop(v, 1);
    std::set<SQFunctionProto*> done;
    if (!Instrument(fn._unVal.pClosure->proto, tick, done)) {
        sq_settop(v, top - 1);
        return false;
    }
    Remaining() = budget;
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQFalse);
    sq_settop(v, top - 1);
    return true;
}

}  // namespace bytecode_budget
