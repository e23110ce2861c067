/*
 * Turns encoded streams into stereo float sources, either decoded whole into a shared buffer or
 * decoded piece by piece during playback. Both ways open the data through SoundFile, which ties a
 * libsndfile handle to the adapter it reads through and converts the channels. DecodeStream reads
 * the caller's stream until no frames are left, and NewBufferSource then gives each player its own
 * cursor over the result. NewStreamingSource first obtains a separate stream, because its reads
 * come later and must not move the caller's position.
 */
#include "audio/Decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/AudioFileAdapter.h"
#include "io/File.h"

namespace {

// A read-only stream over bytes of its own.
class MemoryStream : public RefImpl<IStream> {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool isOpen() override { return true; }
    bool isReadable() override { return true; }
    bool isWriteable() override { return false; }
    bool close() override { return true; }
    int32_t tell() override { return position_; }
    bool seek(int32_t offset, int32_t origin) override {
        int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : static_cast<int64_t>(bytes_.size());
        // The sum is made in 64 bits, so a large offset cannot wrap around before the range check.
        // A target equal to the size is allowed and leaves the stream at its end.
        int64_t target = base + offset;
        if (target < 0 || target > static_cast<int64_t>(bytes_.size())) return false;
        position_ = static_cast<int32_t>(target);
        return true;
    }
    int32_t read(void* data, int32_t count) override {
        // Limits the count to the bytes left: at position 8 of 10, a request for 5 yields 2. A
        // negative count is raised to 0 first, because clamp needs its upper bound to be no lower
        // than its lower one.
        int32_t n = std::clamp<int32_t>(static_cast<int32_t>(bytes_.size()) - position_, 0, std::max(count, 0));
        if (n > 0) std::memcpy(data, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    int32_t write(const void*, int32_t) override { return 0; }
    bool flush() override { return false; }
    bool eof() override { return position_ >= static_cast<int32_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
    int32_t position_ = 0;
};

// An open decoder over a stream.
class SoundFile {
public:
    // The sound starts at the stream's position.
    static std::unique_ptr<SoundFile> Open(IStream* stream) {
        if (!stream || !stream->isReadable()) return nullptr;
        int32_t start = stream->tell();
        if (start < 0) return nullptr;
        // The object gets its final heap address before the decoder opens, because libsndfile
        // keeps the adapter's address and passes it to every callback. An early return below
        // destroys the object, which also closes a handle that did open.
        std::unique_ptr<SoundFile> file(new SoundFile(stream, start));
        file->handle_ = sf_open_virtual(&AudioFileAdapter::VirtualIo, SFM_READ, &file->info_, &file->adapter_);
        if (!file->handle_ || file->info_.channels < 1 || file->info_.samplerate < 1) return nullptr;
        return file;
    }
    // The handle is closed in the body, while the adapter and its stream reference still exist;
    // members are destroyed only afterwards.
    ~SoundFile() {
        if (handle_) sf_close(handle_);
    }

    int32_t rate() const { return info_.samplerate; }
    bool seekable() const { return info_.seekable != 0; }
    int64_t frames() const { return std::max<sf_count_t>(info_.frames, 0); }
    // sf_seek returns the frame it reached or -1, so anything but the requested frame counts as
    // failure.
    bool seek(int64_t frame) { return sf_seek(handle_, frame, SEEK_SET) == frame; }

    // Reads up to `frames` frames as stereo.
    int32_t readStereo(float* out, int32_t frames) {
        const int channels = info_.channels;
        // Stereo is decoded straight into the caller's buffer. A negative result becomes 0, so to
        // the caller an error looks like the end of the sound.
        if (channels == 2) return static_cast<int32_t>(std::max<sf_count_t>(sf_readf_float(handle_, out, frames), 0));
        // Other layouts need room for all their channels before they are reduced to two: 4096
        // frames of six channels take 24576 floats.
        scratch_.resize(static_cast<size_t>(frames) * channels);
        sf_count_t got = std::max<sf_count_t>(sf_readf_float(handle_, scratch_.data(), frames), 0);
        for (sf_count_t i = 0; i < got; ++i) {
            const float* frame = &scratch_[i * channels];
            out[2 * i] = frame[0];
            out[2 * i + 1] = channels == 1 ? frame[0] : frame[1];
        }
        return static_cast<int32_t>(got);
    }

private:
    SoundFile(IStream* stream, int32_t start) : adapter_(stream, start) {}

    AudioFileAdapter adapter_;  // the decoder's user data: must not move
    SF_INFO info_{};
    SNDFILE* handle_ = nullptr;
    std::vector<float> scratch_;
};

class BufferSource : public PcmSource {
public:
    explicit BufferSource(std::shared_ptr<const PcmBuffer> buffer) : buffer_(std::move(buffer)) {}
    int32_t read(float* out, int32_t frames) override {
        // With 10000 frames and the cursor at 9000, a request for 4096 gives 1000, and the next
        // one gives 0, which signals the end.
        int64_t n = std::clamp<int64_t>(buffer_->frames() - cursor_, 0, frames);
        // The cursor counts frames while the samples are single floats, hence the factor of 2 in
        // both the offset and the length.
        std::copy_n(buffer_->samples.data() + 2 * cursor_, 2 * n, out);
        cursor_ += n;
        return static_cast<int32_t>(n);
    }
    bool seek(int64_t frame) override {
        if (frame < 0 || frame > buffer_->frames()) return false;
        cursor_ = frame;
        return true;
    }
    int64_t length() const override { return buffer_->frames(); }
    int32_t rate() const override { return buffer_->rate; }
    bool seekable() const override { return true; }

private:
    std::shared_ptr<const PcmBuffer> buffer_;
    int64_t cursor_ = 0;
};

class StreamingSource : public PcmSource {
public:
    explicit StreamingSource(std::unique_ptr<SoundFile> file) : file_(std::move(file)) {}
    int32_t read(float* out, int32_t frames) override { return file_->readStereo(out, frames); }
    bool seek(int64_t frame) override { return file_->seek(frame); }
    int64_t length() const override { return file_->frames(); }
    int32_t rate() const override { return file_->rate(); }
    bool seekable() const override { return file_->seekable(); }

private:
    std::unique_ptr<SoundFile> file_;
};

}  // namespace

std::shared_ptr<const PcmBuffer> DecodeStream(IStream* stream) {
    std::unique_ptr<SoundFile> file = SoundFile::Open(stream);
    if (!file) return nullptr;
    auto buffer = std::make_shared<PcmBuffer>();
    buffer->rate = file->rate();
    // Grown as decoded, never sized from the header: a damaged header may
    // claim any length.
    constexpr int32_t chunk = 4096;
    for (;;) {
        size_t used = buffer->samples.size();
        buffer->samples.resize(used + 2 * chunk);
        int32_t got = file->readStereo(buffer->samples.data() + used, chunk);
        // Cuts the block back to what was decoded, before the loop can end, so no unfilled samples
        // stay behind. A sound of 10000 frames arrives as 4096, 4096, 1808 and then 0.
        buffer->samples.resize(used + 2 * static_cast<size_t>(got));
        if (got <= 0) break;
    }
    buffer->samples.shrink_to_fit();
    return buffer;
}

std::unique_ptr<PcmSource> NewBufferSource(std::shared_ptr<const PcmBuffer> buffer) {
    return std::make_unique<BufferSource>(std::move(buffer));
}

namespace {

// A stream of the sound's own with the same bytes from the same position:
// the file opened again by its name, or else a copy of the rest of the stream.
Ref<IStream> OwnStream(IStream* stream) {
    int32_t position = stream->tell();
    if (position < 0) return {};
    if (auto* file = dynamic_cast<IFile*>(stream)) {
        // A second handle has its own position, so decoding from it leaves the caller's file where
        // it is. If opening or seeking fails, the copy below takes over.
        Ref<IStream> again = Ref<IStream>::adopt(FsOpenFile(file->getName(), File::In));
        if (again && again->seek(position, 0)) return again;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[64 * 1024];
    for (;;) {
        int32_t got = stream->read(block, sizeof block);
        if (got <= 0) break;
        bytes.insert(bytes.end(), block, block + got);
    }
    // The copy begins with the byte at `position`, so its own position 0 is the start of the
    // sound, whereas a reopened file stands at `position`. SoundFile::Open takes its start from
    // tell() and so handles both.
    return Ref<IStream>::adopt(new MemoryStream(std::move(bytes)));
}

}  // namespace

std::unique_ptr<PcmSource> NewStreamingSource(IStream* stream) {
    if (!stream || !stream->isReadable()) return nullptr;
    Ref<IStream> own = OwnStream(stream);
    if (!own) return nullptr;
    // The adapter inside the SoundFile takes its own reference, which keeps the stream alive after
    // `own` goes out of scope.
    std::unique_ptr<SoundFile> file = SoundFile::Open(own.get());
    if (!file) return nullptr;
    return std::make_unique<StreamingSource>(std::move(file));
}
