#include "io/FileSystem.h"

#include <chrono>
#include <filesystem>
#include <system_error>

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

// Resolves or fails; the queries below only need the real path.
bool RealPath(const std::string& path, fs::path& real) {
    std::string virtualPath, realPath;
    if (!FsResolve(path, virtualPath, realPath)) return false;
    real = fs::path(realPath);
    return true;
}

}  // namespace

void FsInitRoots() { FsInitRootsAt(fs::current_path().generic_string()); }

void FsInitRootsAt(const std::string& root) {
    engineRoot = root;
    commonRoot = FsJoin(engineRoot, "common");
}

void FsSetDataRoot(const std::string& directory) {
    std::string generic = WithSlashes(directory);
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
    if (!root.empty() && !rest.empty() && rest[0] != '/' && rest[0] != '\\' && root.back() != '/')
        joined += '/';
    joined += WithSlashes(rest);
    return joined;
}

bool FsResolve(const std::string& path, std::string& virtualPath, std::string& realPath) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '~' || path[0] == '.')) return false;
    if (path.find(':') != std::string::npos) return false;
    if (path.find("..") != std::string::npos) return false;
    if (path.empty()) {
        virtualPath = "/data";
        realPath = dataRoot;
        return true;
    }
    if (path[0] == '/') {
        for (const RootName& r : kRoots) {
            const std::string_view name(r.name);
            if (path.compare(0, name.size(), name) != 0) continue;
            const std::string rest = path.substr(name.size());
            if (!rest.empty() && rest[0] != '/' && rest[0] != '\\') continue;
            virtualPath = path;
            realPath = rest.empty() ? r.root : FsJoin(r.root, rest);
            return true;
        }
        return false;
    }
    virtualPath = "/data/" + path;
    realPath = FsJoin(dataRoot, path);
    return true;
}

bool FsNormalize(std::string& path) {
    std::string virtualPath, realPath;
    if (!FsResolve(path, virtualPath, realPath)) return false;
    path = virtualPath;
    return true;
}

namespace {

// Runs one std::filesystem call on the resolved path; a refused path or a
// platform error is false.
template <class Call>
bool OnRealPath(const std::string& path, Call call) {
    fs::path real;
    std::error_code ec;
    return RealPath(path, real) && call(real, ec) && !ec;
}

}  // namespace

bool FsExists(const std::string& path) {
    return OnRealPath(path, [](const fs::path& p, std::error_code& ec) { return fs::exists(p, ec); });
}

bool FsIsRegularFile(const std::string& path) {
    return OnRealPath(path, [](const fs::path& p, std::error_code& ec) { return fs::is_regular_file(p, ec); });
}

bool FsIsDirectory(const std::string& path) {
    return OnRealPath(path, [](const fs::path& p, std::error_code& ec) { return fs::is_directory(p, ec); });
}

int32_t FsGetModTime(const std::string& path) {
    fs::path real;
    if (!RealPath(path, real)) return -1;
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(real, ec);
    if (ec) return -1;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(time).time_since_epoch());
    return static_cast<int32_t>(static_cast<uint32_t>(seconds.count()));
}

bool FsCreateDirectory(const std::string& path) {
    return OnRealPath(path, [](const fs::path& p, std::error_code& ec) { return fs::create_directory(p, ec); });
}

bool FsRemove(const std::string& path) {
    // Nothing there is success too: only an error fails.
    return OnRealPath(path, [](const fs::path& p, std::error_code& ec) {
        fs::remove(p, ec);
        return true;
    });
}

bool FsRename(const std::string& from, const std::string& to) {
    fs::path realFrom, realTo;
    if (!RealPath(from, realFrom) || !RealPath(to, realTo)) return false;
    std::error_code ec;
    fs::rename(realFrom, realTo, ec);
    return !ec;
}

bool FsListDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    fs::path real;
    if (!RealPath(path, real)) return false;
    std::error_code ec;
    fs::directory_iterator it(real, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    return !ec;
}
