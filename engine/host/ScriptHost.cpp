#include "host/ScriptHost.h"

#include <sqstdaux.h>
#include <sqstdmath.h>
#include <sqstdstring.h>

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "io/File.h"
#include "io/FileSystem.h"
#include "io/Stream.h"
#include "script/GrowingFormat.h"
#include "audio/SoundBindings.h"
#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "graphics/VideoBindings.h"
#include "host/SystemBindings.h"
#include "input/InputBindings.h"
#include "io/FileBindings.h"
#include "io/StreamBindings.h"
#include "io/ZStreamBindings.h"
#include "serialize/ObjectDump.h"

namespace {

HSQUIRRELVM vm = nullptr;

// The engine's modules in registration order. Each module joins by adding
// its line here (and linking its library into engine_script).
const ScriptModule* const EngineModules[] = {
    &GeometryModule,
    &StreamModule,
    &CanvasModule,
    &FileModule,
    &VideoModule,
    &SoundModule,
    &InputModule,
    &ZStreamModule,
    &SystemModule,
};

// What the open VM registered, so its class handles can be released.
const ScriptModule* const* openModules = nullptr;
size_t openModuleCount = 0;

void CompileErrorHandler(HSQUIRRELVM, const SQChar* description, const SQChar* source, SQInteger line, SQInteger) {
    if (Log* log = DefaultLog())
        LogLine(*log, LogLevel::Error) << "Script compile error in '" << (source ? source : "") << "' line " << line
                                       << ": " << (description ? description : "");
}

void LogStackLine(HSQUIRRELVM, const SQChar* line, SQInteger, SQUserPointer log) {
    LogLine(*static_cast<Log*>(log), LogLevel::Error) << "  " << line;
}

// Installed as the VM's error handler; the error object is in slot 2. The
// VM calls it where a call made with errors raised fails, which may be a
// native's nested call inside a script's try: only an error that no try
// can catch any more is logged, with the call stack at the point of the
// error (level 0 is this handler).
SQInteger RuntimeErrorHandler(HSQUIRRELVM v) {
    Log* log = DefaultLog();
    if (!log || sq_incatchscope(v)) return 0;
    const SQInteger top = sq_gettop(v);
    const SQChar* text = nullptr;
    if (SQ_FAILED(sq_tostring(v, 2)) || SQ_FAILED(sq_getstring(v, -1, &text)) || !text) text = "N/A";
    LogLine(*log, LogLevel::Error) << "Script runtime error: " << text;
    sq_settop(v, top);
    sqstd_walkcallstack(v, 1, 2, LogStackLine, log);
    return 0;
}

// Print buffer: process-wide, grown by doubling, never shrunk.
void PrintHandler(HSQUIRRELVM, const SQChar* format, ...) {
    static std::vector<char> buffer(256);
    va_list args;
    va_start(args, format);
    const char* text = FormatGrowing(buffer, format, args);
    va_end(args);
    if (DefaultLog()) LogLine() << "Script output: " << text;
}

void CloseVM() {
    for (size_t i = 0; i < openModuleCount; ++i) ReleaseScriptModule(vm, *openModules[i]);
    openModules = nullptr;
    openModuleCount = 0;
    sq_close(vm);
    vm = nullptr;
}

HSQUIRRELVM FailOpen(Log& log, const char* message) {
    LogLine(log, LogLevel::Error) << message;
    CloseVM();
    return nullptr;
}

// The object-dump reader: true with one value pushed, false with nothing pushed.
bool LoadDumpedValue(HSQUIRRELVM v, IStream& stream) { return LoadValue(v, &stream); }

}  // namespace

bool ScriptVMOpen() { return vm != nullptr; }

HSQUIRRELVM OpenScriptVM(Log& log, const ScriptModule* const* modules, size_t count) {
    if (vm) DeinitScript();
    vm = sq_open(1024);
    if (!vm) {
        LogLine(log, LogLevel::Error) << "Failed opening Squirrel VM";
        return nullptr;
    }
    sq_setcompilererrorhandler(vm, CompileErrorHandler);
    sq_newclosure(vm, RuntimeErrorHandler, 0);
    sq_seterrorhandler(vm);
    sq_setprintfunc(vm, PrintHandler, PrintHandler);

    sq_pushroottable(vm);
    if (SQ_FAILED(sqstd_register_mathlib(vm))) return FailOpen(log, "Failed registering math library");
    if (SQ_FAILED(sqstd_register_stringlib(vm))) return FailOpen(log, "Failed registering string library");
    openModules = modules;
    for (openModuleCount = 0; openModuleCount < count; ++openModuleCount) {
        // A module that cannot register leaves the engine without part of
        // its API; running a game against that would fail in obscure ways.
        if (!RegisterScriptModule(vm, *modules[openModuleCount])) {
            ++openModuleCount;
            return FailOpen(log, "Failed registering script module");
        }
    }
    sq_poptop(vm);
    SetDefaultLog(&log);
    return vm;
}

