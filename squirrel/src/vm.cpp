// The interpreter loop and its error recovery: traps, and finishing an
// instruction that a metamethod frame interrupted.
//
// Script-to-script calls push a frame (calls.h) and continue in the same
// loop; natives and metamethods that call back start a nested loop.
#include "vm.h"

#include <cmath>

// The call path is compiled in this unit (the library's sources leave
// calls.cpp out): GCC then inlines it into the loop and allocates registers
// across both. As a unit of its own, the loop benchmarks run about 6% more
// instructions.
#include "calls.cpp"

#include "classes.h"
#include "gc.h"
#include "ops.h"

// Pops frames until n are left, closing their outers; a generator whose frame
// goes is dead, and the frame left reports its next line to a debug hook.
static void unwindFrames(SQVM* v, int n) {
    if ((int)v->frames.size() > n) v->hookLine = -1;
    while ((int)v->frames.size() > n) {
        Frame& f = v->frames.back();
        vm_close_outers(v, f.base);
        if (f.gen) f.gen->state = SQGenerator::DEAD;
        v->frames.pop_back();
    }
}

// GET / GETK / SELF / SELFK past their fast paths: the rules of slot_get
// from `flags` on, straight into the target register R[a] (slot_get writes
// it only once it has the value), where a name looked up in `this`
// (implicitThis) falls back to the closure's root table. True: a script _get
// runs as a frame, whose RETURN stores the result.
static inline bool getSlow(SQVM* v, SQClosure* cl, const SQObject& obj, const SQObject& key, bool implicitThis,
                           int flags, int dst) {
    SlotResult r = slot_get(v, obj, key, v->stack[dst], flags, implicitThis ? &cl->root : nullptr, dst);
    if (__builtin_expect(r == SLOT_MISSING, 0)) raise_missing(v, key);
    return r == SLOT_FRAME;
}

// SET / SETK past their fast paths: the rules of slot_set from `flags` on,
// where a name missing in `this` (implicitThis) is written in the closure's
// root table when that has it. True: a script _set runs as a frame.
__attribute__((noinline)) static bool setSlow(SQVM* v, SQClosure* cl, const SQObject& obj, const SQObject& key,
                                              bool implicitThis, int flags, const SQObject& val) {
    SlotResult r = slot_set(v, obj, key, val, flags, implicitThis ? &cl->root : nullptr, true);
    if (r == SLOT_MISSING) raise_missing(v, key);
    return r == SLOT_FRAME;
}

// Finishes the instruction of the top frame whose _get / _set frame said "no
// such slot": its rules go on after the metamethod, as after the nested call
// the frame stands for (a read tries the built-in methods, then the root for
// an implicit this; a write the root).
static void finishSlotAccess(SQVM* v) {
    Frame& f = v->frames.back();
    SQClosure* cl = V_CLOSURE(f.closure);
    vm_droptop(v, f.base + cl->proto->stacksize);
    const Instr& in = f.ip[-1];
    const Val* R = v->stack + f.base;
    const Val* K = cl->proto->consts.data();
    switch (in.op) {
    case OP_GET: case OP_SELF: getSlow(v, cl, R[in.b], R[in.c], in.x, GF_PAST_META, f.base + in.a); return;
    case OP_GETK: case OP_SELFK: getSlow(v, cl, R[in.b], K[in.c], in.x, GF_PAST_META, f.base + in.a); return;
    case OP_SET: setSlow(v, cl, R[in.a], R[in.b], in.x, GF_PAST_META, R[in.c]); return;
    case OP_SETK: setSlow(v, cl, R[in.a], K[in.b], in.x, GF_PAST_META, R[in.c]); return;
    default: __builtin_unreachable();  // only these enter _get / _set frames
    }
}

// `throw null` out of a _get / _set frame means "no such slot", unless a trap
// above that frame catches it first: the instruction that entered the frame
// then finishes. False: no such frame.
static bool slotMiss(SQVM* v, int entry) {
    if (!v->lasterror.isNull() || !v->frames.metas()) return false;
    int trapFrame = v->traps.empty() ? -1 : v->traps.back().frame;
    int k = (int)v->frames.size() - 1;
    while (k >= entry && k > trapFrame && v->frames[k].meta != META_SLOT_GET && v->frames[k].meta != META_SLOT_SET) k--;
    if (k < entry || k <= trapFrame) return false;
    unwindFrames(v, k);
    finishSlotAccess(v);
    return true;
}

static bool handleError(SQVM* v, int entry, bool raiseerror) {
    for (;;) {
        try {
            if (slotMiss(v, entry)) return true;
            break;
        } catch (ScriptError&) {  // the finished instruction raised: that error is handled instead
        } catch (std::bad_alloc&) {
            v->lasterror = val_str(v->ss, kOutOfMemory);
        }
    }
    if (!v->traps.empty() && v->traps.back().frame >= entry) {
        Trap t = v->traps.back();
        v->traps.pop_back();
        unwindFrames(v, t.frame + 1);
        Frame& f = v->frames.back();
        SQFunctionProto* p = V_CLOSURE(f.closure)->proto;
        f.ip = p->code.data() + t.catchpc;
        vm_close_outers(v, f.base + p->stacksize);
        vm_settop(v, f.base + p->stacksize);
        v->stack[f.base + t.reg] = v->lasterror;
        return true;
    }
    if (raiseerror) {
        // a metamethod frame stands for a nested call, which unwinds its frames
        // before the error reaches the handler of this loop
        if (v->frames.metas()) {
            int m = (int)v->frames.size();
            for (int k = m - 1; k >= entry; k--)
                if (v->frames[k].meta) m = k;
            unwindFrames(v, m);
        }
        call_errorhandler(v, v->lasterror);
        v->errorReported = true;
    }
    unwindFrames(v, entry);  // the frames of this loop
    while (!v->traps.empty() && v->traps.back().frame >= entry) v->traps.pop_back();
    return false;
}

