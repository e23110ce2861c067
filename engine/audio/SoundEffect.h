#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioDevice.h"
#include "core/RefCounted.h"
#include "io/Stream.h"

struct PcmBuffer;

// A short sound fired at will: every play starts another copy that overlaps
// the ones still sounding.
class ISoundEffect : public IRefCounted {
public:
    virtual void play() = 0;
    virtual void stop() = 0;  // silences every copy
    virtual int32_t getVolume() = 0;
    virtual void setVolume(int32_t percent) = 0;  // for the copies playing and to come
};

class SoundEffect : public RefImpl<ISoundEffect> {
public:
    SoundEffect(AudioDevice& device, std::shared_ptr<const PcmBuffer> buffer);
    ~SoundEffect() override;
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    void play() override;
    void stop() override;
    int32_t getVolume() override;
    void setVolume(int32_t percent) override;

    // Copies held (playing, or finished and not yet collected).
    int32_t copies() const { return static_cast<int32_t>(voices_.size()); }
    // At most this many copies of one effect: a new play ends the oldest.
    static constexpr int32_t MaxCopies = 32;

private:
    // Drops the copies that have finished. The caller holds the lock.
    void collectFinished();

    Ref<AudioDevice> device_;
    std::shared_ptr<const PcmBuffer> buffer_;
    std::vector<std::unique_ptr<Voice>> voices_;  // attached while held here
    float volume_ = 1.0f;
};

// A new effect (one reference, the caller's), or null as for LoadSound.
SoundEffect* LoadSoundEffect(IStream* stream);
