// Email2: which parts count as attachments and related items, making them from files and bytes,
// adding, dropping and naming them, attached messages, and the extension table.
#include "EmailTestUtil.h"

#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace varnock;
using namespace email_test;
using namespace varnock_test;

TEST(Email2Attachments, ExtensionTable)
{
    EXPECT_EQ(Email2::extensionTableSize(), 194);
    const struct {
        const char* ext;
        const char* type;
    } cases[] = {{"pdf", "application/pdf"},
                 {"cdf", "application/x-cdf"},
                 {"p7m", "application/x-pkcs7-mime"},
                 {"jfif", "image/pipeg"},
                 {"mht", "message/rfc822"},
                 {"txt", "text/plain"},
                 {"JPG", ""},
                 {"eml", ""},
                 {"svg", ""},
                 {"xml", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        StringBuffer out;
        Email2::contentTypeFromExtension(c.ext, out);
        EXPECT_EQ(str(out), c.type) << c.ext;
    }
}

TEST(Email2Attachments, SinglePartAttachmentIsItself)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setContentDisposition("attachment", "x.bin");
    EXPECT_EQ(e->getNumAttachments(), 1);
    EXPECT_EQ(e->getAttachment(0), e.get());
    EXPECT_FALSE(e->dropAttachment(0));
    EXPECT_EQ(e->getNumAttachments(), 1);
}

TEST(Email2Attachments, InlineImageCountsUnderMixedNotRelated)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("b"), false);
    std::unique_ptr<Email2> img = Email2::createRelatedData("i.gif", nullptr, bytes("GIF"));
    img->setContentDisposition("inline", nullptr);
    StringBuffer ct;
    e->addAttachmentPart(std::move(img), ct);
    EXPECT_EQ(e->getNumAttachments(), 1);

    std::unique_ptr<Email2> r = Email2::createNewEmail();
    r->setHtmlBody(bytes("<img>"));
    std::unique_ptr<Email2> img2 = Email2::createRelatedData("i.gif", nullptr, bytes("GIF"));
    img2->setContentDisposition("inline", nullptr);
    r->addRelatedPart(std::move(img2));
    EXPECT_EQ(r->getNumAttachments(), 0);
    EXPECT_EQ(r->getNumRelatedItems(), 1);
    EXPECT_EQ(r->getRelatedItem(0), r->getPart(1));
}

TEST(Email2Attachments, FileAttachmentOnPlainMessage)
{
    TempDir dir;
    const std::string path = dir.file("report.PDF");
    std::ofstream(path, std::ios::binary) << std::string("%PDF-1.4\0\x01\xFF", 11);
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setHeaderField("Subject", "with file");
    e->setBody(bytes("see attached"), false);
    StringBuffer ct;
    ASSERT_TRUE(e->addFileAttachment(path.c_str(), nullptr, ct, nullptr));
    EXPECT_EQ(str(ct), "application/pdf");
    EXPECT_EQ(str(e->contentType()), "multipart/mixed");
    EXPECT_EQ(field(*e, "Subject"), "with file");
    Email2* a = e->getAttachment(0);
    ASSERT_NE(a, nullptr);
    StringBuffer name;
    a->getAttachmentFilename(name);
    EXPECT_EQ(str(name), "report.PDF");
    EXPECT_EQ(str(a->getBodyBuffer()), std::string("%PDF-1.4\0\x01\xFF", 11));
    EXPECT_FALSE(e->addFileAttachment(dir.file("missing").c_str(), nullptr, ct, nullptr));
}

