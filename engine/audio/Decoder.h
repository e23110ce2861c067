#pragma once

#include <memory>
#include <vector>

#include "audio/AudioDevice.h"
#include "io/Stream.h"

// Decoding through libsndfile, which detects the format from the data (WAV,
// FLAC, Ogg Vorbis, Opus, MP3 and the rest it knows). Every source comes out
// as stereo: mono is doubled, channels past the second are dropped.

// A whole sound decoded into memory.
struct PcmBuffer {
    std::vector<float> samples;  // interleaved stereo
    int32_t rate = 0;
    int64_t frames() const { return static_cast<int64_t>(samples.size() / 2); }
};

// Decodes the whole stream (from its start); null when it holds no audio the
// decoder understands.
std::shared_ptr<const PcmBuffer> DecodeStream(IStream* stream);

// Plays a decoded buffer; any number of sources may share one.
std::unique_ptr<PcmSource> NewBufferSource(std::shared_ptr<const PcmBuffer> buffer);

// A source that decodes while it plays. The mixer reads it on its own
// thread, so it never shares a stream with the script: a file is opened
// again by its name, any other stream (or a file that cannot be opened
// again) is copied. Null when the data holds no audio.
std::unique_ptr<PcmSource> NewStreamingSource(IStream* stream);
