#include <varnock/foundation/Cookie.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mime/MimeHeader.h>
#include <varnock/text/Charset.h>
#include <varnock/text/ContentCoding.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

std::string value(const MimeHeader& h, const char* name)
{
    StringBuffer out;
    h.getFieldValue(name, out);
    return out.getString();
}

std::string rendered(const char* name, const char* value, const char* charset, bool noFold = false)
{
    MimeField f;
    f.set(name, value);
    if (noFold) f.setNoFold(true);
    Charset cs;
    cs.setByName(charset);
    StringBuffer out;
    f.render(out, cs);
    return out.getString();
}

} // namespace

TEST(MimeHeader, ReadingABlock)
{
    MimeHeader h;
    h.loadHeader("From mailbox-separator Mon Jan  1 00:00:00 2024\r\n"
                 "Subject: =?iso-8859-1?Q?Gr=FC=DFe?=\r\n"
                 "X-Folded: one\r\n two\r\n\t=?utf-8?Q?three?=\r\n"
                 "Content-Type: text/plain\r\n"
                 "X-Middle: m\r\n"
                 "Content-Type: text/html; charset=utf-8\r\n"
                 "bad line without colon\r\n"
                 "X Odd<name>: v\r\n"
                 "\r\n"
                 "X-Body: not a header field\r\n");
    EXPECT_EQ(h.getCodePage(), 28591);
    EXPECT_EQ(value(h, "subject"), "Gr\xC3\xBC\xC3\x9F"
                                   "e");
    EXPECT_EQ(value(h, "x-folded"), "one twothree");
    EXPECT_EQ(value(h, "content-type"), "text/html; charset=utf-8");
    EXPECT_FALSE(h.hasField("x-body"));
    EXPECT_FALSE(h.hasField("From mailbox-separator Mon Jan  1 00"));
    ASSERT_EQ(h.getNumFields(), 5);
    StringBuffer name;
    h.getFieldNameAt(3, name);
    EXPECT_STREQ(name.getString(), "Content-Type");
    name.clear();
    h.getFieldNameAt(4, name);
    EXPECT_STREQ(name.getString(), "X-Odd-name-");
    EXPECT_FALSE(h.getFieldNameAt(5, name));
}

TEST(MimeHeader, LineEndsAndCharsetDetection)
{
    struct Case {
        const char* text;
        int codePage;
        const char* subject;
    };
    const Case cases[] = {
        {"Subject: lf\nX: y\n\nbody", 0, "lf"},
        {"Subject: cr\rX: y\r\rbody", 0, "cr"},
        {"Subject: caf\xC3\xA9\r\n\r\n", 65001, "caf\xC3\xA9"},
        {"Subject: caf\xE9\r\n\r\n", 1252, "caf\xC3\xA9"},
        {"Subject: =?koi8-r?B?8NLJ18XU?=\r\n\r\n", 20866,
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"\r\nSubject: after blank\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        MimeHeader h;
        h.loadHeader(c.text);
        EXPECT_EQ(h.getCodePage(), c.codePage) << c.text;
        EXPECT_EQ(value(h, "subject"), c.subject) << c.text;
    }
}

TEST(MimeHeader, NoLineCapAndByteCapIsLogged)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "X-N" + std::to_string(i) + ": v\r\n";
    text += "\r\n";
    MimeHeader h;
    h.loadHeader(text.c_str());
    EXPECT_EQ(h.getNumFields(), 3000);
}

TEST(MimeHeader, SettingRemovingAndMerging)
{
    MimeHeader h;
    EXPECT_TRUE(h.addField("Received", "a"));
    EXPECT_TRUE(h.addField("received", "b"));
    EXPECT_TRUE(h.setField("X-A", "1"));
    EXPECT_TRUE(h.setField("Received", "   "));
    EXPECT_FALSE(h.hasField("received"));
    EXPECT_FALSE(h.setField("Bad Name", "v"));
    EXPECT_FALSE(h.setField("Bad:Name", "v"));
    EXPECT_FALSE(h.addField("X-Inject\r\nBcc", "v"));
    EXPECT_FALSE(h.setField("", "v"));
    EXPECT_EQ(h.getNumFields(), 1);

    h.addField("To", "a@x");
    h.addField("to", "b@x");
    h.addField("To", "c@x");
    h.mergeDuplicates("TO");
    EXPECT_EQ(value(h, "to"), "a@x,b@x,c@x");
    EXPECT_EQ(h.getNumFields(), 2);

    h.addField("Content-Type", "text/plain; name=\"a;b.txt\"; charset=utf-8");
    StringBuffer attr;
    EXPECT_TRUE(h.getFieldAttribute("content-type", "name", attr));
    EXPECT_STREQ(attr.getString(), "a;b.txt");
    EXPECT_TRUE(h.getFieldAttribute("content-type", "CHARSET", attr));
    EXPECT_STREQ(attr.getString(), "utf-8");
    EXPECT_FALSE(h.getFieldAttribute("content-type", "boundary", attr));
    h.keepOnlyContentFields();
    EXPECT_EQ(h.getNumFields(), 1);

    MimeHeader other;
    other.addField("Content-Type", "text/html");
    other.addField("X-New", "n");
    h.replaceFieldsFrom(other);
    EXPECT_EQ(value(h, "content-type"), "text/html");
    EXPECT_EQ(h.getNumFields(), 2);
    MimeHeader copy;
    copy.copyFrom(h);
    EXPECT_EQ(copy.getNumFields(), 2);
    EXPECT_EQ(copy.getSize(), h.getSize());
}

