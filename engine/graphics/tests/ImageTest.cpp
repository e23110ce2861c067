// Decoding and encoding images through engine streams: a PNG round trip,
// fixtures of every format made at test time by ImageMagick's `convert`,
// damaged data, and the stream rules (position, read/write modes).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <zlib.h>

#include "core/RefCounted.h"
#include "graphics/Canvas.h"
#include "io/Blob.h"
#include "io/File.h"
#include "io/tests/ExhaustingBlob.h"

namespace fs = std::filesystem;

namespace {

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("caldra-image-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // A 4 x 3 image with six distinct opaque colours, as a plain-text PPM.
    std::string writeSourcePpm() const {
        const std::string file = path("source.ppm");
        std::ofstream out(file);
        out << "P3\n4 3\n255\n";
        for (const Color c : kSourceColors)
            out << (c >> 24) << ' ' << ((c >> 16) & 0xFF) << ' ' << ((c >> 8) & 0xFF) << '\n';
        return file;
    }

    static Ref<Blob> BlobOf(const std::vector<uint8_t>& bytes) {
        Ref<Blob> blob = Ref<Blob>::adopt(new Blob());
        if (!bytes.empty()) blob->write(bytes.data(), static_cast<int32_t>(bytes.size()));
        blob->seek(0, 0);
        return blob;
    }

    static std::vector<uint8_t> ReadFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static constexpr Color kSourceColors[12] = {
        0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF, 0x000000FF, 0xFFFF00FF,
        0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF, 0x000000FF, 0xFFFF00FF,
    };

    fs::path dir;
};

long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int ChannelDistance(Color a, Color b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

}  // namespace

TEST_F(ImageTest, PngRoundTripKeepsEveryPixelAndAlpha) {
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(17, 5));
    for (int32_t i = 0; i < canvas->pixelCount(); ++i) canvas->setPixel(i, 0x9E3779B9u * (i + 1));  // alpha varies too
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob());
    ASSERT_TRUE(SaveImage(blob.get(), *canvas));
    ASSERT_GT(blob->size, 8);
    EXPECT_EQ(blob->buffer[1], 'P');  // a PNG signature
    blob->seek(0, 0);
    Ref<Canvas> loaded = Ref<Canvas>::adopt(LoadImage(blob.get()));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->width, 17);
    ASSERT_EQ(loaded->height, 5);
    for (int32_t i = 0; i < canvas->pixelCount(); ++i) EXPECT_EQ(loaded->getPixel(i), canvas->getPixel(i)) << i;
}

TEST_F(ImageTest, DecodesEveryFormatFromFixturesMadeHere) {
    const std::string source = writeSourcePpm();
    struct Format {
        const char* extension;
        const char* options;  // extra `convert` options
        int tolerance;        // largest channel error a lossy format may make
    } formats[] = {
        {"png", "", 0},  {"bmp", "", 0},  {"gif", "", 0},  {"tif", "", 0},
        {"pcx", "", 0},  {"ppm", "", 0},  {"webp", "-define webp:lossless=true", 0},
        {"jpg", "-quality 100 -sampling-factor 1x1", 24},
    };
    for (const Format& format : formats) {
        const std::string target = path(std::string("fixture.") + format.extension);
        const std::string command = "convert '" + source + "' " + format.options + " '" + target + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Ref<Blob> blob = BlobOf(ReadFile(target));
        Ref<Canvas> canvas = Ref<Canvas>::adopt(LoadImage(blob.get()));
        ASSERT_TRUE(canvas) << format.extension;
        ASSERT_EQ(canvas->width, 4) << format.extension;
        ASSERT_EQ(canvas->height, 3) << format.extension;
        for (int32_t i = 0; i < 12; ++i)
            EXPECT_LE(ChannelDistance(canvas->getPixel(i), kSourceColors[i]), format.tolerance)
                << format.extension << " pixel " << i << " is " << std::hex << canvas->getPixel(i);
    }
}

// TGA (no signature: found only after detection fails) and XPM written
// here: `convert` stores TGA rows against its own origin flag and names XPM
// colours SDL_image does not know.
TEST_F(ImageTest, DecodesTgaOfBothOriginsAndXpm) {
    auto tga = [](uint8_t descriptor, bool bottomUp) {
        std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 3, 0, 32, descriptor};
        for (int row = 0; row < 3; ++row) {
            const int y = bottomUp ? 2 - row : row;
            for (int x = 0; x < 4; ++x) {
                const Color c = kSourceColors[x + y * 4];
                // BGRA, alpha from the column so it is checked too
                bytes.insert(bytes.end(), {uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24), uint8_t(255 - x)});
            }
        }
        return bytes;
    };
    for (const auto& bytes : {tga(0x28, false), tga(0x08, true)}) {
        Ref<Blob> blob = BlobOf(bytes);
        Ref<Canvas> canvas = Ref<Canvas>::adopt(LoadImage(blob.get()));
        ASSERT_TRUE(canvas);
        ASSERT_EQ(canvas->width, 4);
        ASSERT_EQ(canvas->height, 3);
        for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(canvas->getPixel(i), (kSourceColors[i] & ~0xFFu) | (255 - i % 4)) << i;
    }

    std::string xpm = "/* XPM */\nstatic char *x[] = {\n\"4 3 6 1\",\n";
    const char keys[] = "abcdef";
    for (int i = 0; i < 6; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "\"%c c #%06X\",\n", keys[i], unsigned(kSourceColors[i] >> 8));
        xpm += line;
    }
    for (int y = 0; y < 3; ++y) {
        xpm += '"';
        for (int x = 0; x < 4; ++x) xpm += keys[(x + y * 4) % 6];
        xpm += y < 2 ? "\",\n" : "\"\n};\n";
    }
    Ref<Blob> blob = BlobOf(std::vector<uint8_t>(xpm.begin(), xpm.end()));
    Ref<Canvas> canvas = Ref<Canvas>::adopt(LoadImage(blob.get()));
    ASSERT_TRUE(canvas) << xpm;
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(canvas->getPixel(i), kSourceColors[i]) << i;
}

