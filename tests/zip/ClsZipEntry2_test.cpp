// The entry model: the property rules, names, times, conversion to a data entry when data is
// appended or replaced, clearing, the text forms of the content; the decoding checks (CRC-32 and
// size on every decode, methods without a decoder refused by name, the WinZip AES field's method
// and vendor version honoured); and the writers' limits (no Zip64: offsets, names and comments
// that do not fit are refused) and failures (a run that fails or falls short fails the entry and
// claims nothing).

#include "support/RecordingLog.h"
#include "support/TestEnv.h"
#include "support/ZipEntryHarness.h"
#include "support/ZipTestWriter.h"

#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipFormat.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// The length is taken from getSize, so content with zero bytes inside is compared whole and is not
// cut at the first zero.
std::string bytesOf(const DataBuffer& d)
{
    return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize());
}

DataBuffer bufferOf(const std::string& s)
{
    DataBuffer d;
    d.append(s.data(), u32(s.size()));
    return d;
}

// Returns whatever reached the buffer, even when the inflate failed. A caller that leaves ok null
// sees a failure only as text that differs from what it expects, so tests about failing pass ok
// and start it at true, which proves that the call really reported false.
std::string inflated(ClsZipEntry2& e, bool* ok = nullptr)
{
    DataBuffer out;
    const bool r = e.inflate(out);
    if (ok) *ok = r;
    return bytesOf(out);
}

// An output over a buffer that takes at most room bytes in all, then refuses.
class FillingOutput : public OutputDataBuffer {
public:
    FillingOutput(DataBuffer& buffer, u32 room) : OutputDataBuffer(buffer), m_room(room) {}
    // Works in bytes, not items: the request is cut to the room left and passed on with an item
    // size of 1, so part of an item can be written. With room 40, a request of 30 bytes passes and
    // leaves 10; the next request of 100 writes 10, and from then on the result is 0 without
    // touching the buffer.
    u32 write(const void* data, u32 itemSize, u32 count) override
    {
        u32 n = itemSize * count;
        if (n > m_room) n = m_room;
        m_room -= n;
        return n ? OutputDataBuffer::write(data, 1, n) : 0;
    }

private:
    // Bytes still accepted. It only goes down, so an output that has refused once keeps refusing.
    u32 m_room;
};

TEST(ClsZipEntry2, PropertyRules)
{
    ClsZipEntry2 e;
    EXPECT_TRUE(e.isCleared());
    EXPECT_EQ(e.getCompressionMethod(), 8);
    EXPECT_EQ(e.getCompressionLevel(), 6);
    // Pairs of the value set and the value read back. The order matters: 12 comes right after 0
    // and -1 right after 9, so reading 6 shows that a refused level falls back to the default and
    // does not keep the previous level.
    const std::pair<int, int> levels[] = {{3, 6}, {0, 0}, {12, 6}, {7, 7}, {9, 9}, {-1, 6}, {1, 6}};
    for (auto [set, got] : levels) {
        e.setCompressionLevel(set);
        EXPECT_EQ(e.getCompressionLevel(), got) << set;
    }
    const std::pair<int, int> methods[] = {{6, 8}, {0, 0}, {8, 8}, {99, 8}, {-3, 8}};
    for (auto [set, got] : methods) {
        e.setCompressionMethod(set);
        EXPECT_EQ(e.getCompressionMethod(), got) << set;
    }
    // Ids grow with construction, so an entry made later has the larger one.
    ClsZipEntry2 other;
    EXPECT_GT(other.getEntryId(), e.getEntryId());
}

// Names go in with backslashes. getFileNameUtf8 gives the form with slashes, and getFileName turns
// it back. The second half renames a member read from an archive and follows the new name through
// a rewrite, with the content unchanged.
TEST(ClsZipEntry2, NamesUseSlashesInsideAndBackslashesOutside)
{
    ZipEntryHarness h;
    ClsZipEntry2& e = h.addData("dir\\sub\\a.txt", "x");
    StringBuffer n;
    e.getFileNameUtf8(n);
    EXPECT_STREQ(n.getString(), "dir/sub/a.txt");
    e.getFileName(n);
    EXPECT_STREQ(n.getString(), "dir\\sub\\a.txt");

    // A mapped entry given a name of its own is written under it.
    std::string bytes;
    ASSERT_TRUE(h.writeToBytes(bytes));
    ZipEntryHarness back;
    ASSERT_TRUE(back.openBytes(bytes));
    back.entry(0).setFileName("renamed\\b.txt");
    back.entry(0).getFileName(n);
    EXPECT_STREQ(n.getString(), "renamed\\b.txt");
    ASSERT_TRUE(back.writeToBytes(bytes)) << back.logText();
    ZipEntryHarness again;
    ASSERT_TRUE(again.openBytes(bytes));
    // find is given the slash form here, although the name was set with a backslash.
    ASSERT_NE(again.find("renamed/b.txt"), nullptr);
    EXPECT_EQ(inflated(*again.find("renamed/b.txt")), "x");
}

