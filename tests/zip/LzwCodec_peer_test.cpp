// The .Z streams of LzwCodec beside the classic compress tool: the same bytes for the same input,
// and each side reads the other's output.

#include <varnock/zip/codecs/LzwCodec.h>

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;
using Result = LzwCodec::Result;

namespace {

std::string sample(const std::string& kind, size_t n, u32 seed)
{
    std::string s;
    s.reserve(n);
    u32 x = seed;
    static const char* words[] = {"alpha ",   "beta ", "gamma ", "delta ",
                                  "epsilon ", "zeta ", "eta ",   "theta\n"};
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        if (kind == "text")
            s += words[(x >> 16) & 7];
        else if (kind == "ab")
            s += "ab"[(x >> 16) & 1];
        else
            s += char(x >> 23);
    }
    s.resize(n);
    return s;
}

// Segments that alternate between noise, text and a two-letter alphabet, so the dictionary fills,
// the ratio rises and falls, and the stream is cleared several times.
std::string alternating()
{
    std::string s;
    const char* kinds[] = {"noise", "text", "ab"};
    for (u32 i = 0; i < 24; ++i)
        s += sample(kinds[i % 3], 20000 + (i * 7919) % 70000, i + 1);
    return s;
}

// A block-mode 16-bit header followed by 9-bit codes packed least significant bit first.
std::string streamOf(const std::vector<u32>& codes)
{
    std::string s = {'\x1F', '\x9D', char(0x90)};
    u32 acc = 0, bits = 0;
    for (u32 c : codes) {
        acc |= c << bits;
        bits += 9;
        while (bits >= 8) {
            s += char(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits) s += char(acc);
    return s;
}

} // namespace

TEST(LzwCodecPeer, AFirstCodeAboveAByteIsRefusedAsThePeersRefuseIt)
{
    ASSERT_TRUE(requirePeer("uncompress"));
    ASSERT_TRUE(requirePeer("gzip"));
    TempDir dir;
    const struct Case {
        const char* name;
        std::string z;
        bool valid;
    } cases[] = {
        {"first code a byte", streamOf({65, 66, 257}), true},
        {"first code 257", streamOf({257, 65}), false},
        {"first code 300", streamOf({300, 65}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.Z");
        writeFileBytes(path, c.z);
        EXPECT_EQ(runCommand("uncompress -c < '" + path + "' > /dev/null 2>&1") == 0, c.valid);
        EXPECT_EQ(runCommand("gzip -t '" + path + "' 2>/dev/null") == 0, c.valid);
        DataBuffer out;
        EXPECT_EQ(LzwCodec::uncompressMemory(reinterpret_cast<const u8*>(c.z.data()),
                                             u32(c.z.size()), out) == Result::Ok,
                  c.valid);
    }
}

TEST(LzwCodecPeer, MatchesTheClassicToolByteForByte)
{
    ASSERT_TRUE(requirePeer("compress"));
    ASSERT_TRUE(requirePeer("uncompress"));
    TempDir dir;
    const struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"one byte", "A"},
        {"width switch", sample("noise", 600, 3)},
        {"text", sample("text", 400000, 4)},
        {"noise", sample("noise", 1500000, 5)},
        {"run", std::string(2000000, 'z')},
        {"text then noise", sample("text", 1000000, 6) + sample("noise", 1000000, 7)},
        {"alternating", alternating()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = dir.file("in.bin"), ref = dir.file("ref.Z"),
                          ours = dir.file("ours.Z"), back = dir.file("back.bin");
        writeFileBytes(plain, c.data);
        // Exit status 2 only says the output is not smaller than the input.
        const int status = runCommand("compress -c < '" + plain + "' > '" + ref + "'");
        ASSERT_TRUE(status == 0 || status == 2) << status;

        DataBuffer z;
        ASSERT_EQ(LzwCodec::compressMemory(reinterpret_cast<const u8*>(c.data.data()),
                                           u32(c.data.size()), z),
                  Result::Ok);
        const std::string ourBytes = bytesOf(z), refBytes = readFileBytes(ref);
        EXPECT_TRUE(ourBytes == refBytes)
            << "sizes " << ourBytes.size() << " / " << refBytes.size();

        writeFileBytes(ours, ourBytes);
        ASSERT_EQ(runCommand("uncompress -c < '" + ours + "' > '" + back + "'"), 0);
        EXPECT_TRUE(readFileBytes(back) == c.data);

        DataBuffer out;
        ASSERT_EQ(LzwCodec::uncompressMemory(reinterpret_cast<const u8*>(refBytes.data()),
                                             u32(refBytes.size()), out),
                  Result::Ok);
        EXPECT_TRUE(bytesOf(out) == c.data);
    }
}

TEST(LzwCodecPeer, ReadsTheClassicToolsNarrowerCodeWidths)
{
    ASSERT_TRUE(requirePeer("compress"));
    TempDir dir;
    const std::string data = sample("text", 300000, 8) + sample("noise", 100000, 9);
    const std::string plain = dir.file("in.bin"), ref = dir.file("ref.Z");
    writeFileBytes(plain, data);
    // 9 is left out: the classic tools cannot read their own 9-bit streams back.
    for (int width : {10, 12, 15}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(runCommand("compress -b" + std::to_string(width) + " -c < '" + plain + "' > '" +
                             ref + "'"),
                  0);
        const std::string z = readFileBytes(ref);
        ASSERT_GT(z.size(), 3u);
        EXPECT_EQ(u8(z[2]), 0x80 + width);
        DataBuffer out;
        ASSERT_EQ(
            LzwCodec::uncompressMemory(reinterpret_cast<const u8*>(z.data()), u32(z.size()), out),
            Result::Ok);
        EXPECT_TRUE(bytesOf(out) == data);
    }
}
