// The SMTP session against Postfix (a test instance of its own on loopback, started here): STARTTLS
// with the test certificate, each Cyrus SASL mechanism, delivery-status parameters and the notice
// they ask for, refused recipients, several messages on one session, and a message carried through
// Postfix into a dovecot mailbox and read back by Python's imaplib.
#include <varnock/email/DistributionList.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/SmtpConnImpl.h>

#include "SharedServerTest.h"
#include "support/DirTree.h"
#include "support/MailServers.h"
#include "support/RandomBytes.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace varnock;
using varnock_test::DovecotServer;
using varnock_test::PostfixServer;
using varnock_test::RecordingLog;

namespace {

// Runs the client through logins, envelopes and deliveries and checks the result in its log, its
// transcript and the mailboxes. connect sets up STARTTLS and the login, message builds a mail, and
// send collects what sendMessage reports. The PostfixPeerTest tests share a server, so a mailbox
// may hold mail from earlier ones: tests that count mail take the size first and wait for that
// size plus what they add. The end-to-end test starts servers of its own. Delivery can finish
// after the SMTP session has its answer, hence the wait of up to this many milliseconds.
constexpr int kDeliveryWaitMs = 20000;

std::string at(const char* user, const char* domain = PostfixServer::kDomain)
{
    return std::string(user) + "@" + domain;
}

std::unique_ptr<Email2> message(const std::string& subject, const std::vector<std::string>& to)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom(("Sender <" + at("sender") + ">").c_str());
    e->setHeaderField("Subject", subject.c_str());
    for (const std::string& a : to)
        e->addTo("", a.c_str());
    StringBuffer body;
    // The subject is repeated in the body so that a test can tell returned headers from returned
    // text.
    body.setString(("The body of " + subject + ".\r\n").c_str());
    e->setBodyText(body);
    return e;
}

// The value of the first header line of that name (the first line of the text included).
std::string headerValue(const std::string& text, const std::string& name)
{
    // The first line has no LF before it, so it is compared separately. Searching for LF alone
    // works for CR LF text too: in "A: 1\nTo: x" the match is at 4, and adding 2 for the name and
    // 3 for LF, colon and space gives 9, the x. The match is case-sensitive.
    size_t p = 0;
    if (text.compare(0, name.size() + 2, name + ": ") == 0) {
        p = name.size() + 2;
    } else {
        p = text.find("\n" + name + ": ");
        if (p == std::string::npos) return "";
        p += name.size() + 3;
    }
    // When no line end follows, end is npos and the rest of the text is the value. Folded lines
    // are not joined.
    size_t end = text.find_first_of("\r\n", p);
    return text.substr(p, end - p);
}

struct Sent {
    bool ok = false;
    int accepted = 0;
    int tried = 0;
    bool fatal = false;
};

Sent send(SmtpConnImpl& smtp, Email2& e, RecordingLog& log, DistributionList* bad = nullptr)
{
    Sent s;
    s.ok = smtp.sendMessage(&e, nullptr, nullptr, log, nullptr, s.accepted, s.tried, s.fatal, bad);
    return s;
}

class PostfixPeerTest : public mail_test::SharedServerTest<PostfixServer> {
protected:
    // STARTTLS with the test CA trusted, then a login with the method (nullptr: the strongest
    // one announced).
    bool connect(SmtpConnImpl& smtp, const char* method, const char* password, RecordingLog& log,
                 const char* user = PostfixServer::kUser)
    {
        // Both settings have to be made before connecting, because the certificate is checked
        // during the connect call. A null user and password give a session without a login.
        smtp.setStartTls(true);
        smtp.setTrustedCaFile(s_server->caFile().c_str());
        return smtp.SMTP_Connect("localhost", s_server->port, user, password, nullptr, method, 5,
                                 20000, log);
    }
};

} // namespace

