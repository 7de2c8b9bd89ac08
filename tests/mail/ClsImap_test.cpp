// The Imap facade against scripted servers: the state checks and their texts, when a login
// counts, LastResponse, mailbox names on the wire, arguments that could change a command, flag
// names, searching, fetched e-mails and their "vnx-imap-" fields (forged ones included), and the
// header fetches of large sets.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsImap.h>
#include <varnock/mail/ClsMailboxes.h>
#include <varnock/mail/ClsMessageSet.h>
#include <varnock/text/ClsStringArray.h>

#include "ImapTestUtil.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using imap_test::header;
using imap_test::kGreeting;
using imap_test::logOf;
using imap_test::tagAt;
using varnock_test::ScriptedPeer;

namespace {

// Returns an owned std::string copy, because the XString that holds the text ends with this
// function; comparisons with EXPECT_EQ then compare text, not pointers.
std::string lastResponse(ClsImap& imap)
{
    XString out;
    imap.get_LastResponseX(out);
    return out.getUtf8();
}

// The names of the email's "vnx-imap-" fields in header order.
std::vector<std::string> bookkeepingFields(ClsEmail& email)
{
    std::vector<std::string> names;
    for (int i = 0; i < email.NumHeaderFields(); ++i) {
        StringBuffer name;
        email.GetHeaderFieldName(i, name);
        // rfind with start position 0 can match at index 0 alone, so this is a prefix test. It is
        // case-sensitive and lists names in the lower-case spelling.
        if (std::string(name.getString()).rfind("vnx-imap-", 0) == 0)
            names.push_back(name.getString());
    }
    return names;
}

// A server that greets, accepts LOGIN (tag 1) and, when select is set, SELECT (tag 2); the
// test's own steps follow with tags counted from next.
struct Session {
    // Members are destroyed in reverse order, so imap goes before the peer it is connected to.
    // Keep peer declared first.
    ScriptedPeer peer;
    ClsImap imap;
    // Number of the next command's tag. LOGIN takes 1 and SELECT takes 2, so a test's first step()
    // has tag 3, or tag 2 in a Session(false).
    int next = 1;

    // Fills the script only; the peer starts in open(). The select value here must equal the one
    // passed to open(), otherwise script and client disagree about whether a SELECT comes and
    // every later tag is off by one.
    explicit Session(bool select = true)
    {
        peer.send(kGreeting).expect(tagAt(next) + " LOGIN").send(tagAt(next) + " OK logged in\r\n");
        ++next;
        if (select) {
            peer.expect(tagAt(next) + " SELECT")
                .send("* 3 EXISTS\r\n" + tagAt(next) + " OK [READ-WRITE] selected\r\n");
            ++next;
        }
        // The scripted login is a plain LOGIN command, so this permission has to be in place
        // before open() logs in.
        imap.put_AllowPlaintextLogin(true);
    }
    // Expects the command line (after the tag) and answers with the untagged lines, then the
    // tagged status line.
    Session& step(const std::string& line, const std::string& untagged,
                  const std::string& status = "OK done")
    {
        // One tag serves both the expected command and its status line, and the counter moves on
        // once per step. Steps must therefore be added in the order in which the test will issue
        // its commands.
        const std::string tag = tagAt(next++);
        // The CRLF belongs to the expected text, so a command that carries further arguments after
        // line does not match. The untagged text is sent as given and must bring its own CRLFs; an
        // empty one leaves just the status line.
        peer.expect(tag + line + "\r\n").send(untagged + tag + " " + status + "\r\n");
        return *this;
    }
    // Connects, logs in and (with select) selects INBOX.
    void open(bool select = true)
    {
        // The port is read after the start. The ASSERT macros below return from open() alone, so
        // after a failure here the calling test still runs on.
        peer.start();
        imap.put_Port(peer.port());
        XString host = XString::fromUtf8("127.0.0.1"), user = XString::fromUtf8("u"),
                password = XString::fromUtf8("p");
        ASSERT_TRUE(imap.Connect(host)) << logOf(imap);
        // Limits the wait for an answer when the script and the client have got out of step.
        imap.put_ReadTimeout(5);
        ASSERT_TRUE(imap.Login(user, password)) << logOf(imap);
        if (select) {
            XString inbox = XString::fromUtf8("INBOX");
            ASSERT_TRUE(imap.SelectMailbox(inbox)) << logOf(imap);
        }
    }
    // Ends the conversation and returns the peer's verdict; the tests take an empty string as
    // success and anything else as the text to show.
    std::string finish()
    {
        peer.close();
        return peer.finish();
    }
};

// Builds an IMAP literal: the byte count in braces, CRLF, then exactly that many bytes. "abc"
// becomes "{3}\r\nabc". CRLFs inside the text count too, and whatever follows the literal, such as
// the closing parenthesis of a FETCH, must stay outside the count.
std::string literal(const std::string& text)
{
    return "{" + std::to_string(text.size()) + "}\r\n" + text;
}

// A message whose sender supplies bookkeeping fields that contradict the scripted answers: UID 99
// where the server says 7, seen where \Seen is not set, and a size that a full fetch does not
// record. The capitals in the second field check that removal ignores case.
const std::string kForged = "From: a@example.test\r\nTo: b@example.test\r\nSubject: Forged\r\n"
                            "vnx-imap-uid: 99\r\nVNX-IMAP-SEEN: YES\r\nvnx-imap-totalSize: 1\r\n"
                            "\r\nbody\r\n";

} // namespace

