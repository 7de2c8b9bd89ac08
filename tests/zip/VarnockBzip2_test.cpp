/*
 * Packs samples into a container and takes them back out, pinning its layout: four magic bytes,
 * the uncompressed size as a little-endian 32-bit number, then a plain bzip2 stream from offset 8.
 * The damage tests patch or cut a good container and check both the refusal and what is left in
 * the output buffer. Python's bz2 then reads our stream and supplies one of its own, so the two
 * directions cannot agree on a shared mistake.
 */
#include <varnock/foundation/VarnockBzip2.h>

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Deterministic data of three kinds: text-like, long runs, and noise that does not compress.
std::string sample(const std::string& kind, size_t n)
{
    std::string s;
    // The fixed seed makes repeated calls with the same arguments return the same bytes. Runs
    // change value every 5000 bytes, so 1000000 bytes hold 200 runs.
    u32 x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        if (kind == "text")
            s += "the quick brown fox "[i % 20];
        else if (kind == "runs")
            s += static_cast<char>((i / 5000) & 0xFF);
        else
            s += static_cast<char>(x >> 23);
    }
    return s;
}

// Overwrites bytes 4 to 7, low byte first, so the container needs at least eight bytes. A size of
// 4979 (0x1373) is stored as 73 13 00 00.
void setStoredSize(std::string& container, u32 size)
{
    for (int i = 0; i < 4; ++i)
        container[4 + i] = static_cast<char>(size >> (8 * i));
}

} // namespace

TEST(VarnockBzip2, RoundTripsAndWritesTheHeader)
{
    const struct Case {
        const char* kind;
        size_t size;
    } cases[] = {{"text", 3}, {"text", 100000}, {"runs", 1000000}, {"noise", 70000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
        const std::string data = sample(c.kind, c.size);
        DataBuffer packed;
        VarnockBzip2::compress(bufferOf(data), packed);
        const std::string p = bytesOf(packed);
        ASSERT_GT(p.size(), 12u);
        EXPECT_EQ(p.substr(0, 4), std::string("\xE1\xA7\x94\xB3", 4));
        // The u8 casts stop sign extension of bytes from 0x80 up, and the top byte becomes u32
        // before its shift so that it cannot reach an int's sign bit.
        EXPECT_EQ(static_cast<u8>(p[4]) | static_cast<u8>(p[5]) << 8 | static_cast<u8>(p[6]) << 16 |
                      static_cast<u32>(static_cast<u8>(p[7])) << 24,
                  c.size);
        EXPECT_EQ(p.substr(8, 4), "BZh3");
        DataBuffer unpacked;
        ASSERT_TRUE(VarnockBzip2::uncompress(packed, unpacked));
        EXPECT_EQ(bytesOf(unpacked), data);

        // Source and destination are the same object here, so the input must not be lost when the
        // output is begun.
        DataBuffer inPlace = bufferOf(data);
        VarnockBzip2::compress(inPlace, inPlace);
        EXPECT_TRUE(bytesOf(inPlace) == p);
        ASSERT_TRUE(VarnockBzip2::uncompress(inPlace, inPlace));
        EXPECT_TRUE(bytesOf(inPlace) == data);
    }
}

// Empty input gets no header at all, and empty is also valid to unpack, unlike a container of 1 to
// 7 bytes. The old content must go in both directions.
TEST(VarnockBzip2, EmptyInputGivesEmptyOutput)
{
    DataBuffer out = bufferOf("old");
    VarnockBzip2::compress(DataBuffer(), out);
    EXPECT_EQ(out.getSize(), 0u);
    out = bufferOf("old");
    EXPECT_TRUE(VarnockBzip2::uncompress(DataBuffer(), out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(VarnockBzip2, RejectsDamagedContainers)
{
    DataBuffer packed;
    VarnockBzip2::compress(bufferOf(sample("text", 5000)), packed);
    const std::string good = bytesOf(packed);

    std::string badMagic = good;
    badMagic[0] ^= 1;
    std::string tooLowSize = good;
    // 4979 is one below the smallest size accepted for these 5000 bytes; 4980 passes in
    // StoredSizeOnlyBoundsTheOutput.
    setStoredSize(tooLowSize, 5000 - 21);
    std::string garbledStream = good;
    // The magic, the size and the BZh3 mark stay intact, so the failure comes from decoding and
    // the output must end up empty.
    for (size_t i = 20; i < 40; ++i)
        garbledStream[i] = 'x';

    const struct Case {
        const char* name;
        std::string container;
        bool outUntouched; // header rejected before anything is decoded
    } cases[] = {
        {"bad magic", badMagic, true},
        {"shorter than the header", good.substr(0, 7), true},
        {"header only", good.substr(0, 8), false},
        {"truncated stream", good.substr(0, good.size() - 10), false},
        {"stored size below true length - 20", tooLowSize, false},
        {"garbled stream", garbledStream, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer out = bufferOf("previous");
        EXPECT_FALSE(VarnockBzip2::uncompress(bufferOf(c.container), out));
        EXPECT_EQ(bytesOf(out), c.outUntouched ? "previous" : "");
    }
}

TEST(VarnockBzip2, StoredSizeOnlyBoundsTheOutput)
{
    const std::string data = sample("text", 5000);
    DataBuffer packed;
    VarnockBzip2::compress(bufferOf(data), packed);
    for (u32 stored : {5000u - 20u, 4999u, 5001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(stored);
        std::string c = bytesOf(packed);
        setStoredSize(c, stored);
        DataBuffer out;
        ASSERT_TRUE(VarnockBzip2::uncompress(bufferOf(c), out));
        EXPECT_EQ(bytesOf(out), data);
        // A forged size in a small container must not reserve gigabytes.
        EXPECT_LT(out.getCapacity(), 1u << 20);
    }
}

TEST(VarnockBzip2, StreamMatchesPythonBz2)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    const std::string data = sample("text", 20000) + sample("noise", 3000);
    writeFileBytes(dir.file("data"), data);

    DataBuffer ours;
    VarnockBzip2::compress(bufferOf(data), ours);
    writeFileBytes(dir.file("ours.vbz"), bytesOf(ours));
    // The script keeps our eight header bytes and puts Python's level 3 stream behind them. A
    // failed assert makes the exit code nonzero.
    const std::string script =
        "import bz2,sys\n"
        "d=open(sys.argv[1]+'/data','rb').read()\n"
        "c=open(sys.argv[1]+'/ours.vbz','rb').read()\n"
        "assert bz2.decompress(c[8:])==d\n"
        "open(sys.argv[1]+'/theirs.vbz','wb').write(c[:8]+bz2.compress(d,3))\n";
    writeFileBytes(dir.file("check.py"), script);
    ASSERT_EQ(runCommand("python3 " + dir.file("check.py") + " " + dir.path()), 0);

    DataBuffer out;
    ASSERT_TRUE(VarnockBzip2::uncompress(bufferOf(readFileBytes(dir.file("theirs.vbz"))), out));
    EXPECT_EQ(bytesOf(out), data);
}
