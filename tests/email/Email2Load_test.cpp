// Email2: loading MIME text and POP3 text into the tree, the normalisation of parsed messages,
// uuencoded attachments, control fields of received mail, and copies.
#include "EmailTestUtil.h"

#include <gtest/gtest.h>

using namespace varnock;
using namespace email_test;

TEST(Email2Load, TwoToFieldsMerge)
{
    std::unique_ptr<Email2> e =
        load("From: a@x.com\r\nTo: b@x.com\r\nTo: C <c@x.com>\r\nSubject: s\r\n\r\nbody\r\n");
    ASSERT_EQ(e->getNumTo(), 2);
    StringBuffer a;
    e->getToAddr(1, a);
    EXPECT_EQ(str(a), "c@x.com");
    e->getFromAddress(a);
    EXPECT_EQ(str(a), "c@x.coma@x.com") << "getFromAddress appends";
}

TEST(Email2Load, Shapes)
{
    const struct {
        const char* mime;
        const char* shape;
    } cases[] = {
        {"Content-Type: application/pdf; name=a.pdf\r\nContent-Disposition: attachment; "
         "filename=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n",
         "multipart/mixed[text/plain,application/pdf]"},
        {"Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
         "p\r\n--b\r\nContent-Type: text/html\r\n\r\n<b>h</b>\r\n--b\r\nContent-Type: "
         "application/pdf\r\nContent-Disposition: attachment; "
         "filename=a.pdf\r\n\r\nPDF\r\n--b--\r\n",
         "multipart/mixed[multipart/alternative[text/plain,text/html],application/pdf]"},
        {"Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
         "p\r\n--b\r\nContent-Type: text/html\r\n\r\n<b>h</b>\r\n--b--\r\n",
         "multipart/alternative[text/plain,text/html]"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> e = load(c.mime);
        EXPECT_EQ(shape(*e), c.shape);
    }
    std::unique_ptr<Email2> e = load(cases[2].mime);
    StringBuffer t, n, p, mi, bd, s, tp;
    Charset cs;
    e->getContentTypeParams(t, n, p, mi, cs, bd, s, tp);
    EXPECT_EQ(str(bd), "b") << "the boundary stays";
    StringBuffer html;
    EXPECT_TRUE(e->getHtmlBody(html));
    EXPECT_EQ(str(html), "<b>h</b>");
}

TEST(Email2Load, UuencodedAttachment)
{
    const std::string mime = "Subject: uu\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
                             "begin 644 hello.txt\r\n%:&5L;&\\*\r\n`\r\nend\r\n";
    std::unique_ptr<Email2> e = load(mime);
    EXPECT_EQ(shape(*e), "multipart/mixed[text/plain,text/plain]");
    ASSERT_EQ(e->getNumAttachments(), 1);
    StringBuffer name;
    e->getAttachment(0)->getAttachmentFilename(name);
    EXPECT_EQ(str(name), "hello.txt");
    EXPECT_EQ(str(e->getAttachment(0)->getBodyBuffer()), "hello");
    StringBuffer plain;
    e->getPlainTextBody(plain);
    EXPECT_EQ(str(plain), "See the file.\r\n");
}

TEST(Email2Load, HasAttachFieldAndUuencodedChild)
{
    // A single part marked as an attachment by a client that says so in X-MS-Has-Attach.
    std::unique_ptr<Email2> e =
        load("X-MS-Has-Attach: yes\r\nContent-Type: application/pdf\r\nContent-Disposition: "
             "attachment; filename=r.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
             "JVBERg==\r\n");
    EXPECT_EQ(shape(*e), "multipart/mixed[text/plain,application/pdf]");
    ASSERT_EQ(e->getNumAttachments(), 1);
    EXPECT_EQ(str(e->getAttachment(0)->getBodyBuffer()), "%PDF");

    // A part in X-UUencode is decoded into its bytes.
    std::unique_ptr<Email2> u =
        load("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: "
             "text/plain\r\n\r\nbody\r\n--b\r\nContent-Type: application/octet-stream; "
             "name=h.txt\r\nContent-Disposition: attachment; filename=h.txt\r\n"
             "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 h.txt\r\n"
             "%:&5L;&\\*\r\n`\r\nend\r\n--b--\r\n");
    ASSERT_EQ(u->getNumAttachments(), 1);
    EXPECT_EQ(str(u->getAttachment(0)->getBodyBuffer()), "hello");
}

TEST(Email2Load, UuencodedNamesLoseTheirDirectories)
{
    for (const char* name : {"../../etc/cron.d/x", "..\\..\\win\\x", "/abs/x"}) {
        const std::string mime =
            std::string("Subject: uu\r\n\r\nbegin 644 ") + name + "\r\n%:&5L;&\\*\r\n`\r\nend\r\n";
        std::unique_ptr<Email2> e = load(mime);
        ASSERT_EQ(e->getNumAttachments(), 1) << name;
        StringBuffer got;
        e->getAttachment(0)->getAttachmentFilename(got);
        EXPECT_EQ(str(got), "x") << name;
    }
}

TEST(Email2Load, Pop3DotStuffing)
{
    const struct {
        const char* text;
        bool drop;
        const char* expected;
    } cases[] = {
        {"A: b\r\n\r\n..\r\nx\r\n.\r\nafter\r\n", false, "A: b\r\n\r\n.\r\nx\r\n"},
        {"A: b\r\n\r\nline\r\n.\r\n", true, "A: b\r\n\r\nline"},
        {"A: b\n\nline\n.\n", true, "A: b\n\nline"},
        {"A: b\r\n\r\n.x\r\n", false, "A: b\r\n\r\n.x\r\n"},
        {".", false, ""},
    };
    for (const auto& c : cases) {
        StringBuffer out;
        Email2::undoDotStuffing(StringBuffer(c.text), c.drop, out);
        EXPECT_EQ(str(out), c.expected) << c.text;
    }
    std::unique_ptr<Email2> e = Email2::createFromPop3Text(
        StringBuffer(
            "Subject: p\r\nContent-Type: application/octet-stream; name=\"../../x.bin\"\r\n"
            "Content-Disposition: attachment; filename=\"../../x.bin\"\r\n\r\n..a\r\n.\r\n"),
        true, false, false, nullptr);
    StringBuffer name;
    e->getAttachment(0)->getAttachmentFilename(name);
    EXPECT_EQ(str(name), "x.bin");
}

TEST(Email2Load, ControlFieldsOfReceivedMailAreRemoved)
{
    std::unique_ptr<Email2> e =
        load("From: a@x.com\r\nVNX-FileDistList: /etc/passwd\r\nVNX-Bcc: spy@evil.example\r\n"
             "VNX-ReturnReceipt: YES\r\nX-Mailer: Some ActiveX Control\r\n\r\nhi\r\n");
    EXPECT_FALSE(e->getHeader().hasField("VNX-FileDistList"));
    EXPECT_FALSE(e->getHeader().hasField("VNX-Bcc"));
    EXPECT_FALSE(e->getHeader().hasField("VNX-ReturnReceipt"));
    EXPECT_EQ(field(*e, "X-Mailer"), "Some ActiveX Control") << "a loaded X-Mailer is kept";

    // Set by the application, they survive a copy.
    std::unique_ptr<Email2> mine = Email2::createNewEmail();
    mine->setHeaderField("VNX-ReturnReceipt", "YES");
    std::unique_ptr<Email2> copy = mine->clone(nullptr);
    EXPECT_EQ(field(*copy, "VNX-ReturnReceipt"), "YES");
}

TEST(Email2Load, CloneCarriesWhatMimeDoesNot)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("f@x.com");
    e->addTo("T", "t@x.com");
    e->addBcc("B", "b@x.com");
    e->setSendSigned(true);
    e->setPopMsgNum(7);
    e->setBody(bytes("caf\xC3\xA9"), false);
    StringBuffer ct;
    e->addDataAttachment("a.bin", nullptr, bytes(std::string("\0\xFF\x01", 3)), ct);
    std::unique_ptr<Email2> c = e->clone(nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getNumBcc(), 1);
    EXPECT_TRUE(c->getSendSigned());
    EXPECT_EQ(c->getPopMsgNum(), -1);
    EXPECT_EQ(c->getNumTo(), 1);
    DataBuffer body;
    c->getFirstTextBody(body);
    EXPECT_EQ(str(body), "caf\xC3\xA9");
    EXPECT_EQ(str(c->getAttachment(0)->getBodyBuffer()), std::string("\0\xFF\x01", 3));
    EXPECT_EQ(render(*c), render(*e)) << "a copy renders as its original";
}

TEST(Email2Load, HostileInputLoadsWithoutFailure)
{
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "Content-Type: message/rfc822\r\n\r\n";
    deep += "Subject: bottom\r\n\r\nend\r\n";
    std::unique_ptr<Email2> e = load(deep);
    ASSERT_NE(e, nullptr);
    std::unique_ptr<Email2> junk = load(std::string("\0\0\xFF--\r\n\r\n--", 11));
    ASSERT_NE(junk, nullptr);
    render(*junk);
}
