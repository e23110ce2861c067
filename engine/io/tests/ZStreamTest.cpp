/*
 * Tests ZStream directly, with zlib itself as the reference. Stream cuts input into pieces, runs
 * them through one ZStream and joins what each call and the closing finish put out; ZlibCompress
 * makes the one-shot counterpart. A first compress or decompress opens a stream and finish returns
 * the object to Idle, which lets a test reuse one object in both directions. Sample data comes
 * from fixed seeds, so a failure repeats with the same bytes.
 */
#include "io/ZStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "io/Blob.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the used bytes, not the capacity, so the result stays intact when the next call
// overwrites the Blob.
Bytes Contents(const Blob& blob) { return Bytes(blob.buffer, blob.buffer + blob.size); }

// Random bytes with some repetition, so deflate has matches to find.
Bytes SampleData(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    // Three of every seven bytes are letters from 'a' to 'e' and four are random: i = 0 gives 'a',
    // i = 3 to 6 are random, i = 7 gives 'c'.
    for (size_t i = 0; i < size; ++i) data[i] = (i % 7 < 3) ? uint8_t('a' + i % 5) : uint8_t(random());
    return data;
}

Bytes ZlibCompress(const Bytes& data) {
    // compressBound is zlib's worst case, so the call cannot run out of room. length goes in as
    // capacity and comes back as the size written.
    uLongf length = compressBound(data.size());
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), data.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(length);
    return out;
}

// Feeds `data` in pieces of `piece` bytes and appends every output, the
// finishing one included.
Bytes Stream(ZStream& z, bool compressing, const Bytes& data, size_t piece) {
    Bytes all;
    Ref<Blob> out = Ref<Blob>::adopt(new Blob);
    for (size_t at = 0; at < data.size(); at += piece) {
        // The last piece takes what is left: 300000 bytes in pieces of 65536 make four full ones
        // and one of 37856.
        const int32_t n = static_cast<int32_t>(std::min(piece, data.size() - at));
        const bool ok = compressing ? z.compress(data.data() + at, n, out.get())
                                    : z.decompress(out.get(), data.data() + at, n);
        EXPECT_TRUE(ok);
        // Every call replaces the contents of out, so its bytes are collected before the next
        // call.
        const Bytes part = Contents(*out.get());
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(z.finish(out.get()));
    const Bytes part = Contents(*out.get());
    all.insert(all.end(), part.begin(), part.end());
    return all;
}

// chunkSize goes to setBufferSize; piece is how many input bytes each call gets. The two vary
// independently.
struct ChunkCase {
    int32_t chunkSize;
    size_t piece;
};

class ZStreamChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(ZStreamChunks, RoundTripsAndMatchesZlib) {
    const Bytes data = SampleData(300000, 7);
    ZStream z;
    z.setBufferSize(GetParam().chunkSize);
    // A size below 32 would be ignored and the case would silently run with the default, so the
    // setting is checked first.
    ASSERT_EQ(z.getBufferSize(), GetParam().chunkSize);

    const Bytes compressed = Stream(z, true, data, GetParam().piece);
    EXPECT_EQ(z.mode(), ZStream::Idle);
    // Output never depends on the chunk size: fed in one piece it is exactly
    // what zlib's one-shot compress2 makes.
    if (GetParam().piece >= data.size()) EXPECT_EQ(compressed, ZlibCompress(data));

    // The same object now decompresses, with its buffer size still in force. The compressed bytes
    // are cut up as well: with piece 1 even the two header bytes arrive in separate calls.
    EXPECT_EQ(Stream(z, false, compressed, GetParam().piece), data);
    EXPECT_EQ(z.mode(), ZStream::Idle);
}

// A piece of 1 << 30 exceeds the 300000 bytes of data and so means a single call; only these cases
// are compared with compress2.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, ZStreamChunks,
                         testing::Values(ChunkCase{32, 1u << 30}, ChunkCase{33, 1u << 30}, ChunkCase{512, 1u << 30},
                                         ChunkCase{4096, 1u << 30}, ChunkCase{1 << 20, 1u << 30},
                                         ChunkCase{32, 1}, ChunkCase{512, 1000}, ChunkCase{100, 65536}));

// Every round makes the same 25 calls of 4000 bytes, so only the chunk size can change the result.
// The first round supplies the reference and compares with itself.
TEST(ZStream, PiecewiseCompressionIsTheSameForEveryChunkSize) {
    const Bytes data = SampleData(100000, 3);
    Bytes first;
    for (int32_t chunk : {32, 77, 512, 65536}) {
        ZStream z;
        z.setBufferSize(chunk);
        const Bytes compressed = Stream(z, true, data, 4000);
        if (first.empty()) first = compressed;
        EXPECT_EQ(compressed, first) << "chunk size " << chunk;
    }
}

// Joining both outputs and decompressing them shows that the held-back byte is neither lost nor
// written twice.
TEST(ZStream, OneByteGivesTheHeaderThenTheRestOnFinish) {
    ZStream z;
    Ref<Blob> out = Ref<Blob>::adopt(new Blob);
    const uint8_t byte = 'x';
    ASSERT_TRUE(z.compress(&byte, 1, out.get()));
    Bytes all = Contents(*out.get());
    EXPECT_EQ(all.size(), 2u);
    ASSERT_TRUE(z.finish(out.get()));
    const Bytes rest = Contents(*out.get());
    all.insert(all.end(), rest.begin(), rest.end());

    ZStream back;
    EXPECT_EQ(Stream(back, false, all, all.size()), Bytes{'x'});
}

