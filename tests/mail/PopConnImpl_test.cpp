// The POP3 sessions against scripted servers: greeting and logins (USER/PASS only over TLS
// unless allowed, NTLM with both kinds of continuation), refused arguments, the listings and
// message data and every way they can fail to arrive whole, and DELE refusals.
#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/PopConnImpl.h>
#include <varnock/mail/PopProtocol.h>
#include <varnock/mail/SPopConnImpl.h>

#include "support/Base64Text.h"
#include "support/HexText.h"
#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::base64Text;
using varnock_test::bytesFromHex;
using varnock_test::RecordingLog;
using varnock_test::ScriptedPeer;

namespace {

// The part in angle brackets is the stamp by which a server offers APOP. No script here expects an
// APOP command: the logins go on with USER or AUTH NTLM.
constexpr const char* kGreeting = "+OK POP3 ready <1.2@mail.example.test>\r\n";
constexpr const char* kLoginOk = "+OK logged in\r\n";

// Greeting, USER/PASS accepted, STAT answered: the start of most scripts.
ScriptedPeer& loggedIn(ScriptedPeer& peer)
{
    // Only queues the steps and returns the same peer, so that a test can chain its own steps
    // behind them. The test must still call start(). STAT belongs here because connectAndLogin
    // sends it by itself once the password is accepted.
    return peer.send(kGreeting)
        .expect("USER alice\r\n")
        .send("+OK\r\n")
        .expect("PASS pw-secret\r\n")
        .send(kLoginOk)
        .expect("STAT\r\n")
        .send("+OK 2 320\r\n");
}

// A plain session that may send USER/PASS in the clear (no STLS: scripted peers speak no TLS).
bool connectPlain(PopConnImpl& pop, ScriptedPeer& peer, RecordingLog& log,
                  const char* user = "alice", const char* password = "pw-secret",
                  int readTimeoutSec = 2)
{
    // Without this call the session would ask for the server's capabilities first, and the scripts
    // built on loggedIn() expect USER right after the greeting. Tests whose server falls silent
    // pass a read timeout of 1 to keep the wait short.
    pop.setStartTls(false);
    pop.setAllowPlaintextLogin(true);
    return pop.connectAndLogin(peer.host().c_str(), user, password, false, peer.port(),
                               readTimeoutSec, 5, log);
}

std::string text(const StringBuffer& sb)
{
    // Building the string from the stored size makes the comparisons cover the whole buffer, even
    // if it held a NUL byte.
    return std::string(sb.getString(), sb.getSize());
}

// An NTLM CHALLENGE: Unicode, NTLM, extended session security, target information with only
// its end marker.
std::string challengeBase64()
{
    // The bytes are fixed, so each run answers the same challenge. The tests using it check the
    // course of the dialogue and not the content of the answer, which the peer test verifies.
    const std::string bytes = bytesFromHex("4e544c4d5353500002000000000000003000000001028800"
                                           "0123456789abcdef0000000000000000"
                                           "040004003000000000000000");
    return base64Text(bytes);
}

} // namespace

TEST(PopConnImpl, UserPassLoginAndStat)
{
    ScriptedPeer peer;
    loggedIn(peer).expect("QUIT\r\n").send("+OK bye\r\n");
    peer.start();
    RecordingLog log;
    {
        // The block ends the life of the session before peer.finish(). No closeConnection() is
        // called here, so it is the destructor that must send the QUIT the script waits for.
        PopConnImpl pop;
        ASSERT_TRUE(connectPlain(pop, peer, log)) << log.all();
        EXPECT_TRUE(pop.isConnected());
        EXPECT_FALSE(pop.isTls());
    }
    EXPECT_EQ(peer.finish(), "");
    // The exact transcript also shows that no CAPA goes out when STARTTLS is switched off.
    EXPECT_EQ(peer.received(), "USER alice\r\nPASS pw-secret\r\nSTAT\r\nQUIT\r\n");
    // The password has to appear on the wire in this login, but must not reach the log.
    EXPECT_EQ(log.all().find("pw-secret"), std::string::npos) << log.all();
}

