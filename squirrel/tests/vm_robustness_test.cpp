// The VM's own guarantees: sound results where the usual Squirrel behaviour is
// a fault, compile errors (never crashes) for any source, catchable errors for
// runaway recursion, the cycle collector running release hooks, and compiled
// shortcuts (constant operands, results written straight to locals) meaning
// what the plain instructions mean.
#include <gtest/gtest.h>

#include <cstdarg>
#include <random>
#include <string>
#include <vector>

#include "print_capture.h"
#include "squirrel.h"

namespace {

class VmRobust : public ::testing::Test {
protected:
    void SetUp() override {
        v = sq_open(1024);
        sq_setprintfunc(v, Print, Print);
        g_out = &out;
    }
    void TearDown() override {
        sq_close(v);
        g_out = nullptr;
    }
    // Runs a script; returns its printed output, or "compile error: ..." / "error: ...".
    std::string Run(const std::string& src) {
        out.clear();
        SQInteger top = sq_gettop(v);
        std::string result;
        if (SQ_FAILED(sq_compilebuffer(v, src.data(), (SQInteger)src.size(), "test", SQFalse))) {
            result = "compile error: " + LastError();
        } else {
            sq_pushroottable(v);
            if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse))) result = out + "error: " + LastError();
            else result = out;
        }
        sq_settop(v, top);
        return result;
    }
    std::string LastError() {
        sq_getlasterror(v);
        const SQChar* s = "";
        if (SQ_FAILED(sq_getstring(v, -1, &s))) s = "<not a string>";
        std::string r = s;
        sq_pop(v, 1);
        return r;
    }
    HSQUIRRELVM v = nullptr;
    std::string out;
};

TEST_F(VmRobust, ObviousFaultsHaveSoundResults) {
    struct Case {
        const char* src;
        const char* expected;
    } cases[] = {
        {"local m = -2147483647 - 1, d = -1; print(m / d)", "-2147483648"},
        {"local m = -2147483647 - 1, d = -1; print(m % d)", "0"},
        {"local z = 0; print(7 % z)", "error: modulo by zero"},
        {"local z = 0; local x = 5; x %= z; print(x)", "error: modulo by zero"},
        {"local z = 0; print(7 / z)", "error: division by zero"},
        {"print(1.5 % \"a\")", "error: arith op % on between 'float' and 'string'"},
        {"print(null % 1)", "error: arith op % on between 'null' and 'integer'"},
        {"array(-1)", "error: negative size"},
        {"[1].resize(-3)", "error: resizing to negative length"},
        {"print((1e20).tointeger() + \" \" + (-1e20).tointeger())", "2147483647 -2147483648"},
        {"print(\"99999999999\".tointeger())", "2147483647"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.src), c.expected) << c.src;
}

