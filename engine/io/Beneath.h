#pragma once

#include <sys/types.h>

#include <string>

// Opening names beneath a root directory so that nothing outside it is
// reached: the name is resolved relative to a descriptor of the root, every
// symbolic link on the way is followed only while it stays inside, and a
// link that leaves (relative "..", or an absolute target elsewhere) fails
// with EXDEV. The kernel does it where it can (openat2 with
// RESOLVE_BENEATH); otherwise, and for absolute links that point back
// inside, each component is opened with O_NOFOLLOW and links are expanded
// here, so a link swapped in between two steps is never followed.

struct BeneathRoot {
    std::string path;  // the root as the engine knows it (trusted, may be a link)
    int fd = -1;       // O_PATH descriptor of that directory
};

// Opens root.path into root.fd; false (errno set) when it is no directory.
bool OpenBeneathRoot(BeneathRoot& root);
void CloseBeneathRoot(BeneathRoot& root);

// Opens `rest` (slash-separated, relative to the root; leading, repeated
// and trailing slashes and "." segments mean nothing) with open(2) flags and
// creation mode. Links up to the last component are followed inside the
// root; O_NOFOLLOW in `flags` keeps the last one from being followed. -1
// with errno on failure.
int OpenBeneath(const BeneathRoot& root, const std::string& rest, int flags, mode_t mode = 0);

// The directory holding rest's last component (links before it followed
// inside the root) and that component's name, for the calls that act on an
// entry itself (mkdirat, unlinkat, renameat). An empty `name` means `rest`
// names the root. -1 with errno on failure.
int OpenParentBeneath(const BeneathRoot& root, const std::string& rest, std::string& name);

// Resolution by the component walk only, as on kernels without openat2.
void UseBeneathWalkOnly(bool walkOnly);