TEST(PopConnImpl, AnEmptyPasswordSendsABarePass)
{
    // The expected line is "PASS" directly followed by CRLF, with no space left over from the
    // missing argument.
    ScriptedPeer peer;
    peer.send(kGreeting)
        .expect("USER alice\r\n")
        .send("+OK\r\n")
        .expect("PASS\r\n")
        .send("-ERR no\r\n")
        .holdOpen();
    peer.start();
    RecordingLog log;
    PopConnImpl pop;
    EXPECT_FALSE(connectPlain(pop, peer, log, "alice", ""));
    EXPECT_TRUE(log.has("E:-ERR no")) << log.all();
    EXPECT_TRUE(log.has("E:Failed to login to POP3 server: login name and/or password is invalid"));
    pop.closeConnection();
    peer.finish();
    // After the refused login, closing the connection adds no QUIT to what the server received.
    EXPECT_EQ(peer.received(), "USER alice\r\nPASS\r\n");
}

TEST(PopConnImpl, PasswordsGoOutInTheClearOnlyWhenAllowed)
{
    // The server lists its capabilities without STLS: the login is refused before USER.
    ScriptedPeer peer;
    // The CAPA reply is a multi-line one, ended by the "." line. It names USER and UIDL but not
    // STLS, so the session learns that it cannot encrypt.
    peer.send(kGreeting).expect("CAPA\r\n").send("+OK\r\nUSER\r\nUIDL\r\n.\r\n").holdOpen();
    peer.start();
    RecordingLog log;
    PopConnImpl pop;
    // Called directly, because connectPlain() would switch off STARTTLS and allow plaintext
    // logins, and this test is about a session left at its defaults.
    EXPECT_FALSE(
        pop.connectAndLogin("127.0.0.1", "alice", "pw-secret", false, peer.port(), 2, 5, log));
    EXPECT_TRUE(log.has("I:The server does not offer STLS.")) << log.all();
    EXPECT_TRUE(log.has("E:Refusing to send the password with USER/PASS over a connection that "
                        "is not encrypted: the server did not offer STLS. Use POP3 over SSL/TLS, "
                        "or allow plaintext logins explicitly."))
        << log.all();
    pop.closeConnection();
    peer.finish();
    // CAPA alone was sent: the refusal comes before the user name, not just before the password.
    EXPECT_EQ(peer.received(), "CAPA\r\n");
}

TEST(PopConnImpl, ArgumentsWithLineBreaksOrOverLongAreNeverSent)
{
    // Sent as they are, the line breaks would end the USER or PASS line early and make the server
    // read "DELE 1" as a command of its own. The third user name has 1001 bytes, one more than the
    // limit of 1000 named in the log.
    struct Case {
        std::string user, password;
        const char* logged;
    } cases[] = {
        {"alice\r\nDELE 1", "pw",
         "E:Refusing to send a POP3 command: the user name holds CR, LF "
         "or NUL."},
        {"alice", "pw\nDELE 1",
         "E:Refusing to send a POP3 command: the password holds CR, LF or "
         "NUL."},
        {std::string(1001, 'u'), "pw",
         "E:Refusing to send a POP3 command: the user name is "
         "longer than 1000 bytes."},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        // The greeting is needed although no command follows, since the session reads it before it
        // looks at the login.
        peer.send(kGreeting).holdOpen();
        peer.start();
        RecordingLog log;
        PopConnImpl pop;
        EXPECT_FALSE(connectPlain(pop, peer, log, c.user.c_str(), c.password.c_str()));
        EXPECT_TRUE(log.has(c.logged)) << log.all();
        pop.closeConnection();
        peer.finish();
        // Nothing may be sent in the password case either, where the user name is fine. So both
        // values have to be checked before USER goes out.
        EXPECT_EQ(peer.received(), "") << c.logged;
    }
    // The NTLM login refuses the same values before AUTH.
    ScriptedPeer peer;
    peer.send(kGreeting).holdOpen();
    peer.start();
    RecordingLog log;
    PopConnImpl pop;
    // connectPlain() passes false for the argument that selects NTLM, so this login is set up by
    // hand.
    pop.setStartTls(false);
    EXPECT_FALSE(
        pop.connectAndLogin("127.0.0.1", "bob\r\nQUIT", "pw", true, peer.port(), 2, 5, log));
    pop.closeConnection();
    peer.finish();
    EXPECT_EQ(peer.received(), "");
    EXPECT_TRUE(log.has("E:Secure Password Authentication login to POP3 server failed."));
}

