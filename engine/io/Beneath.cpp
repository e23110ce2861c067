#include "io/Beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

// The kernel's limit on links followed in one resolution.
constexpr int kMaxLinks = 40;

bool walkOnly = false;
bool kernelLacksOpenat2 = false;

// Owns one descriptor.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

int Fail(int error) {
    errno = error;
    return -1;
}

void SplitInto(const std::string& path, std::deque<std::string>& parts, bool atFront) {
    std::vector<std::string> split;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at && path.compare(at, slash - at, ".") != 0) split.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (atFront)
        parts.insert(parts.begin(), split.begin(), split.end());
    else
        parts.insert(parts.end(), split.begin(), split.end());
}

// An absolute link target inside the root, as the rest below the root;
// false when it points elsewhere.
bool InsideRoot(const BeneathRoot& root, const std::string& target, std::string& rest) {
    char* real = realpath(root.path.c_str(), nullptr);
    if (!real) return false;
    const std::string base(real);
    std::free(real);
    const bool inside = target.compare(0, base.size(), base) == 0 &&
                        (target.size() == base.size() || target[base.size()] == '/' || base == "/");
    if (inside) rest = target.substr(base.size());
    return inside;
}

// The component walk. Directory descriptors from the root down are kept so
// that a ".." in a link target goes back up without ever passing the root.
int Walk(const BeneathRoot& root, const std::string& rest, int flags, mode_t mode) {
    std::deque<std::string> parts;
    SplitInto(rest, parts, false);
    std::vector<Fd> dirs;  // below the root; the root itself is root.fd
    int links = 0;
    const bool keepLastLink = (flags & O_NOFOLLOW) != 0;
    while (!parts.empty()) {
        const int top = dirs.empty() ? root.fd : dirs.back().fd;
        const std::string name = parts.front();
        parts.pop_front();
        if (name == "..") {
            if (dirs.empty()) return Fail(EXDEV);
            dirs.pop_back();
            continue;
        }
        const bool last = parts.empty();
        if (!(last && keepLastLink)) {
            char target[PATH_MAX];
            const ssize_t length = readlinkat(top, name.c_str(), target, sizeof target);
            if (length >= 0) {
                if (++links > kMaxLinks) return Fail(ELOOP);
                if (length == sizeof target) return Fail(ENAMETOOLONG);
                std::string linked(target, static_cast<size_t>(length));
                if (!linked.empty() && linked[0] == '/') {
                    if (!InsideRoot(root, linked, linked)) return Fail(EXDEV);
                    dirs.clear();
                }
                SplitInto(linked, parts, true);
                continue;
            }
        }
        const int stepFlags = last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Fd next(openat(top, name.c_str(), stepFlags, mode));
        if (next.fd < 0) {
            // A link put there since readlinkat looked: look again.
            if (errno == ELOOP && !(last && keepLastLink) && ++links <= kMaxLinks) {
                parts.push_front(name);
                continue;
            }
            return -1;
        }
        if (last) return next.release();
        dirs.push_back(std::move(next));
    }
    // The name led back to a directory on the way (the root or one below).
    const int top = dirs.empty() ? root.fd : dirs.back().fd;
    return openat(top, ".", (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW | O_TRUNC)) | O_CLOEXEC);
}

int KernelOpenBeneath(const BeneathRoot& root, const std::string& rest, int flags, mode_t mode) {
    size_t start = rest.find_first_not_of('/');
    const std::string relative = start == std::string::npos ? "." : rest.substr(start);
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, root.fd, relative.c_str(), &how, sizeof how));
}

}  // namespace

bool OpenBeneathRoot(BeneathRoot& root) {
    CloseBeneathRoot(root);
    root.fd = open(root.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return root.fd >= 0;
}

void CloseBeneathRoot(BeneathRoot& root) {
    if (root.fd >= 0) close(root.fd);
    root.fd = -1;
}

int OpenBeneath(const BeneathRoot& root, const std::string& rest, int flags, mode_t mode) {
    if (root.fd < 0) return Fail(EBADF);
    if (!walkOnly && !kernelLacksOpenat2) {
        const int fd = KernelOpenBeneath(root, rest, flags, mode);
        if (fd >= 0) return fd;
        switch (errno) {
        case ENOSYS:
        case E2BIG:
            kernelLacksOpenat2 = true;
            break;
        // The walk decides these: an absolute link may point back inside,
        // a rename elsewhere may have made the kernel give up, and a
        // sandbox may filter the call.
        case EPERM:
        case EXDEV:
        case ELOOP:
        case EAGAIN:
            break;
        default:
            return -1;
        }
    }
    return Walk(root, rest, flags, mode);
}

int OpenParentBeneath(const BeneathRoot& root, const std::string& rest, std::string& name) {
    const size_t end = rest.find_last_not_of('/');
    if (end == std::string::npos) {
        name.clear();
        return OpenBeneath(root, "", O_PATH | O_DIRECTORY);
    }
    const size_t slash = rest.rfind('/', end);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    name = rest.substr(begin, end + 1 - begin);
    return OpenBeneath(root, rest.substr(0, begin), O_PATH | O_DIRECTORY);
}

void UseBeneathWalkOnly(bool only) { walkOnly = only; }
