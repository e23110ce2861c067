/*
 * Plays overlapping copies of one short sound. LoadSoundEffect decodes the stream once, and each
 * play() builds a new voice over the shared buffer and attaches it to the device. Finished voices
 * are not removed by the mixer but by the next play() or stop().
 */
#include "audio/SoundEffect.h"

#include "audio/Decoder.h"
#include "audio/Sound.h"

SoundEffect::SoundEffect(AudioDevice& device, std::shared_ptr<const PcmBuffer> buffer)
    : device_(&device), buffer_(std::move(buffer)) {}

SoundEffect::~SoundEffect() {
    AudioLock lock(*device_);
    for (auto& voice : voices_) device_->detach(voice.get());
}

// The caller must hold the device lock. Each voice is detached before it is erased, since the
// device keeps raw pointers.
void SoundEffect::collectFinished() {
    std::erase_if(voices_, [this](const std::unique_ptr<Voice>& voice) {
        if (voice->playing) return false;
        device_->detach(voice.get());
        return true;
    });
}

void SoundEffect::play() {
    // Made outside the lock: the mixer need not wait for the allocation.
    std::unique_ptr<Voice> voice = Voice::Create(NewBufferSource(buffer_), device_->rate());
    if (!voice) return;
    voice->volume = volume_;
    voice->playing = true;
    AudioLock lock(*device_);
    collectFinished();
    if (copies() >= MaxCopies || (device_->playingVoices() >= AudioDevice::MaxPlayingVoices && copies() > 0)) {
        // New voices are appended, so the front one is the oldest. With 256 playing, three of them
        // from this effect, ending one leaves 255 and makes room.
        device_->detach(voices_.front().get());
        voices_.erase(voices_.begin());
    }
    // Still full means that other sounds hold the places, so the new voice is dropped without ever
    // being attached.
    if (device_->playingVoices() >= AudioDevice::MaxPlayingVoices) return;
    device_->attach(voice.get());
    voices_.push_back(std::move(voice));
}

void SoundEffect::stop() {
    AudioLock lock(*device_);
    // Unlike Sound::stop, this does not pause: the voices are freed at once, and a later play()
    // starts from the beginning.
    for (auto& voice : voices_) voice->playing = false;
    collectFinished();
}

int32_t SoundEffect::getVolume() { return VolumeToPercent(volume_); }

void SoundEffect::setVolume(int32_t percent) {
    volume_ = VolumeFromPercent(percent);
    AudioLock lock(*device_);
    for (auto& voice : voices_) voice->volume = volume_;
}

SoundEffect* LoadSoundEffect(IStream* stream) {
    if (!stream || !stream->isReadable()) return nullptr;
    AudioDevice* device = AudioDevice::Current();
    if (!device) return nullptr;
    std::shared_ptr<const PcmBuffer> buffer = DecodeStream(stream);
    if (!buffer) return nullptr;
    // A rate the resampler cannot take would fail every play; refuse it now.
    if (!Voice::Create(NewBufferSource(buffer), device->rate())) return nullptr;
    return new SoundEffect(*device, std::move(buffer));
}
