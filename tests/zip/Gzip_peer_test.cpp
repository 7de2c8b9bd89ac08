// gzip against the gzip program and Python's gzip module, both ways: what the Gzip object writes
// passes `gzip -t`, decodes with `gzip -dc`, lists its sizes with `gzip -l` and restores its name
// and time with `gzip -N -d`; what `gzip -1` to `-9` and Python write (with a stored name)
// decodes here, also several members put together with cat. Hand-made headers (FHCRC right and
// wrong, reserved flag bits) and zero padding after the last member are taken or refused as
// `gzip -t` takes or refuses them.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/ClsGzip.h>
#include <varnock/zip/Gzip.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include "support/BufferText.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string errorsOf(ClsGzip& gz)
{
    XString text;
    gz.get_LastErrorText(text);
    return text.getUtf8();
}

std::string le32(u32 v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

u32 crcOf(const std::string& s)
{
    return ZipCRC::getCRC(reinterpret_cast<const u8*>(s.data()), u32(s.size()), nullptr);
}

// A member made by hand: flags and fields as given; with FHCRC the last two bytes of fields are
// its place, filled with the header's CRC unless wrongHeaderCrc.
std::string member(const std::string& data, u8 flags, const std::string& fields,
                   bool wrongHeaderCrc = false)
{
    std::string m = {char(0x1F), char(0x8B), char(8), char(flags)};
    m += le32(0) + std::string{char(0), char(3)} + fields;
    if (flags & 0x02) {
        m.resize(m.size() - 2);
        const u32 crc16 = (crcOf(m) & 0xFFFF) ^ (wrongHeaderCrc ? 1 : 0);
        m += std::string{char(crc16), char(crc16 >> 8)};
    }
    DataBuffer packed;
    DataBuffer in;
    in.append(data.data(), u32(data.size()));
    EXPECT_TRUE(ZeeStream::compressMemory(in, packed, 6));
    return m + bytesOf(packed) + le32(crcOf(data)) + le32(u32(data.size()));
}

std::string sample()
{
    std::string s;
    for (int i = 0; i < 30000; ++i)
        s += "gzip peer line " + std::to_string(i * 7) + "\n";
    return s + randomText(100000, 8);
}

class GzipPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("gzip"));
        ASSERT_TRUE(requirePeer("python3"));
        data = sample();
        writeFileBytes(dir.file("data.txt"), data);
    }
    TempDir dir;
    std::string data;
};

