// The bytecode verifier (see verify.h): structural checks of each prototype,
// then a flow analysis of its code over the operand kinds of every opcode.
#include "verify.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "opcodes.h"
#include "state.h"

namespace {

// PUSHTRAP is refused once the list holds this many handlers, which bounds the copy of the handler
// list that flow() makes at each step.
constexpr uint32_t kMaxTraps = 256;
constexpr uint64_t kMaxFlowCells = 1u << 25;  // verifier states: leaders x tracked registers
// Counted by spend() for one prototype, since each prototype gets its own Verifier with steps_ at
// 0.
constexpr uint64_t kMaxFlowSteps = 1u << 27;

// Thrown by fail() and caught in bytecode_verify, which turns it into a false result with the
// message.
struct Fail {
    std::string msg;
};
[[noreturn]] void fail(std::string msg) { throw Fail{std::move(msg)}; }

// ---- one entry per opcode ----------------------------------------------
enum Opd : uint8_t {
    // Also stands for operands whose check depends on the shape: operand() passes them and the
    // switch in structure() has to check them.
    O_NONE,  // unused or a plain immediate
    O_R,     // register read
    O_W,     // register written
    O_RN,    // register read, or NOREG
    O_K,     // constant index
    O_CH,    // child prototype index
    O_OUT,   // outer index
};
enum Shape : uint8_t {
    S_UNKNOWN,  // no entry: the opcode is refused
    S_PLAIN,    // operands as listed, falls through
    S_LOADINT, S_LOADNULL, S_JMP, S_JCOND, S_JCMP, S_NEWARRAY, S_APPEND, S_CLOSURE, S_BINDENV, S_CALL, S_TAILCALL,
    S_RETURN, S_YIELD, S_FOREACH, S_PUSHTRAP, S_POPTRAP, S_THROW, S_NEWMEMBER, S_CLOSE,
    S_SELF,  // writes R[a] and R[a+1]
};
struct OpSpec {
    Shape shape = S_UNKNOWN;
    Opd a = O_NONE, b = O_NONE, c = O_NONE;
    // Largest value of the instruction's x that structure() accepts; the default 0 refuses any
    // flag.
    uint8_t xmax = 0;
};

constexpr std::array<OpSpec, OP__COUNT> makeSpecs() {
    // Opcodes not set below keep S_UNKNOWN, so a new opcode is refused until it gets an entry
    // here.
    std::array<OpSpec, OP__COUNT> t{};
    auto plain = [&](OpCode op, Opd a, Opd b = O_NONE, Opd c = O_NONE, uint8_t xmax = 0) {
        t[op] = OpSpec{S_PLAIN, a, b, c, xmax};
    };
    // Leaves all three operands O_NONE, so a shape set this way needs its own register checks in
    // structure().
    auto shape = [&](OpCode op, Shape s, uint8_t xmax = 0) { t[op] = OpSpec{s, O_NONE, O_NONE, O_NONE, xmax}; };
    plain(OP_LOADK, O_W, O_K);
    shape(OP_LOADINT, S_LOADINT);
    shape(OP_LOADNULL, S_LOADNULL);
    plain(OP_LOADBOOL, O_W);
    plain(OP_MOVE, O_W, O_R);
    plain(OP_LOADROOT, O_W);
    plain(OP_LOADCONSTT, O_W);
    plain(OP_GETOUTER, O_W, O_OUT);
    // The a operand is an outer index, not O_W, so flow() does not take this instruction for a
    // register write.
    plain(OP_SETOUTER, O_OUT, O_R);
    plain(OP_GET, O_W, O_R, O_R, 1);
    plain(OP_GETK, O_W, O_R, O_K, 1);
    t[OP_SELF] = OpSpec{S_SELF, O_W, O_R, O_R, 1};
    t[OP_SELFK] = OpSpec{S_SELF, O_W, O_R, O_K, 1};
    plain(OP_SET, O_R, O_R, O_R);
    plain(OP_SETK, O_R, O_K, O_R, 1);
    plain(OP_NEWSLOT, O_R, O_R, O_R, 1);
    shape(OP_NEWMEMBER, S_NEWMEMBER, 3);
    plain(OP_DELETE, O_W, O_R, O_R);
    for (OpCode op : {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_BAND, OP_BOR, OP_BXOR, OP_SHL, OP_SHR, OP_USHR, OP_EQ,
                      OP_NE, OP_LT, OP_LE, OP_GT, OP_GE, OP_CMP3, OP_IN, OP_INSTANCEOF})
        plain(op, O_W, O_R, O_R);
    for (OpCode op : {OP_ADDK, OP_SUBK, OP_MULK, OP_DIVK, OP_MODK, OP_KADD, OP_KSUB, OP_KMUL, OP_KDIV, OP_BANDK,
                      OP_BORK, OP_BXORK, OP_SHLK, OP_SHRK, OP_USHRK})
        plain(op, O_W, O_R, O_K);
    for (OpCode op : {OP_NOT, OP_NEG, OP_BNOT, OP_TYPEOF, OP_CLONE, OP_RESUME}) plain(op, O_W, O_R);
    shape(OP_JMP, S_JMP);
    shape(OP_JZ, S_JCOND);
    shape(OP_JNZ, S_JCOND);
    // This bound limits x as a whole; structure() tests the comparison kind in the low three bits
    // on its own, because 6 and 7 can lie below the bound.
    t[OP_JCMP] = OpSpec{S_JCMP, O_R, O_R, O_NONE, 5 | kJumpWhenHolds};
    t[OP_JCMPK] = OpSpec{S_JCMP, O_R, O_K, O_NONE, 5 | kJumpWhenHolds};
    plain(OP_NEWTABLE, O_W);
    shape(OP_NEWARRAY, S_NEWARRAY);
    shape(OP_APPEND, S_APPEND);
    plain(OP_NEWCLASS, O_W, O_RN, O_RN);
    shape(OP_CLOSURE, S_CLOSURE);
    shape(OP_CALL, S_CALL);
    shape(OP_TAILCALL, S_TAILCALL);
    shape(OP_RETURN, S_RETURN, 1);
    shape(OP_YIELD, S_YIELD, 1);
    shape(OP_FOREACH, S_FOREACH);
    shape(OP_PUSHTRAP, S_PUSHTRAP);
    shape(OP_POPTRAP, S_POPTRAP);
    shape(OP_THROW, S_THROW);
    shape(OP_CLOSE, S_CLOSE);
    plain(OP_GETBASE, O_W);
    shape(OP_BINDENV, S_BINDENV);
    return t;
}
constexpr std::array<OpSpec, OP__COUNT> kSpecs = makeSpecs();

// What the flow analysis knows about a tracked register.
enum Kind : uint8_t {
    // Has to stay 0: joinKind returns the bare open bit for two kinds that do not fit together,
    // and that must read as K_ANY.
    K_ANY,   // anything
    K_NULL,  // null
    K_ITER,  // null, or the iterator FOREACH keeps for the container one register below
    K_ARR,   // an array made by NEWARRAY
    K_CLO,   // a closure made by CLOSURE
};
// A cell is a kind plus this bit: a nested function holds an open outer on the
// register, so any call may change it and its kind says nothing.
constexpr uint8_t kOpen = 0x80;
// Combines what two paths know about a register. A cell can only move from K_NULL to K_ITER to
// K_ANY and gain the open bit, so it changes at most three times, which is what makes flow() come
// to an end. For example K_NULL with the open bit (0x81) joined with K_ITER (2) gives 0x82, while
// K_ARR joined with K_NULL gives K_ANY.
inline uint8_t joinKind(uint8_t x, uint8_t y) {
    uint8_t open = (uint8_t)((x | y) & kOpen);
    x &= (uint8_t)~kOpen;
    y &= (uint8_t)~kOpen;
    if (x == y) return (uint8_t)(x | open);
    // The head of a foreach loop needs this: it is entered with a null iterator and reached again
    // with K_ITER, and FOREACH accepts the joined K_ITER.
    if ((x == K_NULL || x == K_ITER) && (y == K_NULL || y == K_ITER)) return (uint8_t)(K_ITER | open);
    return open;
}

// A handler installed by PUSHTRAP: the instruction it starts at and the register that receives the
// error value.
struct TrapEntry {
    int handler, reg;
    bool operator==(const TrapEntry& o) const { return handler == o.handler && reg == o.reg; }
};

// Checks the code of one prototype in two passes. structure() must come first, since flow()
// indexes kSpecs, registers and children with operands it no longer tests. The caller must already
// have established that the code is not empty, that the sizes are within the limits and that no
// child is null. Both passes report a refusal by throwing Fail, so a normal return from run()
// means acceptance.
class Verifier {
public:
    Verifier(const SQFunctionProto* p, std::string where) : p_(p), where_(std::move(where)) {}

