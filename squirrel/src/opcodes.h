// The instruction set.
//
// Register machine: each frame owns a window of the thread's stack; register 0
// is `this`, registers 1..nparams-1 the parameters, then locals and temporaries.
// An instruction is 8 bytes: opcode, a small flag byte `x`, and three 16-bit
// operands a, b, c. Jump offsets use b and c together as one signed 32-bit
// value (`sbx`), relative to the instruction after the jump.
//
// R[n]: register n of the frame. K[n]: constant n of the prototype.
#pragma once
#include <cstdint>

#define SQ_OPCODES(X)                                                                              \
    X(LOADK)      /* R[a] = K[b]                                                          */       \
    X(LOADINT)    /* R[a] = sbx as an integer                                              */       \
    X(LOADNULL)   /* R[a .. a+b-1] = null                                                  */       \
    X(LOADBOOL)   /* R[a] = (b != 0)                                                       */       \
    X(MOVE)       /* R[a] = R[b]                                                           */       \
    X(LOADROOT)   /* R[a] = the root table of the running closure                         */       \
    X(LOADCONSTT) /* R[a] = the constant table                                             */       \
    X(GETOUTER)   /* R[a] = outer b                                                        */       \
    X(SETOUTER)   /* outer a = R[b]                                                        */       \
    X(GET)        /* R[a] = R[b][R[c]]                                                     */       \
    X(GETK)       /* R[a] = R[b][K[c]]; x=1: R[b] is the implicit this, fall back to root  */       \
    X(SELF)       /* R[a+1] = R[b], then R[a] = R[b][R[c]] as GET: a method and its this   */       \
    X(SELFK)      /* R[a+1] = R[b], then R[a] = R[b][K[c]] as GETK                        */       \
    X(SET)        /* R[a][R[b]] = R[c]                                                     */       \
    X(SETK)       /* R[a][K[b]] = R[c]; x=1: implicit this, fall back to root             */       \
    X(NEWSLOT)    /* R[a][R[b]] <- R[c]                                                    */       \
    X(NEWMEMBER)  /* class R[a]: member R[b] = R[c]; x bit0 static, bit1 attributes in R[b-1] */    \
    X(DELETE)     /* R[a] = delete R[b][R[c]]                                              */       \
    X(ADD) X(SUB) X(MUL) X(DIV) X(MOD) /* R[a] = R[b] op R[c]                              */       \
    X(ADDK)       /* R[a] = R[b] + K[c] (increments and constant operands)                 */       \
    X(SUBK)       /* R[a] = R[b] - K[c]                                                    */       \
    X(MULK) X(DIVK) X(MODK) /* R[a] = R[b] op K[c]                                         */       \
    X(KADD) X(KSUB) X(KMUL) X(KDIV) /* R[a] = K[c] op R[b]: the constant is the left operand */     \
    X(BAND) X(BOR) X(BXOR) X(SHL) X(SHR) X(USHR)                                                    \
    X(BANDK) X(BORK) X(BXORK) X(SHLK) X(SHRK) X(USHRK) /* R[a] = R[b] op K[c]               */       \
    X(EQ) X(NE) X(LT) X(LE) X(GT) X(GE) X(CMP3) /* R[a] = R[b] op R[c]                      */       \
    X(NOT)        /* R[a] = !R[b]                                                          */       \
    X(NEG)        /* R[a] = -R[b]                                                          */       \
    X(BNOT)       /* R[a] = ~R[b]                                                          */       \
    X(TYPEOF)     /* R[a] = typeof R[b]                                                    */       \
    X(CLONE)      /* R[a] = clone R[b]                                                     */       \
    X(IN)         /* R[a] = R[b] in R[c]                                                   */       \
    X(INSTANCEOF) /* R[a] = R[b] instanceof R[c]                                           */       \
    X(JMP)        /* pc += sbx                                                             */       \
    X(JZ)         /* if (!R[a]) pc += sbx                                                  */       \
    X(JNZ)        /* if (R[a]) pc += sbx                                                   */       \
    X(JCMP)       /* compare R[a] with R[b] (x: 0 <, 1 <=, 2 >, 3 >=, 4 ==, 5 !=); the next  */      \
                  /* instruction is a JMP taken when the comparison is false, skipped otherwise; */ \
                  /* with x bit 3 (kJumpWhenHolds) the JMP is taken when it holds instead     */   \
    X(JCMPK)      /* as JCMP, comparing R[a] with K[b]                                      */      \
    X(NEWTABLE)   /* R[a] = {} with room for b slots                                       */       \
    X(NEWARRAY)   /* R[a] = [] with room for b elements                                    */       \
    X(APPEND)     /* R[a].append(R[b])                                                     */       \
    X(NEWCLASS)   /* R[a] = class; base R[b] if b != NOREG, attributes R[c] if c != NOREG  */       \
    X(CLOSURE)    /* R[a] = closure of child prototype b                                   */       \
    X(CALL)       /* R[c] = R[a](R[a+1] .. R[a+b]); R[a+1] is this, b counts it            */       \
    X(TAILCALL)   /* return R[a](R[a+1] .. R[a+b])                                         */       \
    X(RETURN)     /* return R[a] (x=0: return null)                                        */       \
    X(YIELD)      /* suspend the generator; yields R[a] (x=0: null); resumes with null in R[a] */   \
    X(RESUME)     /* R[a] = resume R[b]                                                    */       \
    X(FOREACH)    /* iterate R[a]; R[a+1] iterator, R[a+2] key, R[a+3] value; done: pc += sbx */   \
    X(PUSHTRAP)   /* try: on error jump pc += sbx with the error in R[a]                   */       \
    X(POPTRAP)    /* drop b traps                                                          */       \
    X(THROW)      /* raise R[a]                                                            */       \
    X(CLOSE)      /* close outers at registers >= a                                        */       \
    X(GETBASE)    /* R[a] = base class of the running method                               */       \
    X(BINDENV)    /* R[a] = R[a] bound to the environment R[b]                             */

enum OpCode : uint8_t {
#define X(n) OP_##n,
    SQ_OPCODES(X)
#undef X
    OP__COUNT
};

struct Instr {
    OpCode op;
    uint8_t x;
    uint16_t a, b, c;
    int32_t sbx() const { return (int32_t)((uint32_t)b | ((uint32_t)c << 16)); }
    void setsbx(int32_t v) { b = (uint16_t)((uint32_t)v & 0xFFFF); c = (uint16_t)((uint32_t)v >> 16); }
};
static_assert(sizeof(Instr) == 8, "instructions are 8 bytes");

constexpr uint16_t NOREG = 0xFFFF;
constexpr uint8_t kJumpWhenHolds = 8;  // JCMP / JCMPK flag: jump when the comparison holds
