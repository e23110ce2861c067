// Audio and input in the real engine process: their start-up stages in the
// log, and a game that plays a sound and reads the input state.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "audio/tests/AudioTestSupport.h"
#include "host/tests/EngineRun.h"

namespace {

// Without a sound device the game still runs, on a silent output where a
// sound plays for its length and reports its position as if heard.
TEST(AudioStartup, NoAudioDeviceFallsBackToASilentOutput) {
    EngineRun engine;
    // SDL has no driver of this name, so opening audio fails on every machine, with or without a
    // sound card.
    engine.environment = {{"SDL_AUDIODRIVER", "no-such-driver"}};
    std::filesystem::create_directories(engine.root() / "data");
    ASSERT_TRUE(WriteTone((engine.root() / "data" / "tone.wav").string(), {SF_FORMAT_WAV | SF_FORMAT_PCM_16}));
    // The 5000 ms limit ends the loop if the sound never finishes, so a failure shows as "ended
    // false" in the log instead of a hang. moved turns true once a position above 0 is seen while
    // the sound plays; 11025 is 0.25 s at 44100 Hz.
    engine.write("data/game.script",
                 "function main() {\n"
                 "  local s = Sound.Load(\"tone.wav\", false);\n"
                 "  local e = SoundEffect.Load(\"tone.wav\");\n"
                 "  s.play(); e.play();\n"
                 "  local start = GetTicks(), moved = false;\n"
                 "  while (s.isPlaying() && GetTicks() - start < 5000) { moved = moved || s.position > 0; ThreadSleep(5); }\n"
                 "  print(\"moved \" + moved + \" ended \" + !s.isPlaying() + \" length \" + s.length);\n"
                 "}\n");
    EXPECT_EQ(engine.run(), 0);
    const auto lines = engine.logLines();
    EXPECT_TRUE(ContainsInOrder(lines, {"Info   : Initialize audio", "Warning: No available audio devices",
                                        "Warning: Could not initialize audio",
                                        "Warning: No sound device: audio goes to a silent output (SDL's dummy driver)*",
                                        "Info   : Initialize input", "Info   : Run game",
                                        "Debug  : Script output: moved true ended true length 11025"}))
        << ::testing::PrintToString(lines);
    // rfind from position 0 can match only at the start, so this is a prefix test: the fallback
    // may log warnings but no error line.
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
}

TEST(AudioStartup, GamePlaysASoundAndReadsInput) {
    EngineRun engine;
    const std::string output = (engine.root() / "output.raw").string();
    // The disk driver writes the mixed output to this file, which is read back once the engine has
    // exited.
    engine.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", output}};
    std::filesystem::create_directories(engine.root() / "data");
    ASSERT_TRUE(WriteTone((engine.root() / "data" / "tone.wav").string(), {SF_FORMAT_WAV | SF_FORMAT_PCM_16}));
    // The pause after the loop gives the last mixed audio time to reach the file before exit. The
    // printed values expect no joystick, the space key up and no queued event.
    engine.write("data/game.script",
                 "function main() {\n"
                 "  local s = Sound.Load(\"tone.wav\", true);\n"
                 "  s.play();\n"
                 "  while (s.isPlaying()) { UpdateInput(); ThreadSleep(10); }\n"
                 "  ThreadSleep(100);\n"
                 "  print(s.length + \" \" + GetNumJoysticks() + \" \" + IsKeyDown(KEY_SPACE) + \" \" + GetEvent());\n"
                 "}\n");
    EXPECT_EQ(engine.run(), 0);
    const auto lines = engine.logLines();
    EXPECT_TRUE(ContainsInOrder(lines, {"Info   : Initialize audio", "Info   : Initialize input",
                                        "Info   : Initialize script", "Info   : Run game",
                                        "Debug  : Script output: 11025 0 false null"}))
        << ::testing::PrintToString(lines);
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;

    // The tone reached the device: a quarter second of it.
    std::ifstream in(output, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    // With nothing but silence first stays at the end and last at 0, so the assertion below fails
    // instead of measuring a span.
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0f) continue;
        first = std::min(first, i);
        last = i;
    }
    ASSERT_LT(first, last);
    // Both indices count interleaved stereo samples, so 24000 between them are 12000 frames, or
    // 0.25 s at 48000 Hz. The margin of 0.01 s is 480 frames.
    EXPECT_NEAR(static_cast<double>(last - first) / 2 / 48000, 0.25, 0.01);
}

}  // namespace
