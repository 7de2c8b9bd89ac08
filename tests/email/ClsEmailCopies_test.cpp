// The Email object's copies and replace patterns: the pattern list's order, uniqueness and error
// texts; the copy with replacements applied to subject, bodies and addresses while the e-mail
// stays as it was; Clone as an independent copy that keeps the patterns and the settings MIME
// does not carry; replies and forwards with their subjects, recipients and quotation headers.
#include "ClsEmailTestUtil.h"
#include "EmailTestUtil.h"

#include <varnock/crypto/CryptoSettings.h>
#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/XString.h>

#include <support/BufferText.h>
#include <support/LogText.h>
#include <support/RecordingLog.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs patternsOf(ClsEmail& e)
{
    Pairs out;
    for (int i = 0; i < e.get_NumReplacePatterns(); ++i) {
        XString pattern, replacement;
        EXPECT_TRUE(e.GetReplacePatternX(i, pattern));
        EXPECT_TRUE(e.GetReplaceStringX(i, replacement));
        out.emplace_back(pattern.getUtf8(), replacement.getUtf8());
    }
    return out;
}

bool setPattern(ClsEmail& e, const std::string& pattern, const std::string& replacement)
{
    XString p = xstr(pattern), r = xstr(replacement);
    return e.SetReplacePatternX(p, r);
}

std::string plainBody(Email2& e)
{
    StringBuffer body;
    e.getPlainTextBody(body);
    return str(body);
}

std::string toList(Email2& e)
{
    StringBuffer out;
    e.getToList(out, true);
    return str(out);
}

const char kLetter[] = "From: \"Ann Sender\" <ann@example.com>\r\n"
                       "To: \"NAME Smith\" <NAME@example.com>, carol@example.com\r\n"
                       "Cc: dave@example.com\r\n"
                       "Subject: Hello NAME\r\n"
                       "Date: Mon, 28 Dec 2026 10:00:00 +0100\r\n"
                       "Message-ID: <original@example.com>\r\n"
                       "X-UIDL: uidl-1\r\n"
                       "MIME-Version: 1.0\r\n"
                       "Content-Type: text/plain; charset=us-ascii\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n"
                       "\r\n"
                       "Dear NAME, your code is CODE.\r\n";

// Settings that MIME does not carry, set on the e-mail to see them in its copies.
void setSettings(Email2& e)
{
    e.addBcc("Hidden", "hidden@example.com");
    e.setSendSigned(true);
    e.setSendEncrypted(true);
    e.setSigningCertText(StringBuffer("U0lHTklORw=="));
    e.setEncryptCertText(StringBuffer("RU5DUllQVA=="));
    CryptoSettings s;
    s.providerName.setString("Some Provider");
    s.hashAlgName.setString("SHA-256");
    s.inUse = 1;
    e.setCryptoSettings(s);
}

void expectSettings(Email2& e)
{
    StringBuffer bcc;
    e.getBccAddrList(bcc);
    EXPECT_EQ(str(bcc), "hidden@example.com");
    EXPECT_TRUE(e.getSendSigned());
    EXPECT_TRUE(e.getSendEncrypted());
    EXPECT_EQ(str(e.getSigningCertText()), "U0lHTklORw==");
    EXPECT_EQ(str(e.getEncryptCertText()), "RU5DUllQVA==");
    EXPECT_EQ(str(e.getCryptoSettings().providerName), "Some Provider");
    EXPECT_EQ(str(e.getCryptoSettings().hashAlgName), "SHA-256");
}

} // namespace

