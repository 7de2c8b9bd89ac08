// The Email object's Zip members: every attachment into one archive and attached archives back
// into attachments, without ever losing an attachment, and within the unzip limits.
#include "AttachedPartsTestUtil.h"

#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipDn.h>
#include <varnock/zip/ZipEntryDn.h>

#include <support/RandomBytes.h>
#include <support/ZipTestWriter.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

struct Entry {
    std::string name;
    int method;
    std::string content;
};

// The members of an archive held in memory, as our own reader gives them.
std::vector<Entry> entriesOf(const std::string& archive)
{
    std::vector<Entry> out;
    ZipDn zip;
    EXPECT_TRUE(zip.OpenFromMemory(reinterpret_cast<const u8*>(archive.data()),
                                   static_cast<u32>(archive.size())));
    for (int i = 0; i < zip.get_NumEntries(); ++i) {
        std::unique_ptr<ZipEntryDn> e(zip.GetEntryByIndex(i));
        XString name;
        e->get_FileName(name);
        DataBuffer content;
        EXPECT_TRUE(e->Inflate(content));
        out.push_back({name.getUtf8(), e->get_CompressionMethod(), str(content)});
    }
    return out;
}

std::string zipOf(std::vector<ZipTestMember> members)
{
    ZipTestArchive a;
    a.members = std::move(members);
    return buildZip(a);
}

ZipTestMember directory(const std::string& name)
{
    ZipTestMember m = storedMember(name, "");
    m.externalAttributes = 0x10;
    return m;
}

std::string withoutFinalLineBreaks(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

const std::string kText = "Minutes of the meeting.\r\nNothing was decided.\r\n";
const std::string kBinary = std::string("\x00\x01\xFF\x00zip\x00", 8) + randomText(3000, 7);

} // namespace

TEST(ClsEmailZip, ZipAttachmentsLeavesOneDeflatedArchiveNamedAsAsked)
{
    struct Case {
        const char* asked;
        const char* attached;
    } cases[] = {{"", "attach.zip"}, {"   ", "attach.zip"}, {" bundle.zip\t", "bundle.zip"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto email = emailWith({{"notes.txt", kText}, {"data.bin", kBinary}});
        XString name;
        name.setFromUtf8(c.asked);
        ASSERT_TRUE(email->ZipAttachments(name)) << logOf(*email);

        const NamedBytes after = attachmentsOf(*email);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].first, c.attached);
        EXPECT_EQ(str(email->getEmail2()->getAttachment(0)->contentType()), "application/zip");
        const std::vector<Entry> entries = entriesOf(after[0].second);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].name, "notes.txt");
        EXPECT_EQ(entries[0].content, kText);
        EXPECT_EQ(entries[1].name, "data.bin");
        EXPECT_EQ(entries[1].content, kBinary);
        for (const Entry& e : entries)
            EXPECT_EQ(e.method, 8) << e.name;

        const std::string log = logOf(*email);
        EXPECT_NE(log.find("ZipFilename: " + std::string(c.asked)), std::string::npos) << log;
        EXPECT_NE(log.find("NumAttachments: 2"), std::string::npos) << log;
        EXPECT_NE(log.find("added_file: notes.txt"), std::string::npos) << log;
        EXPECT_NE(log.find("added_file: data.bin"), std::string::npos) << log;
    }
}

TEST(ClsEmailZip, NothingToDoWithoutAttachments)
{
    for (bool zip : {true, false}) {
        auto email = emailWith({});
        const std::string before = render(*email->getEmail2());
        XString name;
        EXPECT_TRUE(zip ? email->ZipAttachments(name) : email->UnzipAttachments());
        EXPECT_EQ(email->getEmail2()->getNumAttachments(), 0);
        EXPECT_EQ(render(*email->getEmail2()), before);
        EXPECT_EQ(logOf(*email).find("ZipFilename"), std::string::npos);
    }
}