TEST(ClsImap, StateChecksFailWithTheirTextsBeforeAnyConnection)
{
    ClsImap imap;
    XString name = XString::fromUtf8("Work");

    // Expunge needs a selected mailbox, CreateMailbox below just a login, so the two report
    // different states. LastResponse carries the local text even though no server has answered.
    EXPECT_FALSE(imap.Expunge());
    EXPECT_EQ(lastResponse(imap), "Not in the selected state");
    EXPECT_NE(logOf(imap).find("Not authenticated, but need to be authenticated with a mailbox "
                               "selected."),
              std::string::npos);

    EXPECT_FALSE(imap.CreateMailbox(name));
    EXPECT_EQ(lastResponse(imap), "Not in the authenticated state");
    EXPECT_NE(logOf(imap).find("Not in the authenticated state"), std::string::npos);

    XString criteria = XString::fromUtf8("ALL");
    // A failed state check gives a null set. That differs from a search the server rejects, which
    // gives an empty set.
    EXPECT_EQ(imap.Search(criteria, true), nullptr);
    EXPECT_NE(logOf(imap).find("Search failed."), std::string::npos);

    XString empty;
    EXPECT_FALSE(imap.SelectMailbox(empty));
    EXPECT_NE(logOf(imap).find("mailbox: NULL"), std::string::npos) << logOf(imap);
    EXPECT_FALSE(imap.get_IsLoggedIn());
    EXPECT_FALSE(imap.get_IsConnected());
}

TEST(ClsImap, LastResponseSeparatesLinesByAnEmptyLine)
{
    std::vector<StringBuffer> lines(2);
    lines[0].setString("A\r\n");
    lines[1].setString("B\r\n");
    StringBuffer out;
    // Each line keeps its own CRLF and one more goes between neighbours, which makes the empty
    // line. Nothing is added after the last line.
    ClsImap::joinResponseLines(lines, out);
    EXPECT_STREQ(out.getString(), "A\r\n\r\nB\r\n");
    // out still holds the joined text from the call above, so this also checks that joining no
    // lines clears the output.
    ClsImap::joinResponseLines({}, out);
    EXPECT_STREQ(out.getString(), "");
}

