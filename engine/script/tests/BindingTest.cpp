// The binding conventions in a real VM: table-driven registration, type
// tags, value and reference classes, argument checks and error texts.
#include "script/Binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/OutOfMemory.h"
#include "script/tests/ScriptTestHost.h"

namespace {

// A native object that counts how many of it are alive.
class Counted : public RefImpl<IRefCounted> {
public:
    // The count follows construction and destruction, so a test can tell a leaked reference (a
    // count left too high) from an object that was really released.
    explicit Counted(SQInteger id) : id(id) { ++alive; }
    ~Counted() override { --alive; }
    SQInteger id;
    // One count for the whole test program, which is why the tests that use it first assert that
    // it is back at 0.
    static int alive;
};
int Counted::alive = 0;

// Declared ahead because the natives below name the classes while the tables that define those
// classes name the natives.
extern ScriptClass TestValueClass, TestBaseClass, TestDerivedClass, TestOtherClass;

// CheckThis returns a reference to the value data inside the instance, so the assignment is what
// stores the number; nothing is allocated and there is nothing to release. The environment is
// checked before the arguments, so a wrong `this` is reported first.
SQInteger ValueConstructor(HSQUIRRELVM v) {
    SQInteger& self = CheckThis<SQInteger>(v, TestValueClass);
    CheckArgs(v, 1);
    self = CheckInt(v, 1, "x");
    return 0;
}

SQInteger ValueGet(HSQUIRRELVM v) {
    sq_pushinteger(v, CheckThis<SQInteger>(v, TestValueClass));
    return 1;
}

// Registered on the class, not on its instances, so there is no `this` to check. The local x ends
// with this call, yet the script reads the number afterwards, so the new instance must own its
// bytes.
SQInteger ValueMake(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    const SQInteger x = CheckInt(v, 1, "x");
    PushValueInstance(v, TestValueClass, &x, sizeof x);
    return 1;
}

// One body serves each reference class, with the class as a compile-time argument. It checks only
// the class of `this`, because CheckThis would also demand a native object and a fresh instance
// has none yet. The new object's first reference passes to the instance, so there is no drop()
// here, unlike in MakeBase.
template <ScriptClass& cls>
SQInteger RefConstructor(HSQUIRRELVM v) {
    CheckThisInstanceOf(v, cls);
    CheckArgs(v, 1);
    AttachToThis(v, new Counted(CheckInt(v, 1, "id")));
    return 0;
}

// Also runs on a TestDerived instance, which inherits this method and passes the check for its
// base class.
SQInteger BaseId(HSQUIRRELVM v) {
    sq_pushinteger(v, CheckThis<Counted>(v, TestBaseClass).id);
    return 1;
}

SQInteger TakeBase(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    sq_pushinteger(v, CheckInstance<Counted>(v, 1, "object", TestBaseClass).id);
    return 1;
}

// PushRefInstance takes a reference of its own, so the one from `new` is dropped afterwards.
// Without the drop the object would outlive its instance; with the drop placed before the push, it
// would be gone before the instance could hold it.
SQInteger MakeBase(HSQUIRRELVM v) {
    Counted* object = new Counted(77);
    PushRefInstance(v, TestBaseClass, object);
    object->drop();
    return 1;
}

// Takes a float as well and cuts off its fraction: 1.75 comes back as 1. WantExactInt is the
// strict counterpart, which refuses even 1.0 and true.
SQInteger WantInt(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    sq_pushinteger(v, CheckInt(v, 1, "value"));
    return 1;
}

SQInteger WantExactInt(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    sq_pushinteger(v, CheckExactInt(v, 1, "value"));
    return 1;
}

SQInteger WantFloat(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    sq_pushfloat(v, CheckFloat(v, 1, "value"));
    return 1;
}

// Returns the length instead of the text, which shows that a zero byte inside a string does not
// end it: "a\x00b" gives 3.
SQInteger WantString(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    SQInteger length = 0;
    CheckString(v, 1, "value", &length);
    sq_pushinteger(v, length);
    return 1;
}

SQInteger WantBool(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    sq_pushbool(v, CheckBool(v, 1, "value"));
    return 1;
}

// One required and one optional integer.
SQInteger Optional(HSQUIRRELVM v) {
    // Sets a lower bound only, since the second argument may be left out.
    CheckArgsAtLeast(v, 1);
    const SQInteger a = CheckInt(v, 1, "a");
    // The default applies only when the argument is absent: Optional(1) is 1 + 10 = 11 and
    // Optional(1, 2) is 3, while Optional(1, null) fails the integer check.
    sq_pushinteger(v, a + CheckOptionalInt(v, 2, "b", 10));
    return 1;
}

// Three integers read as one group.
SQInteger Sum3(HSQUIRRELVM v) {
    CheckArgs(v, 3);
    // The names go with consecutive positions from 1, so a bad third value is reported as argument
    // 3 'c'. Each value converts on its own: 1, 2.5 and 3 are read as 1, 2 and 3, which sum to 6.
    const auto [a, b, c] = CheckInts<SQInteger>(v, 1, {"a", "b", "c"});
    sq_pushinteger(v, a + b + c);
    return 1;
}

// Raises its argument as the message; the text is data, never a format.
SQInteger Shout(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    // The raise does not come back, so no return statement follows. The "%s" keeps percent signs
    // in the script's text from being read as conversions.
    RaiseScriptError(v, "%s", CheckString(v, 1, "text"));
}

// Holds a native object and a VM reference while a later check fails: the
// raise must release both.
SQInteger HoldThenCheck(HSQUIRRELVM v) {
    // adopt() takes over the reference that `new` created and adds none, so the end of `held`
    // destroys the object.
    Ref<Counted> held = Ref<Counted>::adopt(new Counted(1));
    HSQOBJECT table;
    sq_newtable(v);
    sq_getstackobj(v, -1, &table);
    ScriptObjectRef kept(v, table);
    // The table may leave the stack only now that `kept` holds it; popped earlier, it would have
    // no owner and be freed.
    sq_poptop(v);
    CheckArgs(v, 1);
    // The check that fails in the tests, with both holders alive. On success the held id of 1 is
    // added, so HoldThenCheck(2) gives 3.
    sq_pushinteger(v, CheckInt(v, 1, "value") + held->id);
    return 1;
}

// Allocation failures inside a native: the standard one and the engine's own.
SQInteger ExhaustMemory(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    // Both kinds must reach the script as the same "Out of memory" error.
    if (CheckBool(v, 1, "engine")) throw OutOfMemory();
    throw std::bad_alloc();
}

// A library exception a native lets through (a container past its limit).
SQInteger ExceedLibraryLimit(HSQUIRRELVM) { throw std::length_error("text past the longest string"); }

// Squirrel runs the entry named "constructor" when the class is called. The empty entry ends the
// list and must stay last.
const ScriptFunction ValueMethods[] = {
    {"constructor", Native<ValueConstructor>},
    {"get", Native<ValueGet>},
    {},
};
// Members belong to the class itself, so a script writes TestValue.Make(9) without an instance.
const ScriptFunction ValueMembers[] = {{"Make", Native<ValueMake>}, {}};
const ScriptConstant ValueConstants[] = {{"LIMIT", 7}, {nullptr, 0}};
const ScriptFunction BaseMethods[] = {
    {"constructor", Native<RefConstructor<TestBaseClass>>},
    {"id", Native<BaseId>},
    {},
};
// There is no "id" entry: TestDerived(3).id() works only through the method inherited from
// TestBase.
const ScriptFunction DerivedMethods[] = {
    {"constructor", Native<RefConstructor<TestDerivedClass>>},
    {},
};
const ScriptFunction OtherMethods[] = {
    {"constructor", Native<RefConstructor<TestOtherClass>>},
    {},
};

// The nonzero size makes this the value class, whose instances carry an SQInteger in themselves.
// The three classes after it have size 0 and hold a reference to a Counted instead. Each tag is
// distinct, as the tag is what tells the classes apart.
ScriptClass TestValueClass = {"TestValue", 9001, nullptr, sizeof(SQInteger), ValueMethods, ValueMembers, ValueConstants, {}};
ScriptClass TestBaseClass = {"TestBase", 9002, nullptr, 0, BaseMethods, nullptr, nullptr, {}};
ScriptClass TestDerivedClass = {"TestDerived", 9003, &TestBaseClass, 0, DerivedMethods, nullptr, nullptr, {}};
ScriptClass TestOtherClass = {"TestOther", 9004, nullptr, 0, OtherMethods, nullptr, nullptr, {}};

// A base must come before the classes derived from it, because registering a derived class needs
// its base to be there already. The null pointer ends the list.
ScriptClass* const TestClasses[] = {&TestValueClass, &TestBaseClass, &TestDerivedClass, &TestOtherClass, nullptr};
// The name given here is also the one that error texts show after "while executing", so renaming
// an entry changes the expected messages.
const ScriptFunction TestFunctions[] = {
    {"TakeBase", Native<TakeBase>},     {"MakeBase", Native<MakeBase>},
    {"WantInt", Native<WantInt>},       {"WantExactInt", Native<WantExactInt>},
    {"WantFloat", Native<WantFloat>},   {"WantString", Native<WantString>},
    {"WantBool", Native<WantBool>},     {"Optional", Native<Optional>},
    {"Sum3", Native<Sum3>},             {"Shout", Native<Shout>},
    {"HoldThenCheck", Native<HoldThenCheck>}, {"ExhaustMemory", Native<ExhaustMemory>},
    {"ExceedLibraryLimit", Native<ExceedLibraryLimit>},
    {},
};
// The null name ends the list, not the 0 beside it, so a constant may have the value 0.
const ScriptConstant TestConstants[] = {{"TEST_ANSWER", 42}, {"TEST_NEGATIVE", -1}, {nullptr, 0}};
const ScriptModule TestModule = {TestClasses, TestFunctions, TestConstants};

class Binding : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one gets its own VM and no script
    // global passes from one to the next. A TEST_F must not open a second host, since only one may
    // be open at a time.
    ScriptTestHost host{&TestModule};
};

