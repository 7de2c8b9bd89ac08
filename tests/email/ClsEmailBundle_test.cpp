// The EmailBundle object: its XML form keeps the bundle's order through saving and loading and
// is read from any document that holds e-mail elements; sorts are stable and take their
// direction from each call; removal matches by X-UIDL first, then by Message-ID; copies go in and
// out, the bundle keeping its own.
#include "EmailTestUtil.h"

#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ClsStringArray.h>

#include <support/BufferText.h>
#include <support/LogText.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

struct Mail {
    const char* tag;
    const char* subject;
    const char* from;
    const char* to; // empty for none
    const char* date;
    const char* uidl;      // empty for none
    const char* messageId; // empty for none
};

std::unique_ptr<ClsEmail> make(const Mail& m)
{
    std::string mime = std::string("X-Tag: ") + m.tag + "\r\nSubject: " + m.subject +
                       "\r\nFrom: " + m.from + "\r\nDate: " + m.date + "\r\n";
    if (*m.to) mime += std::string("To: ") + m.to + "\r\n";
    if (*m.uidl) mime += std::string("X-UIDL: ") + m.uidl + "\r\n";
    if (*m.messageId) mime += std::string("Message-ID: ") + m.messageId + "\r\n";
    mime += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nBody of " +
            std::string(m.tag) + ".\r\n";
    std::unique_ptr<Email2> engine = load(mime);
    EXPECT_NE(engine, nullptr) << mime;
    return std::unique_ptr<ClsEmail>(new ClsEmail(std::move(engine)));
}

void fill(ClsEmailBundle& b, const std::vector<Mail>& mails)
{
    for (const Mail& m : mails)
        ASSERT_TRUE(b.adoptEmail(make(m)));
}

std::string tagsOf(ClsEmailBundle& b)
{
    std::string out;
    for (int i = 0; i < b.get_MessageCount(); ++i)
        out += field(*b.getEmailAt(i)->getEmail2(), "X-Tag");
    return out;
}

std::string logOf(ClsEmailBundle& b)
{
    return textLogOf(*b.getLog());
}

const char kDate[] = "Mon, 28 Dec 2026 10:00:00 +0000";

const std::vector<Mail> kThree = {
    {"A", "First", "a@example.com", "x@example.com", kDate, "u1", "<1@example.com>"},
    {"B", "Second", "b@example.com", "y@example.com", kDate, "u2", "<2@example.com>"},
    {"C", "Third", "c@example.com", "z@example.com", kDate, "", "<3@example.com>"},
};

} // namespace

TEST(ClsEmailBundle, XmlListsTheLastFirstAndLoadsBackInOrder)
{
    ClsEmailBundle b;
    fill(b, kThree);
    XString xml;
    ASSERT_TRUE(b.GetXmlX(xml));
    const std::string text = xml.getUtf8();
    EXPECT_EQ(text.rfind("<email_bundle>\n", 0), 0u) << text;
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    EXPECT_NE(text.find("</email_bundle>\n"), std::string::npos);
    const size_t c = text.find("Third"), bb = text.find("Second"), a = text.find("First");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(c, bb);
    EXPECT_LT(bb, a);

    ClsEmailBundle fromText;
    ASSERT_TRUE(fromText.LoadXmlStringX(xml)) << logOf(fromText);
    EXPECT_EQ(tagsOf(fromText), "ABC");
    EXPECT_EQ(fromText.getEmailAt(0)->getEmail2()->getSourceKind(), Email2::kSourceXml);
    EXPECT_EQ(field(*fromText.getEmailAt(1)->getEmail2(), "X-UIDL"), "u2");

    TempDir dir;
    XString path = xstr(dir.file("bundle.xml"));
    ASSERT_TRUE(b.SaveXmlX(path)) << logOf(b);
    EXPECT_EQ(readFileBytes(path.getUtf8()).rfind("<?xml version=\"1.0\" ?>\n<email_bundle>\n", 0),
              0u);
    // Loading adds after the e-mails already there.
    ASSERT_TRUE(fromText.LoadXmlX(path)) << logOf(fromText);
    EXPECT_EQ(tagsOf(fromText), "ABCABC");
}

