// The chain builders: deflate with and without traditional encryption (the header made from the
// check value, every compressed byte encrypted after it), copy, CRC-only and decrypt chains, the
// inflate builders handing back what follows the deflate stream, and the result rules (untouched
// when the arguments are refused, zero when the run fails).

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/PipelineHelp.h>
#include <varnock/zip/PwdProtect.h>
#include <varnock/zip/codecs/InflateState2.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include "support/BufferText.h"
#include "support/LimitedOutput.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"
#include "support/ZipTestWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

const u8* p8(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

std::string inflated(const std::string& s)
{
    InflateState2 inflater;
    DataBuffer out;
    EXPECT_TRUE(inflater.inflateMemory(p8(s), u32(s.size()), out));
    return bytesOf(out);
}

std::string text(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "builder line " + std::to_string(i) + "\n";
    s.resize(n);
    return s;
}

TEST(PipelineHelp, DeflateWithTraditionalEncryptionWritesTheHeaderThenEncryptedBytes)
{
    for (size_t n : {size_t(0), size_t(1), size_t(70000), size_t(300000)}) {
        SCOPED_TRACE(n);
        const std::string input = text(n);
        PipelineHelp help;
        help.passwordProtect = 1;
        help.setPassword("s3cret");
        help.headerCheck = crcOf(input);
        DataBuffer out;
        OutputDataBuffer o(out);
        u32 crc = 1, compressed = 1, uncompressed = 1;
        ASSERT_TRUE(help.deflateMemory(p8(input), u32(n), &o, &crc, &compressed, &uncompressed, 6));
        EXPECT_EQ(crc, crcOf(input));
        EXPECT_EQ(uncompressed, n);
        EXPECT_EQ(compressed, out.getSize());
        ASSERT_GT(out.getSize(), PwdProtect::kHeaderSize);

        PwdProtect reader;
        reader.setPassword("s3cret");
        reader.initKeys();
        ASSERT_TRUE(reader.checkHeader(out.getData2(), 0, crc, false));
        std::string body = bytesOf(out).substr(PwdProtect::kHeaderSize);
        reader.decryptBuffer(reinterpret_cast<u8*>(&body[0]), u32(body.size()));
        EXPECT_TRUE(inflated(body) == input);
        // Without encryption the same data is the same deflate stream, 12 bytes shorter.
        PipelineHelp plain;
        DataBuffer plainOut;
        OutputDataBuffer po(plainOut);
        ASSERT_TRUE(plain.deflateMemory(p8(input), u32(n), &po, nullptr, nullptr, nullptr, 6));
        EXPECT_EQ(bytesOf(plainOut), body);
    }
}

TEST(PipelineHelp, TraditionalEncryptionWithoutAPasswordWritesNothing)
{
    PipelineHelp help;
    help.passwordProtect = 1;
    const std::string input = text(5000);
    DataBuffer out;
    OutputDataBuffer o(out);
    u32 crc = 7, compressed = 7, uncompressed = 7;
    EXPECT_FALSE(
        help.deflateMemory(p8(input), u32(input.size()), &o, &crc, &compressed, &uncompressed, 6));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_EQ(crc + compressed + uncompressed, 0u);
}

TEST(PipelineHelp, ResultsStayWhenArgumentsAreRefusedAndAreZeroWhenTheRunFails)
{
    PipelineHelp help;
    const std::string input = text(200000);
    u32 crc = 5, size = 5, compressed = 5;
    DataBuffer out;
    OutputDataBuffer o(out);
    EXPECT_FALSE(help.copyFile(kInvalidFileHandle, &o, &crc, &size));
    EXPECT_FALSE(help.deflateMemory(nullptr, 3, &o, &crc, &compressed, &size, 6));
    EXPECT_FALSE(help.deflateFile(kInvalidFileHandle, &o, &crc, &compressed, &size, 6));
    EXPECT_FALSE(help.copyMemory(p8(input), 3, nullptr, &crc));
    EXPECT_FALSE(help.crcByDeflatingFile(kInvalidFileHandle, &crc, 6));
    EXPECT_FALSE(help.decryptMemory(p8(input), 3, &o, nullptr));
    EXPECT_FALSE(help.inflateFile(nullptr, &o));
    EXPECT_EQ(crc, 5u);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(compressed, 5u);

    LimitedOutput full(1000);
    EXPECT_FALSE(help.copyMemory(p8(input), u32(input.size()), &full, &crc));
    EXPECT_EQ(crc, 0u);
    size = 5;
    EXPECT_FALSE(
        help.deflateMemory(p8(input), u32(input.size()), &full, &crc, &compressed, &size, 6));
    EXPECT_EQ(crc + compressed + size, 0u);
}

TEST(PipelineHelp, CopyAndCrcBuildersReportTheInputsCrc)
{
    PipelineHelp help;
    TempDir dir;
    const std::string input = randomText(150001, 9);
    writeFileBytes(dir.file("in.bin"), input);
    ScopedFileHandle handle(FileSys::openFileForRead(dir.file("in.bin").c_str(), nullptr));
    ASSERT_TRUE(handle.isOpen());
    DataBuffer out;
    OutputDataBuffer o(out);
    u32 crc = 0, size = 0;
    ASSERT_TRUE(help.copyFile(handle.fd(), &o, &crc, &size));
    EXPECT_EQ(crc, crcOf(input));
    EXPECT_EQ(size, input.size());
    EXPECT_TRUE(bytesOf(out) == input);

    u32 deflateCrc = 0;
    ASSERT_TRUE(help.crcByDeflatingMemory(p8(input), u32(input.size()), &deflateCrc, 6));
    EXPECT_EQ(deflateCrc, crcOf(input));

    DataBuffer empty;
    OutputDataBuffer eo(empty);
    crc = 9;
    ASSERT_TRUE(help.copyMemory(p8(input), 0, &eo, &crc));
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(empty.getSize(), 0u);
}

TEST(PipelineHelp, DecryptBuildersRemoveTraditionalEncryption)
{
    const std::string input = text(90000);
    PwdProtect writer;
    writer.setPassword("pw");
    u8 header[PwdProtect::kHeaderSize];
    ASSERT_TRUE(writer.makeHeader(crcOf(input), header));
    std::string body = input;
    writer.encryptBuffer(reinterpret_cast<u8*>(&body[0]), u32(body.size()));

    for (bool fromSource : {false, true}) {
        PwdProtect reader;
        reader.setPassword("pw");
        reader.initKeys();
        ASSERT_TRUE(reader.checkHeader(header, 0, crcOf(input), false));
        PipelineHelp help;
        DataBuffer out;
        OutputDataBuffer o(out);
        MemoryDataSource src;
        src.initSource(p8(body), u32(body.size()));
        ASSERT_TRUE(fromSource ? help.decryptSource(&src, &o, &reader)
                               : help.decryptMemory(p8(body), u32(body.size()), &o, &reader));
        EXPECT_TRUE(bytesOf(out) == input);
    }
}

TEST(PipelineHelp, InflateStopsAtTheEndOfTheStreamAndHandsBackWhatFollows)
{
    const std::string input = text(400000);
    DataBuffer in, packed;
    in.append(input.data(), u32(input.size()));
    ASSERT_TRUE(ZeeStream::compressMemory(in, packed, 6));
    const std::string after = "TRAILER!and the next member";
    const std::string all = bytesOf(packed) + after;

    PipelineHelp help;
    for (bool fromSource : {false, true}) {
        DataBuffer out;
        OutputDataBuffer o(out);
        PipelineHelp::InflateOutcome outcome;
        MemoryDataSource src;
        src.initSource(p8(all), u32(all.size()));
        ASSERT_TRUE(fromSource ? help.inflateSource(&src, &o, &outcome)
                               : help.inflateMemory(p8(all), u32(all.size()), &o, &outcome));
        EXPECT_TRUE(bytesOf(out) == input);
        EXPECT_EQ(outcome.bytesOut, input.size());
        EXPECT_EQ(bytesOf(outcome.unused), after);
    }

    // A damaged stream fails, and so does one that ends early.
    std::string broken = bytesOf(packed);
    broken[broken.size() / 2] ^= 0x55;
    DataBuffer out;
    OutputDataBuffer o(out);
    PipelineHelp::InflateOutcome outcome;
    EXPECT_FALSE(help.inflateMemory(p8(broken), u32(broken.size()) / 2 + 1, &o, &outcome));
    EXPECT_NE(outcome.status, DecodeStatus::Ok);
}

TEST(PipelineHelp, InflateFileLoadsSmallFilesAndStreamsLargeOnes)
{
    TempDir dir;
    for (size_t n : {size_t(1000), size_t(PipelineHelp::kStreamInflateThreshold + 50000)}) {
        // Stored blocks: the compressed file is larger than the threshold for the large input.
        const std::string input = randomText(n, u32(n));
        DataBuffer in, packed;
        in.append(input.data(), u32(input.size()));
        ASSERT_TRUE(ZeeStream::compressMemory(in, packed, 0));
        writeFileBytes(dir.file("packed"), bytesOf(packed));
        PipelineHelp help;
        DataBuffer out;
        OutputDataBuffer o(out);
        ASSERT_TRUE(help.inflateFile(dir.file("packed").c_str(), &o));
        EXPECT_TRUE(bytesOf(out) == input);
    }
}

} // namespace
