// The closure reader trusts nothing: truncated, corrupted and hand-made byte
// strings either load a function that runs safely or fail with SQ_ERROR and
// the stack as it was; the verifier refuses each kind of out-of-range operand.
#include <gtest/gtest.h>

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "bytecode_budget.h"
#include "bytecode_test_util.h"

using namespace bctest;

namespace {

// Exercises most of the format: nested functions, outers, defaults, classes,
// generators, foreach, try/catch, array literals, bound environments, enums.
const char* const kFixture = R"(
enum Colour { red, green = 5, blue }
const Greeting = "hi";
local function counter(start = 10) {
    local n = start;
    return function() { return n++; }
}
class Point {
    x = 0; y = 0;
    constructor(a, b) { x = a; y = b; }
    function len2() { return x * x + y * y; }
}
function gen(n) { for (local i = 0; i < n; i++) yield i * 2; }
local c = counter();
local parts = [c(), c(), Point(3, 4).len2(), Colour.blue, Greeting];
foreach (i, v in gen(3)) parts.append(v);
try { throw "oops"; } catch (e) { parts.append(e); }
local env = { k = 7 };
local f = function() { return k; }.bindenv(env);
parts.append(f());
local s = "";
foreach (p in parts) s += p + ",";
print(s + "\n");
return parts.len();
)";

// Each call compiles the fixture in a VM of its own that is gone before the bytes are used, so a
// loading VM shares no state with the one that wrote them. EXPECT is used because ASSERT cannot
// leave a function that returns a value.
std::string FixtureBytes() {
    Vm vm;
    std::string bytes, err;
    EXPECT_TRUE(vm.Compile(kFixture, bytes, err)) << err;
    return bytes;
}

// Loads through the public API; checks the stack discipline either way.
bool LoadPublic(Vm& vm, const std::string& bytes, size_t chunk = (size_t)-1) {
    SQInteger top = sq_gettop(vm.v);
    Source src{bytes, 0, chunk};
    bool ok = SQ_SUCCEEDED(sq_readclosure(vm.v, ReadSource, &src));
    EXPECT_EQ(sq_gettop(vm.v), top + (ok ? 1 : 0));
    return ok;
}

TEST(BytecodeRead, FixtureRunsAfterARoundTrip) {
    std::string bytes = FixtureBytes();
    Vm vm;
    ASSERT_TRUE(LoadPublic(vm, bytes, 1));  // one byte per read call
    EXPECT_TRUE(vm.Call());
    // Two counter calls give 10 and 11, 3 * 3 + 4 * 4 gives 25, and gen(3) gives 0, 2, 4.
    // Colour.blue is 1, not 6: `green = 5` leaves the automatic count alone, which stood at 1
    // after red. The 7 is read through the bound environment.
    EXPECT_EQ(vm.output.out, "10,11,25,1,hi,0,2,4,oops,7,\n");
}

TEST(BytecodeRead, EveryTruncationFailsCleanly) {
    std::string bytes = FixtureBytes();
    Vm vm;
    // Covers the lengths 0 to size - 1. One VM serves for all of them, so constants left behind by
    // a failed load would still be there for the check after the loop.
    for (size_t n = 0; n < bytes.size(); n++) {
        std::string cut = bytes.substr(0, n);
        EXPECT_FALSE(LoadPublic(vm, cut)) << "prefix of " << n << " bytes loaded";
    }
    // a failed load declares no constants
    sq_pushconsttable(vm.v);
    // The fixture declares an enum and a constant, so an empty table shows that declarations are
    // applied once the whole closure has been accepted, not while it is being read.
    EXPECT_EQ(sq_getsize(vm.v, -1), 0);
    sq_pop(vm.v, 1);
}

size_t HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    // uordblks covers blocks inside the malloc arenas and hblkhd the large ones mapped separately,
    // so a single huge string may show up just in the second. The figure is for the whole process.
    return m.uordblks + m.hblkhd;
}
// Loaded code also stops when the heap grows past the budget's limit.
struct HeapBudget {
    // The hook is global state read by Tick, so the destructor takes it away again; a test that
    // declares no HeapBudget runs on the step count alone.
    HeapBudget() { bytecode_budget::AllocatedBytes() = HeapInUse; }
    ~HeapBudget() { bytecode_budget::AllocatedBytes() = nullptr; }
};

