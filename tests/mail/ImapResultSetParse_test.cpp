// The IMAP response parsers over hand-written responses in the forms RFC 3501 gives them (its
// sample session and FETCH examples) and in the forms dovecot sends: each case is read with the
// lines cut at every CRLF and with literals kept whole, and must give the same result both ways.
#include "ImapTestResponses.h"
#include "support/LogText.h"

#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/ParseEngine.h>
#include <varnock/mail/ClsMailbox.h>
#include <varnock/mail/ClsMailboxes.h>
#include <varnock/mail/ImapMsgSummary.h>
#include <varnock/mail/ImapResultSet.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

std::vector<int> idsOf(const ExtIntArray& a)
{
    std::vector<int> v;
    for (int i = 0; i < a.getSize(); ++i)
        v.push_back(a.elementAt(i));
    return v;
}

// Passes the size along, so that a text with a zero byte, such as binaryBody below, is compared
// whole.
std::string textOf(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// The order of the fields is the order of the output arguments of getFlags and getFetchedMessage.
// The tables below fill the struct by position, so moving a field would silently change what their
// rows expect.
struct Flags {
    bool seen, deleted, flagged, answered, draft;
    bool operator==(const Flags& o) const
    {
        return seen == o.seen && deleted == o.deleted && flagged == o.flagged &&
               answered == o.answered && draft == o.draft;
    }
};

// Gives one fixed position to each flag, so that a failure shows at a glance which one differs:
// seen and answered print as "S--A-". Draft is R because D already stands for deleted.
std::string show(const Flags& f)
{
    return std::string(f.seen ? "S" : "-") + (f.deleted ? "D" : "-") + (f.flagged ? "F" : "-") +
           (f.answered ? "A" : "-") + (f.draft ? "R" : "-");
}

const Flags kNone{false, false, false, false, false};

} // namespace

// The numbers of several SEARCH lines are joined, with other untagged lines between them passed
// over: "1 2", then EXISTS, then "7" gives 1, 2, 7. The word is matched whole and without regard
// to case, so SEARCHING and a SEARCH inside the text of an OK line give nothing. The list ends at
// a parenthesis, as before MODSEQ.
TEST(ImapResultSetParse, SearchIdsComeFromEveryUntaggedSearchResponseInOrder)
{
    // The command is that of the result set, not of the text: under FETCH even a well-formed
    // SEARCH line yields no ids.
    struct Case {
        const char* command;
        std::string text;
        std::vector<int> ids;
    } cases[] = {
        {"SEARCH", "* SEARCH 2 84 882\r\nA282 OK SEARCH completed\r\n", {2, 84, 882}},
        {"SEARCH", "* SEARCH\r\naaab OK done\r\n", {}},
        {"SEARCH", "* SEARCH 1 2\r\n* 3 EXISTS\r\n* SEARCH 7\r\naaab OK\r\n", {1, 2, 7}},
        {"SEARCH", "* search 4 5\r\n", {4, 5}},
        {"SEARCH", "* SEARCH 2 5 (MODSEQ 917162500)\r\n", {2, 5}},
        {"SEARCH", "*  SEARCH 9\r\n", {9}},
        // The largest UID keeps its 32-bit pattern.
        {"SEARCH", "* SEARCH 4294967295\r\n", {static_cast<int>(4294967295u)}},
        {"SEARCH", "* SEARCHING 3\r\n* OK [SEARCH 5]\r\n", {}},
        {"FETCH", "* SEARCH 2 3\r\n", {}},
        {"SEARCH", "aaab NO [BADCHARSET] not here\r\n", {}},
    };
    for (const Case& c : cases) {
        for (LineSplit split : kBothSplits) {
            auto rs = makeResultSet(c.command, c.text, split);
            ExtIntArray ids;
            rs->getSearchMessageIds(ids);
            EXPECT_EQ(idsOf(ids), c.ids) << c.text;
        }
    }
}

// Reading goes on as long as a word begins with a number. "12abc 5" gives 12 and 5, since the
// digits at the front are enough, while "1 x 3" ends after 1. A number too large for 32 bits also
// ends the list, so "99999999999 1" gives nothing, not even the 1.
TEST(ImapResultSetParse, NumberListStopsAtTheFirstWordWithoutANumber)
{
    struct Case {
        const char* text;
        std::vector<int> ids;
    } cases[] = {
        {"2 84 882", {2, 84, 882}},
        {"  7   8\r\n", {7, 8}},
        {"1 x 3", {1}},
        {"12abc 5", {12, 5}},
        {"", {}},
        {"99999999999 1", {}},
    };
    for (const Case& c : cases) {
        ExtIntArray ids;
        ImapResultSet::parseNumberList(c.text, ids);
        EXPECT_EQ(idsOf(ids), c.ids) << c.text;
    }
}

