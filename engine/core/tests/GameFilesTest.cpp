// What a game's files can and cannot do to the engine, through the real
// engine binary: damaged images fail fast.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "EngineRun.h"

namespace {

using Lines = std::vector<std::string>;

// Puts each line on a row of its own, so a failed expectation can print the engine's whole log.
std::string Join(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Takes the most significant byte first, each cast keeping the low 8 bits: 17 becomes 00 00 00 11.
// The braces build a string of exactly four characters, zero bytes included.
std::string BigEndian(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The length field counts the data alone, while the checksum covers the kind and the data. For
// IEND the length is 0 and the checksum is taken over the four letters.
std::string Chunk(const std::string& kind, const std::string& data) {
    const std::string body = kind + data;
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return BigEndian(static_cast<uint32_t>(data.size())) + body + BigEndian(crc);
}

// The sRGB white point and primaries, in units of 1/100000.
std::string Chromaticities() {
    std::string data;
    for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) data += BigEndian(v);
    return data;
}

// A valid 17 x 13 RGBA PNG with gAMA, cHRM and tIME chunks before its data,
// as image tools write them.
std::string SeventeenByThirteenPng() {
    std::string rows;
    for (int y = 0; y < 13; ++y) {
        // PNG rows start with a filter type, here 0 for none, so the raw image is 13 * (1 + 17 *
        // 4) = 897 bytes.
        rows += '\0';
        // The length of 4 is needed: without it the string would end at the first zero byte of the
        // pixel.
        for (int x = 0; x < 17; ++x) rows += std::string("\xff\x00\x00\x80", 4);
    }
    std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
    // Goes in as the room available and comes back as the bytes used, which the resize below cuts
    // the buffer to.
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", BigEndian(17) + BigEndian(13) + std::string("\x08\x06\0\0\0", 5)) +
           Chunk("gAMA", BigEndian(45455)) + Chunk("cHRM", Chromaticities()) +
           Chunk("tIME", std::string("\x07\xea\x0c\x14\x15\x00\x00", 7)) + Chunk("IDAT", packed) + Chunk("IEND", "");
}

TEST(GameFiles, DamagedPngsFailFastWithTheLoadError) {
    const std::string png = SeventeenByThirteenPng();
    std::string timeClaimsEightMegabytes = png;
    // The four bytes before the name are the chunk's length. The 7 becomes 0x007f0007, or 8323079,
    // far beyond the end of the file, whose own size does not change.
    timeClaimsEightMegabytes.replace(png.find("tIME") - 4, 4, "\x00\x7f\x00\x07", 4);
    EngineRun engine;
    engine.write("data/good.png", png);
    engine.write("data/time.png", timeClaimsEightMegabytes);
    // 57 bytes hold the signature (8), IHDR (25), gAMA (16) and the length and name of cHRM (8),
    // so the file ends where the cHRM data should start.
    engine.write("data/cut.png", png.substr(0, 57));
    engine.write("data/game.script",
                 "function main() {\n"
                 "  foreach (name in [\"good.png\", \"time.png\", \"cut.png\"]) {\n"
                 "    try { local c = Canvas.Load(name); print(name + \" \" + c.width + \"x\" + c.height); }\n"
                 "    catch (e) { print(name + \" \" + e); }\n"
                 "  }\n"
                 "  print(\"done\");\n"
                 "}\n");
    EXPECT_EQ(engine.run(), 0);
    const Lines lines = engine.logLines();
    const std::string error = " Error in '/data/game.script' in line 3 while executing Canvas.Load: Could not load image";
    EXPECT_TRUE(ContainsInOrder(lines, {"Debug  : Script output: good.png 17x13", "Debug  : Script output: time.png" + error,
                                        "Debug  : Script output: cut.png" + error, "Debug  : Script output: done"}))
        << Join(lines);
}

}  // namespace