TEST(BytecodeRead, SingleByteCorruptionsFailOrRunSafely) {
    HeapBudget heap;
    std::string bytes = FixtureBytes();
    // The masks flip the lowest bit, the highest bit and all eight bits of a byte. For a byte 0x05
    // they give 0x04, 0x85 and 0xFA.
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
        for (size_t at = 0; at < bytes.size(); at++) {
            std::string bad = bytes;
            bad[at] = (char)(bad[at] ^ mask);
            Vm vm;
            // The result tells that the tick could be inserted and the call came back. Whether the
            // script raised an error is not looked at, since stopping at the 200-step limit is a
            // proper end too.
            if (LoadPublic(vm, bad)) EXPECT_TRUE(bytecode_budget::RunLimited(vm.v, 200));
        }
    }
}

// Inputs the fuzz target stopped on (bytecode_regressions/*.bin); each must
// fail cleanly or run to its end within the step and memory budget.
TEST(BytecodeRead, FuzzFindingsFailOrRunSafely) {
    namespace fs = std::filesystem;
    HeapBudget heap;
    fs::path dir = fs::path(__FILE__).parent_path() / "bytecode_regressions";
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        Vm vm;
        SCOPED_TRACE(e.path().filename().string());
        if (LoadPublic(vm, ss.str())) EXPECT_TRUE(bytecode_budget::RunLimited(vm.v, 200));
    }
}

TEST(BytecodeRead, FailureLeavesTheErrorMessage) {
    Vm vm;
    ASSERT_FALSE(LoadPublic(vm, "SQBC"));
    sq_getlasterror(vm.v);
    const SQChar* msg = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(vm.v, -1, &msg)));
    EXPECT_STREQ(msg, "invalid bytecode: truncated bytecode");
}

