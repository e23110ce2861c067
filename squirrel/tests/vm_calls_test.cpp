// Calls the loop makes without a nested interpreter: arithmetic, _get and
// _set metamethods run as frames of their caller's loop. They must stay
// indistinguishable from the nested calls they replace: depth limit,
// suspension, the stack an error handler sees, which of concatenation or the
// metamethod wins, and `throw null` out of _get / _set meaning "no such slot".
#include <gtest/gtest.h>

#include <string>

#include "print_capture.h"
#include "squirrel.h"

namespace {

// The debug hook a script runs under. Both hooks call back into the VM on
// every event: metamethods of their own, a caught miss and an error of the
// hook's own, none of which the script may notice.
enum Hook { kNoHook, kScriptHook, kNativeHook };
const char* const kHookWork = R"(
class HookProbe {
  n = 0;
  function _get(k) { if (k == "twice") return n * 2; throw null; }
  function _add(o) { n += o; return this; }
}
::hookProbe <- HookProbe();
function hookWork(type) {
  ::hookProbe = ::hookProbe + 1;
  local t = ::hookProbe.twice;
  try { ::hookProbe.nothing; } catch (e) {}
  if (type == 'r') throw "the hook's own error";
}
)";

void NativeHook(HSQUIRRELVM v, SQInteger type, const SQChar*, SQInteger, const SQChar*) {
    SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "hookWork", -1);
    if (SQ_SUCCEEDED(sq_get(v, -2))) {
        sq_pushroottable(v);
        sq_pushinteger(v, type);
        sq_call(v, 2, SQFalse, SQFalse);
    }
    sq_settop(v, top);
}

// Runs a script with errors raised to its handler; returns what it printed,
// then "error: ..." if it failed.
std::string RunScript(const std::string& script, Hook hook = kNoHook) {
    std::string out;
    g_out = &out;
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, Print, Print);
    std::string src = script;
    if (hook != kNoHook) src = kHookWork + std::string(hook == kScriptHook ? "setdebughook(@(t, s, l, n) hookWork(t));" : "") + script;
    if (hook == kNativeHook) sq_setnativedebughook(v, NativeHook);
    if (SQ_FAILED(sq_compilebuffer(v, src.data(), (SQInteger)src.size(), "test", SQFalse))) {
        out += "compile error";
    } else {
        sq_pushroottable(v);
        if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue))) {
            sq_getlasterror(v);
            const SQChar* s = "";
            if (SQ_FAILED(sq_getstring(v, -1, &s))) s = "<not a string>";
            out += std::string("error: ") + s;
        }
    }
    sq_close(v);
    g_out = nullptr;
    return out;
}

const char* const kVec = R"(
class V {
  x = 0;
  constructor(a) { x = a; }
  function _add(o) { if (o == 99) throw "bad add"; return V(x + o); }
  function _sub(o) { return inner(o); }
  function inner(o) { if (o) throw "deep"; return V(x); }
  function _mul(o) { return this * o; }
  function _div(o, extra) { return 0; }
  function _modulo(o) { return ::suspend(x); }
  function _unm() { return V(-x); }
  function _tostring() { return "V" + x; }
}
function names() {
  local r = "";
  for (local lv = 2; getstackinfos(lv); lv++) r += " " + getstackinfos(lv).func;
  return r;
}
)";

struct Case {
    const char* name;
    const char* script;
    const char* expected;
};
// Every case runs without a debug hook and under each kind of hook, with the same result.
const Hook kHooks[] = {kNoHook, kScriptHook, kNativeHook};
const char* const kHookNames[] = {"", " (script hook)", " (native hook)"};

TEST(MetamethodFrames, BehaveAsNestedCalls) {
    const Case cases[] = {
        {"results", "print((V(5) + 3).x + \" \" + (-V(2)).x + \" \" + (V(4) - 0).x);", "8 -2 4"},
        {"string operand concatenates", "print(V(5) + \"s\");", "V5s"},
        {"wrong arity", "try { V(1) / 2; } catch (e) print(e);",
         "wrong number of parameters (2 passed, 3 required)"},
        {"depth limit", "try { V(1) * 2; } catch (e) print(e);", "Native stack overflow"},
        {"caught in the caller", "function f() { try { return V(1) - 1; } catch (e) return e; } print(f());", "deep"},
        {"no suspend through it", "local t = newthread(@() V(3) % 2); try { t.call(); } catch (e) print(e);",
         "cannot suspend through native calls/metamethods"},
        {"thread around it", "local t = newthread(function() { local a = -V(3); return suspend(a.x) + (a + 1).x; });"
                             "print(t.call() + \" \" + t.wakeup(10));",
         "-3 8"},
        {"handler sees the caller's stack",
         "seterrorhandler(function(e) { print(e + \":\" + names()); });"
         "function g() { local z = V(1) - 1; } g();",
         "deep: unknown g main" "error: deep"},
    };
    for (Hook hook : kHooks)
        for (const Case& c : cases) EXPECT_EQ(RunScript(std::string(kVec) + c.script, hook), c.expected) << c.name << kHookNames[hook];
}