TEST_F(Binding, ModuleRegistersClassesFunctionsAndConstants) {
    ASSERT_TRUE(host.isOpen());
    EXPECT_EQ(host.run("return TEST_ANSWER + TEST_NEGATIVE").value, "41");
    EXPECT_EQ(host.run("return TestValue.LIMIT").value, "7");
    EXPECT_EQ(host.run("return TestValue(5).get()").value, "5");
    EXPECT_EQ(host.run("return TestValue.Make(9).get()").value, "9");
    // Value data of an instance made without its constructor starts zeroed.
    EXPECT_EQ(host.run("return TestValue.instance().get()").value, "0");
    EXPECT_EQ(host.run("return TestDerived(3).id()").value, "3");  // inherited method
    EXPECT_EQ(host.run("return TestDerived(3) instanceof TestBase").value, "true");
}

struct ErrorCase {
    const char* call;
    const char* function;  // the debug name in the error
    const char* message;
};

TEST_F(Binding, ChecksRaiseTheSharedMessages) {
    const ErrorCase cases[] = {
        {"TestValue.get.call({})", "TestValue.get",
         "Invalid type of environment object, expected a TestValue instance"},
        {"TestBase.id.call(TestOther(1))", "TestBase.id",
         "Invalid type of environment object, expected a TestBase instance"},
        // An instance made without its constructor carries no native object.
        {"TestBase.instance().id()", "TestBase.id", "Invalid type of environment object, expected a TestBase instance"},
        {"TestValue()", "TestValue.constructor", "Invalid number of arguments (0), expected 1"},
        {"TestValue(\"5\")", "TestValue.constructor", "Invalid argument 1 'x', expected a integer"},
        {"WantInt(1, 2)", "WantInt", "Invalid number of arguments (2), expected 1"},
        {"WantInt(\"1\")", "WantInt", "Invalid argument 1 'value', expected a integer"},
        {"WantInt(null)", "WantInt", "Invalid argument 1 'value', expected a integer"},
        {"WantExactInt(1.0)", "WantExactInt", "Invalid argument 1 'value', expected a integer"},
        {"WantExactInt(true)", "WantExactInt", "Invalid argument 1 'value', expected a integer"},
        {"Sum3(1, 2.5, \"3\")", "Sum3", "Invalid argument 3 'c', expected a integer"},
        {"Sum3(1, 2)", "Sum3", "Invalid number of arguments (2), expected 3"},
        {"TestValue.Make(\"1\")", "TestValue.Make", "Invalid argument 1 'x', expected a integer"},
        {"WantFloat(\"1\")", "WantFloat", "Invalid argument 1 'value', expected a float"},
        {"WantString(1)", "WantString", "Invalid argument 1 'value', expected a string"},
        {"WantBool(0)", "WantBool", "Invalid argument 1 'value', expected a bool"},
        {"Optional()", "Optional", "Invalid number of arguments (0), expected at least 1"},
        // A null in place of an optional argument is present and fails.
        {"Optional(1, null)", "Optional", "Invalid argument 2 'b', expected a integer"},
        {"TakeBase(TestOther(1))", "TakeBase", "Invalid argument 1 'object', expected a TestBase instance"},
        {"TakeBase(TestBase.instance())", "TakeBase", "Invalid argument 1 'object', expected a TestBase instance"},
        {"TakeBase(TestValue(1))", "TakeBase", "Invalid argument 1 'object', expected a TestBase instance"},
        {"TakeBase({})", "TakeBase", "Invalid argument 1 'object', expected a TestBase instance"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(host.runCaught(c.call),
                  std::string("Error in '/data/test.script' in line 2 while executing ") + c.function + ": " + c.message)
            << c.call;
}

TEST_F(Binding, AcceptedArguments) {
    EXPECT_EQ(host.run("return WantInt(1.75)").value, "1");  // the numeric getter converts
    EXPECT_EQ(host.run("return WantFloat(2)").value, "2");
    EXPECT_EQ(host.run("return WantString(\"a\\x00b\")").value, "3");
    EXPECT_EQ(host.run("return WantBool(true)").value, "true");
    EXPECT_EQ(host.run("return Optional(1)").value, "11");
    EXPECT_EQ(host.run("return Optional(1, 2)").value, "3");
    EXPECT_EQ(host.run("return Sum3(1, 2.5, 3)").value, "6");
    EXPECT_EQ(host.run("return WantExactInt(-4)").value, "-4");
    EXPECT_EQ(host.run("return TakeBase(TestDerived(4))").value, "4");  // derived passes the base's check
}

TEST_F(Binding, ErrorNamesTheCallingLineAndSource) {
    ScriptResult r = host.run("local a = 1;\n\nfunction f() {\n  WantInt(\"no\");\n}\nf();", "/data/lines.script");
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0],
              "Script runtime error: Error in '/data/lines.script' in line 4 while executing WantInt: "
              "Invalid argument 1 'value', expected a integer");
}