TEST_F(ImageTest, DamagedDataIsNoImage) {
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(8, 8));
    Ref<Blob> png = Ref<Blob>::adopt(new Blob());
    ASSERT_TRUE(SaveImage(png.get(), *canvas));
    const std::vector<uint8_t> good(png->buffer, png->buffer + png->size);

    std::vector<std::vector<uint8_t>> damaged;
    damaged.push_back({});                                            // empty
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 8));   // signature only
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.end() - 20));   // truncated
    std::vector<uint8_t> corrupt = good;
    for (size_t i = 16; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;      // header and data scrambled
    damaged.push_back(corrupt);
    std::vector<uint8_t> huge = good;
    huge[16] = 0x7F;  // width 2^31 - ish in the header
    damaged.push_back(huge);
    damaged.push_back(std::vector<uint8_t>(300, 0xAB));  // noise
    // Headers that ask for gigabytes from a few bytes: refused before the
    // decoder allocates for them. A valid IHDR of 40000 x 40000 ...
    std::vector<uint8_t> bomb = good;
    for (int i : {16, 20}) {
        bomb[i] = 0, bomb[i + 1] = 0, bomb[i + 2] = 0x9C, bomb[i + 3] = 0x40;
    }
    const uint32_t crc = crc32(0, &bomb[12], 17);
    for (int i = 0; i < 4; ++i) bomb[29 + i] = uint8_t(crc >> (24 - 8 * i));
    damaged.push_back(bomb);
    // ... and an uncompressed TGA of 65534 x 65021 in 36 bytes.
    damaged.push_back({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFD, 0xFD, 24, 0,
                       1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});

    const long peakBefore = PeakResidentKilobytes();
    for (size_t i = 0; i < damaged.size(); ++i) {
        Ref<Blob> blob = BlobOf(damaged[i]);
        EXPECT_FALSE(Ref<Canvas>::adopt(LoadImage(blob.get()))) << "case " << i;
    }
    // The decoder never cleared a buffer sized from a damaged header.
    EXPECT_LT(PeakResidentKilobytes() - peakBefore, 256 * 1024);
    EXPECT_EQ(LoadImage(nullptr), nullptr);
}

TEST_F(ImageTest, ReadsAndWritesAtTheStreamPosition) {
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(3, 3));
    canvas->fill(0x336699FFu);
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob());
    blob->write("prefix", 6);
    ASSERT_TRUE(SaveImage(blob.get(), *canvas));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blob->buffer), 6), "prefix");
    blob->seek(6, 0);
    Ref<Canvas> loaded = Ref<Canvas>::adopt(LoadImage(blob.get()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getPixel(8), 0x336699FFu);
}

// The failure does not unwind through SDL_image's C code (that would leave
// the encoder's allocations behind, which the leak check sees): it comes out
// of SaveImage once SDL has returned, as the same exception.
TEST_F(ImageTest, OutOfMemoryInTheStreamComesOutOfSaveImage) {
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(64, 64));
    for (int32_t budget : {0, 40, 200}) {
        Ref<Blob> blob = Ref<Blob>::adopt(new ExhaustingBlob(budget));
        EXPECT_THROW(SaveImage(blob.get(), *canvas), OutOfMemory) << budget;
    }
}

TEST_F(ImageTest, StreamModesAreRespected) {
    Ref<Canvas> canvas = Ref<Canvas>::adopt(new Canvas(2, 2));
    const std::string file = path("modes.png");
    {
        Ref<File> writer = Ref<File>::adopt(new File());
        ASSERT_TRUE(writer->open(File::Out, file));
        EXPECT_EQ(LoadImage(writer.get()), nullptr);  // not readable: not touched
        EXPECT_EQ(writer->tell(), 0);
        ASSERT_TRUE(SaveImage(writer.get(), *canvas));
    }
    Ref<File> reader = Ref<File>::adopt(new File());
    ASSERT_TRUE(reader->open(File::In, file));
    EXPECT_FALSE(SaveImage(reader.get(), *canvas));
    EXPECT_EQ(reader->tell(), 0);
    Ref<Canvas> loaded = Ref<Canvas>::adopt(LoadImage(reader.get()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width, 2);
    EXPECT_FALSE(SaveImage(nullptr, *canvas));
}
