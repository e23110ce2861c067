// Sound and SoundEffect in a real VM, on a data directory made per test and
// SDL's disk audio driver. Cases run on line 2 inside a try, so raised
// errors are compared as their full text.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "audio/tests/AudioTestSupport.h"
#include "io/FileSystem.h"
#include "audio/SoundBindings.h"
#include "io/FileBindings.h"
#include "io/StreamBindings.h"
#include "script/tests/ScriptTestHost.h"

namespace {

// Builds the whole expected message rather than a fragment, so a case pins the script path, the
// line and the function name a script author sees, as well as the reason.
std::string Err(const std::string& function, const std::string& message) {
    return "Error in '/data/test.script' in line 2 while executing " + function + ": " + message;
}

// Adds a script VM to the disk audio fixture, along with one file that decodes and one that does
// not. The cases of a test share this VM and device, so a case that changes lasting state has to
// put it back.
class SoundScript : public DiskAudio {
protected:
    // The base SetUp comes first: it empties and recreates dir_, so anything written there earlier
    // would be lost.
    void SetUp() override {
        DiskAudio::SetUp();
        std::filesystem::create_directories(dir_ / "engine");
        FsInitRootsAt((dir_ / "engine").generic_string());
        FsSetDataRoot(dir_.generic_string());
        ASSERT_TRUE(host.isOpen());
        // The defaults give 0.25 s at 44100 Hz in mono, cut down to 11025 whole frames, the length
        // the cases expect. At 2 bytes a frame that is 22050 bytes, and with the 44-byte WAV
        // header 22094, the size the stream cases read.
        tone("tone.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16});
        std::ofstream(path("notes.txt")) << "not a sound\n";
    }
    std::string Run(const std::string& code) {
        return host.runCaught(code);
    }

    ScriptTestHost host{&StreamModule, &FileModule, &SoundModule};
};

struct Case {
    const char* code;
    std::string output;
};

TEST_F(SoundScript, LoaderErrors) {
    // Arguments are checked before the sound is decoded: an empty Blob with 3 as its second
    // argument is refused for the 3, not for its contents. The streaming flag takes a real bool,
    // so 1 is an error and null does not count as left out. Stream() gets the same message as a
    // plain string, although its class is Stream.
    const Case cases[] = {
        {"Sound.Load()", Err("Sound.Load", "Invalid number of arguments (0), expected at least 1")},
        {"Sound.Load(1)", Err("Sound.Load", "Invalid argument 1 'filename', expected a string")},
        {"Sound.Load(\"tone.wav\", 1)", Err("Sound.Load", "Invalid argument 2 'streaming', expected a bool")},
        {"Sound.Load(\"tone.wav\", null)", Err("Sound.Load", "Invalid argument 2 'streaming', expected a bool")},
        {"Sound.Load(\"missing.wav\")", Err("Sound.Load", "Could not open file")},
        {"Sound.Load(\"../tone.wav\")", Err("Sound.Load", "Could not open file")},
        {"Sound.Load(\"notes.txt\")", Err("Sound.Load", "Could not load sound")},
        {"Sound.Load(\"notes.txt\", true)", Err("Sound.Load", "Could not load sound")},
        {"Sound.LoadFromStream()",
         Err("Sound.LoadFromStream", "Invalid number of arguments (0), expected at least 1")},
        {"Sound.LoadFromStream(\"tone.wav\")",
         Err("Sound.LoadFromStream", "Invalid argument 1 'stream', expected a Stream instance")},
        {"Sound.LoadFromStream(Stream())",
         Err("Sound.LoadFromStream", "Invalid argument 1 'stream', expected a Stream instance")},
        {"Sound.LoadFromStream(OpenFile(\"written.bin\", File.OUT))",
         Err("Sound.LoadFromStream", "Could not load sound")},
        {"Sound.LoadFromStream(Blob(), 3)",
         Err("Sound.LoadFromStream", "Invalid argument 2 'streaming', expected a bool")},
        {"Sound.LoadFromStream(OpenFile(\"notes.txt\"))", Err("Sound.LoadFromStream", "Could not load sound")},
        {"SoundEffect.Load()", Err("SoundEffect.Load", "Invalid number of arguments (0), expected at least 1")},
        {"SoundEffect.Load(null)", Err("SoundEffect.Load", "Invalid argument 1 'filename', expected a string")},
        {"SoundEffect.Load(\"missing.wav\")", Err("SoundEffect.Load", "Could not open file")},
        {"SoundEffect.Load(\"notes.txt\")", Err("SoundEffect.Load", "Could not load sound")},
        {"print(typeof SoundEffect.Load(\"tone.wav\", 1, 2))", "SoundEffect"},
        {"SoundEffect.LoadFromStream(1)",
         Err("SoundEffect.LoadFromStream", "Invalid argument 1 'stream', expected a Stream instance")},
        {"SoundEffect.LoadFromStream(Blob())", Err("SoundEffect.LoadFromStream", "Could not load sound")},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.output) << c.code;
}

TEST_F(SoundScript, LoadsFromFilesAndStreams) {
    // A load starts at the stream's position, so the first Blob case seeks to 4 before each of its
    // two loads to step over the four bytes of "head". Read from 0, "head" stands where the WAV
    // header should be, and the load is refused. The length is 11025 whether the sound is streamed
    // or decoded up front.
    const Case cases[] = {
        {"local s = Sound.Load(\"tone.wav\"); print(typeof s + \" \" + s.length + \" \" + s.isSeekable())",
         "Sound 11025 true"},
        {"local s = Sound.Load(\"tone.wav\", true); print(s.length + \" \" + s.position)", "11025 0"},
        {"local b = OpenFile(\"tone.wav\").read(22094); print(Sound.LoadFromStream(b).length)", "11025"},
        {"local b = OpenFile(\"tone.wav\").read(22094); print(Sound.LoadFromStream(b, true).length)", "11025"},
        {"print(Sound.LoadFromStream(OpenFile(\"tone.wav\")).length)", "11025"},
        // from the stream's position: after other data, and not from the start
        {"local b = Blob(); b.writeString(\"head\"); b.write(OpenFile(\"tone.wav\").read(22094)); b.seek(4); "
         "print(Sound.LoadFromStream(b).length); b.seek(4); print(\" \" + typeof SoundEffect.LoadFromStream(b))",
         "11025 SoundEffect"},
        {"local b = Blob(); b.writeString(\"head\"); b.write(OpenFile(\"tone.wav\").read(22094)); b.seek(0); "
         "Sound.LoadFromStream(b)",
         Err("Sound.LoadFromStream", "Could not load sound")},
        {"print(typeof SoundEffect.LoadFromStream(OpenFile(\"tone.wav\")))", "SoundEffect"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.output) << c.code;
}

TEST_F(SoundScript, Properties) {
    const std::string s = "local s = Sound.Load(\"tone.wav\"); ";
    const std::string e = "local e = SoundEffect.Load(\"tone.wav\"); ";
    // A Sound's volume is not clamped, so 250 and -5 come back as set, but 29 reads back as 28:
    // what is read may differ from what was written. Integer properties refuse 10.0 although it
    // has no fraction, and neither true nor "50" is converted.
    const Case cases[] = {
        {"print(s.repeat + \" \" + s.volume + \" \" + s.position)", "false 100 0"},
        {"s.repeat = true; s.volume = 250; s.position = 100; print(s.repeat + \" \" + s.volume + \" \" + s.position)",
         "true 250 100"},
        {"s.volume = 29; print(s.volume)", "28"},
        {"s.volume = -5; print(s.volume)", "-5"},
        {"s.repeat = 1", Err("Sound._set", "Invalid argument 2 'value', expected a bool")},
        {"s.volume = \"50\"", Err("Sound._set", "Invalid argument 2 'value', expected a integer")},
        {"s.position = \"0\"", Err("Sound._set", "Invalid argument 2 'value', expected a integer")},
        {"s.volume = 1.5", Err("Sound._set", "Invalid argument 2 'value', expected a integer")},
        {"s.position = 10.0", Err("Sound._set", "Invalid argument 2 'value', expected a integer")},
        {"s.volume = true", Err("Sound._set", "Invalid argument 2 'value', expected a integer")},
        {"s[1]", Err("Sound._get", "Invalid argument 1 'index', expected a string")},
        {"s[1] = 2", Err("Sound._set", "Invalid argument 1 'index', expected a string")},
        {"print(e.volume); e.volume = 50; print(\" \" + e.volume)", "100 50"},
        {"e.volume = null", Err("SoundEffect._set", "Invalid argument 2 'value', expected a integer")},
        {"e.volume = 50.0", Err("SoundEffect._set", "Invalid argument 2 'value', expected a integer")},
        {"e[0]", Err("SoundEffect._get", "Invalid argument 1 'index', expected a string")},
        {"e[0] = 50", Err("SoundEffect._set", "Invalid argument 1 'index', expected a string")},
    };
    for (const Case& c : cases) {
        const std::string code = c.code;
        // Picks the prelude from the text of the case: starting with e. or e[, or containing (e.,
        // means an effect, and the rest get a Sound. A new effect case must fit one of these
        // forms, or it runs with no e defined.
        bool effect = code.rfind("e.", 0) == 0 || code.rfind("e[", 0) == 0 || code.find("(e.") != std::string::npos;
        EXPECT_EQ(Run((effect ? e : s) + c.code), c.output) << c.code;
    }
}

TEST_F(SoundScript, MasterVolume) {
    // Unlike a Sound's volume, the master volume gives 29 back unchanged and turns -5 into 0. The
    // cases that change it end by restoring 100, because the next one runs on the same device.
    const Case cases[] = {
        {"print(GetMasterVolume()); SetMasterVolume(29); print(\" \" + GetMasterVolume()); SetMasterVolume(100)",
         "100 29"},
        {"SetMasterVolume(-5); print(GetMasterVolume()); SetMasterVolume(100)", "0"},
        {"SetMasterVolume()", Err("SetMasterVolume", "Invalid number of arguments (0), expected 1")},
        {"SetMasterVolume(50.5)", Err("SetMasterVolume", "Invalid argument 1 'percent', expected a integer")},
        {"GetMasterVolume(1)", Err("GetMasterVolume", "Invalid number of arguments (1), expected 0")},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.output) << c.code;
}

TEST_F(SoundScript, UnknownPropertiesAreMissingMembers) {
    // The VM's own message for a missing member, as it gives it for a table.
    auto missing = [this](const std::string& key) {
        // Adding the key and deleting it again leaves t without it, so the last read fails in the
        // VM itself and yields the reference text for that key.
        return Run("local t = {}; t." + key + " <- 1; delete t." + key + "; print(t." + key + ")");
    };
    // Names are case-sensitive, and a property of one class is no help on the other: length and
    // repeat exist on Sound but are missing on an effect.
    const struct { const char* code; const char* key; } cases[] = {
        {"print(Sound.Load(\"tone.wav\").nosuch)", "nosuch"},
        {"print(Sound.Load(\"tone.wav\").Volume)", "Volume"},
        {"print(SoundEffect.Load(\"tone.wav\").length)", "length"},
        // Writing "length" is refused before the value is looked at.
        {"Sound.Load(\"tone.wav\").length = 5", "length"},
        {"Sound.Load(\"tone.wav\").length = null", "length"},
        {"SoundEffect.Load(\"tone.wav\").repeat = true", "repeat"},
    };
    for (const auto& c : cases) {
        std::string expected = missing(c.key);
        // The reference text must not carry the "Error in" prefix of the native refusals, so the
        // comparison below also proves that the property handlers raise no such error.
        ASSERT_EQ(expected.rfind("Error in", 0), std::string::npos) << expected;
        EXPECT_EQ(Run(c.code), expected) << c.code;
    }
}

TEST_F(SoundScript, MethodsNeedTheirInstance) {
    // A bare Sound() has the class but no loaded sound, and call() swaps in an object of the other
    // class. Both fail the instance check before the native method runs, even though play exists
    // on both classes.
    const Case cases[] = {
        {"Sound().play()", Err("Sound.play", "Invalid type of environment object, expected a Sound instance")},
        {"Sound.isPlaying.call(SoundEffect.Load(\"tone.wav\"))",
         Err("Sound.isPlaying", "Invalid type of environment object, expected a Sound instance")},
        {"SoundEffect().stop()",
         Err("SoundEffect.stop", "Invalid type of environment object, expected a SoundEffect instance")},
        {"SoundEffect.play.call(Sound.Load(\"tone.wav\"))",
         Err("SoundEffect.play", "Invalid type of environment object, expected a SoundEffect instance")},
        {"print(typeof Sound.Load(\"tone.wav\") + \" \" + typeof SoundEffect.Load(\"tone.wav\"))",
         "Sound SoundEffect"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.output) << c.code;
    // The address changes from run to run, so the text is matched by pattern, and regex_match
    // requires it to cover the whole output. The escaped parenthesis before > is part of the
    // printed text, not the end of the raw string.
    EXPECT_TRUE(std::regex_match(Run("print(Sound.Load(\"tone.wav\"))"),
                                 std::regex(R"(<Sound instance at 0x[0-9a-f]+\)>)")));
    EXPECT_TRUE(std::regex_match(Run("print(SoundEffect.Load(\"tone.wav\"))"),
                                 std::regex(R"(<SoundEffect instance at 0x[0-9a-f]+\)>)")));
}

TEST_F(SoundScript, PlaysAndStops) {
    // The tone lasts 0.25 s, so it is still sounding when isPlaying is read right after play.
    EXPECT_EQ(Run("local s = Sound.Load(\"tone.wav\"); s.play(); print(s.isPlaying()); s.stop(); "
                  "print(\" \" + s.isPlaying()); s.reset(); print(\" \" + s.position)"),
              "true false 0");
    // A clone shares nothing it does not hold a reference to: dropping the
    // original leaves the clone usable or refused, never dangling.
    std::string out = Run("local s = Sound.Load(\"tone.wav\"); local c = clone s; s = null; "
                          "c.play(); print(c.isPlaying())");
    EXPECT_TRUE(out == "true" || out == Err("Sound.play", "Invalid type of environment object, expected a Sound instance"))
        << out;
}

}  // namespace
