/*
 * Turns tables of natives and constants into Squirrel classes and globals, and gives those natives
 * their argument checks, errors and instance handling. RegisterScriptModule creates each class and
 * keeps a counted handle, which the Push functions later use to make instances. The Check
 * functions compare type tags and, on a mismatch, go through SetScriptError and throw. Instances
 * of reference classes own one count on a native object, given back by ReleaseNativeObject.
 */
#include "script/Binding.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/GrowingFormat.h"

namespace {

// The number itself serves as the pointer and is only compared. Tags must differ between classes,
// and must not be 0: sq_getinstanceup takes a null tag as a request to skip the check.
SQUserPointer TagOf(const ScriptClass& cls) {
    return reinterpret_cast<SQUserPointer>(static_cast<intptr_t>(cls.typeTag));
}

// The message buffer of ThrowScriptError: process-wide, grown by doubling,
// never shrunk. Only the main thread raises script errors.
std::vector<char>& MessageBuffer() {
    static std::vector<char> buffer(512);
    return buffer;
}

// Adds the rows of `functions` as closures to the table or class at -1; the
// VM names each "<className>.<name>", or "<name>" without a class.
bool AddFunctions(HSQUIRRELVM v, const ScriptFunction* functions, SQBool isStatic, const char* className) {
    std::string debugName;
    for (const ScriptFunction* f = functions; f && f->name; ++f) {
        if (className)
            debugName = std::string(className) + "." + f->name;
        else
            debugName = f->name;
        // With key and closure pushed, the table or class sits at -3; sq_newslot pops both. After
        // a failure the stack may be uneven, and RegisterScriptModule resets it.
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->function, 0);
        // This is the name sq_stackinfos later reports, and so what error texts show after "while
        // executing".
        sq_setnativeclosurename(v, -1, debugName.c_str());
        if (SQ_FAILED(sq_newslot(v, -3, isStatic))) return false;
    }
    return true;
}

bool AddConstants(HSQUIRRELVM v, const ScriptConstant* constants, SQBool isStatic) {
    for (const ScriptConstant* c = constants; c && c->name; ++c) {
        sq_pushstring(v, c->name, -1);
        sq_pushinteger(v, c->value);
        if (SQ_FAILED(sq_newslot(v, -3, isStatic))) return false;
    }
    return true;
}

// Leaves the new class on the stack top on success.
bool CreateClass(HSQUIRRELVM v, ScriptClass& cls) {
    if (cls.base) {
        // A derived class needs its base's handle: the base registers first.
        if (sq_type(cls.base->handle) != OT_CLASS) return false;
        sq_pushobject(v, cls.base->handle);
    }
    // With a base, sq_newclass takes the class pushed above off the stack and leaves the new one
    // in its place.
    if (SQ_FAILED(sq_newclass(v, cls.base ? SQTrue : SQFalse))) return false;
    if (SQ_FAILED(sq_settypetag(v, -1, TagOf(cls)))) return false;
    // Reference classes have valueSize 0 and get no inline area; their instance pointer is set by
    // AttachToThis or PushRefInstance.
    if (cls.valueSize > 0 && SQ_FAILED(sq_setclassudsize(v, -1, cls.valueSize))) return false;
    return AddFunctions(v, cls.methods, SQFalse, cls.name) && AddFunctions(v, cls.classMembers, SQTrue, cls.name) &&
           AddConstants(v, cls.constants, SQTrue);
}

}  // namespace

// The buffer must not be empty, since doubling 0 stays 0. The result points into it, or at format
// itself, and is valid only until the buffer changes.
const char* FormatGrowing(std::vector<char>& buffer, const char* format, va_list args) {
    for (;;) {
        // vsnprintf uses up its va_list, so each round needs its own copy.
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n < 0) return format;
        // n excludes the terminator, so an equal size is still too small: with 512 bytes, 511
        // characters fit and 512 need another round. A text of 1500 grows the buffer to 1024, then
        // 2048.
        if (static_cast<size_t>(n) < buffer.size()) return buffer.data();
        buffer.resize(buffer.size() * 2);
    }
}