// The compiler gives constant operands their own instructions (either side
// of + - * /, the right of % and the bitwise operators, the right of a
// compare-and-jump) and folds operations on two numbers: each must mean what
// the same operation on registers does, metamethods, errors, wrapping and
// mixed types included.
TEST_F(VmRobust, ConstantOperandsMeanWhatRegisterOperandsDo) {
    const std::string setup =
        "class V { function _mul(o) { return \"mul \" + o; } function _add(o) { return \"add \" + o; }\n"
        "  function _sub(o) { return \"sub \" + o; } function _div(o) { return \"div \" + o; }\n"
        "  function _cmp(o) { return 5; } function _tostring() { return \"V\"; } }\n"
        "local v = V(), three = 3, one = 1, zero = 0, half = 0.5, tenth = 0.1, s = \"s\", nul = null, t = true;\n"
        "local function show(f) { try { print(f() + \"\\n\"); } catch (e) { print(\"error: \" + e + \"\\n\"); } }\n";
    struct Case {
        const char* constant;
        const char* registers;
    } cases[] = {
        {"v * 3", "v * three"},       {"3 * v", "three * v"},           {"3 - v", "three - v"},
        {"\"s\" + v", "s + v"},       {"v + \"s\"", "v + s"},           {"1 / v", "one / v"},
        {"0.5 * v", "half * v"},      {"v & 1", "v & one"},             {"\"s\" * 3", "s * three"},
        {"3 % v", "three % v"},       {"v % 3", "v % three"},           {"7 / 0", "7 / zero"},
        {"7 % 0", "7 % zero"},        {"-7 % 3", "-7 % three"},         {"-7 / 2", "-7 / (three - one)"},
        {"7 / 2.0", "7 / (half * 4)"}, {"1 << 33", "one << 33"},        {"-8 >> 1", "-8 >> one"},
        {"-8 >>> 28", "-8 >>> (three * 9 + one)"}, {"5 ^ 3", "5 ^ three"}, {"5 | 3", "5 | three"},
        {"half & 1", "half & one"},   {"1 - half", "one - half"},      {"2147483647 + 1", "2147483647 + one"},
        {"v > 0", "v > zero"},        {"v <= 0", "v <= zero"},          {"s < 1", "s < one"},
        {"nul < 1", "nul < one"},     {"v == null", "v == nul"},        {"t == 1", "t == one"},
        {"0.1 * 3 - 0.3", "tenth * three - 0.3"}, {"3 / 0.0", "three / (half - half)"},
        {"2147483647 * 2 + 3", "2147483647 * (three - one) + three"},
        {"1 == 1.0", "one == 1.0"},   {"s >= \"s\"", "s >= s"},         {"half != 0.5", "half != half"},
    };
    for (const Case& c : cases) {
        auto program = [&](const char* e) {
            return setup + "show(function() { return " + e + "; });\n" +
                   "show(function() { if (" + e + ") return \"yes\"; return \"no\"; });\n";
        };
        std::string expected = Run(program(c.registers));
        EXPECT_EQ(Run(program(c.constant)), expected) << c.constant;
        EXPECT_EQ(expected.find("error: the index"), std::string::npos) << expected;
        EXPECT_NE(expected.rfind("compile error", 0), 0u) << expected;
    }
}

// Results the compiler writes straight into the assigned local, a postfix
// increment whose old value nobody reads, and negated loop conditions.
TEST_F(VmRobust, LocalsAndConditionsKeepTheirMeaning) {
    struct Case {
        const char* src;
        const char* expected;
    } cases[] = {
        {"local t = {a = {b = 2}}; t = t.a; t = t.b; print(t)", "2"},
        {"local x = 5; try { x = x / 0; } catch (e) {} print(x)", "5"},
        {"local x = 1; local f = function() { throw \"e\"; }; try { x = f(); } catch (e) {} print(x)", "1"},
        {"local x = 1, y = 2; x = y = x + y; print(x + \" \" + y)", "3 3"},
        {"local x = 1, c = false; x = c ? 10 : 20; print(x)", "20"},
        {"local x = 1, c = null; x = c && c.missing; print(x)", "null"},
        {"local i = 0; i++; local j = i++; print(i + \" \" + j)", "2 1"},
        {"local i = 0, hits = 0; false && hits++; true || hits++; i++; print(i + \" \" + hits)", "1 0"},
        {"local x = 2; x = -x; x = !x; print(x)", "false"},
        {"local n = 0, done = false; while (!done) { n++; done = n == 3; } print(n)", "3"},
        {"local n = 0; for (local v = [1]; !(n > 2); n++) if (!v) break; print(n)", "3"},
        {"local s = \"\"; foreach (v in [0, 0.0, null, false, \"\", [], 1]) s += (!v ? \"f\" : \"t\"); print(s)",
         "ffffttt"},
        {"class V { n = 0; constructor(x) { n = x; } function _mul(o) { return V(n * o); }\n"
         "  function _add(o) { return V(n + o); } }\n"
         "local v = V(2), three = 3; for (local i = 0; i < 3; i++) { v = v * 3; v = v + three; } print(v.n)",
         "93"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.src), c.expected) << c.src;
}

