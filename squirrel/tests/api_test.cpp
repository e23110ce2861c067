// The embedding API as a binding layer uses it: tagged classes and their
// derived classes, per-instance user data, release hooks, named native
// closures, errors raised in native code, the compiler error handler and
// iteration with sq_next.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sqstdaux.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

namespace {

// What the VM printed, reached through the VM's foreign pointer.
struct Output {
    std::string out, err;
};

// Formats into a fixed buffer before appending, so one call adds at most 4095 characters;
// vsnprintf cuts longer text and still terminates it.
void AppendTo(std::string& s, const SQChar* format, va_list args) {
    char buf[4096];
    std::vsnprintf(buf, sizeof buf, format, args);
    s += buf;
}
void PrintOut(HSQUIRRELVM v, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    AppendTo(static_cast<Output*>(sq_getforeignptr(v))->out, format, args);
    va_end(args);
}
void PrintErr(HSQUIRRELVM v, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    AppendTo(static_cast<Output*>(sq_getforeignptr(v))->err, format, args);
    va_end(args);
}

// Googletest builds a new fixture object for each test, so a test starts with its own VM and empty
// output. The recorders at namespace level further down outlive a test and are cleared or reset
// before they are checked.
class Vm : public ::testing::Test {
protected:
    void SetUp() override {
        v = sq_open(1024);
        // The foreign pointer is set before the print functions, because those cast it to Output
        // and write through it.
        sq_setforeignptr(v, &output);
        sq_setprintfunc(v, PrintOut, PrintErr);
        sq_pushroottable(v);
        sqstd_register_mathlib(v);
        sqstd_register_stringlib(v);
        sq_pop(v, 1);
    }
    void TearDown() override { sq_close(v); }

    // Compiles and runs `code` with the root table as `this`.
    bool Run(const std::string& code, const char* source = "test.nut") {
        // Restoring this top drops the compiled closure that sq_call leaves behind, so callers
        // need not balance the stack after a failed compile or call.
        SQInteger top = sq_gettop(v);
        bool ok = SQ_SUCCEEDED(sq_compilebuffer(v, code.data(), (SQInteger)code.size(), source, SQTrue));
        if (ok) {
            sq_pushroottable(v);
            ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
        }
        sq_settop(v, top);
        return ok;
    }

    // Sets root[name] to the value on top of the stack (popped).
    void SetGlobal(const char* name) {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        // With the table and the name pushed, the value lies at -3. Copying it gives sq_newslot
        // the key and value it pops, with the table at -3; the final pop then removes the table
        // and the value passed in.
        sq_push(v, -3);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
        sq_pop(v, 2);
    }

    void PushGlobal(const char* name) {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        sq_remove(v, -2);
    }

    void RegisterNative(const char* name, SQFUNCTION f) {
        sq_newclosure(v, f, 0);
        sq_setnativeclosurename(v, -1, name);
        SetGlobal(name);
    }

    HSQUIRRELVM v = nullptr;
    Output output;
};

int tag_base, tag_other;

// Classes: Base (tagged), Derived extends Base, Other (other tag).
TEST_F(Vm, TypeTagsAcceptDerivedClasses) {
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, &tag_base);
    HSQOBJECT base;
    sq_getstackobj(v, -1, &base);
    // SetGlobal pops the class, so this reference keeps the handle valid until Base has been
    // pushed again as the base for Derived.
    sq_addref(v, &base);
    SetGlobal("Base");
    sq_pushobject(v, base);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQTrue)));
    SetGlobal("Derived");
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, &tag_other);
    SetGlobal("Other");
    sq_release(v, &base);

    // `accepted` tells whether sq_getinstanceup should succeed for an instance of cls asked for
    // tag. Derived is given no tag of its own and still has to pass for tag_base, while a null tag
    // turns the check off.
    const struct {
        const char* cls;
        void* tag;
        bool accepted;
    } cases[] = {
        {"Base", &tag_base, true},   {"Derived", &tag_base, true}, {"Other", &tag_base, false},
        {"Base", &tag_other, false}, {"Other", &tag_other, true},  {"Derived", nullptr, true},
    };
    for (const auto& c : cases) {
        PushGlobal(c.cls);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
        SQUserPointer p = nullptr;
        EXPECT_EQ(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &p, c.tag, SQFalse)), c.accepted) << c.cls;
        sq_pop(v, 2);
    }
    // an instance reports the tag of its class
    PushGlobal("Base");
    sq_createinstance(v, -1);
    SQUserPointer tag = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_gettypetag(v, -1, &tag)));
    EXPECT_EQ(tag, &tag_base);
    sq_pop(v, 2);
    // a plain table or a number is no instance at all
    sq_newtable(v);
    SQUserPointer p;
    EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &p, &tag_base, SQFalse)));
    sq_pop(v, 1);
}