TEST(ClsEmailZip, UnzipAfterZipGivesBackTheAttachments)
{
    const NamedBytes files = {
        {"notes.txt", kText}, {"data.bin", kBinary}, {"picture.png", randomText(20000, 3)}};
    auto email = emailWith(files);
    XString name;
    ASSERT_TRUE(email->ZipAttachments(name));
    ASSERT_EQ(attachmentsOf(*email).size(), 1u);
    ASSERT_TRUE(email->UnzipAttachments()) << logOf(*email);
    EXPECT_EQ(attachmentsOf(*email), files);
    // The engine types each file from its name again.
    EXPECT_EQ(str(email->getEmail2()->getAttachment(2)->contentType()), "image/png");
    EXPECT_NE(render(*email->getEmail2()).find("The body."), std::string::npos);
}

TEST(ClsEmailZip, ArchiveEntriesAreNamedWithoutDirectoryParts)
{
    // Names as a received message may carry them.
    auto email = emailFromMime("MIME-Version: 1.0\r\n"
                               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                               "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                               "--b\r\nContent-Type: application/octet-stream\r\n"
                               "Content-Disposition: attachment; filename=\"../../etc/passwd\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n"
                               "--b\r\nContent-Type: application/octet-stream\r\n"
                               "Content-Disposition: attachment; filename=\"C:\\temp\\x.dat\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\nd29ybGQ=\r\n"
                               "--b--\r\n");
    ASSERT_EQ(email->getEmail2()->getNumAttachments(), 2);
    XString name;
    ASSERT_TRUE(email->ZipAttachments(name)) << logOf(*email);
    const NamedBytes after = attachmentsOf(*email);
    ASSERT_EQ(after.size(), 1u);
    const std::vector<Entry> entries = entriesOf(after[0].second);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "passwd");
    EXPECT_EQ(entries[0].content, "hello");
    EXPECT_EQ(entries[1].name, "x.dat");
    EXPECT_EQ(entries[1].content, "world");
}

TEST(ClsEmailZip, AnAttachmentTheArchiveDoesNotTakeStaysInTheEmail)
{
    const std::string head = "MIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                             "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
    const std::string zipped = "--b\r\nContent-Type: text/plain\r\n"
                               "Content-Disposition: attachment; filename=\"go.txt\"\r\n\r\n"
                               "zipped\r\n--b--\r\n";
    struct Case {
        const char* what;
        std::string refused;
        const char* name;
        const char* content; // of the refused part's first leaf
    } cases[] = {
        // A name that is all directory leaves no entry name.
        {"no entry name",
         "--b\r\nContent-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"folder/\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\na2VlcA==\r\n",
         "folder/", "keep"},
        // Its content is its sub-parts, which must not go with it.
        {"multipart",
         "--b\r\nContent-Type: multipart/mixed; boundary=\"i\"\r\n"
         "Content-Disposition: attachment; filename=\"bundle\"\r\n\r\n"
         "--i\r\nContent-Type: text/plain\r\n\r\ninner text\r\n--i--\r\n",
         "bundle", "inner text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto email = emailFromMime(head + c.refused + zipped);
        ASSERT_EQ(email->getEmail2()->getNumAttachments(), 2);
        XString name;
        name.setFromUtf8("out.zip");
        EXPECT_TRUE(email->ZipAttachments(name));
        const std::string log = logOf(*email);
        EXPECT_NE(log.find("Failed to add file to Zip archive"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("failed_filename: ") + c.name), std::string::npos) << log;

        Email2* e = email->getEmail2();
        ASSERT_EQ(e->getNumAttachments(), 2);
        StringBuffer kept;
        e->getAttachment(0)->getAttachmentFilename(kept);
        EXPECT_EQ(str(kept), c.name);
        EXPECT_EQ(withoutFinalLineBreaks(str(*e->getAttachment(0)->getFirstLeafBody())), c.content);
        StringBuffer archive;
        e->getAttachment(1)->getAttachmentFilename(archive);
        EXPECT_EQ(str(archive), "out.zip");
        const std::vector<Entry> entries = entriesOf(str(e->getAttachment(1)->getBodyBuffer()));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "go.txt");
    }
}

