#pragma once

#include <cstdint>
#include <memory>

#include "audio/AudioDevice.h"
#include "core/RefCounted.h"
#include "io/Stream.h"

// A piece of music or a longer sound: one voice with a position, a length
// (both in sample frames of the sound's own rate), repeat and volume.
// Volumes are percentages; 100 is full, nothing is clamped.
class ISound : public IRefCounted {
public:
    virtual void play() = 0;
    virtual void stop() = 0;  // pauses: play() continues from the same place
    virtual void reset() = 0;  // back to the start, playing or not
    virtual bool isPlaying() = 0;
    virtual bool isSeekable() = 0;
    virtual int32_t getLength() = 0;
    virtual bool getRepeat() = 0;
    virtual void setRepeat(bool repeat) = 0;
    virtual int32_t getVolume() = 0;
    virtual void setVolume(int32_t percent) = 0;
    virtual int32_t getPosition() = 0;
    virtual void setPosition(int32_t position) = 0;
};

class Sound : public RefImpl<ISound> {
public:
    Sound(AudioDevice& device, std::unique_ptr<Voice> voice);
    ~Sound() override;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    void play() override;
    void stop() override;
    void reset() override;
    bool isPlaying() override;
    bool isSeekable() override;
    int32_t getLength() override;
    bool getRepeat() override;
    void setRepeat(bool repeat) override;
    int32_t getVolume() override;
    void setVolume(int32_t percent) override;
    int32_t getPosition() override;
    void setPosition(int32_t position) override;

private:
    Ref<AudioDevice> device_;
    std::unique_ptr<Voice> voice_;  // attached to the device for the sound's life
    Ref<IStream> stream_;           // a streamed sound keeps its stream open
    friend Sound* LoadSound(IStream* stream, bool streaming);
};

// The volume conversions shared by sounds and effects.
inline float VolumeFromPercent(int32_t percent) { return static_cast<float>(percent / 100.0); }
inline int32_t VolumeToPercent(float volume) { return static_cast<int32_t>(volume * 100.0); }

// A new sound (one reference, the caller's) from a readable stream, or null
// when the stream is null, unreadable or holds no audio, or audio is not
// running. `streaming` decodes while playing instead of all at once.
Sound* LoadSound(IStream* stream, bool streaming);
