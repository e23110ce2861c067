// Code emission for one function being compiled: registers, constants, locals
// and their debug ranges, line information, jump patching.
//
// Invariant: registers [0, nactive) hold named locals (0 is `this`), registers
// [nactive, freereg) are temporaries of the expression being compiled, and
// temporaries are released in the reverse order of their reservation.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "lexer.h"
#include "objects.h"
#include "opcodes.h"

struct LocalVar {
    std::string name;
    int reg;
    int startpc;
    bool captured = false;
};

struct LoopCtx {
    std::vector<int> breaks, continues;
    int ntraps;      // traps active when the loop began
    int firstLocal;  // first register of locals declared inside the loop
    bool isSwitch;
};

struct FuncState {
    FuncState* parent;
    SQShared* ss;
    SQFunctionProto* p;
    Lexer* lex;
    std::vector<LocalVar> actives;
    int freereg = 0;
    int ntraps = 0;
    int curLine = 1;
    std::vector<LoopCtx> loops;
    std::map<std::string, int> strConsts;
    std::map<int64_t, int> numConsts;  // key: type tag << 32 | bits

    FuncState(SQShared* s, FuncState* par, Lexer* lx);
    ~FuncState();

    int pc() const { return (int)p->code.size(); }
    int emit(OpCode op, int a = 0, int b = 0, int c = 0, int x = 0);
    int emitJump(OpCode op, int a = 0);    // returns the jump's pc, to patch later
    void patchTo(int jpc, int target);     // make jump at jpc land at target
    void patchHere(int jpc) { patchList({jpc}, pc()); }
    void patchList(const std::vector<int>& l, int target) {
        for (int j : l) patchTo(j, target);
    }
    void emitJumpBack(OpCode op, int target, int a = 0);

    int reserve(int n = 1);
    void freeTo(int reg) { if (reg < freereg) freereg = reg; }
    int nactive() const { return actives.empty() ? 0 : actives.back().reg + 1; }

    int kString(const std::string& s);
    int kInt(SQInteger i);
    int kFloat(SQFloat f);
    int kValue(const Val& v);  // for constant-table values that are not scalars

    int declareLocal(const std::string& name, int reg);  // reg must be freereg-1 or freereg
    int findLocal(const std::string& name) const;        // index in actives or -1
    int findOuter(const std::string& name);              // outer index or -1
    void closeScope(size_t nlocals, int freeregTo, bool emitClose = true);
};
