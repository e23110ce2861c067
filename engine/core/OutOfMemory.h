#pragma once

#include <new>

// The engine's out-of-memory error: raised when a buffer (a Blob, a canvas's
// pixels) cannot be had; scripts see it as "Out of memory".
class OutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "Out of memory"; }
};
