// The mail servers of the protocol tests start, answer and stop: dovecot over IMAP, IMAPS (with a
// CRAM-MD5 login), IMAP STARTTLS, POP3 and POP3S, and the aiosmtpd server with STARTTLS, AUTH
// PLAIN and a message delivered, each spoken to through our socket and TLS channel.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/net/SChannel.h>
#include <varnock/net/VarnockSocket.h>
#include <varnock/text/ContentCoding.h>

#include <gtest/gtest.h>

#include "support/MailServers.h"
#include "support/RecordingLog.h"

#include <dirent.h>
#include <iostream>
#include <string>

using namespace varnock;
using varnock_test::DovecotServer;
using varnock_test::RecordingLog;
using varnock_test::SmtpServer;

namespace {

// A plain connection: one reply through its terminator.
std::string plainReply(VarnockSocket& s, const char* terminator, RecordingLog& log)
{
    StringBuffer out;
    if (!s.receiveUntil(out, terminator, 4000, false, log, nullptr)) return "(failed)";
    return std::string(out.getString(), out.getSize());
}

std::string plainCommand(VarnockSocket& s, const std::string& cmd, const char* terminator,
                         RecordingLog& log)
{
    StringBuffer text(cmd.c_str());
    if (!s.sendString(text, log, nullptr)) return "(send failed)";
    return plainReply(s, terminator, log);
}

// A TLS connection: receives until the text holds terminator.
std::string tlsReply(SChannel& c, const std::string& terminator, RecordingLog& log)
{
    std::string all;
    while (all.find(terminator) == std::string::npos) {
        DataBuffer out;
        bool ended = false;
        const bool ok = c.receiveBytes(out, ended, log);
        all.append(reinterpret_cast<const char*>(out.getData2()), out.getSize());
        if (!ok || (ended && all.find(terminator) == std::string::npos)) return all + "(ended)";
    }
    return all;
}

std::string tlsCommand(SChannel& c, const std::string& cmd, const std::string& terminator,
                       RecordingLog& log)
{
    if (!c.sendBytes(cmd.data(), static_cast<u32>(cmd.size()), log, nullptr)) return "(failed)";
    return tlsReply(c, terminator, log);
}

// True when text ends with the last line of an SMTP reply ("250 ..." after any "250-" lines).
bool smtpReplyComplete(const std::string& text)
{
    if (text.size() < 6 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
    const size_t start = text.rfind("\r\n", text.size() - 3);
    const size_t line = start == std::string::npos ? 0 : start + 2;
    return text.size() - line >= 6 && text[line + 3] == ' ';
}

std::string smtpPlain(VarnockSocket& s, const std::string& cmd, RecordingLog& log)
{
    if (!cmd.empty() && !s.sendString(StringBuffer(cmd.c_str()), log, nullptr)) return "(failed)";
    std::string all;
    while (!smtpReplyComplete(all)) {
        const std::string line = plainReply(s, "\r\n", log);
        if (line == "(failed)") return all + line;
        all += line;
    }
    return all;
}

std::string smtpTls(SChannel& c, const std::string& cmd, RecordingLog& log)
{
    if (!c.sendBytes(cmd.data(), static_cast<u32>(cmd.size()), log, nullptr)) return "(failed)";
    std::string all;
    while (!smtpReplyComplete(all)) {
        DataBuffer out;
        bool ended = false;
        const bool ok = c.receiveBytes(out, ended, log);
        all.append(reinterpret_cast<const char*>(out.getData2()), out.getSize());
        if (!ok || (ended && !smtpReplyComplete(all))) return all + "(ended)";
    }
    return all;
}

std::string base64(const std::string& bytes)
{
    ContentCoding coder;
    StringBuffer out;
    coder.encodeBase64NoCrLf(bytes.data(), static_cast<u32>(bytes.size()), out);
    return out.getString();
}

std::string unbase64(const std::string& text)
{
    u32 n = 0;
    bool ok = false;
    u8* bytes =
        ContentCoding::decodeBase64Checked(text.c_str(), static_cast<u32>(text.size()), &n, &ok);
    std::string out(reinterpret_cast<char*>(bytes), ok ? n : 0);
    free(bytes);
    return out;
}

// The CRAM-MD5 answer to a base64 challenge.
std::string cramMd5(const std::string& challenge64, const char* user, const char* password)
{
    const std::string challenge = unbase64(challenge64);
    u8 digest[16];
    HmacMD5::computeHmac(challenge.data(), static_cast<u32>(challenge.size()), password,
                         static_cast<int>(strlen(password)), digest);
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (u8 b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return base64(std::string(user) + " " + hex);
}

class DovecotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
    }
    void TearDown() override
    {
        if (HasFailure()) std::cerr << server.log();
    }
    void tlsTo(SChannel& c, int port)
    {
        c.setHostname("127.0.0.1");
        c.setPort(port);
        c.setTrustedCaFile(server.caFile().c_str());
    }
    DovecotServer server;
    RecordingLog log;
};

} // namespace