// ---- hand-made byte strings -------------------------------------------------------------
struct Bytes {
    std::string s;
    Bytes& u8(uint8_t v) { s.push_back((char)v); return *this; }
    // Low byte first, and u32 likewise sends its low half first: 0x10000 goes out as 00 00 01 00.
    Bytes& u16(uint16_t v) { return u8((uint8_t)v).u8((uint8_t)(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16((uint16_t)v).u16((uint16_t)(v >> 16)); }
    Bytes& raw(const std::string& r) { s += r; return *this; }
    // An instruction takes eight bytes: op, then x, then a, b and c as 16-bit values. x comes
    // second in the stream though it is the last parameter here.
    Bytes& instr(OpCode op, uint16_t a = 0, uint16_t b = 0, uint16_t c = 0, uint8_t x = 0) {
        return u8(op).u8(x).u16(a).u16(b).u16(c);
    }
};

// The header of a real serialised closure: magic, version, sizes, instruction set.
std::string Header() { return FixtureBytes().substr(0, 14); }

// A function of one register that returns null; `code` replaces its count and instructions.
Bytes MinimalFunction(std::function<void(Bytes&)> code = nullptr) {
    Bytes b;
    b.raw(Header()).u8(0).u8(0).u32(1);  // name, source, first line
    // The one parameter is `this`, which takes the one register, so register 1 is already outside
    // this frame, and with no constants index 0 does not exist. Cases below rely on both.
    b.u32(1).u32(0).u32(1).u8(0);        // parameters, defaults, registers, flags
    b.u32(0);                            // constants
    if (code) code(b);
    else b.u32(1).instr(OP_RETURN);
    b.u32(0).u32(0).u32(0).u32(0).u32(0);  // outers, locals, lines, default registers, children
    b.u32(0).u32(0);                       // closure defaults, constant declarations
    return b;
}

TEST(BytecodeRead, MinimalFunctionLoads) {
    Vm vm;
    ASSERT_TRUE(LoadPublic(vm, MinimalFunction().s));
    EXPECT_TRUE(vm.Call());
}

struct ByteCase {
    const char* what;
    std::function<std::string()> bytes;
    const char* message;
};

TEST(BytecodeRead, HandMadeInputsAreRefused) {
    std::string hdr = Header();
    auto patched = [&](size_t at, uint8_t v) {
        // Starts from input that MinimalFunctionLoads shows to be valid, so the changed byte alone
        // is to blame for the refusal. The offsets used below are 0 for the magic, 4 version, 6
        // integer size, 7 float size and 10 instruction set.
        std::string s = MinimalFunction().s;
        s[at] = (char)v;
        return s;
    };
    // An instruction count of 0x7FFFFFFF is refused by a limit, while 1 << 20 passes that limit
    // and fails because the bytes run out. The jump at instruction 0 has a negative offset, and
    // targets count from pc + 1, so it lands before the code.
    const ByteCase cases[] = {
        {"empty input", [] { return std::string(); }, "truncated bytecode"},
        {"wrong magic", [&] { return patched(0, 'X'); }, "not bytecode"},
        {"other version", [&] { return patched(4, 99); }, "unsupported bytecode version"},
        {"other integer size", [&] { return patched(6, 8); }, "other number sizes"},
        {"other float size", [&] { return patched(7, 8); }, "other number sizes"},
        {"other instruction set", [&] { return patched(10, (uint8_t)(hdr[10] ^ 1)); }, "another instruction set"},
        {"string longer than the stream", [&] { return Bytes().raw(hdr).u8(5).u32(1000).raw("abc").s; }, "truncated"},
        {"huge string length", [&] { return Bytes().raw(hdr).u8(5).u32(0xFFFFFFFF).s; }, "too many string bytes"},
        {"huge instruction count",
         [] { return MinimalFunction([](Bytes& b) { b.u32(0x7FFFFFFF); }).s; }, "too many instructions"},
        {"instruction count beyond the stream",
         [] { return MinimalFunction([](Bytes& b) { b.u32(1u << 20).instr(OP_RETURN); }).s; }, "truncated"},
        {"no instructions", [] { return MinimalFunction([](Bytes& b) { b.u32(0); }).s; }, "invalid code size"},
        {"unknown value tag", [&] { return Bytes().raw(hdr).u8(42).s; }, "invalid value tag"},
        {"huge register count",
         [&] { return Bytes().raw(hdr).u8(0).u8(0).u32(1).u32(1).u32(0).u32(0x10000).s; }, "too many registers"},
        {"unknown opcode", [] { return MinimalFunction([](Bytes& b) { b.u32(1).instr((OpCode)250); }).s; }, "unknown opcode"},
        {"jump before the code",
         [] { return MinimalFunction([](Bytes& b) { b.u32(2).instr(OP_JMP, 0, 0xFFFD, 0xFFFF).instr(OP_RETURN); }).s; },
         "jump out of range"},
        {"register beyond the frame",
         [] { return MinimalFunction([](Bytes& b) { b.u32(2).instr(OP_LOADNULL, 1, 1).instr(OP_RETURN); }).s; },
         "out of range"},
        {"constant that does not exist",
         [] { return MinimalFunction([](Bytes& b) { b.u32(2).instr(OP_LOADK, 0, 0).instr(OP_RETURN); }).s; },
         "constant index out of range"},
        {"code that runs off its end",
         [] { return MinimalFunction([](Bytes& b) { b.u32(1).instr(OP_LOADNULL, 0, 1); }).s; }, "runs past"},
    };
    for (const ByteCase& c : cases) {
        Vm vm;
        std::string err;
        EXPECT_FALSE(Load(vm, c.bytes(), err)) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
}

TEST(BytecodeRead, ReadsExactlyOneClosure) {
    std::string one = MinimalFunction().s;
    Vm vm;
    std::string err;
    size_t consumed = 0;
    // The extra text stands for whatever else a stream may hold after the closure. consumed must
    // equal the closure's own size, so a reader that fetched ahead would fail here.
    ASSERT_TRUE(Load(vm, one + "next value", err, &consumed)) << err;
    EXPECT_EQ(consumed, one.size());
}

// ---- the verifier on compiled functions with one operand broken ----------------------
SQFunctionProto* Child(SQFunctionProto* p, size_t k = 0) { return p->children.at(k); }
// Returns the first match, or -1 if there is none. The cases below use the result as an index, so
// their source must compile to the opcode they look for.
int Find(const SQFunctionProto* p, OpCode op) {
    for (size_t i = 0; i < p->code.size(); i++)
        if (p->code[i].op == op) return (int)i;
    return -1;
}

struct VerifyCase {
    const char* what;
    const char* source;
    std::function<void(SQFunctionProto*)> breakIt;
    const char* message;
};

TEST(BytecodeVerify, RefusesEachOutOfRangeOperand) {
    // Many cases pick the nearest value that is out of range: stacksize for a register,
    // consts.size() for a constant. The SELFK case uses stacksize - 1, a valid register by itself,
    // because the instruction also needs the one after it for `this`.
    const VerifyCase cases[] = {
        {"forward jump past the end", "local a = 1; while (a) a = 0;",
         [](SQFunctionProto* p) { p->code[Find(p, OP_JMP)].setsbx(1000); }, "jump out of range"},
        {"register at the stack size", "local a = 1, b = a;",
         [](SQFunctionProto* p) { p->code[Find(p, OP_MOVE)].a = (uint16_t)p->stacksize; }, "register"},
        {"constant index", "local s = \"text\";",
         [](SQFunctionProto* p) { p->code[Find(p, OP_LOADK)].b = (uint16_t)p->consts.size(); }, "constant index"},
        {"compared constant", "local a = 1; if (a < 2) a = 3;",
         [](SQFunctionProto* p) { p->code[Find(p, OP_JCMPK)].b = (uint16_t)p->consts.size(); }, "constant index"},
        {"this register of a method call beyond the frame", "local o = {}; o.f();",
         [](SQFunctionProto* p) { p->code[Find(p, OP_SELFK)].a = (uint16_t)(p->stacksize - 1); }, "out of range"},
        {"arithmetic constant", "local a = 1; a = a * 3;",
         [](SQFunctionProto* p) { p->code[Find(p, OP_MULK)].c = (uint16_t)p->consts.size(); }, "constant index"},
        {"unknown opcode", "local a = 1;", [](SQFunctionProto* p) { p->code[0].op = OP__COUNT; }, "unknown opcode"},
        {"child index", "local f = function() {};",
         [](SQFunctionProto* p) { p->code[Find(p, OP_CLOSURE)].b = 5; }, "function index"},
        {"outer index", "local a = 1; local f = function() { return a; };",
         [](SQFunctionProto* p) { Child(p)->code[Find(Child(p), OP_GETOUTER)].b = 3; }, "outer index"},
        {"outer beyond the parent's registers", "local a = 1; local f = function() { return a; };",
         [](SQFunctionProto* p) { Child(p)->outers[0].index = p->stacksize; }, "outer variable out of range"},
        {"free variables at top level", "local a = 1; local f = function() { return a; };",
         [](SQFunctionProto* p) { p->outers = Child(p)->outers; }, "free variables"},
        {"flag out of range", "local a = 1; return a;",
         [](SQFunctionProto* p) { p->code[Find(p, OP_RETURN)].x = 7; }, "invalid flag"},
        {"append to something that is not a new array", "local a = [1];",
         [](SQFunctionProto* p) { p->code[Find(p, OP_NEWARRAY)].op = OP_LOADNULL; }, "append"},
        {"iterator register overwritten", "foreach (x in [1]) {}",
         [](SQFunctionProto* p) {
             // The instruction before the loop head is expected to clear the iterator register; it
             // is swapped for an integer load into the same register. With another opcode there
             // the code stays unchanged, still verifies, and the EXPECT_FALSE below reports it.
             int k = Find(p, OP_FOREACH);
             p->code[k - 1] = p->code[k - 1].op == OP_LOADNULL ? Instr{OP_LOADINT, 0, p->code[k - 1].a, 0xFFF0, 0xFFFF}
                                                              : p->code[k - 1];
         },
         "iteration"},
        {"array register a nested function can write", "local x = 1; local a = [x, function() { return x; }];",
         [](SQFunctionProto* p) { Child(p)->outers[0].index = p->code[Find(p, OP_NEWARRAY)].a; }, "append"},
        {"iterator register a nested function can write", "local x = [1]; foreach (v in x) { local f = function() { return x; }; }",
         [](SQFunctionProto* p) { Child(p)->outers[0].index = p->code[Find(p, OP_FOREACH)].a + 1; }, "iteration"},
        {"container register a nested function can write", "local x = [1]; foreach (v in x) { local f = function() { return x; }; }",
         [](SQFunctionProto* p) { Child(p)->outers[0].index = p->code[Find(p, OP_FOREACH)].a; }, "iteration"},
        {"environment bound to something that is not a new closure", "local e = {}; local f = function[e]() {};",
         [](SQFunctionProto* p) { p->code[Find(p, OP_CLOSURE)].op = OP_LOADROOT; }, "environment"},
        {"more handlers removed than installed", "try { local a = 1; } catch (e) {}",
         [](SQFunctionProto* p) { p->code[Find(p, OP_POPTRAP)].b = 2; }, "more exception handlers removed"},
        {"handler outside the code", "try { local a = 1; } catch (e) {}",
         [](SQFunctionProto* p) { p->code[Find(p, OP_PUSHTRAP)].setsbx(-100); }, "jump out of range"},
        {"call without this", "print(1);", [](SQFunctionProto* p) { p->code[Find(p, OP_CALL)].b = 0; }, "call registers"},
        {"call arguments beyond the frame", "print(1);",
         [](SQFunctionProto* p) { p->code[Find(p, OP_CALL)].b = (uint16_t)p->stacksize; }, "call registers"},
        {"defaults without registers", "local f = function(a = 1) {};",
         [](SQFunctionProto* p) { p->code[Find(p, OP_CLOSURE)].c = NOREG; }, "default parameter registers"},
        {"local variable register", "local a = 1;",
         [](SQFunctionProto* p) { p->locals[0].reg = p->stacksize; }, "local variable out of range"},
        {"local variable range", "local a = 1;",
         [](SQFunctionProto* p) { p->locals[0].endpc = (int)p->code.size() + 1; }, "local variable out of range"},
        {"line information", "local a = 1;", [](SQFunctionProto* p) { p->lines[0].pc = -1; }, "line information"},
        {"no final return", "local a = 1;", [](SQFunctionProto* p) { p->code.back() = Instr{OP_LOADNULL, 0, 0, 1, 0}; }, "runs past"},
        {"comparison without its jump", "local a = 1, b = 2; if (a < b) a = 3;",
         [](SQFunctionProto* p) { p->code[Find(p, OP_JCMP) + 1].op = OP_LOADNULL; }, "jump"},
        {"constant comparison without its jump", "local a = 1; if (a < 2) a = 3;",
         [](SQFunctionProto* p) { p->code[Find(p, OP_JCMPK) + 1].op = OP_LOADNULL; }, "jump"},
        {"tail call as the last instruction", "function f() { return g(); }",
         [](SQFunctionProto* p) {
             SQFunctionProto* f = Child(p);
             f->code.resize((size_t)Find(f, OP_TAILCALL) + 1);  // a call of a native falls through
             // The debug ranges must end within the shortened code, or the verifier could refuse
             // them first with another message. A local ending at 7 in code cut to 5 instructions
             // now ends at 5.
             for (LocalInfo& l : f->locals) l.endpc = std::min(l.endpc, (int)f->code.size());
             for (LineInfo& l : f->lines) l.pc = std::min(l.pc, (int)f->code.size());
         },
         "runs past"},
        {"registers too few for the parameters", "local f = function(a, b) {};",
         [](SQFunctionProto* p) { Child(p)->stacksize = 2; }, "invalid parameter count"},
        {"tail call inside a try block", "function f() { return g(); }",
         [](SQFunctionProto* p) {
             SQFunctionProto* f = Child(p);
             int k = Find(f, OP_TAILCALL);
             ASSERT_GE(k, 0);
             Instr push{OP_PUSHTRAP, 0, 0, 0, 0};
             // Jumps count from the next instruction. Five instructions with the tail call at 3
             // give 5 - 3 - 1 = 1; after the insertion at 3 the target is 3 + 1 + 1 = 5, the last
             // of the now six instructions. The size is read before the insertion.
             push.setsbx((int)f->code.size() - k - 1);  // handler: the final return
             f->code.insert(f->code.begin() + k, push);
         },
         "tail call inside a try block"},
    };
    for (const VerifyCase& c : cases) {
        Vm vm;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(vm.v, c.source, -1, "case.nut", SQFalse))) << c.what;
        // The compiler has pushed the closure, so it is just below the top. breakIt alters its
        // prototype in place, which is why each case gets its own VM.
        SQClosure* cl = V_CLOSURE(vm.v->stack[vm.v->top - 1]);
        std::string err;
        // Passing here first proves that the source compiles to valid code, so the refusal after
        // breakIt comes from the one change.
        ASSERT_TRUE(bytecode_verify(cl->proto, nullptr, err)) << c.what << " before breaking it: " << err;
        c.breakIt(cl->proto);
        EXPECT_FALSE(bytecode_verify(cl->proto, nullptr, err)) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        // the writer refuses what the reader would
        std::string out;
        EXPECT_FALSE(bytecode_write(vm.v->ss, cl, out, err)) << c.what;
    }
}

// Many jump targets times many registers whose kind is tracked: refused before
// the analysis allocates its states.
TEST(BytecodeVerify, RefusesFunctionsTooLargeToAnalyse) {
    Vm vm;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(vm.v, "local a = 1;", -1, "case.nut", SQFalse)));
    SQFunctionProto* p = V_CLOSURE(vm.v->stack[vm.v->top - 1])->proto;
    const int regs = 40000, targets = 2000;
    // Register 0 plus registers 1 to 40000. With two instructions for each of the 40000, 2000
    // jumps and a return the function has 82001 instructions, and 2000 targets times 40000
    // registers make 80 million entries to track.
    p->stacksize = regs + 1;
    p->code.clear();
    p->locals.clear();
    // The old local and line records describe the replaced code and could be refused for their
    // ranges before the size of the analysis is considered.
    p->lines.clear();
    for (int r = 1; r <= regs; r++) {
        p->code.push_back(Instr{OP_NEWARRAY, 0, (uint16_t)r, 0, 0});
        // The append requires a register known to hold a new array, so each of the 40000 registers
        // is one whose kind has to be tracked.
        p->code.push_back(Instr{OP_APPEND, 0, (uint16_t)r, (uint16_t)r, 0});
    }
    for (int t = 0; t < targets; t++) p->code.push_back(Instr{OP_JMP, 0, 0, 0, 0});  // each lands on the next
    p->code.push_back(Instr{OP_RETURN, 0, 0, 0, 0});
    std::string err;
    EXPECT_FALSE(bytecode_verify(p, nullptr, err));
    EXPECT_NE(err.find("too complex to verify"), std::string::npos) << err;
}

