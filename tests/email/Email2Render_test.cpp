// Email2: MIME output of single and multipart trees, charsets and transfer encodings of bodies,
// the 8-bit repair, excluded fields, the XML form and the split into standalone parts.
#include "EmailTestUtil.h"

#include <varnock/mime/MimeMessage2.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace email_test;

namespace {

// The header with its folds joined.
std::string headerOf(const std::string& mime)
{
    std::string h = mime.substr(0, mime.find("\r\n\r\n"));
    for (size_t at = h.find("\r\n "); at != std::string::npos; at = h.find("\r\n ", at))
        h.replace(at, 3, " ");
    for (size_t at = h.find("\r\n\t"); at != std::string::npos; at = h.find("\r\n\t", at))
        h.replace(at, 3, " ");
    return h;
}

std::string bodyOf(const std::string& mime)
{
    const size_t at = mime.find("\r\n\r\n");
    return at == std::string::npos ? "" : mime.substr(at + 4);
}

} // namespace

TEST(Email2Render, PlainUtf8BodyIsQuotedPrintable)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setCharsetName("utf-8");
    e->setBody(bytes("\xE2\x82\xAC"
                     "5"),
               false);
    e->setTransferEncoding("quoted-printable");
    const std::string m = render(*e);
    EXPECT_NE(headerOf(m).find("Content-Type: text/plain; charset=\"utf-8\""), std::string::npos)
        << m;
    EXPECT_NE(headerOf(m).find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    EXPECT_EQ(bodyOf(m), "=E2=82=AC5");
    EXPECT_EQ(render(*e), m) << "rendering is repeatable";
}

TEST(Email2Render, BodyConvertedToDeclaredCharset)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("caf\xC3\xA9"), false);
    ASSERT_STREQ(e->charset().getName(), "iso-8859-1");
    EXPECT_EQ(bodyOf(render(*e)), "caf=E9");
}

TEST(Email2Render, TextTheCharsetCannotHoldGoesOutAsUtf8)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setCharsetName("iso-8859-1");
    e->getBodyBuffer().append("\xE2\x82\xAC", 3);
    e->setTransferEncoding("quoted-printable");
    const std::string m = render(*e);
    EXPECT_NE(headerOf(m).find("charset=\"utf-8\""), std::string::npos) << m;
    EXPECT_EQ(bodyOf(m), "=E2=82=AC");
}

TEST(Email2Render, UntypedEightBitText)
{
    const struct {
        std::string body;
        const char* label;
        const char* encoded;
    } cases[] = {
        {"caf\xE9", "iso-8859-1", "caf=E9"},
        {"caf\xC3\xA9", "utf-8", "caf=C3=A9"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> e(new Email2());
        e->getBodyBuffer().append(c.body.data(), static_cast<u32>(c.body.size()));
        const std::string m = render(*e);
        EXPECT_NE(headerOf(m).find(std::string("charset=\"") + c.label + "\""), std::string::npos)
            << m;
        EXPECT_EQ(bodyOf(m), c.encoded);
    }
}

TEST(Email2Render, TextChildWithoutCharsetIsLabelledByItsBytes)
{
    // createPlainTextPart clears the child's charset; its body is still UTF-8 text.
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setCharsetName("iso-8859-1");
    e->setHtmlBody(bytes("<p>caf\xC3\xA9</p>"));
    e->addPlainTextAlternative(bytes("caf\xC3\xA9"));
    ASSERT_EQ(e->getPlainTextAltPart()->charset().getCodePage(), 0);
    const std::string m = render(*e);
    std::unique_ptr<Email2> back = load(m);
    StringBuffer plain;
    ASSERT_TRUE(back->getPlainTextBody(plain));
    EXPECT_EQ(str(plain), "caf\xC3\xA9") << m;
    EXPECT_STREQ(e->getPlainTextAltPart()->charset().getName(), "utf-8");
}

TEST(Email2Render, AlternativeDropsTransferEncodingAndFramesParts)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("p"), false);
    e->addAlternativePart(Email2::createHtmlPart(bytes("<b>h</b>"), e->charset()));
    e->setTransferEncoding("7bit");
    const std::string m = render(*e);
    EXPECT_EQ(headerOf(m).find("Content-Transfer-Encoding"), std::string::npos) << m;
    StringBuffer b;
    std::string boundary = str(e->contentType());
    StringBuffer t, n, p, mi, bd, s, tp;
    Charset cs;
    e->getContentTypeParams(t, n, p, mi, cs, bd, s, tp);
    const std::string delim = "--" + str(bd);
    const std::string body = bodyOf(m);
    EXPECT_EQ(body.rfind("This is a multi-part message in MIME format.\r\n\r\n", 0), 0u);
    size_t count = 0;
    for (size_t at = body.find(delim + "\r\n"); at != std::string::npos;
         at = body.find(delim + "\r\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(body.substr(body.size() - delim.size() - 4), delim + "--\r\n");
}

TEST(Email2Render, ExcludePrefixLeavesOutPrivateFields)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setHeaderField("VNX-Bcc", "b@x.com");
    e->setHeaderField("vnx-imap-attach-sz-1", "100");
    e->setHeaderField("X-Keep", "yes");
    const std::string withAll = render(*e);
    const std::string sent = render(*e, "VNX-");
    EXPECT_NE(withAll.find("VNX-Bcc"), std::string::npos);
    EXPECT_EQ(sent.find("VNX-Bcc"), std::string::npos);
    EXPECT_EQ(sent.find("vnx-imap"), std::string::npos);
    EXPECT_NE(sent.find("X-Keep: yes"), std::string::npos);
}

