// The Zip reader over hand-made archives: prefixes of every length, archives appended to other
// files, data descriptors with and without signatures, data holding record signatures, garbage
// between entries, the fallback walk over local headers, lying sizes and overlapping members,
// names in their encodings, directories, permissions, encryption records and the methods that
// cannot be decoded.

#include "support/RecordingLog.h"
#include "support/TestEnv.h"
#include "support/ZipListing.h"
#include "support/ZipTestWriter.h"

#include <varnock/platform/CodePageIds.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipWalk.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

const std::string kText = "The quick brown fox jumps over the lazy dog.\n";

// Data whose bytes hold every record signature, and a fake descriptor after one of them.
std::string signatureLaden()
{
    // The length 4 given with each signature keeps exactly those bytes.
    std::string s = "begin";
    s += std::string("PK\x03\x04", 4) + "local";
    s += std::string("PK\x01\x02", 4) + "central";
    // The signature and 12 zero bytes have the shape of a signed descriptor with CRC 0 and sizes
    // 0. In a stored member 25 data bytes stand in front of it, so a reader that compares the
    // sizes can tell it from the real one.
    s += std::string("PK\x07\x08", 4) + std::string(12, '\0');
    s += std::string("PK\x05\x06", 4) + "end";
    return s + kText;
}

// Makes the end record state a directory larger than the file, so no central directory is found
// and the walk goes by the local headers (the archive must have no comment).
void breakEndRecord(std::string& bytes)
{
    // Without a comment the end record is the last 22 bytes, so size - 7 is its byte 15, the top
    // byte of the 32-bit directory size. 0x7F there states a directory of more than 2 GB.
    bytes[bytes.size() - 7] = 0x7F;
}

// The base archive of most tests: one stored and one deflated member, the second in a
// subdirectory. Tests change this copy before they build it, and some of them rely on the order of
// the two members.
ZipTestArchive twoMembers()
{
    ZipTestArchive a;
    a.members.push_back(storedMember("a.txt", kText));
    a.members.push_back(deflatedMember("dir/b.txt", kText + kText + kText));
    return a;
}

// Checks names, order and decoded content of an archive made by twoMembers. A failing ASSERT ends
// this helper, not the test that called it.
void expectTwoMembers(ZipListing& l)
{
    ASSERT_TRUE(l.ok) << l.log.all();
    ASSERT_EQ(l.size(), 2);
    EXPECT_STREQ(l.at(0).name.getString(), "a.txt");
    EXPECT_STREQ(l.at(1).name.getString(), "dir/b.txt");
    EXPECT_EQ(decodeMember(l, l.at(0)).plain, kText);
    EXPECT_EQ(decodeMember(l, l.at(1)).plain, kText + kText + kText);
}

TEST(ZipWalk, OpensBehindAPrefixOfAnyLengthWithOffsetsCountedEitherWay)
{
    // The short lengths give the records different alignments, and 70000 pushes the offsets past
    // 16 bits.
    for (size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 1000, 70000}) {
        for (bool ignorePrefix : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (ignorePrefix ? " appended" : " in place"));
            ZipTestArchive a = twoMembers();
            a.prefix = std::string(n, 'x');
            // The two long prefixes also hold a local header signature at byte 50, which must not
            // be taken for the first member.
            if (n > 100) a.prefix.replace(50, 4, "PK\x03\x04");
            // When true, the offsets in the archive count from its own start and the reader has to
            // add n; when false they count from the start of the file.
            a.offsetsIgnorePrefix = ignorePrefix;
            auto l = listZipBytes(buildZip(a));
            expectTwoMembers(*l);
            // Both ways of counting must end in the same position within the file, so the first
            // member lies at n.
            EXPECT_EQ(l->at(0).localHeaderOffset, n);
        }
    }
}

TEST(ZipWalk, DirectoryOffsetThatIsWrongIsNotTakenForAPrefixOfTheMembers)
{
    // An end record that is 8 bytes off looks like an archive with 8 bytes in front. Size - 6 is
    // the low byte of the directory offset; the change is 8 only while that byte is at least 8, as
    // nothing is borrowed from the next one.
    std::string bytes = buildZip(twoMembers());
    // The end record says the directory starts 8 bytes early; the member offsets are right.
    bytes[bytes.size() - 6] = char(uint8_t(bytes[bytes.size() - 6]) - 8);
    auto l = listZipBytes(bytes);
    expectTwoMembers(*l);
    // An assumed prefix of 8 would have moved this offset to 8.
    EXPECT_EQ(l->at(0).localHeaderOffset, 0u);
}

