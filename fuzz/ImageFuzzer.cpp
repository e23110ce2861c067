// LoadImage (the decoder behind Canvas.Load and Canvas.LoadFromStream) on a
// Blob holding the fuzzer's bytes, at a position the first byte chooses.
// Any input must give a canvas or none: never a crash, a hang (-timeout) or a read
// outside the stream.
//
// Build with clang and -DCALDRA_FUZZ=ON; run for example as
//   image_fuzzer -detect_leaks=0 -rss_limit_mb=2560 -max_len=65536 -timeout=3 corpus/
// (leak detection off: SDL_image 2.6's SVG reader leaks 16 bytes on some
// damaged files, outside our code). Seed the corpus with small images of
// every format, made with `convert`.
#include <SDL.h>

#include <cstdint>
#include <cstdlib>

#include "graphics/Canvas.h"
#include "io/Blob.h"

// SDL keeps its error text in a buffer it allocates once, at the first
// error; make that happen before inputs are checked for leaks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_SetError("start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 24)) return 0;
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob);
    blob->write(data, static_cast<int32_t>(size));
    // Decoding starts at the stream's position, not at 0.
    const int32_t start = data[0] % 4 < static_cast<int32_t>(size) ? data[0] % 4 : 0;
    blob->seek(start, 0);
    Ref<Canvas> canvas = Ref<Canvas>::adopt(LoadImage(blob.get()));
    if (canvas && (canvas->width < 1 || canvas->height < 1)) std::abort();
    return 0;
}
