/*
 * Runs a small facade through ClsBase's call frame and then reads its log back as text, HTML and
 * XML. A public call opens a CallFrame, which drops the log of the call before it unless told to
 * keep it, and then writes lines through m_log. The helpers below fetch a rendering as a
 * std::string, so the tests can check which calls it mentions, how its lines end, how markup is
 * escaped and what lands in a saved file.
 */
#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::readFileBytes;
using varnock_test::TempDir;

namespace {

// A facade with two public calls, each running the frame of its base.
class SampleFacade : public ClsBase {
public:
    bool Divide(int dividend, int divisor, int& quotient)
    {
        // The frame lives until the method returns, so its context is closed on the early return
        // for a zero divisor as well as on success.
        CallFrame frame(*this, "Divide");
        if (divisor == 0) {
            m_log.logError("Divisor is zero.");
            m_log.logDataLong("dividend", dividend);
            return false;
        }
        quotient = dividend / divisor;
        m_log.logDataLong("quotient", quotient);
        return true;
    }

    // Logs one line and keeps the contexts of the earlier calls when asked.
    void Note(const char* text, bool keepEarlierCalls = false)
    {
        // With true as the third argument the frame adds its context to the existing log instead
        // of starting a new one.
        CallFrame frame(*this, "Note", keepEarlierCalls);
        m_log.logInfo(text);
    }
};

std::string lastErrorText(ClsBase& facade)
{
    XString out;
    facade.get_LastErrorText(out);
    return out.getUtf8();
}

std::string lastErrorHtml(ClsBase& facade)
{
    XString out;
    facade.get_LastErrorHtml(out);
    return out.getUtf8();
}

std::string xmlLog(ClsBase& facade)
{
    // The buffer starts with text in it, so a GetXmlLog that appended instead of replacing would
    // show up in the result.
    StringBuffer out("left over");
    facade.GetXmlLog(out);
    return out.getString();
}

int count(const std::string& text, const std::string& needle)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

bool hasBareLf(const std::string& text)
{
    // A line feed at index 0 has nothing before it and therefore counts as bare. "a\r\nb" gives
    // false, "a\r\nb\n" gives true because of its last character.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
    return false;
}

TEST(ClsBaseTest, EachCallReplacesTheLogOfThePreviousOne)
{
    SampleFacade facade;
    int q = 0;
    EXPECT_FALSE(facade.Divide(7, 0, q));
    std::string failed = lastErrorText(facade);
    EXPECT_NE(failed.find("Divide"), std::string::npos);
    EXPECT_NE(failed.find("Divisor is zero."), std::string::npos);
    EXPECT_NE(failed.find("dividend"), std::string::npos);

    EXPECT_TRUE(facade.Divide(8, 2, q));
    EXPECT_EQ(q, 4);
    std::string succeeded = lastErrorText(facade);
    EXPECT_EQ(succeeded.find("Divisor is zero."), std::string::npos);
    EXPECT_NE(succeeded.find("quotient"), std::string::npos);
    // A single hit means that the whole context of the failed call is gone, not just its error
    // line.
    EXPECT_EQ(count(succeeded, "Divide"), 1);
    // The frame left its context on the way out: only the root stays open.
    EXPECT_EQ(facade.getLogger().getErrorLog().getOpenDepth(), 1);
}

TEST(ClsBaseTest, ReadingTheLogChangesNothing)
{
    SampleFacade facade;
    int q = 0;
    facade.Divide(1, 0, q);
    std::string first = lastErrorText(facade);
    EXPECT_EQ(lastErrorText(facade), first);
    // Two XML renderings in a row must agree as well, so rendering must not add to the log or use
    // it up.
    EXPECT_EQ(xmlLog(facade), xmlLog(facade));
    EXPECT_NE(first.find("Divisor is zero."), std::string::npos);
}

TEST(ClsBaseTest, AFrameThatKeepsEarlierCallsAddsItsContext)
{
    SampleFacade facade;
    facade.Note("first");
    facade.Note("second", true);
    std::string both = lastErrorText(facade);
    EXPECT_NE(both.find("first"), std::string::npos);
    EXPECT_NE(both.find("second"), std::string::npos);
    facade.Note("third");
    std::string last = lastErrorText(facade);
    EXPECT_EQ(last.find("first"), std::string::npos);
    EXPECT_NE(last.find("third"), std::string::npos);
}

TEST(ClsBaseTest, PublicGettersEndLinesWithCrlfNativeFormsKeepThem)
{
    struct Case {
        const char* logged;
    };
    // The inputs mix bare LF, CRLF, both in one text and a lone CR at the end, because the getters
    // must give the same line ends whatever was logged.
    const Case cases[] = {{"one\ntwo"}, {"one\r\ntwo"}, {"one\r\n\ntwo\r"}, {"one only"}};
    for (const Case& c : cases) {
        SampleFacade facade;
        facade.Note(c.logged);
        std::string text = lastErrorText(facade);
        std::string html = lastErrorHtml(facade);
        XString xml;
        facade.get_LastErrorXml(xml);
        for (const std::string& s : {text, html, std::string(xml.getUtf8())}) {
            EXPECT_FALSE(hasBareLf(s)) << c.logged;
            // Two CRs in a row would appear if an existing CRLF got a second CR, turning \r\n into
            // \r\r\n.
            EXPECT_EQ(s.find("\r\r"), std::string::npos) << c.logged;
        }
        EXPECT_NE(text.find("one"), std::string::npos);

        XString raw;
        // With false the text must equal the native form from getTextLog. The public getter must
        // then equal that native form after toCRLF, so line ends are the only difference between
        // them.
        facade.GetTextLogX(raw, false);
        StringBuffer native;
        facade.getTextLog(native);
        EXPECT_STREQ(raw.getUtf8(), native.getString());
        StringBuffer crlf(native);
        crlf.toCRLF();
        EXPECT_EQ(text, crlf.getString());
    }
}

TEST(ClsBaseTest, RenderingsCarryTheLoggedTextsEscaped)
{
    SampleFacade facade;
    facade.Note("a<b & \"c\"");
    std::string html = lastErrorHtml(facade);
    EXPECT_NE(html.find("a&lt;b &amp; &quot;c&quot;"), std::string::npos) << html;
    std::string xml = xmlLog(facade);
    EXPECT_NE(xml.find("<VarnockLog>"), std::string::npos) << xml;
    // The method name given to the frame becomes the element name of its context.
    EXPECT_NE(xml.find("<Note>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("left over"), std::string::npos);
    StringBuffer html2("left over");
    facade.GetHtmlLog(html2);
    EXPECT_EQ(std::string(html2.getString()).find("left over"), std::string::npos);
}

TEST(ClsBaseTest, SaveLastErrorTrimsTheNameAndRefusesAnEmptyOne)
{
    TempDir dir;
    struct Case {
        std::string given;  // the name passed
        std::string target; // the file that must exist afterwards, "" for none
        bool ok;
    };
    // Blanks, tabs and line ends around a name are trimmed, and a name with nothing else in it is
    // refused. The last case fails because its directory does not exist.
    const Case cases[] = {
        {dir.file("plain.xml"), dir.file("plain.xml"), true},
        {"  \t" + dir.file("blanks.xml") + " \r\n", dir.file("blanks.xml"), true},
        {"   ", "", false},
        {"", "", false},
        {dir.file("missing/sub/x.xml"), "", false},
    };
    for (const Case& c : cases) {
        SampleFacade facade;
        int q = 0;
        facade.Divide(3, 0, q);
        std::string before = lastErrorText(facade);
        XString path;
        path.setFromUtf8(c.given.c_str());
        EXPECT_EQ(facade.SaveLastError(path), c.ok) << c.given;
        if (!c.target.empty()) {
            // The file must match GetXmlLog byte for byte, so it is compared with that form and
            // not with the CRLF text of get_LastErrorXml.
            EXPECT_EQ(readFileBytes(c.target), xmlLog(facade)) << c.given;
        }
        // Saving neither logs nor clears.
        EXPECT_EQ(lastErrorText(facade), before);
    }
    SampleFacade facade;
    // A null path is refused with false, just like an empty name.
    EXPECT_FALSE(facade.SaveXmlLog(nullptr));
}

} // namespace