TEST(ZipWalk, FileModeReadsThroughAWindowAndAgreesWithMemory)
{
    TempDir dir;
    ZipTestArchive a = twoMembers();
    a.prefix = "stub";
    a.comment = "archive comment";
    // The prefix and the comment put bytes on both sides of the records, so the end record is
    // neither at a fixed distance from the end nor are the offsets zero-based.
    writeFileBytes(dir.file("t.zip"), buildZip(a));
    auto l = listZipFile(dir.file("t.zip"));
    expectTwoMembers(*l);
    EXPECT_STREQ(l->comment.getString(), "archive comment");
    EXPECT_EQ(l->endRecord.totalEntries, 2);

    RecordingLog log;
    OwnedPtrArray<ZipWalkEntry> entries;
    StringBuffer comment;
    ZipEndRecord end;
    // The walk is called directly here, to check its own result and log for a path that does not
    // exist.
    EXPECT_FALSE(ZipWalk().walkFile(dir.file("missing.zip").c_str(), log, entries, comment, end,
                                    codepage::kIbm437));
    EXPECT_TRUE(log.has("E:Failed to open the Zip file")) << log.all();
}

// Members with their sizes after the data, in both descriptor forms, whose data contains every
// signature; read through the central directory and, with the end record broken, through the
// local headers alone.
TEST(ZipWalk, DescriptorsWithAndWithoutSignatureNeverEndAtSignaturesInTheData)
{
    using D = ZipTestMember::Descriptor;
    for (D form : {D::WithSignature, D::WithoutSignature}) {
        for (bool localWalk : {false, true}) {
            SCOPED_TRACE(std::string(form == D::WithSignature ? "signed" : "unsigned") +
                         (localWalk ? ", local walk" : ", central directory"));
            ZipTestArchive a;
            a.members.push_back(storedMember("stored.bin", signatureLaden()));
            a.members.push_back(deflatedMember("deflated.bin", signatureLaden() + kText));
            a.members.push_back(storedMember("empty", ""));
            // The form is set on all three members, the empty one included, whose descriptor
            // follows its header with no data between them.
            for (ZipTestMember& m : a.members)
                m.descriptor = form;
            std::string bytes = buildZip(a);
            if (localWalk) breakEndRecord(bytes);
            auto l = listZipBytes(bytes);
            ASSERT_TRUE(l->ok) << l->log.all();
            ASSERT_EQ(l->size(), 3);
            EXPECT_EQ(decodeMember(*l, l->at(0)).plain, signatureLaden());
            EXPECT_EQ(decodeMember(*l, l->at(1)).plain, signatureLaden() + kText);
            EXPECT_TRUE(decodeMember(*l, l->at(2)).ok);
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(l->at(i).dataDescriptor != nullptr) << i;
                // A descriptor is a CRC and two sizes of 4 bytes each, 12 in all; the optional
                // signature makes it 16.
                EXPECT_EQ(l->at(i).dataDescriptor->length, form == D::WithSignature ? 16u : 12u);
                // This holds for the local walk too: it finds the members by their local headers
                // and then still pairs them with the central records.
                EXPECT_TRUE(l->at(i).hasCentralRecord());
            }
            EXPECT_FALSE(l->at(2).isDirectory()) << "an empty streamed file is a file";
        }
    }
}

