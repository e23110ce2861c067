// Recursive-descent parser that emits register code directly (one pass).
//
// Expressions are described by Exp until their value is needed; `toAnyReg`
// and friends then materialise them. Every statement starts with the
// temporaries released, and records its first token's line for all the code
// it emits (calls report the line where their statement starts).
#include "compiler.h"

#include "emitter.h"
#include "state.h"

namespace {

enum EKind { E_VOID, E_LOCAL, E_TEMP, E_K, E_INT, E_NULL, E_BOOL, E_OUTER, E_FIELD, E_FIELDK };

struct Exp {
    EKind k = E_VOID;
    int a = 0;  // register, constant index, integer value, outer index or object register
    int b = 0;  // key register (E_FIELD) or key constant (E_FIELDK)
    bool fromBase = false;  // object is `base`: calls keep the current this
};

constexpr int kMaxDepth = 600;

// The jumps of a condition: jf and falseJumps are taken when it is false,
// trueJumps when it is true (to where the code for true goes on).
struct Cond {
    int jf = -1;
    std::vector<int> falseJumps, trueJumps;
};

// The short-circuit jumps of the latest && / || chain, all landing on `end`,
// where the chain's value is in `reg`.
struct LogicChain {
    FuncState* fs = nullptr;
    int reg = -1, end = -1;
    bool isAnd = false;
    std::vector<int> jumps;
    std::vector<bool> fusable;  // the instruction before the jump is a comparison computed only for it
};

class Parser {
public:
    Parser(SQShared* ss, SQTable* consts, std::string src, const std::string& srcname)
        : ss_(ss), consts_(consts), lex_(std::move(src)), srcname_(srcname) {}

    SQFunctionProto* compileMain() {
        FuncState main(ss_, nullptr, &lex_);
        fs = &main;
        main.p->name = val_str(ss_, "main");
        main.p->source = val_str(ss_, srcname_.c_str());
        main.declareLocal("this", 0);
        main.p->nparams = 1;
        main.p->varargs = true;
        main.declareLocal("vargv", 1);
        main.p->firstLine = 1;
        lex_.next();
        while (lex_.tok != T_EOF) {
            statement();
            checkEOS();
        }
        main.emit(OP_RETURN, 0, 0, 0, 0);
        main.closeScope(0, 0, false);
        obj_addref(main.p);
        return main.p;
    }

private:
    SQShared* ss_;
    SQTable* consts_;
    Lexer lex_;
    std::string srcname_;
    FuncState* fs = nullptr;
    int depth_ = 0;

    struct DepthGuard {
        Parser* p;
        explicit DepthGuard(Parser* pp) : p(pp) {
            if (++p->depth_ > kMaxDepth) p->lex_.error("script too deeply nested");
        }
        ~DepthGuard() { --p->depth_; }
    };

    [[noreturn]] void error(const std::string& m) { throw CompileError{m, lex_.line, lex_.col}; }
    int tok() const { return lex_.tok; }
    void next() { lex_.next(); }
    void expect(int t) {
        if (lex_.tok != t) error("expected '" + Lexer::tokenName(t) + "'");
        next();
    }
    // `constructor` is a name like any other outside a class body.
    std::string expectIdent() {
        if (lex_.tok == T_CONSTRUCTOR) lex_.sval = "constructor";
        else if (lex_.tok != T_IDENT) error("expected 'IDENTIFIER'");
        std::string s = lex_.sval;
        next();
        return s;
    }
    int lastCallPc_ = -1;        // pc of the most recent CALL emitted by call()
    LogicChain chain_;
    // Between the statements of a list: a ';', a line break, a closing brace,
    // or a statement that itself ended with ';' or '}'.
    void checkEOS() {
        if (tok() == ';') { next(); return; }
        if (lex_.prevTok == ';' || lex_.prevTok == '}') return;
        if (tok() == '}' || tok() == T_EOF || lex_.newlineBefore) return;
        error("end of statement expected (; or lf)");
    }

