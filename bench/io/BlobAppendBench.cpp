// Growing a Blob by writes at its end: bytes per second for 1-byte and 4 KiB
// pieces up to 64 MiB, against the same writes into a Blob reserved up front
// (no growth at all). With power-of-two growth the two stay close and the
// rate does not fall as the Blob gets larger: each byte costs amortised
// constant time.
//
//   blob_append_bench [total MiB]   (default: 64)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "io/Blob.h"

namespace {

using Clock = std::chrono::steady_clock;

double MBps(int64_t bytes, Clock::duration elapsed) {
    return bytes / 1e6 / std::chrono::duration<double>(elapsed).count();
}

// Appends `total` bytes in `piece`-byte writes; returns the elapsed time.
Clock::duration Append(int32_t total, int32_t piece, bool reserveFirst) {
    std::vector<uint8_t> data(piece, 0x5A);
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob());
    if (reserveFirst) blob->reserve(total);
    const Clock::time_point start = Clock::now();
    for (int32_t written = 0; written < total; written += piece) blob->write(data.data(), piece);
    const Clock::duration elapsed = Clock::now() - start;
    if (blob->size != total) {
        std::fprintf(stderr, "size %d, expected %d\n", blob->size, total);
        std::exit(1);
    }
    return elapsed;
}

// Best of a few runs: the machine's noise only ever slows a run down.
Clock::duration Best(int32_t total, int32_t piece, bool reserveFirst) {
    Clock::duration best = Clock::duration::max();
    for (int run = 0; run < 3; ++run) best = std::min(best, Append(total, piece, reserveFirst));
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t totalMiB = argc > 1 ? std::atoi(argv[1]) : 64;
    if (totalMiB <= 0 || totalMiB > 1024) {
        std::fprintf(stderr, "usage: blob_append_bench [total MiB, 1 to 1024]\n");
        return 1;
    }
    std::printf("%-8s %-10s %14s %14s\n", "piece", "total", "growing MB/s", "reserved MB/s");
    for (int32_t piece : {1, 4096}) {
        for (int32_t mib = 1; mib <= totalMiB; mib *= 4) {
            const int32_t total = mib << 20;
            std::printf("%-8d %4d MiB %17.1f %14.1f\n", piece, mib, MBps(total, Best(total, piece, false)),
                        MBps(total, Best(total, piece, true)));
        }
    }
    return 0;
}