TEST(ZipWalk, LocalWalkSkipsGarbageAndMatchesCentralNamesByTheirLastPart)
{
    ZipTestArchive a = twoMembers();
    a.members[0].after = "garbage between entries";
    // These bytes start with "PK" like a record but are none of the record signatures, so the
    // local walk has to go on searching after them.
    a.members[1].after = std::string("PK\x09\x09", 4) + "more";
    std::string bytes = buildZip(a);
    {
        // With the central directory intact the members are found by their offsets, and what lies
        // between them does not matter.
        auto l = listZipBytes(bytes);
        expectTwoMembers(*l);
    }
    breakEndRecord(bytes);
    auto l = listZipBytes(bytes);
    expectTwoMembers(*l);
    EXPECT_TRUE(l->log.has("I:No consistent central directory found; reading the local headers"))
        << l->log.all();

    // A central name dir/c.txt finds the local entry c.txt when no full name matches.
    ZipTestArchive b;
    b.members.push_back(storedMember("c.txt", kText));
    std::string archive = buildZip(b);
    // The first match is the real directory, because kText holds no signature.
    const size_t central = archive.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // Rebuild the directory by hand with the longer name, and no valid end record offsets.
    std::string dirName = "dir/c.txt";
    // 46 bytes is the fixed part of a central record. Byte 28 is the low byte of the name length,
    // which goes from 5 to 9 so that it covers "dir/c.txt".
    std::string rec = archive.substr(central, 46);
    rec[28] = char(dirName.size());
    std::string fixed = archive.substr(0, central) + rec + dirName;
    // Signature and 18 zero bytes make up the 22 bytes of an end record, with a directory size and
    // offset of 0 that do not describe the record in front of it.
    fixed += std::string("PK\x05\x06", 4) + std::string(18, '\0');
    auto m = listZipBytes(fixed);
    ASSERT_TRUE(m->ok) << m->log.all();
    ASSERT_EQ(m->size(), 1);
    // The central record is attached, so "dir/c.txt" was matched to "c.txt" by the last part of
    // the name.
    EXPECT_TRUE(m->at(0).hasCentralRecord());
}

// One archive that cannot be listed, and the log line it must leave; "E:" in front marks an error.
struct BrokenCase {
    const char* what;
    std::string bytes;
    const char* logged;
};