    // ---- register plumbing ------------------------------------------------
    void freeReg(int r) {
        if (r >= fs->nactive() && r == fs->freereg - 1) fs->freereg--;
    }
    void freeExp(Exp& e) {
        if (e.k == E_TEMP) freeReg(e.a);
        else if (e.k == E_FIELD) {
            if (e.b > e.a) { freeReg(e.b); freeReg(e.a); }
            else { freeReg(e.a); freeReg(e.b); }
        } else if (e.k == E_FIELDK) freeReg(e.a);
    }
    // Names looked up in `this` (register 0) fall back to the root table, for reading and writing.
    void emitGet(int dst, int obj, int key, bool k) {
        fs->emit(k ? OP_GETK : OP_GET, dst, obj, key, obj == 0 ? 1 : 0);
    }
    void emitSet(int obj, int key, int val, bool k) {
        fs->emit(k ? OP_SETK : OP_SET, obj, key, val, k && obj == 0 ? 1 : 0);
    }
    void discharge(Exp& e) {
        switch (e.k) {
        case E_OUTER: {
            int r = fs->reserve();
            fs->emit(OP_GETOUTER, r, e.a);
            e.k = E_TEMP; e.a = r;
            break;
        }
        case E_FIELD: case E_FIELDK: {
            freeExp(e);
            int r = fs->reserve();
            emitGet(r, e.a, e.b, e.k == E_FIELDK);
            e.k = E_TEMP; e.a = r;
            break;
        }
        default: break;
        }
        e.fromBase = false;
    }
    void loadInto(Exp& e, int r) {
        switch (e.k) {
        case E_K: fs->emit(OP_LOADK, r, e.a); break;
        case E_INT: {
            int j = fs->emit(OP_LOADINT, r);
            fs->p->code[j].setsbx(e.a);
            break;
        }
        case E_NULL: fs->emit(OP_LOADNULL, r, 1); break;
        case E_BOOL: fs->emit(OP_LOADBOOL, r, e.a); break;
        case E_LOCAL: case E_TEMP:
            if (e.a != r) fs->emit(OP_MOVE, r, e.a);
            break;
        case E_OUTER: fs->emit(OP_GETOUTER, r, e.a); break;
        case E_FIELD: case E_FIELDK: emitGet(r, e.a, e.b, e.k == E_FIELDK); break;
        default: error("expression expected");
        }
    }
    int toAnyReg(Exp& e) {
        discharge(e);
        if (e.k == E_LOCAL || e.k == E_TEMP) return e.a;
        int r = fs->reserve();
        loadInto(e, r);
        e.k = E_TEMP; e.a = r;
        return r;
    }
    void toReg(Exp& e, int r) {
        freeExp(e);
        loadInto(e, r);
        e.k = E_TEMP; e.a = r;
    }
    int toNextReg(Exp& e) {
        discharge(e);
        if (e.k == E_TEMP && e.a == fs->freereg - 1) return e.a;
        freeExp(e);
        int r = fs->reserve();
        loadInto(e, r);
        e.k = E_TEMP; e.a = r;
        return r;
    }
    // The value of an expression that began with temporaries at `top` lives in
    // `reg`: leave it at `top` with nothing above it.
    void finish(Exp& e, int top, int reg) {
        if (reg < top) { fs->freereg = top; e.k = E_LOCAL; e.a = reg; return; }
        if (reg != top) fs->emit(OP_MOVE, top, reg);
        fs->freereg = top + 1;
        e.k = E_TEMP; e.a = top;
    }
    // The constant an instruction loads into register r, as a constant index; -1 if it does not.
    int loadedConst(const Instr& ld, int r) {
        if (ld.a != r) return -1;
        switch (ld.op) {
        case OP_LOADK: return ld.b;
        case OP_LOADINT: return fs->kInt(ld.sbx());
        case OP_LOADBOOL: return fs->kValue(Val::Bool(ld.b != 0));
        case OP_LOADNULL: return ld.b == 1 ? fs->kValue(Val()) : -1;
        default: return -1;
        }
    }
    // A constant operand usable as K[c] of an arithmetic instruction, or -1.
    int constOperand(const Exp& e) {
        if (e.k == E_INT) return fs->kInt(e.a);
        if (e.k == E_K) return e.a;
        return -1;
    }
    // Instructions whose only effect is writing R[a] (or R[c] for CALL): a
    // result computed into a temporary can go straight to its destination.
    static bool writesOnlyA(OpCode op) {
        switch (op) {
        case OP_LOADK: case OP_LOADINT: case OP_LOADBOOL: case OP_MOVE: case OP_LOADROOT: case OP_GETOUTER:
        case OP_GET: case OP_GETK: case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD:
        case OP_ADDK: case OP_SUBK: case OP_MULK: case OP_DIVK: case OP_MODK:
        case OP_KADD: case OP_KSUB: case OP_KMUL: case OP_KDIV:
        case OP_BAND: case OP_BOR: case OP_BXOR: case OP_SHL: case OP_SHR: case OP_USHR:
        case OP_BANDK: case OP_BORK: case OP_BXORK: case OP_SHLK: case OP_SHRK: case OP_USHRK:
        case OP_EQ: case OP_NE: case OP_LT: case OP_LE: case OP_GT: case OP_GE: case OP_CMP3:
        case OP_NOT: case OP_NEG: case OP_BNOT: case OP_TYPEOF: case OP_CLONE: case OP_IN: case OP_INSTANCEOF:
        case OP_NEWTABLE: case OP_GETBASE:
            return true;
        default: return false;
        }
    }
    // Moves the value of e into local register dst: when the last instruction
    // computed it into the temporary e names, that instruction writes dst instead.
    void toLocal(Exp& e, int dst) {
        auto& code = fs->p->code;
        if (e.k == E_TEMP && e.a >= fs->nactive() && e.a == fs->freereg - 1 && !code.empty() &&
            fs->lastTarget != fs->pc()) {
            Instr& last = code.back();
            if (writesOnlyA(last.op) && last.a == e.a) {
                last.a = (uint16_t)dst;
                freeExp(e);
                e.k = E_TEMP; e.a = dst;
                return;
            }
            if (last.op == OP_CALL && last.c == e.a && lastCallPc_ == fs->pc() - 1) {
                last.c = (uint16_t)dst;
                freeExp(e);
                e.k = E_TEMP; e.a = dst;
                return;
            }
        }
        toReg(e, dst);
    }
    // Numbers folded at compile time: only where the result is exactly what
    // the instruction computes (32-bit wrapping integers, float operations in
    // float; no integer division, which can raise).
    bool fold(OpCode op, Exp& e, const Exp& rhs) {
        auto isFloat = [&](const Exp& x) { return x.k == E_K && fs->p->consts[x.a]._type == OT_FLOAT; };
        if ((e.k != E_INT && !isFloat(e)) || (rhs.k != E_INT && !isFloat(rhs))) return false;
        if (e.k == E_INT && rhs.k == E_INT) {
            uint32_t a = (uint32_t)e.a, b = (uint32_t)rhs.a, r;
            switch (op) {
            case OP_ADD: r = a + b; break;
            case OP_SUB: r = a - b; break;
            case OP_MUL: r = a * b; break;
            case OP_BAND: r = a & b; break;
            case OP_BOR: r = a | b; break;
            case OP_BXOR: r = a ^ b; break;
            case OP_SHL: r = a << (b & 31); break;
            case OP_SHR: r = (uint32_t)((int32_t)a >> (b & 31)); break;
            case OP_USHR: r = a >> (b & 31); break;
            default: return false;
            }
            e.a = (int)(int32_t)r;
            return true;
        }
        auto num = [&](const Exp& x) { return x.k == E_INT ? (SQFloat)x.a : V_FLT(fs->p->consts[x.a]); };
        SQFloat a = num(e), b = num(rhs), r;
        switch (op) {
        case OP_ADD: r = a + b; break;
        case OP_SUB: r = a - b; break;
        case OP_MUL: r = a * b; break;
        case OP_DIV: r = a / b; break;
        default: return false;
        }
        e.k = E_K;
        e.a = fs->kFloat(r);
        return true;
    }
    // Emits dst = l op rhs, with the constant form when rhs is a constant.
    void emitArith(OpCode op, int dst, int l, int r, int k) {
        if (k >= 0) fs->emit(constForm(op), dst, l, k);
        else fs->emit(op, dst, l, r);
    }
    static bool hasConstForm(OpCode op) {
        switch (op) {
        case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD:
        case OP_BAND: case OP_BOR: case OP_BXOR: case OP_SHL: case OP_SHR: case OP_USHR: return true;
        default: return false;
        }
    }
    static OpCode constForm(OpCode op) {
        switch (op) {
        case OP_ADD: return OP_ADDK;
        case OP_SUB: return OP_SUBK;
        case OP_MUL: return OP_MULK;
        case OP_DIV: return OP_DIVK;
        case OP_MOD: return OP_MODK;
        case OP_BAND: return OP_BANDK;
        case OP_BOR: return OP_BORK;
        case OP_BXOR: return OP_BXORK;
        case OP_SHL: return OP_SHLK;
        case OP_SHR: return OP_SHRK;
        default: return OP_USHRK;
        }
    }
    // The form with the constant as the left operand, or OP__COUNT when there is none.
    static OpCode constLeftForm(OpCode op) {
        switch (op) {
        case OP_ADD: return OP_KADD;
        case OP_SUB: return OP_KSUB;
        case OP_MUL: return OP_KMUL;
        case OP_DIV: return OP_KDIV;
        default: return OP__COUNT;
        }
    }
    int keyConst(const Exp& e, bool& ok) {
        ok = true;
        if (e.k == E_K) return e.a;
        if (e.k == E_INT) return fs->kInt(e.a);
        ok = false;
        return 0;
    }

    // ---- statements -------------------------------------------------------
    void statement() {
        DepthGuard g(this);
        fs->curLine = lex_.line;
        chain_ = LogicChain();
        switch (tok()) {
        case ';': next(); break;
        case '{': block(); break;
        case T_IF: ifStatement(); break;
        case T_WHILE: whileStatement(); break;
        case T_DO: doWhileStatement(); break;
        case T_FOR: forStatement(); break;
        case T_FOREACH: foreachStatement(); break;
        case T_SWITCH: switchStatement(); break;
        case T_BREAK: case T_CONTINUE: breakContinue(); break;
        case T_RETURN: returnStatement(); break;
        case T_YIELD: {
            next();
            fs->p->generator = true;
            if (tok() == ';' || tok() == '}' || tok() == T_EOF || lex_.newlineBefore) {
                fs->emit(OP_YIELD, 0, 0, 0, 0);
            } else {
                Exp e;
                commaExpr(e);
                int r = toAnyReg(e);
                fs->emit(OP_YIELD, r, 0, 0, 1);
            }
            break;
        }
        case T_TRY: tryStatement(); break;
        case T_THROW: {
            next();
            Exp e;
            commaExpr(e);
            fs->emit(OP_THROW, toAnyReg(e));
            break;
        }
        case T_LOCAL: localStatement(); break;
        case T_CONST: constStatement(); break;
        case T_ENUM: enumStatement(); break;
        case T_FUNCTION: functionStatement(); break;
        case T_CLASS: classStatement(); break;
        default: {
            Exp e;
            commaExpr(e);
            discharge(e);
            freeExp(e);
            dropUnusedPostfixCopy(e);
            break;
        }
        }
        fs->freereg = fs->nactive();
    }

