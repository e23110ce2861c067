#pragma once

#include <zlib.h>

#include <cstdint>

#include "core/RefCounted.h"

class Blob;

// Incremental zlib-format compression or decompression, one stream at a
// time. Consecutive calls of one kind continue one stream; a call of the
// other kind abandons it and starts anew; finish() flushes and ends it.
// Output is produced through a reusable chunk buffer whose size only decides
// how many zlib rounds a call takes, never the bytes produced.
class ZStream : public RefImpl<IRefCounted> {
public:
    enum Mode : int32_t { Idle = -1, Compressing = 0, Decompressing = 1 };
    static constexpr int32_t MinBufferSize = 32;

    ZStream();
    ~ZStream() override;
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;

    // Each replaces the contents of `out` (its size becomes 0 first; its
    // capacity and cursor stay) with the bytes this call produced. False on a
    // zlib failure; `out` may then hold a partial result.
    bool compress(const uint8_t* input, int32_t length, Blob* out);
    bool decompress(Blob* out, const uint8_t* input, int32_t length);
    // Flushes the open stream into `out` and ends it; false when none is open.
    bool finish(Blob* out);

    int32_t getBufferSize() const;
    // Sizes below MinBufferSize are ignored; may shrink the buffer's size
    // (not its capacity). Throws OutOfMemory beyond the Blob limit, as
    // compress, decompress and finish do when their output would pass it.
    void setBufferSize(int32_t size);
    Mode mode() const { return mode_; }

private:
    bool start(Mode mode);
    // One deflate or inflate call, by the open stream's kind.
    int step(int flush);
    bool feed(Mode mode, const uint8_t* input, int32_t length, Blob* out);
    void end();
    // Appends the part of the chunk buffer zlib has filled and hands zlib the
    // whole chunk again.
    void drainChunk(Blob* out);
    void resetOutput();

    Mode mode_ = Idle;
    z_stream stream_{};
    Blob* chunk_;
};
