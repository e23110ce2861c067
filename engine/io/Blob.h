#pragma once

#include <cstdint>

#include "core/OutOfMemory.h"
#include "io/Stream.h"

// A growable in-memory byte buffer with a cursor.
//
// Invariants: buffer is null exactly when capacity is 0; capacity is 0 or a
// power of two no larger than MaxCapacity; 0 <= size <= capacity;
// position >= 0 (it may exceed size after the size shrinks).
//
// The script classes and the compression stream use the fields directly:
// they may write `size` after a reserve(), which never changes `size` and
// keeps the first `size` bytes.
class Blob : public RefImpl<IStream> {
public:
    static constexpr int32_t MaxCapacity = 1 << 30;

    // size > 0 gives resize(size); the new bytes are not cleared.
    explicit Blob(int32_t size = 0);
    ~Blob() override;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    // Makes capacity at least n (the next power of two); n <= capacity does
    // nothing. Throws OutOfMemory, leaving the Blob unchanged, beyond
    // MaxCapacity or when the allocation fails.
    void reserve(int32_t n);
    // reserve(n), then size := n (negative n is taken as 0). The cursor and
    // eofFlag stay.
    void resize(int32_t n);
    // Frees the storage; the cursor and eofFlag stay.
    void clear();
    // Reverse the bytes of each 2-, 4- or 8-byte group; nothing happens
    // unless size is a multiple of the width.
    void swap2();
    void swap4();
    void swap8();

    bool isOpen() override { return true; }
    bool isReadable() override { return true; }
    bool isWriteable() override { return true; }
    bool close() override { return false; }
    int32_t tell() override { return position; }
    // Clears eofFlag, even when it fails; the target must be within 0..size.
    bool seek(int32_t offset, int32_t origin) override;
    // Returns 0 while eofFlag is set; sets it when the end is reached or the
    // read comes up short.
    int32_t read(void* data, int32_t count) override;
    // Writes at the cursor, growing the Blob past its end. Source bytes inside
    // this Blob are copied as they were before the write.
    int32_t write(const void* data, int32_t count) override;
    bool flush() override { return true; }
    bool eof() override { return eofFlag; }

    uint8_t* buffer = nullptr;
    int32_t capacity = 0;
    int32_t size = 0;
    int32_t position = 0;
    bool eofFlag = false;

private:
    void swapGroups(int32_t width);
};