TEST(PopConnImpl, NtlmAcceptsBothContinuationForms)
{
    // The loop runs the whole login once for each form, with a new peer and a new session, as a
    // script serves one connection.
    for (const char* continuation : {"+OK\r\n", "+ \r\n"}) {
        ScriptedPeer peer;
        peer.send(kGreeting)
            .expect("AUTH NTLM\r\n")
            .send(continuation)
            .expect("TlRMTVNTUAABAAAA")
            .send("+ " + challengeBase64() + "\r\n")
            .expect("TlRMTVNTUAADAAAA")
            .send(kLoginOk)
            .expect("STAT\r\n")
            .send("+OK 0 0\r\n")
            .holdOpen();
        peer.start();
        RecordingLog log;
        PopConnImpl pop;
        // setAllowPlaintextLogin() is not called: the NTLM login is expected to work over an
        // unencrypted connection without it.
        pop.setStartTls(false);
        EXPECT_TRUE(
            pop.connectAndLogin("127.0.0.1", "bob", "ntlm-secret", true, peer.port(), 2, 5, log))
            << continuation << log.all();
        pop.closeConnection();
        peer.finish();
        EXPECT_EQ(log.all().find("ntlm-secret"), std::string::npos);
    }
}

TEST(PopConnImpl, NtlmRefusals)
{
    // The server either refuses AUTH outright or, with the empty string, does not answer at all.
    struct Case {
        const char* afterAuth;
        const char* logged;
    } cases[] = {
        {"-ERR no NTLM here\r\n", "E:-ERR no NTLM here"},
        {"", "E:Secure Password Authentication login to POP3 server failed."},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.send(kGreeting).expect("AUTH NTLM\r\n");
        // With nothing to send, the peer stays silent on an open connection, and the login can end
        // only through the read timeout, which is 1 here.
        if (*c.afterAuth) peer.send(c.afterAuth);
        peer.holdOpen();
        peer.start();
        RecordingLog log;
        PopConnImpl pop;
        pop.setStartTls(false);
        EXPECT_FALSE(pop.connectAndLogin("127.0.0.1", "bob", "pw", true, peer.port(), 1, 5, log));
        EXPECT_TRUE(log.has(c.logged)) << log.all();
        pop.closeConnection();
        peer.finish();
    }
    // The final token refused.
    ScriptedPeer peer;
    // Here the exchange runs to its end and the server turns down the last message. The log must
    // then hold the server's own words next to the errors of the session.
    peer.send(kGreeting)
        .expect("AUTH NTLM\r\n")
        .send("+ \r\n")
        .expect("TlRMTVNTUAAB")
        .send("+ " + challengeBase64() + "\r\n")
        .expect("TlRMTVNTUAAD")
        .send("-ERR wrong\r\n")
        .holdOpen();
    peer.start();
    RecordingLog log;
    PopConnImpl pop;
    pop.setStartTls(false);
    EXPECT_FALSE(pop.connectAndLogin("127.0.0.1", "bob", "pw", true, peer.port(), 2, 5, log));
    EXPECT_TRUE(log.has("E:POP3 SPA login failed!")) << log.all();
    EXPECT_TRUE(log.has("serverResponse=-ERR wrong"));
    EXPECT_TRUE(log.has("E:NTLM authentication failed"));
    pop.closeConnection();
    peer.finish();
}