TEST(ClsImap, LoginCountsOnlyWhileItsConnectionLasts)
{
    // First connection: a refused login, then a good one, then Disconnect.
    Session s(false);
    // Written out instead of using step(), which would demand a CRLF directly after LOGIN, while
    // the real command goes on with user and password.
    s.peer.expect(tagAt(2) + " LOGIN").send(tagAt(2) + " NO [AUTHENTICATIONFAILED] no\r\n");
    // The refusal must be what ends the login. Were the server to hang up after its NO, the checks
    // below could pass because of the lost connection.
    s.peer.holdOpen();
    // These are the steps of open() done by hand, so that the greeting can be checked between
    // Connect and Login.
    s.peer.start();
    s.imap.put_Port(s.peer.port());
    XString host = XString::fromUtf8("127.0.0.1"), user = XString::fromUtf8("u"),
            password = XString::fromUtf8("p");
    ASSERT_TRUE(s.imap.Connect(host)) << logOf(s.imap);
    EXPECT_EQ(lastResponse(s.imap), kGreeting);
    ASSERT_TRUE(s.imap.Login(user, password)) << logOf(s.imap);
    EXPECT_TRUE(s.imap.get_IsLoggedIn());
    XString who;
    s.imap.get_LoggedInUserX(who);
    EXPECT_STREQ(who.getUtf8(), "u");

    // Same credentials as before; the script alone decides that this second attempt, tag 2, is
    // refused.
    EXPECT_FALSE(s.imap.Login(user, password));
    EXPECT_FALSE(s.imap.get_IsLoggedIn()) << "a failed login leaves nobody logged in";
    EXPECT_NE(lastResponse(s.imap).find("NO [AUTHENTICATIONFAILED]"), std::string::npos);

    EXPECT_TRUE(s.imap.Disconnect());
    EXPECT_FALSE(s.imap.get_IsLoggedIn());
    EXPECT_FALSE(s.imap.get_IsConnected());

    // A new connection to the same server without a login is not authenticated.
    ScriptedPeer second;
    second.send(kGreeting).holdOpen();
    second.start();
    s.imap.put_Port(second.port());
    ASSERT_TRUE(s.imap.Connect(host));
    EXPECT_FALSE(s.imap.get_IsLoggedIn());
    XString name = XString::fromUtf8("Work");
    EXPECT_FALSE(s.imap.CreateMailbox(name));
    // The text is the one given before any connection was made: being connected does not count as
    // authenticated.
    EXPECT_EQ(lastResponse(s.imap), "Not in the authenticated state");
    s.imap.Disconnect();
}

TEST(ClsImap, MailboxNamesPeekModeAndTheEngineResult)
{
    Session s(false);
    // Non-ASCII names travel in modified UTF-7. For the e with acute accent, U+00E9, the 16 bits
    // 0000000011101001 are padded with two zero bits and split into 000000, 001110 and 100100,
    // which are A, O and k in base64; "&" and "-" enclose them.
    s.step(" SELECT \"Caf&AOk-\"", "* 0 EXISTS\r\n")
        .step(" EXAMINE \"R&D\"", "")
        .step(" SELECT \"INBOX\"", "")
        .step(" CREATE \"Work Items\"", "", "NO [ALREADYEXISTS] exists")
        .step(" RENAME \"Work Items\" \"&ZeVnLIqe-\"", "")
        .step(" LIST \"\" \"*\"", "* LIST (\\HasNoChildren) \"/\" \"&ZeVnLIqe-\"\r\n"
                                  "* LIST (\\Noselect) \"/\" \"My Folder\"\r\n")
        .step(" DELETE \"Missing\"", "", "NO no such mailbox")
        .step(" SELECT \"Missing\"", "", "NO no such mailbox");
    s.open(false);
    ClsImap& imap = s.imap;

    XString cafe = XString::fromUtf8("Caf\xc3\xa9"), rd = XString::fromUtf8("R&D"),
            inbox = XString::fromUtf8("INBOX");
    // Switched on first so that the check after SelectMailbox proves something: a successful
    // SELECT turns peek mode off by itself.
    imap.put_PeekMode(true);
    ASSERT_TRUE(imap.SelectMailbox(cafe)) << logOf(imap);
    EXPECT_FALSE(imap.get_PeekMode());
    // The untagged line and the status line are joined with the empty line that joinResponseLines
    // puts between them.
    EXPECT_EQ(lastResponse(imap), "* 0 EXISTS\r\n\r\n" + tagAt(2) + " OK done\r\n");
    ASSERT_TRUE(imap.ExamineMailbox(rd)) << logOf(imap);
    EXPECT_TRUE(imap.get_PeekMode());
    imap.put_PeekMode(false);
    EXPECT_TRUE(imap.get_PeekMode()) << "peek mode stays on under EXAMINE";
    ASSERT_TRUE(imap.SelectMailbox(inbox));
    EXPECT_FALSE(imap.get_PeekMode());

    XString work = XString::fromUtf8("Work Items"),
            japanese = XString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");
    // True means that the exchange with the server completed, not that the mailbox now exists. The
    // caller has to look at LastResponse for the status.
    EXPECT_TRUE(imap.CreateMailbox(work)) << "a NO status is left to the caller";
    EXPECT_NE(lastResponse(imap).find("ALREADYEXISTS"), std::string::npos);
    // The three characters are 48 bits in UTF-16, which is exactly eight base64 digits, so
    // "ZeVnLIqe" needs no padding bits. ListMailboxes below must decode the same text back.
    EXPECT_TRUE(imap.RenameMailbox(work, japanese));

    // The empty reference still goes on the wire, as a pair of quotes before the pattern.
    XString ref, all = XString::fromUtf8("*");
    std::unique_ptr<ClsMailboxes> boxes(imap.ListMailboxes(ref, all));
    ASSERT_NE(boxes, nullptr);
    ASSERT_EQ(boxes->getCount(), 2);
    XString name;
    boxes->GetName(0, name);
    EXPECT_STREQ(name.getUtf8(), "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");
    boxes->GetName(1, name);
    EXPECT_STREQ(name.getUtf8(), "My Folder");
    // The second entry was listed with \Noselect, which marks a name that cannot be opened as a
    // mailbox.
    EXPECT_FALSE(boxes->IsSelectable(1));
    EXPECT_EQ(lastResponse(imap).find("\r\n\r\n"), std::string::npos)
        << "LIST lines are trimmed and joined by single CRLFs";

    XString missing = XString::fromUtf8("Missing");
    // DeleteMailbox returns true on a NO, as CreateMailbox does, whereas SelectMailbox returns
    // false, because afterwards no such mailbox is selected.
    EXPECT_TRUE(imap.DeleteMailbox(missing));
    EXPECT_FALSE(imap.SelectMailbox(missing));
    const std::string log = logOf(imap);
    EXPECT_NE(log.find("Failed to select mailbox"), std::string::npos) << log;
    EXPECT_NE(log.find("NO no such mailbox"), std::string::npos) << log;
    EXPECT_EQ(s.finish(), "");
}