// Loop conditions are compiled after the body (tested at the bottom); the
// debug hook must still see the lines in the order the source runs them.
TEST_F(VmRobust, LoopsReportTheirLinesToTheDebugHook) {
    const char* src =
        "local lines = [];\n"                                                           // 1
        "function hook(type, src, line, fname) { if (type == 'l') lines.push(line); }\n"  // 2
        "function work() {\n"                                                           // 3
        "    local s = 0;\n"                                                            // 4
        "    for (local i = 0;\n"                                                       // 5
        "         i < 3; i++) {\n"                                                      // 6
        "        if (i == 1) continue;\n"                                               // 7
        "        s += i;\n"                                                             // 8
        "    }\n"                                                                       // 9
        "    local j = 0;\n"                                                            // 10
        "    while (j < 4)\n"                                                           // 11
        "        j += 2;\n"                                                             // 12
        "    do {\n"                                                                    // 13
        "        j--;\n"                                                                // 14
        "    } while (j > 2)\n"                                                         // 15
        "    for (;;) { if (++j > 5) break; }\n"                                        // 16
        "    for (local k = 0; k < 2; k++) s++;\n"                                      // 17
        "    while (s > 100 && j)\n"                                                    // 18
        "    {\n"                                                                       // 19
        "        s--;\n"                                                                // 20
        "    }\n"                                                                       // 21
        "    return s;\n"                                                               // 22
        "}\n"                                                                           // 23
        "setdebughook(hook);\n"                                                         // 24
        "work();\n"                                                                     // 25
        "setdebughook(null);\n"                                                         // 26
        "local out = \"\";\n"
        "foreach (l in lines) out += l + \" \";\n"
        "print(out);\n";
    EXPECT_EQ(Run(src), "25 4 5 7 8 5 7 8 5 7 8 5 10 11 12 11 12 11 14 16 17 18 22 26 ");
}

// Conditions made of && / || chains jump straight to where the whole
// condition sends them, their comparisons fused: evaluation order, short
// circuits, values used outside conditions and NaN must stay as they were.
TEST_F(VmRobust, ShortCircuitConditionsKeepTheirMeaning) {
    const char* src =
        "local log = \"\";\n"
        "function t(name, v) { log += name; return v; }\n"
        "local xs = [-2, 0, 3, 7, 12], W = 10, nan = 0.0 / 0.0;\n"
        "foreach (x in xs) {\n"
        "    if (x < 0 || x > W) log += \"o\"; else log += \"i\";\n"
        "    if (x >= 0 && x <= W && x != 3) log += \"y\"; else log += \"n\";\n"
        "    if (t(\"a\", x > 0) && (t(\"b\", x < 5) || t(\"c\", x == 12))) log += \"Y\"; else log += \"N\";\n"
        "    if ((t(\"d\", x == 0) || t(\"e\", x == 7)) && t(\"f\", x != 0)) log += \"Y\"; else log += \"N\";\n"
        "    if (!(x > 1) && x < 1 || x == 3) log += \"!\"; else log += \".\";\n"
        "    log += (x < 3 || x > 6 ? \"T\" : \"F\") + (x > 3 && x < 6 ? \"T\" : \"F\");\n"
        "    local v = x > 0 && x;\n"
        "    log += v + \",\";\n"
        "}\n"
        "local i = 0, j = 10;\n"
        "while (i < 5 && j > 6) { i++; j--; }\n"
        "log += i + \":\" + j + \" \";\n"
        "for (local k = 0; k < 3 || k == 5; k += 1) { log += k; if (k == 2) k = 4; }\n"
        "for (local k = 0; k < 100 && t(\"L\", true); k++) if (k > 1) break;\n"
        "local n = 0;\n"
        "while (n < 10 || n == 11) { n++; if (n == 3) continue; if (n > 7) break; log += n; }\n"
        "log += (nan < 1 || nan > 1 ? \"c\" : \"u\") + (nan < 1 && nan >= 1 ? \"C\" : \"U\");\n"
        "print(log + \"\\n\");\n";
    EXPECT_EQ(Run(src), "onaNdeN!TFfalse,iyaNdfN!TFfalse,inabYdeN!FF3,iyabcNdefY.TF7,onabcYdeN.TF12,4:6 0125LLL124567cU\n");
}

