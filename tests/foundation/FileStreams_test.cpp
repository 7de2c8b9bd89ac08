/*
 * Runs file-backed sources, sinks and outputs against real files and checks the bytes, counts and
 * positions they report. Data goes from a source through a stage that computes a CRC into a sink,
 * which hands it to an OutputFile; the pipeline tests give the stage its source, sink and input
 * buffer before adding it and calling run. Descriptors are either borrowed or owned, so the tests
 * close borrowed ones themselves and probe that owned ones are gone. Results are read back with
 * plain helpers rather than with the classes being tested.
 */
#include "support/RandomBytes.h"
#include "support/TestEnv.h"
#include <varnock/foundation/CrcProcessor.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataPipeline.h>
#include <varnock/foundation/DataProcessor.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/FileDataSink.h>
#include <varnock/foundation/FileDataSource.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/NullDataSink.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/ZipCRC.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::randomText;
using varnock_test::readFileBytes;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

// Drains the source in reads of at most chunk bytes. A successful read may deliver 0 bytes when it
// meets the end; that appends nothing and the next endOfStream() check stops the loop. On a failed
// read *ok turns false and the bytes gathered so far are still returned. A chunk of 0 could make
// no progress, so it must be positive.
std::string readAllFrom(DataSource& source, u32 chunk, bool* ok)
{
    std::string out;
    std::vector<u8> buffer(chunk);
    *ok = true;
    while (!source.endOfStream()) {
        u32 got = 0;
        if (!source.readBytes(buffer.data(), chunk, &got)) {
            *ok = false;
            break;
        }
        out.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
    return out;
}

// Overwrites four existing bytes, lowest byte first: 0x02014b50 is stored as 50 4b 01 02. Indexing
// does not grow the string, so at + 4 must not exceed its size.
void putLe32(std::string& s, size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(value >> (8 * i));
}

// None of its four bytes equals 'x' (0x78), so the filler used in SkipToSignature cannot form a
// match or part of one.
constexpr u32 kSig = 0x02014b50u;

} // namespace

// 70001 is no multiple of the chunk sizes above 1, so those runs end in a short read: with 13 the
// last one brings 9 bytes, with 4096 it brings 369, and with 100000 the first read already holds
// the whole file.
TEST(FileDataSource, OddChunkSizesGiveTheFileBytes)
{
    TempDir dir;
    const std::string data = randomText(70001, 5);
    writeFileBytes(dir.file("data.bin"), data);
    writeFileBytes(dir.file("empty.bin"), "");
    for (u32 chunk : {1u, 13u, 4096u, 20000u, 100000u}) {
        Logger log;
        FileDataSource* source = FileDataSource::createFromFile(dir.file("data.bin").c_str(), &log);
        ASSERT_NE(source, nullptr);
        bool ok = false;
        EXPECT_EQ(readAllFrom(*source, chunk, &ok), data) << chunk;
        EXPECT_TRUE(ok);
        EXPECT_EQ(source->getByteCount(), data.size());
        EXPECT_EQ(source->getHandle(), FileDataSource::kNoHandle) << "closed at the end";
        delete source;
    }

    FileDataSource* empty = FileDataSource::createFromFile(dir.file("empty.bin").c_str(), nullptr);
    ASSERT_NE(empty, nullptr);
    // A source learns of its end only by reading, so even an empty file reports "not at the end"
    // until one read has returned 0 bytes.
    EXPECT_FALSE(empty->endOfStream());
    u8 b = 0;
    // Starts at a wrong value so that the 0 below proves readBytes stored the count.
    u32 got = 7;
    EXPECT_TRUE(empty->readBytes(&b, 1, &got)) << "the end of a file is not a failure";
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(empty->endOfStream());
    delete empty;

    Logger log;
    EXPECT_EQ(FileDataSource::createFromFile(dir.file("missing.bin").c_str(), &log), nullptr);
    StringBuffer text;
    log.getTextLog(text);
    EXPECT_NE(std::string(text.getString()).find("missing.bin"), std::string::npos);
}

