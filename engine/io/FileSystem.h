#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The game's file system as scripts see it. A script path never names a
// platform path: it resolves under one of three roots,
//   "/data"   DataRoot   the game's data directory,
//   "/common" CommonRoot EngineRoot/common,
//   "/engine" EngineRoot the working directory at start-up,
// and anything that could leave those trees (a parent reference, a colon, a
// leading backslash, tilde or dot, an unknown root) is refused.
//
// Every operation then resolves the rest of the path beneath a descriptor
// of its root (io/Beneath.h): symbolic links are followed only while they
// stay inside that root, so what a path reaches is what its text promises,
// even when links change meanwhile. "/engine" is read-only: writing,
// appending, creating directories, removing and renaming to or from it are
// refused. A refused path is the operation's ordinary failure.
//
// Roots are set during start-up only (FsInitRoots, then FsSetDataRoot) and
// are read-only afterwards. Queries and commands swallow every platform
// error and report it as their failure result; none of them logs.

// Captures EngineRoot from the current working directory and derives
// CommonRoot; CALDRA_FS_WALK=1 in the environment resolves by the component
// walk even where the kernel has openat2. Throws std::filesystem::filesystem_error when the platform
// cannot report the working directory.
void FsInitRoots();
// The same with an explicit engine root (tests, tools).
void FsInitRootsAt(const std::string& engineRoot);

// DataRoot := directory with every backslash turned into a slash. A relative
// directory is completed against EngineRoot first, so real paths stay valid
// after the engine has entered the data directory.
void FsSetDataRoot(const std::string& directory);

const std::string& FsEngineRoot();
const std::string& FsCommonRoot();
const std::string& FsDataRoot();  // empty until FsSetDataRoot

// True when the working directory is now `directory`. Never throws.
bool FsChangeDirectory(const std::string& directory);

// Maps a script path to its virtual path (starting "/data", "/common" or
// "/engine") and its real path. The outputs are meaningful only on true.
bool FsResolve(const std::string& path, std::string& virtualPath, std::string& realPath);
// Replaces a resolvable path by its virtual path; leaves a refused one as is.
bool FsNormalize(std::string& path);
// root + "/" (only when needed) + rest with backslashes turned into slashes.
std::string FsJoin(const std::string& root, const std::string& rest);

// The descriptor of a regular file opened for a File mode (0 read, 1 create
// or truncate, 2 create or append); -1 when refused or not openable.
int FsOpenDescriptor(const std::string& path, int32_t mode);
// The directory descriptor holding the path's entry, and the entry's name,
// for writing a file beside it; -1 when refused (the root itself, /engine).
int FsOpenEntryParent(const std::string& path, std::string& name);

bool FsExists(const std::string& path);
bool FsIsRegularFile(const std::string& path);
bool FsIsDirectory(const std::string& path);
// Seconds since 1970-01-01 UTC truncated to 32 bits; -1 on failure.
int32_t FsGetModTime(const std::string& path);
// True only when this call created the directory (its parent must exist).
bool FsCreateDirectory(const std::string& path);
// Removes a file or an empty directory; true when nothing is left there.
bool FsRemove(const std::string& path);
bool FsRename(const std::string& from, const std::string& to);
// Final name components of the directory's entries, in platform order.
bool FsListDirectory(const std::string& path, std::vector<std::string>& names);
