// Email2: storing bodies with their charset and encoding, alternatives, the first text body and
// the reshaping of the tree into alternative, related and mixed forms.
#include "EmailTestUtil.h"

#include <gtest/gtest.h>

using namespace varnock;
using namespace email_test;

namespace {

std::string te(const Email2& e)
{
    StringBuffer v;
    e.getTransferEncoding(v);
    return str(v);
}

} // namespace

TEST(Email2Bodies, SetBodyChoosesCharsetAndEncoding)
{
    const struct {
        std::string text;
        const char* charset;
        const char* encoding;
    } cases[] = {
        {"plain ascii", "", "quoted-printable"},
        {"caf\xC3\xA9", "iso-8859-1", "quoted-printable"},
        {"\xC5\x82\xC3\xB3"
         "d\xC5\xBA",
         "iso-8859-2", "quoted-printable"},
        {"\xE2\x82\xAC and \xE4\xB8\xAD", "utf-8", "base64"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> e = Email2::createNewEmail();
        e->setBody(bytes(c.text), false);
        EXPECT_STREQ(e->charset().getName(), c.charset) << c.text;
        EXPECT_EQ(te(*e), c.encoding) << c.text;
        EXPECT_EQ(str(e->getBodyBuffer()), c.text) << "stored as given";
    }
}

TEST(Email2Bodies, PlainThenHtmlAlternativeAndReplacement)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("plain text"), false);
    e->addAlternativePart(Email2::createHtmlPart(bytes("<p>one</p>"), e->charset()));
    EXPECT_EQ(shape(*e), "multipart/alternative[text/plain,text/html]");
    e->setHtmlBody(bytes("<p>two</p>"));
    ASSERT_EQ(e->getNumParts(), 2);
    StringBuffer html, plain;
    EXPECT_TRUE(e->getHtmlBody(html));
    EXPECT_NE(str(html).find("<p>two</p>"), std::string::npos);
    EXPECT_TRUE(e->getPlainTextBody(plain));
    EXPECT_EQ(str(plain), "plain text");
    EXPECT_EQ(e->getNumAlternatives(), 2);
    EXPECT_EQ(e->getPlainTextAltIndex(), 0);
    EXPECT_EQ(e->getHtmlAltIndex(), 1);
}

TEST(Email2Bodies, HtmlBodyGetsCharsetMeta)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setHtmlBody(bytes("<p>hi</p>"));
    EXPECT_EQ(str(e->contentType()), "text/html");
    const std::string body = str(e->getBodyBuffer());
    EXPECT_NE(body.find("charset=utf-8"), std::string::npos) << body;
    StringBuffer plain;
    EXPECT_FALSE(e->getPlainTextBody(plain));
    EXPECT_FALSE(e->setHtmlCharsetName(nullptr));
}

TEST(Email2Bodies, SetBodyOnMixedReplacesFirstLeafKeepsAttachments)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("first"), false);
    StringBuffer ct;
    ASSERT_TRUE(e->addDataAttachment("a.pdf", nullptr, bytes("%PDF"), ct));
    EXPECT_EQ(str(ct), "application/pdf");
    e->setBody(bytes("second"), false);
    EXPECT_EQ(shape(*e), "multipart/mixed[text/plain,application/pdf]");
    DataBuffer body;
    e->getFirstTextBody(body);
    EXPECT_EQ(str(body), "second");
    EXPECT_EQ(e->getNumAttachments(), 1);
}

TEST(Email2Bodies, FirstTextBodyOfImageIsEmpty)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setContentType("image/gif", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    e->getBodyBuffer().append("GIF89a", 6);
    DataBuffer out;
    out.append("stale", 5);
    e->getFirstTextBody(out);
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(Email2Bodies, SetHtmlCharsetRewritesMetaAndEncoding)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("p"), false);
    e->addAlternativePart(Email2::createHtmlPart(bytes("<p>h</p>"), e->charset()));
    Charset big5;
    big5.setByName("big5");
    ASSERT_TRUE(e->setHtmlCharset(big5));
    Email2* html = e->getHtmlAltPart();
    ASSERT_NE(html, nullptr);
    EXPECT_STREQ(html->charset().getName(), "big5");
    EXPECT_EQ(te(*html), "base64");
    EXPECT_NE(str(html->getBodyBuffer()).find("charset=big5"), std::string::npos);

    std::unique_ptr<Email2> plainOnly = Email2::createNewEmail();
    plainOnly->setBody(bytes("x"), false);
    EXPECT_FALSE(plainOnly->setHtmlCharset(big5));
    EXPECT_TRUE(plainOnly->setPlainTextCharset(big5));
}

TEST(Email2Bodies, ReshapingKeepsMessageFieldsOnTop)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setHeaderField("Subject", "s");
    e->setBody(bytes("body"), false);
    e->wrapInMixed();
    EXPECT_EQ(shape(*e), "multipart/mixed[text/plain]");
    EXPECT_EQ(field(*e, "Subject"), "s");
    EXPECT_FALSE(e->getHeader().hasField("Content-Transfer-Encoding"));
    EXPECT_EQ(str(e->getPart(0)->getBodyBuffer()), "body");
    EXPECT_EQ(e->getBodyBuffer().getSize(), 0u);
    StringBuffer b;
    e->getPart(0)->getHeaderField("Date", b);
    EXPECT_EQ(b.getSize(), 0u) << "a child node carries no message fields";

    std::unique_ptr<Email2> r = Email2::createNewEmail();
    r->setHtmlBody(bytes("<img src=cid:x>"));
    r->convertToRelated();
    EXPECT_EQ(shape(*r), "multipart/related[text/html]");
    StringBuffer type, name, protocol, micalg, boundary, smime, typeParam;
    Charset cs;
    r->getContentTypeParams(type, name, protocol, micalg, cs, boundary, smime, typeParam);
    EXPECT_EQ(str(typeParam), "text/html");
    EXPECT_TRUE(str(boundary).find("_.REL") != std::string::npos);
    r->wrapRelatedInMixed();
    EXPECT_EQ(shape(*r), "multipart/mixed[multipart/related[text/html]]");
}

TEST(Email2Bodies, AlternativeUnderRelatedAndMixed)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("plain"), false);
    e->addAlternativePart(Email2::createHtmlPart(bytes("<b>x</b>"), e->charset()));
    e->addRelatedPart(Email2::createRelatedData("pic.png", nullptr, bytes("PNG")));
    StringBuffer ct;
    e->addDataAttachment("doc.zip", nullptr, bytes("PK"), ct);
    EXPECT_EQ(shape(*e), "multipart/mixed[multipart/related[multipart/alternative[text/plain,"
                         "text/html],image/png],application/zip]");
    EXPECT_EQ(e->getNumAlternatives(), 2);
    EXPECT_NE(e->findHtmlPart(), nullptr);
    EXPECT_NE(e->findPlainTextPart(), nullptr);
}