bool InitScript(Log& log) { return OpenScriptVM(log, EngineModules, std::size(EngineModules)) != nullptr; }

void DeinitScript() {
    if (vm) CloseVM();
    SetDefaultLog(nullptr);
}

namespace {

struct SourceReader {
    IStream& stream;
    SQInteger remaining;  // negative: no limit
    CallbackGuard guard;
};

// One byte per call as a signed character value; 0 ends the source.
SQInteger ReadSourceByte(SQUserPointer p) {
    SourceReader& reader = *static_cast<SourceReader*>(p);
    if (reader.remaining == 0) return 0;
    if (reader.remaining > 0) --reader.remaining;
    return reader.guard.run(
        [&]() -> SQInteger {
            signed char c = 0;
            return reader.stream.read(&c, 1) == 1 ? c : 0;
        },
        SQInteger{0});
}

}  // namespace

SQRESULT CompileSourceStream(HSQUIRRELVM v, IStream& stream, SQInteger limit, const char* sourceName) {
    const SQInteger top = sq_gettop(v);
    SourceReader reader{stream, limit < 0 ? -1 : limit, {}};
    const SQRESULT result = sq_compile(v, ReadSourceByte, &reader, sourceName, SQTrue);
    if (reader.guard.holds()) sq_settop(v, top);
    reader.guard.rethrow();
    return result;
}

ScriptLoad LoadScriptFile(HSQUIRRELVM v, IFile& file) {
    const SQInteger top = sq_gettop(v);
    if (LoadDumpedValue(v, file)) {
        if (sq_gettype(v, -1) == OT_CLOSURE) return ScriptLoad::Loaded;
        sq_settop(v, top);
        return ScriptLoad::NotAFunction;
    }
    // Whatever the extension says, content the dump reader rejects is source.
    if (file.seek(0, 0) &&
        SQ_SUCCEEDED(CompileSourceStream(v, file, -1, file.getName().c_str())))
        return ScriptLoad::Loaded;
    sq_settop(v, top);
    return ScriptLoad::CompileFailed;
}

namespace {

// The startup file's stages; each returns false after its one Error line.
bool LoadStartupScript(Log& log, HSQUIRRELVM v, const std::string& path) {
    if (!FsExists(path)) {
        LogLine(log, LogLevel::Error) << "Script '" << path << "' does not exist";
        return false;
    }
    // A directory or an unreadable file is never read from.
    Ref<IFile> file;
    if (FsIsRegularFile(path)) file = Ref<IFile>::adopt(FsOpenFile(path, File::In));
    if (!file) {
        LogLine(log, LogLevel::Error) << "Could not open script '" << path << "'";
        return false;
    }
    switch (LoadScriptFile(v, *file.get())) {
    case ScriptLoad::Loaded: return true;
    case ScriptLoad::NotAFunction:
        LogLine(log, LogLevel::Error) << "Error loading script '" << path << "' as bytecode";
        return false;
    case ScriptLoad::CompileFailed:
        LogLine(log, LogLevel::Error) << "Error compiling script '" << path << "'";
        return false;
    }
    return false;
}

void CallMain(Log& log, HSQUIRRELVM v, const std::string& path, const std::vector<std::string>& arguments) {
    sq_pushroottable(v);
    sq_pushstring(v, "main", -1);
    if (SQ_FAILED(sq_rawget(v, -2))) {
        LogLine(log, LogLevel::Error) << "Entry point 'main' not defined in script '" << path << "'";
        return;
    }
    if (sq_gettype(v, -1) != OT_CLOSURE) {
        LogLine(log, LogLevel::Error) << "Symbol 'main' is not a function in script '" << path << "'";
        return;
    }
    sq_pushroottable(v);
    for (const std::string& argument : arguments)
        sq_pushstring(v, argument.data(), static_cast<SQInteger>(argument.size()));
    if (SQ_FAILED(sq_call(v, 1 + static_cast<SQInteger>(arguments.size()), SQFalse, SQTrue)))
        LogLine(log, LogLevel::Error) << "Error calling 'main' in script '" << path << "'";
}

}  // namespace

void RunStartupScript(Log& log, const std::string& path, const std::vector<std::string>& arguments) {
    HSQUIRRELVM v = vm;
    if (!v) return;
    const SQInteger top = sq_gettop(v);
    if (LoadStartupScript(log, v, path)) {
        LogLine(log) << "Startup script loaded from '" << path << "'";
        sq_pushroottable(v);
        const bool ran = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
        sq_settop(v, top);
        if (ran)
            CallMain(log, v, path, arguments);
        else
            LogLine(log, LogLevel::Error) << "Error executing script '" << path << "'";
    }
    sq_settop(v, top);
}