// Native frames between the failing function and the script have no line:
// the error names the first frame that has one.
TEST_F(Binding, ErrorSkipsNativeCallersWithoutALine) {
    ScriptResult r = host.run("\ntry { [\"a\"].map(WantInt); } catch (e) { return e; }");
    EXPECT_EQ(r.value, "Error in '/data/test.script' in line 2 while executing WantInt: "
                       "Invalid argument 1 'value', expected a integer");
}

// A native called from a coroutine runs on the coroutine's VM; its error
// must be raised there to reach the script.
TEST_F(Binding, ErrorsInsideCoroutinesKeepTheirText) {
    ScriptResult r = host.run("local co = newthread(function() {\n  WantInt(\"no\");\n});\n"
                              "try { co.call(); } catch (e) { return e; }");
    EXPECT_EQ(r.value, "Error in '/data/test.script' in line 2 while executing WantInt: "
                       "Invalid argument 1 'value', expected a integer");
}

TEST_F(Binding, MessagesOfAnyLengthAreDeliveredWhole) {
    // The lengths cover the empty text, both sides of 512, and sizes that need a growing buffer to
    // double several times. The delivered error is longer than the text by its fixed front part.
    for (size_t length : {0u, 511u, 512u, 513u, 600u, 1024u, 5000u, 70000u}) {
        const std::string text(length, 'm');
        ScriptResult r = host.run("try { Shout(\"" + text + "\"); } catch (e) { return e; }");
        EXPECT_EQ(r.value, "Error in '/data/test.script' in line 1 while executing Shout: " + text) << length;
    }
    // Script text is never used as a format.
    EXPECT_EQ(host.runCaught("Shout(\"%s%n%d\")"), "Error in '/data/test.script' in line 2 while executing Shout: %s%n%d");
}

