// The IMAP engine against dovecot: LOGIN over STARTTLS and over IMAPS, CRAM-MD5, and the mailbox
// and message commands, with fetched and appended messages compared byte for byte with what was
// stored.
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/Imap.h>
#include <varnock/mail/ImapResultSet.h>

#include "support/MailServers.h"
#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::DovecotServer;
using varnock_test::RecordingLog;

namespace {

// Each entry is appended by its stored size and not as a C string, so a NUL byte inside a message
// does not cut it short. Nothing is put between entries, so the result is the same wherever the
// response was divided.
std::string joined(const std::vector<StringBuffer>& lines)
{
    std::string out;
    for (const StringBuffer& l : lines)
        out.append(l.getString(), l.getSize());
    return out;
}

// The bytes of the first literal that follows marker in the response.
std::string literalAfter(const std::string& response, const std::string& marker)
{
    // The result for "BODY[] {5}\r\nhello)" and the marker "BODY[]": the braces are at 7 and 9,
    // the digits between them give 5, and the literal starts at 9 + 3 = 12, which yields "hello".
    // A response that ends early gives a shorter string, so the caller's comparison fails. The
    // texts in parentheses are returned in place of a literal and show up in the failed
    // expectation.
    size_t at = response.find(marker);
    if (at == std::string::npos) return "(no " + marker + ")";
    const size_t open = response.find('{', at), close = response.find("}\r\n", at);
    if (open == std::string::npos || close == std::string::npos) return "(no literal)";
    const size_t n = std::stoul(response.substr(open + 1, close - open - 1));
    return response.substr(close + 3, n);
}

// Must stay byte for byte what the test server holds as the first INBOX message, since fetched
// bodies are compared with it and its header part is cut out of it for the summary test.
const std::string kSeeded =
    "From: Sender <sender@example.test>\r\nTo: tester@example.test\r\nSubject: Seeded message\r\n"
    "Message-ID: <seed-1@example.test>\r\n\r\nHello from the test Maildir.\r\n";

// GoogleTest builds a new fixture for each test, so mailbox changes, flags and log lines do not
// carry over. A failed assertion in SetUp skips the test body, but TearDown still runs.
class ImapPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(varnock_test::requirePeer("dovecot"));
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        imap.setTrustedCaFile(server.caFile().c_str());
    }
    void TearDown() override
    {
        // HasFailure also covers failed EXPECT checks, so both the client's and the server's log
        // are printed for them, while passing tests stay quiet.
        if (HasFailure()) std::cerr << log.all() << server.log();
    }
    bool connect(bool ssl)
    {
        // The TLS mode and the port have to change together. With ssl false the connection starts
        // in plaintext and is upgraded with STARTTLS, unless a test has turned that off.
        imap.setSsl(ssl);
        StringBuffer greeting;
        return imap.connectImap("127.0.0.1", ssl ? server.imapsPort : server.imapPort, greeting,
                                log);
    }
    bool loginTester()
    {
        StringBuffer response;
        return imap.login(DovecotServer::kUser, DovecotServer::kPassword, response, log);
    }
    std::string fetchBody(u32 id, bool byUid = false)
    {
        ImapResultSet rs;
        // Peeking keeps the fetch itself from marking the message as seen. The server still names
        // the item BODY[] in its answer, so the marker below fits.
        imap.setPeekMode(true);
        // A fetch can fail in two ways that are kept apart here: the call returns false, or it
        // returns true and the tagged status line is not OK.
        if (!(byUid ? imap.uidFetchSingleComplete(id, rs, log)
                    : imap.fetchSingleComplete(id, rs, log)))
            return "(fetch failed)";
        if (!rs.isOK()) return "(fetch refused) " + joined(rs.getArray());
        return literalAfter(joined(rs.getArray()), "BODY[]");
    }
    std::string command(const std::function<bool(std::vector<StringBuffer>&)>& run)
    {
        // Lets a command be checked in one expression: "(failed)" does not contain " OK", so a
        // search for that text fails both for a false return and for a refusal by the server.
        std::vector<StringBuffer> lines;
        if (!run(lines)) return "(failed)";
        return joined(lines);
    }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    DovecotServer server;
    Imap imap;
    RecordingLog log;
};

} // namespace