TEST(Email2Render, Fix8bitChoosesRealEncodings)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setCharsetName("big5");
    e->setBody(bytes("\xE4\xB8\xAD"), false);
    e->setTransferEncoding("8bit");
    StringBuffer ct;
    e->addDataAttachment("m.eml", "message/rfc822", bytes("Subject: x\r\n\r\nbody\r\n"), ct);
    ASSERT_EQ(e->getAttachment(0), nullptr) << "an attached message is no attachment";
    e->getPart(1)->setTransferEncoding("8bit");
    const std::string m = render(*e, nullptr, true);
    StringBuffer enc;
    e->getPart(0)->getTransferEncoding(enc);
    EXPECT_EQ(str(enc), "base64");
    e->getPart(1)->getTransferEncoding(enc);
    EXPECT_EQ(str(enc), "8bit");
    EXPECT_NE(m.find("Content-Transfer-Encoding: 8bit"), std::string::npos);
}

TEST(Email2Render, BodiesWithNulBytesAreNeverWrittenRaw)
{
    std::unique_ptr<Email2> e(new Email2());
    e->setContentType("application/octet-stream", nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    e->getBodyBuffer().append("a\0b", 3);
    const std::string m = render(*e);
    EXPECT_EQ(m.find('\0'), std::string::npos);
    std::unique_ptr<Email2> back = load(m);
    EXPECT_EQ(str(back->getBodyBuffer()), std::string("a\0b", 3));
}

TEST(Email2Render, XmlFormKeepsBccAndNulBytes)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("f@x.com");
    e->addTo(nullptr, "t@x.com");
    e->addBcc(nullptr, "hidden@x.com");
    e->setBody(bytes("text"), false);
    StringBuffer ct;
    e->addDataAttachment("z.bin", nullptr, DataBuffer(), ct);
    e->getAttachment(0)->getBodyBuffer().append("\0\0\x01", 3);
    StringBuffer xml;
    e->getXml(xml, false, nullptr);
    EXPECT_NE(str(xml).find("<bcc>hidden@x.com</bcc>"), std::string::npos);
    std::unique_ptr<Email2> back = Email2::createFromXml(xml, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getNumBcc(), 1);
    ASSERT_EQ(back->getNumAttachments(), 1);
    EXPECT_EQ(str(back->getAttachment(0)->getBodyBuffer()), std::string("\0\0\x01", 3));
}

TEST(Email2Render, DecomposeGivesOneTextPerLeaf)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("p"), false);
    StringBuffer ct;
    e->addDataAttachment("a.txt", nullptr, bytes("A"), ct);
    e->addDataAttachment("m.eml", "message/rfc822",
                         bytes("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                               "Content-Type: text/plain\r\n\r\none\r\n--b\r\n"
                               "Content-Type: text/plain\r\n\r\ntwo\r\n--b--\r\n"),
                         ct);
    std::vector<StringBuffer> parts;
    e->decompose(parts, nullptr);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_NE(str(parts[3]).find("two"), std::string::npos);
}

TEST(Email2Render, Fix8bitEncodingsTable)
{
    const struct {
        const char* type;
        const char* charset;
        const char* encoding;
        std::string body;
        const char* expected;
    } cases[] = {
        {"text/html", "big5", "7bit", "<p>x</p>", "base64"},
        {"text/html", "", "7bit", "<p>x</p>", "quoted-printable"},
        {"text/plain", "iso-8859-1", "8bit", "abc", "quoted-printable"},
        {"text/plain", "", "7bit", "caf\xC3\xA9", "quoted-printable"},
        {"text/plain", "us-ascii", "8bit", "abc", "7bit"},
        {"text/plain", "", "7bit", "abc", "7bit"},
        {"image/png", "", "8bit", "\x89PNG", "8bit"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> e(new Email2());
        Charset cs;
        cs.setByName(c.charset);
        e->setContentType(c.type, nullptr, nullptr, nullptr, &cs, nullptr, nullptr, nullptr);
        e->setTransferEncoding(c.encoding);
        e->getBodyBuffer().append(c.body.data(), static_cast<u32>(c.body.size()));
        e->fix8bitEncodings();
        StringBuffer enc;
        e->getTransferEncoding(enc);
        EXPECT_EQ(str(enc), c.expected) << c.type << " " << c.charset << " " << c.encoding;
    }
}
