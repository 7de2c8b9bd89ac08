// Raw-deflate decoding into the streaming framework: from memory or a DataSource into a DataSink,
// with the same bytes as whole-buffer decoding, and failures of either end reported.

#include "InflateHarness.h"

#include <varnock/foundation/DataSink.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/FileDataSink.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Takes at most `room` bytes per write; 0 room refuses everything.
class CaptureSink : public DataSink {
public:
    explicit CaptureSink(u32 room) : m_room(room) {}
    bool writeBytes(const u8* data, u32 n) override
    {
        // A refused write leaves nothing behind, so `bytes` holds the data of accepted writes
        // alone. A decoder that offers more than `room` at once has to come back with smaller
        // pieces.
        if (n > m_room) return false;
        bytes.append(reinterpret_cast<const char*>(data), n);
        return true;
    }
    // The room is a limit per write and does not shrink as data arrives; a zero room is also
    // reported as false.
    bool getFreeSpace(u32* out) const override
    {
        *out = m_room;
        return m_room > 0;
    }
    std::string bytes;

private:
    u32 m_room;
};

// Hands out one byte per read, then fails (without being at its end) once `failAt` bytes are out.
class TrickleSource : public DataSource {
public:
    TrickleSource(const std::string& data, size_t failAt) : m_data(data), m_failAt(failAt) {}
    bool readBytes(u8* buffer, u32 max, u32* got) override
    {
        *got = 0;
        // This test comes before the end-of-data test. With failAt = size + 1, m_pos stops at size
        // and the read succeeds with zero bytes; with failAt = 40, the 41st read fails.
        if (m_pos >= m_failAt) return false;
        if (m_pos >= m_data.size() || max == 0) return true;
        buffer[0] = u8(m_data[m_pos++]);
        *got = 1;
        return true;
    }
    bool endOfStream() const override { return m_pos >= m_data.size(); }

private:
    // Held by reference, so the string must outlive the source.
    const std::string& m_data;
    size_t m_pos = 0;
    size_t m_failAt;
};

// 'a', a run of distance-1 matches, 'b' and a copy from 32768 back: about 300 KB of output.
std::string longStream()
{
    BitWriter w;
    w.bits(1, 1).bits(1, 2);
    auto symbol = [&](unsigned sym) {
        // The fixed code has 8, 9, 7 and 8 bits in these four ranges; 'a' (97) becomes 0x30 + 97 =
        // 0x91 in 8 bits.
        if (sym < 144)
            w.code(0x30 + sym, 8);
        else if (sym < 256)
            w.code(0x190 + sym - 144, 9);
        else if (sym < 280)
            w.code(sym - 256, 7);
        else
            w.code(0xC0 + sym - 280, 8);
    };
    symbol('a');
    // Symbol 285 is length 258 without extra bits and distance code 0 is distance 1, so this loop
    // adds 258000 bytes and the later one 51600.
    for (int i = 0; i < 1000; ++i)
        symbol(285), w.code(0, 5);
    symbol('b');
    for (int i = 0; i < 200; ++i)
        symbol(285), w.code(0, 5);
    // Distance symbol 29 starts at 24577, and 13 extra bits of 8191 bring it to 32768, the
    // farthest distance deflate allows. The 'b' bytes before it already exceed that distance.
    symbol(257), w.code(29, 5).bits(32768 - 24577, 13);
    symbol(256);
    return w.str();
}

TEST(InflateSinks, MemoryAndSourceDecodingMatchWholeBufferDecoding)
{
    const std::string stream = longStream();
    const InflateResult whole = inflateWhole(stream);
    ASSERT_EQ(whole.status, DecodeStatus::Ok);
    ASSERT_GT(whole.bytes.size(), 300000u);
    const u8* data = reinterpret_cast<const u8*>(stream.data());

    // Rooms of 1 and 7 split matches over many writes, while 100000 is larger than the 32768-byte
    // window.
    for (u32 room : {1u, 7u, 100000u}) {
        SCOPED_TRACE(room);
        CaptureSink fromMemory(room);
        InflateState2 a;
        a.setSink(&fromMemory);
        EXPECT_TRUE(a.inflateMemory(data, u32(stream.size())));
        EXPECT_TRUE(fromMemory.bytes == whole.bytes);

        CaptureSink fromSource(room);
        MemoryDataSource source;
        source.initSource(data, u32(stream.size()));
        InflateState2 b;
        b.setSink(&fromSource);
        EXPECT_TRUE(b.inflateSource(&source));
        EXPECT_TRUE(fromSource.bytes == whole.bytes);
        EXPECT_EQ(b.outputSize(), whole.bytes.size());
    }

    // Into a DataBuffer through the file sink and an Output, one byte of input at a time.
    DataBuffer buffer;
    OutputDataBuffer output(buffer);
    FileDataSink fileSink;
    fileSink.setOutput(&output);
    TrickleSource trickle(stream, stream.size() + 1);
    InflateState2 c;
    c.setSink(&fileSink);
    EXPECT_TRUE(c.inflateSource(&trickle));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.getData2()), buffer.getSize()),
              whole.bytes);
    EXPECT_EQ(fileSink.getNumBytesWritten(), whole.bytes.size());
}

TEST(InflateSinks, FailuresOfEitherEndAreReported)
{
    const std::string stream = longStream();
    const u8* data = reinterpret_cast<const u8*>(stream.data());
    {
        // The stream is close to 2000 bytes long, so the failure falls in the middle of the data
        // and must not be taken for its end.
        TrickleSource failing(stream, 40);
        CaptureSink sink(1000);
        InflateState2 d;
        d.setSink(&sink);
        EXPECT_FALSE(d.inflateSource(&failing));
        EXPECT_EQ(d.status(), DecodeStatus::StreamFailed);
    }
    {
        MemoryDataSource truncated;
        // Three bytes less removes the end-of-block code and part of the last match. The source
        // itself does not fail, hence InputEnded.
        truncated.initSource(data, u32(stream.size() - 3));
        CaptureSink sink(1000);
        InflateState2 d;
        d.setSink(&sink);
        EXPECT_FALSE(d.inflateSource(&truncated));
        EXPECT_EQ(d.status(), DecodeStatus::InputEnded);
    }
    // A missing sink and one without room must give the same status; deleting the null pointer
    // does nothing.
    for (DataSink* refusing :
         {static_cast<DataSink*>(nullptr), static_cast<DataSink*>(new CaptureSink(0))}) {
        InflateState2 d;
        d.setSink(refusing);
        EXPECT_FALSE(d.inflateMemory(data, u32(stream.size())));
        EXPECT_EQ(d.status(), DecodeStatus::StreamFailed);
        delete refusing;
    }
    // With no sink set and no input either, the lack of input is what gets reported.
    InflateState2 empty;
    EXPECT_FALSE(empty.inflateMemory(nullptr, 0));
    EXPECT_EQ(empty.status(), DecodeStatus::InputEnded);
}

} // namespace
