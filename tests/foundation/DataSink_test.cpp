/*
 * Checks the receiving end of a pipeline: the ring buffer, the sinks that store, count or write
 * bytes, and the seekable writer over a DataBuffer. The tests call these classes directly, without
 * stages or a pipeline, and look at return values, counters and contents after each write. Much of
 * the attention goes to partial writes, where a call can return false although some of the bytes
 * were taken. Several tests are sequences on one object, so a step depends on the state left by
 * the steps before it.
 */
#include "support/LimitedOutput.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataSink.h>
#include <varnock/foundation/FileDataSink.h>
#include <varnock/foundation/MemoryDataSink.h>
#include <varnock/foundation/NullDataSink.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StreamingBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using varnock_test::LimitedOutput;

namespace {

std::string ringContents(const StreamingBuffer& ring)
{
    const u8* p1 = nullptr;
    const u8* p2 = nullptr;
    u32 n1 = 0;
    u32 n2 = 0;
    // The contents come as up to two spans, the older bytes first. The second has length 0 unless
    // the data wraps past the end of the buffer.
    ring.getReadRegions(&p1, &n1, &p2, &n2);
    std::string out(reinterpret_cast<const char*>(p1), n1);
    if (n2 > 0) out.append(reinterpret_cast<const char*>(p2), n2);
    return out;
}

const u8* bytes(const char* text)
{
    return reinterpret_cast<const u8*>(text);
}

std::string bufferText(const DataBuffer& buffer)
{
    // The length is passed explicitly, so zero bytes inside the buffer are kept; the seek-gap case
    // below depends on that.
    return std::string(reinterpret_cast<const char*>(buffer.getData2()), buffer.getSize());
}

} // namespace

TEST(StreamingBuffer, WrapsAroundAndKeepsOrder)
{
    // Each step: write text (stored count expected), then consume n; the ring must read back as
    // the expected contents.
    struct Step {
        const char* write;
        u32 stored;
        u32 consume;
        const char* contents;
    };
    // The steps share one ring of 8 bytes. After the first, "ef" lies at offsets 4 and 5; "ghijk"
    // then fills 6 and 7 and goes on at 0 to 2. That makes 7 bytes, so only "x" of "xyz" still
    // fits.
    const Step steps[] = {
        {"abcdef", 6, 4, "ef"},     // readPos 4
        {"ghijk", 5, 0, "efghijk"}, // wraps: 4 at the end, 1 at the start
        {"xyz", 1, 0, "efghijkx"},  // only the free byte is taken
        {"", 0, 3, "hijkx"},
        {"", 0, 5, ""},
        {"12345678", 8, 0, "12345678"}, // empty ring starts again at offset 0
    };
    StreamingBuffer ring;
    ASSERT_TRUE(ring.allocate(8));
    for (const Step& s : steps) {
        const u32 n = u32(std::char_traits<char>::length(s.write));
        // A write that does not fit is cut short, and the return value tells how many bytes were
        // stored.
        EXPECT_EQ(ring.write(bytes(s.write), n), s.stored) << s.write;
        ring.consume(s.consume);
        EXPECT_EQ(ringContents(ring), s.contents) << s.write;
        // Holds after every step, including the partial write and the one that empties the ring.
        EXPECT_EQ(ring.getCount() + ring.getFree(), 8u);
    }
    const u8* p1 = nullptr;
    const u8* p2 = nullptr;
    u32 n1 = 0;
    u32 n2 = 0;
    ring.getReadRegions(&p1, &n1, &p2, &n2);
    EXPECT_EQ(n2, 0u) << "a ring filled from empty is one span";
    // Consuming more than the 8 bytes held just empties the ring; the count must not wrap below
    // zero.
    ring.consume(100);
    EXPECT_EQ(ring.getCount(), 0u);
    ring.freeBuffer();
    EXPECT_EQ(ring.getCapacity(), 0u);
    // Without a buffer the ring has no room, so a write stores nothing and returns 0.
    EXPECT_EQ(ring.write(bytes("a"), 1), 0u);
}