TEST_F(ImapPeerTest, StartTlsLoginAndTheMailboxCommands)
{
    // The blanks at both ends of lines and the empty lines at the end would expose any trimming or
    // line-end change on the way to the server and back.
    const std::string appended =
        "From: a@example.test\r\nSubject: appended\r\n\r\n  leading blanks\r\n"
        "trailing blanks  \r\n\r\n\r\n";
    ASSERT_TRUE(connect(false)) << log.all();
    ASSERT_TRUE(imap.isTlsActive());
    ASSERT_TRUE(loginTester()) << log.all();

    ImapResultSet select;
    ASSERT_TRUE(imap.selectMailbox("INBOX", select, log)) << log.all();
    EXPECT_NE(joined(select.getArray()).find("* 1 EXISTS"), std::string::npos);
    ImapResultSet found;
    ASSERT_TRUE(imap.search("ALL", found, log));
    EXPECT_NE(joined(found.getArray()).find("* SEARCH 1\r\n"), std::string::npos);
    EXPECT_EQ(fetchBody(1), kSeeded);

    ImapResultSet append;
    ASSERT_TRUE(imap.appendMime("INBOX", StringBuffer(appended.data(), u32(appended.size())), false,
                                false, false, false, false, append, log));
    EXPECT_TRUE(append.isOK()) << joined(append.getArray());
    // Selecting again makes the server report the message count anew: the seeded message and the
    // appended one make 2.
    ImapResultSet again;
    ASSERT_TRUE(imap.selectMailbox("INBOX", again, log));
    EXPECT_NE(joined(again.getArray()).find("* 2 EXISTS"), std::string::npos);
    EXPECT_EQ(fetchBody(2), appended);

    // System flags and a keyword of our own.
    EXPECT_NE(command([&](auto& l) {
                  return imap.setFlag(2, false, true, "Flagged", l, log);
              }).find(" OK"),
              std::string::npos);
    // Here the flags are given as a ready list, with the backslash on the system flag, whereas
    // setFlag above takes the bare name. \Flagged must still be there afterwards, so this call has
    // to add to the flags and not replace them.
    EXPECT_NE(command([&](auto& l) {
                  return imap.storeFlags(2, false, true, "$Project \\Answered", l, log);
              }).find(" OK"),
              std::string::npos);
    ImapResultSet flags;
    ASSERT_TRUE(imap.fetchFlags(2, false, flags, log));
    const std::string flagText = joined(flags.getArray());
    for (const char* f : {"\\Flagged", "\\Answered", "$Project"})
        EXPECT_NE(flagText.find(f), std::string::npos) << f << "\n" << flagText;

    // Names with blanks, and a name already in modified UTF-7.
    EXPECT_NE(
        command([&](auto& l) { return imap.createMailbox("Work Items", l, log); }).find(" OK"),
        std::string::npos);
    EXPECT_NE(command([&](auto& l) { return imap.createMailbox("Caf&AOk-", l, log); }).find(" OK"),
              std::string::npos);
    EXPECT_NE(
        command([&](auto& l) { return imap.copy(2, false, "Work Items", l, log); }).find(" OK"),
        std::string::npos);
    EXPECT_NE(command([&](auto& l) {
                  return imap.renameMailbox("Work Items", "Done Items", l, log);
              }).find(" OK"),
              std::string::npos);
    const std::string list = command([&](auto& l) { return imap.listMailboxes("", "*", l, log); });
    EXPECT_NE(list.find("\"Done Items\""), std::string::npos) << list;
    // Encoding the name a second time would turn "&" into "&-" and list it as "Caf&-AOk-", which
    // this search would not find.
    EXPECT_NE(list.find("Caf&AOk-"), std::string::npos) << list;
    EXPECT_EQ(list.find("Work Items"), std::string::npos) << list;

    ImapResultSet examine;
    ASSERT_TRUE(imap.examineMailbox("Done Items", examine, log)) << joined(examine.getArray());
    EXPECT_NE(joined(examine.getArray()).find("* 1 EXISTS"), std::string::npos);
    // Message numbers belong to a mailbox: the copy of INBOX message 2 is number 1 here.
    EXPECT_EQ(fetchBody(1), appended);
    // After CLOSE no mailbox is selected, so the deletion below does not hit the one in use, and
    // INBOX has to be selected again before its flags can be changed.
    EXPECT_NE(command([&](auto& l) { return imap.closeMailbox(l, log); }).find(" OK"),
              std::string::npos);
    EXPECT_NE(
        command([&](auto& l) { return imap.deleteMailbox("Done Items", l, log); }).find(" OK"),
        std::string::npos);

    ImapResultSet inbox;
    ASSERT_TRUE(imap.selectMailbox("INBOX", inbox, log));
    // The result is not checked here; if the flag were not set, the expunge below would not report
    // message 1.
    command([&](auto& l) { return imap.setFlag(1, false, true, "Deleted", l, log); });
    const std::string expunged = command([&](auto& l) { return imap.expunge(l, log); });
    EXPECT_NE(expunged.find("* 1 EXPUNGE"), std::string::npos) << expunged;
    ImapResultSet uids;
    ASSERT_TRUE(imap.fetchAllUids(uids, log));
    // With message 1 gone the appended message moves from number 2 to number 1 but keeps its UID
    // 2.
    EXPECT_NE(joined(uids.getArray()).find("* 1 FETCH (UID 2 FLAGS"), std::string::npos)
        << joined(uids.getArray());

    StringBuffer bye;
    EXPECT_TRUE(imap.logout(bye));
    EXPECT_NE(std::string(bye.getString()).find("* BYE"), std::string::npos);
}

