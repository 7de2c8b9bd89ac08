// gzip data of more than 4 GiB: a member of 4 GiB + 1 MiB + 123 zero bytes (made as they are read,
// never held) is written to a file of a few megabytes that `gzip -t` passes and whose size
// `gzip -l` gives as the size modulo 2^32 (RFC 1952's ISIZE); decoding it writes the whole 4 GiB
// through an output file (to /dev/null, so nothing large reaches the disk), which checks its CRC-32
// and ISIZE.

#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsGzip.h>
#include <varnock/zip/Gzip.h>

#include "support/BufferText.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"
#include "support/ZeroSource.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <sstream>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

constexpr u64 kSize = (u64(1) << 32) + (1u << 20) + 123;

std::string errorsOf(ClsGzip& gz)
{
    XString text;
    gz.get_LastErrorText(text);
    return text.getUtf8();
}

TEST(GzipLarge, AMemberPastFourGiBPassesGzipAndDecodesWhole)
{
    ASSERT_TRUE(requirePeer("gzip"));
    TempDir dir;
    const std::string path = dir.file("zeros.gz");
    {
        RecordingLog log;
        std::unique_ptr<OutputFile> out(OutputFile::createOutputFile(path.c_str(), &log));
        ASSERT_TRUE(out);
        ZeroSource zeros(kSize);
        GzipHeader header;
        header.name.append("zeros");
        ASSERT_TRUE(Gzip::writeMember(header, &zeros, out.get(), nullptr, log)) << log.all();
        EXPECT_EQ(zeros.handedOut(), kSize);
    }
    EXPECT_LT(readFileBytes(path).size(), kSize / 500);

    // The peers decode the whole member (gzip -l too, for sizes past 4 GiB); they run beside
    // our own decoding.
    auto tested = std::async(std::launch::async, [&] { return runCommand("gzip -t " + path); });
    std::string listing;
    auto listed = std::async(
        std::launch::async, [&] { return runCommand("gzip -l " + path + " | tail -1", &listing); });

    // The whole member through an output file: its CRC-32 and ISIZE are checked.
    ClsGzip gz;
    XString in = xstr(path), devNull = xstr("/dev/null");
    EXPECT_TRUE(gz.UncompressFile(in, devNull)) << errorsOf(gz);

    EXPECT_EQ(tested.get(), 0);
    // "compressed uncompressed ratio name": the size agrees with ISIZE, the size modulo 2^32.
    ASSERT_EQ(listed.get(), 0);
    std::istringstream fields(listing);
    u64 compressed = 0, uncompressed = 0;
    fields >> compressed >> uncompressed;
    EXPECT_EQ(uncompressed % (u64(1) << 32), kSize % (u64(1) << 32)) << listing;
}

} // namespace
