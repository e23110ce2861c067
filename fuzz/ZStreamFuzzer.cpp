// ZStream decompression on arbitrary bytes, fed in pieces whose sizes and the
// chunk buffer's size come from the first bytes, then finished. A second pass
// compresses the same bytes and decompresses them again: that must give them
// back exactly, once finish has flushed what zlib still held.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "io/Blob.h"
#include "io/ZStream.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t take() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

Ref<Blob> NewBlob() { return Ref<Blob>::adopt(new Blob); }

void Append(Blob* to, const Blob* from) {
    if (from->size == 0) return;
    to->reserve(to->size + from->size);
    std::memcpy(to->buffer + to->size, from->buffer, from->size);
    to->size += from->size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Reader in{data, size};
    const int32_t bufferSize = 1 + in.take() * 8;
    const size_t piece = 1 + in.take();

    auto z = Ref<ZStream>::adopt(new ZStream);
    z->setBufferSize(bufferSize);
    auto out = NewBlob();
    const uint8_t* rest = in.data;
    size_t left = in.size;
    while (left > 0) {
        const size_t n = left < piece ? left : piece;
        if (!z->decompress(out.get(), rest, static_cast<int32_t>(n))) break;
        rest += n;
        left -= n;
    }
    z->finish(out.get());

    // Round trip of the same bytes through one stream, in the same pieces.
    auto packed = NewBlob();
    size_t at = 0;
    do {  // at least one call, so an empty input is a stream too
        const size_t n = in.size - at < piece ? in.size - at : piece;
        if (!z->compress(in.data + at, static_cast<int32_t>(n), out.get())) std::abort();
        Append(packed.get(), out.get());
        at += n;
    } while (at < in.size);
    if (!z->finish(out.get())) std::abort();
    Append(packed.get(), out.get());
    auto unpacked = NewBlob();
    if (!z->decompress(out.get(), packed->buffer, packed->size)) std::abort();
    Append(unpacked.get(), out.get());
    if (!z->finish(out.get())) std::abort();  // decoded bytes zlib still held
    Append(unpacked.get(), out.get());
    if (static_cast<size_t>(unpacked->size) != in.size) std::abort();
    if (in.size > 0 && std::memcmp(unpacked->buffer, in.data, in.size) != 0) std::abort();
    return 0;
}
