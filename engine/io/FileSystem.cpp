/*
 * Maps script paths to places under the data, common and engine roots and carries out file
 * operations there. Locate() decides by text alone which root a path names; Open() then opens that
 * root, and the Beneath calls resolve the rest from its descriptor. Stat() serves the queries and
 * OnEntry() most of the changes. The engine root must be set before a relative data root, and
 * operations on a root that is still empty fail.
 */
#include "io/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "io/Beneath.h"

namespace fs = std::filesystem;

namespace {

std::string engineRoot;
std::string commonRoot;
std::string dataRoot;

std::string WithSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Holds a reference, so the table below sees a root that is set or changed after start-up.
struct RootName {
    const char* name;
    const std::string& root;
};

// Tested in this order; the name must be followed by the end of the path or
// a separator, so /database/x is refused rather than reaching DataRoot/base/x.
const RootName kRoots[] = {
    {"/data", dataRoot},
    {"/common", commonRoot},
    {"/engine", engineRoot},
};

}  // namespace

void FsInitRoots() {
    const char* walk = std::getenv("CALDRA_FS_WALK");
    // Only the exact value "1" turns the walk on. The null test comes first because getenv returns
    // null for an unset variable.
    UseBeneathWalkOnly(walk && std::string_view(walk) == "1");
    // Takes the working directory as it is now, so this has to run before FsChangeDirectory()
    // moves it.
    FsInitRootsAt(fs::current_path().generic_string());
}

void FsInitRootsAt(const std::string& root) {
    engineRoot = root;
    commonRoot = FsJoin(engineRoot, "common");
}

void FsSetDataRoot(const std::string& directory) {
    std::string generic = WithSlashes(directory);
    // With the engine root /opt/x, "game" becomes /opt/x/game; an absolute directory is kept as
    // given.
    if (fs::path(generic).is_relative()) generic = FsJoin(engineRoot, generic);
    dataRoot = generic;
}

const std::string& FsEngineRoot() { return engineRoot; }
const std::string& FsCommonRoot() { return commonRoot; }
const std::string& FsDataRoot() { return dataRoot; }

bool FsChangeDirectory(const std::string& directory) {
    std::error_code ec;
    fs::current_path(fs::path(directory), ec);
    return !ec;
}

std::string FsJoin(const std::string& root, const std::string& rest) {
    std::string joined = root;
    // Adds a slash only where neither side has one: "/a" with "b\c" gives /a/b/c, and "/a" with
    // "/b" gives /a/b. An empty rest leaves the root unchanged.
    if (!root.empty() && !rest.empty() && rest[0] != '/' && rest[0] != '\\' && root.back() != '/')
        joined += '/';
    joined += WithSlashes(rest);
    return joined;
}

namespace {

// The root a script path names and the rest of the path below it (slashes
// only); false when refused.
bool Locate(const std::string& path, const RootName*& root, std::string& rest) {
    // Only the first character counts here: ".x" is refused, while "sub/.x" passes.
    if (!path.empty() && (path[0] == '\\' || path[0] == '~' || path[0] == '.')) return false;
    if (path.find(':') != std::string::npos) return false;
    // Refuses two dots anywhere, even inside a name such as "a..b", so no later step has to deal
    // with parent segments.
    if (path.find("..") != std::string::npos) return false;
    if (path.empty() || path[0] != '/') {
        // A path without a leading slash, the empty one included, belongs to the data root.
        root = &kRoots[0];
        rest = WithSlashes(path);
        return true;
    }
    for (const RootName& r : kRoots) {
        const std::string_view name(r.name);
        if (path.compare(0, name.size(), name) != 0) continue;
        rest = path.substr(name.size());
        if (!rest.empty() && rest[0] != '/' && rest[0] != '\\') continue;
        root = &r;
        // The rest keeps its leading slash: "/common/a\b" gives the common root and "/a/b". For
        // "/common" alone it is empty and names the root itself.
        rest = WithSlashes(rest);
        return true;
    }
    return false;
}

}  // namespace

// Works on text and does not touch the disk, so success says nothing about whether the path
// exists. "maps/a" gives /data/maps/a as the virtual path and the same rest under dataRoot as the
// real one.
bool FsResolve(const std::string& path, std::string& virtualPath, std::string& realPath) {
    const RootName* root;
    std::string rest;
    if (!Locate(path, root, rest)) return false;
    if (path.empty()) {
        virtualPath = "/data";
        realPath = dataRoot;
    } else if (path[0] == '/') {
        virtualPath = path;
        realPath = rest.empty() ? root->root : FsJoin(root->root, rest);
    } else {
        virtualPath = "/data/" + path;
        realPath = FsJoin(dataRoot, path);
    }
    return true;
}

bool FsNormalize(std::string& path) {
    std::string virtualPath, realPath;
    if (!FsResolve(path, virtualPath, realPath)) return false;
    // Changed only on success. The result starts with a root name, so normalizing it again gives
    // the same path.
    path = virtualPath;
    return true;
}