TEST_F(Binding, NativeCalledFromNativeReportsNoSource) {
    HSQUIRRELVM v = host.vm();
    // The closure and the error text are left on the stack by the steps below, so the old top is
    // kept and restored at the end.
    const SQInteger top = sq_gettop(v);
    sq_newclosure(v, Native<WantInt>.entry(), 0);
    // A closure made by hand has no name until it is set, and the expected error text contains it.
    sq_setnativeclosurename(v, -1, "WantInt");
    sq_pushroottable(v);
    // The parameter count of 1 covers only `this`, the root table, so WantInt sees 0 arguments.
    // With no script frame on the call stack there is no source or line to name, hence 'N/A' and
    // -1.
    ASSERT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)));
    sq_getlasterror(v);
    const char* text = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &text)));
    EXPECT_STREQ(text, "Error in 'N/A' in line -1 while executing WantInt: Invalid number of arguments (0), expected 1");
    sq_settop(v, top);
}

TEST_F(Binding, ARaiseReleasesWhatTheNativeHeld) {
    ASSERT_EQ(Counted::alive, 0);
    EXPECT_EQ(host.run("return HoldThenCheck(2)").value, "3");
    EXPECT_EQ(host.runCaught("HoldThenCheck(\"x\")"),
              "Error in '/data/test.script' in line 2 while executing HoldThenCheck: "
              "Invalid argument 1 'value', expected a integer");
    // No garbage collection runs before this check: the raise itself must have released the
    // object.
    EXPECT_EQ(Counted::alive, 0);
    // Scripts go on normally after a raise, the stack included.
    EXPECT_EQ(host.run("local s = 0; for (local i = 0; i < 100; ++i) try { HoldThenCheck(null); } catch (e) { ++s; } "
                       "return s + HoldThenCheck(1)")
                  .value,
              "102");
}

