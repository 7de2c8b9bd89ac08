// The SMTP session against scripted servers: greeting, EHLO and its extensions, the choice of a
// login, the HELO fallback, STARTTLS refusals, and every way a reply can fail to arrive whole.
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/CramMD5.h>
#include <varnock/mail/SmtpConnImpl.h>

#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::ScriptedPeer;

namespace {

// The session tests that get as far as a greeting open with this line. One of them also looks for
// its text, line end included, after "InitialResponse=" in the log, so a change here has to be
// made there too.
constexpr const char* kGreeting = "220 mx.example.test ESMTP ready\r\n";

// Returns SMTP_Connect's own result. The defaults give a session without a login. Host and port
// come from the peer, so each test calls peer.start() before this. A caller that expects silence
// passes a shorter readMs, as 3000 would be waited out in each such case.
bool connect(SmtpConnImpl& smtp, ScriptedPeer& peer, RecordingLog& log, const char* user = nullptr,
             const char* password = nullptr, const char* method = nullptr, int readMs = 3000)
{
    return smtp.SMTP_Connect(peer.host().c_str(), peer.port(), user, password, nullptr, method, 5,
                             readMs, log);
}

} // namespace

TEST(CramMD5, ResponsesMatchPublishedAndComputedVectors)
{
    // The password is a std::string so that a row can build a long key, here 80 characters, which
    // is more than MD5's 64-byte block.
    struct Case {
        const char* user;
        std::string password;
        const char* challenge;
        const char* response;
    } cases[] = {
        // RFC 2195's worked example.
        {"tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>",
         "tim b913a602c7eda7a495b4e6e7334d3890"},
        // An empty challenge still gives the user, a blank and 32 digits.
        {"u", "secret", "", "u 5c8db03f04cec0f43bcb060023914190"},
        // A key longer than a block is replaced by its digest first.
        {"Mixed Case", std::string(80, 'p'), "<1.2@x>", "Mixed Case a063c960e14e48f88949223893e9e8ca"},
    };
    for (const Case& c : cases) {
        // The buffers are made anew for each row, so no bytes of an earlier user, key or response
        // can reach the next comparison.
        StringBuffer user, password, out;
        user.setString(c.user);
        password.setString(c.password.c_str());
        DataBuffer challenge;
        challenge.append(c.challenge, static_cast<u32>(std::strlen(c.challenge)));
        CramMD5::computeResponse(user, password, challenge, out);
        EXPECT_STREQ(out.getString(), c.response) << c.user;
    }
}

TEST(SmtpConnImpl, EhloRepliesInPiecesAnnounceDsnAndMechanisms)
{
    ScriptedPeer peer;
    // The pieces do not line up with the reply's lines, so the client has to join reads before it
    // can tell a "250-" line from the closing "250 " one. The script ends with QUIT, which the
    // client has to send by itself.
    peer.send(kGreeting)
        .expect("EHLO ")
        .sendInPieces("250-mx.example.test\r\n250-DSN\r\n250-AUTH GSSAPI LOGINX\r\n250-SIZE 100\r\n"
                      "250 8BITMIME\r\n",
                      7, 5)
        .expect("QUIT\r\n")
        .send("221 bye\r\n");
    peer.start();
    RecordingLog log;
    {
        // The inner scope destroys the session before peer.finish() is asked for its verdict.
        // Nothing here closes the connection explicitly, so the scripted QUIT has to arrive by the
        // end of that scope.
        SmtpConnImpl smtp;
        ASSERT_TRUE(connect(smtp, peer, log)) << log.all();
        EXPECT_TRUE(smtp.isDsnCapable());
        EXPECT_TRUE(smtp.serverAnnounced(SmtpConnImpl::kAuthGssapi));
        // Mechanisms are whole words: "LOGINX" is not LOGIN.
        EXPECT_FALSE(smtp.serverAnnounced(SmtpConnImpl::kAuthLogin));
        // Names are matched without regard to case, and an argument does not get in the way: the
        // server sent "8BITMIME" and "SIZE 100".
        EXPECT_TRUE(smtp.hasExtension("8bitmime"));
        EXPECT_TRUE(smtp.hasExtension("SIZE"));
        // With no user given there is no login step, so the last status is still that of the EHLO
        // reply.
        EXPECT_EQ(smtp.getLastStatus(), 250);
        EXPECT_TRUE(log.has("login_method=NONE or already authenticated")) << log.all();
        EXPECT_TRUE(log.has("InitialResponse=220 mx.example.test ESMTP ready\r\n"));
    }
    EXPECT_EQ(peer.finish(), "");
}