    void run() {
        structure();
        flow();
    }

private:
    const SQFunctionProto* p_;
    std::string where_;
    int n_ = 0;

    [[noreturn]] void bad(int pc, const std::string& what) {
        fail(what + " at instruction " + std::to_string(pc) + " of " + where_);
    }
    // Offsets count from the instruction after the jump, as the interpreter has already advanced
    // ip: at pc 10 an offset of -4 leads to 7. The sum is taken in 64 bits so that no offset can
    // wrap it.
    int target(int pc, const Instr& i) {
        int64_t t = (int64_t)pc + 1 + i.sbx();
        if (t < 0 || t >= n_) bad(pc, "jump out of range");
        return (int)t;
    }
    // Takes 32 bits so that a 16-bit operand plus one, as for SELF, is compared without wrapping
    // to 0.
    bool isReg(uint32_t r) const { return r < (uint32_t)p_->stacksize; }
    void reg(int pc, uint32_t r) {
        if (!isReg(r)) bad(pc, "register " + std::to_string(r) + " out of range");
    }
    void operand(int pc, Opd kind, uint16_t v) {
        switch (kind) {
        case O_NONE: return;
        case O_R: case O_W: reg(pc, v); return;
        case O_RN: if (v != NOREG) reg(pc, v); return;
        case O_K: if (v >= p_->consts.size()) bad(pc, "constant index out of range"); return;
        case O_CH: if (v >= p_->children.size()) bad(pc, "function index out of range"); return;
        case O_OUT: if (v >= p_->outers.size()) bad(pc, "outer index out of range"); return;
        }
    }