// On false, classes created so far keep their handles, which ReleaseScriptModule can still
// release.
bool RegisterScriptModule(HSQUIRRELVM v, const ScriptModule& module) {
    const SQInteger top = sq_gettop(v);
    bool ok = true;
    for (ScriptClass* const* c = module.classes; ok && c && *c; ++c) {
        ScriptClass& cls = **c;
        ok = CreateClass(v, cls) && SQ_SUCCEEDED(sq_getstackobj(v, -1, &cls.handle));
        // The copied handle does not count as a reference by itself; without this, sq_settop below
        // would free the class.
        if (ok) sq_addref(v, &cls.handle);
        sq_settop(v, top);
    }
    // Names are bound in a second pass, so no class becomes visible to scripts unless all of them
    // were created.
    for (ScriptClass* const* c = module.classes; ok && c && *c; ++c) {
        sq_pushstring(v, (*c)->name, -1);
        sq_pushobject(v, (*c)->handle);
        ok = SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse));
    }
    ok = ok && AddFunctions(v, module.functions, SQFalse, nullptr) && AddConstants(v, module.constants, SQFalse);
    sq_settop(v, top);
    return ok;
}

void ReleaseScriptModule(HSQUIRRELVM v, const ScriptModule& module) {
    for (ScriptClass* const* c = module.classes; c && *c; ++c) {
        // Skips classes that registration never reached. The reset below makes a second release do
        // nothing.
        if (sq_type((*c)->handle) != OT_CLASS) continue;
        sq_release(v, &(*c)->handle);
        sq_resetobject(&(*c)->handle);
    }
}

namespace {

SQInteger SetScriptError(HSQUIRRELVM v, const char* format, va_list args) {
    // Copied out of the shared buffer, which the next error overwrites.
    const std::string message = FormatGrowing(MessageBuffer(), format, args);
    if (!v) return SQ_ERROR;

    std::string function = "N/A", source = "N/A";
    SQInteger line = -1;
    SQStackInfos info;
    // Level 0 is the native that is running now; its callers start at level 1.
    if (SQ_SUCCEEDED(sq_stackinfos(v, 0, &info))) {
        if (info.funcname) function = info.funcname;
        // The first caller with a line is the script code that made the call.
        for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &info)); ++level) {
            if (info.line != -1) {
                source = info.source ? info.source : "N/A";
                line = info.line;
                break;
            }
        }
    }

    const std::string text = "Error in '" + source + "' in line " + std::to_string(line) + " while executing " +
                             function + ": " + message;
    sq_pushstring(v, text.data(), static_cast<SQInteger>(text.size()));
    return sq_throwobject(v);
}

}  // namespace

SQInteger ThrowScriptError(HSQUIRRELVM v, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const SQInteger result = SetScriptError(v, format, args);
    va_end(args);
    return result;
}

void RaiseScriptError(HSQUIRRELVM v, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetScriptError(v, format, args);
    // Ended before the throw, because nothing after it would run.
    va_end(args);
    throw ScriptErrorRaised{};
}

SQInteger RaisedOutOfMemory(HSQUIRRELVM v) noexcept {
    try {
        return ThrowScriptError(v, "Out of memory");
    } catch (const std::bad_alloc&) {
        // No room even for the message's context: raise the bare text.
        sq_pushstring(v, "Out of memory", -1);
        return sq_throwobject(v);
    }
}

SQInteger RaisedLibraryError(HSQUIRRELVM v, const std::exception& error) noexcept {
    try {
        // The text goes through "%s" because it may contain percent signs of its own.
        return ThrowScriptError(v, "%s", error.what());
    } catch (const std::bad_alloc&) {
        return RaisedOutOfMemory(v);
    }
}

SQInteger ThrowMissingMember(HSQUIRRELVM v) {
    sq_pushnull(v);
    return sq_throwobject(v);
}

SQInteger PushFormattedString(HSQUIRRELVM v, const char* format, ...) {
    // A local buffer suffices: sq_pushstring copies the text before it is freed.
    std::vector<char> buffer(128);
    va_list args;
    va_start(args, format);
    const char* text = FormatGrowing(buffer, format, args);
    va_end(args);
    sq_pushstring(v, text, -1);
    return 1;
}

