// The mixer's cost: seconds of 48 kHz stereo output mixed per second of CPU
// for 1, 8 and 32 voices, with sources at the device rate (no resampling)
// and at 44.1 kHz (resampled), loaded and streamed from Ogg Vorbis; and how
// long decoding a sound takes. Runs offline: no device, no audio thread.
//
//   audio_mixer_bench [seconds of sound]   (default: 10)
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/Decoder.h"
#include "io/Blob.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// An encoded tone in memory, made through libsndfile's virtual I/O.
struct MemoryFile {
    // Doubles as the user pointer of the callbacks in EncodeTone: they hold no state of their own
    // and read or change just these two fields.
    std::vector<char> bytes;
    sf_count_t position = 0;
};

// Encodes the tone into a MemoryFile, then copies the finished bytes into a new Blob. A format
// that cannot be opened ends the process, so callers get no null to check.
Ref<Blob> EncodeTone(int format, int rate, double seconds) {
    MemoryFile file;
    SF_VIRTUAL_IO io = {
        [](void* u) -> sf_count_t { return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes.size()); },
        [](sf_count_t offset, int whence, void* u) -> sf_count_t {
            auto* f = static_cast<MemoryFile*>(u);
            // Resolves the three origins of fseek: with 100 bytes held, SEEK_END and an offset of
            // -10 give position 90.
            sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->bytes.size();
            f->position = base + offset;
            return f->position;
        },
        [](void* data, sf_count_t count, void* u) -> sf_count_t {
            auto* f = static_cast<MemoryFile*>(u);
            // Cuts the request to what is left: 20 bytes asked for at position 90 of 100 yield 10,
            // and at the end 0. The outer max covers a position that a seek put past the end.
            sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, f->bytes.size() - f->position));
            std::copy_n(f->bytes.data() + f->position, n, static_cast<char*>(data));
            f->position += n;
            return n;
        },
        [](const void* data, sf_count_t count, void* u) -> sf_count_t {
            auto* f = static_cast<MemoryFile*>(u);
            // Grows only when the write passes the end, so going back to patch a header overwrites
            // bytes in place: 20 bytes at position 90 of 100 make 110.
            if (f->position + count > static_cast<sf_count_t>(f->bytes.size())) f->bytes.resize(f->position + count);
            std::copy_n(static_cast<const char*>(data), count, f->bytes.data() + f->position);
            f->position += count;
            return count;
        },
        [](void* u) -> sf_count_t { return static_cast<MemoryFile*>(u)->position; },
    };
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    // The handle keeps the pointer to `file`, which therefore has to outlive sf_close.
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sf) {
        std::fprintf(stderr, "cannot encode: %s\n", sf_strerror(nullptr));
        std::exit(1);
    }
    const auto frames = static_cast<sf_count_t>(seconds * rate);
    std::vector<float> samples(2 * frames);
    // Both channels get the same sample. The step is in radians per frame, so the pitch follows
    // the rate: about 440 Hz at 44100 and 479 Hz at 48000.
    for (sf_count_t i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1] = 0.3f * std::sin(i * 0.0627f);
    sf_writef_float(sf, samples.data(), frames);
    // Closing has to come before the copy below, since it writes out what the encoder still holds
    // and completes the header.
    sf_close(sf);
    auto blob = Ref<Blob>::adopt(new Blob);
    blob->write(file.bytes.data(), static_cast<int32_t>(file.bytes.size()));
    blob->seek(0, 0);  // sounds are read from the stream's position
    return blob;
}

// Mixes all voices for `seconds` of output; returns output seconds per CPU second.
template <class MakeSource>
double Mix(int voices, double seconds, MakeSource make) {
    std::vector<std::unique_ptr<Voice>> all;
    for (int i = 0; i < voices; ++i) {
        // A source has its own read position, so make() is called once per voice.
        all.push_back(Voice::Create(make(), 48000));
        all.back()->playing = true;
        // Without this a voice that ran out of source would stop, and the remaining passes would
        // cost less.
        all.back()->repeat = true;
    }
    std::vector<float> out(2 * 1024);
    Limiter limiter(48000);
    // Rounds down to whole passes: 10 s is 468.75 buffers, so 468 are mixed.
    const int passes = static_cast<int>(seconds * 48000 / 1024);
    Clock::time_point start = Clock::now();
    for (int pass = 0; pass < passes; ++pass) {
        // Voice::mix adds to the buffer, so the previous pass has to be cleared first.
        std::fill(out.begin(), out.end(), 0.0f);
        for (auto& voice : all) voice->mix(out.data(), 1024);
        limiter.process(out.data(), 1024, 1.0f);  // as the device's pass does; 4 or more voices pass full scale
    }
    // Counts the frames really mixed, not `seconds`: 468 passes are 9.984 s.
    return passes * 1024 / 48000.0 / Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::printf("%-34s %8s %12s\n", "case", "voices", "x realtime");
    for (int rate : {48000, 44100}) {
        Ref<Blob> wav = EncodeTone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, seconds);
        // Decoded once, outside the timed part; the sources of all voices are made from this one
        // buffer.
        auto buffer = DecodeStream(wav.get());
        for (int voices : {1, 8, 32}) {
            double speed = Mix(voices, seconds, [&] { return NewBufferSource(buffer); });
            std::printf("loaded, %5d Hz source %15d %12.1f\n", rate, voices, speed);
        }
    }
    Ref<Blob> ogg = EncodeTone(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, seconds);
    for (int voices : {1, 8}) {
        double speed = Mix(voices, seconds, [&] {
            // Every voice opens the same Blob, and the opening before may have moved its position.
            ogg->seek(0, 0);
            return NewStreamingSource(ogg.get());
        });
        std::printf("streamed Ogg Vorbis, 44100 Hz %8d %12.1f\n", voices, speed);
    }
    for (auto [name, format] : {std::pair{"WAV 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                std::pair{"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                std::pair{"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
        Ref<Blob> file = EncodeTone(format, 44100, seconds);
        // Started after the encoding, so the figure covers DecodeStream alone.
        Clock::time_point start = Clock::now();
        auto decoded = DecodeStream(file.get());
        double elapsed = Seconds(Clock::now() - start);
        std::printf("decode %-12s %.1f s of sound in %.1f ms (%lld frames)\n", name, seconds, elapsed * 1000,
                    static_cast<long long>(decoded ? decoded->frames() : 0));
    }
}
