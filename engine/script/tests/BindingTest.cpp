// The binding conventions in a real VM: table-driven registration, type
// tags, value and reference classes, argument checks and error texts.
#include "script/Binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/tests/ScriptTestHost.h"

namespace {

// A native object that counts how many of it are alive.
class Counted : public RefImpl<IRefCounted> {
public:
    explicit Counted(SQInteger id) : id(id) { ++alive; }
    ~Counted() override { --alive; }
    SQInteger id;
    static int alive;
};
int Counted::alive = 0;

extern ScriptClass TestValueClass, TestBaseClass, TestDerivedClass, TestOtherClass;

SQInteger ValueConstructor(HSQUIRRELVM v) {
    SQInteger x = 0;
    if (!CheckThis(v, TestValueClass) || !CheckArgCount(v, 1) || !GetIntArg(v, 1, "x", x)) return SQ_ERROR;
    *GetThis<SQInteger>(v, TestValueClass) = x;
    return 0;
}

SQInteger ValueGet(HSQUIRRELVM v) {
    const SQInteger* x = GetThis<SQInteger>(v, TestValueClass);
    if (!x) return SQ_ERROR;
    sq_pushinteger(v, *x);
    return 1;
}

SQInteger ValueMake(HSQUIRRELVM v) {
    SQInteger x = 0;
    if (!CheckArgCount(v, 1) || !GetIntArg(v, 1, "x", x)) return SQ_ERROR;
    PushValueInstance(v, TestValueClass, &x, sizeof x);
    return 1;
}

template <ScriptClass& cls>
SQInteger RefConstructor(HSQUIRRELVM v) {
    SQInteger id = 0;
    if (!CheckThis(v, cls) || !CheckArgCount(v, 1) || !GetIntArg(v, 1, "id", id)) return SQ_ERROR;
    AttachToThis(v, new Counted(id));
    return 0;
}

SQInteger BaseId(HSQUIRRELVM v) {
    Counted* object = GetThis<Counted>(v, TestBaseClass);
    if (!object) return SQ_ERROR;
    sq_pushinteger(v, object->id);
    return 1;
}

SQInteger TakeBase(HSQUIRRELVM v) {
    if (!CheckArgCount(v, 1)) return SQ_ERROR;
    Counted* object = GetInstanceArg<Counted>(v, 1, "object", TestBaseClass);
    if (!object) return SQ_ERROR;
    sq_pushinteger(v, object->id);
    return 1;
}

SQInteger MakeBase(HSQUIRRELVM v) {
    Counted* object = new Counted(77);
    PushRefInstance(v, TestBaseClass, object);
    object->drop();
    return 1;
}

SQInteger WantInt(HSQUIRRELVM v) {
    SQInteger x = 0;
    if (!CheckArgCount(v, 1) || !GetIntArg(v, 1, "value", x)) return SQ_ERROR;
    sq_pushinteger(v, x);
    return 1;
}

SQInteger WantFloat(HSQUIRRELVM v) {
    SQFloat x = 0;
    if (!CheckArgCount(v, 1) || !GetFloatArg(v, 1, "value", x)) return SQ_ERROR;
    sq_pushfloat(v, x);
    return 1;
}

SQInteger WantString(HSQUIRRELVM v) {
    const char* s = nullptr;
    SQInteger length = 0;
    if (!CheckArgCount(v, 1) || !GetStringArg(v, 1, "value", s, &length)) return SQ_ERROR;
    sq_pushinteger(v, length);
    return 1;
}

SQInteger WantBool(HSQUIRRELVM v) {
    bool b = false;
    if (!CheckArgCount(v, 1) || !GetBoolArg(v, 1, "value", b)) return SQ_ERROR;
    sq_pushbool(v, b);
    return 1;
}

// One required and one optional integer.
SQInteger Optional(HSQUIRRELVM v) {
    SQInteger a = 0, b = 10;
    if (!CheckArgCountAtLeast(v, 1) || !GetIntArg(v, 1, "a", a)) return SQ_ERROR;
    if (ArgCount(v) >= 2 && !GetIntArg(v, 2, "b", b)) return SQ_ERROR;
    sq_pushinteger(v, a + b);
    return 1;
}

// Raises its argument as the message; the text is data, never a format.
SQInteger Shout(HSQUIRRELVM v) {
    const char* text = nullptr;
    if (!CheckArgCount(v, 1) || !GetStringArg(v, 1, "text", text)) return SQ_ERROR;
    return ThrowScriptError(v, "%s", text);
}

const ScriptFunction ValueMethods[] = {
    {"constructor", "TestValue.constructor", ValueConstructor},
    {"get", "TestValue.get", ValueGet},
    {nullptr, nullptr, nullptr},
};
const ScriptFunction ValueMembers[] = {{"Make", "TestValue.Make", ValueMake}, {nullptr, nullptr, nullptr}};
const ScriptConstant ValueConstants[] = {{"LIMIT", 7}, {nullptr, 0}};
const ScriptFunction BaseMethods[] = {
    {"constructor", "TestBase.constructor", RefConstructor<TestBaseClass>},
    {"id", "TestBase.id", BaseId},
    {nullptr, nullptr, nullptr},
};
const ScriptFunction DerivedMethods[] = {
    {"constructor", "TestDerived.constructor", RefConstructor<TestDerivedClass>},
    {nullptr, nullptr, nullptr},
};
const ScriptFunction OtherMethods[] = {
    {"constructor", "TestOther.constructor", RefConstructor<TestOtherClass>},
    {nullptr, nullptr, nullptr},
};

ScriptClass TestValueClass = {"TestValue", 9001, nullptr, sizeof(SQInteger), ValueMethods, ValueMembers, ValueConstants, {}};
ScriptClass TestBaseClass = {"TestBase", 9002, nullptr, 0, BaseMethods, nullptr, nullptr, {}};
ScriptClass TestDerivedClass = {"TestDerived", 9003, &TestBaseClass, 0, DerivedMethods, nullptr, nullptr, {}};
ScriptClass TestOtherClass = {"TestOther", 9004, nullptr, 0, OtherMethods, nullptr, nullptr, {}};

ScriptClass* const TestClasses[] = {&TestValueClass, &TestBaseClass, &TestDerivedClass, &TestOtherClass, nullptr};
const ScriptFunction TestFunctions[] = {
    {"TakeBase", "TakeBase", TakeBase},   {"MakeBase", "MakeBase", MakeBase},
    {"WantInt", "WantInt", WantInt},      {"WantFloat", "WantFloat", WantFloat},
    {"WantString", "WantString", WantString}, {"WantBool", "WantBool", WantBool},
    {"Optional", "Optional", Optional},   {"Shout", "Shout", Shout},
    {nullptr, nullptr, nullptr},
};
const ScriptConstant TestConstants[] = {{"TEST_ANSWER", 42}, {"TEST_NEGATIVE", -1}, {nullptr, 0}};
const ScriptModule TestModule = {TestClasses, TestFunctions, TestConstants};

class Binding : public testing::Test {
protected:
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
    const SQInteger top = sq_gettop(v);
    sq_newclosure(v, WantInt, 0);
    sq_setnativeclosurename(v, -1, "WantInt");
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)));
    sq_getlasterror(v);
    const char* text = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &text)));
    EXPECT_STREQ(text, "Error in 'N/A' in line -1 while executing WantInt: Invalid number of arguments (0), expected 1");
    sq_settop(v, top);
}

TEST_F(Binding, InstancesHoldOneReferenceAndReleaseIt) {
    ASSERT_EQ(Counted::alive, 0);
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
    const unsigned char bytes[64] = {3};
    auto* data = static_cast<SQInteger*>(PushValueInstance(v, TestValueClass, bytes, sizeof bytes));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*data, 3);
    EXPECT_EQ(GetInstanceData(v, -1, TestValueClass), data);
    EXPECT_EQ(GetInstanceData(v, -1, TestBaseClass), nullptr);
    sq_settop(v, top);
}

TEST(BindingRegistration, LeavesTheStackAsFound) {
    ScriptTestHost host{};
    HSQUIRRELVM v = host.vm();
    sq_pushroottable(v);
    const SQInteger top = sq_gettop(v);
    EXPECT_TRUE(RegisterScriptModule(v, TestModule));
    EXPECT_EQ(sq_gettop(v), top);
    sq_poptop(v);
}

TEST(BindingRegistration, DerivedClassWithoutItsBaseFailsTheVM) {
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