TEST_F(VmRobust, MalformedSourceIsACompileErrorNeverACrash) {
    const std::string seed =
        "class A extends B { x = 1; static y = [1, {a = 2}]; constructor(p = 3, ...) { base.constructor(p) } }\n"
        "function f(a, b) { foreach (k, v in a) { switch (v) { case 1: break; default: continue } } return @(x) x }\n"
        "local t = { [\"k\"] = 0x1F, s = @\"verbatim\" }; try { throw t } catch (e) { yield e ? -e : ~e }\n"
        "enum E { a, b = 5 } const C = 2.5e3; while (i < 10 && !done || q) i += i++ * --j << 2 >>> 1\n";
    const char pieces[] = "(){}[];,.:?=+-*/%<>!&|^~@\"'\\#\n 0x1e.";
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; round++) {
        std::string s = seed;
        int edits = 1 + (int)(rng() % 8);
        for (int e = 0; e < edits; e++) {
            size_t at = rng() % (s.size() + 1);
            switch (rng() % 3) {
            case 0: s.insert(at, 1, pieces[rng() % (sizeof pieces - 1)]); break;
            case 1: if (at < s.size()) s.erase(at, 1 + rng() % 4); break;
            default: s = s.substr(0, at); break;
            }
        }
        SQInteger top = sq_gettop(v);
        sq_compilebuffer(v, s.data(), (SQInteger)s.size(), "fuzz", SQFalse);
        sq_settop(v, top);
    }
    // nesting far beyond any real script
    for (const char* open : {"(", "[", "{", "function(){", "-", "!", "a=", "if(1)"}) {
        std::string s = "local x = ";
        for (int i = 0; i < 20000; i++) s += open;
        std::string r = Run(s);
        EXPECT_EQ(r.rfind("compile error", 0), 0u) << open;
    }
}

TEST_F(VmRobust, RunawayRecursionIsCatchable) {
    EXPECT_EQ(Run("function f(n) { return f(n + 1) + 1 } try { f(0) } catch (e) print(e)"), "stack overflow");
    EXPECT_EQ(Run("function g() { g.call(this) } try { g() } catch (e) print(e)"), "Native stack overflow");
    EXPECT_EQ(Run("class S { function _tostring() { return \"\" + this } } try { \"\" + S() } catch (e) print(e)"),
              "Native stack overflow");
    EXPECT_EQ(Run("function s(n) { [2, 1].sort(function(a, b) { s(n); return 0 }) } try { s(0) } catch (e) print(e)"),
              "Native stack overflow");
    EXPECT_EQ(Run("function d(n) { return n == 0 ? 0 : 1 + d(n - 1) } print(d(20000))"), "20000");
}

// The sort works on a copy: what the comparator does to the array while it
// runs is overwritten by the sorted elements, and nothing it does can make the
// sort read past the end.
TEST_F(VmRobust, SortComparatorThatChangesTheArray) {
    EXPECT_EQ(Run("local c = [3, 1, 2]; c.sort(function(x, y) { c[0] = 9; return x <=> y }); "
                  "foreach (x in c) print(x)"),
              "123");
    EXPECT_EQ(Run("local c = [3, 1, 2]; c.sort(function(x, y) { c.clear(); return x <=> y }); "
                  "foreach (x in c) print(x)"),
              "123");
    EXPECT_EQ(Run("local c = [3, 1, 2]; c.sort(function(x, y) { c.append(0); return x <=> y }); "
                  "foreach (x in c) print(x)"),
              "123");
}