TEST(PopConnImpl, ListingsInPiecesSkipLinesThatAreNotEntries)
{
    ScriptedPeer peer;
    // LIST: "not a line" has no number, and 99999999999 is above 4294967295, the largest 32-bit
    // value, so both lines are passed over and messages 1 and 3 remain. UIDL: entry 2 is dropped
    // for its control character. The literal is split after \x01 because b, a and d are hex digits
    // and would otherwise be read as part of the escape.
    loggedIn(peer)
        .expect("LIST\r\n")
        .sendInPieces("+OK 3 messages\r\n1 120\r\nnot a line\r\n2 99999999999\r\n3 200\r\n.\r\n", 5,
                      2)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 abc,S=120\r\n2 \x01"
              "bad\r\n3 x-3\r\n.\r\n")
        .holdOpen();
    peer.start();
    RecordingLog log;
    PopConnImpl pop;
    ASSERT_TRUE(connectPlain(pop, peer, log)) << log.all();
    ExtIntArray numbers, sizes;
    ASSERT_TRUE(pop.list(log, numbers, sizes)) << log.all();
    // An assertion rather than an expectation, as the elementAt() calls below need both entries to
    // exist.
    ASSERT_EQ(numbers.getSize(), 2);
    EXPECT_EQ(numbers.elementAt(0), 1);
    EXPECT_EQ(sizes.elementAt(0), 120);
    EXPECT_EQ(numbers.elementAt(1), 3);
    ExtIntArray uidNumbers;
    OwnedPtrArray<StringBuffer> uidls;
    ASSERT_TRUE(pop.uidl(log, uidNumbers, uidls.fillTarget())) << log.all();
    ASSERT_EQ(uidls.getSize(), 2);
    // Over plain TCP the UIDL is kept whole.
    EXPECT_STREQ(uidls.elementAt(0)->getString(), "abc,S=120");
    EXPECT_STREQ(uidls.elementAt(1)->getString(), "x-3");
    // Number and UIDL belong together by index, so a skipped line must leave both arrays. The
    // second UIDL therefore pairs with message 3, not 2.
    EXPECT_EQ(uidNumbers.elementAt(1), 3);
    pop.closeConnection();
    peer.finish();
}

TEST(PopConnImpl, ListingsCutShortFailAndEndTheSession)
{
    // None of the replies has the "." line. The listing stops inside a line or after a complete
    // one, and the server then closes or just falls silent. Complete entries before the break must
    // not turn the result into a success.
    struct Case {
        const char* command;
        std::string reply;
        bool close;
        const char* logged;
    } cases[] = {
        {"LIST\r\n", "+OK\r\n1 100\r\n2 2", true,
         "E:The LIST listing ended before its "
         "terminating line."},
        {"LIST\r\n", "+OK\r\n1 100\r\n", false,
         "E:The LIST listing ended before its "
         "terminating line."},
        {"UIDL\r\n", "+OK\r\n1 a\r\n", false,
         "E:The UIDL listing ended before its terminating "
         "line."},
        {"UIDL\r\n", "+OK\r\n1 a\r\n", true,
         "E:The UIDL listing ended before its terminating "
         "line."},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        loggedIn(peer).expect(c.command).send(c.reply);
        if (c.close)
            peer.close();
        else
            peer.holdOpen();
        peer.start();
        RecordingLog log;
        PopConnImpl pop;
        // The read timeout of 1 bounds the cases where the connection stays open and no more data
        // comes.
        ASSERT_TRUE(connectPlain(pop, peer, log, "alice", "pw-secret", 1)) << log.all();
        ExtIntArray numbers, sizes;
        OwnedPtrArray<StringBuffer> uidls;
        // The first letter of the command tells the two listings apart: 'L' for LIST, otherwise
        // UIDL.
        const bool ok = c.command[0] == 'L' ? pop.list(log, numbers, sizes)
                                            : pop.uidl(log, numbers, uidls.fillTarget());
        EXPECT_FALSE(ok) << c.logged;
        EXPECT_TRUE(log.has(c.logged)) << log.all();
        // The session is out of step: closed without QUIT.
        EXPECT_FALSE(pop.isConnected());
        peer.finish();
        // A late rest of the listing could be taken for the reply to a further command, so no QUIT
        // may be sent on such a connection.
        EXPECT_EQ(peer.received().find("QUIT"), std::string::npos);
    }
}