TEST(ClsEmailBundle, AnyDocumentGivesItsEmailElementsAndBadInputChangesNothing)
{
    ClsEmailBundle source;
    fill(source, {kThree[0], kThree[1]});
    StringBuffer xml;
    ASSERT_TRUE(source.GetXml(xml));
    std::string inner = str(xml);
    inner = inner.substr(std::string("<email_bundle>\n").size());
    inner = inner.substr(0, inner.size() - std::string("</email_bundle>\n").size());

    struct Case {
        const char* name;
        std::string text;
        bool ok;
        const char* tags;
    };
    const Case cases[] = {
        {"another root, nested deeper", "<archive><box>" + inner + "</box></archive>", true, "XAB"},
        {"no e-mail elements", "<email_bundle><note>none</note></email_bundle>", true, "X"},
        {"not XML", "this is no XML <<<", false, "X"},
        {"empty", "", false, "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsEmailBundle b;
        fill(b, {{"X", "Kept", "k@example.com", "", kDate, "", ""}});
        XString text = xstr(c.text);
        EXPECT_EQ(b.LoadXmlStringX(text), c.ok) << logOf(b);
        EXPECT_EQ(tagsOf(b), c.tags);
    }
    ClsEmailBundle b;
    TempDir dir;
    XString missing = xstr(dir.file("missing.xml"));
    EXPECT_FALSE(b.LoadXmlX(missing));
    EXPECT_EQ(b.get_MessageCount(), 0);
    XString unwritable = xstr(dir.file("no/such/dir/bundle.xml"));
    EXPECT_FALSE(b.SaveXmlX(unwritable));
    EXPECT_NE(logOf(b).find("Failed to write XML file"), std::string::npos) << logOf(b);
    EXPECT_NE(logOf(b).find("filename"), std::string::npos);
}

TEST(ClsEmailBundle, SortsAreStableAndTakeTheirDirectionFromEachCall)
{
    // Equal keys: B and D share a subject, A and D a sender, B and C a date; C has no To.
    const std::vector<Mail> mails = {
        {"A", "banana", "Ann <ann@example.com>", "Zed <zed@example.com>",
         "Mon, 28 Dec 2026 10:00:00 +0100", "", ""},
        {"B", "Apple", "Bob <bob@example.com>", "Amy <amy@example.com>",
         "Mon, 28 Dec 2026 09:30:00 +0000", "", ""},
        {"C", "Cherry", "Cid <cid@example.com>", "", "Mon, 28 Dec 2026 10:30:00 +0100", "", ""},
        {"D", "Apple", "Ann <ann@example.com>", "Bea <bea@example.com>",
         "Mon, 28 Dec 2026 06:00:00 -0500", "", ""},
    };
    using Sort = void (ClsEmailBundle::*)(bool);
    struct Case {
        const char* name;
        Sort sort;
        const char* ascending;
        const char* descending;
    };
    // Dates in UTC: A 09:00, B 09:30, C 09:30, D 11:00 (the earliest clock reading, the latest
    // time).
    const Case cases[] = {
        {"subject (capitals first)", &ClsEmailBundle::SortBySubject, "BDCA", "ACBD"},
        {"sender", &ClsEmailBundle::SortBySender, "ADBC", "CBAD"},
        {"recipient (none is empty)", &ClsEmailBundle::SortByRecipient, "CBDA", "ADBC"},
        {"date", &ClsEmailBundle::SortByDate, "ABCD", "DBCA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsEmailBundle up, down;
        fill(up, mails);
        fill(down, mails);
        (up.*c.sort)(true);
        (down.*c.sort)(false);
        EXPECT_EQ(tagsOf(up), c.ascending);
        EXPECT_EQ(tagsOf(down), c.descending);
        // Sorting an ordered bundle again keeps it as it is.
        (up.*c.sort)(true);
        EXPECT_EQ(tagsOf(up), c.ascending);
    }
}

TEST(ClsEmailBundle, RemovalMatchesByUidlThenByMessageId)
{
    const std::vector<Mail> mails = {
        {"A", "s", "a@example.com", "", kDate, "same", "<a@example.com>"},
        {"B", "s", "b@example.com", "", kDate, "same", "<b@example.com>"},
        {"C", "s", "c@example.com", "", kDate, "", "<C@example.com>"},
    };
    struct Case {
        const char* name;
        Mail given;
        bool removed;
        const char* left;
    };
    const Case cases[] = {
        {"first of two with the UIDL",
         {"G", "s", "g@example.com", "", kDate, "same", ""},
         true,
         "BC"},
        {"UIDL matches none, Message-ID does",
         {"G", "s", "g@example.com", "", kDate, "other", "<C@example.com>"},
         true,
         "AB"},
        {"Message-ID compared with case",
         {"G", "s", "g@example.com", "", kDate, "", "<c@example.com>"},
         false,
         "ABC"},
        {"neither", {"G", "s", "g@example.com", "", kDate, "", ""}, false, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsEmailBundle b;
        fill(b, mails);
        std::unique_ptr<ClsEmail> given = make(c.given);
        if (!*c.given.messageId) given->getEmail2()->removeHeaderField("Message-ID");
        EXPECT_EQ(b.RemoveEmail(given.get()), c.removed);
        EXPECT_EQ(tagsOf(b), c.left);
    }
    ClsEmailBundle b;
    fill(b, mails);
    EXPECT_FALSE(b.RemoveEmail(nullptr));
    EXPECT_NE(logOf(b).find("No Email was provided"), std::string::npos);
    // An e-mail of the bundle itself may be given.
    EXPECT_TRUE(b.RemoveEmail(b.getEmailAt(2)));
    EXPECT_EQ(tagsOf(b), "AB");
}

TEST(ClsEmailBundle, CopiesGoInAndOutAndUidlsAreListed)
{
    ClsEmailBundle b;
    std::unique_ptr<ClsEmail> mine = make(kThree[0]);
    ASSERT_TRUE(b.CopyAndAddEmail(mine.get())) << logOf(b);
    mine->getEmail2()->setHeaderField("Subject", "Changed outside");
    EXPECT_EQ(field(*b.getEmailAt(0)->getEmail2(), "Subject"), "First");
    EXPECT_FALSE(b.CopyAndAddEmail(nullptr));
    EXPECT_NE(logOf(b).find("No Email was provided"), std::string::npos);
    EXPECT_FALSE(b.adoptEmail(static_cast<ClsEmail*>(nullptr)));

    ASSERT_TRUE(b.adoptEmail(make(kThree[2])));
    ASSERT_TRUE(b.adoptEmail(make(kThree[1])));
    std::unique_ptr<ClsEmail> copy(b.GetCopyOfEmail(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), b.getEmailAt(2));
    copy->getEmail2()->setHeaderField("Subject", "Changed copy");
    EXPECT_EQ(field(*b.getEmailAt(2)->getEmail2(), "Subject"), "Second");
    for (int index : {3, -1}) {
        EXPECT_EQ(b.GetCopyOfEmail(index), nullptr);
        EXPECT_EQ(logOf(b).find("rror"), std::string::npos) << logOf(b);
        EXPECT_EQ(b.getEmailAt(index), nullptr);
    }
    EXPECT_EQ(b.getEmailReference(1), b.getEmailAt(1));

    std::unique_ptr<ClsStringArray> uidls(b.GetUidls());
    ASSERT_NE(uidls, nullptr);
    ASSERT_EQ(uidls->get_Count(), 2);
    StringBuffer u;
    uidls->GetString(0, u);
    EXPECT_EQ(str(u), "u1");
    u.clear();
    uidls->GetString(1, u);
    EXPECT_EQ(str(u), "u2");
}
