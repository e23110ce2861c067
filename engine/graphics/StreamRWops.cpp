#include "graphics/StreamRWops.h"

#include <cstdint>
#include <limits>
#include <new>

#include "core/OutOfMemory.h"

#include "io/Stream.h"

namespace {

IStream* StreamOf(SDL_RWops* ops) { return static_cast<IStream*>(ops->hidden.unknown.data1); }

// Set by a short write; read back by StreamRWopsWriteFailed.
void MarkWriteFailed(SDL_RWops* ops) {
    if (!ops->hidden.unknown.data2) ops->hidden.unknown.data2 = ops;
}

// Set when a transfer ran out of memory: the exception must not unwind
// through SDL's C code, so it is held here and thrown again once SDL has
// returned.
char outOfMemoryMark;

// Runs one transfer; running out of memory counts as nothing transferred.
template <class Transfer>
int32_t Guarded(SDL_RWops* ops, Transfer transfer) {
    try {
        return transfer();
    } catch (const std::bad_alloc&) {
        ops->hidden.unknown.data2 = &outOfMemoryMark;
        return 0;
    }
}

// Some decoders (XPM) size their buffers from it; the position is restored.
Sint64 StreamSize(SDL_RWops* ops) { return StreamLength(*StreamOf(ops)); }

Sint64 StreamSeek(SDL_RWops* ops, Sint64 offset, int whence) {
    int32_t origin;
    switch (whence) {
        case RW_SEEK_SET: origin = 0; break;
        case RW_SEEK_CUR: origin = 1; break;
        case RW_SEEK_END: origin = 2; break;
        default: return SDL_SetError("Invalid seek mode");
    }
    if (offset < std::numeric_limits<int32_t>::min() || offset > std::numeric_limits<int32_t>::max())
        return SDL_SetError("Seek out of range");
    IStream* stream = StreamOf(ops);
    if (!stream->seek(static_cast<int32_t>(offset), origin)) return SDL_SetError("Seek failed");
    return stream->tell();
}

// The byte count of `size` x `count` objects, capped to what one stream call moves.
int32_t ByteCount(size_t size, size_t count) {
    if (size == 0 || count == 0) return 0;
    const size_t limit = std::numeric_limits<int32_t>::max() / size;
    return static_cast<int32_t>((count > limit ? limit : count) * size);
}

size_t StreamRead(SDL_RWops* ops, void* buffer, size_t size, size_t count) {
    const int32_t bytes = ByteCount(size, count);
    if (bytes == 0) return 0;
    const int32_t got = Guarded(ops, [&] { return StreamOf(ops)->read(buffer, bytes); });
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}

size_t StreamWrite(SDL_RWops* ops, const void* buffer, size_t size, size_t count) {
    const int32_t bytes = ByteCount(size, count);
    if (bytes == 0) return 0;
    const int32_t put = Guarded(ops, [&] { return StreamOf(ops)->write(buffer, bytes); });
    if (put != bytes || static_cast<size_t>(bytes) != size * count) MarkWriteFailed(ops);
    return put > 0 ? static_cast<size_t>(put) / size : 0;
}

int StreamClose(SDL_RWops* ops) {
    StreamOf(ops)->drop();
    SDL_FreeRW(ops);
    return 0;
}

}  // namespace

SDL_RWops* CreateStreamRWops(IStream* stream) {
    SDL_RWops* ops = SDL_AllocRW();
    if (!ops) return nullptr;
    ops->type = SDL_RWOPS_UNKNOWN;
    ops->size = StreamSize;
    ops->seek = StreamSeek;
    ops->read = StreamRead;
    ops->write = StreamWrite;
    ops->close = StreamClose;
    ops->hidden.unknown.data1 = stream;
    ops->hidden.unknown.data2 = nullptr;
    stream->grab();
    return ops;
}

bool StreamRWopsWriteFailed(SDL_RWops* ops) { return ops->hidden.unknown.data2 != nullptr; }

void ThrowIfStreamRWopsRanOutOfMemory(SDL_RWops* ops) {
    if (ops->hidden.unknown.data2 == &outOfMemoryMark) throw OutOfMemory();
}
