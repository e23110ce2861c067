// Script class File (a Stream opened from a script path) and the global
// file-system functions. Every path goes through the resolver; a refused
// path fails like any other failure of the operation.

#include <string>
#include <vector>

#include "io/FileSystem.h"
#include "io/StreamBindings.h"
#include "io/FileBindings.h"
#include "script/TypeTags.h"

namespace {

File* ThisFile(HSQUIRRELVM v) {
    return static_cast<File*>(static_cast<IRefCounted*>(GetThisData(v, FileClass)));
}

SQInteger FileGetName(HSQUIRRELVM v) {
    File* file = ThisFile(v);
    if (!file) return SQ_ERROR;
    const std::string& name = file->getName();
    sq_pushstring(v, name.data(), static_cast<SQInteger>(name.size()));
    return 1;
}

SQInteger FileToString(HSQUIRRELVM v) {
    File* file = ThisFile(v);
    if (!file) return SQ_ERROR;
    if (!file->isOpen()) return PushFormattedString(v, "<File instance at %p (filename = N/A)>", static_cast<void*>(file));
    return PushFormattedString(v, "<File instance at %p (filename = \"%s\")>", static_cast<void*>(file),
                               file->getName().c_str());
}

SQInteger OpenFile(HSQUIRRELVM v) {
    const char* name;
    SQInteger mode;
    if (!CheckArgCountAtLeast(v, 1) || !GetStringArg(v, 1, "filename", name) ||
        !GetOptionalIntArg(v, 2, "mode", mode, File::In))
        return SQ_ERROR;
    if (mode != File::In && mode != File::Out && mode != File::Append) return ThrowScriptError(v, "Invalid mode");
    File* file = FsOpenFile(name, mode);
    if (!file) return ThrowScriptError(v, "Could not open file");
    PushFileInstance(v, file);
    file->drop();
    return 1;
}

// The one-path functions: exactly one string argument.
bool GetPathArg(HSQUIRRELVM v, const char* argName, const char*& path) {
    return CheckArgCount(v, 1) && GetStringArg(v, 1, argName, path);
}

SQInteger PushQuery(HSQUIRRELVM v, bool (*query)(const std::string&)) {
    const char* path;
    if (!GetPathArg(v, "filename", path)) return SQ_ERROR;
    sq_pushbool(v, query(path));
    return 1;
}

SQInteger DoesFileExist(HSQUIRRELVM v) { return PushQuery(v, FsExists); }
SQInteger IsRegularFile(HSQUIRRELVM v) { return PushQuery(v, FsIsRegularFile); }
SQInteger IsDirectory(HSQUIRRELVM v) { return PushQuery(v, FsIsDirectory); }

SQInteger GetFileModTime(HSQUIRRELVM v) {
    const char* path;
    if (!GetPathArg(v, "filename", path)) return SQ_ERROR;
    sq_pushinteger(v, FsGetModTime(path));
    return 1;
}

SQInteger CreateDirectory(HSQUIRRELVM v) {
    const char* path;
    if (!GetPathArg(v, "directory", path)) return SQ_ERROR;
    if (!FsCreateDirectory(path)) return ThrowScriptError(v, "Could not create directory");
    return 0;
}

SQInteger RemoveFile(HSQUIRRELVM v) {
    const char* path;
    if (!GetPathArg(v, "filename", path)) return SQ_ERROR;
    if (!FsRemove(path)) return ThrowScriptError(v, "Could not remove file or directory");
    return 0;
}

SQInteger RenameFile(HSQUIRRELVM v) {
    const char *from, *to;
    if (!CheckArgCount(v, 2) || !GetStringArg(v, 1, "filenameFrom", from) || !GetStringArg(v, 2, "filenameTo", to))
        return SQ_ERROR;
    if (!FsRename(from, to)) return ThrowScriptError(v, "Could not rename file or directory");
    return 0;
}

SQInteger GetFileList(HSQUIRRELVM v) {
    const char* path;
    if (!GetPathArg(v, "directory", path)) return SQ_ERROR;
    std::vector<std::string> names;
    if (!FsListDirectory(path, names)) return ThrowScriptError(v, "Could not get file list");
    sq_newarray(v, 0);
    for (const std::string& name : names) {
        sq_pushstring(v, name.data(), static_cast<SQInteger>(name.size()));
        sq_arrayappend(v, -2);
    }
    return 1;
}

const ScriptFunction FileMethods[] = {
    {"getName", "File.getName", FileGetName},
    {"_typeof", "File._typeof", ClassTypeOf<FileClass>},
    {"_tostring", "File._tostring", FileToString},
    {nullptr, nullptr, nullptr},
};

const ScriptConstant FileConstants[] = {
    {"IN", File::In},
    {"OUT", File::Out},
    {"APPEND", File::Append},
    {nullptr, 0},
};

const ScriptFunction FileFunctions[] = {
    {"OpenFile", "OpenFile", OpenFile},
    {"DoesFileExist", "DoesFileExist", DoesFileExist},
    {"IsRegularFile", "IsRegularFile", IsRegularFile},
    {"IsDirectory", "IsDirectory", IsDirectory},
    {"GetFileModTime", "GetFileModTime", GetFileModTime},
    {"CreateDirectory", "CreateDirectory", CreateDirectory},
    {"RemoveFile", "RemoveFile", RemoveFile},
    {"RenameFile", "RenameFile", RenameFile},
    {"GetFileList", "GetFileList", GetFileList},
    {nullptr, nullptr, nullptr},
};

ScriptClass* const FileClasses[] = {&FileClass, nullptr};

}  // namespace

ScriptClass FileClass = {"File", type_tag::File, &StreamClass, 0, FileMethods, nullptr, FileConstants, {}};

const ScriptModule FileModule = {FileClasses, FileFunctions, nullptr};

void PushFileInstance(HSQUIRRELVM v, File* file) { PushRefInstance(v, FileClass, file); }
