/*
 * Checks reading from memory blocks: plain reads, a counted read and a search for a four-byte
 * signature. Each test points a source at a buffer it owns, moves the position by reading or
 * searching, then compares returned counts and position with worked-out values. The buffer has to
 * outlive the source's use of it, and reads continue from where the last call stopped, so the
 * order of calls within a test matters.
 */
#include "support/RandomBytes.h"
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/ProgressMonitor.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using varnock_test::randomBytes;

namespace {

// Reads the whole source in chunks of the given size; false when a read fails.
bool readAll(DataSource& source, u32 chunk, std::vector<u8>* out)
{
    std::vector<u8> buffer(chunk);
    // The end is tested before each read because a read at the end returns false, which would
    // otherwise look like a failure.
    while (!source.endOfStream()) {
        u32 got = 0;
        if (!source.readBytes(buffer.data(), chunk, &got)) return false;
        // Appends just the bytes delivered: with chunks of 4096 the last read of 100003 bytes
        // gives 1699, and the rest of the buffer is stale.
        out->insert(out->end(), buffer.begin(), buffer.begin() + got);
    }
    return true;
}

// Writes the lowest byte first, so kSig becomes 50 4b 03 04. The caller must leave four bytes from
// the given offset.
void putLe32(std::vector<u8>& v, size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        v[at + size_t(i)] = u8(value >> (8 * i));
}

constexpr u32 kSig = 0x04034b50u;

} // namespace

TEST(MemoryDataSource, OddChunkSizesGiveTheSameBytes)
{
    const std::vector<u8> data = randomBytes(100003, 1);
    ProgressMonitor monitor(nullptr, u32(data.size()));
    // The sizes 3 and 7 each leave one byte for the last read, and 200000 asks for more than there
    // is, which must still succeed with a short count.
    for (u32 chunk : {1u, 3u, 7u, 4096u, 65537u, 200000u}) {
        MemoryDataSource source;
        source.initSource(data.data(), u32(data.size()));
        source.setProgressMonitor(&monitor);
        // The monitor is shared by the passes, so it starts again here and the amount consumed
        // below belongs to one pass.
        monitor.reset(u32(data.size()));
        std::vector<u8> out;
        ASSERT_TRUE(readAll(source, chunk, &out)) << chunk;
        EXPECT_EQ(out, data) << chunk;
        EXPECT_EQ(source.getByteCount(), data.size());
        EXPECT_EQ(monitor.getAmountConsumed(), data.size());
        u32 got = 9;
        u8 b = 0;
        EXPECT_FALSE(source.readBytes(&b, 1, &got)) << "the end of memory is reported as false";
        EXPECT_EQ(got, 0u);
    }
}

TEST(MemoryDataSource, WholeBlockIntoItselfIsNotCopied)
{
    std::vector<u8> data = randomBytes(64, 2);
    MemoryDataSource source;
    source.initSource(data.data(), u32(data.size()));
    u32 got = 0;
    EXPECT_TRUE(source.readBytes(data.data(), u32(data.size()), &got));
    EXPECT_EQ(got, 64u);
    EXPECT_TRUE(source.endOfStream());
    EXPECT_FALSE(source.readBytes(data.data(), u32(data.size()), &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(source.readBytes(nullptr, 4, &got));
}

TEST(DataSource, BaseAndFread)
{
    DataSource base;
    u32 got = 5;
    u8 b = 0;
    EXPECT_FALSE(base.readBytes(&b, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(base.endOfStream());
    EXPECT_TRUE(base.endOfData());
    EXPECT_FALSE(base.skipToSignature(kSig, &got));

    const std::vector<u8> data = randomBytes(10, 3);
    MemoryDataSource source;
    source.initSource(data.data(), 10);
    u8 out[16];
    // The result counts bytes, not items: 2 * 3 gives 6, and the next call asks for 16 but gets
    // the remaining 4.
    EXPECT_EQ(source.fread(out, 2, 3), 6);
    EXPECT_EQ(source.fread(out, 4, 4), 4) << "what is left";
    EXPECT_EQ(source.fread(out, 1, 1), 0) << "at the end";
    EXPECT_EQ(source.fread(out, -1, 4), 0);
    EXPECT_EQ(source.fread(out, 0x10000, 0x10000), 0) << "product past the int range";
}

TEST(MemoryDataSource, SkipToSignature)
{
    // The signature is written at offset at, and startPosition bytes are read before the search.
    // The skipped count is relative to that position, while positionAfter is absolute.
    struct Case {
        size_t size;
        long at; // -1: absent
        u32 startPosition;
        bool found;
        u32 skipped;
        u32 positionAfter;
    };
    // A hit leaves the position behind the signature: from 10 to offset 50 skips 40 and ends at
    // 54. A miss in 100 bytes tries offsets up to 96 and stops at 97, with a skipped count of 0.
    const Case cases[] = {
        {100, 0, 0, true, 0, 4},     {100, 96, 0, true, 96, 100}, // last four bytes
        {100, 50, 10, true, 40, 54}, {100, -1, 0, false, 0, 97},  // past the last place tried
        {3, -1, 0, false, 0, 0},                                  // too small to hold one
        {100, 5, 6, false, 0, 97},                                // behind the position
    };
    for (const Case& c : cases) {
        // The filler 0x11 is no byte of the signature, so a match can only come from putLe32.
        std::vector<u8> data(c.size, 0x11);
        if (c.at >= 0) putLe32(data, size_t(c.at), kSig);
        MemoryDataSource source;
        source.initSource(data.data(), u32(data.size()));
        if (c.startPosition > 0) {
            std::vector<u8> skip(c.startPosition);
            u32 got = 0;
            ASSERT_TRUE(source.readBytes(skip.data(), c.startPosition, &got));
        }
        // Starts at 77 so that the expected 0 after a miss proves the call wrote it.
        u32 skipped = 77;
        EXPECT_EQ(source.skipToSignature(kSig, &skipped), c.found) << c.at;
        EXPECT_EQ(skipped, c.skipped) << c.at;
        EXPECT_EQ(source.getPosition(), c.positionAfter) << c.at;
    }
}