template <bool kHooked>
static bool run(SQVM* v, int entry);

void vm_execute(SQVM* v, int entry, bool raiseerror) {
    v->execDepth++;
    struct Dec {
        SQVM* v;
        ~Dec() { v->execDepth--; }
    } dec{v};
    for (;;) {
        try {
            if (v->pendingThrow) {  // wakeupthrow: raise at the suspension point
                v->pendingThrow = false;
                throw ScriptError{};
            }
            while (v->hooked ? run<true>(v, entry) : run<false>(v, entry)) {
            }
            return;
        } catch (ScriptError&) {
            if (!handleError(v, entry, raiseerror)) throw;
        } catch (std::bad_alloc&) {
            v->lasterror = val_str(v->ss, kOutOfMemory);
            if (!handleError(v, entry, raiseerror)) throw ScriptError{};
        }
    }
}

// GETK of a name that is no member of `this`: global_in_method's hit into
// dst, out of the loop's line (inlined, it slows the member hits beside it).
__attribute__((noinline)) static bool globalInMethod(SQShared* ss, SQInstance* self, const SQObject& key,
                                                     const SQObject& root, Val& dst) {
    Val* hit = global_in_method(ss, self, key, root);
    if (hit) dst = realval(*hit);
    return hit != nullptr;
}

// An operator's metamethod as a frame: enter_meta for kOperands operands
// besides `this`, out of the loop's line (in line, it costs the loop's other cases).
template <int kOperands>
__attribute__((noinline)) static bool enterOperatorMeta(SQVM* v, const SQObject& x, MetaMethod mm,
                                                        const SQObject* operands, int retReg) {
    return enter_meta(v, x, mm, operands, kOperands, retReg);
}

// Integer / and % of the arithmetic cases: inlined there (GCC keeps them
// out of the large loop otherwise), the errors out of line.
[[noreturn, gnu::noinline, gnu::cold]] static void raiseByZero(SQVM* v, const char* msg) { vm_raise_str(v, msg); }
[[gnu::always_inline]] static inline SQInteger idiv(SQVM* v, SQInteger a, SQInteger b) {
    if (b == 0) raiseByZero(v, "division by zero");
    if (b == -1) return (SQInteger)(0u - (uint32_t)a);
    return a / b;
}
[[gnu::always_inline]] static inline SQInteger imod(SQVM* v, SQInteger a, SQInteger b) {
    if (b == 0) raiseByZero(v, "modulo by zero");
    if (b == -1) return 0;
    return a % b;
}

static void doForeach(SQVM* v, Val* R, int a, bool& done);

// val_truthy with integers and bools, the usual conditions, behind one bit test.
static inline bool truthy(const Val& x) {
    if (x._type & (_RT_INTEGER | _RT_BOOL)) return V_INT(x) != 0;
    return val_truthy(x);
}

// vm_equal without the call unless an integer meets a float.
static inline bool valEqual(const Val& x, const Val& y) {
    if (x._type == OT_INTEGER && y._type == OT_INTEGER) return V_INT(x) == V_INT(y);
    if (x._type == y._type) return val_rawequal(x, y);
    if ((x._type & SQOBJECT_NUMERIC) && (y._type & SQOBJECT_NUMERIC)) return vm_equal(x, y);
    return false;
}

// Whether `x kind y` holds for a compare-and-jump (kind: 0 <, 1 <=, 2 >, 3 >=,
// 4 ==, 5 !=). ip is saved before a _cmp metamethod can run.
static inline bool compareHolds(SQVM* v, Frame* f, const Instr* ip, int kind, const Val& x, const Val& y) {
    if (kind >= 4) return valEqual(x, y) == (kind == 4);
    int c;
    if (x._type == OT_INTEGER && y._type == OT_INTEGER) {
        c = V_INT(x) < V_INT(y) ? -1 : V_INT(x) > V_INT(y) ? 1 : 0;
    } else {
        f->ip = ip;
        c = vm_compare(v, x, y);
    }
    // bit (sign of c, + 1) of the mask says whether the comparison holds; _cmp may return any integer
    static const uint8_t kHolds[4] = {1, 3, 4, 6};  // <, <=, >, >=
    int sign = c < 0 ? 0 : c > 0 ? 2 : 1;
    return (kHolds[kind] >> sign) & 1;
}

// After a frame has been popped: hands its value on; true when the loop ends here.
static inline bool leaveFrame(SQVM* v, bool boundary, int retReg, Val& value) {
    if (!boundary) {
        Frame& cf = v->frames.back();
        int newtop = cf.base + V_CLOSURE(cf.closure)->proto->stacksize;
        vm_droptop(v, newtop);
    }
    store_result(v, retReg, std::move(value));
    return boundary;
}

