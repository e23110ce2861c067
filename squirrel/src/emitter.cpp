/*
 * Builds a function prototype step by step: instructions are appended with their line information,
 * constants are pooled, and names are resolved to registers or to captured variables of enclosing
 * functions. Forward jumps are emitted first and patched once their target is known. The active
 * locals and freereg act as a stack, so scopes must be closed innermost first. Resolving a name
 * can also change the enclosing functions' states, which therefore have to stay alive while a
 * nested one is compiled.
 */
#include "emitter.h"

#include "state.h"

FuncState::FuncState(SQShared* s, FuncState* par, Lexer* lx) : parent(par), ss(s), lex(lx) {
    p = new SQFunctionProto();
    // This reference is dropped in the destructor, so whoever keeps the prototype longer must take
    // its own.
    obj_addref(p);
    if (par) curLine = par->curLine;
}

FuncState::~FuncState() { obj_release(p); }

int FuncState::emit(OpCode op, int a, int b, int c, int x) {
    if (p->lines.empty() || p->lines.back().line != curLine) {
        if (!p->lines.empty() && p->lines.back().pc == pc()) p->lines.back().line = curLine;
        else p->lines.push_back({pc(), curLine});
    }
    Instr i;
    i.op = op;
    i.x = (uint8_t)x;
    i.a = (uint16_t)a;
    i.b = (uint16_t)b;
    i.c = (uint16_t)c;
    p->code.push_back(i);
    return pc() - 1;
}

int FuncState::emitJump(OpCode op, int a) { return emit(op, a, 0, 0); }

void FuncState::patchTo(int jpc, int target) { p->code[jpc].setsbx(target - (jpc + 1)); }

void FuncState::emitJumpBack(OpCode op, int target, int a) {
    int j = emit(op, a);
    patchTo(j, target);
}

int FuncState::reserve(int n) {
    int r = freereg;
    freereg += n;
    if (freereg > 60000) lex->error("too many registers: function or expression too complex");
    // stacksize keeps the peak, since freereg falls again as temporaries are released.
    if (freereg > p->stacksize) p->stacksize = freereg;
    return r;
}

int FuncState::kString(const std::string& s) {
    auto it = strConsts.find(s);
    if (it != strConsts.end()) return it->second;
    int k = (int)p->consts.size();
    if (k >= 65535) lex->error("too many constants");
    p->consts.push_back(val_str(ss, s.data(), (SQInteger)s.size()));
    strConsts[s] = k;
    return k;
}

int FuncState::kInt(SQInteger i) {
    // The tag separates integers from floats with equal bits: 1065353216 and 1.0f share a pattern.
    // The unsigned cast stops a negative value's sign bits from overwriting the tag.
    int64_t key = ((int64_t)1 << 32) | (uint32_t)i;
    auto it = numConsts.find(key);
    if (it != numConsts.end()) return it->second;
    int k = (int)p->consts.size();
    if (k >= 65535) lex->error("too many constants");
    p->consts.push_back(Val::Int(i));
    numConsts[key] = k;
    return k;
}

int FuncState::kFloat(SQFloat f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    int64_t key = ((int64_t)2 << 32) | bits;
    auto it = numConsts.find(key);
    if (it != numConsts.end()) return it->second;
    int k = (int)p->consts.size();
    if (k >= 65535) lex->error("too many constants");
    p->consts.push_back(Val::Float(f));
    numConsts[key] = k;
    return k;
}

int FuncState::kValue(const Val& v) {
    if (v._type == OT_INTEGER) return kInt(V_INT(v));
    if (v._type == OT_FLOAT) return kFloat(V_FLT(v));
    if (v._type == OT_STRING) return kString(std::string(V_STR(v)->data, V_STR(v)->len));
    // Other types are appended without a lookup, so a repeated value takes a new slot.
    int k = (int)p->consts.size();
    if (k >= 65535) lex->error("too many constants");
    p->consts.push_back(v);
    return k;
}

int FuncState::declareLocal(const std::string& name, int reg) {
    actives.push_back({name, reg, pc()});
    if (reg >= freereg) reserve(reg - freereg + 1);
    return reg;
}

int FuncState::findLocal(const std::string& name) const {
    // Searching from the newest local lets an inner declaration shadow an outer one.
    for (int i = (int)actives.size() - 1; i >= 0; i--)
        if (actives[i].name == name) return i;
    return -1;
}

int FuncState::findOuter(const std::string& name) {
    for (size_t i = 0; i < p->outers.size(); i++) {
        const Val& n = p->outers[i].name;
        if ((size_t)V_STR(n)->len == name.size() && memcmp(V_STR(n)->data, name.data(), name.size()) == 0) return (int)i;
    }
    if (!parent) return -1;
    int li = parent->findLocal(name);
    OuterInfo oi;
    if (li >= 0) {
        parent->actives[li].captured = true;
        oi.fromLocal = true;
        oi.index = parent->actives[li].reg;
    } else {
        // The recursion gives each function in between its own outer entry, so a capture from two
        // levels up passes through the middle function.
        int oidx = parent->findOuter(name);
        if (oidx < 0) return -1;
        oi.fromLocal = false;
        oi.index = oidx;
    }
    oi.name = val_str(ss, name.data(), (SQInteger)name.size());
    p->outers.push_back(oi);
    if (p->outers.size() > 65535) lex->error("too many outer variables");
    return (int)p->outers.size() - 1;
}

void FuncState::closeScope(size_t nlocals, int freeregTo, bool emitClose) {
    int closeFrom = -1;
    while (actives.size() > nlocals) {
        LocalVar& lv = actives.back();
        // Used only as a flag that something was captured; the register to close from is computed
        // after the pops.
        if (lv.captured) closeFrom = lv.reg;
        p->locals.push_back({val_str(ss, lv.name.data(), (SQInteger)lv.name.size()), lv.reg, lv.startpc, pc()});
        actives.pop_back();
    }
    if (closeFrom >= 0 && emitClose) {
        // With the scope's locals gone, this is the first register above the surviving ones: if
        // the last survivor is in 2, closing starts at 3.
        int lowest = nactive();
        emit(OP_CLOSE, lowest);
    }
    freereg = freeregTo;
}
