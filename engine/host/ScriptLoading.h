#pragma once

// Script compilation and loading: compiling source from a string, a Blob or
// a Stream, running script files, and requiring modules once.

#include <squirrel.h>

#include <string>
#include <vector>

// Runs the script file at virtual path `path` (no extension added) with the
// root table as `this`: a dumped function when the object-dump reader takes
// the file, source otherwise. False when the file is missing or cannot be
// opened, holds a dump of something else, fails to compile or raises an
// error while running. The stack is left as it was found in every case.
bool EvaluateScriptFile(HSQUIRRELVM v, const std::string& path);

// The forms of a script named without extension, in the order they are
// preferred: the precompiled object dump, then the source.
constexpr const char* ScriptExtensions[] = {".bytecode", ".script"};

// The file of script `name` (no extension) that is loaded: the first form
// that exists, or empty when none does. `stale` (when given) is set when
// that is the .bytecode and a .script beside it was modified later.
std::string FindScriptFile(const std::string& name, bool* stale = nullptr);

// Names RequireScript has loaded, in the order their files completed.
const std::vector<std::string>& LoadedScripts();

// RequireScript calls nested deeper than this (a cycle of requirements)
// fail with a script error instead of exhausting the native stack.
constexpr int kMaxRequireDepth = 64;

// The script functions of the system module (registered as Native<...>).
SQInteger CompileString(HSQUIRRELVM v);
SQInteger CompileBlob(HSQUIRRELVM v);
SQInteger CompileStream(HSQUIRRELVM v);
SQInteger EvaluateScript(HSQUIRRELVM v);
SQInteger RequireScript(HSQUIRRELVM v);
SQInteger GetLoadedScripts(HSQUIRRELVM v);
