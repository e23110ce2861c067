/*
 * Plays generated tones through the audio engine and measures the samples that come out, then
 * checks which streams the loaders refuse and how the file adapter and device start-up behave. A
 * playback test writes a tone, loads it as a sound or effect, plays it in real time and reads the
 * recorded output back from finish(). References to sounds go before finish(), because a live
 * sound keeps the device open. The expected frame counts rest on rate_, the device rate, which the
 * sample-exact tests need to be the 48000 Hz of their source files.
 */
#include <gtest/gtest.h>

#include "audio/AudioFileAdapter.h"
#include "audio/Sound.h"
#include "audio/SoundEffect.h"
#include "audio/tests/AudioTestSupport.h"
#include "core/tests/CapturedLog.h"
#include "io/Blob.h"
#include "io/File.h"

namespace {

// Gives an empty Ref when the file cannot be opened, so callers test the result before they use
// it.
Ref<IStream> OpenFile(const std::string& path, int32_t mode = File::In) {
    auto file = Ref<File>::adopt(new File);
    if (!file->open(mode, path)) return {};
    // The explicit constructor grabs a second reference before the local Ref drops its own: the
    // count goes from 1 to 2 and back to 1, and the caller owns what is left.
    return Ref<IStream>(file.get());
}

// The stream's reference ends with this call, so a streaming sound has to keep its own source. A
// file that does not open and a load that is refused both give an empty Ref, which is why the
// callers assert on it.
Ref<Sound> LoadFile(const std::string& path, bool streaming) {
    Ref<IStream> file = OpenFile(path);
    return Ref<Sound>::adopt(file ? LoadSound(file.get(), streaming) : nullptr);
}

constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
// Float samples avoid the rounding to 16 bits, so tests can compare the output with a computed
// sine or an exact ratio.
constexpr int WavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

using SoundOutput = DiskAudio;

TEST_F(SoundOutput, ToneComesOutAtItsFrequency) {
    // A tone's values are format, rate, channels, seconds, frequency and amplitude. Those left out
    // take the defaults of Tone, and the checks below read them back from the case instead of
    // repeating them.
    const struct { const char* name; Tone tone; } cases[] = {
        {"mono.wav", {Wav16, 44100, 1}},
        {"stereo.wav", {WavFloat, 48000, 2, 0.25, 440.0}},
        {"low.wav", {Wav16, 22050, 1, 0.25, 440.0}},
        {"tone.flac", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1}},
        {"tone.ogg", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2}},
        {"tone.opus", {SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1}},
        {"tone.mp3", {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1}},
        {"a880.wav", {Wav16, 44100, 1, 0.25, 880.0}},
    };
    std::vector<Ref<Sound>> sounds;
    // A failed load still adds an empty Ref, so sounds[i] keeps belonging to cases[i] and the
    // assertion below can name the right file.
    for (const auto& c : cases) sounds.push_back(LoadFile(tone(c.name, c.tone), false));
    for (size_t i = 0; i < sounds.size(); ++i) {
        ASSERT_TRUE(sounds[i]) << cases[i].name;
        sounds[i]->play();
        WaitWhile([&] { return sounds[i]->isPlaying(); });
        // The 0.05 s of silence is longer than the rate_ / 50 frames (0.02 s) passed to
        // out.sounds(), so neighbouring tones come back as separate spans.
        Play(0.05);  // a gap of silence between the sounds
    }
    // Sounds hold the device open even after DeinitAudio(), so they are released before the output
    // is collected.
    sounds.clear();
    Output out = finish();

    const auto spans = out.sounds(rate_ / 50);
    // The loop pairs spans with cases by index, so a different count must end the test here.
    ASSERT_EQ(spans.size(), std::size(cases));
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto [begin, end] = spans[i];
        // Lossless sounds come out frame-exact (the tone's first sample is
        // an exact zero); lossy codecs may pad or trim a little.
        const int codec = c.tone.format & SF_FORMAT_SUBMASK;
        bool lossy = codec == SF_FORMAT_VORBIS || codec == SF_FORMAT_OPUS || codec == SF_FORMAT_MPEG_LAYER_III;
        // The length is counted in device frames, not in those of the source: 0.25 s is 12000
        // frames at 48000 Hz, also for the file at 22050 Hz.
        double expected = c.tone.seconds * rate_;
        // At 48000 Hz a lossy codec may be off by 960 frames, a lossless one by 2.
        EXPECT_NEAR(static_cast<double>(end - begin), expected, lossy ? 0.02 * rate_ : 2.0);
        // The middle half, away from the edges of the resampler and codecs.
        size_t from = begin + (end - begin) / 4, to = end - (end - begin) / 4;
        // For a span from 1000 to 13000 the measured part is 4000 to 10000.
        EXPECT_NEAR(out.frequency(from, to), c.tone.frequency, 2.0);
        EXPECT_NEAR(out.peak(from, to), c.tone.amplitude, 0.03);
        // This runs for the stereo cases as well, so it relies on a tone having the same samples
        // in both channels.
        for (size_t f = from; f < to; ++f) ASSERT_NEAR(out.left(f), out.right(f), 1e-6) << "mono is doubled";
    }
}