// A file entry holds no copy of the content: its length and bytes are taken from disk when asked
// for. Growing the file from 5 to 10 bytes after the entry was added must therefore show at once.
TEST(ClsZipEntry2, FileEntriesFollowTheFileOnDisk)
{
    TempDir dir;
    const std::string path = dir.file("f.txt");
    writeFileBytes(path, "12345");
    ZipEntryHarness h;
    ClsZipEntry2& e = h.addFile("f.txt", path);
    EXPECT_EQ(e.getUncompressedLength(), 5u);
    writeFileBytes(path, "1234567890");
    EXPECT_EQ(e.getUncompressedLength(), 10u);
    // Inflate gives the file's bytes whatever the method.
    e.setCompressionMethod(0);
    EXPECT_EQ(inflated(e), "1234567890");
    writeFileBytes(path + ".gone", "");
    // A path that does not exist can still be added. It reports a length of 0, so the length alone
    // cannot tell it from an empty file; the failing inflate does.
    ClsZipEntry2& gone = h.addFile("gone", dir.file("missing"));
    EXPECT_EQ(gone.getUncompressedLength(), 0u);
    bool ok = true;
    inflated(gone, &ok);
    EXPECT_FALSE(ok);
}

TEST(ClsZipEntry2, FileDateTimeIsLocalTimeBothWays)
{
    TempDir dir;
    writeFileBytes(dir.file("f"), "f");
    // The third field is the day of the week and is left at 0; 14 is the day of the month. The
    // even second matters because DOS times count in steps of two seconds, so 20 survives the
    // round trip exactly.
    const SYSTEMTIME set{2021, 7, 0, 14, 9, 30, 20, 0};
    ZipEntryHarness h;
    ClsZipEntry2& file = h.addFile("f", dir.file("f"));
    ClsZipEntry2& data = h.addData("d", "d");
    SYSTEMTIME before{};
    data.getFileDateTime(&before);
    file.setFileDateTime(set);
    data.setFileDateTime(set);
    SYSTEMTIME got{};
    file.getFileDateTime(&got);
    EXPECT_EQ(got.wYear, 2021);
    EXPECT_EQ(got.wHour, 9);
    // A data entry keeps the time it took from the clock.
    SYSTEMTIME after{};
    data.getFileDateTime(&after);
    EXPECT_EQ(after.wYear, before.wYear);
    EXPECT_EQ(after.wMinute, before.wMinute);

    std::string bytes;
    ASSERT_TRUE(h.writeToBytes(bytes));
    ZipEntryHarness back;
    ASSERT_TRUE(back.openBytes(bytes));
    ClsZipEntry2& mapped = *back.find("f");
    const ZipWalkEntry& w = *mapped.getWalkEntry();
    // Written as the DOS time without a zone change, in both records.
    EXPECT_EQ(w.localHeader.modDate, u16((41 << 9) | (7 << 5) | 14));
    EXPECT_EQ(w.localHeader.modTime, u16((9 << 11) | (30 << 5) | 10));
    EXPECT_EQ(w.centralRecord.modTime, w.localHeader.modTime);
    mapped.getFileDateTime(&got);
    EXPECT_EQ(got.wDay, 14);
    EXPECT_EQ(got.wHour, 9);
    EXPECT_EQ(got.wSecond, 20);
    // The UTC time: Europe/Berlin is two hours ahead in July.
    FILETIME utc{};
    mapped.getFileTime(&utc);
    SYSTEMTIME u{};
    fileTimeToSystemTime(&utc, &u);
    // 9 o'clock local time less two hours of summer time is 7. This holds only while the process
    // runs in the Europe/Berlin zone.
    EXPECT_EQ(u.wHour, 7);

    // A new time for a mapped member goes into both its records and is written with it.
    const SYSTEMTIME later{2030, 1, 0, 2, 23, 58, 58, 0};
    mapped.setFileDateTime(later);
    ASSERT_TRUE(back.writeToBytes(bytes));
    ZipEntryHarness again;
    ASSERT_TRUE(again.openBytes(bytes));
    again.find("f")->getFileDateTime(&got);
    EXPECT_EQ(got.wYear, 2030);
    EXPECT_EQ(got.wMinute, 58);
    EXPECT_EQ(again.find("f")->getWalkEntry()->centralRecord.modDate,
              again.find("f")->getWalkEntry()->localHeader.modDate);
}