TEST_F(Vm, ClassUserDataIsPerInstance) {
    sq_newclass(v, SQFalse);
    // The size is set before the first instance exists, since the block is part of what creating
    // an instance sets up.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setclassudsize(v, -1, 64)));
    SQUserPointer a = nullptr, b = nullptr;
    sq_createinstance(v, -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &a, nullptr, SQFalse)));
    sq_createinstance(v, -2);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &b, nullptr, SQFalse)));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    std::memset(a, 0xAB, 64);  // the whole size is writable (ASan checks the bounds)
    std::memset(b, 0xCD, 64);
    EXPECT_EQ(static_cast<unsigned char*>(a)[63], 0xAB);
    sq_pop(v, 3);

    // beside fields: the user data starts zeroed and 16-byte aligned, and writing it leaves the fields alone
    ASSERT_TRUE(Run("class WithFields { a = 1; b = \"two\"; c = 3.5; }"));
    sq_pushroottable(v);
    sq_pushstring(v, "WithFields", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setclassudsize(v, -1, 24)));
    sq_createinstance(v, -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &a, nullptr, SQFalse)));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    for (int k = 0; k < 24; k++) EXPECT_EQ(static_cast<unsigned char*>(a)[k], 0) << k;
    std::memset(a, 0xEF, 24);
    // This pops the instance, leaving the root table and the class for the sq_pop below. The
    // script then reads the fields, and "1two3.5" shows that the 24 bytes of 0xEF did not reach
    // them.
    SetGlobal("withUd");
    sq_pop(v, 2);
    ASSERT_TRUE(Run("print(withUd.a + withUd.b + withUd.c);"));
    EXPECT_EQ(output.out, "1two3.5");

    // a plain instance has no user pointer or hook until native code gives it one
    sq_newclass(v, SQFalse);
    sq_createinstance(v, -1);
    // Starts as a non-null value, so the null checked below must have been written by the call.
    SQUserPointer p = &a;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &p, nullptr, SQFalse)));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(sq_getreleasehook(v, -1), nullptr);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setinstanceup(v, -1, &b)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &p, nullptr, SQFalse)));
    EXPECT_EQ(p, &b);
    sq_pop(v, 2);

    SQUserPointer ud = sq_newuserdata(v, 40);
    ASSERT_NE(ud, nullptr);
    std::memset(ud, 1, 40);
    EXPECT_EQ(sq_getsize(v, -1), 40);
    EXPECT_EQ(sq_gettype(v, -1), OT_USERDATA);
    sq_pop(v, 1);
}

std::vector<std::pair<SQUserPointer, SQInteger>> released;
SQInteger RecordRelease(SQUserPointer p, SQInteger size) {
    released.emplace_back(p, size);
    return 1;
}

TEST_F(Vm, ReleaseHookRunsAtTheLastRelease) {
    released.clear();
    int token;
    sq_newclass(v, SQFalse);
    sq_createinstance(v, -1);
    sq_setinstanceup(v, -1, &token);
    sq_setreleasehook(v, -1, RecordRelease);
    HSQOBJECT held;
    sq_getstackobj(v, -1, &held);
    // Two references remain once the stack entry is gone: this one and the root table slot.
    // Setting `thing` to null drops the slot, and sq_release drops the last one, so the hook must
    // have run by the time that call returns.
    sq_addref(v, &held);
    SetGlobal("thing");  // the root table holds a second reference
    sq_pop(v, 1);        // the class
    EXPECT_TRUE(released.empty());
    ASSERT_TRUE(Run("thing = null;"));
    EXPECT_TRUE(released.empty());  // still held from C
    sq_release(v, &held);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].first, &token);

    // user data: the hook gets the block and its size
    released.clear();
    SQUserPointer ud = sq_newuserdata(v, 24);
    sq_setreleasehook(v, -1, RecordRelease);
    sq_pop(v, 1);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].first, ud);
    EXPECT_EQ(released[0].second, 24);
}