TEST_F(SoundOutput, VolumeScalesTheAmplitude) {
    std::string file = tone("tone.wav", {WavFloat, 48000, 1, 0.2, 440.0, 0.8});
    Ref<Sound> full = LoadFile(file, false);
    Ref<Sound> half = LoadFile(file, false);
    ASSERT_TRUE(full && half);
    // Set on one of two sounds loaded from the same file, so the other, still at full volume, also
    // shows that volume belongs to the sound and not to the file.
    half->setVolume(50);
    EXPECT_EQ(half->getVolume(), 50);
    full->play();
    WaitWhile([&] { return full->isPlaying(); });
    Play(0.05);
    half->play();
    WaitWhile([&] { return half->isPlaying(); });
    Play(0.05);
    full = {};
    half = {};
    Output out = finish();

    // The tone's first sample is zero, so the first audible frame is its second sample. The search
    // for the second play skips that zero in the same way, which keeps the two plays aligned
    // sample for sample.
    size_t begin = out.firstSound();
    size_t length = static_cast<size_t>(0.2 * rate_);
    // Same source rate as the device: the samples pass unchanged, so the
    // second play is the first one scaled by exactly one half.
    size_t second = begin + length;
    while (second < out.frames() && out.left(second) == 0.0f) ++second;
    // Guards the indexing below, and also fails when the second play was never heard and the
    // search ran to the end of the output.
    ASSERT_LT(second + length, out.frames());
    EXPECT_NEAR(out.peak(begin, begin + length), 0.8f, 1e-3);
    EXPECT_NEAR(out.peak(second, second + length), 0.4f, 1e-3);
    // The last step reads one frame past the tone, where both plays are silent and the comparison
    // still holds.
    for (size_t i = 0; i < length; ++i) ASSERT_FLOAT_EQ(out.left(second + i), out.left(begin + i) * 0.5f) << i;
}

