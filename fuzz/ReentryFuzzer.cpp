// Re-entry: scripts that call natives from inside hooks, metamethods,
// delegates, comparators, `_dump`/`_load` members and coroutines, while the
// native that called them is still running. The fuzzer's bytes choose the
// script from fragments: what each callback does (replace a stream's or a
// canvas's native object, empty the array being sorted, dump, load, convert,
// resume, collect, throw, trigger another callback) and which operations
// trigger the callbacks. The script runs in a fresh VM with the engine's
// CPU-side modules under the compile fuzzer's step budget. It must not
// crash, leak or leave the stack changed; errors are fine.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../squirrel/tests/bytecode_budget.h"
#include "core/Log.h"
#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "host/SystemBindings.h"
#include "io/StreamBindings.h"
#include "io/ZStreamBindings.h"
#include "host/ScriptHost.h"

namespace {

// The fuzzer's bytes as a stream of choices; past the end every choice is 0.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t pick(size_t n) { return at_ < size_ ? data_[at_++] % n : 0; }
    bool done() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// What a callback does to the objects natives may be holding.
const char* const kActions[] = {
    "::out.constructor();",
    "::out.resize(3);",
    "::out.clear();",
    "::out.seek(0, Stream.BEG);",
    "::out.writeString(\"abc\");",
    "::arr.clear();",
    "::arr.resize(8, ::m);",
    "::arr.push(::m);",
    "::arr.reverse();",
    "::tab.clear();",
    "::tab.k <- ::arr;",
    "::cv.constructor(1, 1);",
    "::cv.resize(5, 3);",
    "::z.constructor();",
    "::rect.constructor(0, 0, 9, 9);",
    "::m = M();",
    "collectgarbage();",
    "DumpObject([::m, ::arr, ::rect], ::out);",
    "::out.seek(0, Stream.BEG); LoadObject(::out);",
    "ObjectToJSON(::tab);",
    "::arr.sort();",
    "::arr.sort(function(a, b) { ::arr.clear(); return 0; });",
    "throw \"raised\";",
    "setdebughook(null);",
    "getroottable().setdelegate(null);",
    "::tab.setdelegate(null);",
    "::gen = null;",
    "resume ::gen;",
    "::th.call();",
    "::th.wakeup(1);",
    "suspend(1);",
    "::cv.getPixels();",
    "::z.compress(::out, ::out);",
    "::m + 1;",
    "\"\" + ::m;",
    "::m.missing;",
    "::m < ::m2;",
    "clone ::m;",
    "::tab.missing;",
    "unknown_global;",
};
constexpr size_t kActionCount = sizeof kActions / sizeof *kActions;

// Operations that call back into script.
const char* const kTriggers[] = {
    "::arr.sort(function(a, b) { @; return 0; });",
    "::arr.map(function(x) { @; return x; });",
    "::arr.filter(function(i, x) { @; return true; });",
    "::arr.apply(function(x) { @; return x; });",
    "::arr.reduce(function(a, b) { @; return b; });",
    "::tab.filter(function(k, x) { @; return true; });",
    "::m.x;",
    "::m.x = 1;",
    "::m < ::m2;",
    "\"\" + ::m;",
    "print(::m);",
    "::m + ::m2;",
    "::m();",
    "clone ::m;",
    "foreach (i, x in ::m) { @; }",
    "foreach (i, x in ::arr) { @; }",
    "DumpObject([::m, ::cv, ::out, ::rect], ::out);",
    "DumpObject(::arr, ::out);",
    "::out.seek(0, Stream.BEG); LoadObject(::out);",
    "ObjectToJSON(::arr);",
    "::tab.setdelegate({ _get = function(k) { @; throw null; }, _set = function(k, v) { @; } }); ::tab.q; ::tab.q = 1;",
    "getroottable().setdelegate({ _get = function(k) { @; throw null; } }); ::out.seek(0, Stream.BEG); LoadObject(::out);",
    "setdebughook(function(t, s, l, n) { @; }); ::arr.len(); setdebughook(null);",
    "::th = newthread(function() { @; suspend(1); @; }); ::th.call();",
    "::gen = (function() { @; yield 1; @; })(); resume ::gen;",
    "::arr.sort(function(a, b) { return a <=> b; });",
};
constexpr size_t kTriggerCount = sizeof kTriggers / sizeof *kTriggers;

const char kPrelude[] = R"(
::depth <- 0;
::out <- Blob(); ::arr <- []; ::tab <- { a = 1, b = [1, 2] }; ::rect <- Rect(1, 2, 3, 4);
::cv <- Canvas(2, 2); ::z <- ZStream(); ::gen <- null; ::th <- newthread(function() { suspend(1); });
class M {
    x = 0;
    function _get(k) { @; throw null; }
    function _set(k, v) { @; }
    function _cmp(o) { @; return 0; }
    function _tostring() { @; return "m"; }
    function _add(o) { @; return this; }
    function _call(t) { @; }
    function _nexti(i) { @; return i == null ? 0 : (i < 2 ? i + 1 : null); }
    function _cloned(o) { @; }
    function _dump(inst, stream) { @; stream.writeNumber('i', 1); stream.writeString("M"); }
    function _load(stream) { @; return M(); }
}
::m <- M(); ::m2 <- M();
::arr.extend([3, 1, ::m, "s", 2.5, ::m2, [::m], ::rect]);
)";