TEST(MemoryDataSink, AcceptsWhatFitsAndReportsFreeSpace)
{
    MemoryDataSink sink;
    ASSERT_TRUE(sink.setBufferSize(10));
    u32 free = 0;
    EXPECT_TRUE(sink.getFreeSpace(&free));
    EXPECT_EQ(free, 10u);
    EXPECT_TRUE(sink.writeBytes(bytes("1234567"), 7));
    // False does not mean that nothing was stored: "abc" goes in and fills the ring, so a caller
    // that sent all 6 bytes again would duplicate data.
    EXPECT_FALSE(sink.writeBytes(bytes("abcdef"), 6)) << "only 3 of 6 fit";
    EXPECT_EQ(sink.getNumBytesWritten(), 10u);
    // Nothing has been consumed yet, so the pending count equals the total written.
    EXPECT_EQ(sink.getNumPending(), 10u);
    EXPECT_FALSE(sink.getFreeSpace(&free));
    EXPECT_EQ(free, 0u);
    EXPECT_EQ(ringContents(sink.getRing()), "1234567abc");
    // An empty write succeeds even with a null pointer and a full ring.
    EXPECT_TRUE(sink.writeBytes(nullptr, 0));
    EXPECT_FALSE(sink.writeBytes(nullptr, 1));
}

TEST(DataSinks, CountAndReportToTheMonitor)
{
    ProgressMonitor monitor(nullptr, 1000);
    NullDataSink null;
    null.setProgressMonitor(&monitor);
    EXPECT_TRUE(null.writeBytes(bytes("abc"), 3));
    // The null sink never looks at the data, so a null pointer with a nonzero length still counts:
    // 3 + 4 = 7.
    EXPECT_TRUE(null.writeBytes(nullptr, 4));
    EXPECT_EQ(null.getNumBytesWritten(), 7u);
    EXPECT_EQ(monitor.getAmountConsumed(), 7u);
    u32 free = 0;
    EXPECT_TRUE(null.getFreeSpace(&free));
    EXPECT_EQ(free, DataSink::kUnlimitedSpace);

    DataSink base;
    // A marker value, to show that the base class leaves the variable alone when it returns false.
    free = 5;
    EXPECT_FALSE(base.writeBytes(bytes("a"), 1));
    EXPECT_FALSE(base.getFreeSpace(&free));
    EXPECT_EQ(free, 5u);
    EXPECT_FALSE(base.isFinished());
    base.setFinished();
    EXPECT_TRUE(base.isFinished());
}

TEST(FileDataSink, ShortWriteFailsAndDetachesTheOutput)
{
    FileDataSink sink;
    EXPECT_FALSE(sink.writeBytes(bytes("abc"), 3)) << "no output";
    LimitedOutput output(5);
    sink.setOutput(&output);
    EXPECT_TRUE(sink.writeBytes(bytes("abc"), 0));
    EXPECT_FALSE(sink.writeBytes(nullptr, 3));
    EXPECT_TRUE(sink.writeBytes(bytes("abc"), 3));
    EXPECT_FALSE(sink.writeFailed());
    // After "abc" the output has room for 2 more bytes, so "defg" is cut short, and from then on
    // the sink counts as failed.
    EXPECT_FALSE(sink.writeBytes(bytes("defg"), 4)) << "only 2 of 4 written";
    EXPECT_TRUE(sink.writeFailed());
    EXPECT_FALSE(sink.writeBytes(bytes("h"), 1));
    // The two calls are those for "abc" and "defg". The empty write and the one with a null
    // pointer did not reach the output either.
    EXPECT_EQ(output.calls, 2) << "a failed sink does not write again";
    // Only the complete write is counted, although the output took 2 bytes of the second one.
    EXPECT_EQ(sink.getNumBytesWritten(), 3u);
}

