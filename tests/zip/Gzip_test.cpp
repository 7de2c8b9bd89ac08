// gzip data: the header the properties make, the members Gzip decodes (every member of a file
// of several, with CRC-32 and ISIZE checked), hand-made headers with every optional field, each
// field cut short, damaged trailers, trailing data, and the output file an uncompress chooses
// when none is named.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/PushbackSource.h>
#include <varnock/foundation/XString.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/platform/FileTime.h>
#include <varnock/zip/ClsGzip.h>
#include <varnock/zip/Gzip.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/RandomBytes.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Gives the four bytes least significant first, the order gzip uses for MTIME, CRC-32 and ISIZE:
// 0x01020304 becomes 04 03 02 01. Each cast keeps just the low eight bits of the shifted value.
std::string le32(u32 v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Gives a bare deflate stream without gzip header or trailer; member() puts those around it. The
// check is an EXPECT because gtest's ASSERT macros need a function that returns void, so after a
// failure the caller still goes on with whatever out holds.
std::string rawDeflate(const std::string& s)
{
    DataBuffer out;
    EXPECT_TRUE(ZeeStream::compressMemory(bufferOf(s), out, 6));
    return bytesOf(out);
}

u32 crcOf(const std::string& s)
{
    return ZipCRC::getCRC(reinterpret_cast<const u8*>(s.data()), u32(s.size()), nullptr);
}

// A member built by hand: the given flags and optional fields, then the data and its trailer.
// With FHCRC (0x02) the last two bytes of fields are its place, filled with the header's CRC.
std::string member(const std::string& data, u8 flags, const std::string& fields, u32 mtime = 0)
{
    // The ten fixed header bytes: the id 1F 8B, method 8 (deflate), the flags, four bytes of
    // MTIME, then XFL 0 and OS 3. The optional fields therefore start at offset 10, which the
    // offsets in the tests below count on.
    std::string m = {char(0x1F), char(0x8B), char(8), char(flags)};
    m += le32(mtime) + std::string{char(0), char(3)} + fields;
    // The two placeholder bytes are dropped before the CRC is taken, since FHCRC covers the header
    // bytes in front of it and not itself. It is the low half of their CRC-32, low byte first. A
    // caller that sets 0x02 must end fields with two bytes of any value, or the resize cuts into
    // the header proper.
    if (flags & 0x02) {
        m.resize(m.size() - 2);
        const u32 crc16 = crcOf(m) & 0xFFFF;
        m += std::string{char(crc16), char(crc16 >> 8)};
    }
    const u32 crc =
        ZipCRC::getCRC(reinterpret_cast<const u8*>(data.data()), u32(data.size()), nullptr);
    // CRC-32 and ISIZE both describe the data before compression. They are the last eight bytes of
    // the member, so the tests reach the CRC at size() - 8 and ISIZE at size() - 4.
    return m + rawDeflate(data) + le32(crc) + le32(u32(data.size()));
}

std::string text(int lines)
{
    std::string s;
    for (int i = 0; i < lines; ++i)
        s += "gzip line " + std::to_string(i) + "\n";
    return s;
}

std::string errorsOf(ClsGzip& gz)
{
    XString text;
    gz.get_LastErrorText(text);
    return text.getUtf8();
}

TEST(Gzip, HeaderOfTheProperties)
{
    ClsGzip gz;
    DataBuffer in = bufferOf("hello"), out;
    ASSERT_TRUE(gz.CompressMemory(in, out));
    // With no property set the flags and MTIME are zero and the header is the ten fixed bytes
    // alone, ending in OS 0B.
    EXPECT_EQ(hexSpaced(bytesOf(out), 10), "1F 8B 08 00 00 00 00 00 00 0B ");

    XString name, comment;
    name.setFromUtf8("dir/a.txt");
    comment.setFromUtf8("hi");
    gz.put_Filename(name);
    gz.put_Comment(comment);
    DataBuffer extra = bufferOf("\x01\x02");
    gz.put_ExtraData(extra);
    SYSTEMTIME t{};
    t.wYear = 2021;
    t.wMonth = 3;
    t.wDay = 4;
    t.wHour = 5;
    ASSERT_TRUE(gz.CompressMemory(in, out));
    // Flags 0x1C are FEXTRA (0x04), FNAME (0x08) and FCOMMENT (0x10). Their fields follow the
    // fixed header in that order: two bytes of extra length, two extra bytes, "a.txt" with its
    // zero and "hi" with its zero, 2 + 2 + 6 + 3 = 13 bytes. The expected string needs its
    // explicit length because it holds zero bytes.
    const std::string bytes = bytesOf(out);
    EXPECT_EQ(u8(bytes[3]), 0x1C);
    // The stored name has no directory; MTIME is LastMod once it is set.
    EXPECT_EQ(bytes.substr(10, 13), std::string("\x02\x00\x01\x02"
                                                "a.txt\0hi\0",
                                                13));
    gz.put_LastMod(t);
    // Compressing again replaces what out held: bytes 4 to 7 are the MTIME of the new member,
    // where an appended one would leave the zeros of the first in place.
    ASSERT_TRUE(gz.CompressMemory(in, out));
    EXPECT_EQ(bytesOf(out).substr(4, 4), le32(u32(systemTimeToUnixSeconds(t))));

    // A second object decodes, so the name, comment and extra data it gives come from the member's
    // header and not from the properties put above.
    ClsGzip reader;
    DataBuffer back;
    ASSERT_TRUE(reader.UncompressMemory(out, back));
    EXPECT_EQ(bytesOf(back), "hello");
    XString got;
    reader.get_Filename(got);
    EXPECT_STREQ(got.getUtf8(), "a.txt");
    reader.get_Comment(got);
    EXPECT_STREQ(got.getUtf8(), "hi");
    DataBuffer gotExtra;
    reader.get_ExtraData(gotExtra);
    EXPECT_EQ(bytesOf(gotExtra), "\x01\x02");
    // Left uninitialized, so the zero year has to be written by get_LastMod(). The member does
    // carry an MTIME, but decoding it from memory leaves the reader's LastMod unset.
    SYSTEMTIME unset;
    reader.get_LastMod(unset);
    EXPECT_EQ(unset.wYear, 0);
}

TEST(Gzip, DecodesEveryOptionalFieldAndEveryMember)
{
    const std::string a = text(3000), b = randomText(70000, 3), c = "";
    // FEXTRA starts with its length, low byte first: 06 00 stands for the six bytes "ABCDEF". The
    // length argument keeps the zero byte, at which a plain literal would end.
    const std::string extra = std::string("\x06\x00", 2) + "ABCDEF";
    // Flags 0x1E are FHCRC, FEXTRA, FNAME and FCOMMENT together, so the last member has the fields
    // in the order extra, name, comment, CRC. The bytes 12 34 and AB CD are placeholders that
    // member() replaces with the header's CRC. The third member has no data and must not end the
    // decoding.
    const std::string all =
        member(a, 0x04, extra) + member(b, 0x08 | 0x10, std::string("name\0note\0", 10), 5) +
        member(c, 0x02, "\x12\x34") + member(a, 0x1E, extra + std::string("n\0c\0\xAB\xCD", 6));
    DataBuffer out;
    RecordingLog log;
    ASSERT_TRUE(Gzip::uncompressMemory(bufferOf(all), out, &log)) << log.all();
    EXPECT_TRUE(bytesOf(out) == a + b + c + a);

    ClsGzip gz;
    DataBuffer in = bufferOf(all), fromFacade;
    ASSERT_TRUE(gz.UncompressMemory(in, fromFacade));
    EXPECT_TRUE(bytesOf(fromFacade) == a + b + c + a);
    // The property holds the extra bytes without their length prefix. The first and the last
    // member carry the same extra field, so the check holds whichever of the two the object keeps.
    DataBuffer gotExtra;
    gz.get_ExtraData(gotExtra);
    EXPECT_EQ(bytesOf(gotExtra), "ABCDEF");
}

TEST(Gzip, DamagedAndCutDataFailsWithItsReason)
{
    // Works on a copy and flips the lowest bit, so the byte is sure to differ. Used on a finished
    // member it changes the header after its CRC was computed.
    auto flipped = [](std::string m, size_t at) {
        m[at] = char(m[at] ^ 0x01);
        return m;
    };
    const std::string good = member(text(500), 0, "");
    std::string badCrc = good;
    // The first byte of the trailer, which is the low byte of the CRC-32.
    badCrc[badCrc.size() - 8] ^= 1;
    std::string badSize = good;
    // The top byte of ISIZE: the flip makes the stored size 2^24 larger than the real one, while
    // the CRC-32 still matches.
    badSize[badSize.size() - 1] ^= 1;
    struct Case {
        const char* name;
        std::string data;
        // The log line expected from Gzip::uncompressMemory, with its level prefix "E:". Null
        // means that the call must fail but its text is not checked.
        const char* memoryText;
        // The text expected from ClsGzip::UncompressMemory where it differs. Null falls back to
        // memoryText; with both null only the failure itself is checked.
        const char* streamText;
    };
    // The hand-made headers stop inside one field each. "extra length cut" has one of the two
    // length bytes, "extra cut" announces five bytes and has three, and the name and the comment
    // lack their zero byte. For the flipped members with flags 0x0A, the ten fixed bytes and
    // "name\0" put the header's CRC at offset 15, and offset 11 is the "a" of the name. Either
    // flip must give the same CRC error.
    const Case cases[] = {
        {"CRC", badCrc, "E:The gzip member's CRC-32 does not match its data", nullptr},
        {"ISIZE", badSize, "E:The gzip member's ISIZE does not match its data", nullptr},
        {"cut in the data", good.substr(0, good.size() / 2), nullptr, nullptr},
        {"cut in the trailer", good.substr(0, good.size() - 3),
         "E:Not enough data for trailing CRC32 or ISIZE", nullptr},
        {"garbage after", good + "garbage", nullptr,
         "E:The data after the gzip member is not another gzip member"},
        {"half a member after", good + good.substr(0, 12), nullptr, nullptr},
        {"bad id", "\x1F\x8C" + good.substr(2), "E:Invalid GZip ID", "E:Invalid GZip ID"},
        {"bad method", good.substr(0, 2) + "\x07" + good.substr(3),
         "E:Invalid GZip compression method", "E:Invalid GZip compression method"},
        {"nine bytes", good.substr(0, 9), "E:Gzip data too small",
         "E:Failed to get gzip signature"},
        {"extra length cut", std::string("\x1F\x8B\x08\x04\0\0\0\0\0\x03\x05", 11),
         "E:Buffer would have been overrun", "E:Failed to get extra length"},
        {"extra cut", std::string("\x1F\x8B\x08\x04\0\0\0\0\0\x03\x05\0abc", 15),
         "E:Buffer would have been overrun", "E:Failed to get extra data"},
        {"name cut", std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03name", 14),
         "E:Buffer would have been overrun", "E:Failed to get filename"},
        {"comment cut", std::string("\x1F\x8B\x08\x10\0\0\0\0\0\x03note", 14),
         "E:Buffer would have been overrun", "E:Failed to get comment"},
        {"header CRC cut", std::string("\x1F\x8B\x08\x02\0\0\0\0\0\x03\x01", 11),
         "E:Buffer would have been overrun", "E:Failed to get CRC"},
        {"reserved flag 0x20", member("abc", 0x20, ""), "E:The gzip header sets reserved flag bits",
         nullptr},
        {"reserved flag 0x80 beside FNAME", member("abc", 0x88, std::string("n\0", 2)),
         "E:The gzip header sets reserved flag bits", nullptr},
        {"header CRC wrong", flipped(member("abc", 0x0A, std::string("name\0..", 7)), 15),
         "E:The gzip header's CRC does not match the header", nullptr},
        {"header CRC of a changed name",
         flipped(member("abc", 0x0A, std::string("name\0..", 7)), 11),
         "E:The gzip header's CRC does not match the header", nullptr},
        {"zeros then garbage after", good + std::string(100, '\0') + "x", nullptr,
         "E:The data after the gzip member is not another gzip member"},
        {"zeros then a member after", good + std::string(3, '\0') + good, nullptr,
         "E:The data after the gzip member is not another gzip member"},
        {"seven trailer bytes",
         std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10) + std::string(7, '\0'),
         "E:Not enough data for trailing CRC32 or ISIZE", "E:Failed to inflate the data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer out;
        RecordingLog log;
        EXPECT_FALSE(Gzip::uncompressMemory(bufferOf(c.data), out, &log));
        if (c.memoryText) {
            EXPECT_TRUE(log.has(c.memoryText)) << log.all();
        }

        ClsGzip gz;
        DataBuffer in = bufferOf(c.data), back;
        EXPECT_FALSE(gz.UncompressMemory(in, back));
        XString errors;
        gz.get_LastErrorText(errors);
        // The error text is searched without the level prefix of the log lines, hence the + 2 that
        // skips "E:".
        const char* expected = c.streamText ? c.streamText : c.memoryText;
        if (expected) {
            EXPECT_NE(std::string(errors.getUtf8()).find(expected + 2), std::string::npos)
                << errors.getUtf8();
        }
    }
    // A header and an empty trailer is an empty member.
    DataBuffer out;
    // Flags 0, then eight zero bytes that serve as CRC-32 0 and ISIZE 0, with no deflate block
    // between them. The case "seven trailer bytes" above is the same input one byte shorter, and
    // that one must fail.
    EXPECT_TRUE(Gzip::uncompressMemory(
        bufferOf(std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10) + std::string(8, '\0')), out,
        nullptr));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(Gzip, CheckedHeaderFieldsAndZeroPaddingAreAccepted)
{
    const std::string data = text(400);
    // padded tells whether the info line about ignored zero bytes is expected; the members without
    // padding must not log it. The fields of "FHCRC after every field" are 19 bytes: the extra
    // field 4, the name 5, the comment 8 and the CRC's place 2.
    const struct Case {
        const char* name;
        std::string gz;
        std::string expected;
        bool padded;
    } cases[] = {
        {"FHCRC alone", member(data, 0x02, ".."), data, false},
        {"FHCRC after every field",
         member(data, 0x1E, std::string("\x02\0XYname\0comment\0..", 19)), data, false},
        {"FTEXT", member(data, 0x01, ""), data, false},
        {"one zero byte", member(data, 0, "") + std::string(1, '\0'), data, true},
        {"a tar block of zeros after two members",
         member(data, 0, "") + member("x", 0, "") + std::string(10240, '\0'), data + "x", true},
        // More zeros than one read block holds.
        {"200,000 zeros", member(data, 0, "") + std::string(200000, '\0'), data, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer out;
        RecordingLog log;
        EXPECT_TRUE(Gzip::uncompressMemory(bufferOf(c.gz), out, &log)) << log.all();
        EXPECT_TRUE(bytesOf(out) == c.expected);
        EXPECT_EQ(log.has("I:Zero bytes after the last gzip member are ignored"), c.padded)
            << log.all();

        // Through a file source, whose end shows only when a read finds nothing.
        TempDir dir;
        writeFileBytes(dir.file("in.gz"), c.gz);
        ClsGzip gz;
        XString in = xstr(dir.file("in.gz"));
        DataBuffer back;
        EXPECT_TRUE(gz.UncompressFileToMem(in, back)) << errorsOf(gz);
        EXPECT_TRUE(bytesOf(back) == c.expected);
    }
}

// Every member of the Gzip object that writes into memory, and Gzip::uncompressMemory, leave the
// output empty when they fail, also after the bytes of a member whose trailer is wrong (as
// extracting a Zip entry does).
TEST(Gzip, AFailureLeavesMemoryOutputsEmpty)
{
    const std::string good = member(text(2000), 0, "");
    std::string badCrc = good, badSize = good;
    badCrc[badCrc.size() - 8] ^= 1;
    // The third byte of ISIZE, so the stored size is off by 65536.
    badSize[badSize.size() - 2] ^= 1;
    // In each of these inputs the first member's deflate data is whole, so the fault lies behind
    // data that can already have been decoded. "second member's CRC" even has a complete valid
    // member in front of it.
    const struct Data {
        const char* name;
        std::string gz;
    } inputs[] = {
        {"CRC", badCrc},
        {"ISIZE", badSize},
        {"second member's CRC", good + badCrc},
        {"garbage after", good + "garbage"},
        {"cut trailer", good.substr(0, good.size() - 2)},
    };
    TempDir dir;
    using Call = bool (*)(const std::string& gz, const std::string& path, DataBuffer& out);
    // The lambdas capture nothing and so convert to the plain function pointer Call. Each one gets
    // the gzip data, a path it may write them to and the output buffer, and ignores what it has no
    // use for.
    const struct Member {
        const char* name;
        Call call;
    } members[] = {
        {"UncompressMemory",
         [](const std::string& gz, const std::string&, DataBuffer& out) {
             ClsGzip o;
             DataBuffer in = bufferOf(gz);
             return o.UncompressMemory(in, out);
         }},
        {"UncompressMemory into its input",
         [](const std::string& gz, const std::string&, DataBuffer& out) {
             ClsGzip o;
             // The buffer's earlier bytes give way to the gzip data, so that input and output are
             // one object. The failure then has to remove the input's bytes too.
             out.clear();
             out.append(gz.data(), u32(gz.size()));
             return o.UncompressMemory(out, out);
         }},
        {"UncompressFileToMem",
         [](const std::string& gz, const std::string& path, DataBuffer& out) {
             writeFileBytes(path, gz);
             ClsGzip o;
             XString in = xstr(path);
             return o.UncompressFileToMem(in, out);
         }},
        {"Gzip::uncompressMemory",
         [](const std::string& gz, const std::string&, DataBuffer& out) {
             return Gzip::uncompressMemory(bufferOf(gz), out, nullptr);
         }},
        {"UncompressFileToMem of a missing file",
         [](const std::string&, const std::string& path, DataBuffer& out) {
             ClsGzip o;
             // Nothing writes a file of this name, so the call fails before there is data to
             // decode; the output must be emptied even then.
             XString in = xstr(path + ".missing");
             return o.UncompressFileToMem(in, out);
         }},
        {"CompressFileToMem of a missing file",
         [](const std::string&, const std::string& path, DataBuffer& out) {
             ClsGzip o;
             XString in = xstr(path + ".missing");
             return o.CompressFileToMem(in, out);
         }},
    };
    for (const Member& m : members) {
        for (const Data& d : inputs) {
            SCOPED_TRACE(std::string(m.name) + ", " + d.name);
            // Starts with content, so an empty buffer afterwards shows that the call cleared it,
            // not merely that it wrote nothing.
            DataBuffer out = bufferOf("what the buffer held");
            EXPECT_FALSE(m.call(d.gz, dir.file("in.gz"), out));
            EXPECT_EQ(out.getSize(), 0u) << bytesOf(out).substr(0, 40);
        }
    }
}

// A source that hands out its bytes a few at a time (a pipe, a slow socket), so that member ends
// and headers fall at every place of a read.
class TrickleSource : public DataSource {
public:
    // stalls: at the end of the data the source hands out nothing but never ends.
    TrickleSource(const std::string& data, u32 step, bool stalls = false)
        : m_data(data), m_step(step), m_stalls(stalls)
    {
    }
    // Hands out the smallest of step, max and what is left: 10 bytes with step 4 and a large max
    // come as 4, 4 and 2. At the end it still returns true with *got = 0, so a reader has to ask
    // endOfStream() to tell the end from a pause.
    bool readBytes(u8* buffer, u32 max, u32* got) override
    {
        *got = 0;
        if (m_pos >= m_data.size()) return true;
        u32 n = m_step < max ? m_step : max;
        // The narrowing to u32 loses nothing, because the rest is smaller than n here.
        if (n > m_data.size() - m_pos) n = u32(m_data.size() - m_pos);
        std::memcpy(buffer, m_data.data() + m_pos, n);
        m_pos += n;
        *got = n;
        return countBytes(n);
    }
    // With stalls set this stays false after the last byte, while readBytes() goes on giving zero
    // bytes without an error.
    bool endOfStream() const override { return !m_stalls && m_pos >= m_data.size(); }

private:
    // A copy, so the source may be built from a temporary, as the stalled one below is from
    // substr().
    std::string m_data;
    u32 m_step;
    bool m_stalls;
    size_t m_pos = 0;
};

// readHeader() takes the first member's header and has to run first; readBody() continues on the
// same source and decodes that member's data and each member after it, later headers included.
TEST(Gzip, MembersReadInPiecesOfAnySizeDecodeTheSame)
{
    // Members of every kind of block end (stored, fixed, dynamic, empty) one after another.
    const std::string a = text(300), b = randomText(5000, 4);
    // A stored block, made by hand: BFINAL and type 0, LEN, NLEN, the bytes.
    const std::string raw = "stored bytes";
    std::string stored = {char(0x1F), char(0x8B), char(8), char(0)};
    // After MTIME, XFL and OS comes the block: the byte 1 is BFINAL with type 0, and 12 0 is LEN,
    // the length of raw, low byte first. A change of raw has to change the 12 here and in NLEN
    // below.
    stored += le32(0) + std::string{char(0), char(3)} + std::string{char(1), char(12), char(0)};
    // NLEN is the ones' complement of LEN, byte by byte; the inflater rejects a stored block in
    // which the two disagree.
    stored += std::string{char(~12), char(~0)} + raw + le32(crcOf(raw)) + le32(u32(raw.size()));
    std::string many;
    // Sizes from 0 to under 700 bytes: i = 0 gives an empty member, i = 1 gives 37 bytes, i = 19
    // gives 703 % 700 = 3. The seed i + 10 differs for each i. The loop that builds expected below
    // must use the same two expressions.
    for (u32 i = 0; i < 60; ++i)
        many += member(randomText(i * 37 % 700, i + 10), 0, "");
    const std::string all = member(a, 0x08, std::string("n\0", 2)) + member("", 0, "") + stored +
                            member("x", 0x02, "..") + member(b, 0, "") + member(a, 0, "") + many +
                            std::string(5, '\0');
    // A step of 1 splits each field of more than one byte; 7, 8 and 9 lie around the trailer's
    // eight bytes; 1000 can take in several of the small members at once.
    for (u32 step : {1u, 2u, 3u, 7u, 8u, 9u, 13u, 64u, 1000u}) {
        SCOPED_TRACE(step);
        TrickleSource trickle(all, step);
        PushbackSource src(&trickle);
        GzipHeader h;
        RecordingLog log;
        DataBuffer out;
        OutputDataBuffer o(out);
        ASSERT_TRUE(Gzip::readHeader(src, h, false, log)) << log.all();
        EXPECT_TRUE(Gzip::readBody(src, &o, nullptr, log)) << log.all();
        // The empty member and the five zero bytes at the end add nothing.
        std::string expected = a + raw + "x" + b + a;
        for (u32 i = 0; i < 60; ++i)
            expected += randomText(i * 37 % 700, i + 10);
        EXPECT_TRUE(bytesOf(out) == expected);
    }
    // A source that stops handing out bytes without ending fails the call instead of hanging it,
    // after a member and inside one.
    for (size_t cut : {all.size() - 5, all.size(), size_t(100)}) {
        // size() - 5 stalls right behind the last trailer, size() behind the zero padding, and 100
        // within the first member's deflate data. In the first two cases all data is decoded, but
        // without an end of the stream another member could still follow, so the call may not
        // report success.
        SCOPED_TRACE(cut);
        TrickleSource stalled(all.substr(0, cut), 64, true);
        PushbackSource src(&stalled);
        GzipHeader h;
        RecordingLog log;
        DataBuffer out;
        OutputDataBuffer o(out);
        ASSERT_TRUE(Gzip::readHeader(src, h, false, log)) << log.all();
        EXPECT_FALSE(Gzip::readBody(src, &o, nullptr, log));
        EXPECT_TRUE(log.has("E:Failed to read the gzip data")) << log.all();
    }
}

TEST(Gzip, ALyingSizeDecidesNoAllocation)
{
    std::string lying = member("abc", 0, "");
    // Overwrites ISIZE, the last four bytes, with a size 16 bytes short of 4 GiB, while the member
    // holds three bytes.
    lying.replace(lying.size() - 4, 4, le32(0xFFFFFFF0u));
    DataBuffer out;
    RecordingLog log;
    EXPECT_FALSE(Gzip::uncompressMemory(bufferOf(lying), out, &log));
    // The buffer may grow with the bytes decoded but not with the size the trailer claims. The
    // mismatch is then found once the data has been decoded.
    EXPECT_LT(out.getCapacity(), 100000u);
    EXPECT_TRUE(log.has("E:The gzip member's ISIZE does not match its data")) << log.all();
}

TEST(Gzip, CompressMemoryIsARawDeflateStream)
{
    const std::string data = text(1000);
    DataBuffer in = bufferOf(data), out;
    ASSERT_TRUE(Gzip::compressMemory(in, out));
    DataBuffer back;
    // compressMemory() writes neither header nor trailer, so both are added here: the first ten
    // bytes of an empty member are a plain header, and CRC-32 and ISIZE are computed from in,
    // which must still hold the uncompressed data.
    ASSERT_TRUE(Gzip::uncompressMemory(
        bufferOf(member("", 0, "").substr(0, 10) + bytesOf(out) +
                 le32(ZipCRC::getCRC(in.getData2(), in.getSize(), nullptr)) + le32(in.getSize())),
        back, nullptr));
    EXPECT_TRUE(bytesOf(back) == data);
    // Into the input's own buffer.
    DataBuffer same = bufferOf(data);
    // With input and output in one buffer the result has to be the same bytes as with two, so no
    // input may be overwritten before it was compressed.
    ASSERT_TRUE(Gzip::compressMemory(same, same));
    EXPECT_TRUE(bytesOf(same) == bytesOf(out));
}

// Runs each test with a fresh temporary directory as the working directory, so a file whose name
// the library chooses itself lands there. The working directory belongs to the whole process, so
// these tests cannot share it with others running in parallel threads.
class GzipFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        saved = buffer;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    // Runs before the fixture's members are destroyed, so the process has left the directory by
    // the time dir goes away.
    void TearDown() override { ASSERT_EQ(chdir(saved.c_str()), 0); }

    TempDir dir;
    std::string saved;
};

TEST_F(GzipFiles, AnUncompressWithoutOutputNameChoosesOne)
{
    const std::string data = text(100);
    struct Case {
        const char* input;
        std::string gz;
        // written is the file that must appear; filename is what the Filename property must give
        // afterwards. They differ where the stored name has directories or cannot be used.
        const char* written;
        const char* filename;
    };
    // Of a stored name the last part counts, with backslashes as separators too, while the
    // property keeps the whole name. "a/.." ends in "..", which names no file, so the input's name
    // without .gz is taken, as when no name is stored. The suffix matches in either case of
    // letters. An input without it gives ungzip.dat, which then shows in the property as well.
    const Case cases[] = {
        {"stored.gz", member(data, 0x08, std::string("..\\dir\\x.txt\0", 13)), "x.txt",
         "..\\dir\\x.txt"},
        {"dots.gz", member(data, 0x08, std::string("a/..\0", 5)), "dots", "a/.."},
        {"data.gz", member(data, 0, ""), "data", ""},
        {"DATA.GZ", member(data, 0, ""), "DATA", ""},
        {"data.bin", member(data, 0, ""), "ungzip.dat", "ungzip.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        writeFileBytes(dir.file(c.input), c.gz);
        ClsGzip gz;
        XString in, out;
        in.setFromUtf8(dir.file(c.input).c_str());
        ASSERT_TRUE(gz.UncompressFile(in, out)) << errorsOf(gz);
        // The working directory is also the input's directory here, so the check holds for an
        // output placed in either.
        EXPECT_TRUE(readFileBytes(dir.file(c.written)) == data);
        XString name;
        gz.get_Filename(name);
        EXPECT_STREQ(name.getUtf8(), c.filename);
        unlink(dir.file(c.written).c_str());
    }
}

TEST_F(GzipFiles, TheStoredTimeStampsTheOutputFile)
{
    const std::string data = text(10);
    // MTIME 0 means that no time is stored, so the output keeps the time at which it was written.
    // 1234567890 lies in 2009 and cannot be mistaken for that.
    for (u32 mtime : {0u, 1234567890u}) {
        writeFileBytes(dir.file("in.gz"), member(data, 0, "", mtime));
        ClsGzip gz;
        XString in, out;
        in.setFromUtf8(dir.file("in.gz").c_str());
        out.setFromUtf8(dir.file("out.txt").c_str());
        ASSERT_TRUE(gz.UncompressFile(in, out)) << errorsOf(gz);
        struct stat st {};
        ASSERT_EQ(stat(dir.file("out.txt").c_str(), &st), 0);
        if (mtime != 0) {
            EXPECT_EQ(st.st_mtime, time_t(mtime));
        } else {
            // 1600000000 lies in September 2020, so a file stamped by a current clock is later.
            EXPECT_GT(st.st_mtime, time_t(1600000000));
        }
    }
    // The same file as input and output is refused before it is truncated.
    ClsGzip gz;
    XString in;
    in.setFromUtf8(dir.file("in.gz").c_str());
    EXPECT_FALSE(gz.UncompressFile(in, in));
    EXPECT_FALSE(gz.CompressFile(in, in));
    // The ten fixed header bytes alone would not pass: the file must still hold more than a
    // header.
    EXPECT_GT(readFileBytes(dir.file("in.gz")).size(), 10u);
}

// The names in the test directory, sorted.
std::string listing(const std::string& dir)
{
    std::string out;
    // -A lists names that start with a dot as well, so a hidden temporary file left behind would
    // show up.
    runCommand("ls -A " + dir, &out);
    return out;
}

TEST_F(GzipFiles, AFailedWriteLeavesWhatTheOutputNameHeldBefore)
{
    const std::string data = text(200);
    std::string cut = member(data, 0, "");
    // Half the length ends within the deflate data, so this input fails while inflating; badCrc
    // fails only after its data has been decoded.
    cut.resize(cut.size() / 2);
    std::string badCrc = member(data, 0, "");
    badCrc[badCrc.size() - 8] ^= 1;
    writeFileBytes(dir.file("cut.gz"), cut);
    writeFileBytes(dir.file("badcrc.gz"), badCrc);
    writeFileBytes(dir.file("out.txt"), "before");
    ASSERT_EQ(chmod(dir.file("out.txt").c_str(), 0640), 0);
    // Taken once all inputs and the old output exist, and compared after each failed call; a
    // new.txt or a leftover temporary file changes it.
    const std::string names = listing(dir.path());
    for (const char* input : {"cut.gz", "badcrc.gz"}) {
        for (const char* output : {"out.txt", "new.txt"}) {
            SCOPED_TRACE(std::string(input) + " to " + output);
            ClsGzip gz;
            XString in, out;
            in.setFromUtf8(dir.file(input).c_str());
            out.setFromUtf8(dir.file(output).c_str());
            EXPECT_FALSE(gz.UncompressFile(in, out));
            DataBuffer bytes;
            // The same cut member in each round, whatever input names, so decoding from memory to
            // a file is held to the same rule.
            bytes.append(cut.data(), u32(cut.size()));
            EXPECT_FALSE(gz.UncompressMemToFile(bytes, out));
            // Nothing new, no temporary file, the old file as it was.
            EXPECT_EQ(listing(dir.path()), names);
            EXPECT_EQ(readFileBytes(dir.file("out.txt")), "before");
        }
    }
    // A whole member replaces the file and keeps its permission bits.
    ClsGzip gz;
    XString in, out;
    writeFileBytes(dir.file("good.gz"), member(data, 0, ""));
    in.setFromUtf8(dir.file("good.gz").c_str());
    out.setFromUtf8(dir.file("out.txt").c_str());
    ASSERT_TRUE(gz.UncompressFile(in, out)) << errorsOf(gz);
    EXPECT_TRUE(readFileBytes(dir.file("out.txt")) == data);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Through a symbolic link the file it leads to is replaced; the link stays.
    ASSERT_EQ(symlink("out.txt", dir.file("link.txt").c_str()), 0);
    XString toLink, packed;
    toLink.setFromUtf8(dir.file("link.txt").c_str());
    packed.setFromUtf8(dir.file("out.txt").c_str());
    // Compresses good.gz once more, so out.txt, reached through the link, goes from text to a gzip
    // member and must start with 1F 8B.
    ASSERT_TRUE(gz.CompressFile(in, toLink)) << errorsOf(gz);
    struct stat link {};
    // lstat() looks at the link itself, where stat() would follow it and report a regular file in
    // either case.
    ASSERT_EQ(lstat(dir.file("link.txt").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(readFileBytes(dir.file("out.txt")).substr(0, 2), "\x1f\x8b");
}

TEST_F(GzipFiles, AStoredNameNeverReplacesAFile)
{
    const std::string data = text(20);
    writeFileBytes(dir.file("in.gz"), member(data, 0x08, std::string("x.txt\0", 6)));
    writeFileBytes(dir.file("victim"), "keep");
    for (bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "a link of the stored name" : "a file of the stored name");
        // Finds nothing in the first round, which does no harm. In the second it removes the file
        // of the first, because symlink() fails on a name that exists.
        unlink(dir.file("x.txt").c_str());
        if (asLink) {
            ASSERT_EQ(symlink("victim", dir.file("x.txt").c_str()), 0);
        } else {
            writeFileBytes(dir.file("x.txt"), "mine");
        }
        ClsGzip gz;
        XString in, none;
        // none stays empty, so the output name comes from the member, x.txt. A caller's own choice
        // of name may replace a file, as the test before shows; a name taken from the data may
        // not.
        in.setFromUtf8(dir.file("in.gz").c_str());
        EXPECT_FALSE(gz.UncompressFile(in, none));
        EXPECT_NE(errorsOf(gz).find("Failed to open output file."), std::string::npos);
        // For the link this reads through to victim, so "keep" shows that the link was neither
        // replaced nor written through.
        EXPECT_EQ(readFileBytes(dir.file("x.txt")), asLink ? "keep" : "mine");
        EXPECT_EQ(readFileBytes(dir.file("victim")), "keep");
    }
}

TEST_F(GzipFiles, DevicesAndFifosAreWrittenInPlaceAndAFailureIsReported)
{
    // Random bytes hardly compress, so the member stays near 300,000 bytes, more than a pipe holds
    // by default. The writer therefore depends on the reader to finish.
    const std::vector<u8> noise = randomBytes(300000, 7);
    const std::string data(noise.begin(), noise.end());
    writeFileBytes(dir.file("in.bin"), data);
    ClsGzip gz;
    XString in, out;
    in.setFromUtf8(dir.file("in.bin").c_str());
    struct Case {
        const char* device;
        bool ok;
    };
    // On Linux each write to /dev/full fails as on a full disk, and /dev/null takes everything.
    for (const Case& c : {Case{"/dev/full", false}, Case{"/dev/null", true}}) {
        SCOPED_TRACE(c.device);
        out.setFromUtf8(c.device);
        EXPECT_EQ(gz.CompressFile(in, out), c.ok) << errorsOf(gz);
        struct stat st {};
        ASSERT_EQ(stat(c.device, &st), 0);
        // The device node must still be there: an output made as a temporary file and renamed over
        // the name would have left a regular file.
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    out.setFromUtf8(fifo.c_str());
    // Without a reader the write fails at once instead of waiting for one.
    EXPECT_FALSE(gz.CompressFile(in, out));
    // A reader that takes everything gets the whole member; one that leaves early fails the
    // write, and the process lives on.
    for (size_t keep : {size_t(0), size_t(10)}) {
        SCOPED_TRACE(keep == 0 ? "reader to the end" : "reader that leaves");
        // O_NONBLOCK lets this open return without a writer. It comes before the thread and the
        // compressor start, so the writer is sure to find a reader.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        std::string received;
        std::thread drain([&] {
            char buf[4096];
            for (;;) {
                // Waits for data or for the writer to close. Without the poll a read before the
                // writer has opened the FIFO would return 0 and look like the end. The timeout
                // keeps a stuck writer from hanging the test.
                pollfd p{reader, POLLIN, 0};
                if (poll(&p, 1, 10000) <= 0) break;
                const ssize_t n = read(reader, buf, sizeof buf);
                if (n <= 0) break;
                received.append(buf, size_t(n));
                // Leaves after the first read of ten bytes or more. Closing the last reader makes
                // the writer's next write fail with EPIPE and raise SIGPIPE, whose default action
                // would end the process.
                if (keep != 0 && received.size() >= keep) break;
            }
            close(reader);
        });
        EXPECT_EQ(gz.CompressFile(in, out), keep == 0) << errorsOf(gz);
        // received belongs to the thread until the join; it may be read only after it.
        drain.join();
        if (keep == 0) {
            DataBuffer packed, back;
            packed.append(received.data(), u32(received.size()));
            ASSERT_TRUE(gz.UncompressMemory(packed, back)) << errorsOf(gz);
            EXPECT_TRUE(bytesOf(back) == data);
        }
    }
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(GzipFiles, AnInputThatChangesWhileItIsCompressedFails)
{
    // The member goes into a FIFO that is not read until the input was cut: the compressor is
    // held at the pipe's capacity, far before the cut.
    const std::vector<u8> noise = randomBytes(4000000, 9);
    writeFileBytes(dir.file("in.bin"), std::string(noise.begin(), noise.end()));
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::thread cutThenDrain([&] {
        // The first output byte shows that the compressor has opened the input and is at work. The
        // pause that follows gives it time to fill the pipe and block there.
        pollfd p{reader, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0);
        usleep(200000);
        // The cut leaves 1,000,000 of 4,000,000 bytes. The blocked compressor has read far less,
        // since random data fills the pipe about as fast as it is read, so it meets the early end
        // later, in the middle of its reading.
        ASSERT_EQ(truncate(dir.file("in.bin").c_str(), 1000000), 0);
        char buf[65536];
        // Draining releases the compressor, which then runs into the shortened file. The loop ends
        // when the writer closes the FIFO or nothing comes for ten seconds.
        for (;;) {
            p = pollfd{reader, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || read(reader, buf, sizeof buf) <= 0) break;
        }
        close(reader);
    });
    ClsGzip gz;
    XString in, out;
    in.setFromUtf8(dir.file("in.bin").c_str());
    out.setFromUtf8(fifo.c_str());
    EXPECT_FALSE(gz.CompressFile(in, out));
    cutThenDrain.join();
    EXPECT_NE(errorsOf(gz).find("The input file changed while it was read"), std::string::npos)
        << errorsOf(gz);
}

} // namespace