    // `x++` as a whole statement: the copy of the old value nobody reads goes.
    void dropUnusedPostfixCopy(const Exp& e) {
        auto& code = fs->p->code;
        size_t n = code.size();
        if (e.k != E_TEMP || n < 2 || e.a < fs->nactive() || fs->lastTarget >= (int)n - 1) return;
        const Instr &mv = code[n - 2], &inc = code[n - 1];
        if (mv.op != OP_MOVE || mv.a != e.a || inc.op != OP_ADDK || inc.a != mv.b || inc.b != mv.b) return;
        fs->dropBeforeLast();
    }

    void block() {
        expect('{');
        size_t nl = fs->actives.size();
        int fr = fs->freereg;
        while (tok() != '}') {
            statement();
            checkEOS();
        }
        next();
        fs->closeScope(nl, fr);
    }

    // A statement in its own scope (bodies of if/while/...).
    void scopedStatement() {
        size_t nl = fs->actives.size();
        int fr = fs->freereg;
        statement();
        fs->closeScope(nl, fr);
    }

    Cond condition() {
        expect('(');
        Exp e;
        commaExpr(e);
        expect(')');
        return jumpIfFalse(e);
    }

    // The compare instruction at pc `at` writing register r: its comparison
    // kind for JCMP, or -1.
    int compareKind(int at, int r) const {
        const Instr& c = fs->p->code[at];
        if (c.a != r) return -1;
        switch (c.op) {
        case OP_LT: return 0;
        case OP_LE: return 1;
        case OP_GT: return 2;
        case OP_GE: return 3;
        case OP_EQ: return 4;
        case OP_NE: return 5;
        default: return -1;
        }
    }

    // A short-circuit jump of an && / || chain whose left operand is a
    // comparison computed only for it (compare at j - 1, JZ / JNZ at j, no
    // jump landing on j): made a compare-and-jump in the same two slots (or
    // three, with a constant, the last becoming a jump to the next).
    // Returns the pc of the jump after the change.
    int fuseChainJump(int j, int r, bool whenTrue) {
        auto& code = fs->p->code;
        int kind = compareKind(j - 1, r);
        if (kind < 0) return j;
        Instr& c = code[j - 1];
        uint16_t lhs = c.b, rhs = c.c;
        uint8_t flag = whenTrue ? kJumpWhenHolds : 0;
        int32_t off = code[j].sbx();
        int kc = -1;
        if (j >= 2 && rhs >= fs->nactive() && rhs != lhs) kc = loadedConst(code[j - 2], rhs);
        if (kc >= 0) {
            // JCMPK at j - 2, its JMP at j - 1 (to the jump's target), a jump to the next at j
            code[j - 2] = Instr{OP_JCMPK, (uint8_t)(kind | flag), lhs, (uint16_t)kc, 0};
            code[j - 1] = Instr{OP_JMP, 0, 0, 0, 0};
            code[j - 1].setsbx(off + 1);
            code[j] = Instr{OP_JMP, 0, 0, 0, 0};
            return j - 1;
        }
        c = Instr{OP_JCMP, (uint8_t)(kind | flag), lhs, rhs, 0};
        code[j] = Instr{OP_JMP, 0, 0, 0, 0};
        code[j].setsbx(off);
        return j;
    }

    // Emits a jump taken when e is false. A comparison computed only for this
    // test becomes one compare-and-branch, a negation a jump on the operand.
    // When e is an && / || chain whose value nothing else reads, its
    // short-circuit jumps join the condition's: && ones in falseJumps, || ones
    // in trueJumps, their comparisons fused the same way.
    // Whether the latest chain is the code just emitted, with its value in r
    // and only its own jumps landing here.
    bool chainEndsHere(int r) const {
        return chain_.fs == fs && chain_.reg == r && chain_.end == fs->pc() && fs->lastTarget == fs->pc() &&
               fs->landings == (int)chain_.jumps.size();
    }
    Cond jumpIfFalse(Exp& e) {
        Cond cond;
        bool chain = e.k == E_TEMP && chainEndsHere(e.a) && !chain_.jumps.empty();
        if (chain) {
            for (size_t k = 0; k < chain_.jumps.size(); k++) {
                int j = chain_.jumps[k];
                if (chain_.fusable[k]) j = fuseChainJump(j, chain_.reg, !chain_.isAnd);
                (chain_.isAnd ? cond.falseJumps : cond.trueJumps).push_back(j);
            }
            fs->lastTarget = -1;  // nothing else lands here
        }
        chain_ = LogicChain();
        cond.jf = finalJump(e);
        return cond;
    }

    int finalJump(Exp& e) {
        int r = toAnyReg(e);
        freeExp(e);
        auto& code = fs->p->code;
        if (!code.empty() && e.k == E_TEMP && fs->lastTarget != fs->pc()) {
            Instr& c = code.back();
            int kind = -1;
            switch (c.op) {
            case OP_LT: kind = 0; break;
            case OP_LE: kind = 1; break;
            case OP_GT: kind = 2; break;
            case OP_GE: kind = 3; break;
            case OP_EQ: kind = 4; break;
            case OP_NE: kind = 5; break;
            default: break;
            }
            if (c.op == OP_NOT && c.a == r) {  // if (!x): jump when x holds
                c.op = OP_JNZ;
                c.a = c.b;
                c.b = c.c = 0;
                c.x = 0;
                return fs->pc() - 1;
            }
            if (kind >= 0 && c.a == r) {
                uint16_t lhs = c.b, rhs = c.c;
                // a constant loaded into a temporary only for this comparison: compare with it directly
                int kc = -1;
                if (code.size() >= 2 && rhs >= fs->nactive() && rhs != lhs) kc = loadedConst(code[code.size() - 2], rhs);
                if (kc >= 0) {
                    Instr& ld = code[code.size() - 2];
                    ld.op = OP_JCMPK;
                    ld.x = (uint8_t)kind;
                    ld.a = lhs;
                    ld.b = (uint16_t)kc;
                    ld.c = 0;
                    c.op = OP_JMP;
                    c.x = 0;
                    c.a = 0;
                    return fs->pc() - 1;
                }
                c.op = OP_JCMP;
                c.x = (uint8_t)kind;
                c.a = lhs;
                c.b = rhs;
                c.c = 0;
                return fs->emitJump(OP_JMP);
            }
        }
        return fs->emitJump(OP_JZ, r);
    }

    void patchFalseHere(const Cond& c) {
        fs->patchList(c.falseJumps, fs->pc());
        fs->patchHere(c.jf);
    }

    void ifStatement() {
        next();
        Cond c = condition();
        fs->patchList(c.trueJumps, fs->pc());
        scopedStatement();
        if (tok() == ';') next();
        if (tok() == T_ELSE) {
            int je = fs->emitJump(OP_JMP);
            patchFalseHere(c);
            next();
            scopedStatement();
            fs->patchHere(je);
        } else {
            patchFalseHere(c);
        }
    }

    void pushLoop(bool isSwitch = false) { fs->loops.push_back({{}, {}, fs->ntraps, fs->nactive(), isSwitch}); }
    void popLoop(int breakTarget, int continueTarget) {
        LoopCtx l = std::move(fs->loops.back());
        fs->loops.pop_back();
        fs->patchList(l.breaks, breakTarget);
        if (!l.isSwitch) fs->patchList(l.continues, continueTarget);
        else if (!l.continues.empty()) {
            // continue inside a switch belongs to the enclosing loop
            if (fs->loops.empty()) error("'continue' has to be in a loop block");
            for (int j : l.continues) fs->loops.back().continues.push_back(j);
        }
    }

