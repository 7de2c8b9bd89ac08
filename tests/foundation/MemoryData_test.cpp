/*
 * Exercises MemoryData on a block in memory and on a file, then the pool that shares such objects
 * by path and the source that streams a range of one. Holder offers the same bytes in either mode,
 * so most tests loop over both and expect equal results. The streaming test joins source, CRC
 * stage and null sink into a pipeline and checks byte count and checksum at the far end. The last
 * test uses a file larger than 32-bit offsets can address.
 */
#include "support/RandomBytes.h"
#include "support/TestEnv.h"
#include <varnock/foundation/CrcProcessor.h>
#include <varnock/foundation/DataPipeline.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/MemDataObjSource.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/NullDataSink.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/platform/PosixFile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;
using varnock_test::randomText;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

// Writes the low byte first, so 0x06054b50 is stored as 50 4b 05 06. The string must already reach
// to at + 4, since indexing does not grow it.
void putLe32(std::string& s, size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(value >> (8 * i));
}

// The two values share their low halves, so in the data their first two bytes are equal and only
// the last two tell them apart.
constexpr u32 kSig1 = 0x06054b50u;
constexpr u32 kSig2 = 0x04034b50u;

// The same bytes as a MemoryData in memory mode (a copy it owns) or in file mode.
class Holder {
public:
    Holder(const std::string& data, bool fileMode)
    {
        if (fileMode) {
            writeFileBytes(m_dir.file("data.bin"), data);
            EXPECT_TRUE(md.setFile(m_dir.file("data.bin").c_str(), nullptr));
        } else {
            // The extra byte keeps the request above zero for empty data. The block passes to md
            // and is not freed here.
            u8* block = static_cast<u8*>(std::malloc(data.size() + 1));
            std::memcpy(block, data.data(), data.size());
            md.setMemory(block, u32(data.size()));
        }
    }
    std::string path() const { return m_dir.file("data.bin"); }
    MemoryData md;

private:
    // Members are built before the constructor body runs, so the directory exists by the time the
    // file is written.
    TempDir m_dir;
};

std::string span(const u8* p, u32 n)
{
    // The length is passed along because the bytes carry no terminator.
    return std::string(reinterpret_cast<const char*>(p), n);
}

} // namespace

TEST(MemoryData, GetMemDataChecksTheRange)
{
    const std::string data = "0123456789";
    struct Case {
        u32 offset;
        u32 length;
        const char* expected; // null: no data
    };
    // The huge values catch a check that adds in 32 bits: 0xFFFFFFFF + 2 wraps to 1 and 5 +
    // 0xFFFFFFFF to 4, both seemingly inside ten bytes. A length of 0 at the very end also gives
    // null.
    const Case cases[] = {
        {8, 2, "89"},     {8, 3, nullptr},           {0, 10, "0123456789"},     {10, 0, nullptr},
        {10, 1, nullptr}, {0xFFFFFFFFu, 2, nullptr}, {5, 0xFFFFFFFFu, nullptr}, {3, 4, "3456"},
    };
    for (bool fileMode : {false, true}) {
        Holder h(data, fileMode);
        EXPECT_EQ(h.md.isFileMode(), fileMode);
        for (const Case& c : cases) {
            const u8* p = h.md.getMemData(c.offset, c.length);
            if (c.expected == nullptr) {
                EXPECT_EQ(p, nullptr) << fileMode << " " << c.offset << "+" << c.length;
            } else {
                ASSERT_NE(p, nullptr) << fileMode << " " << c.offset << "+" << c.length;
                EXPECT_EQ(span(p, c.length), c.expected);
            }
        }
        // Starts at a value neither call should return, so a count left unwritten shows up.
        u32 got = 9;
        // Unlike getMemData, this call shortens the request: of 100 bytes from offset 7 only three
        // exist.
        const u8* p = h.md.getMemDataUpTo(7, 100, &got);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(span(p, got), "789");
        EXPECT_EQ(h.md.getMemDataUpTo(10, 5, &got), nullptr);
        EXPECT_EQ(got, 0u);
    }
}