TEST(ClsEmailCopies, PatternsAreUniqueByExactTextAndASetAgainMovesLast)
{
    struct Step {
        const char* pattern;
        const char* replacement;
        Pairs after;
    };
    const Step steps[] = {
        {"FIRSTNAME", "Ann", {{"FIRSTNAME", "Ann"}}},
        {"firstname", "ann", {{"FIRSTNAME", "Ann"}, {"firstname", "ann"}}},
        {"CODE", "", {{"FIRSTNAME", "Ann"}, {"firstname", "ann"}, {"CODE", ""}}},
        {"FIRSTNAME", "Bea", {{"firstname", "ann"}, {"CODE", ""}, {"FIRSTNAME", "Bea"}}},
    };
    ClsEmail e;
    EXPECT_FALSE(e.hasReplacePatterns());
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pattern);
        ASSERT_TRUE(setPattern(e, s.pattern, s.replacement));
        EXPECT_NE(logOf(e).find(std::string("pattern: ") + s.pattern), std::string::npos)
            << logOf(e);
        EXPECT_EQ(patternsOf(e), s.after);
        EXPECT_EQ(e.replacePatterns(), s.after);
    }
    EXPECT_TRUE(e.hasReplacePatterns());
    EXPECT_FALSE(setPattern(e, "", "nothing"));
    EXPECT_NE(logOf(e).find("Pattern is empty"), std::string::npos);
    EXPECT_EQ(e.get_NumReplacePatterns(), 3);
}

