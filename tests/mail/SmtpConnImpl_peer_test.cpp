// The SMTP session against a real server (aiosmtpd on loopback, started here): STARTTLS and
// implicit TLS with the server's certificate checked, each login mechanism, wrong passwords, and
// the rule that passwords go only where an eavesdropper cannot read them.
#include <varnock/mail/SmtpConnImpl.h>

#include "SharedServerTest.h"
#include "support/MailServers.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::SmtpServer;

namespace {

class SmtpPeerTest : public mail_test::SharedServerTest<SmtpServer> {
protected:
    // A session set up for the test server: its CA trusted, STARTTLS or implicit TLS.
    void prepare(SmtpConnImpl& smtp, bool implicitTls)
    {
        smtp.setTrustedCaFile(s_server->caFile().c_str());
        if (implicitTls)
            smtp.setSsl(true);
        else
            smtp.setStartTls(true);
    }
    bool connect(SmtpConnImpl& smtp, bool implicitTls, const char* password, const char* method,
                 RecordingLog& log)
    {
        return smtp.SMTP_Connect("localhost", implicitTls ? s_server->tlsPort : s_server->port,
                                 SmtpServer::kUser, password, nullptr, method, 5, 10000, log);
    }
};

} // namespace

TEST_F(SmtpPeerTest, EveryMechanismLogsInOverStartTlsAndImplicitTls)
{
    struct Case {
        bool implicitTls;
        const char* method;
        const char* chosen;
    } cases[] = {
        {false, nullptr, "login_method=CRAM_MD5"}, {false, "LOGIN", "login_method=LOGIN"},
        {false, "plain", "login_method=PLAIN"},    {true, nullptr, "login_method=CRAM_MD5"},
        {true, "LOGIN", "login_method=LOGIN"},     {true, "PLAIN", "login_method=PLAIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.implicitTls ? "implicit TLS, " : "STARTTLS, ") +
                     (c.method ? c.method : "no method"));
        RecordingLog log;
        SmtpConnImpl smtp;
        prepare(smtp, c.implicitTls);
        ASSERT_TRUE(connect(smtp, c.implicitTls, SmtpServer::kPassword, c.method, log))
            << log.all() << s_server->log();
        EXPECT_TRUE(smtp.isSsl());
        EXPECT_TRUE(log.has(c.chosen)) << log.all();
        // The session is usable after the login.
        bool sent = false;
        EXPECT_TRUE(smtp.sendCommand("NOOP\r\n", 250, log, nullptr, sent)) << log.all();
        const std::string all = log.all() + smtp.transcript().getString();
        EXPECT_EQ(all.find(SmtpServer::kPassword), std::string::npos) << all;
        EXPECT_EQ(all.find("c210cC1zZWNyZXQ"), std::string::npos) << all; // Base64 of it
    }
}

TEST_F(SmtpPeerTest, WrongPasswordsFailWithoutLeavingThemInTheLog)
{
    for (const char* method : {"LOGIN", "PLAIN", "CRAM-MD5"}) {
        SCOPED_TRACE(method);
        RecordingLog log;
        SmtpConnImpl smtp;
        prepare(smtp, false);
        EXPECT_FALSE(connect(smtp, false, "not-the-password", method, log));
        EXPECT_EQ(smtp.getLastStatus(), 535) << log.all();
        const std::string all = log.all() + smtp.transcript().getString();
        EXPECT_EQ(all.find("not-the-password"), std::string::npos) << all;
    }
}

TEST_F(SmtpPeerTest, PlainConnectionsKeepPasswordsOffTheWire)
{
    // Without TLS, CRAM-MD5 (which sends no password) is still chosen; LOGIN is refused unless
    // plaintext logins are allowed.
    {
        RecordingLog log;
        SmtpConnImpl smtp;
        ASSERT_TRUE(connect(smtp, false, SmtpServer::kPassword, nullptr, log)) << log.all();
        EXPECT_FALSE(smtp.isSsl());
        EXPECT_TRUE(log.has("login_method=CRAM_MD5"));
    }
    {
        RecordingLog log;
        SmtpConnImpl smtp;
        EXPECT_FALSE(connect(smtp, false, SmtpServer::kPassword, "LOGIN", log));
        EXPECT_TRUE(log.hasPrefix("E:Refusing to send the password with AUTH LOGIN")) << log.all();
    }
    {
        RecordingLog log;
        SmtpConnImpl smtp;
        smtp.setAllowPlaintextLogin(true);
        EXPECT_TRUE(connect(smtp, false, SmtpServer::kPassword, "LOGIN", log)) << log.all();
    }
}

TEST_F(SmtpPeerTest, ServerCertificateIsCheckedByDefault)
{
    for (bool implicitTls : {false, true}) {
        RecordingLog log;
        SmtpConnImpl smtp;
        // The test CA is not in the system store, so the server's chain is not trusted.
        if (implicitTls)
            smtp.setSsl(true);
        else
            smtp.setStartTls(true);
        EXPECT_FALSE(connect(smtp, implicitTls, SmtpServer::kPassword, nullptr, log));
        EXPECT_TRUE(log.hasPrefix("WinVerifyTrustError=")) << log.all();
        EXPECT_EQ(log.all().find("AUTH"), std::string::npos);
    }
}

TEST_F(SmtpPeerTest, HelloProbeAndConnectivityCheck)
{
    RecordingLog log;
    SmtpConnImpl probe;
    ASSERT_TRUE(probe.SMTP_Hello("127.0.0.1", s_server->port, 5, 5000, log)) << log.all();
    EXPECT_TRUE(probe.hasExtension("STARTTLS"));
    SmtpConnImpl check;
    EXPECT_TRUE(check.checkConnectivity("127.0.0.1", s_server->port, 5, log)) << log.all();
    EXPECT_TRUE(log.hasPrefix("I:ESMTP server 127.0.0.1:"));
}