TEST(ClsImap, ArgumentsThatCouldChangeTheCommandAreRefused)
{
    Session s;
    // NOOP is the one command scripted after SELECT, with tag 3. A refused call that sent
    // something, or merely used up a tag, would break this step.
    s.step(" NOOP", "");
    s.open();
    ClsImap& imap = s.imap;

    const char16_t withNul[] = u"ALL\0 DELETED";
    XString nul;
    // The explicit length carries the text past its NUL: 3 for "ALL", 1 for the NUL and 8 for "
    // DELETED" make 12. Without it the criteria would end at "ALL" and the test would check
    // nothing.
    nul.setFromUnicode2(withNul, 12);
    // Sent unchanged, the CRLF would end the SEARCH and the rest would be read as a second command
    // with its own tag.
    XString crlf = XString::fromUtf8("ALL\r\naaaz DELETE INBOX");
    XString lf = XString::fromUtf8("INBOX\nx");
    XString flag = XString::fromUtf8("\\Seen\r\n");
    // SetFlag takes one name, so a space inside it is refused. StoreFlags takes a list and allows
    // spaces, as the flag-name test shows, and is therefore tried with the CRLF here.
    XString spaced = XString::fromUtf8("Seen Deleted");

    EXPECT_EQ(imap.Search(nul, false), nullptr);
    EXPECT_NE(logOf(imap).find("criteria"), std::string::npos);
    EXPECT_EQ(imap.Search(crlf, true), nullptr);
    EXPECT_FALSE(imap.SelectMailbox(lf));
    EXPECT_FALSE(imap.Copy(1, true, lf));
    EXPECT_FALSE(imap.SetFlag(1, true, flag, 1));
    EXPECT_FALSE(imap.SetFlag(1, true, spaced, 1));
    EXPECT_FALSE(imap.StoreFlags(1, true, flag, 1));
    XString out;
    EXPECT_FALSE(imap.SendRawCommand(crlf, out));
    EXPECT_FALSE(imap.SendRawCommand(nul, out));
    const char16_t mimeWithNul[] = u"Subject: a\r\n\r\nx\0y\r\n";
    XString nulMime;
    // Again the length reaches past the NUL: 14 units up to the end of the blank line, then "x",
    // NUL, "y" and CRLF make 19.
    nulMime.setFromUnicode2(mimeWithNul, 19);
    XString inbox = XString::fromUtf8("INBOX");
    EXPECT_FALSE(imap.AppendMime(inbox, nulMime));
    EXPECT_NE(logOf(imap).find("NUL"), std::string::npos);

    XString noop = XString::fromUtf8("NOOP");
    ASSERT_TRUE(imap.SendRawCommand(noop, out));
    // The output holds the whole response, here nothing but the status line; tag 3 shows that the
    // refused calls used no tags.
    EXPECT_EQ(std::string(out.getUtf8()), tagAt(3) + " OK done\r\n");
    EXPECT_EQ(s.finish(), "");
    // "DELETE" is also the start of "DELETED", so this one search covers both the NUL criteria and
    // the CRLF criteria.
    EXPECT_EQ(s.peer.received().find("DELETE"), std::string::npos) << s.peer.received();
}