const char* const kSlots = R"(
glob <- "root glob";
function thrower() { throw null; }
class C {
  packed = 1;
  function _get(k) {
    if (k == "r") return packed * 10;
    if (k == "s") throw "bad key s";
    if (k == "t") { try { throw null; } catch (e) { return "inner " + e; } }
    if (k == "u") return thrower();
    if (k == "deep") return this.deep;
    if (k == "wait") return ::suspend(k);
    throw null;
  }
  function _set(k, v) {
    if (k == "r") { packed = v; return; }
    if (k == "s") throw "bad set s";
    throw null;
  }
  function m() { return glob; }
  function mm() { return nothere; }
}
local c = C();
function names() {
  local r = "";
  for (local lv = 2; getstackinfos(lv); lv++) r += " " + getstackinfos(lv).func;
  return r;
}
)";

TEST(MetamethodFrames, SlotMissesFinishTheInstruction) {
    const Case cases[] = {
        {"get result", "print(c.r);", "10"},
        {"default delegate after throw null", "print(typeof c.tostring() + \" \" + (c.getclass() == C));",
         "string true"},
        {"missing after throw null", "try { c.zzz; } catch (e) print(e);", "the index 'zzz' does not exist"},
        {"implicit this falls back to the root", "print(c.m()); try { c.mm(); } catch (e) print(\" \" + e);",
         "root glob the index 'nothere' does not exist"},
        {"other errors pass", "try { c.s; } catch (e) print(e);", "bad key s"},
        {"trap inside the metamethod", "print(c.t);", "inner null"},
        {"throw null from a callee", "try { c.u; } catch (e) print(e);", "the index 'u' does not exist"},
        {"set", "c.r = 7; print(c.r);", "70"},
        {"set miss", "try { c.q = 1; } catch (e) print(e);", "the index 'q' does not exist"},
        {"set error", "try { c.s = 1; } catch (e) print(e);", "bad set s"},
        {"depth limit", "try { c.deep; } catch (e) print(e);", "Native stack overflow"},
        {"no suspend through it", "local t = newthread(@() c.wait); try { t.call(); } catch (e) print(e);",
         "cannot suspend through native calls/metamethods"},
        {"handler sees the caller's stack",
         "seterrorhandler(function(e) { print(e + \":\" + names()); }); function h() { return c.nope; } h();",
         "the index 'nope' does not exist: unknown h main" "error: the index 'nope' does not exist"},
    };
    for (Hook hook : kHooks)
        for (const Case& c : cases) EXPECT_EQ(RunScript(std::string(kSlots) + c.script, hook), c.expected) << c.name << kHookNames[hook];
}

// The hooks of the cases above do call back: their probe counts the events.
TEST(MetamethodFrames, HooksCallBackIntoTheVm) {
    for (Hook hook : {kScriptHook, kNativeHook})
        EXPECT_EQ(RunScript("local a = 1;\nlocal b = a + 1;\nprint(::hookProbe.n > 2);", hook), "true") << kHookNames[hook];
}

// A debug hook sees a metamethod's call, lines and return as those of any
// function, whether it runs as a frame of its caller's loop or as a nested call.
TEST(MetamethodFrames, DebugHookSeesTheirEvents) {
    const char* const kWatched = R"(
class M {
  function _get(k) { if (k == "miss") throw null; return 1; }
  function _set(k, v) { if (k == "miss") throw null; }
  function _add(o) { return 1; }
  function _unm() { return 2; }
  function _cmp(o) { return 0; }
  function _call(self, a) { return a; }
  function _tostring() { return "m"; }
  function _nexti(i) { return i == null ? "a" : null; }
}
local m = M(), seen = "", last = "";
function hook(type, src, line, name) {
  local e = type.tochar() + name;
  if (name[0] == '_' && e != last) seen += " " + e;
  last = e;
}
setdebughook(hook);
)";
    const Case cases[] = {
        {"_get", "m.x;", " c_get l_get r_get"},
        {"_get miss", "try { m.miss; } catch (e) {}", " c_get l_get"},
        {"_get of GET", "local k = \"x\"; m[k];", " c_get l_get r_get"},
        {"_set", "m.x = 1;", " c_set l_set r_set"},
        {"_set miss", "try { m.miss = 1; } catch (e) {}", " c_set l_set"},
        {"_add", "m + 1;", " c_add l_add r_add"},
        {"_unm", "-m;", " c_unm l_unm r_unm"},
        {"_cmp", "M() < m;", " c_cmp l_cmp r_cmp"},
        {"_call", "m(5);", " c_call l_call r_call"},
        {"_tostring", "\"\" + m;", " c_tostring l_tostring r_tostring"},
        {"_nexti and _get", "foreach (k, v in m) {}",
         " c_nexti l_nexti r_nexti c_get l_get r_get c_nexti l_nexti r_nexti"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunScript(std::string(kWatched) + c.script + "\nsetdebughook(null); print(seen);"), c.expected)
            << c.name;
}

}  // namespace