// ArgCount is read off the current stack height, so the count checks and argument readers must run
// before the native pushes anything.
void CheckArgs(HSQUIRRELVM v, SQInteger expected) {
    const SQInteger given = ArgCount(v);
    if (given != expected) RaiseScriptError(v, "Invalid number of arguments (%d), expected %d", given, expected);
}

void CheckArgsAtLeast(HSQUIRRELVM v, SQInteger minimum) {
    const SQInteger given = ArgCount(v);
    if (given < minimum) RaiseScriptError(v, "Invalid number of arguments (%d), expected at least %d", given, minimum);
}

namespace {

// Type failure of argument `arg`; `what` is "integer", "float", ...
[[noreturn]] void RaiseArgTypeError(HSQUIRRELVM v, SQInteger arg, const char* name, const char* what) {
    RaiseScriptError(v, "Invalid argument %d '%s', expected a %s", arg, name, what);
}

// Keeps the readers off `this` (arg 0), off negative indexes, which Squirrel counts from the top,
// and off slots past the last argument.
bool HasArg(HSQUIRRELVM v, SQInteger arg) { return arg >= 1 && arg <= ArgCount(v); }

}  // namespace

// sq_getinteger converts other numbers, so 2.7 is read as 2.
SQInteger CheckInt(HSQUIRRELVM v, SQInteger arg, const char* name) {
    SQInteger value = 0;
    if (!HasArg(v, arg) || SQ_FAILED(sq_getinteger(v, arg + 1, &value))) RaiseArgTypeError(v, arg, name, "integer");
    return value;
}

SQInteger CheckExactInt(HSQUIRRELVM v, SQInteger arg, const char* name) {
    if (!HasArg(v, arg) || sq_gettype(v, arg + 1) != OT_INTEGER) RaiseArgTypeError(v, arg, name, "integer");
    return CheckInt(v, arg, name);
}

// Integers are accepted and converted: 3 is read as 3.0.
SQFloat CheckFloat(HSQUIRRELVM v, SQInteger arg, const char* name) {
    SQFloat value = 0;
    if (!HasArg(v, arg) || SQ_FAILED(sq_getfloat(v, arg + 1, &value))) RaiseArgTypeError(v, arg, name, "float");
    return value;
}

bool CheckBool(HSQUIRRELVM v, SQInteger arg, const char* name) {
    SQBool value = SQFalse;
    if (!HasArg(v, arg) || SQ_FAILED(sq_getbool(v, arg + 1, &value))) RaiseArgTypeError(v, arg, name, "bool");
    return value != SQFalse;
}

// The pointer belongs to the VM's string and lasts only as long as that string. Script strings may
// hold zero bytes, so binary data needs length.
const char* CheckString(HSQUIRRELVM v, SQInteger arg, const char* name, SQInteger* length) {
    const char* value = nullptr;
    SQInteger size = 0;
    if (!HasArg(v, arg) || SQ_FAILED(sq_getstringandsize(v, arg + 1, &value, &size)))
        RaiseArgTypeError(v, arg, name, "string");
    if (length) *length = size;
    return value;
}

SQInteger CheckOptionalInt(HSQUIRRELVM v, SQInteger arg, const char* name, SQInteger fallback) {
    // An explicit null counts as a given argument and raises instead of selecting the fallback.
    return ArgCount(v) < arg ? fallback : CheckInt(v, arg, name);
}

void* GetInstanceData(HSQUIRRELVM v, SQInteger idx, const ScriptClass& cls) {
    if (sq_gettype(v, idx) != OT_INSTANCE) return nullptr;
    SQUserPointer data = nullptr;
    // Squirrel compares the tag with the instance's class and then with each base, which is how
    // derived instances pass. SQFalse keeps a mismatch from setting a VM error, so callers may
    // merely probe.
    if (SQ_FAILED(sq_getinstanceup(v, idx, &data, TagOf(cls), SQFalse))) return nullptr;
    return data;
}

bool IsInstanceOf(HSQUIRRELVM v, SQInteger idx, const ScriptClass& cls) {
    SQUserPointer data = nullptr;
    return sq_gettype(v, idx) == OT_INSTANCE && SQ_SUCCEEDED(sq_getinstanceup(v, idx, &data, TagOf(cls), SQFalse));
}

