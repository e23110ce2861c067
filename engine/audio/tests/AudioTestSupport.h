#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/AudioDevice.h"
#include "core/Log.h"
#include "io/FileSystem.h"

// Fixtures and real output for the audio tests. Sounds are made at test time
// by our own tone generator through libsndfile; playback goes to SDL's disk
// driver, whose file is read back as the interleaved stereo float frames the
// mixer produced.

struct Tone {
    int format;         // libsndfile major | subtype
    int rate = 44100;
    int channels = 1;
    double seconds = 0.25;
    double frequency = 440.0;
    double amplitude = 0.5;
};

inline bool WriteTone(const std::string& path, const Tone& tone) {
    SF_INFO info{};
    info.samplerate = tone.rate;
    info.channels = tone.channels;
    info.format = tone.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const auto frames = static_cast<sf_count_t>(tone.seconds * tone.rate);
    std::vector<float> samples(static_cast<size_t>(frames) * tone.channels);
    for (sf_count_t i = 0; i < frames; ++i) {
        float value = static_cast<float>(tone.amplitude * std::sin(2 * M_PI * tone.frequency * i / tone.rate));
        for (int c = 0; c < tone.channels; ++c) samples[i * tone.channels + c] = value;
    }
    bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

// Stereo frames from the disk driver's output file.
struct Output {
    std::vector<float> samples;
    int rate = 0;
    size_t frames() const { return samples.size() / 2; }
    float left(size_t frame) const { return samples[2 * frame]; }
    float right(size_t frame) const { return samples[2 * frame + 1]; }
    // First and one past the last frame that is not silent.
    size_t firstSound() const {
        for (size_t i = 0; i < frames(); ++i)
            if (left(i) != 0.0f || right(i) != 0.0f) return i;
        return frames();
    }
    size_t endOfSound() const {
        for (size_t i = frames(); i > 0; --i)
            if (left(i - 1) != 0.0f || right(i - 1) != 0.0f) return i;
        return 0;
    }
    // The sounds one after the other, as [begin, end) frames: a sound ends
    // where `quiet` silent frames follow.
    std::vector<std::pair<size_t, size_t>> sounds(size_t quiet) const {
        std::vector<std::pair<size_t, size_t>> spans;
        size_t at = firstSound();
        while (at < frames()) {
            size_t end = at, silent = 0;
            while (end < frames() && silent < quiet) {
                silent = (left(end) == 0.0f && right(end) == 0.0f) ? silent + 1 : 0;
                ++end;
            }
            spans.push_back({at, end - silent});
            at = end;
            while (at < frames() && left(at) == 0.0f && right(at) == 0.0f) ++at;
        }
        return spans;
    }
    float peak(size_t from, size_t to) const {
        float peak = 0;
        for (size_t i = from; i < to; ++i) peak = std::max({peak, std::fabs(left(i)), std::fabs(right(i))});
        return peak;
    }
    // Frequency of the left channel between two frames, from its rising
    // zero crossings.
    double frequency(size_t from, size_t to) const {
        int crossings = 0;
        size_t first = 0, last = 0;
        for (size_t i = from + 1; i < to; ++i) {
            if (left(i - 1) < 0.0f && left(i) >= 0.0f) {
                if (crossings == 0) first = i;
                last = i;
                ++crossings;
            }
        }
        if (crossings < 2) return 0;
        return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
    }
};

// The audio device on SDL's disk driver for one test; finish() closes it and
// returns what was written.
class DiskAudio : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("caldra-audio-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        outputPath_ = (dir_ / "output.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", outputPath_.c_str(), 1);
        // Files of the game's file system live here too.
        std::filesystem::create_directories(dir_ / "engine");
        FsInitRootsAt((dir_ / "engine").generic_string());
        FsSetDataRoot(dir_.generic_string());
        ASSERT_TRUE(InitAudio(log_));
        rate_ = AudioDevice::Current()->rate();
    }
    void TearDown() override {
        DeinitAudio();
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string tone(const std::string& name, const Tone& t) {
        std::string p = path(name);
        EXPECT_TRUE(WriteTone(p, t)) << name << ": " << sf_strerror(nullptr);
        return p;
    }

    // Lets the mixer run for a while of output (the disk driver writes in
    // real time).
    static void Play(double seconds) { SDL_Delay(static_cast<Uint32>(seconds * 1000)); }

    template <class Playing>
    static void WaitWhile(Playing playing) {
        for (int i = 0; i < 500 && playing(); ++i) SDL_Delay(10);
    }

    // Closes the device (every sound must be released first) and reads the
    // output. The wait lets the last mixed pass reach the file.
    Output finish() {
        Play(0.05);
        DeinitAudio();
        Output out;
        out.rate = rate_;
        std::ifstream in(outputPath_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out.samples.resize(bytes.size() / sizeof(float));
        std::memcpy(out.samples.data(), bytes.data(), out.samples.size() * sizeof(float));
        return out;
    }

    Log log_;
    std::filesystem::path dir_;
    std::string outputPath_;
    int rate_ = 0;
};
