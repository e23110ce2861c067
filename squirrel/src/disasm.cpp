// The listing behind `sq -d`: one line per instruction with its source line,
// operands and, for constant operands and jumps, what they refer to.
#include "sqdisasm.h"

#include <string>

#include "opcodes.h"
#include "state.h"

namespace {

// listFunction indexes this table by the opcode's numeric value, so its order has to match the
// OpCode enum.
const char* const kOpNames[] = {
#define X(n) #n,
    SQ_OPCODES(X)
#undef X
};

std::string constText(const Val& k) {
    char buf[64];
    switch (k._type) {
    case OT_INTEGER: std::snprintf(buf, sizeof buf, "%d", (int)V_INT(k)); return buf;
    // Nine significant digits are enough to tell any two 32-bit floats apart, so constants that
    // differ only in the last bit still print differently.
    case OT_FLOAT: std::snprintf(buf, sizeof buf, "%.9g", (double)V_FLT(k)); return buf;
    case OT_BOOL: return V_INT(k) ? "true" : "false";
    case OT_NULL: return "null";
    case OT_STRING: return "\"" + std::string(V_STR(k)->data, (size_t)V_STR(k)->len) + "\"";
    default: return type_name(k._type);
    }
}

// Which operand of an instruction names a constant (0 none, 'b' or 'c').
char constOperand(OpCode op) {
    switch (op) {
    case OP_LOADK: case OP_SETK: case OP_JCMPK: return 'b';
    case OP_GETK: case OP_SELFK: case OP_ADDK: case OP_SUBK: case OP_MULK: case OP_DIVK: case OP_MODK: case OP_KADD: case OP_KSUB:
    case OP_KMUL: case OP_KDIV: case OP_BANDK: case OP_BORK: case OP_BXORK: case OP_SHLK: case OP_SHRK: case OP_USHRK:
        return 'c';
    default: return 0;
    }
}

// These opcodes carry a signed offset that listFunction turns into a target. An opcode left out
// here still lists, but without its "to" note.
bool isJump(OpCode op) {
    return op == OP_JMP || op == OP_JZ || op == OP_JNZ || op == OP_FOREACH || op == OP_PUSHTRAP;
}

void listFunction(const SQFunctionProto* p, std::FILE* out, const std::string& path) {
    std::string name = p->name._type == OT_STRING ? V_STR(p->name)->data : "(anonymous)";
    std::fprintf(out, "function %s%s  line %d  params %d%s  registers %d  constants %zu\n", path.c_str(),
                 name.c_str(), p->firstLine, p->nparams, p->varargs ? "+..." : "", p->stacksize, p->consts.size());
    for (size_t pc = 0; pc < p->code.size(); pc++) {
        const Instr& i = p->code[pc];
        std::string note;
        // An opcode value outside the table gets no note and prints as "?", which keeps kOpNames
        // from being read past its end.
        if (i.op < OP__COUNT) {
            if (char w = constOperand(i.op)) {
                unsigned k = w == 'b' ? i.b : i.c;
                // A constant index past the end of the pool leaves the note empty instead of
                // reading out of bounds.
                if (k < p->consts.size()) note = "; " + constText(p->consts[k]);
            } else if (i.op == OP_LOADINT) {
                note = "; " + std::to_string(i.sbx());
            }
            // Offsets count from the instruction after the jump, the inverse of
            // FuncState::patchTo: a jump at pc 4 holding 5 lists as "to 10".
            if (isJump(i.op)) note = "; to " + std::to_string((long)pc + 1 + i.sbx());
        }
        std::fprintf(out, "  %4zu [%4d] %-10s x=%u a=%u b=%u c=%u %s\n", pc, p->lineAt((int)pc),
                     i.op < OP__COUNT ? kOpNames[i.op] : "?", i.x, i.a, i.b, i.c, note.c_str());
    }
    // Nested functions follow their parent's whole listing, depth first, with the enclosing names
    // as a prefix, as in "main/outer/inner".
    for (size_t c = 0; c < p->children.size(); c++)
        listFunction(p->children[c], out, path + name + "/");
}

}  // namespace

SQRESULT sq_disassemble(HSQUIRRELVM v, SQInteger idx, std::FILE* out) {
    int at = v->top + (int)idx;
    // Only negative, top-relative indices are accepted: with top at 5, -1 selects slot 4, while 0
    // or -6 returns SQ_ERROR, as does a slot that holds no closure.
    if (idx >= 0 || at < 0 || at >= v->top || v->stack[at]._type != OT_CLOSURE) return SQ_ERROR;
    listFunction(V_CLOSURE(v->stack[at])->proto, out, "");
    return SQ_OK;
}