TEST(ClsEmailZip, AnEmailThatIsItsOwnAttachmentIsZippedAndUnzipped)
{
    auto email = emailFromMime("MIME-Version: 1.0\r\nSubject: only a file\r\n"
                               "Content-Type: application/octet-stream; name=\"solo.bin\"\r\n"
                               "Content-Disposition: attachment; filename=\"solo.bin\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\nc29sbw==\r\n");
    ASSERT_EQ(attachmentsOf(*email), (NamedBytes{{"solo.bin", "solo"}}));
    XString name;
    ASSERT_TRUE(email->ZipAttachments(name)) << logOf(*email);
    NamedBytes after = attachmentsOf(*email);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].first, "attach.zip");

    // The same e-mail shape with the archive as its one part.
    const std::string archive = after[0].second;
    auto solo = std::make_unique<ClsEmail>(
        Email2::createDataAttachment("solo.zip", nullptr, archive.data(), u32(archive.size())));
    ASSERT_EQ(attachmentsOf(*solo).size(), 1u);
    ASSERT_TRUE(solo->UnzipAttachments()) << logOf(*solo);
    EXPECT_EQ(attachmentsOf(*solo), (NamedBytes{{"solo.bin", "solo"}}));
}

TEST(ClsEmailZip, UnzipReplacesArchivesByTheirFiles)
{
    const std::string report =
        zipOf({directory("docs/"), deflatedMember("docs/a.txt", kText),
               storedMember("b.csv", "x,y\r\n1,2\r\n"), storedMember("empty.txt", "")});
    auto email = emailWith({{"REPORT.ZIP", report}});
    ASSERT_TRUE(email->UnzipAttachments()) << logOf(*email);
    // The folder and the empty file are left out; names lose their directory parts.
    EXPECT_EQ(attachmentsOf(*email), (NamedBytes{{"a.txt", kText}, {"b.csv", "x,y\r\n1,2\r\n"}}));
    EXPECT_EQ(str(email->getEmail2()->getAttachment(0)->contentType()), "text/plain");
}

