/*
 * Compares the deflate streams that ZeeStream produces when it is driven in different ways: in one
 * call, in caller-sized pieces, and in chunks pushed to an output object. The one-call result from
 * deflateAll is the reference, so the other two must match it byte for byte. Level 0 is the
 * exception, because its block boundaries follow the input pieces; there parseStored takes the
 * stream apart and the joined content is compared. Inputs come mostly from a seeded generator,
 * which makes each run repeat the same bytes.
 */
#include <varnock/zip/codecs/ZeeStream.h>

#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

namespace {

// A failed compressMemory is recorded but does not stop the test, so the string returned may then
// be partial. It is built with an explicit length because the output can contain zero bytes.
std::string deflateAll(const std::string& in, int level)
{
    DataBuffer src, out;
    src.append(in.data(), u32(in.size()));
    EXPECT_TRUE(ZeeStream::compressMemory(src, out, level));
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

std::string sample(size_t n, u32 seed = 1)
{
    std::string s;
    u32 x = seed;
    static const char* words[] = {"window ", "symbol ", "match ", "length ", "block\n"};
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        // The top four bits range over 0..15, so about 3 steps in 16 add a raw byte and the rest
        // add a word. That gives the compressor both literals and repeats.
        if ((x >> 28) < 3)
            s += char(x >> 20);
        else
            s += words[(x >> 16) % 5];
    }
    // The last word may run past n, so the tail is cut to the exact size.
    s.resize(n);
    return s;
}

// Drives a stream with input pieces of inChunk bytes and outChunk bytes of output space per
// call; checks that finished comes exactly with the last byte.
std::string deflatePiecewise(const std::string& in, int level, u32 inChunk, u32 outChunk)
{
    ZeeStream z(level);
    std::string out;
    std::vector<u8> space(outChunk);
    size_t pos = 0;
    // The bound turns a stream that never reports its end into a test failure instead of a hang.
    for (int guard = 0; guard < 50000000; ++guard) {
        // A new piece is offered only once the last one is used up. With 10 bytes and inChunk 4
        // the pieces are 4, 4 and 2.
        if (z.availIn == 0 && pos < in.size()) {
            const u32 n = u32(std::min<size_t>(inChunk, in.size() - pos));
            z.nextIn = reinterpret_cast<const u8*>(in.data()) + pos;
            z.availIn = n;
            pos += n;
        }
        z.nextOut = space.data();
        z.availOut = outChunk;
        bool finished = false;
        // pos counts bytes offered, not consumed, so finish is already true in the call that
        // receives the last piece. Empty input finishes from the first call.
        const bool finish = pos == in.size();
        z.deflate(finish, finished);
        out.append(reinterpret_cast<const char*>(space.data()), outChunk - z.availOut);
        if (finished) {
            // A further call must find nothing to do. If finished had come while bytes were still
            // pending, this call would return true.
            bool again = false;
            z.nextOut = space.data();
            z.availOut = outChunk;
            EXPECT_FALSE(z.deflate(false, again));
            return out;
        }
    }
    ADD_FAILURE() << "stream never finished";
    return out;
}

struct StoredBlock {
    bool last;
    std::string data;
};

// Splits a stream made only of stored blocks.
bool parseStored(const std::string& z, std::vector<StoredBlock>& blocks)
{
    size_t pos = 0;
    // A stored block header takes five bytes: one with the flag and type bits, two of length, two
    // of its complement. Stored data ends on a byte boundary, so the next header can be read from
    // a whole byte.
    while (pos + 5 <= z.size()) {
        const u8 head = u8(z[pos]);
        // Bits 1 and 2 hold the block type, and zero means stored.
        if ((head & 6) != 0) return false;
        const u32 len = u8(z[pos + 1]) | u32(u8(z[pos + 2])) << 8;
        const u32 nlen = u8(z[pos + 3]) | u32(u8(z[pos + 4])) << 8;
        // For 01 00 00 FF FF, len is 0 and 0 ^ 0xFFFF equals nlen, which gives one empty final
        // block ending at pos 5.
        if ((len ^ 0xFFFF) != nlen || pos + 5 + len > z.size()) return false;
        blocks.push_back({(head & 1) != 0, z.substr(pos + 5, len)});
        pos += 5 + len;
        // The final block must end exactly where the data does; trailing bytes make the result
        // false.
        if (head & 1) return pos == z.size();
    }
    return false;
}

} // namespace

TEST(ZeeStream, EmptyInputGivesTheShortestFinalBlock)
{
    // In 03 00 the bits are a final flag, the fixed-code block type and a seven-bit end-of-block
    // code: 10 bits, padded to two bytes. The explicit lengths keep the zero bytes in the strings.
    const struct Case {
        int level;
        std::string expected;
    } cases[] = {{6, std::string("\x03\x00", 2)},
                 {1, std::string("\x03\x00", 2)},
                 {9, std::string("\x03\x00", 2)},
                 {0, std::string("\x01\x00\x00\xFF\xFF", 5)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(deflateAll("", c.level), c.expected);
    }
}

TEST(ZeeStream, LevelZeroWritesStoredBlocksOfAtMost65535Bytes)
{
    const std::string data = sample(100000);
    std::vector<StoredBlock> blocks;
    ASSERT_TRUE(parseStored(deflateAll(data, 0), blocks));
    std::string joined;
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_LE(blocks[i].data.size(), 65535u);
        EXPECT_EQ(blocks[i].last, i + 1 == blocks.size());
        joined += blocks[i].data;
    }
    EXPECT_GE(blocks.size(), 2u);
    EXPECT_TRUE(joined == data);
}

