/*
 * Plays sounds through one SDL output device. SDL calls AudioDevice::Mix for each buffer; it
 * clears the buffer, lets every playing Voice add its frames, and passes the sum through the
 * Limiter together with the master volume. A Voice pulls frames from its PcmSource, pushes them
 * through an SDL audio stream that converts to the device rate, and counts what went in and out to
 * know its position and its end. The Init functions open the device once and DeinitAudio gives it
 * up.
 */
#include "audio/AudioDevice.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/Log.h"

namespace {

// Set once the device is running and cleared by DeinitAudio; while it is set, the Init functions
// return without opening another.
AudioDevice* currentDevice = nullptr;
// Atomic because the callback reads it on SDL's audio thread while other threads may set it.
std::atomic<int32_t> masterPercent{100};

constexpr int32_t ChunkFrames = 1024;
constexpr int32_t FrameBytes = 2 * sizeof(float);

}  // namespace

// ---------------------------------------------------------------- master volume

void SetMasterVolume(int32_t percent) { masterPercent = std::max(percent, 0); }

int32_t GetMasterVolume() { return masterPercent; }

namespace {

constexpr int32_t LimiterBlock = 64;  // frames that share one gain decision

// `count` is in samples, not frames, so both channels count towards one peak and share one gain.
float PeakOf(const float* samples, int32_t count) {
    float peak = 0.0f;
    for (int32_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

}  // namespace

// release_ is the share of the missing gain regained per block, for a time constant of 0.1 s: at
// 48000 Hz, 1 - exp(-64 / 4800) is about 0.0132. The hold is a fiftieth of a second, 960 frames.
// Raising the rate to at least 1 avoids a division by zero.
Limiter::Limiter(int32_t rate)
    : release_(static_cast<float>(1.0 - std::exp(-double{LimiterBlock} / (0.1 * std::max(rate, 1))))),
      holdFrames_(std::max(rate, 1) / 50) {}

// Block by block: a block whose peak would pass full scale gets the gain that
// keeps it there from its first frame on (so the drop comes slightly ahead
// of the peak); otherwise the gain holds, then ramps back up across blocks,
// never above what the block's own peak allows.
void Limiter::process(float* samples, int32_t frames, float master) {
    for (int32_t first = 0; first < frames; first += LimiterBlock) {
        float* block = samples + 2 * first;
        // The last block may be short: 1000 frames make 15 full blocks and one of 40 frames, which
        // is 80 samples.
        const int32_t count = 2 * std::min(LimiterBlock, frames - first);
        // Measured after the master volume, so a loud mix turned down is not limited needlessly.
        const float peak = PeakOf(block, count) * std::fabs(master);
        if (gain_ == 1.0f && peak <= 1.0f) {
            if (master != 1.0f)
                for (int32_t i = 0; i < count; ++i) block[i] *= master;
            continue;  // within full scale: passes as mixed
        }
        float from = gain_, to = gain_;
        if (peak * gain_ >= 1.0f) {
            // A peak of 2.0 sets the gain to 0.5. A following block with peak 1.5 reaches 0.75 at
            // that gain and goes to the hold branch instead.
            from = to = gain_ = std::min(gain_, 1.0f / peak);
            holdLeft_ = holdFrames_;
        } else if (holdLeft_ > 0) {
            // Counted in frames, hence the halving: 960 frames last 15 full blocks.
            holdLeft_ -= count / 2;
        } else {
            to = gain_ + (1.0f - gain_) * release_;
            // The approach to 1 is exponential and slows down as it nears; snapping lets later
            // blocks take the short path above.
            if (to > 0.9999f) to = 1.0f;
            if (peak > 0.0f) to = std::min(to, 1.0f / peak);
            gain_ = to;
        }
        // The ramp reaches `to` on the block's last frame, and the next block starts from that
        // gain, so there is no jump between blocks.
        const float step = (to - from) / static_cast<float>(count / 2);
        for (int32_t i = 0; i < count; i += 2) {
            const float g = master * (from + step * static_cast<float>(i / 2 + 1));
            // The clamp only catches the rounding of 1 / peak.
            block[i] = std::clamp(block[i] * g, -1.0f, 1.0f);
            block[i + 1] = std::clamp(block[i + 1] * g, -1.0f, 1.0f);
        }
    }
}

// ---------------------------------------------------------------- voice

std::unique_ptr<Voice> Voice::Create(std::unique_ptr<PcmSource> source, int32_t deviceRate) {
    // A damaged header may name any rate; SDL's resampler sizes its buffers
    // from the rate and overflows them on absurd ones (524288000 Hz did).
    constexpr int32_t MaxSourceRate = 768000;
    // Rates below 1 are refused too, because position() and mix() divide by the rate.
    if (source->rate() < 1 || source->rate() > MaxSourceRate) return nullptr;
    SDL_AudioStream* resampler =
        SDL_NewAudioStream(AUDIO_F32SYS, 2, source->rate(), AUDIO_F32SYS, 2, deviceRate);
    if (!resampler) return nullptr;
    return std::unique_ptr<Voice>(new Voice(std::move(source), resampler, deviceRate));
}

// Takes over the resampler, which the destructor frees. One feed is sized to give about one chunk
// of output: 1024 * 44100 / 48000 = 940 frames. The upper clamp keeps faster sources within
// chunk_.
Voice::Voice(std::unique_ptr<PcmSource> source, SDL_AudioStream* resampler, int32_t deviceRate)
    : source_(std::move(source)),
      resampler_(resampler),
      deviceRate_(deviceRate),
      feedFrames_(static_cast<int32_t>(
          std::clamp<int64_t>(int64_t{ChunkFrames} * source_->rate() / deviceRate, 1, ChunkFrames))),
      chunk_(2 * ChunkFrames) {}

Voice::~Voice() { SDL_FreeAudioStream(resampler_); }

// Subtracts the converted frames not yet taken, scaled to the source rate: with 4410 fed at 44100
// Hz and 480 waiting at 48000 Hz, the position is 3969. Just after a loop fed_ is small while the
// old end is still waiting, so the clamp stops it at 0.
int64_t Voice::position() const {
    int64_t pending = SDL_AudioStreamAvailable(resampler_) / FrameBytes;
    int64_t position = fed_ - pending * source_->rate() / deviceRate_;
    return std::clamp<int64_t>(position, 0, std::max<int64_t>(fed_, 0));
}

bool Voice::setPosition(int64_t frame) {
    int64_t length = source_->length();
    frame = std::max<int64_t>(frame, 0);
    if (length > 0) frame = std::min(frame, length);
    // Done before anything changes, so a failed seek leaves the voice as it was.
    if (!source_->seek(frame)) return false;
    SDL_AudioStreamClear(resampler_);
    fed_ = frame;
    // Both counts restart with the emptied resampler, since mix() compares them to find the end.
    streamIn_ = streamOut_ = 0;
    draining_ = false;
    return true;
}

bool Voice::feed() {
    int32_t got = source_->read(chunk_.data(), feedFrames_);
    if (got <= 0) return false;
    SDL_AudioStreamPut(resampler_, chunk_.data(), got * FrameBytes);
    // fed_ is the place in the source and returns to 0 on a loop; streamIn_ runs on across loops.
    fed_ += got;
    streamIn_ += got;
    return true;
}

void Voice::finish() {
    // Rewinding also clears the resampler and the draining state, so playing again starts from the
    // beginning.
    playing = false;
    setPosition(0);
}

void Voice::mix(float* out, int32_t frames) {
    float buffer[2 * ChunkFrames];
    bool restarted = false;  // guards against looping a sound that yields nothing
    while (frames > 0) {
        // Once draining, only the output that the sound's frames amount to.
        int64_t owed = (streamIn_ * deviceRate_ + source_->rate() / 2) / source_->rate() - streamOut_;
        // 1000 frames in at 44100 Hz amount to 1088 at 48000 Hz, rounded to nearest; streamOut_ is
        // what was already delivered of them. A source that gave nothing owes 0 and finishes here.
        if (draining_ && owed <= 0) {
            finish();
            return;
        }
        int32_t available = SDL_AudioStreamAvailable(resampler_) / FrameBytes;
        if (available > 0) {
            int32_t n = std::min({available, frames, ChunkFrames});
            // Stops at the real end, so the silence used for flushing is not played as part of the
            // sound.
            if (draining_) n = static_cast<int32_t>(std::min<int64_t>(n, owed));
            int32_t bytes = SDL_AudioStreamGet(resampler_, buffer, n * FrameBytes);
            if (bytes <= 0) break;
            n = bytes / FrameBytes;
            for (int32_t i = 0; i < 2 * n; ++i) out[i] += buffer[i] * volume;
            out += 2 * n;
            frames -= n;
            streamOut_ += n;
            // Output was produced, so the sound is not empty and may loop again.
            restarted = false;
            continue;
        }
        if (draining_) {
            // Silence pushes out the frames the resampler still holds for its filter. It is not
            // added to streamIn_, so the amount owed does not grow.
            std::fill(std::begin(buffer), std::end(buffer), 0.0f);
            SDL_AudioStreamPut(resampler_, buffer, feedFrames_ * FrameBytes);
            continue;
        }
        if (feed()) continue;
        if (repeat && !restarted && source_->seek(0)) {
            // Straight on from the start: the resampler keeps its history,
            // so the loop point is seamless.
            fed_ = 0;
            restarted = true;
            continue;
        }
        // The source has ended or failed; the next rounds flush what is owed and then finish.
        draining_ = true;
    }
}

// ---------------------------------------------------------------- device

AudioDevice* AudioDevice::Current() { return currentDevice; }

void AudioDevice::detach(Voice* voice) { std::erase(voices_, voice); }

int32_t AudioDevice::playingVoices() const {
    return static_cast<int32_t>(std::count_if(voices_.begin(), voices_.end(), [](Voice* v) { return v->playing; }));
}

AudioDevice::~AudioDevice() {
    // No device was opened, and Open has already shut the subsystem down itself.
    if (id_ == 0) return;
    // Returns only once the callback has ended, so Mix cannot run on a destroyed device.
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::Mix(void* user, Uint8* stream, int bytes) {
    auto* device = static_cast<AudioDevice*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    int32_t frames = bytes / FrameBytes;
    std::fill(out, out + 2 * frames, 0.0f);
    for (Voice* voice : device->voices_) {
        if (voice->playing) voice->mix(out, frames);
    }
    device->limiter_->process(out, frames, static_cast<float>(masterPercent / 100.0));
}

bool AudioDevice::Open(Log& log, const char* driver, LogLevel level) {
    // Has to precede the initialisation, which picks the driver; the override priority also beats
    // the environment variable.
    if (driver) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    if (SDL_GetNumAudioDrivers() <= 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        LogLine(log, level) << "No available audio devices";
        return false;
    }
    int formats = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &formats, sizeof formats);
    if (formats <= 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        LogLine(log, level) << "No supported audio file formats";
        return false;
    }

    auto* device = new AudioDevice;
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = AudioDevice::Mix;
    wanted.userdata = device;
    // The mixer always produces float stereo; SDL converts to whatever the
    // hardware takes. Only the rate may differ (44.1 kHz devices).
    device->id_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &device->spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device->id_ == 0) {
        LogLine(log, level) << "Could not open default audio device";
        // Needed here because the destructor returns early while id_ is 0.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device->drop();
        return false;
    }
    // Uses the rate obtained, which may differ from 48000. It has to exist before the next call,
    // because devices open paused and Mix uses the limiter as soon as it runs.
    device->limiter_ = std::make_unique<Limiter>(device->spec_.freq);
    SDL_PauseAudioDevice(device->id_, 0);
    currentDevice = device;
    return true;
}

bool InitAudio(Log& log) {
    if (currentDevice) return true;
    return AudioDevice::Open(log, nullptr, LogLevel::Warning);
}

bool InitSilentAudio(Log& log) {
    if (currentDevice) return true;
    if (!AudioDevice::Open(log, "dummy", LogLevel::Error)) return false;
    LogLine(log, LogLevel::Warning) << "No sound device: audio goes to a silent output (SDL's dummy driver); "
                                       "sounds load, play and keep their positions, but nothing is heard";
    return true;
}

void DeinitAudio() {
    if (!currentDevice) return;
    AudioDevice* device = currentDevice;
    // Cleared before the reference is dropped, so Current() does not hand out a device that is
    // going away.
    currentDevice = nullptr;
    device->drop();
}
