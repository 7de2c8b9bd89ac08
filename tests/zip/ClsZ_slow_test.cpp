// Unix compress data of more than 4 GiB: 4 GiB + 1 MiB + 123 zero bytes (made as they are read,
// never held) compress to a small .Z file that `gzip -dc` decodes to exactly that many bytes, and
// decompressing it here writes the whole 4 GiB through an output file (to /dev/null, so nothing
// large reaches the disk).

#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZ.h>

#include "support/BufferText.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"
#include "support/ZeroSource.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

constexpr u64 kSize = (u64(1) << 32) + (1u << 20) + 123;

TEST(ClsZLarge, DataPastFourGiBCompressesAndDecodesWhole)
{
    ASSERT_TRUE(requirePeer("gzip"));
    ASSERT_TRUE(requirePeer("wc"));
    TempDir dir;
    const std::string path = dir.file("zeros.Z");
    {
        RecordingLog log;
        std::unique_ptr<OutputFile> out(OutputFile::createOutputFile(path.c_str(), &log));
        ASSERT_TRUE(out);
        ZeroSource zeros(kSize);
        ASSERT_EQ(ClsZ::lzwCompress(&zeros, out.get(), &log), 0) << log.all();
        EXPECT_EQ(zeros.handedOut(), kSize);
    }
    EXPECT_LT(readFileBytes(path).size(), kSize / 500);

    // The peer counts what it decodes, beside our own decoding.
    std::string count;
    auto counted = std::async(std::launch::async,
                              [&] { return runCommand("gzip -dc " + path + " | wc -c", &count); });

    ClsZ z;
    XString in = xstr(path), devNull = xstr("/dev/null");
    EXPECT_TRUE(z.UncompressFile(in, devNull));

    ASSERT_EQ(counted.get(), 0);
    EXPECT_EQ(std::stoull(count), kSize);
}

} // namespace
