#include <varnock/mime/MimeMessage2.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

std::unique_ptr<MimeMessage2> parsed(const std::string& text)
{
    auto m = std::make_unique<MimeMessage2>();
    m->loadMimeBytes(text.data(), static_cast<u32>(text.size()), nullptr);
    return m;
}

std::string xmlOf(MimeMessage2& m)
{
    StringBuffer out;
    m.getXml(out);
    return out.getString();
}

std::unique_ptr<MimeMessage2> fromXml(const std::string& xml)
{
    return MimeMessage2::createFromXml(StringBuffer(xml.c_str()), "mime_message", true, nullptr);
}

std::string field(const MimeMessage2& m, const char* name)
{
    StringBuffer v;
    m.getHeaderField(name, v);
    return v.getString();
}

std::string body(const MimeMessage2& m)
{
    return std::string(reinterpret_cast<const char*>(m.getBodyData().getData2()),
                       m.getBodyData().getSize());
}

} // namespace

TEST(MimeXml, ElementsOfTheForm)
{
    auto m = parsed("From: \"Ann Lee\" <ann@example.com>\r\n"
                    "To: undisclosed-recipients:;\r\n"
                    "Subject: =?utf-8?Q?caf=C3=A9?= ; a=b\r\n"
                    "Content-Type: text/plain; charset=utf-8; format=flowed\r\n"
                    "\r\n"
                    "plain\r\n");
    const std::string xml = xmlOf(*m);
    EXPECT_EQ(
        xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<mime_message>\n<header>\n", 0), 0u)
        << xml;
    EXPECT_NE(xml.find("<from>\n<address>\n\t<addr>ann@example.com</addr>\n\t<name>Ann Lee</name>\n"
                       "</address>\n</from>\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<to>\n<description>undisclosed-recipients:;</description>\n</to>"),
              std::string::npos);
    EXPECT_NE(xml.find("<subject>=?utf-8?Q?caf=C3=A9_=3B_a=3Db?=</subject>"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<content-type charset=\"utf-8\" format=\"flowed\">\ntext/plain\n"
                       "</content-type>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<body>\n<![CDATA[plain\r\n]]>\n</body>\n</mime_message>\n"),
              std::string::npos);

    auto back = fromXml(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(field(*back, "from"), "\"Ann Lee\" <ann@example.com>");
    EXPECT_EQ(field(*back, "subject"), "caf\xC3\xA9 ; a=b");
    EXPECT_EQ(body(*back), "plain\r\n");
    EXPECT_TRUE(back->getFormatFlowed());
}

TEST(MimeXml, BodiesThatXmlCannotCarryGoBase64)
{
    struct Case {
        const char* text;
        const char* expectedBody;
        bool base64;
    };
    const Case cases[] = {
        {"Content-Type: text/plain\r\n\r\nno specials", "no specials", false},
        {"Content-Type: text/plain\r\n\r\nends ]]> here", "ends ]]> here", true},
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\nbell \x07 char",
         "bell \x07 char", true},
        {"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
         "8bit\r\n\r\n\xFF\xFE",
         "\xFF\xFE", true},
        {"Content-Type: text/plain\r\n\r\n  padded  ", "  padded  ", false},
    };
    for (const Case& c : cases) {
        auto m = parsed(c.text);
        const std::string xml = xmlOf(*m);
        EXPECT_EQ(std::string(m->getTransferEncodingStr()) == "base64", c.base64) << c.text;
        auto back = fromXml(xml);
        ASSERT_TRUE(back) << xml;
        EXPECT_EQ(body(*back), c.expectedBody) << xml;
    }
    // NUL bytes survive through base64.
    const std::string nul =
        std::string("Content-Type: application/octet-stream\r\n\r\na") + std::string("\0b", 2);
    auto m = parsed(nul);
    auto back = fromXml(xmlOf(*m));
    ASSERT_TRUE(back);
    EXPECT_EQ(body(*back), std::string("a\0b", 3));
}

TEST(MimeXml, PartsWithoutFieldsAreKeptAndTreesRoundTrip)
{
    const std::string text =
        "Content-Type: multipart/mixed; boundary=\"o;x\"\r\n\r\n"
        "--o;x\r\n\r\ndefault typed part\r\n"
        "--o;x\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
        "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
        "--a\r\nContent-Type: text/html\r\n\r\n<b>&amp;</b>\r\n--a--\r\n"
        "--o;x\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: "
        "base64\r\nReceived: from h (caf\xE9)\r\n\r\niVBORw0KGgo=\r\n--o;x--\r\n";
    auto m = parsed(text);
    const std::string xml = xmlOf(*m);
    auto back = fromXml(xml);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->getNumParts(), 3);
    EXPECT_EQ(body(*back->getPart(0)), "default typed part");
    ASSERT_EQ(back->getPart(1)->getNumParts(), 2);
    EXPECT_EQ(body(*back->getPart(1)->getPart(1)), "<b>&amp;</b>");
    EXPECT_EQ(body(*back->getPart(2)), std::string("\x89PNG\r\n\x1a\n", 8));
    StringBuffer boundary;
    back->getBoundary(boundary);
    EXPECT_STREQ(boundary.getString(), "o;x");
    EXPECT_EQ(xmlOf(*back), xml);
    // Raw 8-bit header text travels as one "8bit" word and comes back as the same text.
    EXPECT_NE(xml.find("<received>=?8bit?Q?from_h_=28caf=E9=29?=</received>"), std::string::npos)
        << xml;
    EXPECT_EQ(field(*back->getPart(2), "received"), "from h (caf\xC3\xA9)");
}

