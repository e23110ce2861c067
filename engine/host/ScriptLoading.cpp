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
bool GetScriptNameArg(HSQUIRRELVM v, SQInteger arg, const char*& name) {
    name = "unknown";
    return ArgCount(v) < arg || GetStringArg(v, arg, "scriptName", name);
}

// Source reader over a stream that stops after `remaining` bytes when that
// is not negative.
struct LimitedReader {
    IStream* stream;
    SQInteger remaining;
};

SQInteger ReadLimitedByte(SQUserPointer p) {
    LimitedReader& reader = *static_cast<LimitedReader*>(p);
    if (reader.remaining == 0) return 0;
    if (reader.remaining > 0) --reader.remaining;
    return ReadScriptByte(reader.stream);
}

enum class NameArg { Normalised, Raised, Refused };

// Reads the one name argument and normalises it into `path`; `given` keeps
// the name as the script passed it. Raised: the error has been thrown.
NameArg ReadScriptName(HSQUIRRELVM v, std::string& path, std::string& given) {
    const char* name = nullptr;
    SQInteger length = 0;
    if (!CheckArgCount(v, 1) || !GetStringArg(v, 1, "name", name, &length)) return NameArg::Raised;
    if (length == 0) {
        ThrowScriptError(v, "Empty script name");
        return NameArg::Raised;
    }
    given.assign(name, static_cast<size_t>(length));
    path = given;
    return FsNormalize(path) ? NameArg::Normalised : NameArg::Refused;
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
    const char* source = nullptr;
    const char* scriptName = nullptr;
    if (!CheckArgCountAtLeast(v, 1) || !GetStringArg(v, 1, "source", source) || !GetScriptNameArg(v, 2, scriptName))
        return SQ_ERROR;
    // The source ends at its first NUL byte.
    const size_t length = std::strlen(source);
    if (length == 0) return ThrowScriptError(v, "Empty source");
    if (SQ_FAILED(sq_compilebuffer(v, source, static_cast<SQInteger>(length), scriptName, SQTrue)))
        return ThrowScriptError(v, "Could not compile string");
    return 1;
}

SQInteger CompileBlob(HSQUIRRELVM v) {
    if (!CheckArgCountAtLeast(v, 1)) return SQ_ERROR;
    Blob* blob = GetInstanceArg<Blob>(v, 1, "source", BlobClass);
    const char* scriptName = nullptr;
    SQInteger offset, count;
    if (!blob || !GetScriptNameArg(v, 2, scriptName) || !GetOptionalIntArg(v, 3, "offset", offset, 0) ||
        !GetOptionalIntArg(v, 4, "count", count, -1))
        return SQ_ERROR;
    if (blob->size == 0) return ThrowScriptError(v, "Empty source");
    if (offset < 0 || offset >= blob->size) return ThrowScriptError(v, "Invalid offset");
    if (count < 0) {
        count = blob->size - offset;
    } else if (count == 0 || count > blob->size - offset) {
        return ThrowScriptError(v, "Invalid count");
    }
    const char* source = reinterpret_cast<const char*>(blob->buffer) + offset;
    if (SQ_FAILED(sq_compilebuffer(v, source, count, scriptName, SQTrue)))
        return ThrowScriptError(v, "Could not compile blob");
    return 1;
}

SQInteger CompileStream(HSQUIRRELVM v) {
    if (!CheckArgCountAtLeast(v, 1)) return SQ_ERROR;
    IStream* stream = GetInstanceArg<IStream>(v, 1, "source", StreamClass);
    const char* scriptName = nullptr;
    SQInteger count;
    if (!stream || !GetScriptNameArg(v, 2, scriptName) || !GetOptionalIntArg(v, 3, "count", count, -1))
        return SQ_ERROR;
    if (!stream->isOpen() || !stream->isReadable()) return ThrowScriptError(v, "Invalid source");
    if (count == 0) return ThrowScriptError(v, "Invalid count");
    LimitedReader reader{stream, count < 0 ? -1 : count};
    if (SQ_FAILED(sq_compile(v, ReadLimitedByte, &reader, scriptName, SQTrue)))
        return ThrowScriptError(v, "Could not compile stream");
    return 1;
}

SQInteger EvaluateScript(HSQUIRRELVM v) {
    std::string path, given;
    switch (ReadScriptName(v, path, given)) {
    case NameArg::Raised: return SQ_ERROR;
    case NameArg::Refused: return ThrowScriptError(v, "Invalid path");
    case NameArg::Normalised: break;
    }
    if (!EvaluateScriptFile(v, path)) return ThrowScriptError(v, "Could not evaluate script");
    return 0;
}

SQInteger RequireScript(HSQUIRRELVM v) {
    std::string path, given;
    switch (ReadScriptName(v, path, given)) {
    case NameArg::Raised: return SQ_ERROR;
    case NameArg::Refused: return ThrowScriptError(v, "Invalid path '%s'", given.c_str());
    case NameArg::Normalised: break;
    }
    if (std::find(loadedScripts.begin(), loadedScripts.end(), path) != loadedScripts.end()) return 0;
    if (requireDepth >= kMaxRequireDepth) {
        requireAborted = true;
        return ThrowScriptError(v, "Requirements nested too deeply at script '%s'", path.c_str());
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
    if (!ok) return ThrowScriptError(v, "Could not evaluate script '%s'", path.c_str());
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