TEST_F(SoundOutput, RepeatLoopsAndStopSilences) {
    // At 440 Hz, 0.1 s holds 44 whole cycles, so the end of the tone meets its start without a
    // jump and the frequency can be measured across the loop points.
    const double seconds = 0.1;
    Ref<Sound> sound = LoadFile(tone("short.wav", {Wav16, 44100, 1, seconds}), false);
    ASSERT_TRUE(sound);
    sound->setRepeat(true);
    EXPECT_TRUE(sound->getRepeat());
    sound->play();
    Play(4 * seconds);
    EXPECT_TRUE(sound->isPlaying());
    sound->stop();
    EXPECT_FALSE(sound->isPlaying());
    Play(0.1);
    sound = {};
    Output out = finish();

    size_t begin = out.firstSound(), end = out.endOfSound();
    ASSERT_LT(begin, end);
    // Played well past one length, with no silent gap at the loop points.
    EXPECT_GT(end - begin, static_cast<size_t>(2.5 * seconds * rate_));
    size_t longestQuiet = 0, quiet = 0;
    for (size_t i = begin; i < end; ++i) {
        // A sine may touch exact zero for a frame as it crosses, so single zeros are normal. A run
        // of four or more would mean a gap at a loop point.
        quiet = out.left(i) == 0.0f ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LT(longestQuiet, 4u);
    EXPECT_NEAR(out.frequency(begin, end), 440.0, 2.0);
    // After stop nothing more: the output ends silent.
    EXPECT_GT(out.frames() - end, static_cast<size_t>(0.05 * rate_));
}

TEST_F(SoundOutput, StopPausesAndResetRewinds) {
    Ref<Sound> sound = LoadFile(tone("long.wav", {Wav16, 44100, 1, 2.0}), false);
    ASSERT_TRUE(sound);
    // Length and position count the source's own frames: 2.0 s at 44100 Hz is 88200, whatever the
    // device rate.
    EXPECT_EQ(sound->getLength(), 88200);
    EXPECT_TRUE(sound->isSeekable());
    EXPECT_EQ(sound->getPosition(), 0);
    sound->play();
    Play(0.2);
    sound->stop();
    int32_t stoppedAt = sound->getPosition();
    EXPECT_GT(stoppedAt, 0);
    EXPECT_LT(stoppedAt, 88200);
    Play(0.05);
    // The device kept running during the wait, so an unchanged position shows that stop() holds
    // the sound in place. Rewinding is left to reset().
    EXPECT_EQ(sound->getPosition(), stoppedAt);
    sound->reset();
    EXPECT_EQ(sound->getPosition(), 0);
    sound->setPosition(44100);
    EXPECT_EQ(sound->getPosition(), 44100);
    sound->setPosition(1 << 30);  // past the end: clamped
    EXPECT_EQ(sound->getPosition(), 88200);
    sound = {};
    Output out = finish();
    // The sound stopped long before its two seconds were out.
    EXPECT_LT(out.endOfSound() - out.firstSound(), static_cast<size_t>(1.0 * rate_));
}

TEST_F(SoundOutput, EndRewindsForTheNextPlay) {
    Ref<Sound> sound = LoadFile(tone("short.wav", {Wav16, 44100, 1, 0.05}), false);
    ASSERT_TRUE(sound);
    sound->play();
    WaitWhile([&] { return sound->isPlaying(); });
    EXPECT_FALSE(sound->isPlaying());
    // Reaching the end puts the position back to 0 by itself, so the second play() needs no
    // reset() and is heard in full.
    EXPECT_EQ(sound->getPosition(), 0);
    sound->play();
    EXPECT_TRUE(sound->isPlaying());
    WaitWhile([&] { return sound->isPlaying(); });
    sound = {};
    Output out = finish();
    // One play gives about 2400 frames. Two plays and the pause between them exceed 4800, so a
    // second play that stayed silent would fail here.
    EXPECT_GT(out.endOfSound() - out.firstSound(), static_cast<size_t>(0.1 * rate_));
}

TEST_F(SoundOutput, EffectPlaysOverlap) {
    const double seconds = 0.2;
    Ref<IStream> file = OpenFile(tone("blip.wav", {WavFloat, 48000, 1, seconds, 440.0, 0.25}));
    auto effect = Ref<SoundEffect>::adopt(LoadSoundEffect(file.get()));
    ASSERT_TRUE(effect);
    {
        // Both plays land in the same mixer pass.
        AudioLock lock(*AudioDevice::Current());
        // If the second copy began even a fraction of a cycle later, the two sines would be out of
        // phase and their peak would miss the exact double of 0.25.
        effect->play();
        effect->play();
    }
    // The wait goes by time, with 0.1 s to spare after the tone, so both copies end before the
    // effect is released.
    Play(seconds + 0.1);
    effect = {};
    Output out = finish();
    size_t begin = out.firstSound(), end = out.endOfSound();
    // The two copies add up: twice the amplitude, one length.
    EXPECT_NEAR(out.peak(begin, end), 0.5f, 1e-3);
    EXPECT_NEAR(static_cast<double>(end - begin) / rate_, seconds, 0.01);
}

// Three loud effects at once are limited to full scale, not clipped; one
// sound below full scale comes out exactly as it went in.
TEST_F(SoundOutput, LimiterKeepsTheMixWithinFullScale) {
    const double seconds = 0.2;
    std::string file = tone("loud.wav", {WavFloat, 48000, 1, seconds, 440.0, 0.9});
    std::vector<Ref<SoundEffect>> effects;
    // Three separate effects, each with its own stream, add up to a peak of 3 * 0.9 = 2.7, far
    // beyond full scale.
    for (int i = 0; i < 3; ++i) {
        Ref<IStream> stream = OpenFile(file);
        effects.push_back(Ref<SoundEffect>::adopt(LoadSoundEffect(stream.get())));
        ASSERT_TRUE(effects.back());
    }
    Ref<Sound> single = LoadFile(file, false);
    ASSERT_TRUE(single);
    // The single sound plays first and alone, so it becomes spans[0] and the limited mix spans[1].
    single->play();
    WaitWhile([&] { return single->isPlaying(); });
    Play(0.05);
    {
        AudioLock lock(*AudioDevice::Current());
        for (auto& effect : effects) effect->play();
    }
    Play(seconds + 0.1);
    effects.clear();
    single = {};
    Output out = finish();

    const auto spans = out.sounds(rate_ / 50);
    ASSERT_EQ(spans.size(), 2u);
    // Same rate as the device: the source's own samples, unchanged.
    const size_t length = static_cast<size_t>(seconds * rate_);
    const size_t first = spans[0].first - 1;  // the tone starts with an exact zero
    for (size_t i = 0; i < length; ++i) {
        // The comparison allows no rounding difference, so the sine is worked out in double and
        // rounded to float once, at the end.
        float expected = static_cast<float>(0.9 * std::sin(2 * M_PI * 440.0 * i / 48000));
        ASSERT_EQ(out.left(first + i), expected) << i;
    }
    const size_t begin = spans[1].first - 1, end = spans[1].second;
    EXPECT_LE(out.peak(begin, end), 1.0f);
    EXPECT_GT(out.peak(begin, end), 0.95f);
    // Turned down, not clipped: once the gain has settled the output is the
    // sum of the three at one gain, crests and slopes alike.
    const float gain = out.peak(begin + rate_ / 50, end) / 2.7f;
    // The first rate_ / 50 frames, 960 at 48000 Hz, are left out here and in the peak above,
    // because the gain is still moving there.
    for (size_t i = rate_ / 50; i < length; ++i) {
        float sum = 3 * static_cast<float>(0.9 * std::sin(2 * M_PI * 440.0 * i / 48000));
        // Near a zero crossing the division would blow up tiny errors, so small sums are skipped.
        // Hard clipping would show up as an uneven ratio: 1.0 / 2.7, about 0.37, at a crest, but
        // 0.6 / 0.6 = 1 where the sum is 0.6.
        if (std::fabs(sum) > 0.3f) ASSERT_NEAR(out.left(begin + i) / sum, gain, 0.01f * gain) << i;
    }
}

TEST_F(SoundOutput, MasterVolumeScalesEveryVoice) {
    std::string file = tone("tone.wav", {WavFloat, 48000, 1, 0.2, 440.0, 0.8});
    Ref<Sound> sound = LoadFile(file, false);
    ASSERT_TRUE(sound);
    SetMasterVolume(50);
    EXPECT_EQ(GetMasterVolume(), 50);
    sound->play();
    WaitWhile([&] { return sound->isPlaying(); });
    // Raised again once the sound has ended; any earlier and part of the tone would come out at
    // 0.8 instead of the expected 0.4.
    SetMasterVolume(100);
    sound = {};
    Output out = finish();
    size_t begin = out.firstSound();
    EXPECT_NEAR(out.peak(begin, out.endOfSound()), 0.4f, 1e-3);
    // The master volume is clamped at 0, unlike a sound's own volume, which keeps negative values.
    SetMasterVolume(-20);
    EXPECT_EQ(GetMasterVolume(), 0);
    // Put back to full so that a volume of 0 is not left behind for what runs next in the process.
    SetMasterVolume(100);
}

// However often an effect is fired, it keeps at most MaxCopies copies and
// the mixer at most MaxPlayingVoices playing voices.
TEST_F(SoundOutput, VoicesAreCapped) {
    // Five seconds is long enough that copies do not run out by themselves while the loops fire
    // the effects.
    Ref<IStream> file = OpenFile(tone("long.wav", {Wav16, 44100, 1, 5.0}));
    std::vector<Ref<SoundEffect>> effects;
    for (int i = 0; i < 12; ++i) {
        // Loading starts at the stream's position, and the load before may have moved it, so the
        // shared stream is rewound for each effect.
        ASSERT_TRUE(file->seek(0, 0));
        effects.push_back(Ref<SoundEffect>::adopt(LoadSoundEffect(file.get())));
        ASSERT_TRUE(effects.back());
    }
    AudioDevice& device = *AudioDevice::Current();
    for (int round = 0; round < 100; ++round) effects[0]->play();
    {
        // The mixer works on a thread of its own, so the counts are read under the lock.
        AudioLock lock(device);
        EXPECT_EQ(effects[0]->copies(), SoundEffect::MaxCopies);
    }
    for (int round = 0; round < 100; ++round) {
        for (auto& effect : effects) effect->play();
        AudioLock lock(device);
        // Checks one effect per round and moves on through all twelve: round 13 looks at
        // effects[1].
        ASSERT_LE(effects[round % effects.size()]->copies(), SoundEffect::MaxCopies);
        ASSERT_LE(device.playingVoices(), AudioDevice::MaxPlayingVoices);
    }
    // Declared after the effects, so it is destroyed first and the lock is already free when they
    // are released.
    AudioLock lock(device);
    EXPECT_EQ(device.playingVoices(), AudioDevice::MaxPlayingVoices);
    // The cap on playing voices must not leave an effect without a copy.
    for (auto& effect : effects) EXPECT_GT(effect->copies(), 0);
}

TEST_F(SoundOutput, EffectStopSilencesEveryCopy) {
    Ref<IStream> file = OpenFile(tone("hum.wav", {Wav16, 44100, 1, 2.0}));
    auto effect = Ref<SoundEffect>::adopt(LoadSoundEffect(file.get()));
    ASSERT_TRUE(effect);
    effect->setVolume(29);
    EXPECT_EQ(effect->getVolume(), 28);  // 0.29f * 100 is just below 29
    effect->play();
    Play(0.05);
    effect->play();
    Play(0.1);
    effect->stop();
    Play(0.1);
    effect = {};
    Output out = finish();
    size_t begin = out.firstSound();
    // About 0.15 s passes between the first play and the stop. The limit of 0.5 s would be broken
    // if either copy ran on through its two seconds.
    EXPECT_LT(out.endOfSound() - begin, static_cast<size_t>(0.5 * rate_));
    // Before the second copy joins: one copy at the effect's volume.
    EXPECT_NEAR(out.peak(begin, begin + rate_ / 25), 0.5 * 0.29, 0.01);
}

TEST_F(SoundOutput, StreamedAndLoadedGiveTheSameSamples) {
    const char* names[] = {"tone.ogg", "tone.wav"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // At 44100 Hz the sound is also resampled for the device, so equal output means that
        // streaming leaves no seams in the decoder or the resampler.
        Tone t{std::string(name).ends_with(".ogg") ? SF_FORMAT_OGG | SF_FORMAT_VORBIS : Wav16, 44100, 2, 0.3};
        std::string file = tone(name, t);
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto blob = Ref<Blob>::adopt(new Blob);
        blob->write(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Writing leaves the Blob's position at its end, where a load would find nothing.
        blob->seek(0, 0);
        // Streamed from a game file (opened again by its name) and from a
        // Blob (copied).
        auto gameFile = Ref<File>::adopt(FsOpenFile(name, File::In));
        ASSERT_TRUE(gameFile);
        ASSERT_TRUE(Ref<File>::adopt(FsOpenFile(gameFile->getName(), File::In))) << "its name opens it again";
        // The fully loaded sound comes first in each group of three; the comparison below depends
        // on that order.
        Ref<Sound> sounds[] = {
            LoadFile(file, false),
            Ref<Sound>::adopt(LoadSound(gameFile.get(), true)),
            Ref<Sound>::adopt(LoadSound(blob.get(), true)),
        };
        for (Ref<Sound>& s : sounds) {
            ASSERT_TRUE(s);
            EXPECT_EQ(s->getLength(), sounds[0]->getLength());
            EXPECT_TRUE(s->isSeekable());
            // One after the other; each starts at a mixer pass boundary.
            s->play();
            WaitWhile([&] { return s->isPlaying(); });
            Play(0.05);
        }
    }
    // The sounds were local to the loop body, so their references are already gone.
    Output out = finish();
    const auto spans = out.sounds(rate_ / 50);
    ASSERT_EQ(spans.size(), 3 * std::size(names));
    for (size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        // With three spans per file, i = 5 gives 5 - 2 = 3, the loaded sound of the second file.
        // For i = 0 and i = 3 the span is compared with itself.
        auto [a, aEnd] = spans[i - i % 3];  // the loaded sound of this file
        auto [b, bEnd] = spans[i];
        ASSERT_EQ(aEnd - a, bEnd - b);
        for (size_t f = 0; f < aEnd - a; ++f) {
            ASSERT_EQ(out.left(a + f), out.left(b + f)) << f;
            ASSERT_EQ(out.right(a + f), out.right(b + f)) << f;
        }
    }
}

TEST_F(SoundOutput, StreamedSoundOutlivesItsScriptStream) {
    std::string file = tone("tone.wav", {Wav16, 44100, 1, 0.2});
    Ref<IStream> stream = OpenFile(file);
    auto sound = Ref<Sound>::adopt(LoadSound(stream.get(), true));
    ASSERT_TRUE(sound);
    sound->play();
    // The script moves its stream and reads from it meanwhile; the sound
    // plays from a copy of its own.
    char scratch[64];
    for (int i = 0; i < 20; ++i) {
        // The seeks go to bytes 0, 7, 14 and so on up to 133, at the very start of the file. A
        // sound sharing this position would be thrown back and end at the wrong time.
        stream->seek(i * 7, 0);
        stream->read(scratch, sizeof scratch);
    }
    // Gives up the test's stream while the sound may still be playing, so the rest has to come
    // from what the sound itself holds.
    stream = {};
    WaitWhile([&] { return sound->isPlaying(); });
    Play(0.05);
    sound = {};
    Output out = finish();
    EXPECT_NEAR(static_cast<double>(out.endOfSound() - out.firstSound()) / rate_, 0.2, 0.01);
}

// ---------------------------------------------------------------- refusals

using SoundLoading = DiskAudio;

TEST_F(SoundLoading, RefusesWhatIsNotAudio) {
    std::string text = path("notes.txt");
    std::ofstream(text) << "These are not the sounds you are looking for.\n";
    std::string empty = path("empty.wav");
    // Opening and at once closing the file leaves it with no bytes. The braces matter: with
    // parentheses the line would declare a new variable named empty.
    std::ofstream{empty};
    // A WAV cut off in its header.
    std::string wav = tone("whole.wav", {Wav16});
    std::string cut = path("cut.wav");
    {
        std::ifstream in(wav, std::ios::binary);
        // Thirty bytes reach past the RIFF header into the format chunk but not to its end, so the
        // file looks like a WAV at first.
        std::vector<char> bytes(30);
        in.read(bytes.data(), bytes.size());
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the file is opened again below.
        std::ofstream(cut, std::ios::binary).write(bytes.data(), bytes.size());
    }
    for (const std::string& file : {text, empty, cut}) {
        SCOPED_TRACE(file);
        for (bool streaming : {false, true}) {
            Ref<IStream> stream = OpenFile(file);
            // Shows that the file itself opened, so the null result that follows comes from the
            // loader refusing its content.
            ASSERT_TRUE(stream);
            EXPECT_EQ(LoadSound(stream.get(), streaming), nullptr);
        }
        Ref<IStream> stream = OpenFile(file);
        EXPECT_EQ(LoadSoundEffect(stream.get()), nullptr);
    }
    EXPECT_EQ(LoadSound(nullptr, false), nullptr);
    EXPECT_EQ(LoadSoundEffect(nullptr), nullptr);
}

TEST_F(SoundLoading, RefusesAWriteOnlyStream) {
    std::string file = tone("tone.wav", {Wav16});
    Ref<IStream> stream = OpenFile(file, File::Append);
    // The stream is valid and the file holds a proper tone, so the refusals below can only come
    // from the missing read access.
    ASSERT_TRUE(stream);
    EXPECT_EQ(LoadSound(stream.get(), false), nullptr);
    EXPECT_EQ(LoadSound(stream.get(), true), nullptr);
    EXPECT_EQ(LoadSoundEffect(stream.get()), nullptr);
}

// A sound is read from the stream's position: at the start of a stream, or
// after other data, as an archive of the game's own would hold it.
TEST_F(SoundLoading, LoadsFromTheStreamsPosition) {
    std::string file = tone("tone.flac", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16});
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "other data first";
    auto blob = Ref<Blob>::adopt(new Blob);
    blob->write(header.data(), static_cast<int32_t>(header.size()));
    blob->write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The header has 16 characters, so the sound starts at position 16; the loaders are expected
    // to look there and not to search ahead for it.
    const struct { int32_t position; bool loads; } cases[] = {
        {static_cast<int32_t>(header.size()), true},  // where the sound starts
        {0, false},                                   // the other data is no sound
        {blob->size, false},                          // nothing left
    };
    for (const auto& c : cases) {
        for (bool streaming : {false, true}) {
            SCOPED_TRACE(std::to_string(c.position) + (streaming ? " streamed" : " loaded"));
            ASSERT_TRUE(blob->seek(c.position, 0));
            auto sound = Ref<Sound>::adopt(LoadSound(blob.get(), streaming));
            ASSERT_EQ(static_cast<bool>(sound), c.loads);
            if (sound) EXPECT_EQ(sound->getLength(), 11025);
            // The load above may have moved the position, so it is set again before the effect is
            // read.
            ASSERT_TRUE(blob->seek(c.position, 0));
            auto effect = Ref<SoundEffect>::adopt(LoadSoundEffect(blob.get()));
            EXPECT_EQ(static_cast<bool>(effect), c.loads);
        }
    }
    // A file stream that was read into: streamed, the sound reopens the file
    // at the same position.
    std::ofstream(path("packed.bin"), std::ios::binary) << header << std::string(bytes.begin(), bytes.end());
    Ref<IStream> packed = OpenFile(path("packed.bin"));
    ASSERT_TRUE(packed && packed->seek(static_cast<int32_t>(header.size()), 0));
    auto streamed = Ref<Sound>::adopt(LoadSound(packed.get(), true));
    ASSERT_TRUE(streamed);
    // 11025 frames are 0.25 s at 44100 Hz. Had the reopened file been read from byte 0, it would
    // have met the header text, which is refused as in the cases above.
    EXPECT_EQ(streamed->getLength(), 11025);
}

TEST_F(SoundLoading, VolumesPassUnclamped) {
    Ref<Sound> sound = LoadFile(tone("tone.wav", {Wav16}), false);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->getVolume(), 100);
    // 250 and -40 come back as they were set. 29 reads back as 28 because the volume passes
    // through a float fraction, while 50 is stored exactly as 0.5.
    const std::pair<int, int> cases[] = {{50, 50}, {29, 28}, {250, 250}, {0, 0}, {-40, -40}, {100, 100}};
    for (auto [set, read] : cases) {
        sound->setVolume(set);
        EXPECT_EQ(sound->getVolume(), read) << set;
    }
}