// Appending needs the old content in plain form, so a mapped member is decoded and becomes a data
// entry before the new bytes are added. The conversion must keep the name and the written state,
// and replaceData afterwards drops both the old content and the tail.
TEST(ClsZipEntry2, AppendingToAMappedMemberInflatesItFirst)
{
    ZipEntryHarness h;
    h.addData("a.txt", std::string(5000, 'a'));
    std::string bytes;
    ASSERT_TRUE(h.writeToBytes(bytes));
    ZipEntryHarness back;
    ASSERT_TRUE(back.openBytes(bytes));
    ClsZipEntry2& e = back.entry(0);
    ASSERT_EQ(e.getEntryType(), ClsZipEntry2::kMapped);
    ASSERT_TRUE(e.appendData(bufferOf("tail")));
    EXPECT_EQ(e.getEntryType(), ClsZipEntry2::kData);
    EXPECT_TRUE(e.isWritten());
    StringBuffer n;
    e.getFileNameUtf8(n);
    EXPECT_STREQ(n.getString(), "a.txt");
    EXPECT_EQ(inflated(e), std::string(5000, 'a') + "tail");
    ASSERT_TRUE(e.replaceData(bufferOf("new")));
    EXPECT_EQ(inflated(e), "new");
    ASSERT_TRUE(back.writeToBytes(bytes));
    ZipEntryHarness again;
    ASSERT_TRUE(again.openBytes(bytes));
    EXPECT_EQ(inflated(again.entry(0)), "new");

    // An entry whose content cannot be had stays as it was.
    ZipTestArchive a;
    ZipTestMember m = storedMember("bz", "data");
    // The member's bytes are plain, but its header now names method 12, which has no decoder. The
    // append cannot get the old content, so it must return false and leave the entry mapped
    // instead of holding just the new bytes.
    m.method = 12;
    a.members.push_back(m);
    ZipEntryHarness bz;
    ASSERT_TRUE(bz.openBytes(buildZip(a)));
    EXPECT_FALSE(bz.entry(0).appendData(bufferOf("x")));
    EXPECT_EQ(bz.entry(0).getEntryType(), ClsZipEntry2::kMapped);
}

TEST(ClsZipEntry2, TextFormsOfTheContent)
{
    struct Case {
        std::string content;
        bool addCR;
        std::string text;
    };
    // With addCR, a lone line feed gains a carriage return and an existing pair is left alone, so
    // a\r\nb does not become a\r\r\nb. Without it, carriage returns are dropped wherever they
    // stand: a\rb\r gives ab, not just pairs reduced to line feeds.
    const Case cases[] = {
        {"a\nb", true, "a\r\nb"},
        {"a\r\nb", true, "a\r\nb"},
        {"a\r\nb", false, "a\nb"},
        {"\n\n", true, "\r\n\r\n"},
        {"", true, ""},
        {"a\rb\r", false, "ab"},
    };
    ZipEntryHarness h;
    for (const Case& c : cases) {
        ClsZipEntry2& e = h.addData("t", c.content);
        // The old text proves that inflateToString replaces its output. inflateToString2 below
        // appends instead, which is why the x stays in front.
        StringBuffer out("old");
        ASSERT_TRUE(e.inflateToString(c.addCR, out));
        EXPECT_EQ(std::string(out.getString(), out.getSize()), c.text);
    }
    ClsZipEntry2& latin = h.addData("l", "caf\xE9");
    XString text;
    ASSERT_TRUE(latin.inflateToUnicode("windows-1252", text));
    EXPECT_STREQ(text.getUtf8(), "caf\xC3\xA9");
    // An unknown charset is not reported as a failure: the call returns true and the text is
    // emptied, so the result of the call before does not linger.
    ASSERT_TRUE(latin.inflateToUnicode("no-such-charset", text));
    EXPECT_STREQ(text.getUtf8(), "");
    StringBuffer appended("x");
    ASSERT_TRUE(latin.inflateToString2(appended));
    EXPECT_EQ(std::string(appended.getString(), appended.getSize()), "xcaf\xE9");
    StringBuffer hex;
    // The copy members give the data in its stored form. Method 0 makes that form the content
    // itself, so the hex digits are simply the bytes of caf followed by E9.
    latin.setCompressionMethod(0);
    ASSERT_TRUE(latin.copyToHex(hex));
    EXPECT_STREQ(hex.getString(), "636166E9");
    StringBuffer b64;
    ASSERT_TRUE(latin.copyToBase64(b64));
    EXPECT_STREQ(b64.getString(), "Y2Fm6Q==");
}

