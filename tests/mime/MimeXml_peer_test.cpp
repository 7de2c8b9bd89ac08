// Every XML form this system writes is well-formed for xmllint, for messages Python's email
// package builds and for hostile ones (odd field and parameter names, control bytes, 8-bit
// header text, duplicate parameters); and XML to tree to XML is stable.
#include <varnock/mime/MimeMessage2.h>

#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

TEST(MimeXmlPeer, XmllintAcceptsEveryFormAndRoundTripsAreStable)
{
    ASSERT_TRUE(requirePeer("xmllint"));
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    ASSERT_EQ(runCommand("python3 " + dataPath("mime/make_messages.py") + " " + dir.path()), 0);
    std::vector<std::string> texts;
    for (const char* name : {"plain8bit", "qp", "mixed", "related", "nested", "classic"})
        texts.push_back(readFileBytes(dir.file(std::string(name) + ".crlf")));
    texts.push_back("X:Odd: v\r\n1st-field: digit start\r\nF\x01ld: ctl\r\n"
                    "Content-Type: text/plain; a*=x; a=1; a=2; b/c=d; <x>=y; charset=\"utf-8\"\r\n"
                    "Content-Disposition: attachment; filename*=utf-8''%C3%A9.txt\r\n"
                    "Subject: caf\xE9 & <tags> \"quotes\" 'apos'\r\n"
                    "To: \"A & B\" <ab@example.com>, <c@example.com>\r\n"
                    "\r\nbody with \x01 control and ]]> end\r\n");
    texts.push_back(std::string("Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\n") +
                    std::string("nul\0byte", 8) +
                    "\r\n--q\r\nContent-Type: text/html\r\n\r\n"
                    "<p>&nbsp;</p>\r\n--q--\r\n");
    for (size_t i = 0; i < texts.size(); ++i) {
        MimeMessage2 m;
        ASSERT_TRUE(m.loadMimeBytes(texts[i].data(), static_cast<u32>(texts[i].size()), nullptr));
        StringBuffer xml;
        m.getXml(xml);
        const std::string path = dir.file("form" + std::to_string(i) + ".xml");
        writeFileBytes(path, xml.getString());
        std::string out;
        EXPECT_EQ(runCommand("xmllint --noout " + path + " 2>&1", &out), 0)
            << out << xml.getString();

        std::unique_ptr<MimeMessage2> back =
            MimeMessage2::createFromXml(xml, "mime_message", true, nullptr);
        ASSERT_TRUE(back) << i;
        StringBuffer again;
        back->getXml(again);
        EXPECT_STREQ(again.getString(), xml.getString()) << i;
    }
}