TEST(ImapResultSetParse, FetchUidsAreReadWhereverTheItemStands)
{
    // UID stands first in one response and after FLAGS in another. The fourth response has none
    // and adds nothing, so four responses give three UIDs.
    const std::string text = "* 1 FETCH (UID 5 FLAGS (\\Seen))\r\n"
                             "* 2 FETCH (FLAGS () UID 9)\r\n"
                             // A body that mentions "(UID 77 " is data, not an item.
                             "* 3 FETCH (UID 11 BODY[] {13}\r\n(UID 77 FLAGS)\r\n)\r\n"
                             "* 4 FETCH (FLAGS (\\Deleted))\r\n"
                             "aaab OK UID FETCH completed\r\n";
    for (LineSplit split : kBothSplits) {
        auto rs = makeResultSet("FETCH", text, split);
        ExtIntArray uids;
        rs->getFetchUids(uids);
        EXPECT_EQ(idsOf(uids), (std::vector<int>{5, 9, 11}));
    }
}

// The return value tells whether the result set belongs to a FETCH, not whether a flag was found:
// a refused FETCH returns true with nothing set, a SELECT returns false although its line lists
// flags. System flags are recognised in any case, but the text keeps them as sent, for example
// \SEEN and \draft.
TEST(ImapResultSetParse, FlagsAreTheSystemFlagsOfTheFlagsListsKeywordsKeptInTheText)
{
    struct Case {
        const char* command;
        std::string text;
        bool result;
        Flags flags;
        const char* flagsText;
    } cases[] = {
        {"FETCH",
         "* 12 FETCH (FLAGS (\\Seen \\Answered $Junk NonJunk))\r\naaab OK\r\n",
         true,
         {true, false, false, true, false},
         "\\Seen \\Answered $Junk NonJunk"},
        {"FETCH",
         "* 1 FETCH (UID 4 FLAGS (\\SEEN \\draft \\Deleted \\Flagged))\r\n",
         true,
         {true, true, true, false, true},
         "\\SEEN \\draft \\Deleted \\Flagged"},
        {"FETCH", "* 1 FETCH (FLAGS ())\r\n", true, kNone, ""},
        // Keywords that merely contain a flag's letters, and \Recent, set nothing.
        {"FETCH", "* 1 FETCH (FLAGS ($Seen \\Recent Draft))\r\n", true, kNone,
         "$Seen \\Recent Draft"},
        // A flag name inside a message text is not a flag.
        {"FETCH", "* 1 FETCH (FLAGS () BODY[] {17}\r\nFLAGS (\\Deleted)\r\n)\r\n", true, kNone, ""},
        // Flags listed after a literal.
        {"FETCH",
         "* 1 FETCH (BODY[HEADER] {4}\r\nA: b FLAGS (\\Flagged))\r\n",
         true,
         {false, false, true, false, false},
         "\\Flagged"},
        {"SELECT", "* FLAGS (\\Seen \\Deleted)\r\naaab OK\r\n", false, kNone, ""},
        {"FETCH", "aaab NO no such message\r\n", true, kNone, ""},
    };
    for (const Case& c : cases) {
        for (LineSplit split : kBothSplits) {
            auto rs = makeResultSet(c.command, c.text, split);
            // Starting with true shows that the parser clears the flags it does not find, and does
            // so even when it returns false.
            Flags f = {true, true, true, true, true};
            EXPECT_EQ(rs->getFlags(f.seen, f.deleted, f.flagged, f.answered, f.draft), c.result)
                << c.text;
            EXPECT_EQ(show(f), show(c.flags)) << c.text;
            StringBuffer flagsText;
            // Old text must disappear in the same way, also when getFlagsStr returns false.
            flagsText.append("stale");
            EXPECT_EQ(rs->getFlagsStr(flagsText), c.result) << c.text;
            EXPECT_EQ(textOf(flagsText), c.flagsText) << c.text;
        }
    }
}

