/*
 * Checks Blob as a growable byte buffer and as a stream with a cursor and an end-of-file flag.
 * Most tests are tables: each row builds a fresh Blob, sets its public fields directly, makes one
 * call and compares the state left behind. Cursor and size are independent, so several cases put
 * the cursor past the end and then read or write there. Bytes and Fill move content in and out
 * without touching the cursor, which keeps the stream calls under test out of the setup.
 */
#include "io/Blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const Blob& blob) { return std::vector<uint8_t>(blob.buffer, blob.buffer + blob.size); }

void Fill(Blob& blob, const std::vector<uint8_t>& bytes) {
    blob.resize(static_cast<int32_t>(bytes.size()));
    // An empty vector and an empty Blob may both have null pointers, which memcpy must not be
    // given even for zero bytes.
    if (!bytes.empty()) std::memcpy(blob.buffer, bytes.data(), bytes.size());
}

struct CapacityCase {
    int32_t request;
    int32_t capacity;
};

// Capacity is the smallest power of two that holds the request: 5 gives 8, 8 stays 8, 9 gives 16.
// Zero and negative requests allocate nothing. The sizing constructor must round the same way as
// reserve.
TEST(BlobCapacity, PowerOfTwoGrowth) {
    const CapacityCase cases[] = {
        {0, 0}, {-5, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {9, 16},
        {513, 1024}, {1024, 1024}, {(1 << 20) + 1, 1 << 21},
    };
    for (const CapacityCase& c : cases) {
        Blob blob;
        blob.reserve(c.request);
        EXPECT_EQ(blob.capacity, c.capacity) << c.request;
        EXPECT_EQ(blob.size, 0);
        EXPECT_EQ(blob.buffer == nullptr, c.capacity == 0);
        Blob sized(c.request);
        EXPECT_EQ(sized.capacity, c.capacity) << c.request;
        // A negative size given to the constructor counts as zero.
        EXPECT_EQ(sized.size, c.request > 0 ? c.request : 0);
    }
}

// Five bytes already have room for eight, so reserve(8) changes nothing; reserve(9) is the first
// request that has to grow, and it must carry the content along.
TEST(BlobCapacity, ReserveKeepsContentAndSize) {
    Blob blob(5);
    std::memcpy(blob.buffer, "hello", 5);
    EXPECT_EQ(blob.capacity, 8);
    blob.reserve(8);
    EXPECT_EQ(blob.capacity, 8);
    blob.reserve(9);
    EXPECT_EQ(blob.capacity, 16);
    EXPECT_EQ(blob.size, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blob.buffer), 5), "hello");
}

