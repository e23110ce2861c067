// libFuzzer target over the sound decoding path: any bytes, as a loaded and
// as a streamed sound, played through a voice into memory. The output is
// capped, so a damaged length header cannot make a run endless.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/Decoder.h"
#include "io/Blob.h"

namespace {

void Render(std::unique_ptr<PcmSource> source) {
    std::unique_ptr<Voice> voice = Voice::Create(std::move(source), 48000);
    if (!voice) return;
    voice->playing = true;
    std::vector<float> block(2 * 1024);
    for (int pass = 0; pass < 64 && voice->playing; ++pass) voice->mix(block.data(), 1024);
    voice->setPosition(voice->source().length() / 2);
    voice->mix(block.data(), 1024);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    auto blob = Ref<Blob>::adopt(new Blob);
    if (size > 0) blob->write(data, static_cast<int32_t>(size));
    // Sounds are read from the stream's position.
    blob->seek(0, 0);
    if (auto buffer = DecodeStream(blob.get())) Render(NewBufferSource(buffer));
    blob->seek(0, 0);
    if (auto source = NewStreamingSource(blob.get())) Render(std::move(source));
    return 0;
}