// The message is cut out by the announced size, and the reading of items goes on after it. That is
// why the order of FLAGS and body does not matter, and why lines inside the body that look like
// IMAP are left alone. A quoted string is accepted in place of a literal and loses its
// backslashes: "a\"b\\c" becomes a"b\c.
TEST(ImapResultSetParse, FetchedMessageIsTheLiteralByItsSizeWithItsFlags)
{
    // Each line in here would mislead a parser that searches for text: a tagged OK, a FETCH that
    // would set deleted, and the start of a literal. Only answered, from the real FLAGS item, may
    // come out.
    const std::string trickyBody = "aaab OK fake\r\n* 2 FETCH (FLAGS (\\Deleted))\r\nx {3}\r\n";
    // The length is given because the constructor without it would stop at the zero byte and keep
    // just "a".
    const std::string binaryBody = std::string("a\0b\r\n", 5);
    struct Case {
        std::string text;
        std::string mime;
        Flags flags;
    } cases[] = {
        {"* 1 FETCH (FLAGS (\\Seen) RFC822 {5}\r\nHello)\r\naaab OK FETCH done\r\n",
         "Hello",
         {true, false, false, false, false}},
        // FLAGS after the literal.
        {"* 1 FETCH (BODY[] {5}\r\nHello FLAGS (\\Seen \\Flagged))\r\naaab OK\r\n",
         "Hello",
         {true, false, true, false, false}},
        // The literal holds what looks like the tag, another FETCH and another literal.
        {"* 7 FETCH (FLAGS (\\Answered) BODY[] {" + std::to_string(trickyBody.size()) + "}\r\n" +
             trickyBody + ")\r\naaab OK\r\n",
         trickyBody,
         {false, false, false, true, false}},
        {"* 1 FETCH (BODY[] {5}\r\n" + binaryBody + ")\r\naaab OK\r\n", binaryBody, kNone},
        {"* 1 FETCH (BODY[] {0}\r\n)\r\naaab OK\r\n", "", kNone},
        {"* 1 FETCH (BODY[]<0> {3}\r\nabc)\r\naaab OK\r\n", "abc", kNone},
        {"* 1 FETCH (BODY[] \"a\\\"b\\\\c\")\r\naaab OK\r\n", "a\"b\\c", kNone},
        // An unsolicited FLAGS report of the same message counts; one of another does not.
        {"* 3 FETCH (BODY[] {2}\r\nHi)\r\n* 3 FETCH (FLAGS (\\Seen))\r\n"
         "* 4 FETCH (FLAGS (\\Deleted))\r\naaab OK\r\n",
         "Hi",
         {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        for (LineSplit split : kBothSplits) {
            auto rs = makeResultSet("FETCH", c.text, split);
            StringBuffer mime;
            // Set to true beforehand, so that a false below is the parser's doing.
            Flags f = {true, true, true, true, true};
            Logger log;
            // An empty message, sent as {0}, is still a success. It differs from BODY[] NIL, which
            // the next test expects to fail.
            EXPECT_TRUE(rs->getFetchedMessage(mime, f.seen, f.deleted, f.flagged, f.answered,
                                              f.draft, &log))
                << c.text << textLogOf(log);
            EXPECT_EQ(textOf(mime), c.mime) << c.text;
            EXPECT_EQ(show(f), show(c.flags)) << c.text;
        }
    }
}

// The log separates the causes: the wrong command, a tagged NO, a response without a message text,
// a literal larger than the data, and a size that is not a number. A caller sees the same false
// for each of them and needs the log to tell them apart.
TEST(ImapResultSetParse, FetchedMessageFailuresSayWhy)
{
    struct Case {
        const char* command;
        std::string text;
        const char* logText;
    } cases[] = {
        {"SEARCH", "* 1 FETCH (BODY[] {1}\r\nx)\r\naaab OK\r\n",
         "Unexpected command, expected FETCH"},
        {"FETCH", "aaab NO [NONEXISTENT] no such message\r\n",
         "IMAP message fetch failed, check the message ID to make sure it exists"},
        {"FETCH", "* 1 FETCH (FLAGS (\\Seen))\r\naaab OK\r\n",
         "IMAP message not found, check the message ID to make sure it exists"},
        {"FETCH", "* 1 FETCH (BODY[] NIL)\r\naaab OK\r\n",
         "IMAP message not found, check the message ID to make sure it exists"},
        // A size beyond what arrived is not read past the buffer (a collector that kept the
        // literal whole would have taken the tagged line into it: that case is the NO above).
        {"FETCH", "* 1 FETCH (BODY[] {500}\r\nshort)\r\naaab OK\r\n",
         "The message size is larger than the response received"},
        {"FETCH", "* 1 FETCH (BODY[] {5x}\r\nHello)\r\naaab OK\r\n",
         "Failed to parse message size"},
    };
    for (const Case& c : cases) {
        for (LineSplit split : kBothSplits) {
            if (split == LineSplit::LiteralWhole && c.text.find("{500}") != std::string::npos)
                continue;
            auto rs = makeResultSet(c.command, c.text, split);
            StringBuffer mime;
            Flags f = {true, true, true, true, true};
            Logger log;
            EXPECT_FALSE(rs->getFetchedMessage(mime, f.seen, f.deleted, f.flagged, f.answered,
                                               f.draft, &log))
                << c.text;
            // A failure leaves nothing half done: the five bytes "short" that did arrive are not
            // handed out.
            EXPECT_EQ(textOf(mime), "") << c.text;
            // The row with FLAGS (\Seen) and no body shows that flags are cleared as well when the
            // fetch fails, although the response did carry one.
            EXPECT_EQ(show(f), show(kNone)) << c.text;
            // The log may hold more than the message, so only its presence is checked.
            EXPECT_NE(textLogOf(log).find(c.logText), std::string::npos) << c.text << "\n"
                                                                         << textLogOf(log);
        }
        // Without a log the result is the same.
        auto rs = makeResultSet(c.command, c.text, LineSplit::AtEveryCrlf);
        StringBuffer mime;
        Flags f{};
        EXPECT_FALSE(rs->getFetchedMessage(mime, f.seen, f.deleted, f.flagged, f.answered, f.draft,
                                           nullptr));
    }
}

namespace {

// Works out the announced size from the bytes, so the two cannot drift apart when a text is
// edited: literal("ab") gives "{2}", CRLF and "ab".
std::string literal(const std::string& bytes)
{
    return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes;
}

struct AttachmentRow {
    std::string name;
    int size;
};

std::vector<AttachmentRow> attachmentsOf(const ImapMsgSummary& s)
{
    std::vector<AttachmentRow> rows;
    for (int i = 0; i < s.getNumAttachments(); ++i)
        rows.push_back({textOf(s.getAttachment(i)->filename), s.getAttachment(i)->size});
    return rows;
}

// EXPECT_EQ on two vectors of rows needs this operator, and uses the one below to print rows that
// differ.
bool operator==(const AttachmentRow& a, const AttachmentRow& b)
{
    return a.name == b.name && a.size == b.size;
}

std::ostream& operator<<(std::ostream& os, const AttachmentRow& r)
{
    return os << r.name << ":" << r.size;
}

Flags flagsOf(const ImapMsgSummary& s)
{
    return {s.seen, s.deleted, s.flagged, s.answered, s.draft};
}

// A multipart/mixed message: a text part, a PDF attachment and an inline image with a file name.
const std::string kHeader1 = "Subject: one\r\nX: y\r\n\r\n";
// The size expected for an attachment is the number after the transfer encoding, here 1234 for
// a.pdf. The image has a file name too, but its disposition is inline, so it must not be reported.
const std::string kMixed =
    "((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 12 1 NIL NIL NIL NIL)"
    "(\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 1234 NIL"
    " (\"attachment\" (\"filename\" \"a.pdf\")) NIL NIL)"
    "(\"image\" \"png\" (\"name\" \"i.png\") \"<id1>\" NIL \"base64\" 88 NIL"
    " (\"inline\" (\"filename\" \"i.png\")) NIL NIL)"
    " \"mixed\" (\"boundary\" \"b1\") NIL NIL NIL)";

// Nested: alternative text, a mixed part with two attachments (one a text part with its line
// count), an attached message whose own attachment stays its own, and a name sent as a literal
// that holds a quote.
const std::string kHeader2 = "Subject: two\r\n\r\n";
const std::string kQuotedName = "my \"best\".doc";
const std::string kNested =
    "(((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 10 1 NIL NIL NIL NIL)"
    "(\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 20 1 NIL NIL NIL NIL)"
    " \"alternative\" (\"boundary\" \"b3\") NIL NIL NIL)"
    "((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 5 1 NIL NIL NIL NIL)"
    "(\"application\" \"zip\" (\"name\" \"x.zip\") NIL NIL \"base64\" 500 NIL"
    " (\"attachment\" (\"filename\" \"x.zip\" \"size\" \"370\")) NIL NIL)"
    "(\"text\" \"plain\" (\"charset\" \"utf-8\" \"name\" \"notes.txt\") NIL \"the notes\""
    " \"quoted-printable\" 40 2 NIL (\"ATTACHMENT\" (\"size\" \"39\" \"FILENAME\" \"notes.txt\"))"
    " NIL NIL)"
    " \"mixed\" (\"boundary\" \"b4\") NIL NIL NIL)"
    "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 300"
    " (\"Mon, 1 Jan 2024 00:00:00 +0000\" \"fwd\" NIL NIL NIL NIL NIL NIL NIL NIL)"
    " ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1 NIL NIL NIL NIL)"
    "(\"application\" \"pdf\" NIL NIL NIL \"base64\" 60 NIL"
    " (\"attachment\" (\"filename\" \"inner.pdf\")) NIL NIL) \"mixed\" NIL NIL NIL NIL)"
    " 10 NIL (\"attachment\" (\"filename\" \"fwd.eml\")) NIL NIL)"
    "(\"application\" \"msword\" NIL NIL NIL \"base64\" 77 NIL (\"attachment\" (\"filename\" " +
    literal(kQuotedName) +
    ")) NIL NIL)"
    " \"mixed\" (\"boundary\" \"b2\") NIL NIL NIL)";

// The three responses put their items in different orders. In the second, FLAGS and UID come after
// the literals, so they are found only if both literals are skipped by the right length. The third
// has no BODYSTRUCTURE and must give a summary without attachments. The tagged line at the end
// adds no fourth summary.
const std::string kSummaries = "* 1 FETCH (UID 101 FLAGS (\\Seen) RFC822.SIZE 2345 BODYSTRUCTURE " +
                               kMixed + " BODY[HEADER] " + literal(kHeader1) + ")\r\n" +
                               "* 2 FETCH (RFC822.SIZE 4000 BODYSTRUCTURE " + kNested +
                               " BODY[HEADER] " + literal(kHeader2) +
                               " FLAGS (\\Answered \\Flagged $Label1) UID 102)\r\n" +
                               "* 3 FETCH (UID 103 FLAGS () RFC822.SIZE 7 BODY[HEADER] " +
                               literal("A: b\r\n\r\n") + ")\r\n" + "aaab OK Fetch completed.\r\n";

} // namespace

// Follows one response text through to complete summaries. For the second message the expected
// list names fwd.eml but not the inner.pdf inside it, since an attached message counts as one
// attachment with its own size, 300.
TEST(ImapResultSetParse, SummariesCarryUidSizeFlagsHeaderAndAttachments)
{
    struct Expected {
        int id;
        int size;
        Flags flags;
        std::string header;
        std::vector<AttachmentRow> attachments;
    } expected[] = {
        {101, 2345, {true, false, false, false, false}, kHeader1, {{"a.pdf", 1234}}},
        {102,
         4000,
         {false, false, true, true, false},
         kHeader2,
         {{"x.zip", 500}, {"notes.txt", 40}, {"fwd.eml", 300}, {kQuotedName, 77}}},
        {103, 7, kNone, "A: b\r\n\r\n", {}},
    };
    for (LineSplit split : kBothSplits) {
        // The id is the UID in both modes, as these responses carry one; the argument shows up
        // only in isUid.
        for (bool byUid : {true, false}) {
            auto rs = makeResultSet("FETCH", kSummaries, split);
            ExtPtrArray out;
            EXPECT_TRUE(rs->parseMultipleSummaries(byUid, out));
            // Has to hold before the loop, which reads three entries without a further check.
            ASSERT_EQ(out.getSize(), 3);
            for (int i = 0; i < 3; ++i) {
                const auto* s = static_cast<ImapMsgSummary*>(out.objectAt(i));
                const Expected& e = expected[i];
                EXPECT_EQ(s->id, e.id) << i;
                EXPECT_EQ(s->isUid, byUid) << i;
                EXPECT_EQ(s->size, e.size) << i;
                EXPECT_EQ(show(flagsOf(*s)), show(e.flags)) << i;
                EXPECT_EQ(textOf(s->header), e.header) << i;
                EXPECT_EQ(attachmentsOf(*s), e.attachments) << i;
            }
            // The summaries belong to the caller. Each pass fills a new array, so they are deleted
            // before it goes out of scope.
            out.deleteAllObjects();
        }
    }
}

// A FETCH line opens a new group, and what follows belongs to it until the next one. In the second
// row EXISTS comes before any FETCH and forms a group without a UID, which gives id 0; RECENT
// joins the message with UID 8, so the ids are 0, 8, 9. Literals are skipped by size, so a header
// that contains "* 2 FETCH" does not open a group.
TEST(ImapResultSetParse, SummaryGroupsFollowTheFetchResponses)
{
    struct Case {
        std::string text;
        std::vector<int> ids;
    } cases[] = {
        // A lone tagged line is a group of its own.
        {"aaab NO [SERVERBUG] try later\r\n", {0}},
        // Untagged lines before the first FETCH form a group; later ones join their message.
        {"* 3 EXISTS\r\n* 1 FETCH (UID 8 BODY[HEADER] {0}\r\n)\r\n* 1 RECENT\r\n"
         "* 2 FETCH (UID 9)\r\naaab OK\r\n",
         {0, 8, 9}},
        // A header literal that holds lines beginning like FETCH responses.
        {"* 1 FETCH (UID 4 BODY[HEADER] " + literal("* 2 FETCH (UID 5)\r\naaab OK\r\n") +
             ")\r\naaab OK\r\n",
         {4}},
        // A literal larger than the response ends the parse; that message yields nothing.
        {"* 1 FETCH (UID 4 BODY[HEADER] {2}\r\nab)\r\n* 2 FETCH (UID 5 BODY[HEADER] {999}\r\n"
         "short)\r\naaab OK\r\n",
         {4}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Only this split is used, as the {999} literal is larger than the response and could not
        // be kept whole without taking in the lines after it.
        auto rs = makeResultSet("FETCH", c.text, LineSplit::AtEveryCrlf);
        ExtPtrArray out;
        // The result is true even for an empty text and for a parse that ends early, so a caller
        // has to look at the number of summaries.
        EXPECT_TRUE(rs->parseMultipleSummaries(true, out));
        std::vector<int> ids;
        for (int i = 0; i < out.getSize(); ++i)
            ids.push_back(static_cast<ImapMsgSummary*>(out.objectAt(i))->id);
        EXPECT_EQ(ids, c.ids) << c.text;
        out.deleteAllObjects();
    }
}

// A header literal decides success: with flags and size alone, or with a header shorter than
// announced, the result is false and the header stays empty.
TEST(ImapResultSetParse, SingleSummaryNeedsAHeaderAndLeavesTheIdToTheCaller)
{
    struct Case {
        std::string text;
        bool ok;
        std::string header;
        int size;
        size_t attachments;
    } cases[] = {
        {"* 1 FETCH (UID 101 FLAGS (\\Seen) RFC822.SIZE 2345 BODYSTRUCTURE " + kMixed +
             " BODY[HEADER] " + literal(kHeader1) + ")\r\naaab OK\r\n",
         true, kHeader1, 2345, 1},
        {"* 1 FETCH (FLAGS (\\Seen) BODY[HEADER] " + literal(kHeader2) +
             " RFC822.SIZE 12 BODYSTRUCTURE " + kNested + ")\r\naaab OK\r\n",
         true, kHeader2, 12, 4},
        {"* 1 FETCH (FLAGS (\\Seen) RFC822.SIZE 12)\r\naaab OK\r\n", false, "", 0, 0},
        {"* 1 FETCH (RFC822.SIZE 12 BODY[HEADER] {40}\r\nshort)\r\naaab OK\r\n", false, "", 0, 0},
        {"aaab NO gone\r\n", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        for (LineSplit split : kBothSplits) {
            // The {40} literal is larger than what follows it; kept whole, it would take in the
            // tagged line, and the case would no longer be the one meant here.
            if (split == LineSplit::LiteralWhole && c.text.find("{40}") != std::string::npos)
                continue;
            auto rs = makeResultSet("FETCH", c.text, split);
            ImapMsgSummary s;
            EXPECT_EQ(rs->parseSummary(s), c.ok) << c.text;
            // The first row carries UID 101 and the id is still 0. Unlike parseMultipleSummaries,
            // this call leaves it to the caller to fill in the id.
            EXPECT_EQ(s.id, 0);
            EXPECT_EQ(textOf(s.header), c.header) << c.text;
            // After a failure only the id and the header are checked; the other fields are not
            // something to rely on.
            if (!c.ok) continue;
            EXPECT_EQ(s.size, c.size) << c.text;
            // Needs no column in the table, because both rows that succeed carry \Seen.
            EXPECT_TRUE(s.seen) << c.text;
            EXPECT_EQ(static_cast<size_t>(s.getNumAttachments()), c.attachments) << c.text;
        }
    }
}

// A part is reported only if it has a readable size, the disposition "attachment" and a file name
// that is not empty. Broken input must end the scan without a result and without reading past the
// text, for example with x in place of the size or a literal of 99 bytes of which one is there.
// The row of 5000 opening parentheses checks that deep nesting does not bring the parser down.
TEST(ImapResultSetParse, BodyStructureScanFindsAttachmentsAndSurvivesJunk)
{
    struct Case {
        std::string text;
        std::vector<AttachmentRow> attachments;
    } cases[] = {
        {kMixed, {{"a.pdf", 1234}}},
        {"  \r\n" + kMixed + " BODY[HEADER] {0}", {{"a.pdf", 1234}}},
        // A message that is one attachment, not a multipart.
        {"(\"application\" \"pdf\" NIL NIL NIL \"base64\" 77 NIL"
         " (\"attachment\" (\"filename\" \"only.pdf\")) NIL NIL)",
         {{"only.pdf", 77}}},
        // An attachment without a file name, and one with an empty one, add nothing.
        {"((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1 NIL NIL NIL NIL)(\"application\" \"x\" NIL"
         " NIL NIL \"base64\" 9 NIL (\"attachment\" NIL) NIL NIL)(\"application\" \"y\" NIL NIL"
         " NIL \"base64\" 9 NIL (\"attachment\" (\"filename\" \"\")) NIL NIL) \"mixed\")",
         {}},
        // Without extension data (a BODY value) there is no disposition.
        {"((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)(\"application\" \"pdf\" NIL NIL NIL"
         " \"base64\" 9) \"mixed\")",
         {}},
        {"", {}},
        {"NIL", {}},
        {"(", {}},
        {std::string(5000, '('), {}},
        {"((\"a\" \"b\" NIL NIL NIL \"7bit\" x NIL (\"attachment\" (\"filename\" \"n\"))))", {}},
        {"((\"a\" \"b\" NIL NIL NIL \"7bit\" 5 NIL (\"attachment\" (\"filename\" {99}\r\nn))))",
         {}},
    };
    for (const Case& c : cases) {
        ParseEngine engine(c.text.c_str());
        ImapMsgSummary s;
        ImapResultSet::parseBodyStructure(engine, s);
        // The text is cut to 200 characters for the failure message, since one row is 5000
        // characters long.
        EXPECT_EQ(attachmentsOf(s), c.attachments) << c.text.substr(0, 200);
    }
    // The position ends after the value.
    const std::string text = kMixed + " BODY[HEADER]";
    ParseEngine engine(text.c_str());
    ImapMsgSummary s;
    ImapResultSet::parseBodyStructure(engine, s);
    // The space before the next item is still there: the parser stops right behind the closing
    // parenthesis of the value, from where its caller can go on reading items.
    EXPECT_STREQ(engine.current(), " BODY[HEADER]");
}

// The flags are read as exceptions to a default. With an empty list a mailbox can have inferiors,
// is selectable and is not marked. \HasNoChildren and \Noinferiors each take away the first,
// \Noselect the second, and \Marked sets the third.
TEST(ImapResultSetParse, ListEntriesCarryFlagsAndWholeNames)
{
    struct Row {
        std::string name;
        bool inferiors, selectable, marked;
    };
    // The name is taken in each form a server may send: a bare word, a quoted string with escapes,
    // and a literal on the next line. The separator may be NIL. A separator at the end of a name
    // is dropped, so "Sent/" becomes "Sent". LSUB and EXISTS lines are not LIST entries and add
    // nothing.
    const std::string text =
        "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
        "* LIST (\\Noselect \\HasChildren) \"/\" \"Public Folders\"\r\n"
        "* LIST (\\HasNoChildren \\Marked) \".\" \"a \\\"quoted\\\" \\\\ name\"\r\n"
        "* LIST () \"/\" {9}\r\nMy Folder\r\n"
        "* LIST (\\Noinferiors) NIL \"&U,BTFw-\"\r\n"
        "* list (\\HasNoChildren \\Noselect) \"/\" Sent/\r\n"
        "* LIST () \"/\" \"R&D\"\r\n"
        "* LIST (\\HasChildren) \"/\" \"~peter/mail/&U,BTFw-/&ZeVnLIqe-\"\r\n"
        "* LIST (\\Noselect) \"/\" ~/Mail/foo\r\n"
        "* LIST () \".\" #news.comp.mail.misc\r\n"
        "* LSUB () \"/\" Subscribed\r\n"
        "* 3 EXISTS\r\n"
        "aaab OK LIST completed\r\n";
    const std::vector<Row> expected = {
        {"INBOX", false, true, false},
        {"Public Folders", true, false, false},
        {"a \"quoted\" \\ name", false, true, true},
        {"My Folder", true, true, false},
        {"\xE5\x8F\xB0\xE5\x8C\x97", false, true, false},
        {"Sent", false, false, false},
        // Not modified UTF-7: kept as sent.
        {"R&D", true, true, false},
        {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true, true,
         false},
        {"~/Mail/foo", true, false, false},
        {"#news.comp.mail.misc", true, true, false},
    };
    for (LineSplit split : kBothSplits) {
        auto rs = makeResultSet("", text, split);
        ClsMailboxes boxes;
        // The return value is the number of mailboxes added, here equal to the count because the
        // list was empty before.
        EXPECT_EQ(rs->parseListResult(boxes), static_cast<int>(expected.size()));
        ASSERT_EQ(boxes.getCount(), static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const ClsMailbox* box = boxes.getMailbox(static_cast<int>(i));
            EXPECT_EQ(textOf(box->getName()), expected[i].name) << i;
            EXPECT_EQ(box->hasInferiors(), expected[i].inferiors) << i;
            EXPECT_EQ(box->isSelectable(), expected[i].selectable) << i;
            EXPECT_EQ(box->isMarked(), expected[i].marked) << i;
        }
        // The lines are left trimmed for the response text.
        for (const StringBuffer& line : rs->getArray()) {
            if (line.getSize() == 0) continue; // the CRLF that followed a literal kept whole
            EXPECT_NE(line.lastChar(), '\n');
            EXPECT_NE(line.getString()[0], ' ');
        }
    }
}

// What is lost depends on the damage. A literal of 50 bytes that is larger than the rest ends the
// list, since the start of the next entry can no longer be known, so C is not reported after A. A
// literal with {x} costs only its own entry, and D still comes through. A missing closing quote
// ends the name at the line end, and a bare "* LIST" gives an entry with an empty name.
TEST(ImapResultSetParse, ListStopsAtAMalformedEntry)
{
    struct Case {
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"* LIST () \"/\" A\r\n* LIST () \"/\" {50}\r\nB\r\n* LIST () \"/\" C\r\naaab OK\r\n",
         {"A"}},
        {"* LIST () \"/\" {x}\r\n* LIST () \"/\" D\r\n", {"D"}},
        {"* LIST (\\Noselect \"/\" E\r\n", {}},
        {"* LIST () \"/\" \"unterminated\r\n", {"unterminated"}},
        {"* LIST", {""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Lines are cut at each CRLF only, because the literals with {50} and {x} have no usable
        // size by which they could be kept whole.
        auto rs = makeResultSet("", c.text, LineSplit::AtEveryCrlf);
        ClsMailboxes boxes;
        rs->parseListResult(boxes);
        std::vector<std::string> names;
        for (int i = 0; i < boxes.getCount(); ++i)
            names.push_back(textOf(boxes.getMailbox(i)->getName()));
        EXPECT_EQ(names, c.names) << c.text;
    }
}

// A system flag is recognised with or without its backslash, in any case and with spaces around
// it, and comes out in one spelling; "read" is accepted for \Seen. The whole name has to match, so
// ReadLater and Drafts stay keywords. Any other name is kept exactly as given if it can be sent as
// an IMAP atom.
TEST(ImapResultSetParse, FlagNamesMapToSystemFlagsOrStayKeywords)
{
    // The refused names contain something an atom cannot hold: a space, a parenthesis, a line end,
    // a quote, a backslash inside the name or a byte outside ASCII. In a STORE command such a
    // character would end the flag early, and the rest, as in "x) UID FETCH", would be read as
    // further command text.
    struct Case {
        const char* name;
        bool ok;
        const char* flag;
    } cases[] = {
        {"\\Seen", true, "\\Seen"},
        {"seen", true, "\\Seen"},
        {" \\SEEN ", true, "\\Seen"},
        {"read", true, "\\Seen"},
        {"\\Read", true, "\\Seen"},
        {"answered", true, "\\Answered"},
        {"\\flagged", true, "\\Flagged"},
        {"Deleted", true, "\\Deleted"},
        {"\\Draft", true, "\\Draft"},
        {"$Junk", true, "$Junk"},
        {"NonJunk", true, "NonJunk"},
        {"$Forwarded", true, "$Forwarded"},
        // Names that only begin like a system flag are keywords of their own.
        {"ReadLater", true, "ReadLater"},
        {"Drafts", true, "Drafts"},
        {"", false, ""},
        {"\\", false, ""},
        {"two words", false, ""},
        {"x) UID FETCH 1:* (BODY[]", false, ""},
        {"a\r\nb", false, ""},
        {"\"quoted\"", false, ""},
        {"a\\b", false, ""},
        {"\xC3\xA9t\xC3\xA9", false, ""},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        // A refused name must leave the output empty, so a caller who ignores the result does not
        // send the flag of an earlier call.
        out.append("stale");
        EXPECT_EQ(ImapResultSet::imapFlagName(c.name, out), c.ok) << c.name;
        EXPECT_EQ(textOf(out), c.flag) << c.name;
    }
    StringBuffer out;
    // A null name is refused like an empty one.
    EXPECT_FALSE(ImapResultSet::imapFlagName(nullptr, out));
}