// One action for each '@' of `text`, chosen by the bytes.
std::string Fill(Choices& choices, const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '@') {
            out += *p;
            continue;
        }
        // Callbacks nest a few levels deep: deeper, each error would unwind
        // through them all and the run would be slow for nothing new.
        out += "if (::depth < 6) { ::depth++; ";
        const size_t count = 1 + choices.pick(2);
        for (size_t i = 0; i < count; ++i) {
            out += "try { ";
            out += kActions[choices.pick(kActionCount)];
            out += " } catch (e) {} ";
        }
        out += "::depth--; }";
    }
    return out;
}

std::string MakeScript(Choices& choices) {
    std::string script = Fill(choices, kPrelude);
    for (int step = 0; step < 16 && !choices.done(); ++step) {
        script += "try { ";
        script += Fill(choices, kTriggers[choices.pick(kTriggerCount)]);
        script += " } catch (e) {}\n";
    }
    return script;
}

void Quiet(HSQUIRRELVM, const SQChar*, ...) {}

// A full collection costs as much as the whole heap, and a callback may run
// one per loaded instance: each costs a share of the step budget, so that an
// input's work stays bounded as for any loop.
constexpr int kCollectionSteps = 500;
SQInteger BudgetedCollectGarbage(HSQUIRRELVM v) {
    bytecode_budget::Remaining() -= kCollectionSteps;
    if (bytecode_budget::Remaining() < 0) return sq_throwerror(v, "step limit reached");
    sq_pushinteger(v, sq_collectgarbage(v));
    return 1;
}

void ReplaceCollectGarbage(HSQUIRRELVM v) {
    sq_pushroottable(v);
    sq_pushstring(v, "collectgarbage", -1);
    sq_newclosure(v, BudgetedCollectGarbage, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Log log;  // no file: lines are dropped
    static const ScriptModule* const modules[] = {&GeometryModule, &StreamModule, &CanvasModule, &ZStreamModule,
                                                  &SystemModule};
    Choices choices(data, size);
    const std::string script = MakeScript(choices);
    HSQUIRRELVM v = OpenScriptVM(log, modules, sizeof modules / sizeof *modules);
    if (!v) std::abort();
    sq_setprintfunc(v, Quiet, Quiet);
    ReplaceCollectGarbage(v);
    const SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sq_compilebuffer(v, script.c_str(), static_cast<SQInteger>(script.size()), "reentry.nut", SQFalse)))
        std::abort();  // every script the fragments make compiles
    bytecode_budget::RunLimited(v, 20000);
    sq_settop(v, top);
    if (sq_gettop(v) != top) std::abort();
    DeinitScript();
    return 0;
}