TEST_F(Vm, ScriptDropsTaggedInstancesAtOnce) {
    released.clear();
    // A native function is a plain function pointer, so the lambda cannot capture; a static is
    // reachable without a capture.
    static int token;
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, &tag_base);
    sq_pushstring(v, "constructor", -1);
    sq_newclosure(v, [](HSQUIRRELVM vm) -> SQInteger {
        sq_setinstanceup(vm, 1, &token);
        sq_setreleasehook(vm, 1, RecordRelease);
        return 0;
    }, 0);
    sq_newslot(v, -3, SQFalse);
    SetGlobal("Handle");
    // After `h = null` the array still holds the instance, and keep.clear() drops that last
    // reference. The hook count is read while the VM is open, so a release put off until sq_close
    // would fail the test.
    ASSERT_TRUE(Run("local h = Handle(); local keep = [h]; h = null; print(\"a\"); keep.clear(); print(\"b\");"));
    EXPECT_EQ(output.out, "ab");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].first, &token);
}

std::vector<std::string> frames;
SQInteger RecordStack(HSQUIRRELVM v) {
    frames.clear();
    SQStackInfos si;
    // Level 0 is the running native itself, and the levels go outward through the callers until
    // sq_stackinfos fails. A negative line marks a native frame, which has no source position.
    for (SQInteger level = 0; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level)
        frames.push_back(std::string(si.funcname ? si.funcname : "?") + "@" + (si.line < 0 ? "native" :
                         std::string(si.source ? si.source : "?") + ":" + std::to_string(si.line)));
    return 0;
}

TEST_F(Vm, NativeClosureNamesInStackInfos) {
    RegisterNative("probe", RecordStack);
    ASSERT_TRUE(Run("function outer() {\n  probe();\n}\nouter();\n", "stack.nut"));
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], "probe@native");
    EXPECT_EQ(frames[1], "outer@stack.nut:2");
    EXPECT_EQ(frames[2].substr(frames[2].find('@')), "@stack.nut:4");
}

// The error handler notes the error and the first script frame it sees.
std::string handled_error, handled_where;
SQInteger NoteError(HSQUIRRELVM v) {
    const SQChar* s = "?";
    // In an error handler slot 1 is `this` and slot 2 the error value. sq_tostring pushes the
    // text, so it is read at -1; if the conversion fails the "?" stays.
    if (SQ_SUCCEEDED(sq_tostring(v, 2))) sq_getstring(v, -1, &s);
    handled_error = s;
    SQStackInfos si;
    handled_where.clear();
    for (SQInteger level = 0; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
        // Skips the handler's own frame and that of a native that raised the error, so the place
        // noted is the script line that called it.
        if (si.line < 0) continue;
        handled_where = std::string(si.funcname ? si.funcname : "?") + "@" + si.source + ":" + std::to_string(si.line);
        break;
    }
    return 0;
}

TEST_F(Vm, NativeErrorsReachTheErrorHandler) {
    sq_newclosure(v, NoteError, 0);
    sq_seterrorhandler(v);
    RegisterNative("fail", [](HSQUIRRELVM vm) -> SQInteger { return sq_throwerror(vm, "native failure"); });
    handled_error.clear();
    EXPECT_FALSE(Run("local a = 1;\nfunction caller() {\n  local b = 2;\n  fail();\n}\ncaller();\n", "native.nut"));
    EXPECT_EQ(handled_error, "native failure");
    EXPECT_EQ(handled_where, "caller@native.nut:4");

    // caught errors do not reach it; sq_getlasterror has the uncaught one
    handled_error.clear();
    ASSERT_TRUE(Run("try { fail(); } catch (e) { print(e); }"));
    EXPECT_EQ(output.out, "native failure");
    EXPECT_EQ(handled_error, "");
    EXPECT_FALSE(Run("throw \"plain\";"));
    EXPECT_EQ(handled_error, "plain");
    sq_getlasterror(v);
    const SQChar* last = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &last)));
    EXPECT_STREQ(last, "plain");
    sq_pop(v, 1);
}