TEST(PopConnImpl, RetrHandsOnTheBytesAsReceived)
{
    // Dot-stuffing and the blank lines before the terminator are left to the text's reader; a
    // "." line after a bare LF is data, not the end (the terminator is CRLF "." CRLF).
    const std::string message = "Subject: t\r\n\r\nbody\r\n..dot\r\nbare\n.\r\n\r\n\r\n";
    ScriptedPeer peer;
    // The small pieces let the terminator arrive split over several reads, so it has to be found
    // across their borders. The two TOP steps show the line count being held between 1 and 10000:
    // the calls below ask for 0 and 20000 lines.
    loggedIn(peer)
        .expect("RETR 2\r\n")
        .sendInPieces("+OK 40 octets\r\n" + message + ".\r\n", 3, 1)
        .expect("TOP 1 1\r\n")
        .send("+OK\r\nSubject: t\r\n\r\n\r\n.\r\n")
        .expect("TOP 1 10000\r\n")
        .send("+OK\r\nX: y\r\n\r\n.\r\n")
        .holdOpen();
    peer.start();
    RecordingLog log;
    PopConnImpl pop;
    ASSERT_TRUE(connectPlain(pop, peer, log)) << log.all();
    StringBuffer out;
    ASSERT_TRUE(pop.retr(out, 2, log, nullptr)) << log.all();
    // The "+OK" line is taken off, while the terminating "." line stays in the result. A reader of
    // the text has to expect it there.
    EXPECT_EQ(text(out), message + ".\r\n");
    StringBuffer header;
    ASSERT_TRUE(pop.top(1, 0, log, header, nullptr)) << log.all();
    EXPECT_EQ(text(header), "Subject: t\r\n\r\n\r\n.\r\n");
    // The same buffer is used again on purpose: the second result must replace the first, not be
    // appended to it.
    ASSERT_TRUE(pop.top(1, 20000, log, header, nullptr)) << log.all();
    EXPECT_EQ(text(header), "X: y\r\n\r\n.\r\n");
    pop.closeConnection();
    peer.finish();
}

TEST(PopConnImpl, RetrThatStallsOrClosesFailsAndNothingIsCommitted)
{
    for (bool close : {false, true}) {
        ScriptedPeer peer;
        // The reply starts well, with status line and header, and breaks off inside the body
        // without a terminator.
        loggedIn(peer).expect("RETR 1\r\n").send("+OK\r\nSubject: cut\r\n\r\nhalf a bo");
        if (close)
            peer.close();
        else
            peer.holdOpen();
        peer.start();
        RecordingLog log;
        {
            // The session is destroyed before the transcript is read, so a QUIT from its
            // destructor would show up there.
            PopConnImpl pop;
            ASSERT_TRUE(connectPlain(pop, peer, log, "alice", "pw-secret", 1)) << log.all();
            StringBuffer out;
            // The old content makes the size check below meaningful: a failed retr must empty the
            // buffer, leaving neither "before" nor the partial message for the caller to mistake
            // for mail.
            out.setString("before");
            EXPECT_FALSE(pop.retr(out, 1, log, nullptr));
            EXPECT_EQ(out.getSize(), 0u);
            EXPECT_TRUE(log.has("E:Failed to fetch message data.")) << log.all();
            EXPECT_FALSE(pop.isConnected());
            // With the session closed, dele has to fail by itself. The transcript check after
            // finish() confirms that no DELE was sent.
            EXPECT_FALSE(pop.dele(1, log));
        }
        peer.finish();
        EXPECT_EQ(peer.received().find("QUIT"), std::string::npos) << close;
        EXPECT_EQ(peer.received().find("DELE"), std::string::npos) << close;
    }
}

TEST(PopConnImpl, ErrorRepliesFailTheirCommands)
{
    ScriptedPeer peer;
    // The steps stand in the order of the calls below. The STAT here answers pop.stat(), as the
    // one of the login is already part of loggedIn().
    loggedIn(peer)
        .expect("DELE 1\r\n")
        .send("-ERR message 1 already deleted\r\n")
        .expect("DELE 2\r\n")
        .send("+OK deleted\r\n")
        .expect("RETR 9\r\n")
        .send("-ERR no such message\r\n")
        .expect("STAT\r\n")
        .send("+OK lots\r\n")
        .expect("TOP 3 1\r\n")
        .send("-ERR no\r\n")
        .holdOpen();
    peer.start();
    RecordingLog log;
    PopConnImpl pop;
    ASSERT_TRUE(connectPlain(pop, peer, log)) << log.all();
    EXPECT_FALSE(pop.dele(1, log));
    EXPECT_TRUE(log.has("DELE_response=-ERR message 1 already deleted")) << log.all();
    EXPECT_TRUE(log.has("E:The server refused to delete the message."));
    EXPECT_TRUE(pop.dele(2, log));
    StringBuffer out;
    EXPECT_FALSE(pop.retr(out, 9, log, nullptr));
    EXPECT_TRUE(log.has("RETR_response=-ERR no such message"));
    u32 count = 0, size = 0;
    // The status is "+OK", but "lots" is not a pair of numbers, so the command still counts as
    // failed.
    EXPECT_FALSE(pop.stat(log, count, size));
    EXPECT_TRUE(log.has("STAT_response=+OK lots"));
    EXPECT_FALSE(pop.top(3, 1, log, out, nullptr));
    EXPECT_TRUE(log.has("TOP_response=-ERR no"));
    // A refused command leaves the session in step.
    EXPECT_TRUE(pop.isConnected());
    // POP3 numbers messages from 1, so 0 can name no message, and the script has no step for it.
    EXPECT_FALSE(pop.dele(0, log));
    pop.closeConnection();
    peer.finish();
}