// ---------------------------------------------------------------- adapter and device

TEST(AudioFileAdapter, SeeksWithTheThreeModesOnly) {
    auto blob = Ref<Blob>::adopt(new Blob);
    blob->write("0123456789", 10);
    AudioFileAdapter adapter(blob.get());
    EXPECT_EQ(adapter.size(), 10);
    EXPECT_EQ(adapter.tell(), 10);  // size() keeps the position
    // The cases build on each other: 2 from the start, 2 + 3 = 5 from the current position, 10 - 1
    // = 9 from the end. The unknown modes are refused and leave the position at 9, which the read
    // below depends on.
    const struct { int32_t position, mode; bool ok; int32_t at; } cases[] = {
        {2, 0, true, 2}, {3, 1, true, 5}, {-1, 2, true, 9}, {0, 3, false, 9}, {0, -1, false, 9}, {4, 7, false, 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adapter.seek(c.position, c.mode), c.ok) << c.mode;
        EXPECT_EQ(adapter.tell(), c.at) << c.mode;
    }
    char byte;
    EXPECT_EQ(adapter.read(&byte, 1), 1);
    EXPECT_EQ(byte, '9');
    // The adapter holds its own reference.
    EXPECT_EQ(blob->refCount(), 2);

    // A file that starts further into the stream: positions count from there.
    AudioFileAdapter inner(blob.get(), 4);
    // With the origin at byte 4, 10 - 4 = 6 bytes remain, and position 1 is byte 5 of the Blob.
    EXPECT_EQ(inner.size(), 6);
    EXPECT_TRUE(inner.seek(1, 0));
    EXPECT_EQ(inner.tell(), 1);
    EXPECT_EQ(inner.read(&byte, 1), 1);
    EXPECT_EQ(byte, '5');
    // One before the origin is byte 3, which exists in the Blob but lies outside the inner file,
    // so the seek is refused.
    EXPECT_FALSE(inner.seek(-1, 0));
    EXPECT_TRUE(inner.seek(-2, 2));
    // Two before the end is byte 8 of the Blob, and 8 - 4 = 4.
    EXPECT_EQ(inner.tell(), 4);
}

