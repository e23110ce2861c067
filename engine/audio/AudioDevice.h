#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RefCounted.h"

class Log;
enum class LogLevel;

// Opens SDL's default output device and starts the mixer; logs its reason
// as a Warning and returns false on failure.
bool InitAudio(Log& log);
// The fallback without a sound device: the same mixer on SDL's dummy
// driver, which consumes the output at the real rate and discards it, so
// games run unchanged. Logs a Warning that says so; false (with an Error
// line) only when even that cannot start.
bool InitSilentAudio(Log& log);
// Releases the process-wide reference; the device closes when the last
// sound holding it is gone.
void DeinitAudio();

// The master volume in percent (100 = full, the start value; below 0 counts
// as 0): every voice is scaled by it. Process-wide, kept across devices.
void SetMasterVolume(int32_t percent);
int32_t GetMasterVolume();

// Keeps the mixed output within full scale without clipping: where the mix
// would pass 1.0 the gain drops at once to what keeps it at 1.0, holds while
// such peaks go on (20 ms after the last) and then comes back over about
// 100 ms, so a loud passage is turned down as a whole instead of having its
// crests cut. Output that stays within full scale at the master volume
// passes through unchanged, bit for bit (at master 100: not even scaled).
class Limiter {
public:
    explicit Limiter(int32_t rate);
    // Scales interleaved stereo `samples` by `master` and limits them.
    void process(float* samples, int32_t frames, float master);
    float gain() const { return gain_; }

private:
    float gain_ = 1.0f;
    float release_;        // share of the way back to 1.0 per block
    int32_t holdFrames_;   // frames the gain holds after a peak
    int32_t holdLeft_ = 0;
};

// Decoded audio in the mixer's layout: interleaved stereo float frames at the
// source's own rate.
class PcmSource {
public:
    virtual ~PcmSource() = default;
    // Up to `frames` frames into `out` (2 floats each); 0 at the end.
    virtual int32_t read(float* out, int32_t frames) = 0;
    virtual bool seek(int64_t frame) = 0;
    virtual int64_t length() const = 0;  // frames; 0 when unknown
    virtual int32_t rate() const = 0;
    virtual bool seekable() const = 0;
};

// One sound being played: a source, its resampler to the device rate, and
// the playing state. Everything in it is touched by the mixer, so outside
// the mixer it is only used under the device's lock (AudioLock).
class Voice {
public:
    // Null when the source's rate cannot be converted to the device's.
    static std::unique_ptr<Voice> Create(std::unique_ptr<PcmSource> source, int32_t deviceRate);
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    bool playing = false;
    bool repeat = false;
    float volume = 1.0f;

    PcmSource& source() { return *source_; }
    // Source frames played so far (what is still in the resampler excluded).
    int64_t position() const;
    // Moves to a source frame, clamped to the sound; false when the source
    // cannot seek.
    bool setPosition(int64_t frame);
    // Adds `frames` device frames of this voice to `out`. At the end of a
    // sound that does not repeat it stops and rewinds.
    void mix(float* out, int32_t frames);

private:
    Voice(std::unique_ptr<PcmSource> source, SDL_AudioStream* resampler, int32_t deviceRate);
    // Feeds one chunk of source frames to the resampler; false at the end.
    bool feed();
    void finish();

    std::unique_ptr<PcmSource> source_;
    SDL_AudioStream* resampler_;
    int32_t deviceRate_;
    // Source frames per feed, so that one feed never makes more than about
    // a chunk of output, however low the source's rate.
    int32_t feedFrames_;
    int64_t fed_ = 0;  // source frames handed to the resampler, counted from the start of the sound
    // Since the resampler was last cleared: source frames in, device frames
    // out. The resampler holds back the tail of its input, so at the end of
    // the sound it is fed silence until everything that was put in is out.
    int64_t streamIn_ = 0;
    int64_t streamOut_ = 0;
    bool draining_ = false;
    std::vector<float> chunk_;
};

// The open output device and its mixer. Held (main thread only) by the
// process-wide slot and by every sound, so it outlives them all.
class AudioDevice : public RefImpl<IRefCounted> {
public:
    // The device while audio is initialised, else null.
    static AudioDevice* Current();

    int32_t rate() const { return spec_.freq; }
    void lock() { SDL_LockAudioDevice(id_); }
    void unlock() { SDL_UnlockAudioDevice(id_); }
    // Voices the mixer plays while they are attached and marked playing.
    // The caller holds the lock.
    void attach(Voice* voice) { voices_.push_back(voice); }
    void detach(Voice* voice);
    // Attached voices marked playing. The caller holds the lock.
    int32_t playingVoices() const;
    // At most this many voices play at once: a sound effect makes room by
    // ending its own oldest copy, or does not start.
    static constexpr int32_t MaxPlayingVoices = 256;

private:
    // Starts SDL's audio with `driver` (null: SDL's choice), opens its
    // default output and makes it current; failures are written at `level`.
    static bool Open(Log& log, const char* driver, LogLevel level);
    friend bool InitAudio(Log& log);
    friend bool InitSilentAudio(Log& log);
    AudioDevice() = default;
    ~AudioDevice() override;
    static void Mix(void* device, Uint8* stream, int bytes);

    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec spec_{};
    std::vector<Voice*> voices_;
    std::unique_ptr<Limiter> limiter_;  // made once the rate is known
};

// Holds the device lock for a scope: the mixer is not running meanwhile.
class AudioLock {
public:
    explicit AudioLock(AudioDevice& device) : device_(device) { device_.lock(); }
    ~AudioLock() { device_.unlock(); }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;

private:
    AudioDevice& device_;
};