TEST(ClsEmailZip, OnlyNamesEndingInZipAreArchives)
{
    const std::string archive = zipOf({storedMember("inner.txt", "inner")});
    struct Case {
        const char* name;
        bool archive;
    } cases[] = {{"a.zip", true},         {" Mixed.Zip ", true},   {"data.zip.txt", false},
                 {"archive.zipx", false}, {"zip", false},          {"a.zip.zip", true},
                 {"nodot", false},        {"trailing.zip.", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto email = emailWith({{c.name, archive}});
        ASSERT_TRUE(email->UnzipAttachments()) << logOf(*email);
        const NamedBytes after = attachmentsOf(*email);
        ASSERT_EQ(after.size(), 1u);
        if (c.archive)
            EXPECT_EQ(after[0], (std::pair<std::string, std::string>("inner.txt", "inner")));
        else
            EXPECT_EQ(after[0].second, archive);
    }
}

TEST(ClsEmailZip, EntryNamesBecomeAttachmentNamesOnly)
{
    const std::string archive =
        zipOf({storedMember("../../etc/passwd", "p"), storedMember("/abs/path/root.txt", "r"),
               storedMember("dir\\win.txt", "w")});
    auto email = emailWith({{"names.zip", archive}});
    ASSERT_TRUE(email->UnzipAttachments()) << logOf(*email);
    EXPECT_EQ(attachmentsOf(*email),
              (NamedBytes{{"passwd", "p"}, {"root.txt", "r"}, {"win.txt", "w"}}));
}

TEST(ClsEmailZip, AnArchiveThatCannotBeReadStaysBesideWhatWasRead)
{
    ZipTestMember damaged = deflatedMember("damaged.txt", kText);
    damaged.crc ^= 1;
    struct Case {
        const char* what;
        std::string archive;
        NamedBytes unzipped;
        const char* logged;
    } cases[] = {
        {"not an archive", "PK\x03\x04 this is not a zip", {}, "Failed to open a Zip attachment"},
        {"bad entry",
         zipOf({storedMember("fine.txt", "fine"), damaged}),
         {{"fine.txt", "fine"}},
         "entry: damaged.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string good = zipOf({storedMember("good.txt", "good")});
        auto email = emailWith({{"bad.zip", c.archive}, {"good.zip", good}});
        EXPECT_FALSE(email->UnzipAttachments());
        const std::string log = logOf(*email);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("filename: bad.zip"), std::string::npos) << log;
        // The archive that failed stays; the call went on with the next one.
        NamedBytes expected = {{"bad.zip", c.archive}};
        expected.insert(expected.end(), c.unzipped.begin(), c.unzipped.end());
        expected.emplace_back("good.txt", "good");
        EXPECT_EQ(attachmentsOf(*email), expected);
    }
}

TEST(ClsEmailZip, UnzipLimitsStopABombWithoutLosingIt)
{
    const std::string zeros(200000, '\0');
    const std::string bomb =
        zipOf({deflatedMember("z1.bin", zeros), deflatedMember("z2.bin", zeros)});
    ASSERT_LT(bomb.size(), 2000u);
    // A bomb whose headers understate its size: the inflater stops at what they state.
    ZipTestMember liar = deflatedMember("liar.bin", zeros);
    liar.uncompressedSize = 100;
    const std::string lying = zipOf({liar});

    struct Case {
        const char* what;
        std::string archive;
        int maxSize;
        int maxEntries;
        const char* logged;
    } cases[] = {
        {"size", bomb, 300000, 100, "The Zip attachments unzip to more bytes than the limit"},
        {"entries", bomb, 1 << 30, 1, "The Zip attachments hold more entries than the limit"},
        {"understated size", lying, 1000, 100, "entry: liar.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto email = emailWith({{"bomb.zip", c.archive}});
        email->put_MaxUnzipSize(c.maxSize);
        email->put_MaxUnzipEntries(c.maxEntries);
        EXPECT_FALSE(email->UnzipAttachments());
        EXPECT_NE(logOf(*email).find(c.logged), std::string::npos) << logOf(*email);
        EXPECT_EQ(attachmentsOf(*email), (NamedBytes{{"bomb.zip", c.archive}}));
    }
}

TEST(ClsEmailZip, UnzipLimitsHoldForTheWholeCall)
{
    const std::string first = zipOf({storedMember("one.txt", std::string(600, 'a'))});
    const std::string second = zipOf({storedMember("two.txt", std::string(600, 'b'))});
    auto email = emailWith({{"first.zip", first}, {"second.zip", second}});
    email->put_MaxUnzipSize(1000);
    EXPECT_FALSE(email->UnzipAttachments());
    const std::string log = logOf(*email);
    EXPECT_NE(log.find("filename: second.zip"), std::string::npos) << log;
    EXPECT_NE(log.find("max_unzip_size: 1000"), std::string::npos) << log;
    EXPECT_EQ(attachmentsOf(*email),
              (NamedBytes{{"second.zip", second}, {"one.txt", std::string(600, 'a')}}));

    // Within the limits (the defaults), both unzip.
    auto fresh = emailWith({{"first.zip", first}, {"second.zip", second}});
    EXPECT_EQ(fresh->get_MaxUnzipSize(), ClsEmail::kDefaultMaxUnzipSize);
    EXPECT_EQ(fresh->get_MaxUnzipEntries(), ClsEmail::kDefaultMaxUnzipEntries);
    EXPECT_TRUE(fresh->UnzipAttachments());
    EXPECT_EQ(attachmentsOf(*fresh).size(), 2u);

    fresh->put_MaxUnzipSize(-5);
    EXPECT_EQ(fresh->get_MaxUnzipSize(), 0);
}

TEST(ClsEmailZip, AMultipartPartIsNeverTakenForAnArchive)
{
    // A multipart part named like an archive, whose body even holds one: unzipping it and
    // removing it would remove the part inside.
    const std::string archive = zipOf({storedMember("from-zip.txt", "z")});
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBodyText(StringBuffer("The body."));
    std::unique_ptr<Email2> odd = Email2::createDataAttachment("odd.zip", "multipart/mixed",
                                                               archive.data(), u32(archive.size()));
    const std::string inner = "inner part text";
    odd->appendPart(
        Email2::createDataAttachment("inner.txt", nullptr, inner.data(), u32(inner.size())));
    StringBuffer type;
    e->addAttachmentPart(std::move(odd), type);
    ClsEmail email(std::move(e));
    ASSERT_EQ(attachmentsOf(email).size(), 1u);

    EXPECT_TRUE(email.UnzipAttachments());
    EXPECT_EQ(attachmentsOf(email), (NamedBytes{{"odd.zip", archive}}));
    EXPECT_NE(render(*email.getEmail2()).find(inner), std::string::npos);
}