// Warnings: start-up then goes on with the silent output.
TEST(AudioDeviceStart, ReportsWhyItFailed) {
    const struct { const char* driver; const char* file; const char* line; } cases[] = {
        {"no-such-driver", "", "1 No available audio devices"},
        {"disk", "/nonexistent-dir/output.raw", "1 Could not open default audio device"},
    };
    for (const auto& c : cases) {
        // SDL reads these variables when its audio starts, so they are set before InitAudio().
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        setenv("SDL_DISKAUDIOFILE", c.file, 1);
        CapturedLog captured;
        EXPECT_FALSE(InitAudio(captured.log));
        EXPECT_EQ(AudioDevice::Current(), nullptr);
        // Comparing the whole list also checks that nothing else was logged. The leading 1 is the
        // value of LogLevel::Warning.
        EXPECT_EQ(captured.lines, std::vector<std::string>{c.line});
        Ref<IStream> none;
        EXPECT_EQ(LoadSound(none.get(), false), nullptr);
    }
}

TEST(AudioDeviceStart, OutlivesDeinitWhileSoundsRemain) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    std::string dir = std::filesystem::temp_directory_path() / ("caldra-audio-keep-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
    Log log;
    ASSERT_TRUE(InitAudio(log));
    ASSERT_TRUE(WriteTone(dir + "/t.wav", {Wav16}));
    Ref<Sound> sound = LoadFile(dir + "/t.wav", false);
    ASSERT_TRUE(sound);
    // Current() becomes null at once, so nothing new can find the device, while the sound still
    // holds it.
    DeinitAudio();
    EXPECT_EQ(AudioDevice::Current(), nullptr);
    sound->play();  // the device stays open for the sound
    EXPECT_TRUE(sound->isPlaying());
    // The last holder goes before the directory is removed, because the device's output file lies
    // in it.
    sound = {};
    std::filesystem::remove_all(dir);
}

}  // namespace
