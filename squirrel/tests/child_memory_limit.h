#pragma once

// Bounds the memory of a child process between fork and exec, so that a test
// can exhaust it quickly and safely. A normal build limits the address space;
// AddressSanitizer reserves terabytes of it up front, so a sanitized build
// instead makes every allocation larger than `bytes / 2` fail: a script that
// doubles one string or array then runs out at about the same point. (There,
// only the runtime's own allocations fail softly; a failed `new` still ends
// the process, so scripts for these tests grow values the runtime allocates.)

#include <sys/resource.h>

#include <cstdlib>
#include <string>

inline void LimitChildMemory(size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given && *given ? std::string(given) + ":" : std::string();
    options += "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(bytes / 2 >> 20);
    setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
#endif
}