TEST(Email2Attachments, DataAttachmentDefaults)
{
    const struct {
        const char* name;
        const char* type;
        const char* expectedName;
        const char* expectedType;
        const char* expectedEncoding;
    } cases[] = {
        {"", nullptr, "attach.dat", "application/octet-stream", "base64"},
        {"NOTES.TXT", nullptr, "NOTES.TXT", "text/plain", "quoted-printable"},
        {"a.weird", nullptr, "a.weird", "application/octet-stream", "base64"},
        {"noext", nullptr, "noext", "application/octet-stream", "base64"},
        {"x.pdf", "  ", "x.pdf", "application/octet-stream", "base64"},
        {"dir/x.pdf", "text/csv", "x.pdf", "text/csv", "quoted-printable"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> a = Email2::createDataAttachment(c.name, c.type, "x", 1);
        StringBuffer n, enc;
        a->getAttachmentFilename(n);
        a->getTransferEncoding(enc);
        EXPECT_EQ(str(n), c.expectedName);
        EXPECT_EQ(str(a->contentType()), c.expectedType) << c.name;
        EXPECT_EQ(str(enc), c.expectedEncoding) << c.name;
    }
}

TEST(Email2Attachments, RelatedFileTypes)
{
    TempDir dir;
    std::ofstream(dir.file("logo.svg")) << "<svg/>";
    std::ofstream(dir.file("pic.png")) << "PNG";
    std::unique_ptr<Email2> svg =
        Email2::createRelatedFile(dir.file("logo.svg").c_str(), nullptr, nullptr);
    ASSERT_NE(svg, nullptr);
    StringBuffer enc, cid;
    svg->getTransferEncoding(enc);
    svg->getContentId(cid);
    EXPECT_EQ(str(svg->contentType()), "text/plain");
    EXPECT_EQ(str(enc), "base64");
    EXPECT_FALSE(svg->getHeader().hasField("Content-Disposition"));
    EXPECT_EQ(str(cid).rfind("<VARNOCK-CID-", 0), 0u);
    std::unique_ptr<Email2> png =
        Email2::createRelatedFile(dir.file("pic.png").c_str(), nullptr, nullptr);
    EXPECT_EQ(str(png->contentType()), "image/png");
    EXPECT_EQ(Email2::createRelatedFile(dir.file("none.png").c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(Email2::createRelatedFile("", nullptr, nullptr), nullptr);
    EXPECT_EQ(Email2::createRelatedData("", nullptr, bytes("x")), nullptr);
}

TEST(Email2Attachments, FilenameFallbacksAndDecoding)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    StringBuffer out;
    e->getAttachmentFilename(out);
    EXPECT_EQ(str(out), "attachedFile.dat");
    e->setHeaderField("Content-Location", "http://example.com/page.html");
    e->getAttachmentFilename(out);
    EXPECT_EQ(str(out), "http://example.com/page.html");
    e->setAttachmentName("=?utf-8?Q?r=C3=A9sum=C3=A9.txt?=");
    e->getAttachmentFilename(out);
    EXPECT_EQ(str(out), "r\xC3\xA9sum\xC3\xA9.txt");
}

TEST(Email2Attachments, RemovePathsAndDrop)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("b"), false);
    StringBuffer ct;
    e->addDataAttachment("a.txt", nullptr, bytes("1"), ct);
    e->addDataAttachment("b.txt", nullptr, bytes("2"), ct);
    e->getAttachment(1)->setAttachmentName("../../etc/b.txt");
    e->removeAttachmentPaths();
    StringBuffer n;
    e->getAttachment(1)->getAttachmentFilename(n);
    EXPECT_EQ(str(n), "b.txt");
    EXPECT_TRUE(e->dropAttachment(0));
    ASSERT_EQ(e->getNumAttachments(), 1);
    e->getAttachment(0)->getAttachmentFilename(n);
    EXPECT_EQ(str(n), "b.txt");
    EXPECT_FALSE(e->dropAttachment(1));
    e->addAttachmentHeaderField(0, "X-Note", "kept");
    EXPECT_EQ(field(*e->getAttachment(0), "X-Note"), "kept");
    e->dropAttachments();
    EXPECT_EQ(e->getNumAttachments(), 0);
    EXPECT_EQ(e->getNumParts(), 1);
}

TEST(Email2Attachments, DropRelatedItemBelowMixed)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setHtmlBody(bytes("<img>"));
    e->addRelatedPart(Email2::createRelatedData("a.png", nullptr, bytes("1")));
    e->addRelatedPart(Email2::createRelatedData("b.png", nullptr, bytes("2")));
    StringBuffer ct;
    e->addDataAttachment("z.zip", nullptr, bytes("PK"), ct);
    ASSERT_TRUE(e->isMultipartMixed());
    EXPECT_EQ(e->getNumRelatedItems(), 2);
    e->dropRelatedItem(0);
    ASSERT_EQ(e->getNumRelatedItems(), 1);
    StringBuffer n;
    e->getRelatedItem(0)->getName(n);
    EXPECT_EQ(str(n), "b.png");
    e->dropRelatedItem(5);
    e->dropRelatedItems();
    EXPECT_EQ(e->getNumRelatedItems(), 0);
    EXPECT_EQ(e->getRelatedItem(-1), nullptr);
}

TEST(Email2Attachments, AttachedMessagesCountAndNames)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("b"), false);
    StringBuffer ct;
    e->addDataAttachment("fwd.mht", nullptr, bytes("Subject: inner\r\n\r\ninner body\r\n"), ct);
    EXPECT_EQ(str(ct), "message/rfc822");
    EXPECT_EQ(e->getNumAttachedMessages(), 1);
    StringBuffer n;
    EXPECT_TRUE(e->getAttachedMessageFilename(0, n));
    EXPECT_EQ(str(n), "fwd.mht");
    EXPECT_FALSE(e->getAttachedMessageFilename(1, n));
    std::unique_ptr<Email2> inner = e->getAttachedMessage(0, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(field(*inner, "Subject"), "inner");
    EXPECT_EQ(e->getAttachedMessage(1, nullptr), nullptr);
}
