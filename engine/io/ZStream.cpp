#include "io/ZStream.h"

#include <cstring>

#include "core/OutOfMemory.h"
#include "io/Blob.h"

ZStream::ZStream() : chunk_(new Blob(512)) {}

ZStream::~ZStream() {
    end();
    chunk_->drop();
}

int32_t ZStream::getBufferSize() const { return chunk_->size; }

void ZStream::setBufferSize(int32_t size) {
    if (size < MinBufferSize) return;
    chunk_->resize(size);
}

bool ZStream::start(Mode mode) {
    if (mode_ == mode) return true;
    end();
    stream_ = z_stream{};  // zlib's default allocator, no opaque pointer
    const int result = mode == Compressing ? deflateInit(&stream_, Z_DEFAULT_COMPRESSION) : inflateInit(&stream_);
    if (result != Z_OK) return false;
    mode_ = mode;
    return true;
}

void ZStream::end() {
    if (mode_ == Compressing) deflateEnd(&stream_);
    if (mode_ == Decompressing) inflateEnd(&stream_);
    mode_ = Idle;
}

void ZStream::resetOutput() {
    stream_.next_out = chunk_->buffer;
    stream_.avail_out = static_cast<uInt>(chunk_->size);
}

void ZStream::drainChunk(Blob* out) {
    const int32_t filled = chunk_->size - static_cast<int32_t>(stream_.avail_out);
    if (filled > 0) {
        // Both sizes may be near the limit: their sum is checked before it
        // could wrap, as Blob::write checks its end.
        if (int64_t{out->size} + filled > Blob::MaxCapacity) throw OutOfMemory();
        out->reserve(out->size + filled);
        std::memcpy(out->buffer + out->size, chunk_->buffer, filled);
        out->size += filled;
    }
    resetOutput();
}

int ZStream::step(int flush) { return mode_ == Compressing ? deflate(&stream_, flush) : inflate(&stream_, flush); }

bool ZStream::feed(Mode mode, const uint8_t* input, int32_t length, Blob* out) {
    if (!start(mode)) return false;
    out->size = 0;
    stream_.next_in = const_cast<Bytef*>(input);
    stream_.avail_in = static_cast<uInt>(length);
    resetOutput();
    while (true) {
        const int result = step(Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR || result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_MEM_ERROR)
            return false;
        // Past the end of a zlib stream nothing more is taken: what came out
        // so far is the result and the remaining input is ignored.
        if (result == Z_STREAM_END || stream_.avail_in == 0) break;
        if (stream_.avail_out == 0) {
            drainChunk(out);
        } else if (result == Z_BUF_ERROR) {
            return false;  // no progress with input and room left: never spin
        }
    }
    drainChunk(out);
    return true;
}

bool ZStream::compress(const uint8_t* input, int32_t length, Blob* out) {
    return feed(Compressing, input, length, out);
}

bool ZStream::decompress(Blob* out, const uint8_t* input, int32_t length) {
    return feed(Decompressing, input, length, out);
}

bool ZStream::finish(Blob* out) {
    if (mode_ == Idle) return false;
    out->size = 0;
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    resetOutput();
    while (true) {
        const int result = step(Z_FINISH);
        if (result == Z_STREAM_ERROR) return false;
        if (stream_.avail_out != 0) break;
        drainChunk(out);
    }
    drainChunk(out);
    end();
    return true;
}
