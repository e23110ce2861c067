#include "host/ScriptLoading.h"

#include <algorithm>
#include <cstring>

#include "io/Blob.h"
#include "io/File.h"
#include "io/FileSystem.h"
#include "io/StreamBindings.h"
#include "script/Binding.h"
#include "host/ScriptHost.h"

namespace {

std::vector<std::string> loadedScripts;

// RequireScript calls currently running, outermost first at depth 1.
int requireDepth = 0;
// Set when the depth bound stopped a cycle: the RequireScript calls still
// unwinding then skip their source fallback, which would otherwise start the
// cycle again at every level and double the work per level.
bool requireAborted = false;

class RequireScope {
public:
    RequireScope() { ++requireDepth; }
    ~RequireScope() {
        if (--requireDepth == 0) requireAborted = false;
    }
};

// Optional trailing string argument.
const char* CheckScriptName(HSQUIRRELVM v, SQInteger arg) {
    return ArgCount(v) < arg ? "unknown" : CheckString(v, arg, "scriptName");
}

// The one name argument, as the script passed it.
std::string CheckGivenName(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    SQInteger length = 0;
    const char* name = CheckString(v, 1, "name", &length);
    if (length == 0) RaiseScriptError(v, "Empty script name");
    return std::string(name, static_cast<size_t>(length));
}

}  // namespace

bool EvaluateScriptFile(HSQUIRRELVM v, const std::string& path) {
    const SQInteger top = sq_gettop(v);
    // Only a regular file is read: not a directory, nor a device or pipe
    // whose reads could wait for ever. (A missing file is not regular either.)
    if (!FsIsRegularFile(path)) return false;
    Ref<IFile> file = Ref<IFile>::adopt(FsOpenFile(path, File::In));
    if (!file) return false;
    const ScriptLoad load = LoadScriptFile(v, *file.get());
    file = Ref<IFile>();
    if (load != ScriptLoad::Loaded) {
        sq_settop(v, top);
        return false;
    }
    sq_pushroottable(v);
    const bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    sq_settop(v, top);
    return ok;
}

std::string FindScriptFile(const std::string& name, bool* stale) {
    for (const char* extension : ScriptExtensions) {
        const std::string path = name + extension;
        if (!FsExists(path)) continue;
        if (stale) {
            const std::string source = name + ScriptExtensions[1];
            *stale = path != source && FsExists(source) && FsGetModTime(source) > FsGetModTime(path);
        }
        return path;
    }
    return std::string();
}

const std::vector<std::string>& LoadedScripts() { return loadedScripts; }

SQInteger CompileString(HSQUIRRELVM v) {
    CheckArgsAtLeast(v, 1);
    const char* source = CheckString(v, 1, "source");
    const char* scriptName = CheckScriptName(v, 2);
    // The source ends at its first NUL byte.
    const size_t length = std::strlen(source);
    if (length == 0) RaiseScriptError(v, "Empty source");
    if (SQ_FAILED(sq_compilebuffer(v, source, static_cast<SQInteger>(length), scriptName, SQTrue)))
        RaiseScriptError(v, "Could not compile string");
    return 1;
}

SQInteger CompileBlob(HSQUIRRELVM v) {
    CheckArgsAtLeast(v, 1);
    const Blob& blob = CheckInstance<Blob>(v, 1, "source", BlobClass);
    const char* scriptName = CheckScriptName(v, 2);
    const SQInteger offset = CheckOptionalInt(v, 3, "offset", 0);
    SQInteger count = CheckOptionalInt(v, 4, "count", -1);
    if (blob.size == 0) RaiseScriptError(v, "Empty source");
    if (offset < 0 || offset >= blob.size) RaiseScriptError(v, "Invalid offset");
    if (count < 0) {
        count = blob.size - offset;
    } else if (count == 0 || count > blob.size - offset) {
        RaiseScriptError(v, "Invalid count");
    }
    const char* source = reinterpret_cast<const char*>(blob.buffer) + offset;
    if (SQ_FAILED(sq_compilebuffer(v, source, count, scriptName, SQTrue))) RaiseScriptError(v, "Could not compile blob");
    return 1;
}

SQInteger CompileStream(HSQUIRRELVM v) {
    CheckArgsAtLeast(v, 1);
    IStream& stream = CheckInstance<IStream>(v, 1, "source", StreamClass);
    const char* scriptName = CheckScriptName(v, 2);
    const SQInteger count = CheckOptionalInt(v, 3, "count", -1);
    if (!stream.isOpen() || !stream.isReadable()) RaiseScriptError(v, "Invalid source");
    if (count == 0) RaiseScriptError(v, "Invalid count");
    if (SQ_FAILED(CompileSourceStream(v, stream, count, scriptName))) RaiseScriptError(v, "Could not compile stream");
    return 1;
}

SQInteger EvaluateScript(HSQUIRRELVM v) {
    std::string path = CheckGivenName(v);
    if (!FsNormalize(path)) RaiseScriptError(v, "Invalid path");
    if (!EvaluateScriptFile(v, path)) RaiseScriptError(v, "Could not evaluate script");
    return 0;
}

SQInteger RequireScript(HSQUIRRELVM v) {
    const std::string given = CheckGivenName(v);
    std::string path = given;
    if (!FsNormalize(path)) RaiseScriptError(v, "Invalid path '%s'", given.c_str());
    if (std::find(loadedScripts.begin(), loadedScripts.end(), path) != loadedScripts.end()) return 0;
    if (requireDepth >= kMaxRequireDepth) {
        requireAborted = true;
        RaiseScriptError(v, "Requirements nested too deeply at script '%s'", path.c_str());
    }
    bool ok = false;
    {
        RequireScope scope;
        // Any failure of a form (missing, not compiling, raising) falls back
        // to the next, unless the depth bound cut a cycle short.
        for (const char* extension : ScriptExtensions) {
            ok = EvaluateScriptFile(v, path + extension);
            if (ok || requireAborted) break;
        }
    }
    if (!ok) RaiseScriptError(v, "Could not evaluate script '%s'", path.c_str());
    // A cycle may have completed this name already while it was running.
    if (std::find(loadedScripts.begin(), loadedScripts.end(), path) == loadedScripts.end())
        loadedScripts.push_back(path);
    return 0;
}

SQInteger GetLoadedScripts(HSQUIRRELVM v) {
    sq_newarray(v, 0);
    for (const std::string& name : loadedScripts) {
        sq_pushstring(v, name.data(), static_cast<SQInteger>(name.size()));
        sq_arrayappend(v, -2);
    }
    return 1;
}
