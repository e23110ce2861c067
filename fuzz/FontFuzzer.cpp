// Font::Load (the reader behind Font.Load and Font.LoadFromStream) on a Blob
// holding the fuzzer's bytes, at a pixel size the first byte chooses, then
// the metrics of a line of text (every glyph looked up, kerned and measured
// through SDL_ttf and FreeType). Any input must give a font or none, and a
// font must measure any text: never a crash, a hang (-timeout) or a leak.
//
// Build with clang and -DCALDRA_FUZZ=ON; run for example as
//   font_fuzzer -max_len=4096 -timeout=3 corpus/
// Seed the corpus with fuzz/make_seeds.sh (a 344-byte TrueType font).
#include <SDL.h>

#include <cstdint>
#include <cstdlib>

#include "graphics/Font.h"
#include "io/Blob.h"

// SDL keeps its error text in a buffer it allocates once, at the first
// error; make that happen before inputs are checked for leaks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_SetError("start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob);
    blob->write(data + 1, static_cast<int32_t>(size - 1));
    blob->seek(0, 0);
    Ref<Font> font = Ref<Font>::adopt(Font::Load(blob.get(), 1 + data[0] % 96));
    if (!font) return 0;
    const Rect extent = font->measure("AVA Hello, W\xC3\xB6rld!\tjg\n\xE4\xB8\xAD\xFF" "fi");
    if (extent.width() < 0 || extent.height() != 2 * font->lineHeight()) std::abort();
    return 0;
}