TEST_F(PostfixPeerTest, StartTlsChecksTheCertificateAndEachSaslMechanismLogsIn)
{
    struct Case {
        const char* method;
        const char* password;
        bool ok;
        const char* chosen;
    } cases[] = {
        {"PLAIN", PostfixServer::kPassword, true, "login_method=PLAIN"},
        {"LOGIN", PostfixServer::kPassword, true, "login_method=LOGIN"},
        {"CRAM-MD5", PostfixServer::kPassword, true, "login_method=CRAM_MD5"},
        {"PLAIN", "wrong-secret", false, "login_method=PLAIN"},
        {"LOGIN", "wrong-secret", false, "login_method=LOGIN"},
        {"CRAM-MD5", "wrong-secret", false, "login_method=CRAM_MD5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.ok ? " right password" : " wrong password"));
        RecordingLog log;
        SmtpConnImpl smtp;
        EXPECT_EQ(connect(smtp, c.method, c.password, log), c.ok) << log.all() << s_server->log();
        // The mechanism is logged when it is chosen, so the line is there for a wrong password as
        // well.
        EXPECT_TRUE(log.has(c.chosen)) << log.all();
        if (!c.ok) continue;
        EXPECT_TRUE(smtp.isSsl());
        EXPECT_TRUE(smtp.serverAnnounced(SmtpConnImpl::kAuthNtlm));
        EXPECT_TRUE(smtp.isDsnCapable());
        // The logged-in session may relay: a recipient of a domain Postfix does not serve gets
        // past the relay check and is refused only by the transport (an error transport, so
        // nothing leaves).
        bool sent = false;
        EXPECT_TRUE(smtp.sendCommand(("MAIL FROM:<" + at("sender") + ">\r\n").c_str(), 250, log,
                                     nullptr, sent))
            << log.all();
        EXPECT_FALSE(
            smtp.sendCommand("RCPT TO:<someone@elsewhere.test>\r\n", 250, log, nullptr, sent));
        EXPECT_TRUE(log.has("E:550 5.1.1 <someone@elsewhere.test>: Recipient address rejected: "
                            "this test instance delivers nowhere else"))
            << log.all();
        EXPECT_TRUE(smtp.sendCommand("RSET\r\n", 250, log, nullptr, sent));
        // The password went nowhere the transcript or the log keep.
        const StringBuffer& transcript = smtp.transcript();
        EXPECT_EQ(std::string(transcript.getString(), transcript.getSize())
                      .find(PostfixServer::kPassword),
                  std::string::npos);
        EXPECT_EQ(log.all().find(PostfixServer::kPassword), std::string::npos);
    }

    // Without a login, the same relaying is refused.
    RecordingLog log;
    SmtpConnImpl anonymous;
    ASSERT_TRUE(connect(anonymous, nullptr, nullptr, log, nullptr)) << log.all();
    bool sent = false;
    ASSERT_TRUE(anonymous.sendCommand(("MAIL FROM:<" + at("sender") + ">\r\n").c_str(), 250, log,
                                      nullptr, sent));
    EXPECT_FALSE(
        anonymous.sendCommand("RCPT TO:<someone@elsewhere.test>\r\n", 250, log, nullptr, sent));
    // 554 comes from the relay check itself, while the logged-in sessions above passed that check
    // and got 550 from the transport.
    EXPECT_EQ(anonymous.getLastStatus(), 554);
    EXPECT_NE(log.all().find("Relay access denied"), std::string::npos) << log.all();

    // The server's certificate is checked: with the system's CAs only, it is not trusted.
    RecordingLog untrustedLog;
    SmtpConnImpl untrusted;
    // No CA file is set here, while the user, password and mechanism are ones that worked above,
    // so the certificate is what makes this connection fail.
    untrusted.setStartTls(true);
    EXPECT_FALSE(untrusted.SMTP_Connect("localhost", s_server->port, PostfixServer::kUser,
                                        PostfixServer::kPassword, nullptr, "PLAIN", 5, 20000,
                                        untrustedLog));
    EXPECT_FALSE(untrusted.isConnected());
}

// Our client answers only with NTLMv2 (and LMv2) responses; Cyrus SASL's NTLM plugin checks them
// against the sasldb password.
TEST_F(PostfixPeerTest, NtlmLoginIsVerifiedByTheCyrusPlugin)
{
    RecordingLog log;
    SmtpConnImpl smtp;
    // The result is kept in a variable so that the chosen mechanism is checked first; an ASSERT on
    // the call would end the test before that.
    const bool ok = connect(smtp, "NTLM", PostfixServer::kPassword, log);
    EXPECT_TRUE(log.has("login_method=NTLM")) << log.all();
    ASSERT_TRUE(ok) << log.all() << s_server->log();
    // The server took the login: relaying passes its check (only the transport refuses).
    bool sent = false;
    ASSERT_TRUE(smtp.sendCommand(("MAIL FROM:<" + at("sender") + ">\r\n").c_str(), 250, log,
                                 nullptr, sent));
    EXPECT_FALSE(smtp.sendCommand("RCPT TO:<someone@elsewhere.test>\r\n", 250, log, nullptr, sent));
    EXPECT_EQ(smtp.getLastStatus(), 550) << log.all();
    EXPECT_EQ(log.all().find("Relay access denied"), std::string::npos) << log.all();
    RecordingLog wrongLog;
    SmtpConnImpl wrong;
    EXPECT_FALSE(connect(wrong, "NTLM", "wrong-secret", wrongLog)) << wrongLog.all();
}

TEST_F(PostfixPeerTest, DsnParametersAreTakenAndASuccessNoticeComesBack)
{
    // The notice goes to the envelope sender, so that is the mailbox to count.
    const size_t noticesBefore = s_server->mailbox("sender").size();
    RecordingLog log;
    SmtpConnImpl smtp;
    // "+" and "=" must travel as xtext.
    smtp.setDsnSettings("SUCCESS", "envid+42=x", "HDRS");
    ASSERT_TRUE(connect(smtp, "PLAIN", PostfixServer::kPassword, log)) << log.all();
    ASSERT_TRUE(smtp.isDsnCapable());
    std::unique_ptr<Email2> e = message("dsn success", {at("alice")});
    const Sent s = send(smtp, *e, log);
    ASSERT_TRUE(s.ok) << log.all() << s_server->log();
    // The plus becomes +2B and the equals sign +3D, so envid+42=x goes out as envid+2B42+3Dx; the
    // notice below has it decoded again.
    EXPECT_NE(std::string(smtp.transcript().getString()).find(" RET=HDRS ENVID=envid+2B42+3Dx"),
              std::string::npos)
        << smtp.transcript().getString();
    EXPECT_NE(std::string(smtp.transcript().getString()).find(" NOTIFY=SUCCESS"),
              std::string::npos);

    std::vector<std::string> notices =
        s_server->waitForMail("sender", noticesBefore + 1, kDeliveryWaitMs);
    ASSERT_EQ(notices.size(), noticesBefore + 1) << s_server->log();
    const std::string& notice = notices.back();
    EXPECT_NE(notice.find("report-type=delivery-status"), std::string::npos) << notice;
    EXPECT_EQ(headerValue(notice, "Original-Envelope-Id"), "envid+42=x") << notice;
    EXPECT_EQ(headerValue(notice, "Action"), "delivered") << notice;
    EXPECT_NE(headerValue(notice, "Final-Recipient").find(at("alice")), std::string::npos);
    // RET=HDRS: the notice returns the headers, not the text.
    EXPECT_NE(notice.find("text/rfc822-headers"), std::string::npos) << notice;
    EXPECT_NE(notice.find("Subject: dsn success"), std::string::npos);
    EXPECT_EQ(notice.find("The body of dsn success."), std::string::npos);
    // The notice reports a finished delivery, so the message is already in the mailbox and a wait
    // for one is enough. Other tests may have put mail there, hence the search by subject.
    std::vector<std::string> alice = s_server->waitForMail("alice", 1, kDeliveryWaitMs);
    EXPECT_TRUE(std::any_of(alice.begin(), alice.end(), [](const std::string& m) {
        return headerValue(m, "Subject") == "dsn success";
    }));

    // A NOTIFY keyword the server does not know: the server refuses the recipient, the envelope
    // is reset, and the session stays.
    RecordingLog badLog;
    SmtpConnImpl bad;
    // This word consists of letters, so it passes the client's own check, which refuses characters
    // other than letters and commas, and it is left to the server to refuse it.
    bad.setDsnSettings("SOMETIMES", "", "");
    ASSERT_TRUE(connect(bad, "PLAIN", PostfixServer::kPassword, badLog)) << badLog.all();
    std::unique_ptr<Email2> e2 = message("dsn bad notify", {at("alice")});
    const Sent refused = send(bad, *e2, badLog);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.accepted, 0);
    EXPECT_TRUE(badLog.has("E:501 5.5.4 Error: Bad NOTIFY parameter syntax")) << badLog.all();
    EXPECT_TRUE(bad.isConnected());
}