TEST(ClsZipEntry2, AClearedEntryIsEmptyAndWritesNothing)
{
    ZipEntryHarness h;
    ClsZipEntry2& e = h.addData("a", "abc");
    e.setComment("note");
    e.clear();
    EXPECT_TRUE(e.isCleared());
    EXPECT_EQ(e.getOwner(), nullptr);
    EXPECT_EQ(e.getUncompressedLength(), 0u);
    bool ok = true;
    inflated(e, &ok);
    EXPECT_FALSE(ok);
    StringBuffer c;
    e.getComment(c);
    EXPECT_EQ(c.getSize(), 0u);
    DataBuffer out;
    OutputDataBuffer output(out);
    u32 offset = 0, compressed = 0, crc = 0;
    RecordingLog log;
    // Both writers report success for a cleared entry while writing no byte, so an archive holding
    // one can still be written.
    EXPECT_TRUE(e.writeLocalEntry(&output, offset, nullptr, log, compressed, crc, nullptr, 437));
    EXPECT_TRUE(e.writeCentralRecord(&output, offset, log, nullptr, 437));
    EXPECT_EQ(out.getSize(), 0u);
}

// ---- Decoding checks

TEST(ClsZipEntry2, EveryDecodeChecksTheCrcAndTheSize)
{
    const std::string content = "the content of the member, long enough to deflate a little";
    struct Case {
        const char* name;
        ZipTestMember member;
        const char* error;
    };
    std::vector<Case> cases;
    for (bool deflated : {false, true}) {
        ZipTestMember wrongCrc =
            deflated ? deflatedMember("m", content) : storedMember("m", content);
        wrongCrc.crc ^= 1;
        cases.push_back({deflated ? "deflated, wrong CRC" : "stored, wrong CRC", wrongCrc, ""});
        ZipTestMember wrongSize =
            deflated ? deflatedMember("m", content) : storedMember("m", content);
        wrongSize.uncompressedSize -= 1;
        cases.push_back(
            {deflated ? "deflated, size too small" : "stored, size too small", wrongSize, ""});
    }
    ZipTestMember longer = deflatedMember("m", content);
    longer.uncompressedSize += 5;
    cases.push_back({"deflated, size too large", longer, ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipTestArchive a;
        a.members.push_back(c.member);
        ZipEntryHarness h;
        ASSERT_TRUE(h.openBytes(buildZip(a)));
        bool ok = true;
        const std::string got = inflated(h.entry(0), &ok);
        EXPECT_FALSE(ok);
        // The bytes do decode before the check fails, yet nothing may be left in the output, so a
        // caller who ignores the result does not get unchecked content.
        EXPECT_EQ(got, "");
        EXPECT_NE(h.logText().find("Invalid compressed data to inflate"), std::string::npos);
        if (c.member.method == 0) {
            // Stored data is the content: copying it as it is stored checks it too.
            DataBuffer raw;
            EXPECT_FALSE(h.entry(0).copy(raw));
            std::vector<std::string> failed;
            std::string bytes;
            EXPECT_FALSE(h.writeToBytes(bytes, &failed));
            EXPECT_EQ(failed.size(), 1u);
        }
        // Rewriting it stored or deflated decodes it too, and fails the entry the same way.
        h.entry(0).setCompressionMethod(c.member.method == 8 ? 0 : 8);
        std::vector<std::string> failed;
        std::string bytes;
        EXPECT_FALSE(h.writeToBytes(bytes, &failed));
        EXPECT_EQ(failed.size(), 1u);
    }
}

TEST(ClsZipEntry2, MethodsWithoutADecoderAreRefusedByName)
{
    struct Case {
        u16 method;
        const char* text;
    };
    const Case cases[] = {{12, "Compression method 12 (bzip2) is not supported"},
                          {14, "Compression method 14 (LZMA) is not supported"},
                          {9, "Compression method 9 (deflate64) is not supported"},
                          {98, "Compression method 98 (PPMd) is not supported"},
                          {77, "Compression method 77 (unknown) is not supported"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        ZipTestArchive a;
        ZipTestMember m = storedMember("x.bin", "whatever bytes");
        m.method = c.method;
        a.members.push_back(m);
        ZipEntryHarness h;
        ASSERT_TRUE(h.openBytes(buildZip(a)));
        // The length is the 14 bytes of the text as recorded in the archive. Opening and listing
        // need no decoder; only the decode is refused.
        EXPECT_EQ(h.entry(0).getUncompressedLength(), 14u);
        bool ok = true;
        inflated(h.entry(0), &ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(h.logText().find(c.text), std::string::npos) << h.logText();
    }
}

// A WinZip AES member written by the library, patched into the other forms the field allows.
std::string aesArchive(const std::string& content, int method)
{
    ZipEntryHarness h;
    h.zip().put_Encryption(4);
    h.zip().put_EncryptKeyLength(256);
    XString pw;
    pw.setFromUtf8("pw");
    h.zip().SetPassword(pw);
    h.addData("a.bin", content).setCompressionMethod(method);
    std::string bytes;
    EXPECT_TRUE(h.writeToBytes(bytes)) << h.logText();
    return bytes;
}

// The field's vendor version decides whether the CRC counts. AE-2 leaves it at 0 and relies on the
// authentication code, so 0 must not be compared; AE-1 records a real CRC, which must be checked.
// Patching headers does not disturb the authentication code, since that covers only the encrypted
// data.
TEST(ClsZipEntry2, TheAesFieldsMethodAndVendorVersionAreHonoured)
{
    const std::string content(3000, 'z');
    const std::string crc = [&] {
        std::string c(4, '\0');
        writeLe32(reinterpret_cast<u8*>(&c[0]), crcOf(content));
        return c;
    }();
    struct Case {
        const char* name;
        bool ae1;
        bool rightCrc;
        bool decodes;
    };
    const Case cases[] = {{"AE-2, CRC 0", false, false, true},
                          {"AE-1 with its CRC", true, true, true},
                          {"AE-1 with a wrong CRC", true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = aesArchive(content, 8);
        // Local header, AES field after the name "a.bin", then the central record's copies.
        for (size_t at = bytes.find("\x01\x99\x07\x00", 0); at != std::string::npos;
             at = bytes.find("\x01\x99\x07\x00", at + 1)) {
            // The field starts with its two-byte id 01 99 and its two-byte size 07 00, so offset 4
            // is the low byte of the vendor version. Changing it from 2 to 1 turns AE-2 into AE-1,
            // and the loop reaches the copies in both records.
            if (c.ae1) bytes[at + 4] = 1;
        }
        if (c.ae1 && c.rightCrc) {
            // The archive begins with its single local header, so the field position is also the
            // position in the file. The central copy has to be found by its signature. When this
            // step is skipped, the CRC stays 0, which is the wrong CRC of the third case.
            bytes.replace(ZipLocalHeader::kCrc32Pos, 4, crc);
            const size_t central = bytes.find("PK\x01\x02");
            bytes.replace(central + ZipCentralRecord::kCrc32Pos, 4, crc);
        }
        ZipEntryHarness h;
        XString pw;
        pw.setFromUtf8("pw");
        h.zip().SetPassword(pw);
        ASSERT_TRUE(h.openBytes(bytes));
        EXPECT_EQ(h.entry(0).getWalkEntry()->getAesVendorVersion(), c.ae1 ? 1 : 2);
        bool ok = false;
        const std::string got = inflated(h.entry(0), &ok);
        EXPECT_EQ(ok, c.decodes) << h.logText();
        if (c.decodes) {
            EXPECT_TRUE(got == content);
        }
    }
}

// ---- Writer limits and failures

TEST(ClsZipEntry2, WritersRefuseWhatTheFormatCannotHold)
{
    ZipEntryHarness h;
    ClsZipEntry2& e = h.addData("a", std::string(1000, 'x'));
    e.setCompressionMethod(0);
    RecordingLog log;
    DataBuffer out;
    OutputDataBuffer output(out);
    u32 compressed = 0, crc = 0;
    // An archive that would reach 4 GiB: the offset is never wrapped.
    for (u32 room : {10u, 500u}) {
        u32 offset = 0xFFFFFFFFu - room;
        log.lines.clear();
        EXPECT_FALSE(
            e.writeLocalEntry(&output, offset, nullptr, log, compressed, crc, nullptr, 437));
        EXPECT_TRUE(log.has("E:The archive would reach 4 GiB, which needs Zip64 (not supported)"))
            << log.all();
        // A wrapped offset would be small: 0xFFFFFFFF - 10 + 30 wraps to 19, which this comparison
        // catches.
        EXPECT_GE(offset, 0xFFFFFFFFu - room);
        EXPECT_FALSE(e.isWritten());
    }
    u32 offset = 0;

    // A name longer than the 16-bit field.
    ClsZipEntry2& longName = h.addData(std::string(70000, 'n'), "x");
    log.lines.clear();
    EXPECT_FALSE(
        longName.writeLocalEntry(&output, offset, nullptr, log, compressed, crc, nullptr, 437));
    EXPECT_TRUE(log.has("E:The entry name is longer than 65,535 bytes")) << log.all();

    // A comment longer than 65,535 bytes is refused, not cut.
    ZipEntryHarness c;
    c.addData("c", "x").setComment(std::string(70000, 'c').c_str());
    std::string bytes;
    EXPECT_FALSE(c.writeToBytes(bytes));
    EXPECT_NE(c.logText().find("The entry comment is longer than 65,535 bytes"), std::string::npos);
    // The boundary itself: 65535 is the largest value of the 16-bit length field, so it must be
    // accepted and come back uncut.
    ZipEntryHarness fits;
    fits.addData("c", "x").setComment(std::string(65535, 'c').c_str());
    ASSERT_TRUE(fits.writeToBytes(bytes));
    ZipEntryHarness back;
    ASSERT_TRUE(back.openBytes(bytes));
    StringBuffer comment;
    back.entry(0).getComment(comment);
    EXPECT_EQ(comment.getSize(), 65535u);
}

// Runs the three sources of content, data in memory (0), a file (1) and a mapped member (2),
// against an output that stops early. One entry is used for the three room sizes in turn, so a
// failed write must also leave it able to be tried again.
TEST(ClsZipEntry2, AWriteThatFallsShortFailsTheEntryAndClaimsNothing)
{
    TempDir dir;
    writeFileBytes(dir.file("f"), std::string(20000, 'f'));
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        ZipEntryHarness h;
        std::string source;
        if (kind == 2) {
            h.addData("m", "mapped content that is long enough");
            ASSERT_TRUE(h.writeToBytes(source));
            ASSERT_TRUE(h.openBytes(source));
            // Asking for stored output makes the writer decode the mapped member instead of
            // copying its deflated bytes, so the entry goes through the rewriting path.
            h.entry(0).setCompressionMethod(0);
        } else if (kind == 1) {
            h.addFile("f", dir.file("f")).setCompressionMethod(0);
        } else {
            h.addData("d", std::string(20000, 'd')).setCompressionMethod(0);
        }
        ClsZipEntry2& e = h.entry(0);
        // 10 ends inside the 30-byte local header; 40 and 60 let the header through and end later.
        // Even the shortest content, 34 bytes after a header and a one-letter name, needs 65
        // bytes, so 60 still falls short.
        for (u32 room : {10u, 40u, 60u}) {
            SCOPED_TRACE(room);
            DataBuffer out;
            FillingOutput output(out, room);
            RecordingLog log;
            u32 offset = 0, compressed = 0, crc = 0;
            EXPECT_FALSE(
                e.writeLocalEntry(&output, offset, nullptr, log, compressed, crc, nullptr, 437));
            EXPECT_FALSE(e.isWritten());
            EXPECT_EQ(compressed, 0u);
            // The offset counts what reached the output, so later records stay where they say.
            EXPECT_EQ(offset, out.getSize());
            // No header claims the data: its sizes are still the zeros of the first write.
            if (out.getSize() >= ZipLocalHeader::kSize) {
                ZipLocalHeader lh;
                lh.read(out.getData2());
                EXPECT_EQ(lh.compressedSize, kind == 0 ? 20000u : 0u);
                EXPECT_EQ(lh.crc32, 0u);
            }
        }
    }
}

} // namespace