// kHooked: the variant that reports line events to a debug hook; the plain
// variant carries no per-instruction check and hands over (returns true)
// when a native call installs a hook.
template <bool kHooked>
static bool run(SQVM* v, int entry) {
    SQShared* ss = v->ss;
    Frame* f;
    SQClosure* cl;
    SQFunctionProto* p;
    const Instr* ip;
    Val* R;
    const Val* K;
#define LOADFRAME()                                                                         \
    do {                                                                                    \
        f = &v->frames.back();                                                              \
        cl = V_CLOSURE(f->closure);                                                         \
        p = cl->proto;                                                                      \
        ip = f->ip;                                                                         \
        R = v->stack + f->base;                                                             \
        K = p->consts.data();                                                               \
    } while (0)
    // Dispatch: every instruction jumps straight to the next one's case
    // through kLabels (one entry per opcode, in opcodes.h order); the
    // hooked variant goes round the loop instead, past the line check.
#define CASE(op) case op: L_##op:
    static void* const kLabels[] = {
#define X(n) &&L_OP_##n,
        SQ_OPCODES(X)
#undef X
    };
    // `ins` is the instruction being run: it stays valid when ip moves on
    // (jumps, calls), and its operands are read from the code as needed.
    const Instr* ins;
    // What an error's line, a traceback, a debug hook and a nested loop know of
    // this frame is its saved ip (f->ip); between instructions the loop keeps
    // ip in a register only. Every instruction that can raise or call out
    // saves it first: SAVE_IP() as a statement, PROTECT(expr) around one call.
#define SAVE_IP() (f->ip = ip)
#define PROTECT(expr) (SAVE_IP(), (expr))
    LOADFRAME();
    // a call from native code (vm_call) starts here, its frame fresh: the
    // hook sees it as the loop's own calls (push_script_frame_hooked)
    if (kHooked && ip == p->code.data() && (int)v->frames.size() - 1 == entry) report_call(v);
    for (;;) {
        if (kHooked && __builtin_expect(v->hooked, 0)) {
            int line = p->lineAt((int)(ip - p->code.data()));
            if (line != v->hookLine) {
                v->hookLine = line;
                f->ip = ip + 1;
                debug_event(v, 'l', *f, line);
            }
        }
        ins = ip++;
        switch (ins->op) {
        CASE(OP_LOADK) R[ins->a] = K[ins->b]; break;
        CASE(OP_LOADINT) R[ins->a].setInt(ins->sbx()); break;
        CASE(OP_LOADNULL)
            for (int k = 0; k < ins->b; k++) R[ins->a + k].setNull();
            break;
        CASE(OP_LOADBOOL) R[ins->a].setBool(ins->b != 0); break;
        CASE(OP_MOVE) R[ins->a] = R[ins->b]; break;
        CASE(OP_LOADROOT) R[ins->a] = cl->root; break;
        CASE(OP_LOADCONSTT) R[ins->a] = ss->consts; break;
        CASE(OP_GETOUTER) R[ins->a] = *cl->outers[ins->b]->ptr; break;
        CASE(OP_SETOUTER) *cl->outers[ins->a]->ptr = R[ins->b]; break;
        // a method call's callee and this: this goes first into its register
        // (a temporary above the object), then the lookup runs as GET / GETK
        CASE(OP_SELF) R[ins->a + 1] = R[ins->b]; goto L_OP_GET;
        CASE(OP_SELFK) R[ins->a + 1] = R[ins->b]; goto L_OP_GETK;
        CASE(OP_GET) SAVE_IP(); {
            // hits in an array or a table are read in place; misses, other
            // types and metamethods take vm_get. The table probe is a call:
            // inlined here it costs every other instruction of the loop.
            const Val &obj = R[ins->b], &key = R[ins->c];
            if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
                SQArray* a = V_ARRAY(obj);
                if ((uint32_t)V_INT(key) < (uint32_t)a->v.size()) {
                    R[ins->a] = realval(a->v[(uint32_t)V_INT(key)]);
                    break;
                }
            } else if (obj._type == OT_TABLE) {
                if (Val* hit = table_find_slot(V_TABLE(obj), key)) {
                    R[ins->a] = realval(*hit);
                    break;
                }
            }
            if (getSlow(v, cl, R[ins->b], R[ins->c], ins->x, GF_NONE, f->base + ins->a)) LOADFRAME();
            break;
        }
        CASE(OP_GETK) SAVE_IP(); {
            // the hits of each type's own slots; everything else is slot_get's
            const Val& obj = R[ins->b];
            int flags = GF_PAST_OWN;
            if (obj._type == OT_TABLE) {
                // a name (globals through the root table): the interned-string probe in place
                const Val& key = K[ins->c];
                Val* hit;
                if (key._type == OT_STRING) {
                    TNode* n = findStrNodeInline(V_TABLE(obj), key._unVal.pString);
                    hit = n ? &n->val : nullptr;
                } else {
                    hit = table_find(V_TABLE(obj), key);
                }
                if (hit) {
                    R[ins->a] = realval(*hit);
                    break;
                }
            } else if (obj._type == OT_INSTANCE) {
                SQInstance* in = V_INST(obj);
                SQInteger desc = member_desc(p, ins, in->cls, K[ins->c]);
                if (desc >= 0) {
                    R[ins->a] = realval((desc & 1) ? in->cls->values[desc >> 1] : in->fields()[desc >> 1]);
                    break;
                }
                if (ins->x && globalInMethod(ss, in, K[ins->c], cl->root, R[ins->a])) break;
            } else if (obj._type == OT_CLASS) {
                // base.method(): a member of the class itself
                SQClass* k = V_CLASS(obj);
                SQInteger desc = member_desc(p, ins, k, K[ins->c]);
                if (desc >= 0) {
                    R[ins->a] = realval((desc & 1) ? k->values[desc >> 1] : k->fieldDefaults[desc >> 1]);
                    break;
                }
            } else if (Val* m = builtin_method(ss, obj, K[ins->c])) {
                R[ins->a] = *m;
                break;
            } else {
                flags = GF_NONE;
            }
            if (getSlow(v, cl, obj, K[ins->c], ins->x, flags, f->base + ins->a)) LOADFRAME();
            break;
        }
        CASE(OP_SET) SAVE_IP(); {
            const Val &obj = R[ins->a], &key = R[ins->b];
            if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
                SQArray* a = V_ARRAY(obj);
                if ((uint32_t)V_INT(key) < (uint32_t)a->v.size()) {
                    a->v[(uint32_t)V_INT(key)] = R[ins->c];
                    break;
                }
            } else if (obj._type == OT_TABLE) {
                if (Val* hit = table_find_slot(V_TABLE(obj), key)) {
                    *hit = R[ins->c];
                    break;
                }
            }
            if (setSlow(v, cl, obj, key, ins->x, GF_NONE, R[ins->c])) LOADFRAME();
            break;
        }
        CASE(OP_SETK) SAVE_IP(); {
            const Val& obj = R[ins->a];
            int flags = GF_PAST_OWN;
            if (obj._type == OT_TABLE) {
                if (Val* hit = table_find(V_TABLE(obj), K[ins->b])) {
                    *hit = R[ins->c];
                    break;
                }
            } else if (obj._type == OT_INSTANCE) {
                SQInstance* in = V_INST(obj);
                SQInteger desc = member_desc(p, ins, in->cls, K[ins->b]);
                if (desc >= 0 && !(desc & 1)) {
                    in->fields()[desc >> 1] = R[ins->c];  // only fields are written through an instance
                    break;
                }
            } else {
                flags = GF_NONE;
            }
            if (setSlow(v, cl, obj, K[ins->b], ins->x, flags, R[ins->c])) LOADFRAME();
            break;
        }
        CASE(OP_NEWSLOT) SAVE_IP();
            if (ins->x && R[ins->a]._type != OT_TABLE) vm_set_or_throw(v, R[ins->a], R[ins->b], R[ins->c]);
            else vm_newslot(v, R[ins->a], R[ins->b], R[ins->c], false);
            break;
        CASE(OP_NEWMEMBER) SAVE_IP(); {
            if (R[ins->a]._type != OT_CLASS) vm_raise_str(v, "trying to add a member to a non-class");
            Val attrs;
            if (ins->x & 2) attrs = R[ins->b - 1];
            class_newmember(v, V_CLASS(R[ins->a]), R[ins->b], R[ins->c], (ins->x & 2) ? &attrs : nullptr, (ins->x & 1) != 0);
            break;
        }
        CASE(OP_DELETE) SAVE_IP(); {
            Val old;
            vm_delete(v, R[ins->b], R[ins->c], old);
            R[ins->a] = std::move(old);
            break;
        }
        // arithmetic: numbers inline (two floats before the mixed case), everything else in vm_arith.
        // ip is saved only on the paths that can raise or call a metamethod.
#define NUMVAL(o) ((o)._type == OT_INTEGER ? (SQFloat)V_INT(o) : V_FLT(o))
#define FLOATOP(sym, fx, fy) (sym == '+' ? (fx) + (fy) : sym == '-' ? (fx) - (fy) : sym == '*' ? (fx) * (fy) : (fx) / (fy))
#define ARITH(opname, sym, lhs, rhs, intexpr, fop)                                          \
    CASE(opname) {                                                                          \
        const Val &x = lhs, &y = rhs;                                                       \
        if (x._type == OT_INTEGER && y._type == OT_INTEGER) {                               \
            uint32_t a_ = (uint32_t)V_INT(x), b_ = (uint32_t)V_INT(y);                      \
            (void)a_; (void)b_;                                                             \
            R[ins->a].setInt(intexpr);                                                      \
        } else if (fop && x._type == OT_FLOAT && y._type == OT_FLOAT) {                     \
            R[ins->a].setFloat(FLOATOP(sym, V_FLT(x), V_FLT(y)));                           \
        } else if (fop && (x._type & y._type & SQOBJECT_NUMERIC)) {                         \
            R[ins->a].setFloat(FLOATOP(sym, NUMVAL(x), NUMVAL(y)));                         \
        } else if (x._type == OT_INSTANCE && !concatenates(sym, x, y) &&                      \
                   PROTECT(enterOperatorMeta<1>(v, x, arith_metamethod(sym), &y, f->base + ins->a))) { \
            LOADFRAME();                                                                    \
        } else {                                                                            \
            SAVE_IP();                                                                      \
            Val t;                                                                          \
            vm_arith(v, sym, x, y, t);                                                      \
            R[ins->a] = std::move(t);                                                       \
        }                                                                                   \
        break;                                                                              \
    }
#define IDIV PROTECT(idiv(v, V_INT(x), V_INT(y)))
#define IMOD PROTECT(imod(v, V_INT(x), V_INT(y)))
        ARITH(OP_ADD, '+', R[ins->b], R[ins->c], (SQInteger)(a_ + b_), true)
        ARITH(OP_ADDK, '+', R[ins->b], K[ins->c], (SQInteger)(a_ + b_), true)
        ARITH(OP_KADD, '+', K[ins->c], R[ins->b], (SQInteger)(a_ + b_), true)
        ARITH(OP_SUB, '-', R[ins->b], R[ins->c], (SQInteger)(a_ - b_), true)
        ARITH(OP_SUBK, '-', R[ins->b], K[ins->c], (SQInteger)(a_ - b_), true)
        ARITH(OP_KSUB, '-', K[ins->c], R[ins->b], (SQInteger)(a_ - b_), true)
        ARITH(OP_MUL, '*', R[ins->b], R[ins->c], (SQInteger)(a_ * b_), true)
        ARITH(OP_MULK, '*', R[ins->b], K[ins->c], (SQInteger)(a_ * b_), true)
        ARITH(OP_KMUL, '*', K[ins->c], R[ins->b], (SQInteger)(a_ * b_), true)
        ARITH(OP_DIV, '/', R[ins->b], R[ins->c], IDIV, true)
        ARITH(OP_DIVK, '/', R[ins->b], K[ins->c], IDIV, true)
        ARITH(OP_KDIV, '/', K[ins->c], R[ins->b], IDIV, true)
        ARITH(OP_MOD, '%', R[ins->b], R[ins->c], IMOD, false)
        ARITH(OP_MODK, '%', R[ins->b], K[ins->c], IMOD, false)
#undef IDIV
#undef IMOD
#undef NUMVAL
#undef FLOATOP
#undef ARITH
        // bitwise operators: integers inline, everything else (errors) in vm_bitwise
#define BITWISE(opname, baseop, rhs, intexpr)                                               \
    CASE(opname) {                                                                          \
        const Val &x = R[ins->b], &y = rhs;                                                 \
        if (x._type == OT_INTEGER && y._type == OT_INTEGER) {                               \
            uint32_t a_ = (uint32_t)V_INT(x), b_ = (uint32_t)V_INT(y);                      \
            (void)a_;                                                                       \
            R[ins->a].setInt((SQInteger)(intexpr));                                         \
            break;                                                                          \
        }                                                                                   \
        SAVE_IP();                                                                          \
        Val t;                                                                              \
        vm_bitwise(v, baseop, x, y, t);                                                     \
        R[ins->a] = std::move(t);                                                           \
        break;                                                                              \
    }
        BITWISE(OP_BAND, OP_BAND, R[ins->c], a_ & b_)
        BITWISE(OP_BANDK, OP_BAND, K[ins->c], a_ & b_)
        BITWISE(OP_BOR, OP_BOR, R[ins->c], a_ | b_)
        BITWISE(OP_BORK, OP_BOR, K[ins->c], a_ | b_)
        BITWISE(OP_BXOR, OP_BXOR, R[ins->c], a_ ^ b_)
        BITWISE(OP_BXORK, OP_BXOR, K[ins->c], a_ ^ b_)
        BITWISE(OP_SHL, OP_SHL, R[ins->c], a_ << (b_ & 31))
        BITWISE(OP_SHLK, OP_SHL, K[ins->c], a_ << (b_ & 31))
        BITWISE(OP_SHR, OP_SHR, R[ins->c], V_INT(x) >> (b_ & 31))
        BITWISE(OP_SHRK, OP_SHR, K[ins->c], V_INT(x) >> (b_ & 31))
        BITWISE(OP_USHR, OP_USHR, R[ins->c], a_ >> (b_ & 31))
        BITWISE(OP_USHRK, OP_USHR, K[ins->c], a_ >> (b_ & 31))
#undef BITWISE
        // comparisons: integers inline; ip is saved before a _cmp metamethod can run
#define COMPARE(opname, test)                                                               \
    CASE(opname) {                                                                          \
        const Val &x = R[ins->b], &y = R[ins->c];                                           \
        int c;                                                                              \
        if (x._type == OT_INTEGER && y._type == OT_INTEGER)                                 \
            c = V_INT(x) < V_INT(y) ? -1 : V_INT(x) > V_INT(y) ? 1 : 0;                     \
        else                                                                                \
            c = PROTECT(vm_compare(v, x, y));                                               \
        test;                                                                               \
        break;                                                                              \
    }
        CASE(OP_EQ) R[ins->a].setBool(valEqual(R[ins->b], R[ins->c])); break;
        CASE(OP_NE) R[ins->a].setBool(!valEqual(R[ins->b], R[ins->c])); break;
        COMPARE(OP_LT, R[ins->a].setBool(c < 0))
        COMPARE(OP_LE, R[ins->a].setBool(c <= 0))
        COMPARE(OP_GT, R[ins->a].setBool(c > 0))
        COMPARE(OP_GE, R[ins->a].setBool(c >= 0))
        COMPARE(OP_CMP3, R[ins->a].setInt(c))
#undef COMPARE
        CASE(OP_NOT) R[ins->a].setBool(!truthy(R[ins->b])); break;
        CASE(OP_NEG) SAVE_IP(); {
            if (R[ins->b]._type == OT_INSTANCE && enterOperatorMeta<0>(v, R[ins->b], MM_UNM, nullptr, f->base + ins->a)) {
                LOADFRAME();
                break;
            }
            Val t;
            vm_neg(v, R[ins->b], t);
            R[ins->a] = std::move(t);
            break;
        }
        CASE(OP_BNOT) SAVE_IP(); {
            const Val& x = R[ins->b];
            if (x._type != OT_INTEGER) vm_raisef(v, "attempt to perform a bitwise op on a %s", type_name(x._type));
            R[ins->a].setInt(~V_INT(x));
            break;
        }
        CASE(OP_TYPEOF) SAVE_IP(); {
            Val t;
            vm_typeof(v, R[ins->b], t);
            R[ins->a] = std::move(t);
            break;
        }
        CASE(OP_CLONE) SAVE_IP(); {
            Val t;
            vm_clone(v, R[ins->b], t);
            R[ins->a] = std::move(t);
            break;
        }
        CASE(OP_IN) SAVE_IP(); R[ins->a].setBool(vm_in(v, R[ins->b], R[ins->c])); break;
        CASE(OP_INSTANCEOF) SAVE_IP(); R[ins->a].setBool(vm_instanceof(v, R[ins->b], R[ins->c])); break;
        CASE(OP_JMP) ip += ins->sbx(); break;
        CASE(OP_JZ)
            if (!truthy(R[ins->a])) ip += ins->sbx();
            break;
        CASE(OP_JNZ)
            if (truthy(R[ins->a])) ip += ins->sbx();
            break;
        CASE(OP_JCMP) {
            if (compareHolds(v, f, ip, ins->x & 7, R[ins->a], R[ins->b]) != (ins->x >> 3)) ip++;
            else ip += 1 + ip->sbx();
            break;
        }
        CASE(OP_JCMPK) {
            if (compareHolds(v, f, ip, ins->x & 7, R[ins->a], K[ins->b]) != (ins->x >> 3)) ip++;
            else ip += 1 + ip->sbx();
            break;
        }
        CASE(OP_NEWTABLE) SAVE_IP();
            R[ins->a] = Val::Obj(OT_TABLE, table_new(ss, ins->b));
            gc_checkdebt(ss);
            break;
        CASE(OP_NEWARRAY) SAVE_IP(); {
            SQArray* a = array_new(ss, 0);
            a->v.reserve(ins->b);
            R[ins->a] = Val::Obj(OT_ARRAY, a);
            gc_checkdebt(ss);
            break;
        }
        CASE(OP_APPEND) V_ARRAY(R[ins->a])->v.push_back(R[ins->b]); break;
        CASE(OP_NEWCLASS) SAVE_IP(); {
            SQClass* base = nullptr;
            if (ins->b != NOREG) {
                if (R[ins->b]._type != OT_CLASS) vm_raise_str(v, "trying to inherit from a " + std::string(type_name(R[ins->b]._type)));
                base = V_CLASS(R[ins->b]);
            }
            Val attrs;
            if (ins->c != NOREG) attrs = R[ins->c];
            Val c = Val::Obj(OT_CLASS, class_new(v, base, attrs));
            R[ins->a] = std::move(c);
            break;
        }
        CASE(OP_CLOSURE) SAVE_IP(); {
            SQFunctionProto* cp = p->children[ins->b];
            SQClosure* nc = closure_new(ss, cp);
            Val c = Val::Obj(OT_CLOSURE, nc);
            nc->outers.reserve(cp->outers.size());
            for (const OuterInfo& oi : cp->outers) {
                SQOuter* o = oi.fromLocal ? find_outer(v, f->base + oi.index) : cl->outers[oi.index];
                obj_addref(o);
                nc->outers.push_back(o);
            }
            if (ins->c != NOREG)
                for (int k = 0; k < cp->ndefaults; k++) nc->defaults.push_back(R[ins->c + k]);
            nc->root = ss->root;
            R[ins->a] = std::move(c);
            gc_checkdebt(ss);
            break;
        }
        CASE(OP_BINDENV) SAVE_IP(); {
            const Val& env = R[ins->b];
            if (env._type != OT_TABLE && env._type != OT_CLASS && env._type != OT_INSTANCE)
                vm_raise_str(v, "invalid environment");
            SQClosure* src = V_CLOSURE(R[ins->a]);
            SQWeakRef* w = weakref_get(ss, env);
            obj_addref(w);
            if (src->env) obj_release(src->env);
            src->env = w;
            src->plainArgs = -1;
            break;
        }
        CASE(OP_CALL)
        do_call: {
            SAVE_IP();
            int fa = f->base + ins->a;
            const Val& fn = v->stack[fa];
            int ret = f->base + ins->c;
            if (fn._type == OT_CLOSURE) {
                SQClosure* ncl = V_CLOSURE(fn);
                SQFunctionProto* np = ncl->proto;
                int nb = fa + 1;
                // the common call: exact arguments, no varargs, no bound env, the
                // registers already constructed; the frame is entered right here
                if (plain_call(v, ncl, nb, ins->b) && !(kHooked && v->hooked)) {
                    f = &enter_frame(v, ncl, nb, ins->b, ret, false);
                    cl = ncl;
                    p = np;
                    ip = f->ip;
                    R = v->stack + nb;
                    K = np->consts.data();
                    break;
                }
            }
            if (fn._type == OT_CLOSURE && !V_CLOSURE(fn)->proto->generator) {
                setup_args(v, V_CLOSURE(fn), fa + 1, ins->b);
                if (kHooked && v->hooked) push_script_frame_hooked(v, fn, fa + 1, ins->b, ret, false);
                else push_script_frame(v, fn, fa + 1, ins->b, ret, false);
                LOADFRAME();
                break;
            }
            if (fn._type == OT_CLASS && V_CLASS(fn)->constructor._type == OT_CLOSURE &&
                !V_CLOSURE(V_CLASS(fn)->constructor)->proto->generator) {
                // the constructor runs in this loop; its frame returns the instance
                // (the instance holds the class, which holds the constructor)
                SQClass* k = V_CLASS(fn);
                SQClosure* cc = V_CLOSURE(k->constructor);
                v->stack[fa + 1] = Val::Obj(OT_INSTANCE, instance_new(v, k));
                v->stack[fa] = k->constructor;
                gc_checkdebt(ss);
                if (!plain_call(v, cc, fa + 1, ins->b)) {
                    Val inst = v->stack[fa + 1];
                    setup_args(v, cc, fa + 1, ins->b);
                    v->stack[fa + 1] = std::move(inst);  // a bound env does not replace the new instance
                }
                Frame& cf = enter_frame(v, cc, fa + 1, ins->b, ret, false);
                cf.nargs = -ins->b;  // negative: a constructor frame, returns this
                cf.plain = false;
                if (kHooked && v->hooked) report_call(v);
                LOADFRAME();
                break;
            }
            if (fn._type == OT_NATIVECLOSURE && V_NCLOSURE(fn)->unaryFloat && ins->b == 2 && !(kHooked && v->hooked)) {
                // sqrt, sin and the like on a number: no frame, the function itself
                const Val& x = v->stack[fa + 2];
                if (x._type == OT_FLOAT || x._type == OT_INTEGER) {
                    SQFloat a = x._type == OT_FLOAT ? x._unVal.fFloat : (SQFloat)x._unVal.nInteger;
                    v->stack[ret].setFloat(V_NCLOSURE(fn)->unaryFloat(a));
                    break;
                }
            }
            int savedTop = v->top;
            if (fn._type == OT_NATIVECLOSURE) {
                // frames keep their addresses and the stack does not move: f, R and K stay valid
                call_native(v, V_NCLOSURE(fn), fa + 1, ins->b, ret);
                if (__builtin_expect(v->top != savedTop, 0)) {
                    if (v->top < savedTop) v->top = savedTop;
                    else vm_settop(v, savedTop);
                }
                gc_checkdebt(ss);
                if (__builtin_expect(v->suspendRequest, 0)) goto suspend_call;
                if (!kHooked && v->hooked) return true;  // a hook was installed: continue in the hooked loop
                break;
            }
            call_value(v, fa, ins->b, ret, false);
            if (v->top < savedTop) v->top = savedTop;
            else vm_settop(v, savedTop);
            if (v->suspendRequest) {
            suspend_call:
                if (v->execDepth > 1 || v == ss->mainVM || v->frames.metas()) {
                    v->suspendRequest = false;
                    v->suspendValue.setNull();
                    vm_raise_str(v, "cannot suspend through native calls/metamethods");
                }
                v->state = SQ_VMSTATE_SUSPENDED;
                v->suspendRet = ret;
                return false;
            }
            LOADFRAME();
            if (!kHooked && v->hooked) return true;  // a hook was installed: continue in the hooked loop
            break;
        }
        CASE(OP_TAILCALL) SAVE_IP(); {
            int fa = f->base + ins->a;
            Val fn = v->stack[fa];
            if (fn._type == OT_CLOSURE && !V_CLOSURE(fn)->proto->generator && !f->gen && f->nargs >= 0) {
                // replacing the running closure can free it and the code `i` points into
                const int nargs = ins->b;
                int base = f->base;
                close_outers(v, base);
                for (int k = 0; k < nargs; k++) v->stack[base + k] = std::move(v->stack[fa + 1 + k]);
                for (int k = nargs; k < p->stacksize; k++) v->stack[base + k].setNull();
                v->stack[base - 1] = fn;
                if (!plain_call(v, V_CLOSURE(fn), base, nargs)) setup_args(v, V_CLOSURE(fn), base, nargs);
                f->closure = fn;
                f->ip = V_CLOSURE(fn)->proto->code.data();
                f->nargs = nargs;
                int newtop = base + V_CLOSURE(fn)->proto->stacksize;
                if (newtop > v->top) v->top = newtop;
                else vm_settop(v, newtop);
                LOADFRAME();
                break;
            }
            // anything else runs as a plain call; the RETURN after this instruction hands on its value
            goto do_call;
        }
        CASE(OP_RETURN) SAVE_IP(); {
            if (kHooked && v->hooked) {
                debug_event(v, 'r', *f, p->lineAt((int)(ip - p->code.data()) - 1));
                v->hookLine = -1;
            }
            // outers are closed first: they keep their values, and the result can then be moved out
            close_outers(v, f->base);
            if (__builtin_expect(f->plain, 1) && (int)v->traps.size() == f->ntraps) {
                Val value;
                if (ins->x) value = std::move(R[ins->a]);
                int retReg = f->retReg;
                v->frames.pop_plain();
                LOADFRAME();
                vm_droptop(v, f->base + p->stacksize);
                v->stack[retReg] = std::move(value);
                break;
            }
            Val value;
            if (f->nargs < 0) value = std::move(R[0]);
            else if (ins->x) value = std::move(R[ins->a]);
            int retReg = f->retReg;
            bool boundary = f->boundary;
            if (f->gen) f->gen->state = SQGenerator::DEAD;
            if ((int)v->traps.size() != f->ntraps) v->traps.resize(f->ntraps);
            v->frames.pop_back();
            if (boundary) {
                store_result(v, retReg, std::move(value));
                return false;
            }
            LOADFRAME();
            vm_droptop(v, f->base + p->stacksize);
            if (retReg >= 0) v->stack[retReg] = std::move(value);
            break;
        }
        CASE(OP_YIELD) SAVE_IP(); {
            if (!f->gen) vm_raise_str(v, "yield outside a generator");
            Val value;
            if (ins->x) value = R[ins->a];
            int retReg = f->retReg;
            bool boundary = f->boundary;
            gen_suspend(v, *f, ip);
            v->frames.pop_back();
            if (leaveFrame(v, boundary, retReg, value)) return false;
            LOADFRAME();
            break;
        }
        CASE(OP_RESUME) SAVE_IP(); {
            if (R[ins->b]._type != OT_GENERATOR)
                vm_raise_str(v, "trying to resume a '" + std::string(type_name(R[ins->b]._type)) + "',only genenerator can be resumed");
            gen_push_frame(v, V_GEN(R[ins->b]), f->base + ins->a, false);
            LOADFRAME();
            break;
        }
        CASE(OP_FOREACH) SAVE_IP(); {
            if (R[ins->a]._type == OT_ARRAY) {  // as doForeach, without the call
                SQArray* arr = V_ARRAY(R[ins->a]);
                Val& it = R[ins->a + 1];
                uint32_t n = it.isNull() ? 0 : (uint32_t)V_INT(it);
                if (n >= arr->v.size()) {
                    ip += ins->sbx();
                    break;
                }
                R[ins->a + 2].setInt((SQInteger)n);
                R[ins->a + 3] = realval(arr->v[n]);
                it.setInt((SQInteger)(n + 1));
                break;
            }
            if (R[ins->a]._type == OT_GENERATOR) {
                // the generator runs as a frame of this loop; FOREACH runs again when it yields or ends
                SQGenerator* g = V_GEN(R[ins->a]);
                Val& it = R[ins->a + 1];
                SQInteger n = it.isNull() ? 0 : V_INT(it);
                if (n < 0) {  // back from the generator
                    n = -n - 1;
                    if (g->state == SQGenerator::DEAD) { ip += ins->sbx(); break; }
                    R[ins->a + 2].setInt(n);
                    it.setInt(n + 1);
                    break;
                }
                if (g->state == SQGenerator::DEAD) { ip += ins->sbx(); break; }
                it.setInt(-n - 1);
                f->ip = ip - 1;
                gen_push_frame(v, g, f->base + ins->a + 3, false);
                LOADFRAME();
                break;
            }
            bool done = false;
            doForeach(v, R, ins->a, done);
            if (done) ip += ins->sbx();
            break;
        }
        CASE(OP_PUSHTRAP)
            v->traps.push_back({(int)v->frames.size() - 1, (int)(ip - p->code.data()) + ins->sbx(), ins->a, v->top});
            break;
        CASE(OP_POPTRAP)
            for (int k = 0; k < ins->b; k++) v->traps.pop_back();
            break;
        CASE(OP_THROW) SAVE_IP(); vm_raise(v, R[ins->a]);
        CASE(OP_CLOSE) close_outers(v, f->base + ins->a); break;
        CASE(OP_GETBASE)
            if (cl->base && cl->base->base) R[ins->a] = Val::Obj(OT_CLASS, cl->base->base);
            else R[ins->a].setNull();
            break;
        default: __builtin_unreachable();  // the compiler and the bytecode verifier emit only known opcodes
        }
        if (!kHooked) {
            ins = ip++;
            goto *kLabels[ins->op];
        }
    }