// A callback that drops the last reference to what the instruction or native
// calling it still works on: a closure writes the caller's registers, and the
// collector runs at once. (Sanitizer builds see a use after free here.)
TEST_F(VmRobust, CallbacksThatReleaseTheirCallersOperands) {
    const std::string prelude =
        "class M { f = null; constructor(ff) { f = ff; }"
        " function _tostring() { f(); ::collectgarbage(); return \"m\"; }"
        " function _cmp(o) { f(); ::collectgarbage(); return 0; }"
        " function _add(o) { f(); ::collectgarbage(); return 1; }"
        " function _get(k) { f(); ::collectgarbage(); return 2; }"
        " function _call(t) { f(); ::collectgarbage(); return 3; } }\n"
        "local s = \"abc\"; for (local i = 0; i < 6; i++) s += s;\n";
    struct Case {
        const char* src;
        const char* expected;
    } cases[] = {
        {"local m = M(function() { s = null; }); print((s + m).len());", "193"},
        {"local m; m = M(function() { m = null; }); print(\"\" + m);", "m"},
        {"local m; m = M(function() { m = null; }); print(m < m);", "false"},
        {"local m; m = M(function() { m = null; }); print(m + 1);", "1"},
        {"local m; m = M(function() { m = null; }); print(m.x);", "2"},
        {"local m; m = M(function() { m = null; }); print(m());", "3"},
        {"local t; t = {}.setdelegate({ _get = function(k) { t = null; ::collectgarbage(); return 4; } }); print(t.x);",
         "4"},
        {"local a = [M(@() null), M(@() null)]; a[0].f = function() { a = null; }; a.sort(); print(\"sorted\");",
         "sorted"},
        {"local g; g = (function() { g = null; ::collectgarbage(); yield 5; })(); print(resume g);", "5"},
        {"local th; th = newthread(function() { th = null; ::collectgarbage(); return 6; }); print(th.call());", "6"},
        {"local a = [1, 2, 3]; print(a.map(function(x) { a = null; ::collectgarbage(); return x; }).len());", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(prelude + c.src), c.expected) << c.src;
}

int g_released = 0;
SQInteger CountRelease(SQUserPointer, SQInteger) {
    g_released++;
    return 0;
}

SQInteger MakeTracked(HSQUIRRELVM v) {
    // this is a class; return an instance with a release hook
    sq_createinstance(v, 1);
    sq_setreleasehook(v, -1, CountRelease);
    return 1;
}

TEST_F(VmRobust, CycleCollectorRunsReleaseHooks) {
    sq_pushroottable(v);
    sq_pushstring(v, "track", -1);
    sq_newclosure(v, MakeTracked, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    g_released = 0;
    EXPECT_EQ(Run("class K { other = null } local a = track.call(K), b = track.call(K); a.other = b; b.other = a"), "");
    EXPECT_EQ(g_released, 0);  // a cycle: reference counts alone cannot free it
    EXPECT_EQ(Run("print(collectgarbage() > 0)"), "true");
    EXPECT_EQ(g_released, 2);
    EXPECT_EQ(Run("class L {} local c = track.call(L); c = null; print(\"dropped\")"), "dropped");
    EXPECT_EQ(g_released, 3);  // no cycle: released at once
}

// Cycles are collected as allocation goes on, without collectgarbage(); a
// collection that starts inside a native's callback (sort, map, a
// constructor) keeps what the native is still working on.
TEST_F(VmRobust, CyclesAreCollectedByAllocation) {
    EXPECT_EQ(Run("local a = {}, b = {}; a.b <- b; b.a <- a; local w = a.weakref(); a = b = null;"
                  "for (local i = 0; i < 100000; i++) { local c = {}, d = {}; c.d <- d; d.c <- c }"
                  "print(w.ref() == null)"),
              "true");
    const char* kChurn = "local c = {}, d = [c]; c.d <- d;";  // a cycle dropped at once
    EXPECT_EQ(Run(std::string("local arr = []; for (local i = 0; i < 3000; i++) arr.append({ v = i });"
                              "arr.sort(function(a, b) { ") + kChurn + " return b.v <=> a.v });"
                  "local sum = 0; foreach (i, e in arr) sum += e.v * (i % 7); print(arr[0].v + \" \" + sum)"),
              "2999 13483502");
    EXPECT_EQ(Run(std::string("local m = array(30000, 0).map(function(x) { ") + kChurn +
                  " return { w = [x] } }); local n = 0; foreach (e in m) n += e.w.len(); print(n)"),
              "30000");
    EXPECT_EQ(Run(std::string("class P { q = null; constructor() { ") + kChurn +
                  " q = [this] } } local ps = []; for (local i = 0; i < 30000; i++) ps.append(P());"
                  "local ok = true; foreach (p in ps) ok = ok && p.q[0] == p; print(ok)"),
              "true");
}

// Containers that lived through automatic collections are left out of most
// of them: a cycle among them, once dropped, still goes by allocation alone,
// and containers leaving the collector's list in any order (old ones among
// young ones) keep every count right.
TEST_F(VmRobust, OldContainersAreCollectedToo) {
    const char* kChurn = "{ local c = {}, d = {}; c.d <- d; d.c <- c }";
    EXPECT_EQ(Run(std::string("local a = {}, b = [], w = a.weakref(); a.b <- b; b.append(a);"
                              "for (local i = 0; i < 30000; i++) ") + kChurn +
                  "a = b = null; local n = 0;"
                  "while (w.ref() != null && n < 1000000) { n++; " + kChurn + " } print(w.ref() == null)"),
              "true");
    EXPECT_EQ(Run(std::string("keep <- []; for (local i = 0; i < 20000; i++) keep.append({ i = i });"
                              "for (local i = 0; i < 20000; i++) ") + kChurn +
                  "collectgarbage(); local cycles = [];"
                  "for (local i = 0; i < 3; i++) { local t = {}; t.self <- t; cycles.append(t) }"
                  "for (local i = 0; i < 2500; i++) keep.append({ i = 0 });"
                  "for (local i = 1; i < 20000; i += 2) keep[i] = null;"
                  "for (local i = 0; i < 2500; i++) keep.append({ i = 0 });"
                  "cycles = null; print(collectgarbage() + \" \" + collectgarbage());"
                  "local n = 0, sum = 0; foreach (e in keep) if (e) { n++; sum += e.i } print(\" \" + n + \" \" + sum)"),
              "3 0 15000 99990000");
}

// Each VM's collector sees its own containers only, whichever VM made the
// containers around them or has closed meanwhile.
TEST_F(VmRobust, VmsCollectTheirOwnCycles) {
    auto cycles = [](int n) {
        char src[160];
        std::snprintf(src, sizeof src, "for (local i = 0; i < %d; i++) { local t = {}, a = [t]; t.a <- a }", n);
        return std::string(src);
    };
    HSQUIRRELVM first = sq_open(1024);
    sq_setprintfunc(first, Print, Print);
    HSQUIRRELVM other = v;
    for (int round = 0; round < 3; round++) {
        v = first;
        EXPECT_EQ(Run(cycles(5)), "");
        v = other;
        EXPECT_EQ(Run(cycles(7) + "; print(collectgarbage())"), "7");
        v = first;
        EXPECT_EQ(Run("print(collectgarbage())"), "5");
        // a VM opened and closed between: its number goes to the next one
        HSQUIRRELVM brief = sq_open(1024);
        sq_close(brief);
    }
    v = other;
    sq_close(first);
    EXPECT_EQ(Run(cycles(4) + "; print(collectgarbage())"), "4");
}

// A member read remembers what it found for the class it saw and for the
// ancestors that declare the member alike; classes that change, redeclare a
// member or derive from a changed base must still read their own members.
TEST_F(VmRobust, MemberSitesServeSubclassesAndNoticeChanges) {
    struct Case {
        const char* src;
        const char* expected;
    };
    const Case cases[] = {
        // one site, a base method on instances of three subclasses that override another method
        {"class B { x = 1; function get() { return x + kind() } function kind() { return 0 } }"
         "class C extends B { function kind() { return 10 } } class D extends B { y = 5; function kind() { return 20 } }"
         "class E extends D { x = 7 } local out = \"\"; foreach (o in [B(), C(), D(), E(), C(), B(), E()]) out += o.get() + \" \";"
         "print(out)",
         "1 11 21 27 11 1 27 "},
        // a static redeclared as a field in the subclass: its descriptor is no longer the base's
        {"class B { static s = 1; t = 2 } class C extends B { s = 3 } function rd(o) { return o.s + o.t }"
         "print(rd(B()) + \" \" + rd(C()) + \" \" + rd(B()) + \" \" + rd(C()))",
         "3 5 3 5"},
        // the base gains a member after a class was derived from it: the subclass does not have it
        {"class B { a = 1 } class C extends B {} function rd(o) { try { return o.b } catch (e) return \"none\" }"
         "B.b <- 2; print(rd(B()) + \" \" + rd(C()) + \" \" + rd(B()))",
         "2 none 2"},
        // a method added to a subclass after instances exist shadows the base's from then on
        {"class B { function f() { return \"B\" } } class C extends B {} local c = C();"
         "function call(o) { return o.f() } local before = call(c) + call(B()); C.f <- function() { return \"C\" };"
         "print(before + \" \" + call(c) + call(B()))",
         "BB CB"},
        // base.method() and base class fields read through the class
        {"class B { v = 4; function f(n) { return n + 1 } } class C extends B { function f(n) { return base.f(n) * 2 } }"
         "class D extends C { function f(n) { return base.f(n) + 100 } } local s = 0;"
         "for (local i = 0; i < 3; i++) s += D().f(i) + C().f(i); print(s + \" \" + B.v + \" \" + D.v)",
         "324 4 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.src), c.expected) << c.src;
}

// Index reads and writes on arrays and tables answer hits in place; these are
// the cases where an element is not plainly there or the operation reads the
// array it changes.
TEST_F(VmRobust, IndexingKeepsWeakRefsDelegatesAndAliases) {
    struct Case {
        const char* src;
        const char* expected;
    } cases[] = {
        {"local a = [1, 2, 3, 4]; for (local i = 0; i < 20; i++) a.append(a[i]); print(a.len() + \" \" + a[23])",
         "24 4"},
        {"local a = [1, 2, 3, 4]; a.insert(2, a[3]); a.extend(a); print(a.len() + \" \" + a[2] + a[4] + a[9])",
         "10 444"},
        {"local t = {}, a = [t.weakref()], i = 0, k = \"w\", b = {w = t.weakref()}; print(typeof a[i] + typeof b[k])",
         "tabletable"},
        {"local a = [10, 20], i = 2; a[i] = 5", "error: the index '2' does not exist"},
        {"local a = [10, 20], i = -1; print(a[i])", "error: the index '-1' does not exist"},
        {"local a = [10, 20]; a[1.0] = 7; print(a[1.5])", "7"},
        {"local d = {y = 5}, c = {}.setdelegate(d), k = \"y\"; c[k] = c[k] + 4; print(d.y + \" \" + (k in c))",
         "9 false"},
        {"local m = {_get = @(k) \"got \" + k, _set = @(k, x) ::print(k + \"=\" + x + \" \")};"
         "local e = {}.setdelegate(m), k = \"y\"; e[k] = 1; print(e[k])",
         "y=1 got y"},
        {"local a = [1, 2], k = \"len\"; print(a[k]())", "2"},
        {"local t = {}, a = [1, t.weakref(), 3], s = \"\";"
         "foreach (i, x in a) { s += i + typeof x; if (i == 0) a.pop() } print(s)",
         "0integer1table"},
        // one member site, classes that keep the same name at different places
        {"class A { a = 1; x = 2 } class B { x = 3 } class D extends A { y = 0; x = 4 }"
         "function get(o) { return o.x } function set(o, n) { o.x = n }"
         "local s = \"\"; foreach (o in [A(), B(), D(), A()]) { s += get(o); set(o, 7); s += get(o) } print(s)",
         "27374727"},
        {"class C { function f() { return 1 } } local c = C(), g = @(o) o.f();"
         "local s = \"\" + g(c); C.f <- @() 2; print(s + g(c) + g(C()))",
         "122"},
        // names in methods that are not members: _get, built-in methods, root,
        // and a method added after the site looked
        {"::helper <- @() \"root\"; ::getclass <- @() \"root\";"
         "class E { function f() { return helper() + (getclass() == E) } }"
         "class G { function _get(k) { return @() \"got \" + k } function f() { return helper() } }"
         "local e = E(), s = e.f() + \" \" + G().f(); E.helper <- @() \"member\"; print(s + \" \" + e.f())",
         "roottrue got helper membertrue"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.src), c.expected) << c.src;
}

struct Reader {
    const std::string* src;
    size_t pos = 0;
};
SQInteger ReadChar(SQUserPointer p) {
    Reader* r = static_cast<Reader*>(p);
    if (r->pos >= r->src->size()) return 0;
    return (SQInteger)(signed char)(*r->src)[r->pos++];
}

TEST_F(VmRobust, CompileFromReaderKeepsHighBytes) {
    std::string src = "print(\"\xc3\xa9\".len() + \" \" + \"\xff\"[0])";
    Reader r{&src};
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compile(v, ReadChar, &r, "reader", SQTrue)));
    out.clear();
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    EXPECT_EQ(out, "2 -1");
    sq_pop(v, 1);
}

}  // namespace