TEST_F(GzipPeer, WhatWeWriteIsReadByGzip)
{
    ASSERT_EQ(runCommand("touch -d '2020-02-03 04:05:06 UTC' " + dir.file("data.txt")), 0);
    ClsGzip gz;
    XString in = xstr(dir.file("data.txt")), out = xstr(dir.file("ours.gz"));
    ASSERT_TRUE(gz.CompressFile(in, out)) << errorsOf(gz);

    EXPECT_EQ(runCommand("gzip -t " + dir.file("ours.gz")), 0);
    std::string decoded;
    EXPECT_EQ(runCommand("gzip -dc " + dir.file("ours.gz"), &decoded), 0);
    EXPECT_TRUE(decoded == data);

    // "compressed uncompressed ratio name", with the sizes as gzip finds them.
    std::string listing;
    ASSERT_EQ(runCommand("gzip -l " + dir.file("ours.gz") + " | tail -1", &listing), 0);
    std::istringstream fields(listing);
    u64 compressed = 0, uncompressed = 0;
    fields >> compressed >> uncompressed;
    EXPECT_EQ(compressed, readFileBytes(dir.file("ours.gz")).size()) << listing;
    EXPECT_EQ(uncompressed, data.size()) << listing;

    // gzip -N restores the stored name (without directories) and time.
    ASSERT_EQ(mkdir(dir.file("restore").c_str(), 0700), 0);
    ASSERT_EQ(runCommand("cp " + dir.file("ours.gz") + " " + dir.file("restore/renamed.gz")), 0);
    ASSERT_EQ(runCommand("gzip -N -d " + dir.file("restore/renamed.gz")), 0);
    EXPECT_TRUE(readFileBytes(dir.file("restore/data.txt")) == data);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("restore/data.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, time_t(1580702706));

    // From memory, with a comment and extra data, too.
    XString comment = xstr("a comment");
    gz.put_Comment(comment);
    DataBuffer extra;
    extra.append("XY\x02\x00hi", 6);
    gz.put_ExtraData(extra);
    DataBuffer mem, packed;
    mem.append(data.data(), u32(data.size()));
    ASSERT_TRUE(gz.CompressMemory(mem, packed));
    writeFileBytes(dir.file("mem.gz"), bytesOf(packed));
    decoded.clear();
    EXPECT_EQ(runCommand("gzip -dc " + dir.file("mem.gz"), &decoded), 0);
    EXPECT_TRUE(decoded == data);
}

TEST_F(GzipPeer, WhatGzipAndPythonWriteIsReadHere)
{
    std::string expected;
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::string gzFile = dir.file("l" + std::to_string(level) + ".gz");
        ASSERT_EQ(runCommand("gzip -" + std::to_string(level) + " -c " + dir.file("data.txt") +
                             " > " + gzFile),
                  0);
        ClsGzip gz;
        XString in = xstr(gzFile);
        DataBuffer out;
        ASSERT_TRUE(gz.UncompressFileToMem(in, out)) << errorsOf(gz);
        EXPECT_TRUE(bytesOf(out) == data);
        XString name;
        gz.get_Filename(name);
        EXPECT_STREQ(name.getUtf8(), "data.txt");
        expected += data;
    }
    // All nine put together are one gzip file of nine members.
    ASSERT_EQ(runCommand("cat " + dir.file("l") + "?.gz > " + dir.file("all.gz")), 0);
    ClsGzip gz;
    XString in = xstr(dir.file("all.gz")), out = xstr(dir.file("all.txt"));
    ASSERT_TRUE(gz.UncompressFile(in, out)) << errorsOf(gz);
    EXPECT_TRUE(readFileBytes(dir.file("all.txt")) == expected);

    // Python's gzip stores the name it is given.
    const std::string script = "import gzip,sys; f=gzip.GzipFile(filename='py name.txt', "
                               "mode='wb', fileobj=open(sys.argv[1],'wb'), mtime=1234567890); "
                               "f.write(open(sys.argv[2],'rb').read()); f.close()";
    ASSERT_EQ(runCommand("python3 -c \"" + script + "\" " + dir.file("py.gz") + " " +
                         dir.file("data.txt")),
              0);
    DataBuffer packed, back;
    packed.append(readFileBytes(dir.file("py.gz")).data(),
                  u32(readFileBytes(dir.file("py.gz")).size()));
    ClsGzip pg;
    ASSERT_TRUE(pg.UncompressMemory(packed, back)) << errorsOf(pg);
    EXPECT_TRUE(bytesOf(back) == data);
    XString name;
    pg.get_Filename(name);
    EXPECT_STREQ(name.getUtf8(), "py name.txt");
}

TEST_F(GzipPeer, HeadersAndPaddingAreTakenAsGzipTakesThem)
{
    const std::string text = data.substr(0, 5000);
    const struct Case {
        const char* name;
        std::string gz;
    } cases[] = {
        {"FHCRC", member(text, 0x0A, std::string("name\0..", 7))},
        {"FHCRC after extra, name and comment",
         member(text, 0x1E, std::string("\x02\0XYname\0note\0..", 16))},
        {"wrong FHCRC", member(text, 0x0A, std::string("name\0..", 7), true)},
        {"reserved flag 0x20", member(text, 0x20, "")},
        {"reserved flag 0x40", member(text, 0x40, "")},
        {"reserved flag 0x80", member(text, 0x80, "")},
        {"one zero byte after", member(text, 0, "") + std::string(1, '\0')},
        {"a tar block of zeros after two members",
         member(text, 0, "") + member("x", 0, "") + std::string(10240, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.gz");
        writeFileBytes(path, c.gz);
        const bool gzipTakesIt = runCommand("gzip -t " + path + " 2>/dev/null") == 0;
        ClsGzip gz;
        XString in = xstr(path);
        DataBuffer out;
        EXPECT_EQ(gz.UncompressFileToMem(in, out), gzipTakesIt) << errorsOf(gz);
        DataBuffer mem;
        mem.append(c.gz.data(), u32(c.gz.size()));
        DataBuffer fromMemory;
        EXPECT_EQ(Gzip::uncompressMemory(mem, fromMemory, nullptr), gzipTakesIt);
        if (gzipTakesIt) {
            std::string decoded;
            ASSERT_EQ(runCommand("gzip -dc " + path, &decoded), 0);
            EXPECT_TRUE(bytesOf(out) == decoded);
            EXPECT_TRUE(bytesOf(fromMemory) == decoded);
        }
    }
}

} // namespace