TEST(ClsImap, FlagNamesGoToTheServerInTheirImapForm)
{
    // A flag name as a caller may write it, the value (1 sets, 0 clears) and the command expected
    // after the tag.
    struct Case {
        const char* name;
        int value;
        const char* line;
    };
    // Standard names are recognised in any case, with or without the backslash and with blanks
    // around them, and "Read" stands for \Seen. Other names, such as $Junk, keep their spelling
    // and get no backslash.
    const Case cases[] = {
        {"\\Read", 1, " UID STORE 5 +FLAGS.SILENT (\\Seen)"},
        {"read", 0, " UID STORE 5 -FLAGS.SILENT (\\Seen)"},
        {" Flagged ", 1, " UID STORE 5 +FLAGS.SILENT (\\Flagged)"},
        {"\\deleted", 1, " UID STORE 5 +FLAGS.SILENT (\\Deleted)"},
        {"$Junk", 1, " UID STORE 5 +FLAGS.SILENT ($Junk)"},
        {"NonJunk", 1, " UID STORE 5 +FLAGS.SILENT (NonJunk)"},
    };
    Session s;
    for (const Case& c : cases)
        s.step(c.line, "");
    // A false second argument means a sequence number, so the command is STORE without UID. The
    // list goes out as one parenthesised group.
    s.step(" STORE 2 +FLAGS.SILENT (\\Answered $Work)", "");
    s.step(" STORE 7 +FLAGS.SILENT (\\Draft)", "");
    s.step(" STORE 9 +FLAGS.SILENT (\\Draft)", "");
    s.open();
    for (const Case& c : cases) {
        XString name = XString::fromUtf8(c.name);
        EXPECT_TRUE(s.imap.SetFlag(5, true, name, c.value)) << c.name << logOf(s.imap);
    }
    XString list = XString::fromUtf8("\\Answered $Work");
    EXPECT_TRUE(s.imap.StoreFlags(2, false, list, 1));
    ClsMessageSet set;
    // Makes SetFlags treat the ids as sequence numbers. It sends one STORE for each id, 7 and then
    // 9, which is why two steps were scripted and not one for "7,9".
    set.put_HasUids(false);
    set.InsertId(7);
    set.InsertId(9);
    XString draft = XString::fromUtf8("Draft");
    EXPECT_TRUE(s.imap.SetFlags(&set, draft, 1));
    EXPECT_EQ(s.finish(), "");
}

TEST(ClsImap, SearchGivesTheServersIdsInOrder)
{
    Session s;
    // Four answers: no hits, hits out of numeric order, a rejected search, and a flag listing in
    // which UID stands once before and once after FLAGS. GetAllUids must find it in both places.
    s.step(" UID SEARCH ALL", "* SEARCH\r\n")
        .step(" SEARCH UNSEEN", "* SEARCH 9 2 5\r\n")
        .step(" SEARCH BAD", "", "BAD nonsense")
        .step(" UID FETCH 1:* (FLAGS)",
              "* 1 FETCH (UID 10 FLAGS ())\r\n* 2 FETCH (FLAGS (\\Seen) UID 12)\r\n");
    s.open();
    XString all = XString::fromUtf8("ALL"), unseen = XString::fromUtf8("UNSEEN"),
            bad = XString::fromUtf8("BAD");
    std::unique_ptr<ClsMessageSet> none(s.imap.Search(all, true));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetCount(), 0);
    // The kind of id follows the argument passed to Search, even when the set is empty.
    EXPECT_TRUE(none->HasUids());
    std::unique_ptr<ClsMessageSet> ids(s.imap.Search(unseen, false));
    ASSERT_NE(ids, nullptr);
    XString text;
    ids->ToStringX(text);
    EXPECT_STREQ(text.getUtf8(), "9,2,5");
    EXPECT_FALSE(ids->HasUids());
    std::unique_ptr<ClsMessageSet> refused(s.imap.Search(bad, false));
    // A BAD status gives an empty set, not null, so a caller cannot tell it from a search without
    // hits by the result alone.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->GetCount(), 0);
    std::unique_ptr<ClsMessageSet> uids(s.imap.GetAllUids());
    ASSERT_NE(uids, nullptr);
    uids->ToStringX(text);
    EXPECT_STREQ(text.getUtf8(), "10,12");
    EXPECT_EQ(s.finish(), "");
}