TEST(ZipWalk, WalksThatCannotSucceedFailWithTheirLogText)
{
    ZipTestArchive noMatch;
    noMatch.members.push_back(storedMember("a.txt", kText));
    noMatch.members.push_back(storedMember("b.txt", kText));
    // The directory then holds only the record of b.txt, while both local entries remain.
    noMatch.members[0].omitCentral = true;
    std::string mismatch = buildZip(noMatch);
    // The inner find moves the start to the directory, so the local header keeps "b.txt" and only
    // the central name changes. "z.txt" has the same 5 bytes, which leaves lengths and offsets
    // valid, and neither local name matches it.
    mismatch.replace(mismatch.find("b.txt", mismatch.find(std::string("PK\x01\x02", 4))), 5,
                     "z.txt");
    breakEndRecord(mismatch);

    ZipTestArchive cut = twoMembers();
    std::string truncated = buildZip(cut);
    // The cut at the first central record also removes the end record, so only the two local
    // entries are left.
    truncated.resize(truncated.find(std::string("PK\x01\x02", 4)));

    const BrokenCase cases[] = {
        {"too short", "PK\x05\x06", "E:Failed to read Zip (11)"},
        {"no signature", std::string(100, 'z'), "E:Zip file is corrupt"},
        {"no central directory", truncated, "E:Failed to read Zip (10)"},
        {"central name matches nothing", mismatch,
         "E:Failed to match directory entry with file header (1)"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = listZipBytes(c.bytes);
        EXPECT_FALSE(l->ok);
        EXPECT_TRUE(l->log.has(c.logged)) << l->log.all();
    }
}

TEST(ZipWalk, EndRecordAloneIsAnEmptyArchiveWithItsComment)
{
    // With no members the archive is the 22-byte end record and its 12-byte comment. That is a
    // success with an empty list, unlike the archives without a usable directory above.
    ZipTestArchive a;
    a.comment = "nothing here";
    auto l = listZipBytes(buildZip(a));
    ASSERT_TRUE(l->ok) << l->log.all();
    EXPECT_EQ(l->size(), 0);
    EXPECT_STREQ(l->comment.getString(), "nothing here");
    EXPECT_EQ(l->endRecord.signature, zipformat::kEndRecordSignature);
}

// A listed member keeps its extra fields, comment and name in blocks of their own size: an
// archive of a million members keeps a million of each (a first block of 20,000 bytes per extra
// field made a listed member of an Info-ZIP archive cost 40 KB).
TEST(ZipWalk, ListedMembersKeepTheirFieldsInBlocksOfTheirOwnSize)
{
    ZipTestArchive a;
    ZipTestMember m = storedMember("dir/a member with a long name.txt", "content");
    // The block is a 2-byte id, a 2-byte length and the data: length 9 is the flag byte and 8 more
    // bytes, 13 in total. The central block has length 5 and is 9 bytes long.
    m.localExtra = std::string("UT\x09\x00\x03", 5) + std::string(8, '\x01');
    m.centralExtra = std::string("UT\x05\x00\x03", 5) + std::string(4, '\x01');
    m.comment = "a member comment";
    a.members.push_back(m);
    std::string broken = buildZip(a);
    breakEndRecord(broken);
    // Both ways of listing fill these fields, so the intact archive and the one read by its local
    // headers must meet the same limits.
    for (const std::string& bytes : {buildZip(a), broken}) {
        auto l = listZipBytes(bytes);
        ASSERT_TRUE(l->ok) << l->log.all();
        ASSERT_EQ(l->size(), 1);
        const ZipWalkEntry& e = l->at(0);
        ASSERT_TRUE(e.localExtra && e.centralExtra && e.comment);
        EXPECT_EQ(e.localExtra->getSize(), 13u);
        // Extra fields must fit exactly: 13 bytes here and 9 for the central one.
        EXPECT_EQ(e.localExtra->getCapacity(), 13u);
        EXPECT_EQ(e.centralExtra->getCapacity(), 9u);
        EXPECT_STREQ(e.comment->getString(), "a member comment");
        // The comment has 16 characters and the name 33, so the limits of 20 and 40 allow only a
        // little spare room.
        EXPECT_LE(e.comment->getCapacity(), 20);
        EXPECT_STREQ(e.name.getString(), "dir/a member with a long name.txt");
        EXPECT_LE(e.name.getCapacity(), 40);
    }
}

// Each member whose stored range the archive cannot hold is listed with its problem; the others
// read normally, and reading the bad one fails with the problem in the log.
TEST(ZipWalk, MembersWithImpossibleRangesAreListedButCannotBeRead)
{
    // tamper changes the archive before it is built; a lambda without captures converts to this
    // plain function pointer. bad is the number of members that must be unusable, which is 2 where
    // two members claim the same bytes.
    struct Case {
        const char* what;
        void (*tamper)(ZipTestArchive&);
        const char* problem;
        int bad;
    };
    // The size 0xFFFFFF00 stays below 0xFFFFFFFF, which would mean that the size is in a Zip64
    // field. The offset 3 falls inside the first local header, where no signature starts.
    const Case cases[] = {
        {"size runs into the central directory",
         [](ZipTestArchive& a) {
             // The second member is the last one before the directory, so 30 bytes too many reach
             // into the central records.
             a.members[1].centralCompressedSize = a.members[1].stored.size() + 30;
         },
         "The member's data runs into the central directory", 1},
        {"size runs past the file",
         [](ZipTestArchive& a) { a.members[1].centralCompressedSize = 0xFFFFFF00; },
         "The member's data runs past the end of the file", 1},
        {"local header beyond the directory",
         [](ZipTestArchive& a) { a.members[1].centralLocalOffset = 100000; },
         "The member's local header lies outside the archive", 1},
        {"no local header at the offset",
         [](ZipTestArchive& a) { a.members[1].centralLocalOffset = 3; },
         "No local header where the central directory places the member", 1},
        {"two records share one local entry",
         [](ZipTestArchive& a) { a.members[1].centralLocalOffset = 0; },
         "The member overlaps the data of another member", 2},
        {"range reaches into the next member",
         [](ZipTestArchive& a) {
             // The text is 45 bytes and the record states 55, so the last 10 fall into the local
             // header of whichever member comes next.
             a.members[0].centralCompressedSize = a.members[0].stored.size() + 10;
             a.members.push_back(storedMember("c.txt", kText));
             // The swaps turn a, b, c into c, b, a and then c, a, b. The member with the wrong
             // size now has b behind it, and c in front stays readable.
             std::swap(a.members[0], a.members[2]);
             std::swap(a.members[1], a.members[2]);
         },
         "The member overlaps the data of another member", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipTestArchive a = twoMembers();
        c.tamper(a);
        auto l = listZipBytes(buildZip(a));
        ASSERT_TRUE(l->ok) << l->log.all();
        ZipWalkEntry* bad = nullptr;
        int badCount = 0;
        for (int i = 0; i < l->size(); ++i) {
            // Members with a correct range must still decode, even when another record of the same
            // archive is wrong.
            if (l->at(i).isDataUsable()) {
                EXPECT_TRUE(decodeMember(*l, l->at(i)).ok) << l->at(i).name.getString();
            } else {
                ++badCount;
                // Where two members are bad the last one is kept; both cases of this kind expect
                // the same problem text.
                bad = &l->at(i);
            }
        }
        EXPECT_EQ(badCount, c.bad);
        ASSERT_NE(bad, nullptr);
        EXPECT_STREQ(bad->getDataProblem(), c.problem);
        RecordingLog log;
        DataBuffer raw;
        // The refusal has to come from reading too, with the same text that the listing gave.
        EXPECT_FALSE(bad->readRawData(*l->data, raw, log));
        EXPECT_TRUE(log.has(std::string("E:") + c.problem)) << log.all();
    }
}

TEST(ZipWalk, NamesFollowTheFlagTheHostAndTheOemCodePage)
{
    struct Case {
        std::string raw;
        uint16_t flags;
        // The high byte is the host, 0 for MS-DOS and 3 for Unix, and the low byte the version:
        // 0x031E is Unix with 3.0, 0x0014 is MS-DOS with 2.0.
        uint16_t versionMadeBy;
        int oem;
        std::string expected;
    };
    // The literal is split because a hex escape takes every hex digit after it: "\x9F" followed
    // directly by "e" would be read as one escape.
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F"
                             "e/\xE6\x97\xA5.txt";
    // Under page 437 each byte of a UTF-8 name becomes a character of its own, so the two bytes C3
    // BC turn into two box-drawing characters. 0xE4 tells the pages apart: it is a-umlaut in
    // Windows-1252 and a capital sigma in 437.
    const Case cases[] = {
        {utf8, 0x0800, 0x0014, codepage::kIbm437, utf8}, // bit 11 on any host
        {utf8, 0, 0x031E, codepage::kIbm437, utf8},      // Unix host, valid UTF-8
        {utf8, 0, 0x0014, codepage::kIbm437,             // DOS host: OEM 437
         "Gr\xE2\x94\x9C\xE2\x95\x9D\xE2\x94\x9C\xC6\x92"
         "e/\xC2\xB5\xC3\xB9\xC3\x91.txt"},
        {"\x81"
         "ber.txt",
         0, 0x031E, codepage::kIbm437,
         "\xC3\xBC"
         "ber.txt"}, // Unix, not UTF-8: OEM
        {"\x81"
         "ber.txt",
         0, 0x0014, 850,
         "\xC3\xBC"
         "ber.txt"}, // DOS, OEM 850
        {"\xE4"
         ".txt",
         0, 0x0014, codepage::kWindows1252,
         "\xC3\xA4"
         ".txt"}, // another OEM page
        {"\xE4"
         ".txt",
         0, 0x0014, 9999,
         "\xCE\xA3"
         ".txt"}, // unknown page: 437
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        ZipTestArchive a;
        a.members.push_back(storedMember(c.raw, kText));
        a.members[0].flags = c.flags;
        a.members[0].versionMadeBy = c.versionMadeBy;
        // The name must come out the same whether the archive is listed by its directory or by its
        // local headers.
        for (bool local : {false, true}) {
            std::string bytes = buildZip(a);
            if (local) breakEndRecord(bytes);
            auto l = listZipBytes(bytes, c.oem);
            ASSERT_TRUE(l->ok) << l->log.all();
            ASSERT_EQ(l->size(), 1);
            EXPECT_EQ(std::string(l->at(0).name.getString()), c.expected);
        }
    }
}

TEST(ZipWalk, DirectoriesPermissionsAndTimes)
{
    ZipTestArchive a;
    a.members.push_back(storedMember("dir/", ""));
    a.members.push_back(storedMember("dosdir", ""));
    // Without a trailing slash only the MS-DOS directory bit 0x10 makes this member a directory.
    a.members[1].versionMadeBy = 0x0014;
    a.members[1].externalAttributes = 0x10;
    a.members.push_back(storedMember("script.sh", kText));
    // The mode goes into the upper 16 bits and the MS-DOS attributes into the low byte; 0x20 is
    // the archive bit, so it must not count as a directory.
    a.members[2].externalAttributes = (0100755u << 16) | 0x20;
    // A DOS date holds the years since 1980 in 7 bits, the month in 4 and the day in 5: 44, 2 and
    // 29 give 0x585D.
    a.members[2].modDate = u16(((2024 - 1980) << 9) | (2 << 5) | 29);
    // Seconds are stored in steps of two, so the 29 here is read back as 58 below.
    a.members[2].modTime = u16((23 << 11) | (59 << 5) | 29);
    auto l = listZipBytes(buildZip(a));
    ASSERT_TRUE(l->ok) << l->log.all();
    EXPECT_TRUE(l->at(0).isDirectory());
    EXPECT_TRUE(l->at(1).isDirectory());
    EXPECT_FALSE(l->at(1).hasUnixMode()) << "made on MS-DOS";
    EXPECT_FALSE(l->at(2).isDirectory());
    EXPECT_EQ(l->at(2).getUnixMode(), 0100755u);
    SYSTEMTIME st{};
    ASSERT_TRUE(l->at(2).getLocalTime(&st));
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wHour, 23);
    EXPECT_EQ(st.wMinute, 59);
    EXPECT_EQ(st.wSecond, 58);
    EXPECT_FALSE(zipformat::dosDateTimeToSystemTime(u16((45 << 9) | (2 << 5) | 29), 0, &st))
        << "2025-02-29 is no date";
}

// Builds a WinZip AES extra field: id 0x9901 and length, both little-endian, then version, "AE",
// strength and the real compression method. These are 4 + 7 = 11 bytes; another dataSize cuts the
// field or pads it with zeros.
std::string aesField(uint16_t version, uint8_t strength, uint16_t method, size_t dataSize = 7)
{
    std::string f = {char(0x01),
                     char(0x99),
                     char(dataSize),
                     0,
                     char(version),
                     char(version >> 8),
                     'A',
                     'E',
                     char(strength),
                     char(method),
                     char(method >> 8)};
    f.resize(4 + dataSize);
    return f;
}

TEST(ZipWalk, EncryptionRecordsAndMethodsDecideWhatCanBeDecoded)
{
    ZipTestArchive a;
    // WinZip AES, AE-1, 256 bits, stored, the field after another block.
    a.members.push_back(storedMember("aes1", "0123456789abcdefghijklmnopqrstuvwxyz"));
    // Method 99 says only that the member is AES encrypted, and flag bit 0 that it is encrypted at
    // all. The method used for the data is in the extra field.
    a.members.back().method = 99;
    a.members.back().flags = 1;
    // The first block takes 4 + 5 = 9 bytes, so the search has to step over it by its length to
    // reach the AES field.
    a.members.back().localExtra =
        std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9) + aesField(1, 3, 0);
    // AE-2, 192 bits, deflated, the field only in the central record.
    a.members.push_back(storedMember("aes2", "0123456789abcdefghijklmnopqrstuvwxyz"));
    a.members.back().method = 99;
    a.members.back().flags = 1;
    // The local header has no AES field here, so the central extra field must be searched as well.
    a.members.back().centralExtra = aesField(2, 2, 8);
    // Method 99 without any AES field.
    a.members.push_back(storedMember("noaes", "x"));
    a.members.back().method = 99;
    // The library's own record: Twofish, 192 bits.
    a.members.push_back(storedMember("own", "y"));
    std::string own(20, '\0');
    own[0] = char(0x77), own[1] = char(0xF2), own[2] = char(0x39), own[3] = char(0xAB);
    // Byte 8 comes back as the encryption kind and byte 12 as the key length. 192 does not fit a
    // signed char, so it has to be read as an unsigned byte.
    own[8] = 2, own[12] = char(192);
    a.members.back().localExtra = own;
    // Traditional encryption.
    a.members.push_back(storedMember("trad", std::string(20, 'z')));
    // The encryption flag without an AES field or the library's own record means traditional
    // encryption, whose 12-byte header stands in front of the data. The 20 bytes cover that header
    // and 8 bytes of content.
    a.members.back().flags = 1;
    // Methods without a decoder.
    for (uint16_t m : {9, 12, 14, 98, 77}) {
        a.members.push_back(storedMember("m" + std::to_string(m), "data"));
        a.members.back().method = m;
    }
    auto l = listZipBytes(buildZip(a));
    ASSERT_TRUE(l->ok) << l->log.all();
    ASSERT_EQ(l->size(), 10);

    ZipWalkEntry& aes1 = *l->find("aes1");
    EXPECT_EQ(aes1.getEncryptionKind(), 4u);
    EXPECT_EQ(aes1.getKeyLength(), 256u);
    EXPECT_EQ(aes1.getAesVendorVersion(), 1);
    // The method reported is the 0 inside the AES field, not the 99 of the header; for aes2 it is
    // 8 in the same way.
    EXPECT_EQ(aes1.getMethod(), 0);
    EXPECT_FALSE(aes1.isTraditionallyEncrypted());
    ZipWalkEntry& aes2 = *l->find("aes2");
    EXPECT_EQ(aes2.getEncryptionKind(), 4u);
    EXPECT_EQ(aes2.getKeyLength(), 192u);
    EXPECT_EQ(aes2.getAesVendorVersion(), 2);
    EXPECT_EQ(aes2.getMethod(), 8);
    ZipWalkEntry& own2 = *l->find("own");
    EXPECT_EQ(own2.getEncryptionKind(), 2u);
    EXPECT_EQ(own2.getKeyLength(), 192u);
    ZipWalkEntry& trad = *l->find("trad");
    EXPECT_TRUE(trad.isTraditionallyEncrypted());
    ASSERT_NE(trad.getEncryptionHeader(), nullptr);
    EXPECT_EQ(trad.getEncryptionHeader()[0], 'z');

    RecordingLog log;
    // Both pass because the methods inside their fields, stored and deflated, can be decoded.
    EXPECT_TRUE(aes1.checkDecodable(log));
    EXPECT_TRUE(aes2.checkDecodable(log));
    EXPECT_FALSE(l->find("noaes")->checkDecodable(log));
    EXPECT_TRUE(log.has("E:The member is marked WinZip AES (method 99) but has no AES extra field"))
        << log.all();
    const std::pair<const char*, const char*> refused[] = {
        {"m9", "E:Compression method 9 (deflate64) is not supported"},
        {"m12", "E:Compression method 12 (bzip2) is not supported"},
        {"m14", "E:Compression method 14 (LZMA) is not supported"},
        {"m98", "E:Compression method 98 (PPMd) is not supported"},
        {"m77", "E:Compression method 77 (unknown) is not supported"},
    };
    for (const auto& r : refused) {
        // A new log for each member keeps the text of one refusal from satisfying the check of the
        // next.
        RecordingLog each;
        EXPECT_FALSE(l->find(r.first)->checkDecodable(each));
        EXPECT_TRUE(each.has(r.second)) << each.all();
        EXPECT_TRUE(each.has(std::string("filename=") + r.first)) << each.all();
    }
}

