/*
 * Puts a script-facing sound around one mixer voice. LoadSound picks a buffered or streaming
 * source, wraps it in a voice at the device's rate and hands that to a new Sound, which attaches
 * it to the device until destruction. The mixer uses the same voice, so the methods take the
 * device lock before they read or change it.
 */
#include "audio/Sound.h"

#include <algorithm>
#include <limits>

#include "audio/Decoder.h"

namespace {

// Script positions are 32-bit: a negative value becomes 0 and one past 2147483647 becomes that
// maximum.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

Sound::Sound(AudioDevice& device, std::unique_ptr<Voice> voice) : device_(&device), voice_(std::move(voice)) {
    AudioLock lock(*device_);
    device_->attach(voice_.get());
}

// Detaching comes first because the device holds only a raw pointer to the voice. The lock ends
// with this body; then the voice is freed, and the device reference goes last because it is
// declared first.
Sound::~Sound() {
    AudioLock lock(*device_);
    device_->detach(voice_.get());
}

void Sound::play() {
    AudioLock lock(*device_);
    voice_->playing = true;
}

void Sound::stop() {
    AudioLock lock(*device_);
    voice_->playing = false;
}

void Sound::reset() {
    AudioLock lock(*device_);
    voice_->setPosition(0);
}

bool Sound::isPlaying() {
    AudioLock lock(*device_);
    return voice_->playing;
}

bool Sound::isSeekable() {
    AudioLock lock(*device_);
    return voice_->source().seekable();
}

int32_t Sound::getLength() {
    AudioLock lock(*device_);
    return ClampToInt32(voice_->source().length());
}

bool Sound::getRepeat() {
    AudioLock lock(*device_);
    return voice_->repeat;
}

void Sound::setRepeat(bool repeat) {
    AudioLock lock(*device_);
    voice_->repeat = repeat;
}

int32_t Sound::getVolume() {
    AudioLock lock(*device_);
    return VolumeToPercent(voice_->volume);
}

void Sound::setVolume(int32_t percent) {
    AudioLock lock(*device_);
    voice_->volume = VolumeFromPercent(percent);
}

int32_t Sound::getPosition() {
    AudioLock lock(*device_);
    return ClampToInt32(voice_->position());
}

void Sound::setPosition(int32_t position) {
    AudioLock lock(*device_);
    // On a source that cannot seek, the request is silently ignored.
    if (voice_->source().seekable()) voice_->setPosition(position);
}

Sound* LoadSound(IStream* stream, bool streaming) {
    if (!stream || !stream->isReadable()) return nullptr;
    AudioDevice* device = AudioDevice::Current();
    if (!device) return nullptr;
    std::unique_ptr<PcmSource> source;
    if (streaming) {
        source = NewStreamingSource(stream);
    } else if (auto buffer = DecodeStream(stream)) {
        source = NewBufferSource(std::move(buffer));
    }
    if (!source) return nullptr;
    // This fails when the source's rate cannot be converted, and the source is then freed along
    // with the attempt.
    std::unique_ptr<Voice> voice = Voice::Create(std::move(source), device->rate());
    if (!voice) return nullptr;
    auto* sound = new Sound(*device, std::move(voice));
    if (streaming) sound->stream_ = Ref<IStream>(stream);
    return sound;
}