TEST_F(DovecotTest, ImapLoginSelectAndLogout)
{
    VarnockSocket s;
    bool hostNotFound = false;
    ASSERT_TRUE(s.connect("127.0.0.1", server.imapPort, log, hostNotFound)) << log.all();
    EXPECT_EQ(plainReply(s, "\r\n", log).rfind("* OK", 0), 0u);
    EXPECT_NE(plainCommand(s, "a2 LOGIN tester tester-secret\r\n", "a2 ", log).find("a2 "),
              std::string::npos);
    const std::string select = plainCommand(s, "a3 SELECT INBOX\r\n", "a3 OK", log);
    EXPECT_NE(select.find("* 1 EXISTS"), std::string::npos) << select;
    EXPECT_NE(plainCommand(s, "a4 LOGOUT\r\n", "a4 OK", log).find("* BYE"), std::string::npos);
    // Last, as dovecot slows down logins from an address after a failed one.
    VarnockSocket again;
    ASSERT_TRUE(again.connect("127.0.0.1", server.imapPort, log, hostNotFound)) << log.all();
    plainReply(again, "\r\n", log);
    EXPECT_NE(plainCommand(again, "b1 LOGIN tester wrong\r\n", "\r\n", log).find("b1 NO"),
              std::string::npos);
}

TEST_F(DovecotTest, ImapsWithCramMd5AndImapStartTls)
{
    SChannel c;
    tlsTo(c, server.imapsPort);
    ASSERT_TRUE(c.connect(log)) << log.all();
    EXPECT_NE(tlsReply(c, "\r\n", log).find("AUTH=CRAM-MD5"), std::string::npos);
    const std::string challenge = tlsCommand(c, "c1 AUTHENTICATE CRAM-MD5\r\n", "\r\n", log);
    ASSERT_EQ(challenge.rfind("+ ", 0), 0u) << challenge;
    const std::string answer = cramMd5(challenge.substr(2, challenge.size() - 4),
                                       DovecotServer::kUser, DovecotServer::kPassword);
    EXPECT_NE(tlsCommand(c, answer + "\r\n", "c1 ", log).find("c1 OK"), std::string::npos);
    EXPECT_TRUE(c.shutdown(log));

    VarnockSocket plain;
    bool hostNotFound = false;
    ASSERT_TRUE(plain.connect("127.0.0.1", server.imapPort, log, hostNotFound));
    plainReply(plain, "\r\n", log);
    EXPECT_NE(plainCommand(plain, "s1 STARTTLS\r\n", "\r\n", log).find("s1 OK"), std::string::npos);
    SChannel upgraded;
    tlsTo(upgraded, server.imapPort);
    ASSERT_TRUE(upgraded.convertToTls(plain, log)) << log.all();
    EXPECT_NE(tlsCommand(upgraded, "s2 LOGIN empty empty-secret\r\n", "s2 ", log).find("s2 OK"),
              std::string::npos);
}