// A caller that took a read error for the end would accept truncated data as complete. Both
// descriptors here make read() fail at once: one belongs to a directory, the other is already
// closed.
TEST(FileDataSource, ReadErrorIsAFailureNotTheEnd)
{
    TempDir dir;
    writeFileBytes(dir.file("f.bin"), "some bytes");
    // Opened before the other descriptor is closed, because open() hands out the lowest free
    // number and would otherwise reuse the closed one.
    const int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    int closedFd = ::open(dir.file("f.bin").c_str(), O_RDONLY);
    ASSERT_GE(closedFd, 0);
    ::close(closedFd);

    struct Case {
        const char* what;
        int fd;
    };
    const Case cases[] = {{"directory handle", dirFd}, {"closed descriptor", closedFd}};
    for (const Case& c : cases) {
        FileDataSource source;
        // Without a second argument the handle is only borrowed, so dirFd survives the sources of
        // this pass and is closed once after the loop.
        source.setHandle(c.fd);
        u8 buffer[16];
        u32 got = 9;
        EXPECT_FALSE(source.readBytes(buffer, sizeof buffer, &got)) << c.what;
        EXPECT_EQ(got, 0u);
        EXPECT_FALSE(source.endOfStream()) << c.what << ": a failed read is not the end";

        // Through a pipeline the run fails instead of producing an empty result.
        FileDataSource piped;
        piped.setHandle(c.fd);
        CrcProcessor stage;
        NullDataSink sink;
        stage.setSource(&piped);
        stage.setSink(&sink);
        stage.allocInputBuffer(DataProcessor::kInputBlockSize);
        DataPipeline pipeline;
        pipeline.addProcessor(&stage);
        EXPECT_FALSE(pipeline.run(nullptr)) << c.what;
    }
    ::close(dirFd);
}

// takeHandle(h) and setHandle(h, true) make the source the owner; setHandle(h) alone does not.
// fcntl(F_GETFD) returns -1 for a closed descriptor, which lets the test probe ownership without
// reading.
TEST(FileDataSource, HandleOwnership)
{
    TempDir dir;
    writeFileBytes(dir.file("f.bin"), "abc");
    const int a = ::open(dir.file("f.bin").c_str(), O_RDONLY);
    const int b = ::open(dir.file("f.bin").c_str(), O_RDONLY);
    {
        FileDataSource source;
        source.takeHandle(a);
        source.setHandle(b); // closes the owned a
        EXPECT_EQ(::fcntl(a, F_GETFD), -1);
    }
    EXPECT_NE(::fcntl(b, F_GETFD), -1) << "a borrowed handle stays open";
    {
        FileDataSource source;
        source.setHandle(b, true);
    }
    EXPECT_EQ(::fcntl(b, F_GETFD), -1) << "an owned handle is closed with the source";
}

