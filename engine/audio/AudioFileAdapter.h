#pragma once

#include <sndfile.h>

#include <cstdint>

#include "core/RefCounted.h"
#include "io/Stream.h"

// Lets the decoder read an engine stream: libsndfile's virtual I/O over an
// IStream. The adapter holds one reference to the stream for its whole life.
// The file it shows starts at byte `start` of the stream (a sound loaded from
// the stream's position); positions and the size count from there.
class AudioFileAdapter {
public:
    explicit AudioFileAdapter(IStream* stream, int32_t start = 0) : stream_(stream), start_(start) {}

    int32_t read(void* buffer, int32_t size) { return stream_->read(buffer, size); }
    // Modes 0, 1 and 2 seek from the start, the current position and the end
    // (the stream's own origins); any other mode fails without moving.
    bool seek(int32_t position, int32_t mode);
    int32_t tell() { return stream_->tell() - start_; }
    // Total size in bytes, the position kept; -1 when the stream cannot tell
    // (StreamLength).
    int32_t size();

    IStream* stream() const { return stream_.get(); }

    // The callbacks for sf_open_virtual; their user data is the adapter.
    static SF_VIRTUAL_IO VirtualIo;

private:
    Ref<IStream> stream_;
    int32_t start_;
};