TEST_F(PostfixPeerTest, UnknownRecipientsGetA5xxAndAreCollected)
{
    // delivered tells whether bob gets the first message, which ok does not: with a refused
    // recipient the call returns false, but in the first case bob's copy still goes out.
    // All-or-none withholds it in the second, and the third does not name bob at all.
    struct Case {
        bool allOrNone;
        std::vector<std::string> to;
        bool ok;
        int accepted;
        bool delivered;
    } cases[] = {
        {false, {at("bob"), at("nobody")}, false, 1, true},
        {true, {at("bob"), at("nobody")}, false, 0, false},
        {false, {at("nobody"), at("ghost")}, false, 0, false},
    };
    int subjectNumber = 0;
    for (const Case& c : cases) {
        const std::string subject = "unknown recipients " + std::to_string(++subjectNumber);
        SCOPED_TRACE(subject);
        const size_t before = s_server->mailbox("bob").size();
        RecordingLog log;
        SmtpConnImpl smtp;
        smtp.setAllOrNone(c.allOrNone);
        ASSERT_TRUE(connect(smtp, "PLAIN", PostfixServer::kPassword, log)) << log.all();
        std::unique_ptr<Email2> e = message(subject, c.to);
        DistributionList bad;
        const Sent s = send(smtp, *e, log, &bad);
        EXPECT_EQ(s.ok, c.ok);
        EXPECT_EQ(s.accepted, c.accepted);
        EXPECT_EQ(s.tried, 2);
        EXPECT_FALSE(s.fatal) << log.all();
        // Refused ones only: under all-or-none the accepted bob is dropped by RSET, not bad.
        for (const std::string& a : c.to)
            EXPECT_EQ(bad.contains(a.c_str()), a != at("bob")) << a;
        EXPECT_TRUE(log.has("bad_address=" + at("nobody"))) << log.all();
        EXPECT_NE(log.all().find("550 5.1.1"), std::string::npos) << log.all();
        // The session carries on: a message to a known user goes out after it.
        std::unique_ptr<Email2> next = message(subject + " follow-up", {at("bob")});
        EXPECT_TRUE(send(smtp, *next, log).ok) << log.all();
        // The follow-up arrives in each case, so bob gains two messages when the first was
        // delivered and one when it was not.
        const size_t expected = before + (c.delivered ? 2 : 1);
        std::vector<std::string> bob = s_server->waitForMail("bob", expected, kDeliveryWaitMs);
        ASSERT_EQ(bob.size(), expected) << s_server->log();
        // The count alone could not tell which message arrived, as an unwanted first one could
        // fill the place of a late follow-up. The subjects are compared whole, so "unknown
        // recipients 1 follow-up" does not pass for "unknown recipients 1".
        const bool got = std::any_of(bob.begin(), bob.end(), [&](const std::string& m) {
            return headerValue(m, "Subject") == subject;
        });
        EXPECT_EQ(got, c.delivered);
    }
}