TEST(PopConnImpl, GreetingFailuresAndConnectionCheck)
{
    // Three greetings that must fail: an error reply, silence until the read timeout, and 70000
    // bytes without a line end, which must not be collected without limit. The last case is a
    // proper greeting.
    struct Case {
        std::string bytes;
        bool connects;
    } cases[] = {
        {"-ERR go away\r\n", false},
        {"", false},
        {std::string(70000, 'x'), false},
        {kGreeting, true},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        if (!c.bytes.empty()) peer.send(c.bytes);
        peer.holdOpen();
        peer.start();
        RecordingLog log;
        PopConnImpl pop;
        // Neither user nor password: the greeting alone is checked.
        EXPECT_EQ(pop.connectAndLogin("127.0.0.1", nullptr, nullptr, false, peer.port(), 1, 5, log),
                  c.connects)
            << log.all();
        if (!c.connects) {
            EXPECT_TRUE(log.has("E:Failed to get POP server's hello")) << log.all();
        }
        // Holds for the good greeting too: a call without user and password returns true but
        // leaves no open session behind. The empty transcript below shows that it does not send
        // QUIT either.
        EXPECT_FALSE(pop.isConnected());
        peer.finish();
        EXPECT_EQ(peer.received(), "");
    }
}

TEST(PopProtocol, ParsersTakeOnlyWellFormedLines)
{
    u32 count = 0, size = 0;
    // The length argument counts the CRLF: "+OK 2 320" has 9 characters, which makes 11.
    EXPECT_TRUE(PopProtocol::parseStat("+OK 2 320\r\n", 11, count, size));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(size, 320u);
    // In order: no numbers, one number, a size above 32 bits, an error status, no space after
    // "+OK", and a character stuck to the last number.
    struct Bad {
        const char* line;
    } badStat[] = {{"+OK\r\n"},      {"+OK 2\r\n"},  {"+OK 2 99999999999\r\n"},
                   {"-ERR 2 3\r\n"}, {"+OK2 3\r\n"}, {"+OK 2 3x\r\n"}};
    for (const Bad& b : badStat)
        EXPECT_FALSE(PopProtocol::parseStat(b.line, u32(strlen(b.line)), count, size)) << b.line;
    int number = 0;
    std::string uidl;
    // With true as the fourth argument the UIDL is cut at the comma, so "abc,S=12" becomes "abc".
    // The listing test above shows the uncut form.
    EXPECT_TRUE(PopProtocol::parseUidlLine("7 abc,S=12\r\n", 12, true, number, uidl));
    EXPECT_EQ(uidl, "abc");
    // Message number 0 is rejected even though the rest of the line is in order; the next line has
    // a valid number but no UIDL.
    EXPECT_FALSE(PopProtocol::parseUidlLine("0 abc\r\n", 7, false, number, uidl));
    EXPECT_FALSE(PopProtocol::parseUidlLine("3\r\n", 3, false, number, uidl));
    EXPECT_TRUE(PopProtocol::isContinuation("+ \r\n", 4));
    EXPECT_TRUE(PopProtocol::isContinuation("+OK\r\n", 5));
    // A leading "+" is not enough: what follows must be a space or "OK".
    EXPECT_FALSE(PopProtocol::isContinuation("+NO\r\n", 5));
    // The payload starts after all the spaces, here two, and ends before the CRLF, so it can go
    // straight to the base64 decoder.
    EXPECT_EQ(PopProtocol::continuationPayload("+OK  TlRM\r\n", 11), "TlRM");
    EXPECT_EQ(PopProtocol::continuationPayload("+ TlRM\r\n", 8), "TlRM");
}