// An end record whose fields defer to a Zip64 end record (what writers do past 65,535 members).
std::string withZip64EndRecord(const std::string& bytes, uint64_t directoryOffset)
{
    // The end record is taken to be the last 22 bytes, so the archive must have no comment.
    const size_t end = bytes.size() - 22;
    auto put64 = [](std::string& s, size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i)
            s[at + i] = char(v >> (8 * i));
    };
    // Two bytes of the size are enough for a directory under 64 KiB; that of twoMembers has 46 + 5
    // + 46 + 9 = 106 bytes.
    const uint64_t size = uint8_t(bytes[end + 12]) | uint8_t(bytes[end + 13]) << 8;
    std::string zip64(56, '\0');
    zip64.replace(0, 4, "PK\x06\x06");
    // The Zip64 record states its length without the signature and this 8-byte field: 56 - 12 =
    // 44.
    put64(zip64, 4, 44);
    // The entries on this disk and in total are fixed at 2, so the function fits only archives
    // with two members.
    put64(zip64, 24, 2);
    put64(zip64, 32, 2);
    put64(zip64, 40, size);
    put64(zip64, 48, directoryOffset);
    std::string locator(20, '\0');
    locator.replace(0, 4, "PK\x06\x07");
    // The Zip64 record takes the place of the old end record, so the locator points to that
    // position.
    put64(locator, 8, end);
    std::string out = bytes.substr(0, end) + zip64 + locator + bytes.substr(end);
    // Bytes 8 to 19 hold the two entry counts, the directory size and its offset. All ones there
    // mean that the value is in the Zip64 record; the disk numbers before and the comment length
    // after stay as they are.
    for (int i = 8; i < 20; ++i)
        out[out.size() - 22 + size_t(i)] = char(0xFF);
    return out;
}

