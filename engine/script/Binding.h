#pragma once

// The conventions every native function and script class of the engine
// follows. A binding file holds one short function per script method (check
// `this`, read the arguments, call the native object, push the result) and,
// last, its registration tables, which end with an empty row.
//
// Stack layout of a native call: slot 1 is `this`, argument n is slot n + 1.
// The Check* readers return the value or raise: they set the VM's error and
// throw ScriptErrorRaised, which the registration's guard around every native
// turns into SQ_ERROR (std::bad_alloc into "Out of memory", any other library
// exception into the error of its text). A binding
// reads:
//     Blob& blob = CheckThis<Blob>(v, BlobClass);
//     CheckArgs(v, 1);
//     const SQInteger size = CheckInt(v, 1, "size");
// Natives register as `{"name", Native<Function>}`; the VM reports a method
// as "Class.method" and a global function by its name in errors. A native is
// named <Class><Method> for a method (RectIsValid, Vec2OpAdd for `_add`) and
// by its script name for a global function (DrawImage); where that name is
// also an engine function, the native calls it as `::Name`.
//
// No C++ exception crosses a VM frame. A native that calls back into the VM
// (sq_call and the like) gets a raise inside the called script back as a
// failed result, the called native having its own guard; C++ callbacks the VM
// calls (stream readers and writers) run in a CallbackGuard. Temporary
// references are held by objects (Ref, ScriptObjectRef) so that a raise frees
// them.

#include <squirrel.h>

#include <array>
#include <cstddef>
#include <exception>
#include <new>

#include "core/CallbackGuard.h"
#include "core/RefCounted.h"

// Thrown by the Check* readers and RaiseScriptError once the VM's error is
// set; caught by the guard every registered native runs in.
struct ScriptErrorRaised {};

// Sets the script error "Out of memory"; returns SQ_ERROR.
SQInteger RaisedOutOfMemory(HSQUIRRELVM v) noexcept;
// Sets the script error to the text of a library exception a native let
// through (std::length_error from a container, say); returns SQ_ERROR.
SQInteger RaisedLibraryError(HSQUIRRELVM v, const std::exception& error) noexcept;

// The guard: one try block per native. Nothing thrown leaves it, so no C++
// exception unwinds through a VM frame.
template <SQFUNCTION Body>
SQInteger GuardedNative(HSQUIRRELVM v) noexcept {
    try {
        return Body(v);
    } catch (const ScriptErrorRaised&) {
        return SQ_ERROR;
    } catch (const std::bad_alloc&) {
        return RaisedOutOfMemory(v);
    } catch (const std::exception& error) {
        return RaisedLibraryError(v, error);
    }
}

// A native function as registered: only Native<Function> makes one, so every
// registered native runs in the guard.
class NativeFunction {
public:
    template <SQFUNCTION Body>
    static constexpr NativeFunction Of() {
        return NativeFunction(&GuardedNative<Body>);
    }
    constexpr SQFUNCTION entry() const { return entry_; }

private:
    constexpr explicit NativeFunction(SQFUNCTION entry) : entry_(entry) {}
    SQFUNCTION entry_;
};

template <SQFUNCTION Body>
inline constexpr NativeFunction Native = NativeFunction::Of<Body>();

struct ScriptFunction {
    constexpr ScriptFunction() = default;
    constexpr ScriptFunction(const char* name, NativeFunction native) : name(name), function(native.entry()) {}

    const char* name = nullptr;  // script name; null ends the table
    SQFUNCTION function = nullptr;
};

struct ScriptConstant {
    const char* name;  // null ends the table
    SQInteger value;
};

// A script class: its static definition plus the class handle taken when the
// module registers it (a strong reference kept for the life of the VM).
struct ScriptClass {
    const char* name;                    // script name, also used in messages
    SQInteger typeTag;                   // the class's type tag
    const ScriptClass* base;             // null for a class without base
    SQInteger valueSize;                 // bytes of instance data for value classes; 0 for reference classes
    const ScriptFunction* methods;       // may be null
    const ScriptFunction* classMembers;  // static members such as _dump, _load, Load; may be null
    const ScriptConstant* constants;     // static integer members; may be null
    HSQOBJECT handle;                    // set by RegisterScriptModule
};

struct ScriptModule {
    ScriptClass* const* classes;       // null-terminated, a derived class after its base; may be null
    const ScriptFunction* functions;   // global functions; may be null
    const ScriptConstant* constants;   // global constants; may be null
};

// Registers a module into the table on the stack top (the root table).
// Leaves the stack as it found it; false when a row could not be created.
bool RegisterScriptModule(HSQUIRRELVM v, const ScriptModule& module);
// Releases the class handles a registration took (the VM closes next).
void ReleaseScriptModule(HSQUIRRELVM v, const ScriptModule& module);