TEST(SmtpConnImpl, LoginChoiceFollowsWhatTheServerOffers)
{
    // Over a plain connection: which mechanism is used, or why none is.
    struct Case {
        // A refused login and a skipped one differ in connects. The first two rows end the
        // session, while the last two log their line and go on without a login. The method is
        // tidied before use: "cram-md5 " with its trailing blank is reported as CRAM-MD5, and
        // "none" works in small letters.
        const char* name;
        const char* authLine;
        const char* method;
        bool allowPlaintext;
        bool connects;
        const char* logged;
    } cases[] = {
        {"cleartext mechanisms refused without TLS", "250 AUTH LOGIN PLAIN\r\n", nullptr, false,
         false, "E:Refusing to send the password with AUTH LOGIN over a connection that is not "
                "encrypted: use STARTTLS or SSL/TLS, or allow plaintext logins explicitly."},
        {"a named method the server did not announce", "250 AUTH LOGIN\r\n", "cram-md5 ", true,
         false, "E:The server does not offer the login method CRAM-MD5; a method the server did "
                "not announce is not tried."},
        {"only unsupported mechanisms", "250 AUTH DIGEST-MD5\r\n", nullptr, true, true,
         "E:DIGEST-MD5 login method not supported"},
        {"NONE forces no login", "250 AUTH LOGIN\r\n", "none", true, true,
         "login_method=NONE or already authenticated"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        // The authLine closes the EHLO reply, so it must start with "250 " and a blank, not
        // "250-"; otherwise the client would wait for another line.
        peer.send(kGreeting).expect("EHLO ").send(std::string("250-mx\r\n") + c.authLine).holdOpen();
        peer.start();
        RecordingLog log;
        SmtpConnImpl smtp;
        smtp.setAllowPlaintextLogin(c.allowPlaintext);
        // A check that does not stop the test, because false is the right answer for two rows and
        // the remaining rows should still run.
        EXPECT_EQ(connect(smtp, peer, log, "mailer", "pw-secret", c.method), c.connects) << c.name;
        EXPECT_TRUE(log.has(c.logged)) << c.name << "\n" << log.all();
        smtp.closeConnection();
        peer.finish();
        // Looks at what the client sent, after the peer has finished: whether a method was
        // refused, unsupported or switched off, no AUTH command may have gone out.
        EXPECT_EQ(peer.received().find("AUTH"), std::string::npos) << c.name;
    }
}

TEST(SmtpConnImpl, CramMd5IsPreferredAndKeepsTheExchangeOutOfTheTranscript)
{
    ScriptedPeer peer;
    // CRAM-MD5 comes last in the announcement and is still chosen over LOGIN and PLAIN. Plaintext
    // logins are not allowed here, and this login does not need them. User and password are those
    // of the first CramMD5 vector, which makes the client's reply line predictable.
    peer.send(kGreeting)
        .expect("EHLO ")
        .send("250-mx\r\n250 AUTH LOGIN PLAIN CRAM-MD5\r\n")
        .expect("AUTH CRAM-MD5\r\n")
        .send("334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n")
        .expect("dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n")
        .send("235 2.7.0 Authentication successful\r\n")
        .holdOpen();
    peer.start();
    RecordingLog log;
    SmtpConnImpl smtp;
    ASSERT_TRUE(connect(smtp, peer, log, "tim", "tanstaaftanstaaf")) << log.all();
    EXPECT_TRUE(log.has("login_method=CRAM_MD5"));
    const std::string transcript(smtp.transcript().getString());
    // The opening characters of the client's reply and, below, of the server's challenge are
    // enough to show that either line was copied into the transcript.
    EXPECT_EQ(transcript.find("dGltIGI5"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("PDE4OTYu"), std::string::npos) << transcript;
    EXPECT_EQ(log.all().find("tanstaaf"), std::string::npos);
    smtp.closeConnection();
    EXPECT_EQ(peer.finish(), "");
}

TEST(SmtpConnImpl, RefusedLoginStepsSayWhichStepAndWhenToCheckTheLogin)
{
    // The hint a user sees after a refused login. The rows fix when it appears: after a refused
    // login name or CRAM-MD5 response, but not after a refused LOGIN password.
    const char* kCheck = "E:Check your username/password or your SMTP server's auth settings";
    struct Case {
        const char* authLine;
        // Pairs are played in order. The CRAM-MD5 row expects no more than a line end for the
        // client's answer, so the script does not depend on the digest.
        std::vector<std::pair<std::string, std::string>> steps; // expected line, reply
        const char* logged;
        bool advice;
    } cases[] = {
        {"250 AUTH LOGIN\r\n",
         {{"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"}, {"bWFpbGVy\r\n", "535 5.7.8 no\r\n"}},
         "E:Failed to get response to login name",
         true},
        {"250 AUTH LOGIN\r\n",
         {{"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
          {"bWFpbGVy\r\n", "334 UGFzc3dvcmQ6\r\n"},
          {"cHctc2VjcmV0\r\n", "535 5.7.8 no\r\n"}},
         "E:Failed to get response to login password",
         false},
        {"250 AUTH CRAM-MD5\r\n",
         {{"AUTH CRAM-MD5\r\n", "334 PDEyMzRAbXg+\r\n"}, {"\r\n", "535 5.7.8 no\r\n"}},
         "E:Failed to get CRAM-MD5 response",
         true},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.send(kGreeting).expect("EHLO ").send(std::string("250-mx\r\n") + c.authLine);
        // The whole dialogue is queued before start(); the number of steps decides at which point
        // of the login the 535 arrives.
        for (const auto& step : c.steps)
            peer.expect(step.first).send(step.second);
        peer.holdOpen();
        peer.start();
        RecordingLog log;
        SmtpConnImpl smtp;
        // Without this the LOGIN rows would stop before sending AUTH, since the connection is not
        // encrypted, and the refusals under test would never be reached.
        smtp.setAllowPlaintextLogin(true);
        EXPECT_FALSE(connect(smtp, peer, log, "mailer", "pw-secret")) << c.logged;
        EXPECT_TRUE(log.has(c.logged)) << log.all();
        // Compared with the flag instead of merely expected, so the row with false also fails if
        // the hint turns up where it should not.
        EXPECT_EQ(log.has(kCheck), c.advice) << c.logged << "\n" << log.all();
        smtp.closeConnection();
        EXPECT_EQ(peer.finish(), "") << c.logged;
    }
}

TEST(SmtpConnImpl, RefusedEhloFallsBackToHelo)
{
    ScriptedPeer peer;
    // Two fallbacks in a row: the refused EHLO leads to HELO, and the refused HELO to a second one
    // that names 127.0.0.1. The connection succeeds although both refusals are logged as errors.
    peer.send(kGreeting)
        .expect("EHLO ")
        .send("500 5.5.1 what?\r\n")
        .expect("HELO ")
        .send("501 not you\r\n")
        .expect("HELO 127.0.0.1\r\n")
        .send("250 hello\r\n")
        .holdOpen();
    peer.start();
    RecordingLog log;
    SmtpConnImpl smtp;
    ASSERT_TRUE(connect(smtp, peer, log)) << log.all();
    EXPECT_TRUE(log.has("E:EHLO failed, sending HELO..."));
    EXPECT_TRUE(log.has("E:Failed to get response to Hello (HELO)"));
    // Only the start is compared, because the port after the colon is the peer's and is not fixed.
    EXPECT_TRUE(log.hasPrefix("I:CONNECTED to SMTP server 127.0.0.1:"));
    smtp.closeConnection();
    EXPECT_EQ(peer.finish(), "");
}

TEST(SmtpConnImpl, StartTlsRefusalsFail)
{
    // STARTTLS is sent straight after the greeting, before any EHLO. A 454 ends the attempt at
    // once. A 503 makes the client send EHLO and try STARTTLS once more, and the "(2)" in the
    // message marks that second refusal.
    struct Case {
        std::string script;
        const char* logged;
    } cases[] = {
        {"454 4.7.0 TLS not available\r\n", "E:Failed to receive STARTTLS response"},
        {"503 5.5.1 EHLO first\r\n", "E:Failed to receive STARTTLS response (2)"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.send(kGreeting).expect("STARTTLS\r\n").send(c.script);
        // The first digit picks the longer script: "503 ..." gets the EHLO exchange and a second
        // refusal, "454 ..." gets nothing further.
        if (c.script[0] == '5')
            peer.expect("EHLO ").send("250-mx\r\n250 STARTTLS\r\n").expect("STARTTLS\r\n").send(
                "454 no\r\n");
        peer.holdOpen();
        peer.start();
        RecordingLog log;
        SmtpConnImpl smtp;
        smtp.setStartTls(true);
        // Credentials are passed, yet a refused STARTTLS must fail the connection and not fall
        // back to a login in the clear.
        EXPECT_FALSE(connect(smtp, peer, log, "mailer", "pw")) << c.logged;
        EXPECT_TRUE(log.has(c.logged)) << log.all();
        smtp.closeConnection();
        EXPECT_EQ(peer.finish(), "") << c.logged;
    }
}

TEST(SmtpConnImpl, RepliesThatNeverCompleteFail)
{
    // A stalled greeting, a reply cut after "235-", an over-long line, a close mid-reply.
    struct Case {
        // Rows with close set end the connection after their bytes; the others leave it open, so
        // the client has to give up by itself.
        const char* name;
        std::string bytes;
        bool close;
    } cases[] = {
        {"stall before the greeting", "", false},
        {"continuation line then silence", "220-first\r\n", false},
        {"a line without end", std::string(70000, 'x'), false},
        {"close in the middle", "220-one\r\n220-tw", true},
        {"no code", "hello there\r\n", false},
        {"a reply that changes its code", "440-busy\r\n220 ready\r\n", false},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        // An empty row sends nothing at all, which is the stall before the greeting.
        if (!c.bytes.empty()) peer.send(c.bytes);
        if (c.close)
            peer.close();
        else
            peer.holdOpen();
        peer.start();
        RecordingLog log;
        SmtpConnImpl smtp;
        // 400 replaces the usual 3000 so that the rows which fall silent end soon.
        EXPECT_FALSE(connect(smtp, peer, log, nullptr, nullptr, nullptr, 400)) << c.name;
        EXPECT_TRUE(log.has("E:Failed to get initial response")) << c.name << "\n" << log.all();
        // Three rows contain "220" but none completes a valid greeting, so that code must not be
        // left as the status. In the last row "220 ready" would pass alone, but it follows a
        // "440-" line.
        EXPECT_NE(smtp.getLastStatus(), 220) << c.name;
        smtp.closeConnection();
        peer.finish();
    }
}

TEST(SmtpConnImpl, CommandsAreSingleLinesOfBoundedLength)
{
    ScriptedPeer peer;
    // The script holds EHLO and one NOOP and nothing for the refused commands, so these have to be
    // stopped before they reach the connection.
    peer.send(kGreeting).expect("EHLO ").send("250 mx\r\n").expect("NOOP\r\n").send(
        "250 2.0.0 ok\r\n").holdOpen();
    peer.start();
    RecordingLog log;
    SmtpConnImpl smtp;
    ASSERT_TRUE(connect(smtp, peer, log)) << log.all();
    // Starts as true so that the first check of false proves the call itself cleared it.
    bool sent = true;
    // A line end inside the text would let one call send two commands, here RCPT and DATA.
    EXPECT_FALSE(smtp.sendCommand("RCPT TO:<a@b>\r\nDATA\r\n", 250, log, nullptr, sent));
    EXPECT_FALSE(sent);
    // Refused for the opposite reason: the line end that closes a command is missing.
    EXPECT_FALSE(smtp.sendCommand("NOOP", 250, log, nullptr, sent));
    // 9 bytes before the address letters, 1,990 letters and 5 bytes after them make 2,004, line
    // end included.
    const std::string longCommand = "RCPT TO:<" + std::string(1990, 'a') + "@b>\r\n";
    EXPECT_FALSE(smtp.sendCommand(longCommand.c_str(), 250, log, nullptr, sent));
    EXPECT_FALSE(sent);
    // After three refusals the session still works, and the same command with its line end goes
    // through.
    EXPECT_TRUE(smtp.sendCommand("NOOP\r\n", 250, log, nullptr, sent)) << log.all();
    EXPECT_TRUE(sent);

    // The transcript keeps 2,500 bytes of a long block.
    const std::string body(10000, 'b');
    // The size before the send marks where the new text begins, so the comparison leaves out the
    // greeting and commands already in the transcript.
    const size_t before = smtp.transcript().getSize();
    smtp.sendRaw(reinterpret_cast<const u8*>(body.data()), 10000, log, nullptr);
    const std::string transcript(smtp.transcript().getString() + before);
    // The cut is marked by a line of three dots, so 10,000 bytes leave 2,500 and that marker.
    EXPECT_EQ(transcript, std::string(2500, 'b') + "\n...\n");
    smtp.closeConnection();
    peer.finish();
    EXPECT_EQ(peer.received().find("DATA"), std::string::npos);
}

TEST(SmtpConnImpl, FinalLoginTokenDenied)
{
    ScriptedPeer peer;
    // The bare line end accepts the token's line whatever its encoding. The session was opened
    // without a login, so the token is the first thing sent after EHLO.
    peer.send(kGreeting).expect("EHLO ").send("250 mx\r\n").expect("\r\n").send(
        "535 5.7.8 Authentication credentials invalid\r\n").holdOpen();
    peer.start();
    RecordingLog log;
    SmtpConnImpl smtp;
    ASSERT_TRUE(connect(smtp, peer, log)) << log.all();
    DataBuffer token;
    token.append("tok", 3);
    EXPECT_FALSE(smtp.sendFinal(token, &log));
    // Both the server's own words and the plain advice have to be logged: the first says why, the
    // second what to check.
    EXPECT_TRUE(log.has("response=535 5.7.8 Authentication credentials invalid")) << log.all();
    EXPECT_TRUE(log.has("E:Logon denied.  Check username, password, and domain"));
    smtp.closeConnection();
    peer.finish();
}