TEST(BlobCapacity, BeyondLimitIsOutOfMemoryAndChangesNothing) {
    Blob blob(3);
    std::memcpy(blob.buffer, "abc", 3);
    blob.position = 3;
    const uint8_t* before = blob.buffer;
    // The first value is the smallest one refused. The second cannot be rounded up at all, since
    // the next power of two does not fit in int32_t.
    for (int32_t request : {Blob::MaxCapacity + 1, std::numeric_limits<int32_t>::max()}) {
        try {
            blob.reserve(request);
            FAIL() << "reserve(" << request << ") succeeded";
        } catch (const std::bad_alloc& e) {
            // Catching by the standard base class shows that code which knows only std::bad_alloc
            // also handles this failure and sees its message.
            EXPECT_STREQ(e.what(), "Out of memory");
        }
    }
    // A write whose end passes the limit fails the same way.
    blob.position = Blob::MaxCapacity;
    // The end of the write counts, not its length: one byte at MaxCapacity ends one past the
    // limit. The checks below show that the buffer was neither moved nor resized.
    EXPECT_THROW(blob.write("x", 1), OutOfMemory);
    EXPECT_EQ(blob.buffer, before);
    EXPECT_EQ(blob.size, 3);
    EXPECT_EQ(blob.capacity, 4);
    EXPECT_EQ(Bytes(blob), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

// Shrinking to 2 leaves the cursor at 4, beyond the end, which is a legal state. clear also gives
// the memory back, whereas resize only has to change the size.
TEST(BlobCapacity, ResizeAndClearKeepCursor) {
    Blob blob(4);
    blob.position = 4;
    blob.eofFlag = true;
    blob.resize(2);
    EXPECT_EQ(blob.size, 2);
    EXPECT_EQ(blob.position, 4);
    EXPECT_TRUE(blob.eofFlag);
    blob.clear();
    EXPECT_EQ(blob.buffer, nullptr);
    EXPECT_EQ(blob.capacity, 0);
    EXPECT_EQ(blob.size, 0);
    EXPECT_EQ(blob.position, 4);
    EXPECT_TRUE(blob.eofFlag);
}

struct SeekCase {
    int32_t start;
    int32_t offset;
    int32_t origin;
    bool ok;
    int32_t position;  // after the call
};

// Origin 0 counts from the start, 1 from the cursor, 2 from the end. With four bytes the target
// may be 0 to 4, the end included: from cursor 2, an offset of -3 would land on -1, so the call
// fails and the cursor stays at 2. Other origins fail too.
TEST(BlobStream, Seek) {
    const SeekCase cases[] = {
        {0, 0, 2, true, 4},  {0, -1, 2, true, 3},  {0, 1, 2, false, 0},  {0, -5, 2, false, 0},
        {0, 4, 0, true, 4},  {0, 5, 0, false, 0},  {2, -1, 0, false, 2}, {2, 1, 1, true, 3},
        {2, -2, 1, true, 0}, {2, -3, 1, false, 2}, {2, 3, 1, false, 2},  {2, 0, 3, false, 2},
        {2, 0, -1, false, 2},
        // No overflow into range from a far cursor.
        {6, std::numeric_limits<int32_t>::max(), 1, false, 6},
    };
    for (const SeekCase& c : cases) {
        Blob blob(4);
        blob.position = c.start;
        blob.eofFlag = true;
        EXPECT_EQ(blob.seek(c.offset, c.origin), c.ok) << c.start << " " << c.offset << " " << c.origin;
        EXPECT_EQ(blob.tell(), c.position);
        EXPECT_FALSE(blob.eofFlag);  // cleared whatever the outcome
    }
}

TEST(BlobStream, ShortReadSetsEofUntilSeek) {
    Blob blob;
    Fill(blob, {1, 2, 3, 4});
    uint8_t out[10] = {};
    EXPECT_EQ(blob.read(out, 10), 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(blob.eof());
    // Appending does not lower the flag.
    blob.write("\x05", 1);
    // The write moved the cursor from 4 to 5, which is the new end, so nothing is left to read
    // until the seek goes back to the added byte.
    EXPECT_EQ(blob.read(out, 1), 0);
    ASSERT_TRUE(blob.seek(4, 0));
    EXPECT_EQ(blob.read(out, 1), 1);
    EXPECT_EQ(out[0], 5);
    EXPECT_FALSE(blob.eof());
}

// The flag means that a read asked for more than was left, not that the cursor stands at the end.
// Reading the last byte, or zero bytes at the end, leaves it down.
TEST(BlobStream, ReadAtEnd) {
    Blob blob;
    Fill(blob, {1, 2});
    uint8_t out[2];
    EXPECT_EQ(blob.read(out, 2), 2);
    EXPECT_FALSE(blob.eof());  // exactly the last byte
    EXPECT_EQ(blob.read(out, 0), 0);
    EXPECT_FALSE(blob.eof());
    EXPECT_EQ(blob.read(out, 1), 0);
    EXPECT_TRUE(blob.eof());
    // Beyond the end after a shrink.
    Blob shrunk(8);
    shrunk.position = 6;
    shrunk.resize(2);
    EXPECT_EQ(shrunk.read(out, 1), 0);
    EXPECT_TRUE(shrunk.eof());
    // A negative count is answered with -1, which keeps it apart from the 0 of a read at the end.
    EXPECT_EQ(Blob().read(out, -1), -1);
}

struct WriteCase {
    std::vector<uint8_t> start;
    int32_t position;
    std::string data;
    std::vector<uint8_t> after;  // 0xEE marks an unspecified byte
    int32_t positionAfter;
};

// A write overwrites from the cursor and extends the size only if it ends past it. In the last row
// the cursor is at 4 in a two-byte Blob, so the size becomes 5 and bytes 2 and 3 form a gap whose
// values nothing may rely on.
TEST(BlobStream, Write) {
    const WriteCase cases[] = {
        {{1, 2, 3, 4}, 2, "abc", {1, 2, 'a', 'b', 'c'}, 5},
        {{1, 2, 3, 4}, 4, "ab", {1, 2, 3, 4, 'a', 'b'}, 6},
        {{1, 2, 3, 4}, 0, "ab", {'a', 'b', 3, 4}, 2},
        {{1, 2, 3, 4}, 1, "", {1, 2, 3, 4}, 1},
        {{}, 0, "xyz", {'x', 'y', 'z'}, 3},
        {{1, 2}, 4, "z", {1, 2, 0xEE, 0xEE, 'z'}, 5},
    };
    for (const WriteCase& c : cases) {
        Blob blob;
        Fill(blob, c.start);
        blob.position = c.position;
        blob.eofFlag = true;
        EXPECT_EQ(blob.write(c.data.data(), static_cast<int32_t>(c.data.size())), static_cast<int32_t>(c.data.size()));
        EXPECT_TRUE(blob.eofFlag);  // writes leave the flag alone
        EXPECT_EQ(blob.position, c.positionAfter);
        ASSERT_EQ(blob.size, static_cast<int32_t>(c.after.size()));
        for (size_t i = 0; i < c.after.size(); ++i)
            if (c.after[i] != 0xEE) EXPECT_EQ(blob.buffer[i], c.after[i]) << "byte " << i;
        EXPECT_GE(blob.capacity, blob.size);
    }
}

TEST(BlobStream, WriteFromItselfCopiesOldContent) {
    // Growing: the source moves with the buffer.
    Blob grow;
    Fill(grow, {1, 2, 3, 4});
    grow.position = 4;
    // Four bytes fill a capacity of four, so this write has to reallocate while its source points
    // into the old buffer.
    EXPECT_EQ(grow.write(grow.buffer, 4), 4);
    EXPECT_EQ(Bytes(grow), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));

    // Overlapping in place: the bytes are those before the write.
    Blob overlap;
    Fill(overlap, {1, 2, 3, 4, 5, 6});
    overlap.position = 1;
    // Copying byte by byte from the front would read bytes it had just written and give 1, 1, 1,
    // 1, 1, 6.
    overlap.write(overlap.buffer, 4);
    EXPECT_EQ(Bytes(overlap), (std::vector<uint8_t>{1, 1, 2, 3, 4, 6}));

    // Three bytes have a capacity of four, so the write extends the Blob without reallocating, yet
    // source and target share the byte at index 2. Its old value 3 must reach index 3.
    Blob partial;
    Fill(partial, {1, 2, 3});
    partial.position = 2;
    partial.write(partial.buffer + 1, 2);
    EXPECT_EQ(Bytes(partial), (std::vector<uint8_t>{1, 2, 2, 3}));
}

// The write lands at 4 although only two bytes remain, making the size 5. Bytes 2 and 3 are left
// unchecked because they lie in the gap.
TEST(BlobStream, WriteAfterShrinkKeepsCursor) {
    Blob blob;
    Fill(blob, {1, 2, 3, 4});
    blob.position = 4;
    blob.resize(2);
    EXPECT_EQ(blob.position, 4);
    blob.write("x", 1);
    EXPECT_EQ(blob.size, 5);
    EXPECT_EQ(blob.buffer[0], 1);
    EXPECT_EQ(blob.buffer[1], 2);
    EXPECT_EQ(blob.buffer[4], 'x');
}

struct SwapCase {
    int width;
    std::vector<uint8_t> before, after;
};

// A size that is not a multiple of the width leaves the whole Blob alone: six bytes at width 4
// stay as they are, even though the first four would make a full group.
TEST(BlobSwap, Groups) {
    const SwapCase cases[] = {
        {4, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        {4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {2, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}},
        {2, {1, 2, 3}, {1, 2, 3}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {8, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {4, {}, {}},
    };
    for (const SwapCase& c : cases) {
        Blob blob;
        Fill(blob, c.before);
        switch (c.width) {
        case 2: blob.swap2(); break;
        case 4: blob.swap4(); break;
        case 8: blob.swap8(); break;
        }
        EXPECT_EQ(Bytes(blob), c.after) << "width " << c.width << ", size " << c.before.size();
    }
}

// A Blob cannot be closed: close reports false and the Blob stays open and usable.
TEST(BlobStream, FixedAnswers) {
    Blob blob;
    EXPECT_TRUE(blob.isOpen());
    EXPECT_TRUE(blob.isReadable());
    EXPECT_TRUE(blob.isWriteable());
    EXPECT_FALSE(blob.close());
    EXPECT_TRUE(blob.flush());
    EXPECT_TRUE(blob.isOpen());
}

}  // namespace
