/*
 * Keeps bytes in one heap block and gives them a stream cursor. resize() and write() both get
 * their room from reserve(), so the rounding, the size limit and the OutOfMemory throw sit in one
 * place. A read that meets the end sets eofFlag, which holds back further reads until seek()
 * clears it.
 */
#include "io/Blob.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

Blob::Blob(int32_t initialSize) {
    if (initialSize > 0) resize(initialSize);
}

Blob::~Blob() { std::free(buffer); }

void Blob::reserve(int32_t n) {
    if (capacity >= n) return;
    if (n > MaxCapacity) throw OutOfMemory();
    // A request for 100 gives 128. The limit test has to come first: MaxCapacity is itself a power
    // of two, so rounding up then stays within int32_t.
    const int32_t newCapacity = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(n)));
    // realloc keeps the first `size` bytes, and moves large blocks by
    // remapping pages instead of copying them. On failure the old block stays.
    void* grown = std::realloc(buffer, static_cast<size_t>(newCapacity));
    if (!grown) throw OutOfMemory();
    buffer = static_cast<uint8_t*>(grown);
    capacity = newCapacity;
}

void Blob::resize(int32_t n) {
    n = std::max(n, 0);
    reserve(n);
    size = n;
}

void Blob::clear() {
    if (!buffer) return;
    std::free(buffer);
    buffer = nullptr;
    capacity = 0;
    size = 0;
}

void Blob::swapGroups(int32_t width) {
    if (!buffer || size % width != 0) return;
    for (uint8_t* group = buffer; group < buffer + size; group += width) std::reverse(group, group + width);
}

void Blob::swap2() { swapGroups(2); }
void Blob::swap4() { swapGroups(4); }
void Blob::swap8() { swapGroups(8); }

bool Blob::seek(int32_t offset, int32_t origin) {
    eofFlag = false;
    // 64 bits, so that position plus a large offset cannot wrap before the range check. With size
    // 10, origin 2 and offset -4 give 6.
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t{position} + offset; break;
    case 2:
        if (offset > 0) return false;
        target = int64_t{size} + offset;
        break;
    default: return false;
    }
    if (target < 0 || target > size) return false;
    position = static_cast<int32_t>(target);
    return true;
}

int32_t Blob::read(void* data, int32_t count) {
    if (eofFlag) return 0;
    if (count == 0) return 0;
    if (count < 0) return -1;
    if (position >= size) {
        eofFlag = true;
        return 0;
    }
    // With size 8, position 5 and count 10, this copies 3 bytes and sets eofFlag; a count of
    // exactly 3 leaves it clear until the next read.
    const int32_t n = std::min(count, size - position);
    std::memmove(data, buffer + position, n);
    position += n;
    if (n < count) eofFlag = true;
    return n;
}

int32_t Blob::write(const void* data, int32_t count) {
    if (count == 0) return 0;
    if (count < 0) return -1;
    const int64_t end = int64_t{position} + count;
    if (end > MaxCapacity) throw OutOfMemory();
    const uint8_t* source = static_cast<const uint8_t*>(data);
    // A source inside our own storage moves with it when the buffer grows.
    const bool fromSelf = buffer && source >= buffer && source < buffer + capacity;
    const std::ptrdiff_t sourceOffset = fromSelf ? source - buffer : 0;
    if (end > size) {
        // reserve() may throw, so size and position change only after it has succeeded.
        reserve(static_cast<int32_t>(end));
        size = static_cast<int32_t>(end);
    }
    // realloc may have moved the block, so the source is found again by its offset; memmove then
    // copes with overlapping ranges.
    if (fromSelf) source = buffer + sourceOffset;
    std::memmove(buffer + position, source, count);
    position += count;
    return count;
}