// The engine's own exception and std::bad_alloc must read the same to a script, and neither may
// escape through the VM's frames.
TEST_F(Binding, AllocationFailureIsTheScriptErrorOutOfMemory) {
    for (const char* engine : {"true", "false"})
        EXPECT_EQ(host.runCaught(std::string("ExhaustMemory(") + engine + ")"),
                  "Error in '/data/test.script' in line 2 while executing ExhaustMemory: Out of memory")
            << engine;
    // Any other library exception is the script error of its text, not the end of the process.
    EXPECT_EQ(host.runCaught("ExceedLibraryLimit()"),
              "Error in '/data/test.script' in line 2 while executing ExceedLibraryLimit: text past the longest string");
}

TEST_F(Binding, InstancesHoldOneReferenceAndReleaseIt) {
    ASSERT_EQ(Counted::alive, 0);
    // The locals t and u end with the run, so their objects go with them; `kept` is a slot of the
    // root table and lives on to the later runs.
    EXPECT_TRUE(host.run("kept <- MakeBase(); local t = TestBase(1); local u = TestDerived(2);").ok);
    sq_collectgarbage(host.vm());
    EXPECT_EQ(Counted::alive, 1);  // only the one the root table keeps
    EXPECT_EQ(host.run("return kept.id()").value, "77");
    // A constructor run again replaces the object and drops the old one.
    EXPECT_TRUE(host.run("TestBase[\"constructor\"].call(kept, 5);").ok);
    sq_collectgarbage(host.vm());
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(host.run("return kept.id()").value, "5");
    EXPECT_TRUE(host.run("delete kept;").ok);
    sq_collectgarbage(host.vm());
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(Binding, ValueInstancesFromNativeCodeCopyOnlyTheirSize) {
    HSQUIRRELVM v = host.vm();
    const SQInteger top = sq_gettop(v);
    // Longer than the class's SQInteger of data, so copying all of it would write past the
    // instance. Only the first byte is set, which reads as 3 on a little-endian machine.
    const unsigned char bytes[64] = {3};
    auto* data = static_cast<SQInteger*>(PushValueInstance(v, TestValueClass, bytes, sizeof bytes));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*data, 3);
    // The pointer returned by the push is the instance's own storage, not a copy. Asking for
    // another class gives null and raises nothing.
    EXPECT_EQ(GetInstanceData(v, -1, TestValueClass), data);
    EXPECT_EQ(GetInstanceData(v, -1, TestBaseClass), nullptr);
    sq_settop(v, top);
}

TEST(BindingRegistration, LeavesTheStackAsFound) {
    ScriptTestHost host{};
    HSQUIRRELVM v = host.vm();
    // The root table must be on top of the stack, as the place the module's names go into, and
    // registration must leave it there.
    sq_pushroottable(v);
    const SQInteger top = sq_gettop(v);
    EXPECT_TRUE(RegisterScriptModule(v, TestModule));
    EXPECT_EQ(sq_gettop(v), top);
    sq_poptop(v);
}

TEST(BindingRegistration, DerivedClassWithoutItsBaseFailsTheVM) {
    // The base is described but left out of the list below, so it is never registered and the
    // derived class cannot be made. The open must then fail as a whole, with one logged error and
    // no VM.
    static ScriptClass orphanBase = {"OrphanBase", 9100, nullptr, 0, nullptr, nullptr, nullptr, {}};
    static ScriptClass orphan = {"Orphan", 9101, &orphanBase, 0, nullptr, nullptr, nullptr, {}};
    static ScriptClass* const classes[] = {&orphan, nullptr};
    static const ScriptModule broken = {classes, nullptr, nullptr};
    ScriptTestHost host{&broken};
    EXPECT_FALSE(host.isOpen());
    ASSERT_EQ(host.openErrors().size(), 1u);
    EXPECT_EQ(host.openErrors()[0], "Failed registering script module");
    EXPECT_EQ(host.vm(), nullptr);
}

}  // namespace