TEST_F(DovecotTest, Pop3AndPop3s)
{
    // Delivered before the login: a POP3 session sees the mailbox as it was when it logged in.
    ASSERT_TRUE(server.addMessage("tester", "Subject: Second\r\n\r\n.leading dot\r\n"));
    VarnockSocket s;
    bool hostNotFound = false;
    ASSERT_TRUE(s.connect("127.0.0.1", server.pop3Port, log, hostNotFound)) << log.all();
    EXPECT_EQ(plainReply(s, "\r\n", log).rfind("+OK", 0), 0u);
    EXPECT_EQ(plainCommand(s, "USER tester\r\n", "\r\n", log).rfind("+OK", 0), 0u);
    EXPECT_EQ(plainCommand(s, "PASS tester-secret\r\n", "\r\n", log).rfind("+OK", 0), 0u);
    EXPECT_EQ(plainCommand(s, "STAT\r\n", "\r\n", log).rfind("+OK 2 ", 0), 0u);
    const std::string message = plainCommand(s, "RETR 1\r\n", "\r\n.\r\n", log);
    EXPECT_NE(message.find("Subject: Seeded message"), std::string::npos) << message;
    const std::string second = plainCommand(s, "RETR 2\r\n", "\r\n.\r\n", log);
    EXPECT_NE(second.find("\r\n..leading dot\r\n"), std::string::npos) << second;
    EXPECT_EQ(plainCommand(s, "QUIT\r\n", "\r\n", log).rfind("+OK", 0), 0u);

    SChannel c;
    tlsTo(c, server.pop3sPort);
    ASSERT_TRUE(c.connect(log)) << log.all();
    EXPECT_EQ(tlsReply(c, "\r\n", log).rfind("+OK", 0), 0u);
    EXPECT_EQ(tlsCommand(c, "USER empty\r\n", "\r\n", log).rfind("+OK", 0), 0u);
    EXPECT_EQ(tlsCommand(c, "PASS wrong\r\n", "\r\n", log).rfind("-ERR", 0), 0u);
}

TEST(SmtpServerTest, StartTlsAuthAndDelivery)
{
    SmtpServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    RecordingLog log;
    VarnockSocket plain;
    bool hostNotFound = false;
    ASSERT_TRUE(plain.connect("127.0.0.1", server.port, log, hostNotFound)) << log.all();
    EXPECT_EQ(smtpPlain(plain, "", log).rfind("220", 0), 0u);
    EXPECT_NE(smtpPlain(plain, "EHLO client.test\r\n", log).find("STARTTLS"), std::string::npos);
    EXPECT_EQ(smtpPlain(plain, "STARTTLS\r\n", log).rfind("220", 0), 0u);
    SChannel c;
    c.setHostname("localhost");
    c.setTrustedCaFile(server.caFile().c_str());
    ASSERT_TRUE(c.convertToTls(plain, log)) << log.all();
    EXPECT_NE(smtpTls(c, "EHLO client.test\r\n", log).find("AUTH"), std::string::npos);
    const std::string auth =
        "AUTH PLAIN " + base64(std::string("\0mailer\0smtp-secret", 19)) + "\r\n";
    EXPECT_EQ(smtpTls(c, auth, log).rfind("235", 0), 0u);
    EXPECT_EQ(smtpTls(c, "MAIL FROM:<a@example.test>\r\n", log).rfind("250", 0), 0u);
    EXPECT_EQ(smtpTls(c, "RCPT TO:<b@example.test>\r\n", log).rfind("250", 0), 0u);
    EXPECT_EQ(smtpTls(c, "DATA\r\n", log).rfind("354", 0), 0u);
    EXPECT_EQ(smtpTls(c, "Subject: over TLS\r\n\r\n..dotted line\r\n.\r\n", log).rfind("250", 0),
              0u);
    EXPECT_EQ(smtpTls(c, "QUIT\r\n", log).rfind("221", 0), 0u);
    const std::string stored = varnock_test::readFileBytes(server.mailDir() + "/msg-000001.eml");
    EXPECT_NE(stored.find("Subject: over TLS"), std::string::npos) << server.log();
    EXPECT_NE(stored.find("\r\n.dotted line"), std::string::npos) << stored;
}