TEST(MimeXml, FindingTheElement)
{
    auto m = parsed("Subject: one\r\n\r\nx");
    const std::string element = xmlOf(*m).substr(xmlOf(*m).find("<mime_message>"));
    // Breadth first finds the element under b; depth first skips the one without a body.
    const std::string nested = "<outer><b>" + element +
                               "</b><a><x><mime_message><header/></mime_message></x></a><c>" +
                               element + "</c></outer>";
    auto found = fromXml(nested);
    ASSERT_TRUE(found);
    EXPECT_EQ(field(*found, "subject"), "one");
    OwnedPtrArray<MimeMessage2> all;
    EXPECT_TRUE(MimeMessage2::xmlToMime(StringBuffer(nested.c_str()), nullptr, all, true, nullptr));
    EXPECT_EQ(all.getSize(), 2);
    EXPECT_FALSE(fromXml("<outer/>"));
    OwnedPtrArray<MimeMessage2> none;
    EXPECT_FALSE(MimeMessage2::xmlToMime(StringBuffer(""), nullptr, none, true, nullptr));
}

TEST(MimeXml, DepthIsBoundedBothWays)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    text += "Content-Type: text/plain\r\n\r\ncore";
    auto m = parsed(text);
    auto back = fromXml(xmlOf(*m));
    ASSERT_TRUE(back);
    int levels = 0;
    const MimeMessage2* node = back.get();
    while (node->getNumParts()) {
        node = node->getPart(0);
        ++levels;
    }
    EXPECT_LE(levels, MimeMessage2::kMaxDepth);
    EXPECT_NE(body(*node).find("core"), std::string::npos);

    // Deep XML built by hand is read only to the limit, and without recursion.
    std::string deep;
    for (int i = 0; i < 50000; ++i)
        deep += "<mime_message><header/><body><subpart>";
    for (int i = 0; i < 50000; ++i)
        deep += "</subpart></body></mime_message>";
    auto d = fromXml(deep);
    ASSERT_TRUE(d);
    levels = 0;
    node = d.get();
    while (node->getNumParts()) {
        node = node->getPart(0);
        ++levels;
    }
    EXPECT_EQ(levels, MimeMessage2::kMaxDepth);
}