TEST(ZipWalk, Zip64EndRecordsAreReadForValuesThatFitAndOtherwiseRefused)
{
    ZipTestArchive a = twoMembers();
    std::string bytes = buildZip(a);
    const size_t end = bytes.size() - 22;
    const uint64_t directory = uint8_t(bytes[end + 16]) | uint8_t(bytes[end + 17]) << 8;
    auto fits = listZipBytes(withZip64EndRecord(bytes, directory));
    expectTwoMembers(*fits);
    EXPECT_EQ(fits->endRecord.totalEntries, 0xFFFF) << "the end record as read";

    // The low 32 bits of this offset are still the correct ones, so a reader that dropped the
    // upper half would open the archive instead of refusing it.
    auto l = listZipBytes(withZip64EndRecord(bytes, directory + (uint64_t(1) << 32)));
    EXPECT_FALSE(l->ok);
    EXPECT_TRUE(l->log.has("E:Zip64 sizes and offsets of 4 GiB or more are not supported"))
        << l->log.all();

    std::string spanned = bytes;
    // Byte 4 of the end record is the number of this disk, which is 0 in a single-file archive.
    spanned[end + 4] = 1;
    auto s = listZipBytes(spanned);
    EXPECT_FALSE(s->ok);
    EXPECT_TRUE(s->log.has("E:Archives that span several disks are not supported")) << s->log.all();

    // A member whose central sizes defer to a Zip64 field holding a value over 32 bits.
    ZipTestArchive big = twoMembers();
    // 0xFFFFFFFF sends the reader to the extra field with id 1, whose 8-byte value is 2 to the
    // power of 32, exactly 4 GiB and one more than 32 bits can hold.
    big.members[1].centralCompressedSize = 0xFFFFFFFF;
    big.members[1].centralExtra =
        std::string("\x01\x00\x08\x00", 4) + std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8);
    auto b = listZipBytes(buildZip(big));
    ASSERT_TRUE(b->ok) << b->log.all();
    // Only the member that needs Zip64 is unusable; the archive still opens and its neighbour can
    // be read.
    EXPECT_TRUE(b->at(0).isDataUsable());
    EXPECT_FALSE(b->at(1).isDataUsable());
    EXPECT_STREQ(b->at(1).getDataProblem(),
                 "The member needs Zip64 (a size or offset of 4 GiB or more), which is not "
                 "supported");
}

TEST(ZipWalk, WalkLeavesTheCallersEarlierEntriesAlone)
{
    OwnedPtrArray<ZipWalkEntry> entries;
    // An entry that is already in the list takes index 0, so the walk must append its members at 1
    // and 2.
    entries.append(std::make_unique<ZipWalkEntry>());
    ZipTestArchive a = twoMembers();
    std::string bytes = buildZip(a);
    // The local walk pairs central records with entries in the list, so it must look only among
    // those it added itself.
    breakEndRecord(bytes);
    RecordingLog log;
    StringBuffer comment;
    ZipEndRecord end;
    ASSERT_TRUE(ZipWalk().walkMemory(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()),
                                     log, entries, comment, end, codepage::kIbm437))
        << log.all();
    ASSERT_EQ(entries.getSize(), 3);
    EXPECT_STREQ(entries.elementAt(1)->name.getString(), "a.txt");
    // The record went to the second new member, although the list was not empty when the walk
    // began.
    EXPECT_TRUE(entries.elementAt(2)->hasCentralRecord());
}

} // namespace