TEST(FileDataSource, SkipToSignature)
{
    struct Case {
        size_t size;
        long at; // -1: absent
        bool found;
    };
    // The reads are expected to meet at offset 20000: a signature at 19998 has two bytes on either
    // side and one at 19997 has three before and one after. A search that forgot the tail of the
    // previous block would miss both. The 3-byte file is shorter than the signature itself.
    const Case cases[] = {
        {50000, 0, true},     {50000, 19998, true}, // straddles the first two reads
        {50000, 19997, true}, {50000, 49996, true}, // last four bytes
        {50000, -1, false},   {3, -1, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string data(c.size, 'x');
        if (c.at >= 0) putLe32(data, size_t(c.at), kSig);
        writeFileBytes(dir.file("f.bin"), data);
        FileDataSource* source = FileDataSource::createFromFile(dir.file("f.bin").c_str(), nullptr);
        ASSERT_NE(source, nullptr);
        u32 skipped = 5;
        EXPECT_EQ(source->skipToSignature(kSig, &skipped), c.found) << c.at;
        if (c.found) {
            // The count covers the bytes before the signature and leaves out its own four.
            EXPECT_EQ(skipped, u32(c.at));
            bool ok = false;
            // For the match at 49996 the expected rest is substr(50000), which is valid at exactly
            // the string's size and gives an empty string.
            EXPECT_EQ(readAllFrom(*source, 1000, &ok), data.substr(size_t(c.at) + 4))
                << "the file position is just past the signature";
        } else {
            EXPECT_EQ(skipped, 0u);
        }
        delete source;
    }
}

// The return value of write depends on what lies beneath: for one item of 4 bytes a handle returns
// 4 while a stdio stream returns 1. Code that compares the result with its item count has to know
// which kind it holds.
TEST(OutputFile, HandleAndStreamWrites)
{
    TempDir dir;
    Logger log;
    OutputFile* out = OutputFile::createOutputFile(dir.file("h.bin").c_str(), &log);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->write("ABCD", 4, 1), 4u) << "a handle counts bytes";
    EXPECT_EQ(out->write("efgh", 1, 4), 4u);
    EXPECT_EQ(out->tell(), 8u);
    // Writing in the middle overwrites in place: "ABCDefgh" becomes "ABxyefgh", the position moves
    // to 4 and the size stays 8.
    EXPECT_TRUE(out->seekTo(2));
    EXPECT_EQ(out->write("xy", 1, 2), 2u);
    EXPECT_EQ(out->tell(), 4u);
    EXPECT_EQ(out->getSize(), 8u);
    EXPECT_TRUE(out->seekEnd());
    EXPECT_EQ(out->tell(), 8u);
    EXPECT_EQ(out->write("!", 1, 1), 1u);
    EXPECT_EQ(out->write(nullptr, 1, 1), 0u);
    delete out; // closes its handle
    EXPECT_EQ(readFileBytes(dir.file("h.bin")), "ABxyefgh!");

    std::FILE* f = std::fopen(dir.file("s.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    {
        // The stream is borrowed: the destructor must leave f open, since the fclose below both
        // flushes it and checks that it was still valid.
        OutputFile stream(f);
        EXPECT_EQ(stream.write("ABCD", 4, 1), 1u) << "a stream counts items";
        EXPECT_EQ(stream.tell(), 4u);
        EXPECT_TRUE(stream.seekTo(1));
        EXPECT_EQ(stream.write("z", 1, 1), 1u);
        EXPECT_TRUE(stream.seekEnd());
    }
    EXPECT_EQ(std::fclose(f), 0) << "the stream was left open";
    EXPECT_EQ(readFileBytes(dir.file("s.bin")), "AzCD");

    EXPECT_EQ(OutputFile::createOutputFile(dir.file("no/such/dir/f.bin").c_str(), &log), nullptr);
    // With no handle the operations report failure or 0 through their return values.
    OutputFile none(OutputFile::kNoHandle);
    EXPECT_FALSE(none.seekEnd());
    EXPECT_FALSE(none.seekTo(0));
    EXPECT_EQ(none.tell(), 0u);
    EXPECT_EQ(none.write("a", 1, 1), 0u);
}

TEST(OutputFile, AppendingStartsAtTheEnd)
{
    TempDir dir;
    writeFileBytes(dir.file("a.txt"), "abc");
    bool ok = false;
    // Opens without truncating and reports success through ok, separately from the descriptor.
    const int h = OutputFile::openForAppend(dir.file("a.txt").c_str(), &ok, nullptr);
    ASSERT_TRUE(ok);
    {
        // The second argument selects appending, so the position starts at the existing size of 3
        // rather than at 0.
        OutputFile out(h, true);
        EXPECT_EQ(out.tell(), 3u);
        EXPECT_EQ(out.getSize(), 3u);
        EXPECT_EQ(out.write("de", 1, 2), 2u);
        EXPECT_EQ(out.tell(), 5u);
    }
    ::close(h);
    EXPECT_EQ(readFileBytes(dir.file("a.txt")), "abcde");

    const int fresh = OutputFile::openForAppend(dir.file("new.txt").c_str(), &ok, nullptr);
    ASSERT_TRUE(ok) << "appending creates a missing file";
    OutputFile out(fresh, true);
    EXPECT_EQ(out.tell(), 0u);
    ::close(fresh);

    // Without appending the position starts at 0; seekEnd takes it to the file's own end.
    const int rw = OutputFile::openForAppend(dir.file("a.txt").c_str(), &ok, nullptr);
    ASSERT_TRUE(ok);
    {
        OutputFile plain(rw);
        EXPECT_EQ(plain.tell(), 0u);
        EXPECT_TRUE(plain.seekEnd());
        EXPECT_EQ(plain.tell(), 5u);
        EXPECT_EQ(plain.write("f", 1, 1), 1u);
        EXPECT_EQ(plain.tell(), 6u);
    }
    ::close(rw);
    EXPECT_EQ(readFileBytes(dir.file("a.txt")), "abcdef");

    const int w = OutputFile::openForWrite(dir.file("a.txt").c_str(), &ok, nullptr);
    ASSERT_TRUE(ok);
    ::close(w);
    EXPECT_EQ(readFileBytes(dir.file("a.txt")), "") << "opening for writing truncates";
}

// Positions are 64-bit: a file of 4 GiB or more is reached, written at and appended to like any
// other (sparse files, so the test writes a few bytes only).
TEST(OutputFile, PositionsPastFourGiB)
{
    TempDir dir;
    // 4 GiB plus 16. If a position were cut to 32 bits it would come out as 16, so the comparisons
    // below would fail.
    const u64 past = 0x100000010ull;
    bool ok = false;
    const int big = OutputFile::openForAppend(dir.file("big.bin").c_str(), &ok, nullptr);
    ASSERT_TRUE(ok);
    ASSERT_EQ(::ftruncate(big, off_t(past)), 0);
    {
        // Borrows the descriptor, which is used again by the next OutputFile and by pread after
        // this one is gone.
        OutputFile plain(big);
        EXPECT_TRUE(plain.seekEnd());
        EXPECT_EQ(plain.tell(), past);
        EXPECT_EQ(plain.getSize(), past);
        EXPECT_EQ(plain.write("x", 1, 1), 1u);
        EXPECT_EQ(plain.tell(), past + 1);
        EXPECT_EQ(plain.getSize(), past + 1);
        // Seeking past the end is allowed; the file grows only with the write that follows, from
        // past + 1 to past + 102, and the gap reads as zeros.
        EXPECT_TRUE(plain.seekTo(past + 100));
        EXPECT_EQ(plain.write("yz", 1, 2), 2u);
        EXPECT_EQ(plain.tell(), past + 102);
        EXPECT_EQ(plain.getSize(), past + 102);
        // The 'a' must land at offset 0, which works only because openForAppend does not put the
        // descriptor in O_APPEND mode; there the kernel would move the write to the end.
        EXPECT_TRUE(plain.seekTo(0));
        EXPECT_EQ(plain.write("a", 1, 1), 1u);
    }
    {
        OutputFile appending(big, true);
        EXPECT_EQ(appending.tell(), past + 102);
        EXPECT_EQ(appending.write("!", 1, 1), 1u);
        EXPECT_EQ(appending.tell(), past + 103);
    }
    char at[3] = {};
    EXPECT_EQ(::pread(big, at, 1, 0), 1);
    EXPECT_EQ(at[0], 'a');
    EXPECT_EQ(::pread(big, at, 1, off_t(past)), 1);
    EXPECT_EQ(at[0], 'x');
    // "yz" came from the positioned write and "!" from the appending object, which began right
    // after it at past + 102.
    EXPECT_EQ(::pread(big, at, 3, off_t(past + 100)), 3);
    EXPECT_EQ(std::string(at, 3), "yz!");
    EXPECT_EQ(::lseek(big, 0, SEEK_END), off_t(past + 103));
    ::close(big);

    // Through a stream.
    std::FILE* f = std::fopen(dir.file("big.bin").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    {
        OutputFile stream(f);
        EXPECT_TRUE(stream.seekTo(past + 200));
        EXPECT_EQ(stream.tell(), past + 200);
        EXPECT_EQ(stream.write("s", 1, 1), 1u);
        EXPECT_EQ(stream.tell(), past + 201);
    }
    std::fclose(f);
    EXPECT_EQ(::truncate(dir.file("big.bin").c_str(), 0), 0);

    // A DataBuffer holds u32 sizes: its output refuses a position past them.
    DataBuffer b;
    OutputDataBuffer mem(b);
    EXPECT_FALSE(mem.seekTo(past));
    EXPECT_EQ(mem.tell(), 0u);
}

// Opening /dev/full works but writes to it fail with "no space left", so the error first appears
// inside the run. It has to travel back through the sink and the stage to make run() return false,
// and the sink keeps it for writeFailed().
TEST(FileDataSink, FullDeviceFailsThePipeline)
{
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const std::string data = randomText(100000, 9);
    MemoryDataSource source;
    source.initSource(reinterpret_cast<const u8*>(data.data()), u32(data.size()));
    OutputFile output(full);
    FileDataSink sink;
    sink.setOutput(&output);
    CrcProcessor stage;
    stage.setSource(&source);
    stage.setSink(&sink);
    stage.allocInputBuffer(DataProcessor::kInputBlockSize);
    DataPipeline pipeline;
    pipeline.addProcessor(&stage);
    EXPECT_FALSE(pipeline.run(nullptr));
    EXPECT_TRUE(sink.writeFailed());
    ::close(full);
}

// The copy is compared byte for byte, and the CRC gathered while the data passed through in blocks
// must equal the one computed over the whole buffer in a single call.
TEST(FileStreams, FileToFileCopyKeepsBytesAndCrc)
{
    TempDir dir;
    const std::string data = randomText(250001, 11);
    writeFileBytes(dir.file("in.bin"), data);
    FileDataSource* source = FileDataSource::createFromFile(dir.file("in.bin").c_str(), nullptr);
    OutputFile* output = OutputFile::createOutputFile(dir.file("out.bin").c_str(), nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(output, nullptr);
    FileDataSink sink;
    sink.setOutput(output);
    CrcProcessor stage;
    stage.setSource(source);
    stage.setSink(&sink);
    stage.allocInputBuffer(DataProcessor::kInputBlockSize);
    DataPipeline pipeline;
    pipeline.addProcessor(&stage);
    ASSERT_TRUE(pipeline.run(nullptr));
    // Deleted before the result is read back, so that the output has given up its handle by then.
    delete output;
    delete source;
    EXPECT_EQ(readFileBytes(dir.file("out.bin")), data);
    EXPECT_EQ(stage.getCrc(),
              ZipCRC::getCRC(reinterpret_cast<const u8*>(data.data()), u32(data.size()), nullptr));
}