TEST(MemoryData, FileWindowIsReusedForTheSameStart)
{
    Holder h("abcdefghij", true);
    const u8* p = h.md.getMemData(2, 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(span(p, 5), "cdefg");
    // Changing the file shows which requests go back to it.
    writeFileBytes(h.path(), "ABCDEFGHIJ");
    p = h.md.getMemData(2, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(span(p, 3), "cde") << "a shorter request at the same offset reads no file";
    // Six bytes are more than the five fetched from this offset before, so the old window cannot
    // serve them.
    p = h.md.getMemData(2, 6);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(span(p, 6), "CDEFGH") << "a longer one reads the file";
    EXPECT_STREQ(h.md.getFilename(), h.path().c_str());
}

TEST(MemoryData, FindSignature)
{
    struct Case {
        size_t size;
        long at; // -1: absent
        u32 from;
        bool second; // the value written is the second of the pair
    };
    const Case cases[] = {
        {100, 0, 0, false},        {100, 96, 0, false}, // start, last four bytes
        {100, -1, 0, false},       {3, -1, 0, false},
        {100, 10, 11, false},    // behind the start of the search
        {50000, 19998, 0, true}, // straddles the file reads
        {50000, 45000, 100, true},
    };
    for (bool fileMode : {false, true}) {
        for (const Case& c : cases) {
            std::string data(c.size, 'z');
            if (c.at >= 0) putLe32(data, size_t(c.at), c.second ? kSig2 : kSig1);
            Holder h(data, fileMode);
            // The position goes in as the start of the search and comes out as the place of the
            // match.
            u32 pos = c.from;
            const u8* p = h.md.findSignature2(&pos, kSig1, kSig2);
            const bool expectFound = c.at >= 0 && u32(c.at) >= c.from;
            ASSERT_EQ(p != nullptr, expectFound) << fileMode << " " << c.size << " " << c.at;
            if (expectFound) {
                EXPECT_EQ(pos, u32(c.at));
                EXPECT_EQ(span(p, 4), data.substr(size_t(c.at), 4));
                // A new variable is needed because pos has moved to the match.
                u32 again = c.from;
                EXPECT_EQ(h.md.findSignature(&again, c.second ? kSig1 : kSig2), nullptr)
                    << "only the other value is present";
            } else if (!fileMode && c.size >= 4) {
                // With 100 bytes the last offset that has four bytes left is 96, so a failed
                // search ends at 97. This is pinned only for memory mode, and not for data too
                // short to hold a signature.
                EXPECT_EQ(pos, u32(c.size) - 3) << "past the last place tried";
            }
        }
    }
}

TEST(MemoryData, OwnershipAndClear)
{
    u8 lent[4] = {1, 2, 3, 4};
    MemoryData md;
    md.setOwnsMemory(false);
    md.setMemory(lent, 4);
    ASSERT_NE(md.getMemData(0, 4), nullptr);
    md.clear(); // must not free the lent block (the sanitizer would catch it)
    EXPECT_EQ(md.getMemData(0, 1), nullptr);

    // Here ownership is given up after the block was set, and that must work as well: the
    // destructor may not free the array.
    MemoryData other;
    other.setMemory(lent, 4);
    other.setOwnsMemory(false);
    EXPECT_EQ(other.getSize(), 4u);

    MemoryData owned;
    owned.setMemory(static_cast<u8*>(std::malloc(8)), 8); // freed by the object
    // A file that cannot be opened leaves the data as it was.
    TempDir dir;
    // Three ways to fail: an empty path, a name that does not exist, and a directory.
    for (const std::string& path : {std::string(), dir.file("missing.bin"), dir.path()}) {
        EXPECT_FALSE(owned.setFile(path.c_str(), nullptr)) << path;
        EXPECT_FALSE(owned.isFileMode()) << path;
        EXPECT_NE(owned.getMemData(0, 8), nullptr) << path;
    }
}

TEST(MemoryDataPool, OneItemPerPath)
{
    TempDir dir;
    writeFileBytes(dir.file("a.bin"), "aaaa");
    writeFileBytes(dir.file("b.bin"), "bbbb");
    MemoryDataPool pool;
    MemoryData* a = pool.getFileData(dir.file("a.bin").c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pool.getFileData(dir.file("a.bin").c_str(), nullptr), a);
    MemoryData* b = pool.getFileData(dir.file("b.bin").c_str(), nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.getFileData(dir.file("missing.bin").c_str(), nullptr), nullptr);
    // The failed request must not leave an item behind, so only a.bin and b.bin count.
    EXPECT_EQ(pool.getSize(), 2);
    EXPECT_EQ(span(b->getMemData(0, 4), 4), "bbbb");
}

TEST(MemDataObjSource, StreamsARangeThroughAPipeline)
{
    const std::string data = randomText(300000, 21);
    for (bool fileMode : {false, true}) {
        Holder h(data, fileMode);
        MemDataObjSource source;
        source.initSource(&h.md, 1000, 250000);
        CrcProcessor stage;
        NullDataSink sink;
        stage.setSource(&source);
        stage.setSink(&sink);
        // 7777 does not divide 250000: after 32 full blocks a short one of 1136 bytes remains.
        stage.allocInputBuffer(7777);
        DataPipeline pipeline;
        pipeline.addProcessor(&stage);
        ASSERT_TRUE(pipeline.run(nullptr)) << fileMode;
        EXPECT_EQ(sink.getNumBytesWritten(), 250000u);
        // The count above proves only the amount; the checksum proves that the right bytes arrived
        // in the right order.
        EXPECT_EQ(stage.getCrc(),
                  ZipCRC::getCRC(reinterpret_cast<const u8*>(data.data()) + 1000, 250000, nullptr));
        EXPECT_EQ(source.getByteCount(), 0u) << "this source counts nothing";

        // A range that runs past the data fails where the data ends.
        MemDataObjSource past;
        // Twenty bytes are asked for but ten exist. The first read delivers those, the stream is
        // not at its end because ten are still owed, and the next read fails.
        past.initSource(&h.md, 299990, 20);
        u8 buffer[32];
        u32 got = 0;
        EXPECT_TRUE(past.readBytes(buffer, sizeof buffer, &got));
        EXPECT_EQ(got, 10u);
        EXPECT_FALSE(past.endOfStream());
        EXPECT_FALSE(past.readBytes(buffer, sizeof buffer, &got));
        EXPECT_FALSE(past.skipToSignature(kSig1, &got));
    }
}

TEST(MemDataObjSource, RangeReachingPastTheU32OffsetsEndsThereInsteadOfWrapping)
{
    // A sparse file just over 4 GiB (no disk space used) with marked bytes below the 4 GiB line.
    TempDir dir;
    const std::string path = dir.file("big.bin");
    writeFileBytes(path, "HEAD");
    // This leaves 256 bytes up to 4 GiB. A range of 0x200 from here ends exactly at the file's
    // size, so only the width of the offsets can cut it short.
    const u64 markAt = 0xFFFFFF00u;
    const std::string mark = randomText(0x100, 33);
    int h = FileSys::openAlwaysReadWrite(path.c_str(), nullptr);
    ASSERT_NE(h, kInvalidFileHandle);
    size_t written = 0;
    ASSERT_TRUE(posixWriteAt(h, markAt, mark.data(), mark.size(), &written));
    ASSERT_TRUE(posixTruncate(h, 0x100000100ull));
    closeHandleIfValid(h);

    MemoryData md;
    ASSERT_TRUE(md.setFile(path.c_str(), nullptr));
    MemDataObjSource source;
    source.initSource(&md, u32(markAt), 0x200);
    std::string got;
    u8 buffer[0x80];
    u32 n = 0;
    // Four reads would cover the whole range; the limit of 16 keeps the test finite should the
    // source never end.
    for (int i = 0; i < 16 && source.readBytes(buffer, sizeof buffer, &n); ++i)
        got.append(reinterpret_cast<const char*>(buffer), n);
    // Every byte handed out lies below 4 GiB at the offset it claims; nothing from the file's
    // start is handed out as if it followed them.
    EXPECT_EQ(got, mark.substr(0, 0xFF));
    EXPECT_EQ(got.find("HEAD"), std::string::npos);
}