TEST_F(Vm, AuxHandlersPrintErrorAndCallStack) {
    // Installs the runtime handler and the compiler handler together, which is why the syntax
    // error further down also reaches output.err.
    sqstd_seterrorhandlers(v);
    EXPECT_FALSE(Run("function deep(n) {\n  local x = n * 2;\n  throw \"from deep\";\n}\ndeep(21);\n", "aux.nut"));
    EXPECT_NE(output.err.find("from deep"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("at deep() aux.nut:3"), std::string::npos) << output.err;
    // The call stack dump lists local variables too: deep(21) sets x to 21 * 2 = 42 before it
    // throws.
    EXPECT_NE(output.err.find("x = 42"), std::string::npos) << output.err;
    output.err.clear();
    EXPECT_FALSE(Run("local = 1;", "broken.nut"));
    EXPECT_NE(output.err.find("broken.nut:1:"), std::string::npos) << output.err;
}

struct CompileError {
    std::string desc, source;
    SQInteger line = 0, column = 0;
    int calls = 0;
} compile_error;

TEST_F(Vm, CompilerErrorHandler) {
    sq_setcompilererrorhandler(v, [](HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line,
                                     SQInteger column) {
        compile_error.desc = desc;
        compile_error.source = source;
        compile_error.line = line;
        compile_error.column = column;
        ++compile_error.calls;
    });
    compile_error = {};
    const char bad[] = "local a = 1;\nlocal b = ;\n";
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, bad, sizeof bad - 1, "bad.nut", SQTrue)));
    EXPECT_EQ(compile_error.calls, 1);
    EXPECT_EQ(compile_error.source, "bad.nut");
    EXPECT_EQ(compile_error.line, 2);
    EXPECT_GT(compile_error.column, 0);
    EXPECT_FALSE(compile_error.desc.empty());
    // without raiseerror the handler stays silent
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, bad, sizeof bad - 1, "bad.nut", SQFalse)));
    EXPECT_EQ(compile_error.calls, 1);
    // deep nesting is an error, not a crash
    std::string deep(100000, '(');
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, deep.data(), (SQInteger)deep.size(), "deep.nut", SQTrue)));
    EXPECT_EQ(compile_error.calls, 2);
}

// Collects key=value text of every pair sq_next yields for the object on top.
std::map<std::string, std::string> Iterate(HSQUIRRELVM v) {
    std::map<std::string, std::string> pairs;
    // Null is the starting iterator; sq_next updates it in place, below the key and value that it
    // pushes.
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2))) {
        sq_tostring(v, -2);
        // The index is -2 again because the key's text has just been pushed: the first call
        // converts the key, this one the value. From the top the stack is now value text, key
        // text, value, key, iterator, so -3 below is the value, and popping 4 leaves the iterator
        // for the next round.
        sq_tostring(v, -2);
        const SQChar *k, *val;
        sq_getstring(v, -2, &k);
        sq_getstring(v, -1, &val);
        std::string value = val;
        if (sq_gettype(v, -3) == OT_CLOSURE) value = "function";
        pairs[k] = value;
        sq_pop(v, 4);
    }
    sq_pop(v, 1);
    return pairs;
}