TEST(MimeHeader, ApplicationValuesCannotStartNewFields)
{
    MimeHeader h;
    h.setField("Subject", "hello\r\nBcc: victim@example.com");
    h.setField("X-Folded", "a\r\n b");
    h.setField("X-Bare", "a\nb\rc");
    Charset utf8;
    utf8.setByName("utf-8");
    StringBuffer text;
    h.getHeaderText(text, nullptr, utf8);
    EXPECT_EQ(std::string(text.getString()),
              "Subject: hello Bcc: victim@example.com\r\nX-Folded: a b\r\nX-Bare: a b c");
}

TEST(MimeHeader, RenderingTable)
{
    struct Case {
        const char* name;
        const char* value;
        const char* charset;
        const char* expected;
    };
    const Case cases[] = {
        {"Subject", "plain text", "utf-8", "Subject: plain text"},
        {"Content-Type", "multipart/mixed; boundary=\"----=_b\"; charset=us-ascii", "us-ascii",
         "Content-Type: multipart/mixed;\r\n boundary=\"----=_b\"; charset=us-ascii"},
        {"Content-Type", "text/plain;charset=us-ascii;format=flowed", "us-ascii",
         "Content-Type: text/plain;\r\n\tcharset=us-ascii;format=flowed"},
        {"To", "Alpha <alpha@example.com>, Beta <beta@example.com>, Gamma <g@example.com>",
         "us-ascii",
         "To: Alpha <alpha@example.com>,\r\n Beta <beta@example.com>,\r\n Gamma <g@example.com>"},
        {"To", "Alpha <alpha@example.com>, Beta <beta@example.com>", "us-ascii",
         "To: Alpha <alpha@example.com>, Beta <beta@example.com>"},
        {"From", "J\xC3\xB6rg <j@example.com>", "iso-8859-1",
         "From: =?iso-8859-1?Q?J=F6rg?= <j@example.com>"},
        {"Subject", "caf\xC3\xA9", "iso-8859-1", "Subject: =?iso-8859-1?Q?caf=E9?="},
        {"Subject", "caf\xC3\xA9", "", "Subject: =?utf-8?Q?caf=C3=A9?="},
        {"Subject", "\xE2\x82\xAC rate", "iso-8859-1", "Subject: =?utf-8?Q?=E2=82=AC_rate?="},
        {"Subject", "caf\xC3\xA9", "us-ascii", "Subject: =?utf-8?Q?caf=C3=A9?="},
        {"Subject", "\xE6\x97\xA5\xE6\x9C\xAC", "shift_jis", "Subject: =?shift_jis?B?k/qWew==?="},
        {"Subject", "\xE6\x97\xA5", "utf-16", "Subject: =?utf-8?B?5pel?="},
        {"Received", "from a.example (b \xC3\xA9) by c; Mon, 1 Jan 2024", "iso-8859-1",
         "Received: from a.example (b \xE9) by c; Mon, 1 Jan 2024"},
        {"Content-Disposition", "attachment; filename=\"r\xC3\xA9sum\xC3\xA9.txt\"", "iso-8859-1",
         "Content-Disposition: attachment;\r\n\t filename=\"=?iso-8859-1?Q?r=E9sum=E9=2Etxt?=\""},
        {"Subject", "Re: a; b=c; \xC3\xA9", "iso-8859-1",
         "Subject: =?iso-8859-1?Q?Re=3A_a=3B_b=3Dc=3B_=E9?="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rendered(c.name, c.value, c.charset), c.expected) << c.name << ": " << c.value;

    EXPECT_EQ(
        rendered("Content-Type", "text/plain;charset=us-ascii;format=flowed", "us-ascii", true),
        "Content-Type: text/plain;charset=us-ascii;format=flowed");
    // A long subject is folded at blanks and reads back unchanged.
    std::string longSubject;
    for (int i = 0; i < 40; ++i)
        longSubject += "word" + std::to_string(i) + " ";
    longSubject += "end";
    const std::string r = rendered("Subject", longSubject.c_str(), "us-ascii");
    size_t lineStart = 0;
    for (size_t eol = r.find("\r\n"); eol != std::string::npos; eol = r.find("\r\n", lineStart)) {
        EXPECT_LE(eol - lineStart, 78u) << r;
        lineStart = eol + 2;
    }
    MimeHeader back;
    back.loadHeader((r + "\r\n\r\n").c_str());
    EXPECT_EQ(value(back, "subject"), longSubject);
}

TEST(MimeHeader, HeaderTextJoinsFieldsWithoutFinalBreak)
{
    MimeHeader h;
    h.addField("A", "1");
    h.addField("VNX-Private", "p");
    h.addField("B", "2");
    Charset none;
    StringBuffer out;
    h.getHeaderText(out, "vnx-", none);
    EXPECT_STREQ(out.getString(), "A: 1\r\nB: 2");
}

TEST(MimeHeader, EncodedWordsKeepWholeCharactersAndIso2022EndsInAscii)
{
    // 30 three-byte characters: each word must decode on its own to whole characters.
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "\xE6\x97\xA5";
    for (const char* charset : {"utf-8", "iso-2022-jp"}) {
        const std::string r = rendered("Subject", text.c_str(), charset);
        MimeHeader back;
        back.loadHeader((r + "\r\n\r\n").c_str());
        EXPECT_EQ(value(back, "subject"), text) << charset << ": " << r;
        size_t pos = 0;
        int words = 0;
        while ((pos = r.find("=?", pos)) != std::string::npos) {
            const size_t encoding = r.find('?', r.find('?', pos + 2) + 1);
            const size_t end = r.find("?=", encoding + 1);
            ASSERT_NE(end, std::string::npos);
            MimeHeader one;
            one.loadHeader(("Subject: " + r.substr(pos, end + 2 - pos) + "\r\n\r\n").c_str());
            const std::string piece = value(one, "subject");
            EXPECT_EQ(piece.size() % 3, 0u) << r;
            EXPECT_EQ(text.find(piece) % 3, 0u);
            if (std::string(charset) == "iso-2022-jp") {
                const std::string b64 = r.substr(encoding + 1, end - encoding - 1);
                u32 n = 0;
                u8* raw =
                    ContentCoding::decodeBase64(b64.c_str(), static_cast<u32>(b64.size()), &n);
                ASSERT_TRUE(raw);
                const std::string bytes(reinterpret_cast<char*>(raw), n);
                free(raw);
                EXPECT_EQ(bytes.substr(bytes.size() - 3), "\x1B(B") << "word ends in ASCII state";
            }
            pos = end + 2;
            ++words;
        }
        EXPECT_GT(words, 1) << charset;
    }
}

TEST(MimeHeader, Cookies)
{
    MimeHeader h;
    h.addField("Set-Cookie", "SID=abc; Path=/app; Secure; extra; Max-Age=60");
    h.addField("Set-Cookie2", "n=v; Version=2; Domain=.example.org");
    h.addField("Set-Cookie", "nodomain=1");
    OwnedPtrArray<Cookie> cookies;
    h.collectCookies(cookies, nullptr);
    ASSERT_EQ(cookies.getSize(), 1);
    EXPECT_EQ(cookies.elementAt(0)->getVersion(), 1);
    EXPECT_STREQ(cookies.elementAt(0)->getDomain(), ".example.org");

    OwnedPtrArray<Cookie> all;
    h.collectCookies(all, "default.example");
    ASSERT_EQ(all.getSize(), 3);
    const Cookie* c = all.elementAt(0);
    EXPECT_EQ(c->getNumPairs(), 2);
    EXPECT_STREQ(c->getValue("SID"), "abc");
    EXPECT_STREQ(c->getValue("extra"), "");
    EXPECT_STREQ(c->getPath(), "/app");
    EXPECT_TRUE(c->getSecure());
    EXPECT_EQ(c->getMaxAge(), 60);
    EXPECT_EQ(c->getVersion(), 0);
    EXPECT_STREQ(all.elementAt(2)->getDomain(), "default.example");
}