    // Loops test their condition at the bottom: the code of the condition is
    // compiled where it is read, moved after the body, and its final jump
    // turned round to go back to the body while the condition holds. The loop
    // is entered with a jump to the test.
    struct MovedCondition {
        std::vector<Instr> code;
        Cond jumps;  // pcs relative to the start of code
        int line = 0;
    };
    MovedCondition cutCondition(int start, const Cond& cond) {
        MovedCondition c;
        c.code = fs->cut(start);
        c.jumps.jf = cond.jf - start;
        for (int j : cond.falseJumps) c.jumps.falseJumps.push_back(j - start);
        for (int j : cond.trueJumps) c.jumps.trueJumps.push_back(j - start);
        c.line = fs->curLine;
        return c;
    }
    // Emits the condition and makes it jump to `body` while it holds; the
    // jumps taken when it is false go past it.
    void pasteCondition(const MovedCondition& c, int body) {
        int saved = fs->curLine;
        fs->curLine = c.line;
        int at = fs->paste(c.code);
        fs->curLine = saved;
        int j = at + c.jumps.jf;
        Instr& jump = fs->p->code[j];
        if (jump.op == OP_JZ) jump.op = OP_JNZ;
        else if (jump.op == OP_JNZ) jump.op = OP_JZ;
        else fs->p->code[j - 1].x |= kJumpWhenHolds;  // the JMP of a compare-and-jump
        fs->patchTo(j, body);
        for (int t : c.jumps.trueJumps) fs->patchTo(at + t, body);
        std::vector<int> out;
        for (int f : c.jumps.falseJumps) out.push_back(at + f);
        fs->patchList(out, fs->pc());
    }

    void whileStatement() {
        next();
        int start = fs->pc();
        Cond jf = condition();
        MovedCondition cond = cutCondition(start, jf);
        int enter = fs->emitJump(OP_JMP);
        int body = fs->pc();
        pushLoop();
        scopedStatement();
        int test = fs->pc();
        fs->patchHere(enter);
        pasteCondition(cond, body);
        popLoop(fs->pc(), test);
    }

    void doWhileStatement() {
        next();
        int start = fs->pc();
        pushLoop();
        scopedStatement();
        if (tok() != T_WHILE) error("expected 'while'");
        next();
        int contTarget = fs->pc();
        expect('(');
        Exp e;
        commaExpr(e);
        expect(')');
        int r = toAnyReg(e);
        freeExp(e);
        fs->emitJumpBack(OP_JNZ, start, r);
        popLoop(fs->pc(), contTarget);
    }

    void forStatement() {
        next();
        expect('(');
        size_t nl = fs->actives.size();
        int fr = fs->freereg;
        if (tok() == T_LOCAL) localStatement();
        else if (tok() != ';') {
            Exp e;
            commaExpr(e);
            freeExp(e);
        }
        fs->freereg = fs->nactive();
        expect(';');
        int condStart = fs->pc();
        bool tested = tok() != ';';
        MovedCondition cond;
        if (tested) {
            Exp e;
            commaExpr(e);
            cond = cutCondition(condStart, jumpIfFalse(e));
        }
        expect(';');
        // the increment is compiled now and moved after the body
        int incStart = fs->pc();
        if (tok() != ')') {
            Exp e;
            commaExpr(e);
            freeExp(e);
            if (fs->pc() - incStart >= 2) dropUnusedPostfixCopy(e);
        }
        fs->freereg = fs->nactive();
        std::vector<Instr> inc = fs->cut(incStart);
        expect(')');
        int enter = tested ? fs->emitJump(OP_JMP) : -1;
        int body = fs->pc();
        pushLoop();
        scopedStatement();
        int contTarget = fs->pc();
        fs->paste(inc);
        if (tested) {
            fs->patchHere(enter);
            pasteCondition(cond, body);
        } else {
            fs->emitJumpBack(OP_JMP, body);
        }
        popLoop(fs->pc(), contTarget);
        fs->closeScope(nl, fr);
    }

    void foreachStatement() {
        next();
        expect('(');
        std::string k, v = expectIdent();
        if (tok() == ',') {
            next();
            k = v;
            v = expectIdent();
        }
        if (tok() != T_IN) error("expected 'in'");
        next();
        size_t nl = fs->actives.size();
        int fr = fs->freereg;
        int base = fs->reserve();
        Exp e;
        commaExpr(e);
        toReg(e, base);
        fs->freereg = base + 1;
        expect(')');
        fs->declareLocal("@container", base);
        fs->reserve(3);
        fs->emit(OP_LOADNULL, base + 1, 1);
        fs->declareLocal("@iterator", base + 1);
        fs->declareLocal(k.empty() ? "@key" : k, base + 2);
        fs->declareLocal(v, base + 3);
        int loop = fs->emit(OP_FOREACH, base);
        pushLoop();
        scopedStatement();
        fs->emitJumpBack(OP_JMP, loop);
        fs->patchHere(loop);
        popLoop(fs->pc(), loop);
        fs->closeScope(nl, fr);
    }

    void switchStatement() {
        next();
        expect('(');
        Exp e;
        commaExpr(e);
        expect(')');
        int t = toNextReg(e);
        size_t nl = fs->actives.size();
        fs->declareLocal("@switch", t);
        expect('{');
        pushLoop(true);
        int prevJZ = -1, fallJump = -1;
        auto caseBody = [&] {
            while (tok() != T_CASE && tok() != T_DEFAULT && tok() != '}') {
                statement();
                checkEOS();
            }
        };
        while (tok() == T_CASE) {
            fs->curLine = lex_.line;
            next();
            if (prevJZ >= 0) fs->patchHere(prevJZ);
            Exp c;
            expr(c);
            int cr = toAnyReg(c);
            freeExp(c);
            fs->emit(OP_JCMP, t, cr, 0, 4);
            prevJZ = fs->emitJump(OP_JMP);
            if (fallJump >= 0) fs->patchHere(fallJump);
            expect(':');
            size_t cl = fs->actives.size();
            int cfr = fs->freereg;
            caseBody();
            fs->closeScope(cl, cfr);
            fallJump = fs->emitJump(OP_JMP);
        }
        if (tok() == T_DEFAULT) {
            next();
            expect(':');
            if (prevJZ >= 0) fs->patchHere(prevJZ);
            prevJZ = -1;
            if (fallJump >= 0) fs->patchHere(fallJump);
            fallJump = -1;
            size_t cl = fs->actives.size();
            int cfr = fs->freereg;
            caseBody();
            fs->closeScope(cl, cfr);
        }
        expect('}');
        if (prevJZ >= 0) fs->patchHere(prevJZ);
        if (fallJump >= 0) fs->patchHere(fallJump);
        popLoop(fs->pc(), 0);
        fs->closeScope(nl, t);
    }