TEST_F(PostfixPeerTest, ABundleOnOneSessionDeliversEveryAcceptedMessage)
{
    const size_t before = s_server->mailbox("alice").size();
    RecordingLog log;
    SmtpConnImpl smtp;
    ASSERT_TRUE(connect(smtp, "CRAM-MD5", PostfixServer::kPassword, log)) << log.all();
    // The refused message goes first, so the five after it depend on the session having been
    // reset.
    std::unique_ptr<Email2> refused = message("bundle refused", {at("nobody")});
    DistributionList bad;
    const Sent first = send(smtp, *refused, log, &bad);
    EXPECT_FALSE(first.ok);
    EXPECT_FALSE(first.fatal);
    EXPECT_EQ(bad.getCount(), 1);
    std::vector<std::string> subjects;
    for (int i = 1; i <= 5; ++i) {
        subjects.push_back("bundle " + std::to_string(i));
        std::unique_ptr<Email2> e = message(subjects.back(), {at("alice")});
        const Sent s = send(smtp, *e, log);
        EXPECT_TRUE(s.ok) << subjects.back() << "\n" << log.all();
        EXPECT_EQ(s.accepted, 1);
    }
    EXPECT_TRUE(smtp.isConnected());
    std::vector<std::string> got;
    // rfind with position 0 tests for a prefix. It also matches "bundle refused", so the refused
    // message would show up in the comparison if it reached alice.
    for (const std::string& m : s_server->waitForMail("alice", before + 5, kDeliveryWaitMs))
        if (headerValue(m, "Subject").rfind("bundle", 0) == 0)
            got.push_back(headerValue(m, "Subject"));
    // Deliveries may finish in another order than they were sent, so the subjects are sorted. The
    // expected list is already in that order while the numbers have one digit; "bundle 10" would
    // sort before "bundle 2".
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, subjects) << s_server->log();
}