namespace {

// A script path opened down to its root's descriptor. Writing refuses the
// engine's own folder.
struct Located {
    BeneathRoot root;
    std::string rest;
    // Closes the root on every way out of a function that holds a Located, so callers close only
    // the descriptors they opened beneath it.
    ~Located() { CloseBeneathRoot(root); }
};

enum class Access { Read, Write };

bool Open(const std::string& path, Access access, Located& at) {
    const RootName* root;
    if (!Locate(path, root, at.rest)) return false;
    // kRoots[2] is the engine entry, so reordering the table would move this write ban to another
    // root.
    if (access == Access::Write && root == &kRoots[2]) return false;
    at.root.path = root->root;
    return !at.root.path.empty() && OpenBeneathRoot(at.root);
}

// fstat of what the path leads to, links inside the root followed.
bool Stat(const std::string& path, struct stat& info) {
    Located at;
    if (!Open(path, Access::Read, at)) return false;
    // O_PATH needs no read permission on the target and does not wait on a FIFO, yet is enough for
    // fstat.
    const int fd = OpenBeneath(at.root, at.rest, O_PATH);
    if (fd < 0) return false;
    const bool ok = fstat(fd, &info) == 0;
    close(fd);
    return ok;
}

// Runs `call(directory, name)` on the directory holding the path's entry;
// the root itself is no entry to change.
template <class Call>
bool OnEntry(const std::string& path, Call call, bool missingParentIsOk = false) {
    Located at;
    if (!Open(path, Access::Write, at)) return false;
    std::string name;
    const int parent = OpenParentBeneath(at.root, at.rest, name);
    // errno still comes from the failed call here. A missing parent means the entry is missing
    // too, which FsRemove() counts as success.
    if (parent < 0) return missingParentIsOk && errno == ENOENT;
    const bool ok = !name.empty() && call(parent, name);
    close(parent);
    return ok;
}

}  // namespace

int FsOpenDescriptor(const std::string& path, int32_t mode) {
    int flags;
    switch (mode) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 2: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
    }
    Located at;
    // Appending and creating count as writing, so under /engine only mode 0 gets through.
    if (!Open(path, mode == 0 ? Access::Read : Access::Write, at)) return -1;
    // Not blocking on a FIFO; only regular files are files here.
    const int fd = OpenBeneath(at.root, at.rest, flags | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    struct stat info;
    // O_NONBLOCK was wanted only for the opening. F_SETFL replaces the status flags, so O_APPEND
    // is passed again to survive while O_NONBLOCK is dropped.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int FsOpenEntryParent(const std::string& path, std::string& name) {
    Located at;
    if (!Open(path, Access::Write, at)) return -1;
    const int parent = OpenParentBeneath(at.root, at.rest, name);
    // An empty name means the path is the root, which has no entry to replace or rename. On
    // success the caller owns the returned descriptor.
    if (parent >= 0 && name.empty()) {
        close(parent);
        return -1;
    }
    return parent;
}

bool FsExists(const std::string& path) {
    struct stat info;
    // Links are followed, so a link whose target is missing counts as not existing.
    return Stat(path, info);
}

bool FsIsRegularFile(const std::string& path) {
    struct stat info;
    return Stat(path, info) && S_ISREG(info.st_mode);
}

bool FsIsDirectory(const std::string& path) {
    struct stat info;
    return Stat(path, info) && S_ISDIR(info.st_mode);
}

int32_t FsGetModTime(const std::string& path) {
    struct stat info;
    if (!Stat(path, info)) return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(info.st_mtim.tv_sec));
}

bool FsCreateDirectory(const std::string& path) {
    // Creates one level only: "a/b" fails unless "a" exists, and an existing directory is a
    // failure as well.
    return OnEntry(path, [](int parent, const std::string& name) { return mkdirat(parent, name.c_str(), 0777) == 0; });
}

bool FsRemove(const std::string& path) {
    // Nothing there is success too: only an error fails.
    return OnEntry(
        path,
        [](int parent, const std::string& name) {
            // unlinkat acts on the entry itself, so a link is removed and its target stays.
            if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return true;
            // These two errors are how unlinking a directory is reported; only then is the
            // directory form tried, and it removes empty directories only.
            if (errno != EISDIR && errno != EPERM) return false;
            return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
        },
        true);
}

bool FsRename(const std::string& from, const std::string& to) {
    std::string toName;
    // The target's parent is opened first and held while OnEntry() finds the source. Both ends
    // pass the write check, so neither may lie under /engine.
    const int toParent = FsOpenEntryParent(to, toName);
    if (toParent < 0) return false;
    const bool ok = OnEntry(from, [&](int parent, const std::string& name) {
        return renameat(parent, name.c_str(), toParent, toName.c_str()) == 0;
    });
    close(toParent);
    return ok;
}

bool FsListDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    Located at;
    if (!Open(path, Access::Read, at)) return false;
    const int fd = OpenBeneath(at.root, at.rest, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // On success the DIR owns fd and closedir() closes it; only when fdopendir fails is it still
    // ours to close.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must start at zero.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // Read before closedir(), which may change errno. On failure names can still hold the entries
    // read so far.
    const bool ok = errno == 0;
    closedir(dir);
    return ok;
}
