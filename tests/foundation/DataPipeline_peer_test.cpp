// Pipeline results beside python3's zlib: the CRC of a copy, deflate output inflated by zlib in
// raw mode, and zlib's raw deflate output inflated by the inflate stage.

#include "support/TestEnv.h"
#include <varnock/foundation/CrcProcessor.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataPipeline.h>
#include <varnock/foundation/DataProcessor.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/FileDataSink.h>
#include <varnock/foundation/FileDataSource.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/zip/DeflateProcessor.h>
#include <varnock/zip/InflateProcessor.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace varnock;
using varnock_test::readFileBytes;
using varnock_test::requirePeer;
using varnock_test::runCommand;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

// Random bytes mixed with runs and repeated phrases, so that every deflate block kind occurs.
std::string mixedBytes(size_t n, u32 seed)
{
    // The seed fixes the whole sequence, so a failing size or level fails again with the same
    // bytes on the next run of the build.
    std::mt19937 gen(seed);
    std::string out;
    while (out.size() < n) {
        switch (gen() % 3) {
        case 0:
            for (int i = 0; i < 500; ++i)
                out.push_back(char(gen()));
            break;
        case 1:
            out.append(size_t(gen() % 300), char(gen()));
            break;
        default:
            out.append("the stream flows from source to sink; ");
        }
    }
    // The last piece usually runs past n, so it is cut to the exact length. With n = 0 the loop is
    // skipped and the result is empty.
    out.resize(n);
    return out;
}

std::string python(const std::string& code)
{
    // The snippet goes between double quotes on the command line, so callers quote with single
    // quotes only. A nonzero exit marks the test as failed, but the output is still returned.
    std::string out;
    EXPECT_EQ(runCommand("python3 -c \"" + code + "\"", &out), 0) << code;
    // print() ends its line with a newline, which would break the comparison with "True" or with a
    // CRC in decimal.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Runs source -> stage -> file at outPath; the stage is wired and run here.
bool runToFile(DataSource& source, DataProcessor& stage, const std::string& outPath)
{
    OutputFile* output = OutputFile::createOutputFile(outPath.c_str(), nullptr);
    if (output == nullptr) return false;
    FileDataSink sink;
    sink.setOutput(output);
    stage.setSource(&source);
    // The stage is handed the address of a local sink, so after the return callers may read its
    // counters and CRC but must wire it again before another run.
    stage.setSink(&sink);
    // As the first stage it reads the source itself, and it needs an input block for that.
    stage.allocInputBuffer(DataProcessor::kInputBlockSize);
    DataPipeline pipeline;
    pipeline.addProcessor(&stage);
    const bool ok = pipeline.run(nullptr) && !sink.writeFailed();
    // Callers reopen the file by its path, so the output is closed off here, on success and on
    // failure alike.
    delete output;
    return ok;
}

} // namespace

TEST(DataPipelinePeer, CopyCrcMatchesZlib)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    // Besides empty and one-byte files, the sizes fall just below and above 60000, and the last
    // one takes many input blocks.
    for (size_t n : {size_t(0), size_t(1), size_t(59999), size_t(60001), size_t(1000003)}) {
        const std::string data = mixedBytes(n, u32(n) + 1);
        const std::string in = dir.file("in.bin");
        const std::string out = dir.file("out.bin");
        writeFileBytes(in, data);
        FileDataSource* source = FileDataSource::createFromFile(in.c_str(), nullptr);
        ASSERT_NE(source, nullptr);
        CrcProcessor crc;
        ASSERT_TRUE(runToFile(*source, crc, out)) << n;
        delete source;
        EXPECT_EQ(readFileBytes(out), data) << n;
        const std::string expected =
            python("import zlib; print(zlib.crc32(open('" + in + "', 'rb').read()))");
        // In Python 3 crc32() gives an unsigned number, so its decimal text can be compared
        // directly with that of a u32.
        EXPECT_EQ(std::to_string(crc.getCrc()), expected) << n;
    }
}

TEST(DataPipelinePeer, DeflateAndInflateAgreeWithZlib)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    const std::string in = dir.file("in.bin");
    const std::string ours = dir.file("ours.deflate");
    const std::string theirs = dir.file("theirs.deflate");
    const std::string back = dir.file("back.bin");
    for (int level : {0, 1, 6, 9}) {
        // Size and seed both move with the level: level 0 gets 400000 bytes from seed 100, level 9
        // gets 400009 bytes from seed 109.
        const std::string data = mixedBytes(400000 + size_t(level), u32(level) + 100);
        writeFileBytes(in, data);

        MemoryDataSource source;
        source.initSource(reinterpret_cast<const u8*>(data.data()), u32(data.size()));
        DeflateProcessor deflate(level);
        ASSERT_TRUE(runToFile(source, deflate, ours)) << level;
        // A window value of -15 means raw deflate, without zlib header or checksum. Since zlib
        // then has no checksum to verify, the script compares the bytes itself.
        EXPECT_EQ(python("import zlib; d = zlib.decompress(open('" + ours +
                         "', 'rb').read(), -15); "
                         "print(d == open('" +
                         in + "', 'rb').read())"),
                  "True")
            << level;
        // The deflate stage's CRC covers the bytes it reads, not the compressed ones it writes, so
        // it must equal the CRC of in.bin.
        EXPECT_EQ(python("import zlib; print(zlib.crc32(open('" + in + "', 'rb').read()))"),
                  std::to_string(deflate.getCrc()));

        // compress() may hold data back, and flush() adds the rest with the final block, so it has
        // to come second. The script prints nothing; a failure shows up through the exit code
        // checked in python().
        python("import zlib; c = zlib.compressobj(" + std::to_string(level) +
               ", zlib.DEFLATED, -15); open('" + theirs + "', 'wb').write(c.compress(open('" + in +
               "', 'rb').read()) + c.flush())");
        FileDataSource* packed = FileDataSource::createFromFile(theirs.c_str(), nullptr);
        ASSERT_NE(packed, nullptr);
        InflateProcessor inflate;
        ASSERT_TRUE(runToFile(*packed, inflate, back)) << level;
        delete packed;
        EXPECT_EQ(readFileBytes(back), data) << level;
    }
}
