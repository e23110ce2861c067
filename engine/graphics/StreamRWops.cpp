/*
 * Adapts a reference-counted engine stream to SDL's C file interface. CreateStreamRWops hangs a
 * StreamTransfer on the RWops and installs the callbacks, which find it again through
 * hidden.unknown.data1. SDL sees a failed transfer only as a short count, so the details stay in
 * that state: query or rethrow them before SDL_RWclose, which deletes it.
 */
#include "graphics/StreamRWops.h"

#include <cstdint>
#include <limits>
#include <new>

#include "core/CallbackGuard.h"

#include "io/Stream.h"

namespace {

// What the RWops carries: the stream, whether a write came up short, and what
// a transfer threw (it must not unwind through SDL's C code).
struct StreamTransfer {
    IStream* stream;
    bool writeFailed = false;
    CallbackGuard guard;
};

StreamTransfer& TransferOf(SDL_RWops* ops) { return *static_cast<StreamTransfer*>(ops->hidden.unknown.data1); }
IStream* StreamOf(SDL_RWops* ops) { return TransferOf(ops).stream; }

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
    // Stream offsets are 32-bit: unchecked, the cast would turn 4294967296 into 0 and seek to the
    // start.
    if (offset < std::numeric_limits<int32_t>::min() || offset > std::numeric_limits<int32_t>::max())
        return SDL_SetError("Seek out of range");
    IStream* stream = StreamOf(ops);
    if (!stream->seek(static_cast<int32_t>(offset), origin)) return SDL_SetError("Seek failed");
    return stream->tell();
}

// The byte count of `size` x `count` objects, capped to what one stream call moves.
int32_t ByteCount(size_t size, size_t count) {
    if (size == 0 || count == 0) return 0;
    // Capping whole objects keeps the product within int32_t: size 4, count 600000000 becomes
    // 536870911 objects, or 2147483644 bytes.
    const size_t limit = std::numeric_limits<int32_t>::max() / size;
    return static_cast<int32_t>((count > limit ? limit : count) * size);
}

size_t StreamRead(SDL_RWops* ops, void* buffer, size_t size, size_t count) {
    const int32_t bytes = ByteCount(size, count);
    if (bytes == 0) return 0;
    StreamTransfer& transfer = TransferOf(ops);
    const int32_t got = transfer.guard.run([&] { return transfer.stream->read(buffer, bytes); }, 0);
    // SDL counts whole objects: 10 bytes at size 4 report 2. A negative result becomes 0 before
    // the unsigned cast.
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}

size_t StreamWrite(SDL_RWops* ops, const void* buffer, size_t size, size_t count) {
    const int32_t bytes = ByteCount(size, count);
    if (bytes == 0) return 0;
    StreamTransfer& transfer = TransferOf(ops);
    const int32_t put = transfer.guard.run([&] { return transfer.stream->write(buffer, bytes); }, 0);
    // The second test catches a request that ByteCount capped: the stream may take all it was
    // offered and still get less than SDL asked to write.
    if (put != bytes || static_cast<size_t>(bytes) != size * count) transfer.writeFailed = true;
    return put > 0 ? static_cast<size_t>(put) / size : 0;
}

int StreamClose(SDL_RWops* ops) {
    StreamTransfer* transfer = &TransferOf(ops);
    // Returns the reference grabbed in CreateStreamRWops, while the transfer holding the pointer
    // still exists.
    transfer->stream->drop();
    delete transfer;
    SDL_FreeRW(ops);
    return 0;
}

}  // namespace

SDL_RWops* CreateStreamRWops(IStream* stream) {
    StreamTransfer* transfer = new (std::nothrow) StreamTransfer{stream, false, {}};
    if (!transfer) return nullptr;
    SDL_RWops* ops = SDL_AllocRW();
    if (!ops) {
        delete transfer;
        return nullptr;
    }
    ops->type = SDL_RWOPS_UNKNOWN;
    ops->size = StreamSize;
    ops->seek = StreamSeek;
    ops->read = StreamRead;
    ops->write = StreamWrite;
    ops->close = StreamClose;
    ops->hidden.unknown.data1 = transfer;
    // Grabbed only after both allocations succeed, so a null return leaves the caller's stream
    // count unchanged.
    stream->grab();
    return ops;
}

bool StreamRWopsWriteFailed(SDL_RWops* ops) {
    const StreamTransfer& transfer = TransferOf(ops);
    return transfer.writeFailed || transfer.guard.holds();
}

void RethrowStreamRWopsException(SDL_RWops* ops) { TransferOf(ops).guard.rethrow(); }
