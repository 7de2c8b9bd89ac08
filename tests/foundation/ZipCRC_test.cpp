/*
 * The CRC-32 results of ZipCRC are checked against published values and against a slow bitwise
 * reference that shares no code with it. The one-shot, running and incremental forms must agree
 * however the data is cut into pieces. The last tests cover the optional output of getCRC(), which
 * tells text from binary by comparing how many bytes of each kind the block holds.
 */
#include <varnock/foundation/ZipCRC.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace varnock;

namespace {

// The pointer refers to the string's own storage, so the string has to outlive its use.
const u8* bytes(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

// Bit-at-a-time reference, independent of the table code.
u32 referenceCrc(const u8* p, size_t n)
{
    // The register starts with all bits set and is inverted at the end. For empty input the two
    // cancel out and the result is 0.
    u32 r = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        r ^= p[i];
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    return ~r;
}

} // namespace

TEST(ZipCRC, KnownValues)
{
    struct Case {
        std::string input;
        u32 crc;
    } cases[] = {
        {"", 0},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xff'), 0xFF6CAB0Bu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZipCRC::getCRC(bytes(c.input), u32(c.input.size()), nullptr), c.crc)
            << "input length " << c.input.size();
    // Null data gives 0 whatever length is claimed.
    EXPECT_EQ(ZipCRC::getCRC(nullptr, 10, nullptr), 0u);
}

TEST(ZipCRC, EveryLengthAndAlignmentMatchesBitwiseReference)
{
    // Covers the table loop, the folding loop and their tails at every length and alignment.
    std::vector<u8> data(300);
    // 131 is odd, so any 256 neighbouring bytes are all different and a swapped or skipped byte
    // changes the data.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = u8(i * 131 + 7);
    // Eight offsets reach each position within an 8-byte word, whatever the alignment of the
    // vector itself.
    for (size_t off = 0; off < 8; ++off)
        for (size_t len = 0; len + off <= data.size(); ++len)
            ASSERT_EQ(ZipCRC::getCRC(data.data() + off, u32(len), nullptr),
                      referenceCrc(data.data() + off, len))
                << "offset " << off << " length " << len;
}

TEST(ZipCRC, RunningAndIncrementalFormsAgreeWithWholeBlock)
{
    std::string text = "123456789";
    ZipCRC crc;
    crc.resetRunningCrc();
    crc.addToRunningCrc(bytes(text), 4);
    // A null piece with a length and a real piece of length 0 must both leave the running value
    // alone, or the digits 1234 and 56789 would not add up to the known result.
    crc.addToRunningCrc(nullptr, 5);
    crc.addToRunningCrc(bytes(text) + 4, 0);
    crc.addToRunningCrc(bytes(text) + 4, 5);
    EXPECT_EQ(crc.getRunningCrc(), 0xCBF43926u);

    crc.resetRunningCrc();
    EXPECT_EQ(crc.getRunningCrc(), 0u);

    // Pieces of every size from 1 to 200 over a long block.
    std::vector<u8> big(20000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = u8(i * 2654435761u >> 13);
    crc.resetRunningCrc();
    // The piece size goes 1, 2, ... 200 and then back to 1, as 200 % 200 + 1 is 1. The minimum
    // cuts the last piece to what is left.
    for (size_t at = 0, piece = 1; at < big.size(); at += piece, piece = piece % 200 + 1)
        crc.addToRunningCrc(big.data() + at, u32(std::min(piece, big.size() - at)));
    EXPECT_EQ(crc.getRunningCrc(), referenceCrc(big.data(), big.size()));
    EXPECT_EQ(ZipCRC::getCRC(big.data(), u32(big.size()), nullptr),
              referenceCrc(big.data(), big.size()));

    // This form starts from 0 and takes the finished CRC of the earlier bytes, so no separate
    // start or end step is needed.
    u32 inc = ZipCRC::updateCRC(0, bytes(text), 1);
    inc = ZipCRC::updateCRC(inc, bytes(text) + 1, 8);
    EXPECT_EQ(inc, 0xCBF43926u);
}

TEST(ZipCRC, ReflectReversesTheLowBits)
{
    struct Case {
        u32 value;
        int bits;
        u32 expected;
    } cases[] = {
        {0x1, 8, 0x80},  {0x80000000u, 32, 1},           {0x6, 3, 0x3}, {0xABCD, 0, 0},
        {0xABCD, -3, 0}, {0x04C11DB7u, 32, 0xEDB88320u}, {0xF0, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZipCRC::reflect(c.value, c.bits), c.expected) << c.value << "/" << c.bits;
}

TEST(ZipCRC, TextOrBinaryDecision)
{
    struct Case {
        std::string input;
        u16 isBinary;
    } cases[] = {
        {"", 0},
        {std::string(100, 'a') + std::string(25, '\x01'), 0},
        {std::string(100, 'a') + std::string(26, '\x01'), 1},
        {std::string(100, 'a') + std::string(26, '\x07'), 0},   // 7 is a text byte
        {std::string(100, 'a') + std::string(26, '\x80'), 1},   // high bytes count as binary
        {std::string(10000, 'x') + std::string(2501, '\0'), 1}, // census spans several chunks
        {std::string(10000, 'x') + std::string(2500, '\0'), 0},
    };
    for (const Case& c : cases) {
        // 99 is neither answer, so the check fails if the function leaves the output unwritten.
        u16 isBinary = 99;
        u32 crc = ZipCRC::getCRC(bytes(c.input), u32(c.input.size()), &isBinary);
        EXPECT_EQ(isBinary, c.isBinary) << "input length " << c.input.size();
        EXPECT_EQ(crc, referenceCrc(bytes(c.input), c.input.size()));
    }
}

TEST(ZipCRC, EveryByteValueIsClassified)
{
    // Four groups of one probe byte and three letters: binary exactly when the probe is 0..6 or
    // 128..255 (4 low bytes against 12 / 4 = 3).
    for (int v = 0; v < 256; ++v) {
        std::string block;
        for (int k = 0; k < 4; ++k)
            block += std::string(1, char(v)) + "abc";
        u16 isBinary = 99;
        ZipCRC::getCRC(bytes(block), u32(block.size()), &isBinary);
        EXPECT_EQ(isBinary, (v < 7 || v >= 128) ? 1 : 0) << "byte " << v;
    }
}