    // Every instruction, reachable or not: opcode known, operands in range.
    void structure() {
        n_ = (int)p_->code.size();
        for (int pc = 0; pc < n_; pc++) {
            const Instr& i = p_->code[pc];
            // The range test has to precede the table lookup, which would otherwise read past
            // kSpecs.
            if (i.op >= OP__COUNT || kSpecs[i.op].shape == S_UNKNOWN) bad(pc, "unknown opcode " + std::to_string(i.op));
            const OpSpec& s = kSpecs[i.op];
            if (i.x > s.xmax) bad(pc, "invalid flag");
            operand(pc, s.a, i.a);
            operand(pc, s.b, i.b);
            operand(pc, s.c, i.c);
            switch (s.shape) {
            case S_LOADINT: case S_NEWARRAY: case S_THROW: case S_PUSHTRAP: case S_YIELD: reg(pc, i.a); break;
            case S_LOADNULL:
                reg(pc, i.a);
                // With 10 registers, a = 7 and b = 3 covers 7 to 9 and passes; b = 4 gives 11 and
                // is refused.
                if ((uint32_t)i.a + i.b > (uint32_t)p_->stacksize) bad(pc, "register range out of range");
                break;
            case S_JCOND: reg(pc, i.a); break;
            case S_JCMP:  // R[a] against R[b] or K[b] (operands checked above); the JMP after it carries the target
                if ((i.x & 7) > 5) bad(pc, "invalid flag");
                // The interpreter skips the JMP when the jump is not taken, so an instruction must
                // also exist at pc + 2. With 12 instructions a comparison at 9 passes and one at
                // 10 does not.
                if (pc + 2 >= n_ || p_->code[pc + 1].op != OP_JMP) bad(pc, "comparison without its jump");
                break;
            case S_APPEND: case S_BINDENV: reg(pc, i.a); reg(pc, i.b); break;
            case S_SELF: reg(pc, (uint32_t)i.a + 1); break;
            case S_NEWMEMBER:
                reg(pc, i.a); reg(pc, i.b); reg(pc, i.c);
                // The attributes are read from the register below b, which does not exist for b =
                // 0.
                if ((i.x & 2) && i.b == 0) bad(pc, "attribute register out of range");
                break;
            case S_CLOSURE: {
                reg(pc, i.a);
                if (i.b >= p_->children.size()) bad(pc, "function index out of range");
                // The child has not been verified yet, so this count may still be out of range;
                // the whole tree is then refused when verifyProto reaches the child.
                int nd = p_->children[i.b]->ndefaults;
                // Without a first register the child must have no defaults; otherwise registers c
                // to c + nd - 1 are copied into the closure and must all exist.
                if (i.c == NOREG ? nd != 0 : (uint32_t)i.c + (uint32_t)nd > (uint32_t)p_->stacksize)
                    bad(pc, "default parameter registers out of range");
                break;
            }
            case S_CALL: case S_TAILCALL:
                // R[a] is the callee and b counts the arguments including `this`, so the last
                // register used is a + b. With 8 registers, a = 4 and b = 3 uses 4 to 7 and
                // passes; b = 4 is refused.
                if (i.b < 1 || (uint32_t)i.a + i.b >= (uint32_t)p_->stacksize) bad(pc, "call registers out of range");
                reg(pc, i.c);
                break;
            case S_RETURN: if (i.x) reg(pc, i.a); break;
            case S_FOREACH:
                // Four registers in a row are used: the container, its iterator, the key and the
                // value.
                if ((uint32_t)i.a + 3 >= (uint32_t)p_->stacksize) bad(pc, "iteration registers out of range");
                break;
            default: break;
            }
            // Called for its range check alone; flow() computes the same targets again. The JMP
            // behind a comparison is checked here as an instruction of its own.
            if (s.shape == S_JMP || s.shape == S_JCOND || s.shape == S_FOREACH || s.shape == S_PUSHTRAP) target(pc, i);
        }
    }