TEST(ClsImap, FetchedEmailsCarryTheLibrarysFieldsNotTheSenders)
{
    Session s;
    // The message has sequence number 3 and UID 7, so a mix-up of the two would show in the fields
    // checked below.
    s.step(" UID FETCH 7 (FLAGS RFC822)",
           "* 3 FETCH (UID 7 FLAGS (\\Answered) RFC822 " + literal(kForged) + ")\r\n")
        .step(" UID STORE 7 +FLAGS.SILENT (\\Flagged)", "")
        .step(" UID FETCH 7 (FLAGS)", "* 3 FETCH (UID 7 FLAGS (\\Seen \\Flagged))\r\n")
        .step(" FETCH 3 (FLAGS RFC822)", "* 3 FETCH (FLAGS () RFC822 " + literal(kForged) + ")\r\n")
        .step(" FETCH 4 (FLAGS RFC822)", "", "NO no such message");
    s.open();
    ClsImap& imap = s.imap;

    std::unique_ptr<ClsEmail> byUid(imap.FetchSingle(7, true));
    ASSERT_NE(byUid, nullptr) << logOf(imap);
    EXPECT_EQ(header(*byUid, "Subject"), "Forged");
    EXPECT_EQ(header(*byUid, "vnx-imap-uid"), "7");
    EXPECT_EQ(header(*byUid, "vnx-imap-isUid"), "YES");
    EXPECT_EQ(header(*byUid, "vnx-imap-seen"), "NO");
    EXPECT_EQ(header(*byUid, "vnx-imap-answered"), "YES");
    EXPECT_EQ(header(*byUid, "vnx-imap-totalSize"), "") << "forged size removed";
    // After a fetch LastResponse is a summary, not the server's text, which would contain the
    // entire message.
    EXPECT_EQ(lastResponse(imap), "Fetch single complete, message ID = 7");
    const std::vector<std::string> expected = {
        "vnx-imap-uid",     "vnx-imap-isUid",   "vnx-imap-seen", "vnx-imap-answered",
        "vnx-imap-deleted", "vnx-imap-flagged", "vnx-imap-draft"};
    EXPECT_EQ(bookkeepingFields(*byUid), expected);

    XString flagged = XString::fromUtf8("flagged"), seen = XString::fromUtf8("\\Seen");
    // GetMailFlag reads the fields stored in the e-mail; no command is scripted for it.
    // SetMailFlag sends its STORE and then updates the flagged field, leaving the others, such as
    // seen, as they were.
    EXPECT_EQ(imap.GetMailFlag(byUid.get(), flagged), 0);
    ASSERT_TRUE(imap.SetMailFlag(byUid.get(), flagged, 1)) << logOf(imap);
    EXPECT_EQ(imap.GetMailFlag(byUid.get(), flagged), 1);
    EXPECT_EQ(imap.GetMailFlag(byUid.get(), seen), 0);
    // The flags the server now reports replace the stored ones: \Seen appears, and \Answered,
    // absent from the answer, goes back to 0.
    ASSERT_TRUE(imap.RefetchMailFlags(byUid.get())) << logOf(imap);
    EXPECT_EQ(imap.GetMailFlag(byUid.get(), seen), 1);
    EXPECT_EQ(imap.GetMailFlag(byUid.get(), flagged), 1);
    XString answered = XString::fromUtf8("answered");
    EXPECT_EQ(imap.GetMailFlag(byUid.get(), answered), 0) << "refetched: no longer answered";
    // A full fetch records no total size, so the answer comes from the e-mail itself.
    EXPECT_EQ(imap.GetMailSize(byUid.get()), byUid->get_Size());

    // By sequence number the forged UID is gone and no UID is recorded, so no flag can be set.
    std::unique_ptr<ClsEmail> bySeq(imap.FetchSingle(3, false));
    ASSERT_NE(bySeq, nullptr) << logOf(imap);
    EXPECT_EQ(header(*bySeq, "vnx-imap-isUid"), "NO");
    EXPECT_EQ(header(*bySeq, "vnx-imap-uid"), "");
    EXPECT_EQ(header(*bySeq, "vnx-imap-seen"), "NO");
    // No STORE or further FETCH is scripted for this message: without a recorded UID both calls
    // have to fail before sending anything.
    EXPECT_FALSE(imap.SetMailFlag(bySeq.get(), flagged, 1));
    EXPECT_NE(logOf(imap).find("Failed to get UID for email"), std::string::npos);
    EXPECT_FALSE(imap.RefetchMailFlags(bySeq.get()));

    EXPECT_EQ(imap.FetchSingle(4, false), nullptr);
    EXPECT_NE(logOf(imap).find("Failed to fetch email by sequence number"), std::string::npos);
    EXPECT_NE(logOf(imap).find("NO no such message"), std::string::npos);
    EXPECT_EQ(s.finish(), "") << s.peer.received();
}

