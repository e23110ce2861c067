#pragma once

// The engine's one script VM: its handlers (compiler errors, uncaught runtime
// errors and print output all go to the log) and the startup script.

#include <squirrel.h>

#include <string>
#include <vector>

#include "core/Log.h"
#include "script/Binding.h"

class IFile;
class IStream;

// Opens the VM with the handlers, the standard math and string libraries and
// every engine module in registration order. On failure the VM stays closed
// and the reason has been logged as one Error line.
bool InitScript(Log& log);
// Closes the VM (if open) and forgets the log. Safe to call at any time.
void DeinitScript();

// Runs the startup script at virtual path `path` (ending in ".bytecode" or
// ".script") and then its global `main` with `arguments` as strings. Every
// failure is one Error line; the VM stack is left as it was found.
void RunStartupScript(Log& log, const std::string& path, const std::vector<std::string>& arguments);

// InitScript with a chosen list of modules, registered in the given order
// (tests open a VM with only the modules they exercise). The VM, or null.
HSQUIRRELVM OpenScriptVM(Log& log, const ScriptModule* const* modules, size_t count);
// Whether the VM is open.
bool ScriptVMOpen();

// Compiles source read from the stream's position (sq_compile): at most
// `limit` bytes when it is not negative, up to the end or the first NUL byte.
// Whatever the stream throws comes out once the compiler has returned.
SQRESULT CompileSourceStream(HSQUIRRELVM v, IStream& stream, SQInteger limit, const char* sourceName);

// How loading a script file went; on Loaded the closure is on the stack top.
enum class ScriptLoad { Loaded, NotAFunction, CompileFailed };
// Offers the file to the object-dump reader first; when that does not read
// a value, compiles it as source from its first byte with the file's name as
// source name (compile errors are raised, so the handler logs them). Leaves
// nothing on the stack unless the result is Loaded.
ScriptLoad LoadScriptFile(HSQUIRRELVM v, IFile& file);