    // ---- flow: the register kinds APPEND, BINDENV and FOREACH need, and trap depth ----
    std::vector<int> slotOf_;   // register -> tracked slot or -1
    std::vector<int> regOf_;    // tracked slot -> register
    std::vector<int> leaderOf_; // pc -> leader index or -1
    std::vector<int> leaderPc_;
    std::vector<uint8_t> states_;  // leaders x slots
    // Handlers installed on entry to each leader, innermost last.
    std::vector<std::vector<TrapEntry>> traps_;
    // seen_ tells a row of states_ that a path has reached from one that is just filled in;
    // queued_ keeps a leader from being in work_ twice.
    std::vector<bool> seen_, queued_;
    std::vector<int> work_;
    size_t T_ = 0;
    uint64_t steps_ = 0;

    // Calling it again for the same register changes nothing, so the slot numbers stay dense and
    // each register has one slot.
    void track(int r) {
        if (r >= 0 && r < p_->stacksize && slotOf_[r] < 0) {
            slotOf_[r] = (int)regOf_.size();
            regOf_.push_back(r);
        }
    }
    int addLeader(int pc) {
        if (leaderOf_[pc] < 0) {
            leaderOf_[pc] = (int)leaderPc_.size();
            leaderPc_.push_back(pc);
        }
        return leaderOf_[pc];
    }
    // Called ahead of the work it pays for, so the limit stops a costly function before that work
    // is done.
    void spend(uint64_t n) {
        steps_ += n;
        if (steps_ > kMaxFlowSteps) fail("function too complex to verify: " + where_);
    }