TEST(ClsImap, HeaderFetchRecordsSizeAndAttachmentsInOrder)
{
    // The forged number 3 lies beyond the two real attachments, so writing the genuine fields
    // would not overwrite it; it has to be removed.
    const std::string head = "From: a@example.test\r\nSubject: Two files\r\n"
                             "vnx-imap-attach-nm-3: evil.exe\r\n\r\n";
    // Three parts, of which the two with an "attachment" disposition are counted; the text part is
    // not.
    const std::string structure =
        "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 4 1 NIL NIL NIL)"
        "(\"application\" \"pdf\" NIL NIL NIL \"base64\" 120 NIL (\"attachment\" (\"filename\" "
        "\"a.pdf\")) NIL)"
        "(\"application\" \"zip\" NIL NIL NIL \"base64\" 64 NIL (\"attachment\" (\"filename\" "
        "\"b.zip\")) NIL) \"mixed\" (\"boundary\" \"x\") NIL NIL";
    Session s;
    s.step(" UID FETCH 41 (FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])",
           "* 1 FETCH (UID 41 FLAGS (\\Seen) RFC822.SIZE 980 BODYSTRUCTURE (" + structure +
               ") BODY[HEADER] " + literal(head) + ")\r\n");
    s.open();
    std::unique_ptr<ClsEmail> email(s.imap.FetchSingleHeader(41, true));
    ASSERT_NE(email, nullptr) << logOf(s.imap);
    const std::vector<std::string> expected = {
        "vnx-imap-uid",         "vnx-imap-isUid",       "vnx-imap-seen",
        "vnx-imap-answered",    "vnx-imap-deleted",     "vnx-imap-flagged",
        "vnx-imap-draft",       "vnx-imap-totalSize",   "vnx-imap-numAttach",
        "vnx-imap-attach-nm-1", "vnx-imap-attach-sz-1", "vnx-imap-attach-nm-2",
        "vnx-imap-attach-sz-2"};
    EXPECT_EQ(bookkeepingFields(*email), expected);
    // The size is the server's RFC822.SIZE of 980, not the length of the header that was fetched.
    EXPECT_EQ(s.imap.GetMailSize(email.get()), 980);
    EXPECT_EQ(s.imap.GetMailNumAttach(email.get()), 2);
    // Indexes in these calls start at 0 while the field names start at 1, so index 1 reads
    // vnx-imap-attach-sz-2. The 64 is the size in the server's structure, that is, of the base64
    // text.
    EXPECT_EQ(s.imap.GetMailAttachSize(email.get(), 1), 64);
    XString name;
    EXPECT_TRUE(s.imap.GetMailAttachFilename(email.get(), 0, name));
    EXPECT_STREQ(name.getUtf8(), "a.pdf");
    // Two attachments have indexes 0 and 1, so 2 is just past the end and gives false.
    EXPECT_FALSE(s.imap.GetMailAttachFilename(email.get(), 2, name));
    XString seen = XString::fromUtf8("Seen");
    EXPECT_EQ(s.imap.GetMailFlag(email.get(), seen), 1);
    EXPECT_EQ(s.finish(), "");
}