// Builds "Error in '<source>' in line <line> while executing <function>: <message>"
// and sets it as the script error on the VM the native function was called
// with (a native called from a coroutine runs on the coroutine's VM). Returns
// SQ_ERROR: for code that must not throw (VM callbacks); natives raise.
SQInteger ThrowScriptError(HSQUIRRELVM v, const char* format, ...) __attribute__((format(printf, 2, 3)));
// ThrowScriptError, then throw ScriptErrorRaised.
[[noreturn]] void RaiseScriptError(HSQUIRRELVM v, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The not-found signal of `_get` and `_set`: a thrown null, which the VM
// reports as an ordinary missing member.
SQInteger ThrowMissingMember(HSQUIRRELVM v);

// Number of arguments given (not counting `this`).
inline SQInteger ArgCount(HSQUIRRELVM v) { return sq_gettop(v) - 1; }

// "Invalid number of arguments (%d), expected %d"
void CheckArgs(HSQUIRRELVM v, SQInteger expected);
// "Invalid number of arguments (%d), expected at least %d"
void CheckArgsAtLeast(HSQUIRRELVM v, SQInteger minimum);

// Argument readers: `arg` is 1-based (slot arg + 1), `name` the argument's
// name in messages. A missing argument or one of another type raises
// "Invalid argument %d '%s', expected a <type>".
SQInteger CheckInt(HSQUIRRELVM v, SQInteger arg, const char* name);
// Like CheckInt, but only an integer value: a float or bool is refused.
SQInteger CheckExactInt(HSQUIRRELVM v, SQInteger arg, const char* name);
SQFloat CheckFloat(HSQUIRRELVM v, SQInteger arg, const char* name);
bool CheckBool(HSQUIRRELVM v, SQInteger arg, const char* name);
const char* CheckString(HSQUIRRELVM v, SQInteger arg, const char* name, SQInteger* length = nullptr);
// An optional trailing integer: `fallback` when fewer than `arg` arguments
// were given, otherwise CheckInt.
SQInteger CheckOptionalInt(HSQUIRRELVM v, SQInteger arg, const char* name, SQInteger fallback);

// Integer arguments first, first + 1, ... named by `names`; one name per
// value, checked at compile time.
template <class Int, size_t N>
std::array<Int, N> CheckInts(HSQUIRRELVM v, SQInteger first, const char* const (&names)[N]) {
    std::array<Int, N> values{};
    for (size_t i = 0; i < N; ++i) values[i] = static_cast<Int>(CheckInt(v, first + static_cast<SQInteger>(i), names[i]));
    return values;
}

// Instance data without raising: the value-class data or the native object of
// the instance at stack slot `idx` when it is of `cls` (or derived from it)
// and carries data; null otherwise.
void* GetInstanceData(HSQUIRRELVM v, SQInteger idx, const ScriptClass& cls);
// True when the value at `idx` is an instance of `cls` (or derived from it),
// whether or not it carries data yet.
bool IsInstanceOf(HSQUIRRELVM v, SQInteger idx, const ScriptClass& cls);

// `this` is an instance of `cls` (or derived), with or without data yet:
// what constructors of reference classes check before the object exists.
// Raises "Invalid type of environment object, expected a <Class> instance".
void CheckThisInstanceOf(HSQUIRRELVM v, const ScriptClass& cls);
// `this` as the class's native object (reference classes) or value data
// (value classes); raises as CheckThisInstanceOf.
void* CheckThisData(HSQUIRRELVM v, const ScriptClass& cls);
template <class T>
T& CheckThis(HSQUIRRELVM v, const ScriptClass& cls) {
    return *static_cast<T*>(CheckThisData(v, cls));
}
// Argument `arg` as an instance of `cls`: "Invalid argument %d '%s', expected
// a <Class> instance".
void* CheckInstanceData(HSQUIRRELVM v, SQInteger arg, const char* name, const ScriptClass& cls);
template <class T>
T& CheckInstance(HSQUIRRELVM v, SQInteger arg, const char* name, const ScriptClass& cls) {
    return *static_cast<T*>(CheckInstanceData(v, arg, name, cls));
}

// A strong reference to a VM object for a scope (released on a raise too).
class ScriptObjectRef {
public:
    ScriptObjectRef(HSQUIRRELVM v, const HSQOBJECT& object) : v_(v), object_(object) { sq_addref(v_, &object_); }
    ScriptObjectRef(const ScriptObjectRef&) = delete;
    ScriptObjectRef& operator=(const ScriptObjectRef&) = delete;
    ~ScriptObjectRef() { sq_release(v_, &object_); }
    const HSQOBJECT& get() const { return object_; }

private:
    HSQUIRRELVM v_;
    HSQOBJECT object_;
};

// `_typeof` of a script class: checks `this`, returns the class's name.
template <const ScriptClass& Class>
SQInteger ClassTypeOf(HSQUIRRELVM v) {
    CheckThisData(v, Class);
    sq_pushstring(v, Class.name, -1);
    return 1;
}

// Pushes the printf-formatted text (of any length) and returns 1, the result
// count of a native: what the `_tostring` members end with.
SQInteger PushFormattedString(HSQUIRRELVM v, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Pushes a new instance of a value class (constructor not run) holding a copy
// of `size` bytes of `data`; returns the instance's data area.
void* PushValueInstance(HSQUIRRELVM v, const ScriptClass& cls, const void* data, size_t size);
// Pushes a new instance of a reference class (constructor not run) that holds
// one new reference to `object` (grabbed here; the caller keeps its own).
void PushRefInstance(HSQUIRRELVM v, const ScriptClass& cls, IRefCounted* object);
// For constructors: attaches a new object to `this` (slot 1); the instance
// takes over the creator's reference.
void AttachToThis(HSQUIRRELVM v, IRefCounted* object);

// Release hook of reference classes: drops the instance's reference.
SQInteger ReleaseNativeObject(SQUserPointer object, SQInteger size);