    // Carries a state along an edge to the leader at pc, which must have been added by addLeader.
    // The first arrival is copied, later ones are joined in, and the leader is queued again only
    // if its state changed; that is how flow() reaches a fixed point.
    void merge(int pc, const uint8_t* st, const std::vector<TrapEntry>& traps) {
        int L = leaderOf_[pc];
        uint8_t* dst = states_.data() + (size_t)L * T_;
        spend(T_ + 1);
        if (!seen_[L]) {
            seen_[L] = true;
            std::copy(st, st + T_, dst);
            traps_[L] = traps;
        } else {
            // Handler lists are compared, not joined: the interpreter pops a fixed number at
            // POPTRAP, so an instruction reached both inside and outside a try block could not
            // have one correct depth.
            if (traps_[L] != traps) bad(pc, "inconsistent exception handlers");
            bool changed = false;
            for (size_t k = 0; k < T_; k++) {
                uint8_t j = joinKind(dst[k], st[k]);
                if (j != dst[k]) { dst[k] = j; changed = true; }
            }
            if (!changed) return;
        }
        if (!queued_[L]) { queued_[L] = true; work_.push_back(L); }
    }

    // Keeps the open bit, because storing a new value in a register does not detach the nested
    // function that shares it.
    static void setKind(uint8_t& cell, uint8_t k) { cell = (uint8_t)((cell & kOpen) | k); }
    // A K_NULL cell is left alone, since a null iterator starts a fresh iteration over whatever
    // container is there.
    void dropIter(uint8_t* st, int r) {
        if (r >= 0 && r < p_->stacksize && slotOf_[r] >= 0 && (st[slotOf_[r]] & ~kOpen) == K_ITER)
            setKind(st[slotOf_[r]], K_ANY);
    }
    // Register r receives a value of kind k.
    void write(uint8_t* st, int r, uint8_t k) {
        if (r < 0 || r >= p_->stacksize) return;
        if (slotOf_[r] >= 0) setKind(st[slotOf_[r]], k);
        dropIter(st, r + 1);  // the iterator one register up belonged to the old value
    }
    // Open bits survive here too; only the kinds are forgotten.
    void clobberFrom(uint8_t* st, int r) {
        for (size_t k = 0; k < T_; k++)
            if (regOf_[k] >= r) setKind(st[k], K_ANY);
    }
    // An open register counts as K_ANY, so the instructions that need a certain kind refuse it.
    // Any value returned is free of the open bit.
    uint8_t kindOf(const uint8_t* st, int r) const {
        if (slotOf_[r] < 0 || (st[slotOf_[r]] & kOpen)) return K_ANY;
        return st[slotOf_[r]];
    }
    bool open(const uint8_t* st, int r) const { return slotOf_[r] >= 0 && (st[slotOf_[r]] & kOpen); }