TEST_F(ImapPeerTest, ImapsWithCramMd5AndAFiveMegabyteLine)
{
    // The body has no line break before its end. The loop stops at 5242912 bytes, the first size
    // of 16 + 36k that reaches 5 MiB (5242880), and the final CRLF makes 5242914.
    std::string big = "Subject: big\r\n\r\n";
    while (big.size() < 5 * 1024 * 1024)
        big += "0123456789abcdefghijklmnopqrstuvwxyz";
    big += "\r\n";
    ASSERT_TRUE(server.addMessage(DovecotServer::kUser, big));
    ASSERT_TRUE(connect(true)) << log.all();
    EXPECT_TRUE(imap.hasCapability("AUTH=CRAM-MD5"));
    StringBuffer response;
    ASSERT_TRUE(
        imap.authenticateCramMd5(DovecotServer::kUser, DovecotServer::kPassword, response, log))
        << log.all();
    ImapResultSet select;
    ASSERT_TRUE(imap.selectMailbox("INBOX", select, log));
    EXPECT_NE(joined(select.getArray()).find("* 2 EXISTS"), std::string::npos);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 5 MB.
    EXPECT_TRUE(fetchBody(2) == big);
    ImapResultSet summaries;
    ASSERT_TRUE(imap.fetchMultipleSummaries("1:2", false, summaries, log));
    // The response covers both messages, and literalAfter takes the first header literal, that of
    // the seeded message. The + 4 keeps the empty line that ends the header, which the server
    // sends as part of it.
    EXPECT_TRUE(summaries.isOK());
    EXPECT_EQ(literalAfter(joined(summaries.getArray()), "BODY[HEADER]"),
              kSeeded.substr(0, kSeeded.find("\r\n\r\n") + 4));
}

TEST_F(ImapPeerTest, LoginOverImapsAndRefusals)
{
    {
        // Without STARTTLS the password is not sent in the clear.
        imap.setStartTls(false);
        ASSERT_TRUE(connect(false));
        EXPECT_FALSE(loginTester());
        // The log line shows that the client itself refused; a false return alone could also come
        // from the server's answer.
        EXPECT_TRUE(log.hasPrefix("E:Refusing to send the password with LOGIN")) << log.all();
        imap.setStartTls(true);
    }
    ASSERT_TRUE(connect(true)) << log.all();
    ASSERT_TRUE(loginTester()) << log.all();
    ImapResultSet select;
    ASSERT_TRUE(imap.examineMailbox("INBOX", select, log));
    EXPECT_EQ(fetchBody(1), kSeeded);

    // Last, as dovecot slows down logins from an address after a failed one.
    Imap other;
    // A separate object has its own settings, so the CA file and the TLS mode are set again. It
    // writes to the same log as the fixture's client.
    other.setTrustedCaFile(server.caFile().c_str());
    other.setSsl(true);
    StringBuffer greeting, response;
    ASSERT_TRUE(other.connectImap("127.0.0.1", server.imapsPort, greeting, log));
    EXPECT_FALSE(other.login(DovecotServer::kUser, "wrong", response, log));
    EXPECT_TRUE(log.has("E:Received failed login response from IMAP server")) << log.all();
}

// Bytes a server (or someone on the way) sends in the clear after the STARTTLS go-ahead are
// dropped, never read as if they had come over TLS: the scripted front gives the go-ahead with
// an injected line behind it, then hands the connection to dovecot's IMAPS port for the
// handshake and the rest of the session.
TEST_F(ImapPeerTest, PlaintextAfterTheStartTlsGoAheadIsDropped)
{
    // The go-ahead and the injected lines leave in one send, so they can reach the client
    // together, before its handshake. The count 99 differs from the real count of 1, which lets
    // the checks after the select tell the two sources apart.
    varnock_test::ScriptedPeer front;
    front.send("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n")
        .expect("aaab STARTTLS\r\n")
        .send("aaab OK Begin TLS negotiation now\r\n* 99 EXISTS\r\n"
              "aaac OK [CAPABILITY IMAP4rev1 LOGINDISABLED] injected\r\n")
        .relayTo(server.imapsPort);
    front.start();
    StringBuffer greeting;
    ASSERT_TRUE(imap.connectImap("127.0.0.1", front.port(), greeting, log)) << log.all();
    EXPECT_TRUE(imap.isTlsActive());
    // LOGINDISABLED came before the upgrade and is forgotten with it; the injected answer to
    // the next command (aaac, CAPABILITY) is never read.
    ASSERT_TRUE(loginTester()) << log.all();
    ImapResultSet select;
    ASSERT_TRUE(imap.selectMailbox("INBOX", select, log));
    EXPECT_EQ(joined(select.getArray()).find("99 EXISTS"), std::string::npos);
    EXPECT_NE(joined(select.getArray()).find("* 1 EXISTS"), std::string::npos);
    imap.disconnect();
    front.finish();
}