TEST(ZStream, FinishWithoutAnOpenStreamFails) {
    ZStream z;
    Ref<Blob> out = Ref<Blob>::adopt(new Blob);
    EXPECT_FALSE(z.finish(out.get()));
    const uint8_t byte = 1;
    ASSERT_TRUE(z.compress(&byte, 1, out.get()));
    EXPECT_TRUE(z.finish(out.get()));
    EXPECT_FALSE(z.finish(out.get()));
}

// 16 leaves the previous value in place rather than being raised to the minimum; 32 itself is
// accepted.
TEST(ZStream, BufferSizesBelowTheMinimumAreIgnored) {
    ZStream z;
    EXPECT_EQ(z.getBufferSize(), 512);
    z.setBufferSize(16);
    EXPECT_EQ(z.getBufferSize(), 512);
    z.setBufferSize(32);
    EXPECT_EQ(z.getBufferSize(), 32);
    z.setBufferSize(5000);
    EXPECT_EQ(z.getBufferSize(), 5000);
}

// The write leaves the cursor at 100. Afterwards only 2 bytes are in the Blob, so the kept cursor
// lies beyond the end, and the allocation has not shrunk.
TEST(ZStream, OutputReplacesContentsAndKeepsTheCursor) {
    ZStream z;
    Ref<Blob> out = Ref<Blob>::adopt(new Blob);
    const Bytes junk(100, 0xEE);
    out->write(junk.data(), 100);
    const int32_t capacity = out->capacity;
    const Bytes data = SampleData(10, 1);
    ASSERT_TRUE(z.compress(data.data(), 10, out.get()));
    EXPECT_EQ(out->size, 2);
    EXPECT_EQ(out->position, 100);
    EXPECT_EQ(out->capacity, capacity);
}

TEST(ZStream, DecompressAfterCompressStartsANewStream) {
    const Bytes data = SampleData(5000, 9);
    const Bytes compressed = ZlibCompress(data);
    ZStream z;
    Ref<Blob> out = Ref<Blob>::adopt(new Blob);
    // Leaves a compression stream open on purpose. Any of its pending output reaching the next
    // stream would break the comparison.
    ASSERT_TRUE(z.compress(data.data(), 100, out.get()));
    EXPECT_EQ(Stream(z, false, compressed, compressed.size()), data);
}

TEST(ZStream, InputAfterTheEndOfTheStreamIsIgnored) {
    const Bytes data = SampleData(20000, 5);
    Bytes input = ZlibCompress(data);
    input.insert(input.end(), {'t', 'r', 'a', 'i', 'l'});
    // With a 64-byte buffer the 20000 bytes need many rounds, so the end of the stream is met long
    // after the first, with five input bytes left over.
    ZStream z;
    z.setBufferSize(64);
    Ref<Blob> out = Ref<Blob>::adopt(new Blob);
    ASSERT_TRUE(z.decompress(out.get(), input.data(), static_cast<int32_t>(input.size())));
    EXPECT_EQ(Contents(*out.get()), data);
    // A further call before finish ends at once with nothing.
    ASSERT_TRUE(z.decompress(out.get(), input.data(), 4));
    EXPECT_EQ(out->size, 0);
    EXPECT_TRUE(z.finish(out.get()));
    EXPECT_EQ(out->size, 0);
}

// Takes the data by value, so valid stays intact for the other cases.
Bytes Corrupted(Bytes data, size_t at, uint8_t value) {
    data[at] = value;
    return data;
}

TEST(ZStream, DataThatIsNotZlibFails) {
    const Bytes valid = ZlibCompress(SampleData(20000, 11));
    Bytes gzip(64);
    {
        z_stream s{};
        // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own header.
        ASSERT_EQ(deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
        Bytes text(100, 'g');
        s.next_in = text.data();
        s.avail_in = 100;
        s.next_out = gzip.data();
        s.avail_out = 64;
        ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
        // avail_out counts the unused bytes, so this trims the buffer to what deflate wrote.
        gzip.resize(64 - s.avail_out);
        deflateEnd(&s);
    }
    const Bytes raw(valid.begin() + 2, valid.end());  // raw deflate: no header
    // A zlib header read as a big-endian number must divide by 31: "he" is 26725, which leaves 3,
    // and flipping the lowest bit of the second byte breaks the rule too. The bad checksum shows
    // up only after all 20000 bytes are decoded, and the call must still fail.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"bad header check", Corrupted(valid, 1, valid[1] ^ 1)},
        {"bad block type", Corrupted(valid, 2, 0xFF)},
        {"bad checksum", Corrupted(valid, valid.size() - 1, valid.back() ^ 0x55)},
        {"gzip", gzip},
        {"raw deflate", raw},
    };
    for (const auto& [name, input] : cases) {
        ZStream z;
        Ref<Blob> out = Ref<Blob>::adopt(new Blob);
        EXPECT_FALSE(z.decompress(out.get(), input.data(), static_cast<int32_t>(input.size()))) << name;
        // The object stays usable: a fresh stream of either kind starts.
        const uint8_t byte = 1;
        EXPECT_TRUE(z.compress(&byte, 1, out.get())) << name;
    }
}

// Running out of input is no error: decompress and finish both return true, so callers can't tell
// a cut stream from a whole one by the result. ASSERT_LT also keeps std::equal from reading past
// data.
TEST(ZStream, TruncatedDataEndsCleanlyWithWhatWasDecoded) {
    const Bytes data = SampleData(50000, 13);
    const Bytes compressed = ZlibCompress(data);
    const Bytes half(compressed.begin(), compressed.begin() + compressed.size() / 2);
    ZStream z;
    const Bytes decoded = Stream(z, false, half, half.size());
    ASSERT_LT(decoded.size(), data.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), data.begin()));
    EXPECT_EQ(z.mode(), ZStream::Idle);
}

}  // namespace
