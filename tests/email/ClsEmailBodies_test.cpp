// The Email object's bodies: which body each reader picks, the charsets new text brings, bytes in
// a caller's charset both ways, the alternatives, and the links found in the bodies.
#include "ClsEmailTestUtil.h"
#include "EmailTestUtil.h"

#include <varnock/text/ClsStringArray.h>

#include <gtest/gtest.h>

#include <vector>

using namespace varnock;
using namespace email_test;

namespace {

void loadMime(ClsEmail& e, const std::string& text)
{
    XString mime = x(text);
    ASSERT_TRUE(e.SetFromMimeTextX(mime, false)) << logOf(e);
}

std::string charsetOf(const Email2& e)
{
    return e.charset().getName();
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const char* const kReport =
    "Subject: Delivery Status Notification\r\n"
    "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\r\n\r\n"
    "--r\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n"
    "--r\r\nContent-Type: message/delivery-status\r\n\r\nStatus: 5.1.1\r\n"
    "--r--\r\n";

const char* const kAlternatives =
    "Subject: alt\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
    "--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain words\r\n"
    "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>html words</p>\r\n"
    "--a--\r\n";

} // namespace

TEST(ClsEmailBodies, ReadersPickTheBodyByTheShapeOfTheEmail)
{
    const struct {
        const char* name;
        const char* mime;
        const char* plain; // null: GetPlainTextBody fails
        const char* html;  // null: GetHtmlBody fails
        bool hasPlain, hasHtml;
        int alternatives;
    } cases[] = {
        {"plain single part", "Subject: s\r\nContent-Type: text/plain\r\n\r\nline one\nline two\n",
         "line one\r\nline two\r\n", nullptr, true, false, 1},
        {"untyped", "Subject: s\r\n\r\nno type\r\n", "no type\r\n", nullptr, true, false, 1},
        {"html single part", "Subject: s\r\nContent-Type: text/html\r\n\r\n<b>bold</b>\n", nullptr,
         "<b>bold</b>\r\n", false, true, 1},
        {"empty html", "Subject: s\r\nContent-Type: text/html\r\n\r\n", nullptr, nullptr, false,
         true, 1},
        {"alternatives", kAlternatives, "plain words", "<p>html words</p>", true, true, 2},
        {"report", kReport, "Your message could not be delivered.", nullptr, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClsEmail e;
        loadMime(e, c.mime);
        XString plain, html;
        EXPECT_EQ(e.GetPlainTextBodyX(plain), c.plain != nullptr) << logOf(e);
        EXPECT_EQ(std::string(plain.getUtf8()), c.plain ? c.plain : "");
        EXPECT_EQ(e.GetHtmlBodyX(html), c.html != nullptr);
        EXPECT_EQ(std::string(html.getUtf8()), c.html ? c.html : "");
        EXPECT_EQ(e.HasPlainTextBody(), c.hasPlain);
        EXPECT_EQ(e.HasHtmlBody(), c.hasHtml);
        EXPECT_EQ(e.get_NumAlternatives(), c.alternatives);
    }
}

TEST(ClsEmailBodies, AlternativesByIndex)
{
    ClsEmail e;
    loadMime(e, kAlternatives);
    const struct {
        int index;
        bool found;
        const char* type;
        const char* body;
    } cases[] = {{0, true, "text/plain", "plain words"},
                 {1, true, "text/html", "<p>html words</p>"},
                 {2, false, "", ""},
                 {-1, false, "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        XString type, body;
        EXPECT_EQ(e.GetAlternativeContentTypeX(c.index, type), c.found);
        EXPECT_EQ(std::string(type.getUtf8()), c.type);
        EXPECT_EQ(e.GetAltBody(c.index, body), c.found);
        EXPECT_EQ(std::string(body.getUtf8()), c.body);
    }
    EXPECT_FALSE(e.IsMultipartReport());
    ClsEmail report;
    loadMime(report, kReport);
    EXPECT_TRUE(report.IsMultipartReport());
}

TEST(ClsEmailBodies, NewTextChoosesTheCharsetOnce)
{
    const std::string japanese = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF";
    const std::string latin = "caf\xC3\xA9";
    const struct {
        const char* name;
        const char* preset; // charset already on the e-mail, or null
        std::string body;
        const char* expected;
    } cases[] = {
        {"ascii leaves it unset", nullptr, "plain ascii", ""},
        {"japanese", nullptr, japanese, "shift_jis"},
        {"latin", nullptr, latin, "iso-8859-1"},
        {"a set charset stays", "iso-8859-1", "\xCE\x95\xCE\xBB", "iso-8859-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClsEmail e;
        if (c.preset) e.getEmail2()->setCharsetName(c.preset);
        XString body = x(c.body);
        e.put_BodyX(body);
        EXPECT_EQ(lower(charsetOf(*e.getEmail2())), c.expected);
        XString back;
        e.get_BodyX(back);
        EXPECT_EQ(std::string(back.getUtf8()), c.body);
    }

    // HTML: the alternative takes the charset of its text, unless a META tag names one.
    ClsEmail html;
    XString page = x("<p>" + japanese + "</p>");
    ASSERT_TRUE(html.SetHtmlBody(page)) << logOf(html);
    Email2* alt = html.getEmail2()->getHtmlAltPart();
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(lower(charsetOf(*alt)), "shift_jis");

    // With a META charset the rule stays out of it: the engine stores the text in a charset that
    // holds it (not the Japanese one the rule would pick).
    ClsEmail declared;
    XString withMeta =
        x("<html><head><meta charset=\"utf-8\"></head><body>" + japanese + "</body></html>");
    ASSERT_TRUE(declared.SetHtmlBody(withMeta));
    EXPECT_EQ(lower(charsetOf(*declared.getEmail2())), "utf-8");

    ClsEmail added;
    XString altText = x("<p>" + latin + "</p>");
    ASSERT_TRUE(added.AddHtmlAltBodyX(altText));
    ASSERT_NE(added.getEmail2()->getHtmlAltPart(), nullptr);
    EXPECT_EQ(lower(charsetOf(*added.getEmail2()->getHtmlAltPart())), "iso-8859-1");
}

TEST(ClsEmailBodies, BodyTurnsAnHtmlEmailIntoPlainTextKeepingItsCharset)
{
    ClsEmail e;
    loadMime(e, "Subject: s\r\nContent-Type: text/html; charset=iso-8859-2\r\n\r\n<p>x</p>\r\n");
    XString body = x("now plain");
    e.put_BodyX(body);
    EXPECT_EQ(str(e.getEmail2()->contentType()), "text/plain");
    EXPECT_EQ(charsetOf(*e.getEmail2()), "iso-8859-2");
    EXPECT_NE(headerOf(e, "Content-Type").find("iso-8859-2"), std::string::npos)
        << headerOf(e, "Content-Type");
    EXPECT_EQ(plainOf(e), "now plain");
}

TEST(ClsEmailBodies, AddingAlternativesTwiceReplacesTheirBodies)
{
    ClsEmail e;
    XString plain = x("plain one"), plain2 = x("plain two");
    XString html1 = x("<p>first</p>"), html2 = x("<p>second</p>");
    e.put_BodyX(plain);
    ASSERT_TRUE(e.AddHtmlAltBodyX(html1));
    ASSERT_TRUE(e.AddHtmlAltBodyX(html2));
    EXPECT_EQ(e.get_NumAlternatives(), 2);
    EXPECT_NE(htmlOf(e).find("<p>second</p>"), std::string::npos);
    EXPECT_EQ(htmlOf(e).find("first"), std::string::npos);

    ASSERT_TRUE(e.AddPlainTextAltBodyX(plain2));
    EXPECT_EQ(e.get_NumAlternatives(), 2);
    EXPECT_EQ(plainOf(e), "plain two");
    EXPECT_NE(htmlOf(e).find("<p>second</p>"), std::string::npos);
}

TEST(ClsEmailBodies, BytesInTheCallersCharset)
{
    // In: iso-8859-1 bytes become the UTF-8 HTML alternative and plain alternative.
    ClsEmail e;
    XString latin1 = x("iso-8859-1");
    ASSERT_TRUE(e.SetMbHtmlBody(latin1, bytes("<p>caf\xE9</p>"))) << logOf(e);
    const std::string htmlBefore = htmlOf(e);
    EXPECT_NE(htmlBefore.find("<p>caf\xC3\xA9</p>"), std::string::npos) << htmlBefore;
    e.SetMbPlainTextBody(latin1, bytes("cr\xE8me"));
    EXPECT_EQ(plainOf(e), "cr\xC3\xA8me");
    EXPECT_EQ(htmlOf(e), htmlBefore) << "the HTML alternative is left as it was";

    // Out: plain bytes converted, or the UTF-8 bytes as stored.
    const struct {
        const char* charset;
        std::string expected;
    } plainCases[] = {
        {"utf-8", "cr\xC3\xA8me"}, {"iso-8859-1", "cr\xE8me"}, {"no-such-charset", "cr\xC3\xA8me"}};
    for (const auto& c : plainCases) {
        SCOPED_TRACE(c.charset);
        XString cs = x(c.charset);
        DataBuffer out;
        ASSERT_TRUE(e.GetMbPlainTextBody(cs, out)) << logOf(e);
        EXPECT_EQ(str(out), c.expected);
    }

    // The HTML in the charset asked for, with one META tag that names it.
    XString spaced = x("  ISO-8859-1 ");
    DataBuffer html;
    ASSERT_TRUE(e.GetMbHtmlBody(spaced, html)) << logOf(e);
    const std::string page = lower(str(html));
    EXPECT_NE(page.find("caf\xE9"), std::string::npos) << page;
    EXPECT_EQ(count(page, "charset="), 1) << page;
    EXPECT_NE(page.find("charset=iso-8859-1"), std::string::npos) << page;

    XString utf8 = x("utf-8");
    ASSERT_TRUE(e.GetMbHtmlBody(utf8, html));
    EXPECT_NE(str(html).find("caf\xC3\xA9"), std::string::npos);
    EXPECT_EQ(count(lower(str(html)), "charset="), 1);
}

TEST(ClsEmailBodies, MissingBodiesAndNullTextAreReported)
{
    ClsEmail htmlOnly;
    loadMime(htmlOnly, "Subject: s\r\nContent-Type: text/html\r\n\r\n<p>only html</p>\r\n");
    XString cs = x("utf-8");
    DataBuffer out;
    out.append("stale", 5);
    EXPECT_FALSE(htmlOnly.GetMbPlainTextBody(cs, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_NE(logOf(htmlOnly).find("No plain-text body found. (2)"), std::string::npos)
        << logOf(htmlOnly);

    ClsEmail plainOnly;
    out.append("stale", 5);
    EXPECT_FALSE(plainOnly.GetMbHtmlBody(cs, out));
    EXPECT_EQ(out.getSize(), 0u);

    const std::string before = mimeOf(plainOnly);
    EXPECT_FALSE(plainOnly.SetHtmlBodyFromUtf8(nullptr));
    EXPECT_NE(logOf(plainOnly).find("HTML string is NULL"), std::string::npos);
    EXPECT_EQ(mimeOf(plainOnly), before);
}

TEST(ClsEmailBodies, LinkedDomainsAreListedOnceInTheOrderFound)
{
    ClsEmail e;
    XString plain = x("Visit http://plain.example.com/page or write to bob@example.org\r\n");
    XString html = x("<p><a href=\"http://www.example.net/a\">one</a>"
                     "<a href=\"http://www.example.net/b?x=1\">again</a>"
                     "<a href=\"https://user@secure.example.org:8443/x\">s</a>"
                     "<a href=\"http%3A%2F%2Fhidden.example.com/\">hidden</a>"
                     "<a href=\"mailto:carol@mail.example.com\">mail</a>"
                     "<a href=\"http://localhost/\">no dot</a>"
                     "<a href=\"relative.html\">rel</a></p>");
    e.put_BodyX(plain);
    ASSERT_TRUE(e.AddHtmlAltBodyX(html));
    ClsStringArray hosts;
    ASSERT_TRUE(e.ExtractBaseUrls(hosts));
    std::vector<std::string> got;
    for (int i = 0; i < hosts.get_Count(); ++i) {
        StringBuffer s;
        hosts.GetString(i, s);
        got.push_back(str(s));
    }
    const std::vector<std::string> expected = {
        "http://plain.example.com", "http://www.example.net", "http://secure.example.org",
        "http://hidden.example.com", "http://mail.example.com"};
    EXPECT_EQ(got, expected);
}

TEST(ClsEmailBodies, UnSpamifyDecodesTheEscapesInsideLinksOnly)
{
    ClsEmail e;
    XString plain = x("plain");
    XString html = x("<p>100%41 &#65;</p><a href=\"http://%65xample.com/&#112;\">x</a>");
    e.put_BodyX(plain);
    ASSERT_TRUE(e.AddHtmlAltBodyX(html));
    e.UnSpamify();
    const std::string out = htmlOf(e);
    EXPECT_NE(out.find("<a href=\"http://example.com/p\">x</a>"), std::string::npos) << out;
    EXPECT_NE(out.find("<p>100%41 &#65;</p>"), std::string::npos) << out;

    ClsEmail noHtml;
    noHtml.put_BodyX(plain);
    const std::string before = mimeOf(noHtml);
    noHtml.UnSpamify();
    EXPECT_EQ(mimeOf(noHtml), before);
}
