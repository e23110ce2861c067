/*
 * Presents part of an engine stream to libsndfile as a whole file, so a sound that begins at byte
 * `start_` appears to begin at 0. The user pointer leads the callbacks back to their adapter,
 * which shifts the offsets. A failed seek is reported as -1 and a failed read as 0 bytes.
 */
#include "audio/AudioFileAdapter.h"

#include <limits>

bool AudioFileAdapter::seek(int32_t position, int32_t mode) {
    if (mode < 0 || mode > 2) return false;
    if (mode == 0) {
        // Testing against the maximum less `start_` keeps the addition below from overflowing.
        // With a start of 100, position 50 becomes byte 150.
        if (position < 0 || position > std::numeric_limits<int32_t>::max() - start_) return false;
        position += start_;
    }
    return stream_->seek(position, mode);
}

int32_t AudioFileAdapter::size() {
    int32_t length = StreamLength(*stream_);
    return length < 0 ? length : length - start_;
}

namespace {

AudioFileAdapter& Adapter(void* user) { return *static_cast<AudioFileAdapter*>(user); }

sf_count_t GetLength(void* user) { return Adapter(user).size(); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    // The stream addresses bytes with 32-bit offsets.
    if (offset < std::numeric_limits<int32_t>::min() || offset > std::numeric_limits<int32_t>::max()) return -1;
    if (!Adapter(user).seek(static_cast<int32_t>(offset), whence)) return -1;
    return Adapter(user).tell();
}

sf_count_t Read(void* buffer, sf_count_t count, void* user) {
    if (count <= 0) return 0;
    if (count > std::numeric_limits<int32_t>::max()) count = std::numeric_limits<int32_t>::max();
    int32_t got = Adapter(user).read(buffer, static_cast<int32_t>(count));
    return got > 0 ? got : 0;
}

// Decoding never writes.
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* user) { return Adapter(user).tell(); }

}  // namespace

SF_VIRTUAL_IO AudioFileAdapter::VirtualIo = {GetLength, Seek, Read, Write, Tell};
