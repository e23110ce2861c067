// Throughput of ZStream against zlib's one-shot compress2/uncompress on the
// same 64 MiB, which is the limit ZStream can approach: the same deflate
// work plus the chunk copies into the output Blob.
//
//   zstream_bench [chunk size ...]   (default: 512 and 65536)
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "io/Blob.h"
#include "io/ZStream.h"

namespace {

constexpr size_t kDataSize = 64u << 20;
// 64 such pieces make up the data when compressing.
constexpr size_t kPiece = 1u << 20;  // bytes handed to each compress/decompress call

using Clock = std::chrono::steady_clock;

// Text-like data: words from a small vocabulary with random separators,
// compressing to roughly a third, like game data and scripts.
std::vector<uint8_t> MakeData() {
    static const char* const words[] = {"sprite", "frame", "x", "y", "width", "height", "score", "level",
                                        "enemy", "player", "texture", "sound", "0", "1", "42", "-7"};
    // The standard fixes the output of mt19937 for a given seed, and taking it modulo the table
    // size avoids the library-dependent distributions, so the data is the same on every run.
    std::mt19937 random(1);
    std::vector<uint8_t> data;
    data.reserve(kDataSize);
    while (data.size() < kDataSize) {
        // The size is checked per character, so the last word may be cut short and the result has
        // exactly kDataSize bytes.
        for (const char* c = words[random() % 16]; *c && data.size() < kDataSize; ++c) data.push_back(*c);
        if (data.size() < kDataSize) data.push_back(" ,;=\n"[random() % 5]);
    }
    return data;
}

// Counts in units of 10^6 bytes, not MiB: 64 MiB in 0.5 s is 134.2 MB/s.
double MBps(size_t bytes, Clock::duration elapsed) {
    return bytes / 1e6 / std::chrono::duration<double>(elapsed).count();
}

// Feeds `input` in pieces and returns the joined output, finish included.
std::vector<uint8_t> RunZStream(ZStream& z, bool compressing, const std::vector<uint8_t>& input) {
    std::vector<uint8_t> result;
    // One Blob serves all calls. Its whole content is appended after each, so this relies on every
    // call leaving just its own output there; leftovers would be joined twice.
    Ref<Blob> out = Ref<Blob>::adopt(new Blob);
    for (size_t at = 0; at < input.size(); at += kPiece) {
        // The last piece is shorter when the input is not a multiple of kPiece, as is usual for
        // compressed data.
        const int32_t n = static_cast<int32_t>(std::min(kPiece, input.size() - at));
        const bool ok = compressing ? z.compress(input.data() + at, n, out.get())
                                    : z.decompress(out.get(), input.data() + at, n);
        if (!ok) {
            std::fprintf(stderr, "ZStream failed\n");
            std::exit(1);
        }
        result.insert(result.end(), out->buffer, out->buffer + out->size);
    }
    // Deflate holds data back until the stream is ended, so the tail arrives here and has to be
    // joined too. It also ends this direction before main uses the same object for the other one.
    z.finish(out.get());
    result.insert(result.end(), out->buffer, out->buffer + out->size);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int32_t> chunkSizes;
    for (int i = 1; i < argc; ++i) chunkSizes.push_back(std::atoi(argv[i]));
    if (chunkSizes.empty()) chunkSizes = {512, 65536};

    const std::vector<uint8_t> data = MakeData();
    std::printf("data: %zu bytes, fed in %zu-byte pieces\n", data.size(), kPiece);

    // Goes in as the capacity, with compressBound giving the worst case, and comes back from
    // compress2 as the real size.
    uLongf packedSize = compressBound(data.size());
    std::vector<uint8_t> packed(packedSize);
    auto start = Clock::now();
    compress2(packed.data(), &packedSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
    const auto zlibCompress = Clock::now() - start;
    // Trims the unused capacity; without it the comparison with ZStream's output below would fail
    // on length.
    packed.resize(packedSize);

    std::vector<uint8_t> unpacked(data.size());
    uLongf unpackedSize = unpacked.size();
    start = Clock::now();
    uncompress(unpacked.data(), &unpackedSize, packed.data(), packed.size());
    const auto zlibUncompress = Clock::now() - start;

    std::printf("%-26s %10s %12s\n", "", "compress", "decompress");
    std::printf("%-26s %7.1f MB/s %7.1f MB/s  (%zu bytes packed)\n", "zlib compress2/uncompress",
                MBps(data.size(), zlibCompress), MBps(data.size(), zlibUncompress), packed.size());

    for (int32_t chunk : chunkSizes) {
        ZStream z;
        z.setBufferSize(chunk);
        start = Clock::now();
        // The time includes joining the pieces in RunZStream, a copy that the one-shot calls do
        // not make.
        const std::vector<uint8_t> compressed = RunZStream(z, true, data);
        const auto compressTime = Clock::now() - start;
        start = Clock::now();
        const std::vector<uint8_t> restored = RunZStream(z, false, compressed);
        const auto decompressTime = Clock::now() - start;
        char label[64];
        // Prints the size the object reports, which need not be the one asked for.
        std::snprintf(label, sizeof label, "ZStream, chunk %d", z.getBufferSize());
        // Two checks, made outside the timed parts: the round trip restores the input, and the
        // compressed bytes equal those of compress2 at the default level.
        std::printf("%-26s %7.1f MB/s %7.1f MB/s  (%s)\n", label, MBps(data.size(), compressTime),
                    MBps(data.size(), decompressTime),
                    restored == data && compressed == packed ? "output identical to zlib's" : "OUTPUT DIFFERS");
    }
    return 0;
}