TEST(ZeeStream, CallProtocolReturnsFalseWhenNothingCanBeDone)
{
    const std::string data = sample(1000);
    u8 out[4096];
    ZeeStream z(6);
    // Starts as true so that the checks below prove a call that returns false still clears it.
    bool finished = true;
    z.nextIn = reinterpret_cast<const u8*>(data.data());
    z.availIn = u32(data.size());

    z.nextOut = out;
    z.availOut = 0;
    EXPECT_FALSE(z.deflate(false, finished)) << "no output space";
    EXPECT_FALSE(finished);
    z.nextOut = nullptr;
    z.availOut = sizeof out;
    EXPECT_FALSE(z.deflate(false, finished)) << "null output";

    z.nextOut = out;
    EXPECT_TRUE(z.deflate(false, finished));
    EXPECT_EQ(z.availIn, 0u);
    EXPECT_EQ(z.totalIn, data.size());
    EXPECT_FALSE(z.deflate(false, finished)) << "no new input, no finish";

    z.nextIn = nullptr;
    z.availIn = 5;
    EXPECT_FALSE(z.deflate(true, finished)) << "null input with a length";
    // nextIn stays null here: a null input is refused only together with a length.
    z.availIn = 0;
    EXPECT_TRUE(z.deflate(true, finished));
    EXPECT_TRUE(finished);
    EXPECT_EQ(z.status, ZeeStream::kStatusFinishing);
    EXPECT_FALSE(z.deflate(false, finished)) << "after finishing";
    z.nextIn = reinterpret_cast<const u8*>(data.data());
    z.availIn = 1;
    EXPECT_FALSE(z.deflate(true, finished)) << "input after finishing";
}

TEST(ZeeStream, OutOfRangeLevelsActAsSix)
{
    const std::string data = sample(50000);
    const std::string six = deflateAll(data, 6);
    EXPECT_EQ(deflateAll(data, 12), six);
    EXPECT_EQ(deflateAll(data, -1), six);
    ZeeStream z(12);
    EXPECT_EQ(z.getLevel(), 6);
    z.setLevel(1);
    EXPECT_EQ(z.getLevel(), 1);
}

TEST(ZeeStream, PiecewiseCallsGiveTheSameStreamAsOneCall)
{
    const std::string data = sample(150000, 7);
    const struct Case {
        int level;
        u32 inChunk, outChunk;
    } cases[] = {{1, 7, 1}, {6, 4096, 1}, {6, 3, 100}, {9, 65536, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.inChunk << " " << c.outChunk);
        EXPECT_TRUE(deflatePiecewise(data, c.level, c.inChunk, c.outChunk) ==
                    deflateAll(data, c.level));
    }
    // Source code, fed one byte at a time: lazy steps there defer their match several times
    // and then take a long one, past where the lookahead of byte-by-byte input ends.
    const std::string source =
        varnock_test::readFileBytes(varnock_test::dataPath("zip/source-excerpt.bin"));
    // Two empty inputs would compress alike and let the loop below pass without testing anything.
    ASSERT_FALSE(source.empty());
    for (int level : {4, 6, 9}) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(deflatePiecewise(source, level, 1, 1807) == deflateAll(source, level));
    }
    // Stored block boundaries follow the input pieces; the content must not.
    std::vector<StoredBlock> blocks;
    ASSERT_TRUE(parseStored(deflatePiecewise(data, 0, 1000, 1), blocks));
    std::string joined;
    for (const StoredBlock& b : blocks)
        joined += b.data;
    EXPECT_TRUE(joined == data);
}

TEST(ZeeStream, LongRunsCompressToLongMatches)
{
    // 1 MB of one byte: 4064 matches of 258 bytes at distance 1 cost a few bits each. Level 1
    // skips inserting the strings of long matches, so its distances grow and cost more.
    const std::string run(1 << 20, 'a');
    // Over about 4064 matches, 1100 bytes allow some 2.2 bits a match and 5000 bytes some 9.8.
    const struct Case {
        int level;
        size_t maxSize;
    } cases[] = {{1, 5000}, {6, 1100}, {9, 1100}};
    for (const Case& c : cases)
        EXPECT_LT(deflateAll(run, c.level).size(), c.maxSize) << c.level;
}

TEST(ZeeStream, CompressChunkFeedsAnOutputAndRefusesAfterTheEnd)
{
    class Collect : public ZeeOutput {
    public:
        bool writeCompressed(const u8* data, u32 n) override
        {
            // The bytes are kept even when the answer is a refusal; only the return value tells
            // compressChunk to stop.
            bytes.append(reinterpret_cast<const char*>(data), n);
            return !refuse;
        }
        std::string bytes;
        bool refuse = false;
    };
    const std::string data = sample(200000, 3);
    ZeeStream z(6);
    Collect out;
    const u8* p = reinterpret_cast<const u8*>(data.data());
    ASSERT_TRUE(z.compressChunk(p, 70000, false, out));
    ASSERT_TRUE(z.compressChunk(p + 70000, u32(data.size() - 70000), true, out));
    EXPECT_TRUE(out.bytes == deflateAll(data, 6));
    EXPECT_FALSE(z.compressChunk(p, 10, true, out));

    ZeeStream y(6);
    Collect refusing;
    refusing.refuse = true;
    EXPECT_FALSE(y.compressChunk(p, u32(data.size()), true, refusing));
}