    void breakContinue() {
        bool isBreak = tok() == T_BREAK;
        next();
        int li = (int)fs->loops.size() - 1;
        if (!isBreak)
            while (li >= 0 && fs->loops[li].isSwitch) li--;
        if (li < 0) error(isBreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
        LoopCtx& l = fs->loops[li];
        if (fs->ntraps > l.ntraps) fs->emit(OP_POPTRAP, 0, fs->ntraps - l.ntraps);
        if (fs->nactive() > l.firstLocal) fs->emit(OP_CLOSE, l.firstLocal);
        int j = fs->emitJump(OP_JMP);
        if (isBreak) fs->loops.back().breaks.push_back(j);
        else if (fs->loops.back().isSwitch) fs->loops.back().continues.push_back(j);
        else l.continues.push_back(j);
    }

    void returnStatement() {
        next();
        if (tok() == ';' || tok() == '}' || tok() == T_EOF || lex_.newlineBefore) {
            fs->emit(OP_RETURN, 0, 0, 0, 0);
        } else {
            int before = fs->pc();
            Exp e;
            commaExpr(e);
            auto& code = fs->p->code;
            if (e.k == E_TEMP && fs->pc() > before && code.back().op == OP_CALL && code.back().c == e.a &&
                lastCallPc_ == fs->pc() - 1 && fs->lastTarget != fs->pc() && fs->ntraps == 0 &&
                !fs->p->generator) {
                code.back().op = OP_TAILCALL;
                fs->emit(OP_RETURN, e.a, 0, 0, 1);  // reached when the callee is not a script function
            } else {
                int r = toAnyReg(e);
                fs->emit(OP_RETURN, r, 0, 0, 1);
            }
        }
    }

    void tryStatement() {
        next();
        int errReg = fs->reserve();
        size_t nl = fs->actives.size();
        fs->declareLocal("@error", errReg);
        int trap = fs->emit(OP_PUSHTRAP, errReg);
        fs->ntraps++;
        statement();
        fs->ntraps--;
        fs->emit(OP_POPTRAP, 0, 1);
        int jend = fs->emitJump(OP_JMP);
        fs->closeScope(nl, errReg + 1, false);
        fs->patchHere(trap);
        if (tok() != T_CATCH) error("expected 'catch'");
        next();
        expect('(');
        std::string name = expectIdent();
        expect(')');
        fs->declareLocal(name, errReg);
        statement();
        fs->closeScope(nl, errReg);
        fs->patchHere(jend);
    }

    void localStatement() {
        next();
        if (tok() == T_FUNCTION) {
            next();
            std::string name = expectIdent();
            Exp e;
            functionExpr(e, name, false);
            int r = toNextReg(e);
            fs->declareLocal(name, r);
            return;
        }
        for (;;) {
            std::string name = expectIdent();
            int r;
            if (tok() == '=') {
                next();
                Exp e;
                expr(e);
                r = toNextReg(e);
            } else {
                r = fs->reserve();
                fs->emit(OP_LOADNULL, r, 1);
            }
            fs->declareLocal(name, r);
            if (tok() != ',') break;
            next();
        }
    }

    Val constantValue() {
        bool neg = false;
        if (tok() == '-') { neg = true; next(); }
        Val v;
        switch (tok()) {
        case T_INTEGER: v = Val::Int(neg ? (SQInteger)(0u - (uint32_t)lex_.ival) : lex_.ival); break;
        case T_FLOAT: v = Val::Float(neg ? -lex_.fval : lex_.fval); break;
        case T_STRING:
            if (neg) error("scalar expected : integer, float");
            v = val_str(ss_, lex_.sval.data(), (SQInteger)lex_.sval.size());
            break;
        case T_TRUE: case T_FALSE:
            if (neg) error("scalar expected : integer, float");
            v = Val::Bool(tok() == T_TRUE);
            break;
        default: error(neg ? "scalar expected : integer, float" : "scalar expected : integer, float, or string");
        }
        next();
        return v;
    }

    void constStatement() {
        next();
        std::string name = expectIdent();
        expect('=');
        Val v = constantValue();
        Val key = val_str(ss_, name.data(), (SQInteger)name.size());
        table_set(consts_, key, v);
    }

    void enumStatement() {
        next();
        std::string name = expectIdent();
        Val t = Val::Obj(OT_TABLE, table_new(ss_));
        expect('{');
        SQInteger n = 0;
        while (tok() != '}') {
            std::string k = expectIdent();
            Val v;
            if (tok() == '=') {
                next();
                v = constantValue();
            } else {
                v = Val::Int(n++);
            }
            table_set(V_TABLE(t), val_str(ss_, k.data(), (SQInteger)k.size()), v);
            if (tok() == ',') next();
        }
        next();
        table_set(consts_, val_str(ss_, name.data(), (SQInteger)name.size()), t);
    }

    // The slot a `function` or `class` statement creates: `name` in this, or
    // the last part of a path (`a::b::c` / `a.b.c`) in the object the rest names.
    int declTarget(int sep, std::string& name, int& keyReg) {
        name = expectIdent();
        Exp obj;
        obj.k = E_LOCAL;
        obj.a = 0;
        bool first = true;
        while (tok() == sep) {
            next();
            if (first) {
                resolveName(obj, name);
                first = false;
            } else {
                int o = toAnyReg(obj);
                obj.k = E_FIELDK;
                obj.a = o;
                obj.b = fs->kString(name);
            }
            name = expectIdent();
        }
        int o = toAnyReg(obj);
        keyReg = fs->reserve();
        fs->emit(OP_LOADK, keyReg, fs->kString(name));
        return o;
    }

    void functionStatement() {
        next();
        std::string name;
        int kr;
        int obj = declTarget(T_DCOLON, name, kr);
        Exp f;
        functionExpr(f, name, false);
        int vr = toNextReg(f);
        fs->emit(OP_NEWSLOT, obj, kr, vr);
    }

    void classStatement() {
        next();
        if (tok() != T_IDENT) error("invalid class name");
        std::string name;
        int kr;
        int obj = declTarget('.', name, kr);
        Exp c;
        classExpr(c);
        int vr = toNextReg(c);
        fs->emit(OP_NEWSLOT, obj, kr, vr);
    }

    // ---- expressions ------------------------------------------------------
    void commaExpr(Exp& e) {
        expr(e);
        while (tok() == ',') {
            next();
            discharge(e);
            freeExp(e);
            expr(e);
        }
    }

    OpCode compoundOp(int t) {
        switch (t) {
        case T_PLUSEQ: return OP_ADD;
        case T_MINUSEQ: return OP_SUB;
        case T_MULEQ: return OP_MUL;
        case T_DIVEQ: return OP_DIV;
        default: return OP_MOD;
        }
    }

    void expr(Exp& e) {
        DepthGuard g(this);
        int top = fs->freereg;
        ternary(e);
        int t = tok();
        if (t == '=' || t == T_NEWSLOT || t == T_PLUSEQ || t == T_MINUSEQ || t == T_MULEQ || t == T_DIVEQ ||
            t == T_MODEQ) {
            next();
            checkModifiable(e);
            if (t == '=') assign(e, top);
            else if (t == T_NEWSLOT) newslot(e, top);
            else compound(e, top, compoundOp(t));
        }
    }

    // `base` itself names the base class of the method: no assignment form takes it.
    void checkModifiable(const Exp& e) {
        if (e.fromBase && e.k == E_TEMP) error("'base' cannot be modified");
    }

    void assign(Exp& e, int top) {
        if (e.fromBase) error("'base' cannot be modified");
        switch (e.k) {
        case E_LOCAL: {
            Exp r;
            expr(r);
            toLocal(r, e.a);
            fs->freereg = top;
            e.k = E_LOCAL;
            break;
        }
        case E_OUTER: {
            int idx = e.a;
            Exp r;
            expr(r);
            int v = toAnyReg(r);
            fs->emit(OP_SETOUTER, idx, v);
            finish(e, top, v);
            break;
        }
        case E_FIELD: case E_FIELDK: {
            Exp r;
            expr(r);
            int v = toAnyReg(r);
            emitSet(e.a, e.b, v, e.k == E_FIELDK);
            finish(e, top, v);
            break;
        }
        default: error("can't assign expression");
        }
    }

    void newslot(Exp& e, int top) {
        if (e.k != E_FIELD && e.k != E_FIELDK) error("can't 'create' a local slot");
        int key = e.b;
        if (e.k == E_FIELDK) {
            key = fs->reserve();
            fs->emit(OP_LOADK, key, e.b);
        }
        Exp r;
        expr(r);
        int v = toAnyReg(r);
        fs->emit(OP_NEWSLOT, e.a, key, v);
        finish(e, top, v);
    }

    void compound(Exp& e, int top, OpCode op) {
        switch (e.k) {
        case E_LOCAL: {
            Exp r;
            expr(r);
            int kc = constOperand(r);
            int rr = kc >= 0 ? 0 : toAnyReg(r);
            emitArith(op, e.a, e.a, rr, kc);
            fs->freereg = top;
            break;
        }
        case E_OUTER: {
            int t = fs->reserve();
            fs->emit(OP_GETOUTER, t, e.a);
            Exp r;
            expr(r);
            int kc = constOperand(r);
            int rr = kc >= 0 ? 0 : toAnyReg(r);
            emitArith(op, t, t, rr, kc);
            fs->emit(OP_SETOUTER, e.a, t);
            finish(e, top, t);
            break;
        }
        case E_FIELD: case E_FIELDK: {
            int t = fs->reserve();
            bool k = e.k == E_FIELDK;
            emitGet(t, e.a, e.b, k);
            Exp r;
            expr(r);
            int kc = constOperand(r);
            int rr = kc >= 0 ? 0 : toAnyReg(r);
            emitArith(op, t, t, rr, kc);
            emitSet(e.a, e.b, t, k);
            finish(e, top, t);
            break;
        }
        default: error("can't assign expression");
        }
    }

    // ++x / --x and x++ / x--
    void increment(Exp& e, int top, int delta, bool postfix) {
        checkModifiable(e);
        int k = fs->kInt(delta);
        switch (e.k) {
        case E_LOCAL:
            if (postfix) {
                int t = fs->reserve();
                fs->emit(OP_MOVE, t, e.a);
                fs->emit(OP_ADDK, e.a, e.a, k);
                finish(e, top, t);
            } else {
                fs->emit(OP_ADDK, e.a, e.a, k);
            }
            break;
        case E_OUTER: {
            int t = fs->reserve();
            fs->emit(OP_GETOUTER, t, e.a);
            int n = postfix ? fs->reserve() : t;
            fs->emit(OP_ADDK, n, t, k);
            fs->emit(OP_SETOUTER, e.a, n);
            finish(e, top, t);
            break;
        }
        case E_FIELD: case E_FIELDK: {
            bool kk = e.k == E_FIELDK;
            int t = fs->reserve();
            emitGet(t, e.a, e.b, kk);
            int n = postfix ? fs->reserve() : t;
            fs->emit(OP_ADDK, n, t, k);
            emitSet(e.a, e.b, n, kk);
            finish(e, top, t);
            break;
        }
        default: error("can't '++' or '--' an expression");
        }
    }

    void ternary(Exp& e) {
        binary(e, 1);
        if (tok() != '?') return;
        next();
        Cond jf = jumpIfFalse(e);
        fs->patchList(jf.trueJumps, fs->pc());
        Exp a;
        expr(a);
        int t = toNextReg(a);
        int je = fs->emitJump(OP_JMP);
        patchFalseHere(jf);
        fs->freereg = t;
        expect(':');
        Exp b;
        expr(b);
        toReg(b, t);
        fs->freereg = t + 1;
        fs->patchHere(je);
        e.k = E_TEMP;
        e.a = t;
    }

    static int precedence(int t) {
        switch (t) {
        case T_OR: return 1;
        case T_AND: return 2;
        case '|': return 3;
        case '^': return 4;
        case '&': return 5;
        case T_EQ: case T_NE: case T_CMP3: return 6;
        case '<': case '>': case T_LE: case T_GE: case T_IN: case T_INSTANCEOF: return 7;
        case T_SHL: case T_SHR: case T_USHR: return 8;
        case '+': case '-': return 9;
        case '*': case '/': case '%': return 10;
        default: return 0;
        }
    }
    static OpCode binop(int t) {
        switch (t) {
        case T_IN: return OP_IN;
        case '|': return OP_BOR;
        case '^': return OP_BXOR;
        case '&': return OP_BAND;
        case T_EQ: return OP_EQ;
        case T_NE: return OP_NE;
        case T_CMP3: return OP_CMP3;
        case '<': return OP_LT;
        case '>': return OP_GT;
        case T_LE: return OP_LE;
        case T_GE: return OP_GE;
        case T_INSTANCEOF: return OP_INSTANCEOF;
        case T_SHL: return OP_SHL;
        case T_SHR: return OP_SHR;
        case T_USHR: return OP_USHR;
        case '+': return OP_ADD;
        case '-': return OP_SUB;
        case '*': return OP_MUL;
        case '/': return OP_DIV;
        default: return OP_MOD;
        }
    }

    void binary(Exp& e, int minPrec) {
        DepthGuard g(this);
        unary(e);
        for (;;) {
            int t = tok();
            int p = precedence(t);
            if (p == 0 || p < minPrec) return;
            next();
            if (t == T_AND || t == T_OR) {
                bool isAnd = t == T_AND;
                int r = toNextReg(e);
                // a && b && c: the jumps of one operator over one register form a chain (see jumpIfFalse)
                LogicChain ch;
                bool extend = chainEndsHere(r) && chain_.isAnd == isAnd;
                if (extend) ch = chain_;  // its jumps will land past this one
                bool fusable = (extend || fs->lastTarget != fs->pc()) && fs->pc() > 0 && compareKind(fs->pc() - 1, r) >= 0;
                int j = fs->emitJump(isAnd ? OP_JZ : OP_JNZ, r);
                ch.jumps.push_back(j);
                ch.fusable.push_back(fusable);
                ch.fs = fs;
                ch.reg = r;
                ch.isAnd = isAnd;
                fs->freereg = r;
                Exp rhs;
                binary(rhs, p + 1);
                toReg(rhs, r);
                fs->freereg = r + 1;
                fs->patchList(ch.jumps, fs->pc());
                ch.end = fs->pc();
                chain_ = ch;
                e.k = E_TEMP;
                e.a = r;
                continue;
            }
            OpCode op = binop(t);
            if (e.k == E_INT || e.k == E_K) {
                // a constant left operand has no code: the right one is compiled first
                Exp rhs;
                binary(rhs, p + 1);
                if (fold(op, e, rhs)) continue;
                int kl = constOperand(e), kr = constOperand(rhs);
                if (constLeftForm(op) != OP__COUNT && kr < 0) {
                    int r = toAnyReg(rhs);
                    freeExp(rhs);
                    int d = fs->reserve();
                    fs->emit(constLeftForm(op), d, r, kl);
                    e.k = E_TEMP;
                    e.a = d;
                    continue;
                }
                int r = kr >= 0 && hasConstForm(op) ? -1 : toAnyReg(rhs);
                int l = toAnyReg(e);
                emitBinary(e, rhs, op, l, r, r < 0 ? kr : -1);
                continue;
            }
            int l = toAnyReg(e);
            Exp rhs;
            binary(rhs, p + 1);
            int k = hasConstForm(op) ? constOperand(rhs) : -1;
            emitBinary(e, rhs, op, l, k >= 0 ? -1 : toAnyReg(rhs), k);
        }
    }

    // e = R[l] op (R[r], or K[k] when k >= 0) into a new temporary; the
    // operands' temporaries are freed, the higher one first.
    void emitBinary(Exp& e, Exp& rhs, OpCode op, int l, int r, int k) {
        if (r > l) { freeExp(rhs); freeExp(e); }
        else { freeExp(e); freeExp(rhs); }
        int d = fs->reserve();
        emitArith(op, d, l, r, k);
        e.k = E_TEMP;
        e.a = d;
    }

    void unaryOp(Exp& e, OpCode op) {
        int r = toAnyReg(e);
        freeExp(e);
        int d = fs->reserve();
        fs->emit(op, d, r);
        e.k = E_TEMP;
        e.a = d;
    }

    void unary(Exp& e) {
        DepthGuard g(this);
        int top = fs->freereg;
        switch (tok()) {
        case '-':
            next();
            unary(e);
            if (e.k == E_INT) { e.a = (int)(0u - (uint32_t)e.a); return; }
            if (e.k == E_K && fs->p->consts[e.a]._type == OT_FLOAT) {
                e.a = fs->kFloat(-V_FLT(fs->p->consts[e.a]));
                return;
            }
            unaryOp(e, OP_NEG);
            return;
        case '!': next(); unary(e); unaryOp(e, OP_NOT); return;
        case '~': next(); unary(e); unaryOp(e, OP_BNOT); return;
        case T_TYPEOF: next(); unary(e); unaryOp(e, OP_TYPEOF); return;
        case T_CLONE: next(); unary(e); unaryOp(e, OP_CLONE); return;
        case T_RESUME: next(); unary(e); unaryOp(e, OP_RESUME); return;
        case T_INC: case T_DEC: {
            int delta = tok() == T_INC ? 1 : -1;
            next();
            unary(e);
            increment(e, top, delta, false);
            return;
        }
        case T_DELETE: {
            next();
            unary(e);
            if (e.k != E_FIELD && e.k != E_FIELDK) error("can't delete an expression");
            int key = e.b;
            if (e.k == E_FIELDK) {
                key = fs->reserve();
                fs->emit(OP_LOADK, key, e.b);
            }
            int obj = e.a;
            fs->freereg = top;
            int d = fs->reserve();
            fs->emit(OP_DELETE, d, obj, key);
            e.k = E_TEMP;
            e.a = d;
            return;
        }
        default: postfix(e); return;
        }
    }

    void postfix(Exp& e) {
        int top = fs->freereg;
        primary(e);
        for (;;) {
            switch (tok()) {
            case '.': {
                next();
                bool fromBase = e.fromBase;
                int obj = toAnyReg(e);
                std::string name = expectIdent();
                e.k = E_FIELDK;
                e.a = obj;
                e.b = fs->kString(name);
                e.fromBase = fromBase;
                break;
            }
            case '[': {
                if (lex_.newlineBefore) return;
                next();
                int obj = toAnyReg(e);
                Exp k;
                expr(k);
                expect(']');
                bool isK;
                int kc = keyConst(k, isK);
                if (isK) {
                    e.k = E_FIELDK; e.a = obj; e.b = kc;
                } else {
                    int kr = toAnyReg(k);
                    e.k = E_FIELD; e.a = obj; e.b = kr;
                }
                e.fromBase = false;
                break;
            }
            case '(': call(e, top); break;
            case T_INC: case T_DEC:
                if (lex_.newlineBefore) return;
                increment(e, top, tok() == T_INC ? 1 : -1, true);
                next();
                return;
            default: return;
            }
        }
    }

    void call(Exp& e, int top) {
        next();  // (
        int F;
        if (e.k == E_FIELD || e.k == E_FIELDK) {
            F = fs->reserve(2);
            bool k = e.k == E_FIELDK;
            if (e.fromBase) {  // base.f(): the method of the base class with the current this
                emitGet(F, e.a, e.b, k);
                fs->emit(OP_MOVE, F + 1, 0);
            } else {
                fs->emit(k ? OP_SELFK : OP_SELF, F, e.a, e.b, e.a == 0 ? 1 : 0);
            }
        } else {
            F = toNextReg(e);
            fs->reserve();
            fs->emit(OP_MOVE, F + 1, 0);
        }
        int n = 1;
        while (tok() != ')') {
            Exp a;
            expr(a);
            toNextReg(a);
            n++;
            if (tok() == ',') {  // optional, as between the items of array and table literals
                next();
                if (tok() == ')') error("expression expected, found ')'");
            }
        }
        next();
        lastCallPc_ = fs->emit(OP_CALL, F, n, top);
        fs->freereg = top + 1;
        e.k = E_TEMP;
        e.a = top;
        e.fromBase = false;
        if (tok() == '{') {
            // a table written after a call initialises slots of the result
            next();
            tableMembers(top, '}', true);
        }
    }

    void resolveName(Exp& e, const std::string& name) {
        int li = fs->findLocal(name);
        if (li >= 0) { e.k = E_LOCAL; e.a = fs->actives[li].reg; return; }
        int oi = fs->findOuter(name);
        if (oi >= 0) { e.k = E_OUTER; e.a = oi; return; }
        Val key = val_str(ss_, name.data(), (SQInteger)name.size());
        if (Val* c = table_find(consts_, key)) {
            constExp(e, *c);
            return;
        }
        e.k = E_FIELDK;
        e.a = 0;
        e.b = fs->kString(name);
    }

    void constExp(Exp& e, const Val& c) {
        switch (c._type) {
        case OT_INTEGER: e.k = E_INT; e.a = V_INT(c); break;
        case OT_BOOL: e.k = E_BOOL; e.a = V_INT(c); break;
        case OT_NULL: e.k = E_NULL; break;
        default: e.k = E_K; e.a = fs->kValue(c); break;
        }
    }

    void primary(Exp& e) {
        e.fromBase = false;
        switch (tok()) {
        case T_INTEGER: e.k = E_INT; e.a = lex_.ival; next(); return;
        case T_FLOAT: e.k = E_K; e.a = fs->kFloat(lex_.fval); next(); return;
        case T_STRING: e.k = E_K; e.a = fs->kString(lex_.sval); next(); return;
        case T_NULL: e.k = E_NULL; next(); return;
        case T_TRUE: e.k = E_BOOL; e.a = 1; next(); return;
        case T_FALSE: e.k = E_BOOL; e.a = 0; next(); return;
        case T_FILE: e.k = E_K; e.a = fs->kString(srcname_); next(); return;
        case T_THIS: e.k = E_LOCAL; e.a = 0; next(); return;
        case T_IDENT: case T_CONSTRUCTOR: {
            std::string name = expectIdent();
            resolveName(e, name);
            // enum members fold to their values
            if (e.k == E_K && fs->p->consts[e.a]._type == OT_TABLE) {
                Val t = fs->p->consts[e.a];
                expect('.');
                std::string m = expectIdent();
                Val* v = table_find(V_TABLE(t), val_str(ss_, m.data(), (SQInteger)m.size()));
                if (!v) error("invalid constant [" + name + "." + m + "]");
                constExp(e, *v);
            }
            return;
        }
        case T_DCOLON: {
            next();
            int r = fs->reserve();
            fs->emit(OP_LOADROOT, r);
            std::string name = expectIdent();
            e.k = E_FIELDK;
            e.a = r;
            e.b = fs->kString(name);
            return;
        }
        case T_BASE: {
            next();
            int r = fs->reserve();
            fs->emit(OP_GETBASE, r);
            e.k = E_TEMP;
            e.a = r;
            e.fromBase = true;
            return;
        }
        case '(': {
            next();
            commaExpr(e);
            expect(')');
            discharge(e);
            return;
        }
        case '[': arrayLiteral(e); return;
        case '{': tableLiteral(e); return;
        case T_FUNCTION: next(); functionExpr(e, "", false); return;
        case '@': next(); functionExpr(e, "", true); return;
        case T_CLASS: next(); classExpr(e); return;
        default: error("expression expected");
        }
    }

    void arrayLiteral(Exp& e) {
        next();
        int t = fs->reserve();
        int at = fs->emit(OP_NEWARRAY, t, 0);
        int n = 0;
        while (tok() != ']') {
            Exp v;
            expr(v);
            int r = toAnyReg(v);
            fs->emit(OP_APPEND, t, r);
            freeExp(v);
            n++;
            if (tok() == ',') next();
        }
        next();
        fs->p->code[at].b = (uint16_t)(n > 65535 ? 65535 : n);
        e.k = E_TEMP;
        e.a = t;
    }

    // A member key into register kr: `[expression]` or a name.
    void memberKey(int kr) {
        if (tok() == '[') {
            next();
            Exp k;
            expr(k);
            toReg(k, kr);
            fs->freereg = kr + 1;
            expect(']');
        } else {
            std::string name = expectIdent();
            fs->emit(OP_LOADK, kr, fs->kString(name));
        }
    }

    // Members of a table literal or an attribute block, ended by `close`.
    void tableMembers(int t, int close, bool initializer = false) {
        int x = initializer ? 1 : 0;
        while (tok() != close) {
            if (tok() == T_EOF) error("expected '" + Lexer::tokenName(close) + "'");
            int kr = fs->reserve();
            if ((tok() == T_FUNCTION || tok() == T_CONSTRUCTOR) && close == '}') {
                if (tok() == T_FUNCTION) next();
                std::string name = expectIdent();
                fs->emit(OP_LOADK, kr, fs->kString(name));
                Exp f;
                functionExpr(f, name, false);
                int vr = toNextReg(f);
                fs->emit(OP_NEWSLOT, t, kr, vr);
            } else {
                if (tok() == T_STRING && close == '}') {
                    fs->emit(OP_LOADK, kr, fs->kString(lex_.sval));
                    next();
                    expect(':');
                } else {
                    memberKey(kr);
                    expect('=');
                }
                Exp v;
                expr(v);
                int vr = toAnyReg(v);
                fs->emit(OP_NEWSLOT, t, kr, vr, x);
            }
            fs->freereg = kr;
            if (tok() == ',') next();
        }
        next();
    }

    void tableLiteral(Exp& e) {
        next();
        int t = fs->reserve();
        fs->emit(OP_NEWTABLE, t, 0);
        tableMembers(t, '}');
        e.k = E_TEMP;
        e.a = t;
    }

    void classExpr(Exp& e) {
        int top = fs->freereg;
        int baseReg = NOREG, attrReg = NOREG;
        if (tok() == T_EXTENDS) {
            next();
            Exp b;
            expr(b);
            baseReg = toNextReg(b);
        }
        if (tok() == T_ATTR_OPEN) {
            next();
            attrReg = fs->reserve();
            fs->emit(OP_NEWTABLE, attrReg, 0);
            tableMembers(attrReg, T_ATTR_CLOSE);
        }
        int c = top;
        fs->emit(OP_NEWCLASS, c, baseReg, attrReg);
        fs->freereg = c + 1;
        expect('{');
        while (tok() != '}') {
            if (tok() == T_EOF) error("expected '}'");
            int ar = fs->reserve();
            bool hasAttr = false;
            if (tok() == T_ATTR_OPEN) {
                next();
                fs->emit(OP_NEWTABLE, ar, 0);
                tableMembers(ar, T_ATTR_CLOSE);
                hasAttr = true;
            }
            bool isStatic = false;
            if (tok() == T_STATIC) { isStatic = true; next(); }
            int kr = fs->reserve();
            if (tok() == T_FUNCTION || tok() == T_CONSTRUCTOR) {
                std::string name = "constructor";
                if (tok() == T_FUNCTION) {
                    next();
                    if (tok() == T_CONSTRUCTOR) next();
                    else name = expectIdent();
                } else {
                    next();
                }
                fs->emit(OP_LOADK, kr, fs->kString(name));
                Exp f;
                functionExpr(f, name, false);
                int vr = toNextReg(f);
                fs->emit(OP_NEWMEMBER, c, kr, vr, (isStatic ? 1 : 0) | (hasAttr ? 2 : 0));
            } else {
                memberKey(kr);
                expect('=');
                Exp v;
                expr(v);
                int vr = toNextReg(v);
                fs->emit(OP_NEWMEMBER, c, kr, vr, (isStatic ? 1 : 0) | (hasAttr ? 2 : 0));
            }
            fs->freereg = ar;
            if (tok() == ';') next();
        }
        next();
        e.k = E_TEMP;
        e.a = c;
    }

    // function body after the `function` keyword (and name), or a lambda after `@`.
    void functionExpr(Exp& e, const std::string& name, bool lambda) {
        FuncState* parent = fs;
        int top = parent->freereg;
        int envReg = -1;
        if (!lambda && tok() == '[') {
            next();
            Exp env;
            expr(env);
            envReg = toNextReg(env);
            expect(']');
        }
        int defStart = parent->freereg;
        FuncState child(ss_, parent, &lex_);
        child.p->source = val_str(ss_, srcname_.c_str());
        if (!name.empty()) child.p->name = val_str(ss_, name.data(), (SQInteger)name.size());
        child.p->firstLine = lex_.line;
        child.declareLocal("this", 0);
        fs = &child;
        expect('(');
        int nparams = 1, ndefaults = 0;
        bool varargs = false;
        while (tok() != ')') {
            if (tok() == T_ELLIPSIS) {
                if (ndefaults > 0) error("function with default parameters cannot have variable number of parameters");
                next();
                varargs = true;
                if (tok() != ')') error("expected ')'");
                break;
            }
            std::string pname = expectIdent();
            child.declareLocal(pname, nparams++);
            if (tok() == '=') {
                next();
                fs = parent;
                Exp d;
                expr(d);
                toNextReg(d);
                fs = &child;
                ndefaults++;
            } else if (ndefaults > 0) {
                error("expected '='");
            }
            if (tok() == ',') next();
            else if (tok() != ')') error("expected ')' or ','");
        }
        next();
        child.p->nparams = nparams;
        child.p->ndefaults = ndefaults;
        child.p->varargs = varargs;
        if (varargs) child.declareLocal("vargv", nparams);
        if (lambda) {
            child.curLine = lex_.line;
            Exp body;
            expr(body);
            int r = toAnyReg(body);
            child.emit(OP_RETURN, r, 0, 0, 1);
        } else if (tok() == '{') {
            next();
            while (tok() != '}') {
                statement();
                checkEOS();
            }
            next();
        } else {
            statement();  // a body may be any one statement: `function f(x) return x * 2;`
        }
        child.emit(OP_RETURN, 0, 0, 0, 0);
        child.closeScope(0, 0, false);
        fs = parent;
        int idx = (int)parent->p->children.size();
        if (idx >= 65535) error("too many functions");
        obj_addref(child.p);
        parent->p->children.push_back(child.p);
        int tmp = parent->reserve();
        parent->emit(OP_CLOSURE, tmp, idx, ndefaults ? defStart : NOREG);
        if (envReg >= 0) parent->emit(OP_BINDENV, tmp, envReg);
        parent->freereg = top;
        int dst = parent->reserve();
        if (dst != tmp) parent->emit(OP_MOVE, dst, tmp);
        e.k = E_TEMP;
        e.a = dst;
    }
};

}  // namespace

CompileResult sq_compile_source(SQShared* ss, SQTable* consts, std::string src, const std::string& sourcename) {
    CompileResult res;
    try {
        Parser p(ss, consts, std::move(src), sourcename);
        res.proto = p.compileMain();
    } catch (const CompileError& e) {
        res.error = e.msg;
        res.line = e.line;
        res.col = e.col;
    }
    return res;
}
