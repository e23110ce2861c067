// Writes the engine's default window icon: a 32x32 RGBA PNG of a ring on a
// rounded square, drawn here so the project ships no foreign artwork.
//   make_window_icon <output.png>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int Size = 32;

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBigEndian(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// One pixel of the icon: a dark blue rounded square holding an amber ring.
void Shade(int x, int y, uint8_t* rgba) {
    const float cx = x + 0.5f - Size / 2.0f, cy = y + 0.5f - Size / 2.0f;
    const float corner = 6.0f, half = Size / 2.0f - 1.0f;
    const float qx = std::fmax(std::fabs(cx) - (half - corner), 0.0f);
    const float qy = std::fmax(std::fabs(cy) - (half - corner), 0.0f);
    const bool inside = qx * qx + qy * qy <= corner * corner;
    const float r = std::sqrt(cx * cx + cy * cy);
    const bool ring = r >= 6.5f && r <= 11.0f && !(cx > 3.0f && std::fabs(cy) < 4.0f);
    uint8_t colour[4] = {0, 0, 0, 0};
    if (ring) {
        colour[0] = 255, colour[1] = 176, colour[2] = 32, colour[3] = 255;
    } else if (inside) {
        const uint8_t shade = static_cast<uint8_t>(40 + 3 * y);
        colour[0] = 24, colour[1] = 48, colour[2] = shade, colour[3] = 255;
    }
    for (int i = 0; i < 4; ++i) rgba[i] = colour[i];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_window_icon <output.png>\n");
        return 2;
    }
    // Each row: filter type 0, then the row's RGBA bytes.
    std::vector<uint8_t> raw;
    for (int y = 0; y < Size; ++y) {
        raw.push_back(0);
        for (int x = 0; x < Size; ++x) {
            uint8_t rgba[4];
            Shade(x, y, rgba);
            raw.insert(raw.end(), rgba, rgba + 4);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return 1;
    packed.resize(packedSize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBigEndian(header, Size);
    PutBigEndian(header, Size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});

    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) return 1;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
