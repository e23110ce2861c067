// The VM's own guarantees: sound results where the usual Squirrel behaviour is
// a fault, compile errors (never crashes) for any source, catchable errors for
// runaway recursion, and the cycle collector running release hooks.
#include <gtest/gtest.h>

#include <cstdarg>
#include <random>
#include <string>
#include <vector>

#include "squirrel.h"

namespace {

std::string* g_out = nullptr;

void Print(HSQUIRRELVM, const SQChar* format, ...) {
    char buf[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (g_out) *g_out += buf;
}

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