TEST(OutputDataBuffer, WritesOverwriteAppendAndSeek)
{
    // Each case: starting contents, optional seek, the write, and the result.
    struct Case {
        const char* start;
        int seekTo; // -1: none, -2: seekEnd
        const char* data;
        u32 itemSize;
        u32 count;
        u32 written;
        // A std::string because one result contains zero bytes, at which a plain C string would
        // end.
        std::string contents;
        u32 position;
    };
    // Writing inside the data replaces bytes without cutting off what follows, and past the end it
    // appends: from position 4 of "012345", ten bytes replace two and add eight, which ends at 14.
    // An item size or count of 0 changes nothing.
    const Case cases[] = {
        {"", -1, "abc", 1, 3, 3, "abc", 3},
        {"xyz", -1, "abc", 1, 3, 3, "xyzabc", 6}, // starts at the end
        {"012345", 4, "ABCDEFGHIJ", 1, 10, 10, "0123ABCDEFGHIJ", 14},
        {"012345", 2, "AB", 1, 2, 2, "01AB45", 4},
        {"012345", 0, "abcd", 2, 2, 4, "abcd45", 4},
        {"012", 5, "Z", 1, 1, 1, std::string("012\0\0Z", 6), 6}, // gap reads as zeros
        {"012345", -2, "ab", 1, 2, 2, "012345ab", 8},
        {"012", -1, "ab", 0, 2, 0, "012", 3},
        {"012", -1, "ab", 2, 0, 0, "012", 3},
    };
    for (const Case& c : cases) {
        DataBuffer buffer;
        buffer.append(c.start, u32(std::char_traits<char>::length(c.start)));
        OutputDataBuffer out(buffer);
        if (c.seekTo >= 0) {
            EXPECT_TRUE(out.seekTo(u32(c.seekTo)));
        } else if (c.seekTo == -2) {
            EXPECT_TRUE(out.seekEnd());
        }
        // The result counts bytes, not items: 2 items of 2 bytes give 4.
        EXPECT_EQ(out.write(c.data, c.itemSize, c.count), c.written) << c.start << c.data;
        EXPECT_EQ(bufferText(buffer), c.contents) << c.start << c.data;
        EXPECT_EQ(out.tell(), c.position) << c.start << c.data;
    }
}

TEST(OutputDataBuffer, SeekPastTheEndEnlargesWithoutGrowingTheData)
{
    DataBuffer buffer;
    buffer.append("abc", 3);
    OutputDataBuffer out(&buffer);
    EXPECT_TRUE(out.seekTo(100000));
    EXPECT_GE(buffer.getCapacity(), 100000u);
    // The size grows only when something is written, and only then would the gap be filled.
    EXPECT_EQ(buffer.getSize(), 3u) << "a seek does not change the size";
    EXPECT_EQ(out.tell(), 100000u);

    // 0x80000000 * 2 is 2^32, which is 0 in 32 bits. The write must be refused before any data is
    // touched, so the size stays 3 even though the position is at 100000.
    EXPECT_EQ(out.write("x", 0x80000000u, 2), 0u) << "size product past u32";
    EXPECT_EQ(buffer.getSize(), 3u);

    // Without a buffer every operation fails quietly: seeks return false, and the position and the
    // written count are 0.
    OutputDataBuffer none(nullptr);
    EXPECT_FALSE(none.seekEnd());
    EXPECT_FALSE(none.seekTo(1));
    EXPECT_EQ(none.tell(), 0u);
    EXPECT_EQ(none.write("x", 1, 1), 0u);
}

TEST(OutputDataBuffer, ManySmallWritesBuildTheWholeBuffer)
{
    DataBuffer buffer;
    OutputDataBuffer out(buffer);
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const char c = char('a' + i % 26);
        // Single-byte writes make the buffer grow many times, so a byte lost or moved while
        // growing would show in the comparison.
        ASSERT_EQ(out.write(&c, 1, 1), 1u);
        expected.push_back(c);
    }
    EXPECT_EQ(bufferText(buffer), expected);
    // A write whose data lies in the buffer itself survives the buffer moving.
    const u32 size = buffer.getSize();
    // The write doubles the data from 5000 to 10000 bytes. If the buffer moves to make room, the
    // pointer passed in refers to the old memory, so the writer has to allow for a source inside
    // its own buffer.
    EXPECT_EQ(out.write(buffer.getData2(), 1, size), size);
    EXPECT_EQ(bufferText(buffer), expected + expected);
}
