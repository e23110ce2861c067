// The decoding path and the voice without an output device: damaged data
// and odd rates must give a clear refusal or bounded output, never a crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/Decoder.h"
#include "audio/tests/AudioTestSupport.h"
#include "io/Blob.h"

namespace {

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Ref<Blob> BlobOf(const std::vector<char>& bytes) {
    auto blob = Ref<Blob>::adopt(new Blob);
    if (!bytes.empty()) blob->write(bytes.data(), static_cast<int32_t>(bytes.size()));
    blob->seek(0, 0);  // sounds are read from the stream's position
    return blob;
}

// Plays a source through a voice into memory until it stops (or a cap of
// output frames is reached); returns the device frames produced.
size_t Render(std::unique_ptr<PcmSource> source, int32_t rate, size_t cap, std::vector<float>* out = nullptr) {
    std::unique_ptr<Voice> voice = Voice::Create(std::move(source), rate);
    if (!voice) return 0;
    voice->playing = true;
    std::vector<float> block(2 * 512);
    size_t frames = 0;
    while (voice->playing && frames < cap) {
        std::fill(block.begin(), block.end(), 0.0f);
        voice->mix(block.data(), 512);
        if (out) out->insert(out->end(), block.begin(), block.end());
        frames += 512;
    }
    return frames;
}

class Decoding : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("caldra-decode-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::vector<char> ToneBytes(const char* name, const Tone& tone) {
        std::string path = (dir_ / name).string();
        EXPECT_TRUE(WriteTone(path, tone));
        return ReadAll(path);
    }
    std::filesystem::path dir_;
};

TEST_F(Decoding, DamagedFilesAreRefusedOrDecodedSafely) {
    const struct { const char* name; Tone tone; } cases[] = {
        {"t.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 0.05}},
        {"t.flac", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 2, 0.05}},
        {"t.ogg", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, 0.05}},
        {"t.aiff", {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 8000, 1, 0.05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> whole = ToneBytes(c.name, c.tone);
        ASSERT_FALSE(whole.empty());
        std::vector<std::vector<char>> damaged;
        for (size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 40)
            damaged.emplace_back(whole.begin(), whole.begin() + cut);
        for (size_t at = 0; at < std::min<size_t>(whole.size(), 200); at += 3) {
            std::vector<char> flipped = whole;
            flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
            damaged.push_back(std::move(flipped));
        }
        for (const std::vector<char>& bytes : damaged) {
            Ref<Blob> blob = BlobOf(bytes);
            if (auto buffer = DecodeStream(blob.get())) {
                EXPECT_GT(buffer->rate, 0);
                Render(NewBufferSource(buffer), 48000, 48000 * 10);
            }
            blob->seek(0, 0);
            if (auto source = NewStreamingSource(blob.get())) Render(std::move(source), 48000, 48000 * 10);
        }
    }
}

TEST_F(Decoding, OutputLengthFollowsTheRates) {
    // (source rate, frames) -> device frames at 48 kHz, exactly.
    const struct { int rate; double seconds; size_t frames; } cases[] = {
        {48000, 0.1, 4800}, {44100, 0.1, 4800}, {8000, 0.25, 12000}, {96000, 0.05, 2400}, {1, 3, 144000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // A constant level shows where the sound ends.
        std::string path = (dir_ / "r.wav").string();
        SF_INFO info{};
        info.samplerate = c.rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> level(static_cast<size_t>(c.rate * c.seconds), 0.25f);
        sf_writef_float(file, level.data(), static_cast<sf_count_t>(level.size()));
        sf_close(file);

        Ref<Blob> blob = BlobOf(ReadAll(path));
        auto buffer = DecodeStream(blob.get());
        ASSERT_TRUE(buffer);
        std::vector<float> out;
        Render(NewBufferSource(buffer), 48000, 48000 * 10, &out);
        size_t end = out.size() / 2;
        while (end > 0 && out[2 * end - 2] == 0.0f) --end;
        EXPECT_NEAR(static_cast<double>(end), static_cast<double>(c.frames), 2.0);
    }
}

TEST_F(Decoding, RepeatingVoiceRunsOn) {
    std::vector<char> bytes = ToneBytes("loop.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.01});
    Ref<Blob> blob = BlobOf(bytes);
    std::unique_ptr<Voice> voice = Voice::Create(NewBufferSource(DecodeStream(blob.get())), 48000);
    ASSERT_TRUE(voice);
    voice->repeat = true;
    voice->playing = true;
    std::vector<float> out(2 * 4800);
    voice->mix(out.data(), 4800);  // ten lengths in one pass
    EXPECT_TRUE(voice->playing);
    // Each loop is the same 480 frames again.
    for (size_t i = 0; i < 480; ++i) ASSERT_EQ(out[2 * i], out[2 * (i + 9 * 480)]) << i;

    // A sound with no frames at all stops at once, even when repeating.
    std::vector<char> empty = ToneBytes("empty.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.0});
    Ref<Blob> emptyBlob = BlobOf(empty);
    auto nothing = DecodeStream(emptyBlob.get());
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->frames(), 0);
    voice = Voice::Create(NewBufferSource(nothing), 48000);
    voice->repeat = true;
    voice->playing = true;
    voice->mix(out.data(), 4800);
    EXPECT_FALSE(voice->playing);
}

}  // namespace

// A WAV header naming an absurd rate once made SDL's resampler compute a
// negative buffer size (found by sound_decode_fuzzer): such a sound is refused.
TEST_F(Decoding, AbsurdSampleRatesAreRefused) {
    const std::vector<char> whole = ToneBytes("rate.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 0.02});
    ASSERT_GT(whole.size(), 28u);
    ASSERT_EQ(std::string(whole.data() + 12, 4), "fmt ");
    for (uint32_t rate : {524288000u, 0x7FFFFFFFu, 768001u}) {
        SCOPED_TRACE(rate);
        std::vector<char> bytes = whole;
        for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<char>(rate >> (8 * i));
        Ref<Blob> blob = BlobOf(bytes);
        if (auto buffer = DecodeStream(blob.get())) EXPECT_EQ(Render(NewBufferSource(buffer), 48000, 48000), 0u);
        if (auto source = NewStreamingSource(blob.get())) EXPECT_EQ(Render(std::move(source), 48000, 48000), 0u);
    }
}