#undef PROTECT
#undef SAVE_IP
#undef CASE
#undef LOADFRAME
}

static void doForeach(SQVM* v, Val* R, int a, bool& done) {
    Val& c = R[a];
    Val& it = R[a + 1];
    switch (c._type) {
    case OT_ARRAY: {
        SQArray* arr = V_ARRAY(c);
        SQInteger n = it.isNull() ? 0 : V_INT(it);
        if ((size_t)n >= arr->v.size()) { done = true; return; }
        R[a + 2].setInt(n);
        R[a + 3] = realval(arr->v[(size_t)n]);
        it.setInt(n + 1);
        return;
    }
    case OT_TABLE: {
        SQTable* t = V_TABLE(c);
        int n = it.isNull() ? 0 : V_INT(it);
        int s = table_next(t, n);
        if (s < 0) { done = true; return; }
        if ((uint32_t)s < t->asize) {
            R[a + 2].setInt(s);
            R[a + 3] = realval(table_array(t)[s]);
        } else {
            TNode& node = t->nodes[(uint32_t)s - t->asize];
            R[a + 2] = node.key;
            R[a + 3] = realval(node.val);
        }
        it.setInt(s + 1);
        return;
    }
    case OT_STRING: {
        SQString* s = V_STR(c);
        SQInteger n = it.isNull() ? 0 : V_INT(it);
        if (n >= s->len) { done = true; return; }
        R[a + 2].setInt(n);
        R[a + 3].setInt((SQInteger)(signed char)s->data[n]);
        it.setInt(n + 1);
        return;
    }
    case OT_GENERATOR: {
        SQGenerator* g = V_GEN(c);
        if (g->state == SQGenerator::DEAD) { done = true; return; }
        SQInteger n = it.isNull() ? 0 : V_INT(it);
        Val keep = c, val;
        gen_resume(v, g, val);
        if (g->state == SQGenerator::DEAD) { done = true; return; }
        R[a + 2].setInt(n);
        R[a + 3] = std::move(val);
        R[a + 1].setInt(n + 1);
        return;
    }
    case OT_INSTANCE: case OT_CLASS: {
        Val mm;
        if (c._type == OT_INSTANCE && find_meta(v, c, MM_NEXTI, mm)) {
            Val keep = c, next;
            Val prev = it;
            vm_callv(v, mm, keep, &prev, 1, &next);
            if (next.isNull()) { done = true; return; }
            Val value;
            if (!vm_get(v, keep, next, value, GF_NONE)) vm_raise_str(v, "_nexti returned an invalid idx");
            R[a + 1] = next;
            R[a + 2] = next;
            R[a + 3] = std::move(value);
            return;
        }
        if (c._type == OT_INSTANCE) vm_raise_str(v, "_nexti failed");
        SQClass* cls = V_CLASS(c);
        int n = it.isNull() ? 0 : V_INT(it);
        int s = table_next(cls->members, n);
        if (s < 0) { done = true; return; }
        Val key = table_slot_key(cls->members, s);
        Val value;
        if (c._type == OT_CLASS) class_get(cls, key, value);
        else instance_get(V_INST(c), key, value);
        R[a + 2] = std::move(key);
        R[a + 3] = std::move(value);
        R[a + 1].setInt(s + 1);
        return;
    }
    default: break;
    }
    vm_raisef(v, "cannot iterate %s", type_name(c._type));
}