TEST(ClsImap, HeadersOfLargeSetsGoInFetchesOfAThousand)
{
    Session s;
    ClsMessageSet set;
    set.put_HasUids(false);
    std::vector<std::string> lists(3);
    for (int id = 1; id <= 2500; ++id) {
        set.InsertId(id);
        // Subtracting 1 keeps the thousands whole: id 1000 gives 999 / 1000 = 0 and id 1001 gives
        // 1. The lists hold 1000, 1000 and 500 ids.
        std::string& list = lists[(id - 1) / 1000];
        if (!list.empty()) list += ",";
        list += std::to_string(id);
    }
    const std::string head = "From: a@example.test\r\nSubject: h\r\n\r\n";
    for (size_t i = 0; i < lists.size(); ++i) {
        // Each good fetch answers for the first of its ids alone, 1 and 1001, which is enough to
        // show that results from separate fetches end up in one bundle.
        const std::string untagged = "* " + std::to_string(1 + 1000 * i) +
                                     " FETCH (FLAGS () RFC822.SIZE 10 BODY[HEADER] " +
                                     literal(head) + ")\r\n";
        if (i < 2)
            s.step(" FETCH " + lists[i] + " (FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])",
                   untagged);
        else
            s.step(" FETCH " + lists[i] + " (FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])",
                   "", "BAD too many");
    }
    s.open();
    std::unique_ptr<ClsEmailBundle> bundle(s.imap.FetchHeaders(&set));
    ASSERT_NE(bundle, nullptr);
    const std::string log = logOf(s.imap);
    EXPECT_NE(log.find("numFetchSets: 3"), std::string::npos) << log;
    EXPECT_NE(log.find("Fetching headers by sequence numbers"), std::string::npos);
    // The third set's BAD is a tagged status, not a failed collection: it names no message
    // and gives no e-mail.
    ASSERT_EQ(bundle->get_MessageCount(), 2);
    // The bundle is held by the unique_ptr, and the e-mail is used here without being deleted,
    // while the bundle is still alive.
    ClsEmail* first = bundle->getEmailAt(0);
    EXPECT_EQ(header(*first, "Subject"), "h");
    EXPECT_EQ(header(*first, "vnx-imap-isUid"), "NO");
    EXPECT_EQ(header(*first, "vnx-imap-uid"), "");
    EXPECT_EQ(s.finish(), "");
}

TEST(ClsImap, AuthMethodChoosesTheLoginCommandInAnyCase)
{
    // The method name as a caller may write it and the start of the command it must lead to.
    struct Case {
        const char* method;
        const char* command;
    };
    // The last entry shows the fallback: an unknown method name is not an error and uses LOGIN.
    const Case cases[] = {
        {"ntlm", " AUTHENTICATE NTLM"},
        {"Cram-Md5", " AUTHENTICATE CRAM-MD5"},
        {"LOGIN", " LOGIN"},
        {"something else", " LOGIN"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        // A new peer and client for each case, so the tag is 1 each time. The immediate NO spares
        // the script any challenge exchange, since just the choice of command matters here.
        peer.send(kGreeting)
            .expect(tagAt(1) + c.command)
            .send(tagAt(1) + " NO [AUTHENTICATIONFAILED] refused\r\n")
            .holdOpen();
        peer.start();
        ClsImap imap;
        imap.put_AllowPlaintextLogin(true);
        imap.put_Port(peer.port());
        XString method = XString::fromUtf8(c.method), host = XString::fromUtf8("127.0.0.1"),
                user = XString::fromUtf8("u"), password = XString::fromUtf8("p");
        imap.put_AuthMethodX(method);
        ASSERT_TRUE(imap.Connect(host)) << c.method;
        imap.put_ReadTimeout(5);
        EXPECT_FALSE(imap.Login(user, password)) << c.method;
        EXPECT_FALSE(imap.get_IsLoggedIn()) << c.method;
        // The peer was told to hold the connection open, so the client ends it before the peer's
        // verdict is collected.
        imap.Disconnect();
        EXPECT_EQ(peer.finish(), "") << c.method;
    }
}