    // Walks the code block by block from a worklist of leaders (the entry, jump targets, handlers
    // and the instruction after a comparison's JMP) until no leader's state changes. The prescan
    // must finish before the tables are sized, because it decides both the number of leaders and
    // the number of tracked registers.
    void flow() {
        slotOf_.assign((size_t)p_->stacksize, -1);

        leaderOf_.assign((size_t)n_, -1);
        addLeader(0);
        for (int pc = 0; pc < n_; pc++) {
            const Instr& i = p_->code[pc];
            Shape s = kSpecs[i.op].shape;
            if (s == S_APPEND || s == S_BINDENV) track(i.a);
            // The container is tracked as well as the iterator, since FOREACH has to know whether
            // it is open.
            if (s == S_FOREACH) { track(i.a); track(i.a + 1); }
            if (s == S_JMP || s == S_JCOND || s == S_FOREACH || s == S_PUSHTRAP) addLeader(target(pc, i));
            // The jump target itself is added when the scan reaches the JMP at pc + 1.
            if (s == S_JCMP) addLeader(pc + 2);
        }
        T_ = regOf_.size();
        size_t nl = leaderPc_.size();
        // The added one keeps the number of leaders bounded even when no register is tracked.
        if ((uint64_t)nl * (T_ + 1) > kMaxFlowCells) fail("function too complex to verify: " + where_);
        states_.assign(nl * T_, K_ANY);
        traps_.assign(nl, {});
        seen_.assign(nl, false);
        queued_.assign(nl, false);
        // Nothing is assumed about the registers on entry, so a kind has to be established by the
        // function's own instructions.
        std::vector<uint8_t> entry(T_, K_ANY);
        merge(0, entry.data(), {});
        std::vector<uint8_t> cur(T_), nxt(T_), hs(T_);
        while (!work_.empty()) {
            int L = work_.back();
            work_.pop_back();
            // Cleared before the walk, so that a block jumping back to its own start can queue
            // itself again.
            queued_[L] = false;
            std::copy(states_.begin() + (ptrdiff_t)((size_t)L * T_), states_.begin() + (ptrdiff_t)((size_t)(L + 1) * T_),
                      cur.begin());
            std::vector<TrapEntry> traps = traps_[L];
            int pc = leaderPc_[L];
            for (;;) {
                spend(1 + T_ + traps.size());  // the copies below
                const Instr& i = p_->code[pc];
                const OpSpec& s = kSpecs[i.op];
                // cur stays the state before the instruction and nxt becomes the state after it;
                // the handler merge below needs both.
                nxt = cur;
                std::vector<TrapEntry> ntraps = traps;
                bool falls = true;
                int jump = -1, step = 1;
                switch (s.shape) {
                case S_PLAIN:
                    if (s.a == O_W) write(nxt.data(), i.a, K_ANY);
                    break;
                case S_NEWMEMBER: break;
                case S_SELF:
                    write(nxt.data(), i.a, K_ANY);
                    write(nxt.data(), i.a + 1, K_ANY);
                    break;
                case S_LOADINT: write(nxt.data(), i.a, K_ANY); break;
                case S_LOADNULL:
                    // Both branches give the same result; the choice keeps the cost near the
                    // number of tracked registers. With T_ = 2, b = 3 goes register by register,
                    // while b = 200 scans the two slots instead.
                    if (i.b <= T_ + 1) {
                        for (int r = i.a; r < i.a + i.b; r++) write(nxt.data(), r, K_NULL);
                    } else {
                        for (size_t k = 0; k < T_; k++) {
                            int r = regOf_[k];
                            if (r >= i.a && r < i.a + i.b) setKind(nxt[k], K_NULL);
                        }
                        // Does what write() would have done after the last register of the range.
                        dropIter(nxt.data(), i.a + i.b);
                    }
                    break;
                case S_JMP: falls = false; jump = target(pc, i); break;
                case S_JCOND: jump = target(pc, i); break;
                // The target is relative to the JMP at pc + 1, and falling through skips that JMP,
                // hence the step of 2.
                case S_JCMP: jump = target(pc + 1, p_->code[pc + 1]); step = 2; break;
                case S_NEWARRAY: write(nxt.data(), i.a, K_ARR); break;
                case S_APPEND:
                    // The interpreter appends without looking at the type, so the array must be
                    // certain on every path that leads here.
                    if (kindOf(cur.data(), i.a) != K_ARR) bad(pc, "append to a register that may not hold a new array");
                    break;
                case S_CLOSURE:
                    write(nxt.data(), i.a, K_CLO);
                    for (const OuterInfo& o : p_->children[i.b]->outers) {
                        spend(1);
                        // The child's outers are not verified yet, so the index is tested here.
                        // Entries that are not fromLocal refer to this function's own outers and
                        // touch no register.
                        if (o.fromLocal && o.index >= 0 && o.index < p_->stacksize && slotOf_[o.index] >= 0)
                            nxt[slotOf_[o.index]] |= kOpen;
                    }
                    break;
                case S_CLOSE:  // outers on registers from a up are closed
                    for (size_t k = 0; k < T_; k++)
                        if (regOf_[k] >= i.a) nxt[k] &= (uint8_t)~kOpen;
                    break;
                case S_BINDENV:
                    if (kindOf(cur.data(), i.a) != K_CLO) bad(pc, "environment bound to a register that may not hold a new closure");
                    break;
                case S_CALL:
                    // the callee's frame starts above R[a]: everything from R[a] up may change
                    clobberFrom(nxt.data(), i.a);
                    write(nxt.data(), i.c, K_ANY);
                    break;
                case S_TAILCALL:  // a call of anything but a script function falls through with its result in R[c]
                    // A tail call puts another closure into the frame, while a handler's position
                    // is an offset into the code of the closure that installed it.
                    if (!traps.empty()) bad(pc, "tail call inside a try block");
                    clobberFrom(nxt.data(), i.a);
                    write(nxt.data(), i.c, K_ANY);
                    break;
                case S_RETURN: case S_THROW: falls = false; break;
                case S_YIELD: write(nxt.data(), i.a, K_ANY); break;
                case S_FOREACH: {
                    uint8_t k = kindOf(cur.data(), i.a + 1);
                    // The interpreter reads the iterator according to the container's type: for an
                    // array it is taken as an integer, for an instance it is whatever _nexti
                    // returned. An open container is refused because a nested function could
                    // replace it between two rounds.
                    if ((k != K_NULL && k != K_ITER) || open(cur.data(), i.a)) bad(pc, "iteration over a register that may not hold its iterator");
                    // The slot exists, since the prescan tracked this register for every FOREACH.
                    setKind(nxt[slotOf_[i.a + 1]], K_ITER);
                    write(nxt.data(), i.a + 2, K_ANY);
                    write(nxt.data(), i.a + 3, K_ANY);
                    jump = target(pc, i);
                    break;
                }
                case S_PUSHTRAP:
                    if (traps.size() >= kMaxTraps) bad(pc, "try blocks nested too deeply");
                    // The handler is no jump target of this instruction; it is reached from the
                    // instructions that run while it is installed.
                    ntraps.push_back({target(pc, i), i.a});
                    break;
                case S_POPTRAP:
                    // The interpreter pops b handlers without checking the count. With three
                    // installed, b = 2 leaves the outermost one.
                    if (i.b > traps.size()) bad(pc, "more exception handlers removed than installed");
                    ntraps.resize(traps.size() - i.b);
                    break;
                default: bad(pc, "unverifiable instruction");
                }
                // an error anywhere in a try block reaches its handler with the
                // registers as before or after this instruction
                if (!traps.empty()) {
                    // Uses the handlers in force before the instruction, so a POPTRAP still counts
                    // as covered by the handler it removes.
                    for (size_t k = 0; k < T_; k++) hs[k] = joinKind(cur[k], nxt[k]);
                    TrapEntry h = traps.back();
                    // The interpreter pops a trap before it enters the handler, so an error inside
                    // the handler goes to the next one out: with A and B installed, B runs with A
                    // alone.
                    std::vector<TrapEntry> outer(traps.begin(), traps.end() - 1);
                    write(hs.data(), h.reg, K_ANY);
                    merge(h.handler, hs.data(), outer);
                }
                if (jump >= 0) merge(jump, nxt.data(), ntraps);
                if (!falls) break;
                // With 5 instructions, one at pc 4 that can fall through is refused.
                if (pc + step >= n_) bad(pc, "execution runs past the last instruction");
                pc += step;
                // The block ends at the next leader, whose code must be walked with the state
                // joined from all its predecessors, not with this path's alone.
                if (leaderOf_[pc] >= 0) {
                    merge(pc, nxt.data(), ntraps);
                    break;
                }
                cur.swap(nxt);
                traps.swap(ntraps);
            }
        }
    }
};

}  // namespace