namespace {

[[noreturn]] void RaiseThisTypeError(HSQUIRRELVM v, const ScriptClass& cls) {
    RaiseScriptError(v, "Invalid type of environment object, expected a %s instance", cls.name);
}

}  // namespace

void CheckThisInstanceOf(HSQUIRRELVM v, const ScriptClass& cls) {
    if (!IsInstanceOf(v, 1, cls)) RaiseThisTypeError(v, cls);
}

void* CheckThisData(HSQUIRRELVM v, const ScriptClass& cls) {
    void* data = GetInstanceData(v, 1, cls);
    // Null also means an instance whose constructor never attached an object, so a subclass that
    // skips the base constructor gets this error.
    if (!data) RaiseThisTypeError(v, cls);
    return data;
}

void* CheckInstanceData(HSQUIRRELVM v, SQInteger arg, const char* name, const ScriptClass& cls) {
    void* data = HasArg(v, arg) ? GetInstanceData(v, arg + 1, cls) : nullptr;
    if (!data) RaiseScriptError(v, "Invalid argument %d '%s', expected a %s instance", arg, name, cls.name);
    return data;
}

namespace {

// Pushes a bare instance of `cls` (constructor not run).
bool PushBareInstance(HSQUIRRELVM v, const ScriptClass& cls) {
    sq_pushobject(v, cls.handle);
    if (SQ_FAILED(sq_createinstance(v, -1))) {
        sq_poptop(v);
        return false;
    }
    // The class still lies under the new instance; removing it leaves exactly one added value.
    sq_remove(v, -2);
    return true;
}

}  // namespace

void* PushValueInstance(HSQUIRRELVM v, const ScriptClass& cls, const void* data, size_t size) {
    if (!PushBareInstance(v, cls)) {
        // Null takes the place of the instance, so callers find one pushed value either way.
        sq_pushnull(v);
        return nullptr;
    }
    SQUserPointer area = nullptr;
    sq_getinstanceup(v, -1, &area, nullptr, SQFalse);
    // Never write past the instance's data area, whatever the caller passes.
    const size_t capacity = cls.valueSize > 0 ? static_cast<size_t>(cls.valueSize) : 0;
    // With a valueSize of 16, a size of 24 copies 16 bytes; a size of 8 leaves the other 8 as they
    // were.
    if (area && data) std::memcpy(area, data, size < capacity ? size : capacity);
    return area;
}

void PushRefInstance(HSQUIRRELVM v, const ScriptClass& cls, IRefCounted* object) {
    if (!PushBareInstance(v, cls)) {
        sq_pushnull(v);
        return;
    }
    sq_setreleasehook(v, -1, ReleaseNativeObject);
    // CheckThis casts this stored pointer straight to the native type, so the IRefCounted part
    // must sit at the start of the object.
    sq_setinstanceup(v, -1, object);
    if (object) object->grab();
}

// Takes over the creator's count without a grab, unlike PushRefInstance. The old pointer has to be
// read before sq_setinstanceup overwrites it, and it is treated as a counted object only if the
// release hook shows that it was attached as one.
void AttachToThis(HSQUIRRELVM v, IRefCounted* object) {
    SQUserPointer old = nullptr;
    const bool held = sq_gettype(v, 1) == OT_INSTANCE && SQ_SUCCEEDED(sq_getinstanceup(v, 1, &old, nullptr, SQFalse)) &&
                      old && sq_getreleasehook(v, 1) == ReleaseNativeObject;
    if (sq_gettype(v, 1) != OT_INSTANCE || SQ_FAILED(sq_setinstanceup(v, 1, object))) {
        // Nowhere to keep it: the creator's reference must not leak.
        if (object) object->drop();
        return;
    }
    sq_setreleasehook(v, 1, ReleaseNativeObject);
    // A constructor run again on a live instance replaces its object: the
    // reference to the old one is dropped, not leaked.
    if (held && old != object) static_cast<IRefCounted*>(old)->drop();
}

// The VM calls this when it frees an instance; the pointer is null if no object was ever attached.
SQInteger ReleaseNativeObject(SQUserPointer object, SQInteger) {
    if (object) static_cast<IRefCounted*>(object)->drop();
    return 0;
}