// ---- what cannot be written ------------------------------------------------------------
SQInteger WriteTo(SQUserPointer up, SQUserPointer p, SQInteger n) {
    static_cast<std::string*>(up)->append(static_cast<const char*>(p), (size_t)n);
    return n;
}
SQInteger WriteShort(SQUserPointer, SQUserPointer, SQInteger n) { return n - 1; }

TEST(BytecodeWrite, RefusesWhatCannotBeSerialised) {
    struct Case {
        const char* what;
        const char* pushes;  // script returning the value to write
        SQWRITEFUNC writer;
        const char* message;
    };
    // The third script puts an array in the constant table and compiles `return Arr` afterwards,
    // at run time, so the array becomes a constant of the compiled function and the writer meets a
    // type it has no form for.
    const Case cases[] = {
        {"closure with free variables", "local a = 1; return function() { return a; };", WriteTo,
         "free variables"},
        {"native function", "return print;", WriteTo, "not a closure"},
        {"constant of another type", "getconsttable().Arr <- [1]; return compilestring(\"return Arr\");", WriteTo,
         "constant of type array"},
        {"short write", "return function() {};", WriteShort, "write error"},
    };
    for (const Case& c : cases) {
        Vm vm;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(vm.v, c.pushes, -1, "case.nut", SQFalse))) << c.what;
        sq_pushroottable(vm.v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(vm.v, 1, SQTrue, SQFalse))) << c.what;
        // Taken with the value to write already on the stack, so the check covers that a failed
        // write neither pops that value nor leaves anything of its own.
        SQInteger top = sq_gettop(vm.v);
        std::string out;
        EXPECT_TRUE(SQ_FAILED(sq_writeclosure(vm.v, c.writer, &out))) << c.what;
        EXPECT_EQ(sq_gettop(vm.v), top) << c.what;
        sq_getlasterror(vm.v);
        const SQChar* msg = "";
        sq_getstring(vm.v, -1, &msg);
        EXPECT_NE(std::string(msg).find(c.message), std::string::npos) << c.what << ": " << msg;
    }
}

TEST(BytecodeWrite, ConstantDeclarationsTravelWithTheCode) {
    std::string bytes, err;
    {
        Vm writer;
        ASSERT_TRUE(writer.Compile("enum E { a = 3 } const K = \"k\"; print(getconsttable().E.a + K);", bytes, err))
            << err;
    }
    Vm reader;
    // The writing VM is gone and this one starts without E. The script looks E up in the constant
    // table at run time, so printing 3 requires that loading declared the enum.
    ASSERT_TRUE(LoadPublic(reader, bytes));
    EXPECT_TRUE(reader.Call());
    EXPECT_EQ(reader.output.out, "3k");
}

}  // namespace