TEST_F(Vm, NextIteratesTablesArraysInstances) {
    ASSERT_TRUE(Run("t <- {a = 1, b = \"two\", c = 3.5};\n"
                    "arr <- [10, 20, 30];\n"
                    "class K { x = 1; y = 2; function f() {} }\n"
                    "inst <- K(); inst.x = 100;\n"));
    PushGlobal("t");
    EXPECT_EQ(Iterate(v), (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}, {"c", "3.5"}}));
    sq_pop(v, 1);
    PushGlobal("arr");
    EXPECT_EQ(Iterate(v), (std::map<std::string, std::string>{{"0", "10"}, {"1", "20"}, {"2", "30"}}));
    sq_pop(v, 1);
    PushGlobal("inst");
    // An instance yields its methods as well as its fields, and x shows the instance's 100, not
    // the class default 1.
    EXPECT_EQ(Iterate(v), (std::map<std::string, std::string>{{"f", "function"}, {"x", "100"}, {"y", "2"}}));
    sq_pop(v, 1);
    // an empty table yields nothing and leaves the stack as it was
    SQInteger top = sq_gettop(v);
    sq_newtable(v);
    EXPECT_TRUE(Iterate(v).empty());
    sq_pop(v, 1);
    EXPECT_EQ(sq_gettop(v), top);
}

TEST_F(Vm, FormatFromNativeCode) {
    sq_pushstring(v, "%s=%04d|%.2f", -1);
    sq_pushstring(v, "n", -1);
    sq_pushinteger(v, 42);
    sq_pushfloat(v, 2.5f);
    SQChar* out = nullptr;
    SQInteger len = 0;
    // The format is at -4 and its three arguments lie above it. The result is copied at once, by
    // its length, because the buffer belongs to the VM. `%04d` turns 42 into 0042 and `%.2f` turns
    // 2.5 into 2.50.
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_format(v, -4, &len, &out)));
    EXPECT_EQ(std::string(out, len), "n=0042|2.50");
    sq_pop(v, 4);
    sq_pushstring(v, "%d %d", -1);
    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sqstd_format(v, -2, &len, &out)));
    sq_pop(v, 2);
}

// A native that grows its stack with sq_settop reads nulls there, even where
// its caller's dead registers held numbers just before the call.
TEST_F(Vm, SetTopExposesNulls) {
    RegisterNative("grow", [](HSQUIRRELVM vm) -> SQInteger {
        // Slot 1 is `this`, so raising the top to 8 exposes seven new slots, 2 to 8, and seven
        // letters n are expected.
        sq_settop(vm, 8);
        std::string types;
        for (SQInteger i = 2; i <= 8; i++) types += sq_gettype(vm, i) == OT_NULL ? "n" : "x";
        sq_pushstring(vm, types.c_str(), -1);
        return 1;
    });
    // The nested brackets keep several float temporaries in registers at a time. Inside out the
    // values are 16, 104, 109.5, 492.75, 496.25, 1240.625 and 1242.125, the last printed with six
    // digits as 1242.12.
    ASSERT_TRUE(Run("local r = 1.5 + (2.5 * (3.5 + (4.5 * (5.5 + (6.5 * (7.5 + 8.5))))));\n"
                    "print(grow() + \" \" + r);\n"));
    EXPECT_EQ(output.out, "nnnnnnn 1242.12");
}

TEST_F(Vm, RegexpReleasesItsExpression) {
    // many short-lived objects and a failed construction run clean under ASan
    ASSERT_TRUE(Run("for (local i = 0; i < 1000; i++) { local r = regexp(\"(a+)b\"); r.capture(\"xaab\"); }\n"
                    "try { regexp(\"((\"); } catch (e) { print(e); }\n"));
    EXPECT_EQ(output.out, "letter expected");
}

TEST_F(Vm, RunawayRegexpIsACatchableError) {
    // probes of nested closures rescan the subject: an error, not a hang or a crash
    ASSERT_TRUE(Run("local s = \"\"; for (local i = 0; i < 2000; i++) s += \"aaaaaaaaaa\";\n"
                    "try { regexp(\"(?:(?:(?:a*)*)*(?:a*)*(?:a*b))*c\").search(s); print(\"finished\"); }\n"
                    "catch (e) { print(e); }\n"
                    "print(\"|\" + regexp(\"a+\").search(s).end);\n"));
    EXPECT_EQ(output.out, "the regular expression is too complex for this subject|20000");
}

}  // namespace
