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

File& ThisFile(HSQUIRRELVM v) {
    // The instance data is read as an IRefCounted pointer before it is narrowed to File, so the
    // compiler can adjust the address between base and derived class.
    return *static_cast<File*>(static_cast<IRefCounted*>(CheckThisData(v, FileClass)));
}

SQInteger FileGetName(HSQUIRRELVM v) {
    const std::string& name = ThisFile(v).getName();
    // The length is passed along, so the string needs no scan for its end. A closed File gives an
    // empty string.
    sq_pushstring(v, name.data(), static_cast<SQInteger>(name.size()));
    return 1;
}

SQInteger FileToString(HSQUIRRELVM v) {
    File& file = ThisFile(v);
    const void* address = &file;
    // close() clears the name, so a closed File is shown with N/A instead of empty quotes.
    if (!file.isOpen()) return PushFormattedString(v, "<File instance at %p (filename = N/A)>", address);
    return PushFormattedString(v, "<File instance at %p (filename = \"%s\")>", address, file.getName().c_str());
}

SQInteger OpenFile(HSQUIRRELVM v) {
    CheckArgsAtLeast(v, 1);
    const char* name = CheckString(v, 1, "filename");
    const SQInteger mode = CheckOptionalInt(v, 2, "mode", File::In);
    // Tested on the full SQInteger, before the call below narrows it to int32_t; a large value
    // therefore cannot turn into a valid mode.
    if (mode != File::In && mode != File::Out && mode != File::Append) RaiseScriptError(v, "Invalid mode");
    // Takes over the one reference FsOpenFile() returns, and gives it back when this function
    // ends.
    const Ref<File> file = Ref<File>::adopt(FsOpenFile(name, mode));
    if (!file) RaiseScriptError(v, "Could not open file");
    PushFileInstance(v, file.get());
    return 1;
}

// The one-path functions: exactly one string argument.
const char* OnlyPathArg(HSQUIRRELVM v, const char* argName) {
    CheckArgs(v, 1);
    return CheckString(v, 1, argName);
}

// The query is a template argument, so each one becomes a separate native function that fits the
// table below. A refused path answers false and raises nothing.
template <bool (*Query)(const std::string&)>
SQInteger FileQuery(HSQUIRRELVM v) {
    sq_pushbool(v, Query(OnlyPathArg(v, "filename")));
    return 1;
}

SQInteger GetFileModTime(HSQUIRRELVM v) {
    // A path that is refused or missing gives the script -1, not an error.
    sq_pushinteger(v, FsGetModTime(OnlyPathArg(v, "filename")));
    return 1;
}

SQInteger CreateDirectory(HSQUIRRELVM v) {
    if (!FsCreateDirectory(OnlyPathArg(v, "directory"))) RaiseScriptError(v, "Could not create directory");
    return 0;
}

SQInteger RemoveFile(HSQUIRRELVM v) {
    // Removing something that does not exist succeeds. A directory that still has entries raises
    // the error.
    if (!FsRemove(OnlyPathArg(v, "filename"))) RaiseScriptError(v, "Could not remove file or directory");
    return 0;
}

SQInteger RenameFile(HSQUIRRELVM v) {
    CheckArgs(v, 2);
    const char* from = CheckString(v, 1, "filenameFrom");
    const char* to = CheckString(v, 2, "filenameTo");
    if (!FsRename(from, to)) RaiseScriptError(v, "Could not rename file or directory");
    return 0;
}

SQInteger GetFileList(HSQUIRRELVM v) {
    std::vector<std::string> names;
    // The names are collected before the array is created, so a failure raises with no half-filled
    // array on the stack.
    if (!FsListDirectory(OnlyPathArg(v, "directory"), names)) RaiseScriptError(v, "Could not get file list");
    sq_newarray(v, 0);
    for (const std::string& name : names) {
        sq_pushstring(v, name.data(), static_cast<SQInteger>(name.size()));
        // The array lies just below the new string, hence -2; appending pops the string and leaves
        // the array on top for the next round. An empty directory returns an empty array.
        sq_arrayappend(v, -2);
    }
    return 1;
}

// The empty last entry ends the table, so new methods go before it.
const ScriptFunction FileMethods[] = {
    {"getName", Native<FileGetName>},
    {"_typeof", Native<ClassTypeOf<FileClass>>},
    {"_tostring", Native<FileToString>},
    {},
};

const ScriptConstant FileConstants[] = {
    {"IN", File::In},
    {"OUT", File::Out},
    {"APPEND", File::Append},
    {nullptr, 0},
};

// The three yes-or-no questions share FileQuery; the functions that change something raise on
// failure instead.
const ScriptFunction FileFunctions[] = {
    {"OpenFile", Native<OpenFile>},
    {"DoesFileExist", Native<FileQuery<FsExists>>},
    {"IsRegularFile", Native<FileQuery<FsIsRegularFile>>},
    {"IsDirectory", Native<FileQuery<FsIsDirectory>>},
    {"GetFileModTime", Native<GetFileModTime>},
    {"CreateDirectory", Native<CreateDirectory>},
    {"RemoveFile", Native<RemoveFile>},
    {"RenameFile", Native<RenameFile>},
    {"GetFileList", Native<GetFileList>},
    {},
};

// Holds only the address of FileClass, so it can stand before the definition below.
ScriptClass* const FileClasses[] = {&FileClass, nullptr};

}  // namespace

// Linked to StreamClass as its base, so a File instance can serve where a script function expects
// a Stream.
ScriptClass FileClass = {"File", type_tag::File, &StreamClass, 0, FileMethods, nullptr, FileConstants, {}};

const ScriptModule FileModule = {FileClasses, FileFunctions, nullptr};

void PushFileInstance(HSQUIRRELVM v, File* file) { PushRefInstance(v, FileClass, file); }
