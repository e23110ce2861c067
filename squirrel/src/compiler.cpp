// Recursive-descent parser that emits register code directly (one pass).
//
// Expressions are described by Exp until their value is needed; `toAnyReg`
// and friends then materialise them. An Exp also carries the jumps that
// leave it early (the && / || operands decided before its end): each lands
// where the expression's value is put, or where the code for "true" or
// "false" goes on when it is a condition. A comparison stays a compare kind
// until used: a value (LT and friends) or a compare-and-jump (JCMP).
// Loops test their condition after the body: the condition's tokens are
// skipped where they are written and read again below the body.
//
// Every statement starts with the temporaries released, and records its
// first token's line for all the code it emits (calls report the line where
// their statement starts). Each parse function's first comment line is the
// grammar rule it reads.
#include "compiler.h"

#include <algorithm>
#include <array>

#include "emitter.h"
#include "state.h"

namespace {

enum EKind {
    E_VOID, E_LOCAL, E_TEMP, E_K, E_INT, E_NULL, E_BOOL, E_OUTER, E_FIELD, E_FIELDK,
    E_CMP,      // R[a] op (R[b], or K[b] when kRhs), op a comparison; negated when neg
    E_NOT,      // !R[a]
    E_POSTINC,  // local R[a]++ (by K[b]) whose old value is not copied until it is read
    E_RELOC,    // the result of instruction a, whose destination is set where the value goes
                // (nothing else is emitted before that)
};

// A jump that leaves an expression early. On its path the expression's value
// is R[reg], or the boolean the jump stands for (reg < 0): true for a jump
// taken when the expression holds, false for one taken when it does not.
struct Jump {
    int pc;
    int reg;
};

struct Exp {
    EKind k = E_VOID;
    int a = 0;  // register, constant index, integer value, outer index or object register
    int b = 0;  // key register (E_FIELD), key constant (E_FIELDK), right operand (E_CMP)
    OpCode op = OP__COUNT;  // E_CMP: the comparison
    bool kRhs = false;      // E_CMP: b is a constant
    bool neg = false;       // E_CMP: the opposite of the comparison
    bool fromBase = false;  // object is `base`: calls keep the current this
    std::vector<Jump> t, f;  // jumps taken when it is true / false
    bool hasJumps() const { return !t.empty() || !f.empty(); }
};

constexpr int kMaxDepth = 600;

// The binary operators: precedence (higher binds tighter), instruction, the
// forms with a constant right (K[c]) or left operand, and for comparisons
// their kind as JCMP takes it. && and || have no instruction: they jump.
struct BinaryOp {
    int token;
    int precedence;
    OpCode op, constRight, constLeft;
    int compareKind;
};
constexpr OpCode NO_OP = OP__COUNT;
constexpr int kAndPrecedence = 2, kOrPrecedence = 1;
const BinaryOp kBinaryOps[] = {
    {T_OR, kOrPrecedence, NO_OP, NO_OP, NO_OP, -1},
    {T_AND, kAndPrecedence, NO_OP, NO_OP, NO_OP, -1},
    {'|', 3, OP_BOR, OP_BORK, NO_OP, -1},
    {'^', 4, OP_BXOR, OP_BXORK, NO_OP, -1},
    {'&', 5, OP_BAND, OP_BANDK, NO_OP, -1},
    {T_EQ, 6, OP_EQ, NO_OP, NO_OP, 4},
    {T_NE, 6, OP_NE, NO_OP, NO_OP, 5},
    {T_CMP3, 6, OP_CMP3, NO_OP, NO_OP, -1},
    {'<', 7, OP_LT, NO_OP, NO_OP, 0},
    {T_LE, 7, OP_LE, NO_OP, NO_OP, 1},
    {'>', 7, OP_GT, NO_OP, NO_OP, 2},
    {T_GE, 7, OP_GE, NO_OP, NO_OP, 3},
    {T_IN, 7, OP_IN, NO_OP, NO_OP, -1},
    {T_INSTANCEOF, 7, OP_INSTANCEOF, NO_OP, NO_OP, -1},
    {T_SHL, 8, OP_SHL, OP_SHLK, NO_OP, -1},
    {T_SHR, 8, OP_SHR, OP_SHRK, NO_OP, -1},
    {T_USHR, 8, OP_USHR, OP_USHRK, NO_OP, -1},
    {'+', 9, OP_ADD, OP_ADDK, OP_KADD, -1},
    {'-', 9, OP_SUB, OP_SUBK, OP_KSUB, -1},
    {'*', 10, OP_MUL, OP_MULK, OP_KMUL, -1},
    {'/', 10, OP_DIV, OP_DIVK, OP_KDIV, -1},
    {'%', 10, OP_MOD, OP_MODK, NO_OP, -1},
};
// The row of a token (null: not a binary operator) and of an instruction.
constexpr int kTokenLimit = T_RAWCALL + 1;
const BinaryOp* binaryOp(int token) {
    static const std::array<const BinaryOp*, kTokenLimit> byToken = [] {
        std::array<const BinaryOp*, kTokenLimit> t{};
        for (const BinaryOp& o : kBinaryOps) t[o.token] = &o;
        return t;
    }();
    return token >= 0 && token < kTokenLimit ? byToken[token] : nullptr;
}
const BinaryOp& binaryOpOf(OpCode op) {
    static const std::array<const BinaryOp*, OP__COUNT + 1> byOp = [] {
        std::array<const BinaryOp*, OP__COUNT + 1> t{};
        for (const BinaryOp& o : kBinaryOps) t[o.op] = &o;
        return t;
    }();
    return *byOp[op];
}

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
    void freeRegs(int r1, int r2) {  // the higher one first
        if (r2 > r1) std::swap(r1, r2);
        freeReg(r1);
        freeReg(r2);
    }
    void freeExp(Exp& e) {
        switch (e.k) {
        case E_TEMP: case E_FIELDK: case E_NOT: freeReg(e.a); break;
        case E_FIELD: freeRegs(e.a, e.b); break;
        case E_CMP:
            if (e.kRhs) freeReg(e.a);
            else freeRegs(e.a, e.b);
            break;
        default: break;
        }
    }
    // Names looked up in `this` (register 0) fall back to the root table, for reading and writing.
    void emitGet(int dst, int obj, int key, bool k) {
        fs->emit(k ? OP_GETK : OP_GET, dst, obj, key, obj == 0 ? 1 : 0);
    }
    void emitSet(int obj, int key, int val, bool k) {
        fs->emit(k ? OP_SETK : OP_SET, obj, key, val, k && obj == 0 ? 1 : 0);
    }
    // Makes the value part of e (not its jumps) a register or a constant.
    void discharge(Exp& e) {
        switch (e.k) {
        case E_OUTER: case E_FIELD: case E_FIELDK: case E_CMP: case E_NOT: case E_POSTINC: case E_RELOC: {
            freeExp(e);
            int r = fs->reserve();
            loadInto(e, r);
            e.k = E_TEMP; e.a = r;
            break;
        }
        default: break;
        }
        e.fromBase = false;
    }
    // A register for a moment: above the temporaries and above r.
    int scratchAbove(int r) {
        int saved = fs->freereg;
        fs->freereg = std::max(saved, r + 1);
        int t = fs->reserve();
        fs->freereg = saved;
        return t;
    }
    // Emits the value part of e into register r.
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
        case E_CMP: {
            int rhs = e.b;
            if (e.kRhs) {
                rhs = scratchAbove(std::max(e.a, r));
                Exp k;
                constExp(k, fs->p->consts[e.b]);
                loadInto(k, rhs);
            }
            fs->emit(e.op, r, e.a, rhs);
            if (e.neg) fs->emit(OP_NOT, r, r);
            break;
        }
        case E_NOT: fs->emit(OP_NOT, r, e.a); break;
        case E_RELOC: {
            Instr& i = fs->p->code[e.a];
            (i.op == OP_CALL ? i.c : i.a) = (uint16_t)r;
            break;
        }
        case E_POSTINC:
            if (r == e.a) {  // x = x++: the old value, once the increment has run
                int t = scratchAbove(r);
                fs->emit(OP_MOVE, t, e.a);
                fs->emit(OP_ADDK, e.a, e.a, e.b);
                fs->emit(OP_MOVE, r, t);
            } else {
                fs->emit(OP_MOVE, r, e.a);
                fs->emit(OP_ADDK, e.a, e.a, e.b);
            }
            break;
        default: error("expression expected");
        }
    }
    // The value part of e in some register (its jumps left as they are).
    int valueToAnyReg(Exp& e) {
        discharge(e);
        if (e.k == E_LOCAL || e.k == E_TEMP) return e.a;
        int r = fs->reserve();
        loadInto(e, r);
        e.k = E_TEMP; e.a = r;
        return r;
    }
    int toAnyReg(Exp& e) {
        if (!e.hasJumps()) return valueToAnyReg(e);
        discharge(e);
        if (e.k == E_TEMP) {
            landJumps(e, e.a);
            return e.a;
        }
        return toNextReg(e);
    }
    void toReg(Exp& e, int r) {
        freeExp(e);
        loadInto(e, r);
        landJumps(e, r);
        e.k = E_TEMP; e.a = r;
    }
    int toNextReg(Exp& e) {
        discharge(e);
        if (e.k != E_TEMP || e.a != fs->freereg - 1) {
            freeExp(e);
            int r = fs->reserve();
            loadInto(e, r);
            e.k = E_TEMP; e.a = r;
        }
        landJumps(e, e.a);
        return e.a;
    }
    // The jumps of e land where its value is now in register r: those whose
    // path has the value in r already right here, each other kind on a load
    // of its value (the value's own path goes past the loads).
    void landJumps(Exp& e, int r) {
        if (!e.hasJumps()) return;
        struct Load {
            int reg;      // MOVE r, reg; or, when reg < 0, LOADBOOL r, value
            bool value;
            std::vector<int> jumps;
        };
        std::vector<Load> loads;
        std::vector<int> here;
        auto add = [&](const Jump& j, bool value) {
            if (j.reg == r) { here.push_back(j.pc); return; }
            for (Load& l : loads)
                if (l.reg == j.reg && (j.reg >= 0 || l.value == value)) { l.jumps.push_back(j.pc); return; }
            loads.push_back({j.reg, value, {j.pc}});
        };
        for (const Jump& j : e.t) add(j, true);
        for (const Jump& j : e.f) add(j, false);
        e.t.clear();
        e.f.clear();
        for (size_t n = 0; n < loads.size(); n++) {
            here.push_back(fs->emitJump(OP_JMP));
            fs->patchList(loads[n].jumps, fs->pc());
            if (loads[n].reg >= 0) fs->emit(OP_MOVE, r, loads[n].reg);
            else fs->emit(OP_LOADBOOL, r, loads[n].value ? 1 : 0);
        }
        fs->patchList(here, fs->pc());
    }
    void patchJumps(std::vector<Jump>& l, int target) {
        for (const Jump& j : l) fs->patchTo(j.pc, target);
        l.clear();
    }
    // 1 when e is a constant that holds, 0 a constant that does not, else -1.
    int constTruth(const Exp& e) const {
        switch (e.k) {
        case E_BOOL: case E_INT: return e.a != 0;
        case E_NULL: return 0;
        case E_K: {
            const Val& v = fs->p->consts[e.a];
            return v._type == OT_FLOAT ? V_FLT(v) != 0 : v._type == OT_INTEGER ? V_INT(v) != 0 : 1;
        }
        default: return -1;
        }
    }
    // The compare-and-jump of a comparison: JCMP (JCMPK) then the JMP it
    // takes when the comparison holds (whenHolds) or fails. Returns the JMP.
    int compareJump(Exp& e, bool whenHolds) {
        freeExp(e);
        uint8_t x = (uint8_t)(binaryOpOf(e.op).compareKind | (whenHolds ? kJumpWhenHolds : 0));
        fs->emit(e.kRhs ? OP_JCMPK : OP_JCMP, e.a, e.b, 0, x);
        return fs->emitJump(OP_JMP);
    }
    // Code that goes on while e is `holds` and jumps when it is not: with
    // holds, the new jump joins e.f and e's true jumps land here (and the
    // other way round). e keeps only the jumps that leave it.
    void goIf(Exp& e, bool holds) {
        std::vector<Jump>& leave = holds ? e.f : e.t;
        if (e.k == E_CMP) {
            leave.push_back({compareJump(e, e.neg == holds), -1});
        } else if (e.k == E_NOT) {
            freeExp(e);
            leave.push_back({fs->emitJump(holds ? OP_JNZ : OP_JZ, e.a), -1});
        } else if (constTruth(e) != (holds ? 1 : 0)) {
            if (e.k == E_BOOL) {
                leave.push_back({fs->emitJump(OP_JMP), -1});
            } else {
                int r = valueToAnyReg(e);
                freeExp(e);
                leave.push_back({fs->emitJump(holds ? OP_JZ : OP_JNZ, r), r});
            }
        }
        patchJumps(holds ? e.t : e.f, fs->pc());
        e.k = E_VOID;
    }
    void goIfTrue(Exp& e) { goIf(e, true); }
    void goIfFalse(Exp& e) { goIf(e, false); }
    // e evaluated for its effects only: no value is kept (nor the copy of a
    // postfix increment's old value made).
    void effect(Exp& e) {
        if (e.k == E_POSTINC) {
            fs->emit(OP_ADDK, e.a, e.a, e.b);
            e.k = E_VOID;
        }
        discharge(e);
        freeExp(e);
        patchJumps(e.t, fs->pc());
        patchJumps(e.f, fs->pc());
    }
    // The value of an expression that began with temporaries at `top` lives in
    // `reg`: leave it at `top` with nothing above it.
    void finish(Exp& e, int top, int reg) {
        if (reg < top) { fs->freereg = top; e.k = E_LOCAL; e.a = reg; return; }
        if (reg != top) fs->emit(OP_MOVE, top, reg);
        fs->freereg = top + 1;
        e.k = E_TEMP; e.a = top;
    }
    // A constant operand usable as K[c] of an arithmetic instruction, or -1.
    int constOperand(const Exp& e) {
        if (e.hasJumps()) return -1;
        if (e.k == E_INT) return fs->kInt(e.a);
        if (e.k == E_K) return e.a;
        return -1;
    }
    // Numbers folded at compile time: only where the result is exactly what
    // the instruction computes (32-bit wrapping integers, float operations in
    // float; no integer division, which can raise).
    bool fold(OpCode op, Exp& e, const Exp& rhs) {
        auto isFloat = [&](const Exp& x) { return x.k == E_K && fs->p->consts[x.a]._type == OT_FLOAT; };
        if ((e.k != E_INT && !isFloat(e)) || (rhs.k != E_INT && !isFloat(rhs)) || e.hasJumps() || rhs.hasJumps())
            return false;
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
    int emitArith(OpCode op, int dst, int l, int r, int k) {
        if (k >= 0) return fs->emit(binaryOpOf(op).constRight, dst, l, k);
        return fs->emit(op, dst, l, r);
    }
    // e is the result of the instruction just emitted, not yet in a register.
    void relocatable(Exp& e, int pc) {
        e = Exp();
        e.k = E_RELOC;
        e.a = pc;
    }
    int keyConst(const Exp& e, bool& ok) {
        ok = !e.hasJumps();
        if (!ok) return 0;
        if (e.k == E_K) return e.a;
        if (e.k == E_INT) return fs->kInt(e.a);
        ok = false;
        return 0;
    }

    // ---- statements -------------------------------------------------------
    // statement: ";" | block | if | while | do | for | foreach | switch | break | continue | return
    //   | yield [commaExpr] | try | throw commaExpr | local | const | enum | function | class | commaExpr
    void statement() {
        DepthGuard g(this);
        fs->curLine = lex_.line;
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
            effect(e);
            break;
        }
        }
        fs->freereg = fs->nactive();
    }

    // block: '{' {statement} '}'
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

    // scopedStatement: statement -- in its own scope (bodies of if/while/...)
    void scopedStatement() {
        size_t nl = fs->actives.size();
        int fr = fs->freereg;
        statement();
        fs->closeScope(nl, fr);
    }

    // condition: '(' commaExpr ')' -- code that goes on when it holds; returns the jumps taken when not
    std::vector<Jump> condition() {
        expect('(');
        Exp e;
        commaExpr(e);
        expect(')');
        goIfTrue(e);
        return std::move(e.f);
    }

    // ifStatement: 'if' condition statement [';'] ['else' statement]
    void ifStatement() {
        next();
        std::vector<Jump> whenFalse = condition();
        scopedStatement();
        if (tok() == ';') next();
        if (tok() == T_ELSE) {
            int je = fs->emitJump(OP_JMP);
            patchJumps(whenFalse, fs->pc());
            next();
            scopedStatement();
            fs->patchHere(je);
        } else {
            patchJumps(whenFalse, fs->pc());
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

    // Loops test their condition below the body, entered with a jump to the
    // test. Where the condition (or a `for` increment) is written, its tokens
    // are only skipped, up to `close` outside brackets; the returned mark
    // reads them again below the body. Tokens that are no expression ending
    // at `close` are read at once, for the error.
    Lexer::Mark skipUntil(int close) {
        Lexer::Mark at = lex_.mark();
        int depth = 0;
        while (depth > 0 || tok() != close) {
            if (tok() == T_EOF || depth < 0) {
                lex_.reset(at);
                Exp e;
                commaExpr(e);
                expect(close);
                error("expected '" + Lexer::tokenName(close) + "'");
            }
            if (tok() == '(' || tok() == '[' || tok() == '{') depth++;
            else if (tok() == ')' || tok() == ']' || tok() == '}') depth--;
            next();
        }
        return at;
    }
    // Reads the skipped expression at `at` (ending at `close`) into e, its
    // code on `line` (-1: the line of the body's last statement, as a for
    // increment's); the lexer then goes on where it was.
    template <class Emit>
    void readSkipped(const Lexer::Mark& at, int close, int line, Emit emit) {
        Lexer::Mark resume = lex_.mark();
        lex_.reset(at);
        if (line >= 0) fs->curLine = line;
        Exp e;
        commaExpr(e);
        if (tok() != close) error("expected '" + Lexer::tokenName(close) + "'");
        emit(e);
        fs->freereg = fs->nactive();
        lex_.reset(resume);
    }
    // The test of a loop: back to `body` while the condition holds.
    void loopTest(const Lexer::Mark& cond, int close, int line, int body) {
        readSkipped(cond, close, line, [&](Exp& e) {
            goIfFalse(e);
            patchJumps(e.t, body);
        });
    }

    // whileStatement: 'while' '(' commaExpr ')' statement
    void whileStatement() {
        int line = fs->curLine;
        next();
        expect('(');
        Lexer::Mark cond = skipUntil(')');
        next();
        int enter = fs->emitJump(OP_JMP);
        int body = fs->pc();
        pushLoop();
        scopedStatement();
        int test = fs->pc();
        fs->patchHere(enter);
        loopTest(cond, ')', line, body);
        popLoop(fs->pc(), test);
    }

    // doWhileStatement: 'do' statement 'while' '(' commaExpr ')'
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
        goIfFalse(e);
        patchJumps(e.t, start);
        popLoop(fs->pc(), contTarget);
    }

    // forStatement: 'for' '(' [localStatement | commaExpr] ';' [commaExpr] ';' [commaExpr] ')' statement
    void forStatement() {
        int line = fs->curLine;
        next();
        expect('(');
        size_t nl = fs->actives.size();
        int fr = fs->freereg;
        if (tok() == T_LOCAL) localStatement();
        else if (tok() != ';') {
            Exp e;
            commaExpr(e);
            effect(e);
        }
        fs->freereg = fs->nactive();
        expect(';');
        bool tested = tok() != ';';
        Lexer::Mark cond = skipUntil(';');
        next();
        bool increments = tok() != ')';
        Lexer::Mark inc = skipUntil(')');
        next();
        int enter = tested ? fs->emitJump(OP_JMP) : -1;
        int body = fs->pc();
        pushLoop();
        scopedStatement();
        int contTarget = fs->pc();
        if (increments) readSkipped(inc, ')', -1, [&](Exp& e) { effect(e); });
        if (tested) {
            fs->patchHere(enter);
            loopTest(cond, ';', line, body);
        } else {
            fs->emitJumpBack(OP_JMP, body);
        }
        popLoop(fs->pc(), contTarget);
        fs->closeScope(nl, fr);
    }

    // foreachStatement: 'foreach' '(' [IDENT ','] IDENT 'in' commaExpr ')' statement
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

    // switchStatement: 'switch' '(' commaExpr ')' '{' {'case' expr ':' {statement}} ['default' ':' {statement}] '}'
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
            fs->emit(OP_JCMP, t, cr, 0, binaryOp(T_EQ)->compareKind);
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

    // breakContinue: 'break' | 'continue'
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

    // returnStatement: 'return' [commaExpr]
    void returnStatement() {
        next();
        if (tok() == ';' || tok() == '}' || tok() == T_EOF || lex_.newlineBefore) {
            fs->emit(OP_RETURN, 0, 0, 0, 0);
        } else {
            Exp e;
            commaExpr(e);
            bool call = e.k == E_RELOC && !e.hasJumps() && fs->p->code[e.a].op == OP_CALL;
            if (call && fs->ntraps == 0 && !fs->p->generator) {
                int at = e.a, r = toAnyReg(e);
                fs->p->code[at].op = OP_TAILCALL;
                fs->emit(OP_RETURN, r, 0, 0, 1);  // reached when the callee is not a script function
            } else {
                int r = toAnyReg(e);
                fs->emit(OP_RETURN, r, 0, 0, 1);
            }
        }
    }

    // tryStatement: 'try' statement 'catch' '(' IDENT ')' statement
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

    // localStatement: 'local' ('function' IDENT functionExpr | IDENT ['=' expr] {',' IDENT ['=' expr]})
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

    // constantValue: ['-'] (INTEGER | FLOAT) | STRING | 'true' | 'false'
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

    // constStatement: 'const' IDENT '=' constantValue
    void constStatement() {
        next();
        std::string name = expectIdent();
        expect('=');
        Val v = constantValue();
        Val key = val_str(ss_, name.data(), (SQInteger)name.size());
        table_set(consts_, key, v);
    }

    // enumStatement: 'enum' IDENT '{' {IDENT ['=' constantValue] [',']} '}'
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

    // declTarget: IDENT {sep IDENT} -- the slot a `function` or `class` statement creates: `name` in this, or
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

    // functionStatement: 'function' IDENT {'::' IDENT} functionExpr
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

    // classStatement: 'class' IDENT {'.' IDENT} classExpr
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
    // commaExpr: expr {',' expr} -- the value of the last
    void commaExpr(Exp& e) {
        expr(e);
        while (tok() == ',') {
            next();
            effect(e);
            e = Exp();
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

    // expr: ternary [('=' | '<-' | '+=' | '-=' | '*=' | '/=' | '%=') expr]
    void expr(Exp& e) {
        DepthGuard g(this);
        int top = fs->freereg;
        ternary(e);
        int t = tok();
        if (t == '=' || t == T_NEWSLOT || t == T_PLUSEQ || t == T_MINUSEQ || t == T_MULEQ || t == T_DIVEQ ||
            t == T_MODEQ) {
            next();
            checkModifiable(e);
            if (e.hasJumps()) toAnyReg(e);  // no place to assign to
            if (t == '=') assign(e, top);
            else if (t == T_NEWSLOT) newslot(e, top);
            else compound(e, top, compoundOp(t));
        }
    }

    // `base` itself names the base class of the method: no assignment form takes it.
    void checkModifiable(const Exp& e) {
        if (e.fromBase && e.k == E_TEMP) error("'base' cannot be modified");
    }

    // assign: target '=' expr
    void assign(Exp& e, int top) {
        if (e.fromBase) error("'base' cannot be modified");
        switch (e.k) {
        case E_LOCAL: {
            Exp r;
            expr(r);
            toReg(r, e.a);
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

    // newslot: field '<-' expr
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

    // compound: target ('+=' | '-=' | '*=' | '/=' | '%=') expr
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

    // increment: '++' target | '--' target | target '++' | target '--' (for unary and postfix)
    void increment(Exp& e, int top, int delta, bool postfix) {
        checkModifiable(e);
        if (e.hasJumps()) toAnyReg(e);
        int k = fs->kInt(delta);
        switch (e.k) {
        case E_LOCAL:
            if (postfix) {
                e.k = E_POSTINC;
                e.b = k;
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

    // ternary: binary(1) ['?' expr ':' expr]
    void ternary(Exp& e) {
        binary(e, 1);
        if (tok() != '?') return;
        next();
        goIfTrue(e);
        Exp a;
        expr(a);
        int t = toNextReg(a);
        int je = fs->emitJump(OP_JMP);
        patchJumps(e.f, fs->pc());
        fs->freereg = t;
        expect(':');
        Exp b;
        expr(b);
        toReg(b, t);
        fs->freereg = t + 1;
        fs->patchHere(je);
        e = Exp();
        e.k = E_TEMP;
        e.a = t;
    }

    // binary(p): unary {op binary(precedence of op + 1)} for the operators of precedence >= p
    void binary(Exp& e, int minPrec) {
        DepthGuard g(this);
        unary(e);
        for (;;) {
            const BinaryOp* o = binaryOp(tok());
            if (!o || o->precedence < minPrec) return;
            next();
            if (o->op == NO_OP) {
                // a && b: the jumps of a taken when it does not hold join b's (and the
                // other way round for ||); b is the value when a does not decide
                bool isAnd = o->precedence == kAndPrecedence;
                if (isAnd) goIfTrue(e);
                else goIfFalse(e);
                Exp rhs;
                binary(rhs, o->precedence + 1);
                std::vector<Jump>& into = isAnd ? rhs.f : rhs.t;
                std::vector<Jump>& from = isAnd ? e.f : e.t;
                into.insert(into.begin(), from.begin(), from.end());
                e = std::move(rhs);
                continue;
            }
            if (e.k == E_INT || e.k == E_K) {
                // a constant left operand has no code: the right one is compiled first
                Exp rhs;
                binary(rhs, o->precedence + 1);
                if (fold(o->op, e, rhs)) continue;
                int kl = constOperand(e), kr = rightConst(*o, rhs);
                if (o->constLeft != NO_OP && kr < 0) {
                    int r = toAnyReg(rhs);
                    freeExp(rhs);
                    relocatable(e, fs->emit(o->constLeft, 0, r, kl));
                    continue;
                }
                int r = kr >= 0 ? -1 : toAnyReg(rhs);
                int l = toAnyReg(e);
                emitBinary(e, rhs, *o, l, r, kr);
                continue;
            }
            int l = toAnyReg(e);
            Exp rhs;
            binary(rhs, o->precedence + 1);
            int k = rightConst(*o, rhs);
            emitBinary(e, rhs, *o, l, k >= 0 ? -1 : toAnyReg(rhs), k);
        }
    }
    // The right operand as a constant the operator's instruction takes, or -1.
    int rightConst(const BinaryOp& o, const Exp& rhs) {
        if (o.constRight != NO_OP) return constOperand(rhs);
        if (o.compareKind < 0 || rhs.hasJumps()) return -1;
        switch (rhs.k) {
        case E_NULL: return fs->kValue(Val());
        case E_BOOL: return fs->kValue(Val::Bool(rhs.a != 0));
        default: return constOperand(rhs);
        }
    }

    // e = R[l] op (R[r], or K[k] when k >= 0): a comparison stays one until
    // it is used; the operands' temporaries are freed (the higher one first)
    // before the result gets its register.
    void emitBinary(Exp& e, Exp& rhs, const BinaryOp& o, int l, int r, int k) {
        if (o.compareKind >= 0) {
            e = Exp();
            e.k = E_CMP;
            e.op = o.op;
            e.a = l;
            e.b = k >= 0 ? k : r;
            e.kRhs = k >= 0;
            return;
        }
        freeRegs(l, r);
        relocatable(e, emitArith(o.op, 0, l, r, k));
    }

    void unaryOp(Exp& e, OpCode op) {
        int r = toAnyReg(e);
        freeExp(e);
        if (op == OP_RESUME) {  // runs the generator: its result register is reserved first
            int d = fs->reserve();
            fs->emit(op, d, r);
            e.k = E_TEMP;
            e.a = d;
            return;
        }
        relocatable(e, fs->emit(op, 0, r));
    }

    // unary: ('-' | '!' | '~' | 'typeof' | 'clone' | 'resume' | '++' | '--' | 'delete') unary | postfix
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
        case '!':
            next();
            unary(e);
            if (e.k == E_CMP && !e.hasJumps()) {
                e.neg = !e.neg;
            } else {
                int r = toAnyReg(e);
                e = Exp();
                e.k = E_NOT;
                e.a = r;
            }
            return;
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
            if ((e.k != E_FIELD && e.k != E_FIELDK) || e.hasJumps()) error("can't delete an expression");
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

    // postfix: primary {'.' IDENT | '[' expr ']' | call} ['++' | '--']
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

    // call: '(' [expr {[','] expr}] ')' [tableMembers] -- commas between arguments are optional
    void call(Exp& e, int top) {
        next();  // (
        int F;
        if ((e.k == E_FIELD || e.k == E_FIELDK) && !e.hasJumps()) {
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
        int at = fs->emit(OP_CALL, F, n, 0);
        fs->freereg = top;
        relocatable(e, at);
        if (tok() == '{') {
            // a table written after a call initialises slots of the result
            next();
            int r = toNextReg(e);
            tableMembers(r, '}', true);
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

    // primary: INTEGER | FLOAT | STRING | 'null' | 'true' | 'false' | '__FILE__' | 'this' | IDENT ['.' IDENT]
    //   | '::' IDENT | 'base' | '(' commaExpr ')' | arrayLiteral | tableLiteral | 'function' functionExpr
    //   | '@' functionExpr | 'class' classExpr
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
            // a field in parentheses is a value (no method call on its object); a
            // comparison and the jumps of && and || go on as they are
            if (e.k == E_OUTER || e.k == E_FIELD || e.k == E_FIELDK || (e.hasJumps() && constTruth(e) >= 0)) toNextReg(e);
            e.fromBase = false;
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

    // arrayLiteral: '[' {expr [',']} ']'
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

    // memberKey: '[' expr ']' | IDENT -- into register kr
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

    // tableMembers: {'function' IDENT functionExpr | 'constructor' functionExpr | STRING ':' expr | memberKey '=' expr [',']} close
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

    // tableLiteral: '{' tableMembers
    void tableLiteral(Exp& e) {
        next();
        if (tok() == '}') {
            next();
            relocatable(e, fs->emit(OP_NEWTABLE, 0, 0));
            return;
        }
        int t = fs->reserve();
        fs->emit(OP_NEWTABLE, t, 0);
        tableMembers(t, '}');
        e.k = E_TEMP;
        e.a = t;
    }

    // classExpr: ['extends' expr] ['</' tableMembers] '{' {['</' tableMembers] ['static'] member [';']} '}'
    // member: 'function' (IDENT | 'constructor') functionExpr | 'constructor' functionExpr | memberKey '=' expr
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
        fs->freereg = c;
        fs->reserve();  // counts the class's register in the frame when nothing was reserved for it yet
        fs->emit(OP_NEWCLASS, c, baseReg, attrReg);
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

    // functionExpr: ['[' expr ']'] '(' [params] ')' (block | statement), or for a lambda '(' [params] ')' expr
    // params: IDENT ['=' expr] {',' IDENT ['=' expr]} [',' '...'] | '...'
    // (after the `function` keyword and name, or after `@`)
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