TEST(ClsEmailCopies, PatternLookupsFailWithTheirTexts)
{
    ClsEmail e;
    ASSERT_TRUE(setPattern(e, "A", "1"));
    ASSERT_TRUE(setPattern(e, "B", "2"));

    XString out = xstr("stale");
    XString b = xstr("B");
    EXPECT_TRUE(e.GetReplaceString2X(b, out));
    EXPECT_EQ(std::string(out.getUtf8()), "2");

    struct Case {
        const char* name;
        bool (*call)(ClsEmail&, XString&);
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"pattern at the count",
         [](ClsEmail& m, XString& o) { return m.GetReplacePatternX(2, o); },
         {"No pattern at the specified index", "index: 2"}},
        {"negative pattern index",
         [](ClsEmail& m, XString& o) { return m.GetReplacePatternX(-1, o); },
         {"No pattern at the specified index", "index: -1"}},
        {"replacement at the count",
         [](ClsEmail& m, XString& o) { return m.GetReplaceStringX(2, o); },
         {"No replace string found at index 2"}},
        {"empty pattern",
         [](ClsEmail& m, XString& o) {
             XString p;
             return m.GetReplaceString2X(p, o);
         },
         {"Pattern is empty"}},
        {"pattern of another case",
         [](ClsEmail& m, XString& o) {
             XString p = xstr("a");
             return m.GetReplaceString2X(p, o);
         },
         {"Pattern not found", "pattern: a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString result = xstr("stale");
        EXPECT_FALSE(c.call(e, result));
        EXPECT_TRUE(result.isEmpty());
        for (const std::string& text : c.logged)
            EXPECT_NE(logOf(e).find(text), std::string::npos) << logOf(e);
    }
}

TEST(ClsEmailCopies, CloneWithReplacementsChangesTheCopyOnly)
{
    std::unique_ptr<ClsEmail> e = wrap(kLetter);
    setSettings(*e->getEmail2());
    ASSERT_TRUE(setPattern(*e, "NAME", "Bob"));
    ASSERT_TRUE(setPattern(*e, "CODE", "42"));
    const std::string before = render(*e->getEmail2());

    RecordingLog log;
    std::unique_ptr<Email2> copy = e->cloneWithReplacements(&log);
    ASSERT_NE(copy, nullptr) << log.all();
    EXPECT_TRUE(log.has("I:Replacing [NAME] with [Bob]")) << log.all();
    EXPECT_TRUE(log.has("I:Replacing [CODE] with [42]")) << log.all();
    EXPECT_LT(log.all().find("[NAME]"), log.all().find("[CODE]"));

    EXPECT_EQ(field(*copy, "Subject"), "Hello Bob");
    EXPECT_EQ(plainBody(*copy), "Dear Bob, your code is 42.\r\n");
    EXPECT_EQ(toList(*copy), "\"Bob Smith\" <Bob@example.com>, carol@example.com");
    expectSettings(*copy);

    EXPECT_EQ(render(*e->getEmail2()), before);
    EXPECT_EQ(field(*e->getEmail2(), "Subject"), "Hello NAME");

    // Without patterns the copy is the e-mail as it is.
    std::unique_ptr<ClsEmail> plain = wrap(kLetter);
    std::unique_ptr<Email2> same = plain->cloneWithReplacements(nullptr);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(field(*same, "Subject"), "Hello NAME");
    EXPECT_EQ(plainBody(*same), "Dear NAME, your code is CODE.\r\n");
}

TEST(ClsEmailCopies, CloneIsIndependentAndKeepsPatternsAndSettings)
{
    std::unique_ptr<ClsEmail> e = wrap(kLetter);
    setSettings(*e->getEmail2());
    ASSERT_TRUE(setPattern(*e, "Z", "last"));
    ASSERT_TRUE(setPattern(*e, "A", "first"));
    const std::string before = render(*e->getEmail2());

    std::unique_ptr<ClsEmail> copy(e->Clone());
    ASSERT_NE(copy, nullptr) << logOf(*e);
    EXPECT_NE(copy->getEmail2(), e->getEmail2());
    EXPECT_EQ(patternsOf(*copy), (Pairs{{"Z", "last"}, {"A", "first"}}));
    EXPECT_EQ(render(*copy->getEmail2()), before);
    expectSettings(*copy->getEmail2());

    copy->getEmail2()->setHeaderField("Subject", "Changed");
    copy->getEmail2()->clearTo();
    ASSERT_TRUE(setPattern(*copy, "New", "one"));
    EXPECT_EQ(render(*e->getEmail2()), before);
    EXPECT_EQ(e->get_NumReplacePatterns(), 2);
    copy.reset();
    EXPECT_EQ(render(*e->getEmail2()), before);
}

TEST(ClsEmailCopies, RepliesAndForwardsStartFromACopy)
{
    struct Case {
        const char* name;
        ClsEmail* (ClsEmail::*make)();
        const char* subject;
        const char* to;
    };
    const Case cases[] = {
        {"reply", &ClsEmail::CreateReply, "RE: Hello NAME", "\"Ann Sender\" <ann@example.com>"},
        {"forward", &ClsEmail::CreateForward, "FW: Hello NAME", ""},
    };
    const std::string quoted = "-----Original Message-----\r\n"
                               "From: \"Ann Sender\" <ann@example.com>\r\n"
                               "Sent: Mon, 28 Dec 2026 10:00:00 +0100\r\n"
                               "To: \"NAME Smith\" <NAME@example.com>, carol@example.com\r\n"
                               "CC: dave@example.com\r\n"
                               "Subject: Hello NAME\r\n"
                               "\r\n"
                               "Dear NAME, your code is CODE.\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ClsEmail> e = wrap(kLetter);
        e->getEmail2()->addBcc(nullptr, "hidden@example.com");
        ASSERT_TRUE(setPattern(*e, "NAME", "Bob"));
        const std::string before = render(*e->getEmail2());

        std::unique_ptr<ClsEmail> made((e.get()->*c.make)());
        ASSERT_NE(made, nullptr) << logOf(*e);
        Email2& m = *made->getEmail2();
        EXPECT_EQ(field(m, "Subject"), c.subject);
        EXPECT_EQ(toList(m), c.to);
        EXPECT_EQ(m.getNumCc(), 0);
        EXPECT_EQ(m.getNumBcc(), 0);
        EXPECT_EQ(plainBody(m), quoted);
        EXPECT_EQ(field(m, "X-Priority"), "3 (Normal)");
        EXPECT_EQ(field(m, "X-UIDL"), "");
        EXPECT_NE(field(m, "Message-ID"), "<original@example.com>");
        EXPECT_EQ(made->get_NumReplacePatterns(), 0);
        EXPECT_EQ(render(*e->getEmail2()), before);
        EXPECT_EQ(e->get_NumReplacePatterns(), 1);
    }
}
