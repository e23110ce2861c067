// FsResolve on arbitrary bytes. A refused path is fine; an accepted one must
// stay inside its root: the virtual path starts with a root name followed by
// the end or a separator, the real path with that root followed by the end or
// a slash, and neither holds a parent reference or a colon. FsNormalize must
// agree, and resolving the virtual path again must give the same real path.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/FileSystem.h"

namespace {

// `prefix` is the start of `path` and ends there, at a separator, or with one.
bool StartsWithin(const std::string& path, const std::string& prefix, const std::string& separators) {
    if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) return false;
    if (path.size() == prefix.size() || prefix.back() == '/') return true;
    return separators.find(path[prefix.size()]) != std::string::npos;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FsInitRootsAt("/fz/engine");
    FsSetDataRoot("/fz/engine/data");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    std::string virtualPath, realPath;
    const bool ok = FsResolve(path, virtualPath, realPath);
    std::string normalized = path;
    Check(FsNormalize(normalized) == ok);
    if (!ok) {
        Check(normalized == path);
        return 0;
    }
    Check(normalized == virtualPath);

    const struct {
        const char* name;
        const std::string& root;
    } roots[] = {{"/data", FsDataRoot()}, {"/common", FsCommonRoot()}, {"/engine", FsEngineRoot()}};
    bool inside = false;
    for (const auto& r : roots)
        if (StartsWithin(virtualPath, r.name, "/\\") && StartsWithin(realPath, r.root, "/")) inside = true;
    Check(inside);
    for (const std::string* s : {&virtualPath, &realPath}) {
        Check(s->find("..") == std::string::npos);
        Check(s->find(':') == std::string::npos);
    }
    Check(realPath.find('\\') == std::string::npos);

    std::string again, againReal;
    Check(FsResolve(virtualPath, again, againReal));
    Check(again == virtualPath && againReal == realPath);
    return 0;
}
