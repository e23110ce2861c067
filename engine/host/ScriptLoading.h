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

// Names RequireScript has loaded, in the order their files completed.
const std::vector<std::string>& LoadedScripts();

// RequireScript calls nested deeper than this (a cycle of requirements)
// fail with a script error instead of exhausting the native stack.
constexpr int kMaxRequireDepth = 64;

SQInteger CompileString(HSQUIRRELVM v);
SQInteger CompileBlob(HSQUIRRELVM v);
SQInteger CompileStream(HSQUIRRELVM v);
SQInteger EvaluateScript(HSQUIRRELVM v);
SQInteger RequireScript(HSQUIRRELVM v);
SQInteger GetLoadedScripts(HSQUIRRELVM v);