namespace {

// Trace headers a delivery puts in front of a message.
bool isTraceHeader(const std::string& line)
{
    // compare looks at no more than the line has, so a shorter line simply does not match. The
    // names are case-sensitive: a return-path field in lower case is not a trace header here.
    for (const char* name : {"Return-Path:", "Delivered-To:", "Received:", "X-Original-To:"})
        if (line.compare(0, std::strlen(name), name) == 0) return true;
    return false;
}

// The message after the trace headers at its top (each with its folded continuation lines).
std::string withoutTraceHeaders(const std::string& text)
{
    size_t pos = 0;
    bool inTrace = false;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) break;
        const std::string line = text.substr(pos, end - pos);
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        // A folded line goes with the header above it. As the loop ends at the first line that is
        // no trace header, a folded line reached here belongs to one unless it is the very first
        // line. The empty line after the headers ends the loop too. "Received: a\r\n\tb\r\nFrom:
        // x" is cut to "From: x".
        if (continuation ? !inTrace : !isTraceHeader(line)) break;
        inTrace = true;
        pos = end + 2;
    }
    return text.substr(pos);
}

} // namespace

TEST(PostfixEndToEndPeerTest, AMessageSentThroughPostfixReadsBackFromTheMailbox)
{
    // Dovecot starts first because Postfix is given its LMTP port, and it is destroyed after
    // Postfix because locals go in reverse order.
    DovecotServer dovecot;
    std::string why;
    ASSERT_TRUE(dovecot.start(&why, true)) << why;
    PostfixServer postfix;
    ASSERT_TRUE(postfix.start(&why, dovecot.lmtpPort)) << why;

    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom(("Sender <" + at("sender") + ">").c_str());
    e->setHeaderField("Subject", "end to end");
    e->addTo("Tester", at("tester", PostfixServer::kLmtpDomain).c_str());
    // With 8bit the body goes out unencoded, so the dot lines and the bytes above 127 really reach
    // the transport; the two ASSERTs on the rendering make sure of it.
    e->setTransferEncoding("8bit");
    StringBuffer body;
    body.setString(
        "Grüße aus dem Test, 8-bit text\r\n.\r\n..two dots\r\n.a line that starts with a dot\r\n");
    e->setBodyText(body);
    const std::string big = varnock_test::compressibleText(5 * 1024 * 1024, 11);
    DataBuffer data;
    data.append(big.data(), static_cast<u32>(big.size()));
    StringBuffer contentType;
    ASSERT_TRUE(e->addDataAttachment("big.txt", "text/plain", data, contentType));
    StringBuffer renderedText;
    e->renderMime(e.get(), renderedText, "VNX-", nullptr, 0, false);
    std::string rendered(renderedText.getString(), renderedText.getSize());
    ASSERT_NE(rendered.find("Gr\xc3\xbc\xc3\x9f"
                            "e"),
              std::string::npos)
        << "the body is 8-bit";
    // These five bytes are also the end mark of DATA. Unstuffed, they would cut the message off
    // here.
    ASSERT_NE(rendered.find("\r\n.\r\n"), std::string::npos);

    RecordingLog log;
    SmtpConnImpl smtp;
    smtp.setStartTls(true);
    smtp.setTrustedCaFile(postfix.caFile().c_str());
    ASSERT_TRUE(smtp.SMTP_Connect("localhost", postfix.port, PostfixServer::kUser,
                                  PostfixServer::kPassword, nullptr, "PLAIN", 5, 30000, log))
        << log.all();
    const Sent s = send(smtp, *e, log);
    ASSERT_TRUE(s.ok) << log.all() << postfix.log();
    smtp.quit(log);

    // imaplib over IMAPS, with the server's certificate checked against the test CA.
    varnock_test::TempDir out;
    std::string fetched;
    std::string output;
    // Up to 20000 / 100 = 200 fetches with a pause of 100 ms after an unsuccessful one, so 20
    // seconds plus the time the script takes. The script has to exit with 0 for a mailbox that is
    // still empty, since another code ends the test.
    for (int i = 0; i < kDeliveryWaitMs / 100 && fetched.empty(); ++i) {
        const int rc = varnock_test::runCommand(
            "/usr/bin/python3 '" + varnock_test::serverScriptsDir() + "/fetch_imap.py' " +
                std::to_string(dovecot.imapsPort) + " " + DovecotServer::kUser + " " +
                DovecotServer::kPassword + " '" + dovecot.caFile() + "' '" + out.path() + "' 2>&1",
            &output);
        ASSERT_EQ(rc, 0) << output;
        for (const std::string& name : varnock_test::namesIn(out.path())) {
            const std::string m = varnock_test::readFileBytes(out.file(name));
            if (headerValue(m, "Subject") == "end to end") fetched = m;
        }
        if (fetched.empty()) usleep(100000);
    }
    ASSERT_FALSE(fetched.empty()) << output << postfix.log() << dovecot.log();
    EXPECT_NE(fetched.find("Received: "), std::string::npos);
    // Postfix drops a Return-Path field the message brings (the final delivery writes its own,
    // from the envelope); our rendering carries one with the sender's address.
    const std::string senderField = "\r\nreturn-path: " + at("sender") + "\r\n";
    const size_t field = rendered.find(senderField);
    ASSERT_NE(field, std::string::npos) << rendered.substr(0, 600);
    // The search text starts with the CR LF of the line before; field + 2 leaves that in place,
    // and size - 2 removes the field with its own CR LF. "A\r\nreturn-path: s\r\nB" becomes
    // "A\r\nB".
    rendered.erase(field + 2, senderField.size() - 2);
    const std::string stripped = withoutTraceHeaders(fetched);
    EXPECT_EQ(headerValue(fetched, "Return-Path"), "<" + at("sender") + ">");
    EXPECT_EQ(stripped.size(), rendered.size());
    // mismatch with both ends given stops at the shorter text, so differ is at most either size
    // and the substr calls below stay in range even when one text is a prefix of the other. The
    // output is limited to 400 bytes of each text around the difference.
    const size_t differ = static_cast<size_t>(
        std::mismatch(stripped.begin(), stripped.end(), rendered.begin(), rendered.end()).first -
        stripped.begin());
    EXPECT_TRUE(stripped == rendered)
        << "first difference at " << differ << ":\n"
        << stripped.substr(differ < 200 ? 0 : differ - 200, 400) << "\n---- rendered:\n"
        << rendered.substr(differ < 200 ? 0 : differ - 200, 400);
}