bool bytecode_plain_constant(const Val& v) {
    switch (v._type) {
    case OT_NULL: case OT_BOOL: case OT_INTEGER: case OT_FLOAT: case OT_STRING: return true;
    default: return false;
    }
}
// Goes one level deep: a table inside a table is not plain and is refused, so no recursion is
// needed.
bool bytecode_constant_ok(const Val& v) {
    if (bytecode_plain_constant(v)) return true;
    if (v._type != OT_TABLE) return false;
    SQTable* t = V_TABLE(v);
    if (t->delegate) return false;
    // The search resumes at s + 1 after each slot found, and a negative result ends it.
    for (int s = table_next(t, 0); s >= 0; s = table_next(t, s + 1))
        if (!bytecode_plain_constant(table_slot_key(t, s)) || !bytecode_plain_constant(table_slot_val(t, s))) return false;
    return true;
}

namespace {

// Tests the name's type itself because it runs before verifyProto has checked it; a name that is
// not a string, or is empty, gives the anonymous form.
std::string describe(const SQFunctionProto* p) {
    std::string n = p->name._type == OT_STRING ? std::string(V_STR(p->name)->data, (size_t)V_STR(p->name)->len) : "";
    return n.empty() ? "an anonymous function" : "function '" + n + "'";
}

// Checks the sizes and tables of a prototype, then its code, then its children. A child therefore
// always sees a parent that has passed, which the tests against the parent's registers and outers
// rely on.
void verifyProto(const SQFunctionProto* p, const SQFunctionProto* parent, int depth) {
    if (depth > kMaxNesting) fail("functions nested too deeply");
    std::string where = describe(p);
    auto bad = [&](const std::string& what) { fail(what + " in " + where); };
    // flow() starts at instruction 0, and positions are kept as int, so the size needs both bounds
    // before any code is looked at.
    if (p->code.empty() || p->code.size() > kMaxCode) bad("invalid code size");
    if (p->stacksize < 1 || (uint32_t)p->stacksize > kMaxStack) bad("invalid stack size");
    // Varargs take one more register: three parameters with varargs need a stack size of at least
    // 4.
    if (p->nparams < 1 || p->nparams + (p->varargs ? 1 : 0) > p->stacksize) bad("invalid parameter count");
    // The first parameter cannot have a default, so three parameters allow at most two, and
    // varargs allow none.
    if (p->ndefaults < 0 || p->ndefaults > p->nparams - 1 || (p->varargs && p->ndefaults > 0))
        bad("invalid default parameter count");
    if (p->consts.size() > kMaxIndexed || p->children.size() > kMaxIndexed || p->outers.size() > kMaxIndexed)
        bad("too many entries");
    if (!p->name.isNull() && p->name._type != OT_STRING) bad("invalid name");
    if (!p->source.isNull() && p->source._type != OT_STRING) bad("invalid source name");
    for (const Val& k : p->consts)
        if (!bytecode_constant_ok(k)) bad("constant of type " + std::string(type_name(k._type)));
    // Also guards the loop below, which uses parent without a null test.
    if (!parent && !p->outers.empty()) bad("free variables in a top-level function");
    for (const OuterInfo& o : p->outers) {
        if (o.name._type != OT_STRING) bad("invalid outer name");
        // The index names a register of the parent when fromLocal is set, otherwise an entry in
        // the parent's own outers, as CLOSURE reads it.
        if (o.index < 0 || (o.fromLocal ? o.index >= parent->stacksize : (size_t)o.index >= parent->outers.size()))
            bad("outer variable out of range");
    }
    int n = (int)p->code.size();
    for (const LocalInfo& l : p->locals) {
        if (l.name._type != OT_STRING) bad("invalid local name");
        // endpc may equal the code size, one past the last instruction.
        if (l.reg < 0 || l.reg >= p->stacksize || l.startpc < 0 || l.startpc > l.endpc || l.endpc > n)
            bad("local variable out of range");
    }
    for (const LineInfo& li : p->lines)
        if (li.pc < 0 || li.pc > n) bad("line information out of range");
    for (int r : p->defaultRegs)
        if (r < 0 || (parent && r >= parent->stacksize)) bad("default parameter register out of range");
    // Has to run before the Verifier, which reads the child named by a CLOSURE instruction.
    for (const SQFunctionProto* c : p->children)
        if (!c) bad("missing nested function");
    // The temporary is destroyed at the end of this statement, so its tables are not held during
    // the recursion.
    Verifier(p, where).run();
    for (const SQFunctionProto* c : p->children) verifyProto(c, p, depth + 1);
}

}  // namespace

// Turns a refusal or a failed allocation into false with a message; on success err is left as it
// was.
bool bytecode_verify(const SQFunctionProto* p, const SQFunctionProto* parent, std::string& err) {
    try {
        verifyProto(p, parent, 0);
        return true;
    } catch (Fail& f) {
        err = std::move(f.msg);
    } catch (std::bad_alloc&) {
        err = kOutOfMemory;
    }
    return false;
}
