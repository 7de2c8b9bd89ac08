// The mail manager against a real SMTP server (aiosmtpd on loopback, started here, which refuses
// recipients whose local part starts with "refuse"): sends over STARTTLS and implicit TLS with
// the server verified, what the server stored (the private Bcc only in the envelope),
// distribution lists in batches, bundles with a message nobody took, ready MIME text, the
// refused addresses, and no password in any log; and the secured sending copies, which openssl
// decrypts for every recipient and verifies.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>
#include <varnock/text/ClsStringArray.h>

#include "MailManTestUtil.h"
#include "support/MailServers.h"
#include "support/SmimeEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace varnock;
using namespace mailman_test;
using varnock_test::SmtpServer;

namespace {

std::string headerValue(const std::string& message, const std::string& name)
{
    size_t p = message.find("\r\n" + name + ": ");
    if (p == std::string::npos) return "";
    p += name.size() + 4;
    return message.substr(p, message.find("\r\n", p) - p);
}

std::vector<std::string> strings(ClsStringArray& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.get_Count(); ++i) {
        StringBuffer s;
        a.GetString(i, s);
        out.push_back(str(s));
    }
    return out;
}

class MailManPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(m_server.start(&why)) << why;
        XString host = xs("localhost"), user = xs(SmtpServer::kUser),
                password = xs(SmtpServer::kPassword), ca = xs(m_server.caFile());
        m_mail.put_SmtpHostX(host);
        m_mail.put_SmtpPort(m_server.port);
        m_mail.put_StartTLS(true);
        m_mail.put_SmtpUsernameX(user);
        m_mail.put_SmtpPasswordX(password);
        m_mail.put_TrustedCaFileX(ca);
        m_mail.put_ConnectTimeout(5);
        m_mail.put_ReadTimeout(20);
    }

    // Every log of the test is free of the password.
    void TearDown() override
    {
        EXPECT_EQ(logOf(m_mail).find(SmtpServer::kPassword), std::string::npos) << logOf(m_mail);
    }

    std::vector<Stored> stored() const { return storedMessages(m_server.mailDir()); }

    SmtpServer m_server;
    ClsMailMan m_mail;
};

} // namespace

TEST_F(MailManPeerTest, SendEmailOverStartTlsAndImplicitTlsKeepsThePrivateBccOutOfHeaders)
{
    for (bool implicitTls : {false, true}) {
        SCOPED_TRACE(implicitTls ? "implicit TLS" : "STARTTLS");
        m_mail.put_StartTLS(!implicitTls);
        m_mail.put_SmtpSsl(implicitTls);
        m_mail.put_SmtpPort(implicitTls ? m_server.tlsPort : m_server.port);
        std::unique_ptr<ClsEmail> e = newEmail("Over TLS", {"to@example.test"});
        e->getEmail2()->addCc("", "cc@example.test");
        e->getEmail2()->setHeaderField("VNX-Bcc", "secret-copy@example.test");
        ASSERT_TRUE(m_mail.SendEmail(e.get())) << logOf(m_mail);
        EXPECT_EQ(m_mail.get_LastSmtpStatus(), 250);
        EXPECT_EQ(m_mail.get_NumSent(), 1);
        EXPECT_EQ(m_mail.get_NumFailed(), 0);
        EXPECT_NE(logOf(m_mail).find("Mail sent to 3 recipients"), std::string::npos);
    }
    std::vector<Stored> messages = stored();
    ASSERT_EQ(messages.size(), 2u) << m_server.log();
    for (const Stored& s : messages) {
        EXPECT_EQ(s.envelopeFrom, "sender@example.test");
        EXPECT_EQ(s.envelopeTo, (std::vector<std::string>{"to@example.test", "cc@example.test",
                                                          "secret-copy@example.test"}));
        EXPECT_EQ(s.content.find("secret-copy"), std::string::npos) << s.content;
        EXPECT_EQ(s.content.find("\r\nBcc:"), std::string::npos) << s.content;
        EXPECT_EQ(s.content.find("VNX-"), std::string::npos) << s.content;
        EXPECT_EQ(headerValue(s.content, "Subject"), "Over TLS");
    }
    EXPECT_NE(headerValue(messages[0].content, "Message-ID"),
              headerValue(messages[1].content, "Message-ID"));
}

TEST_F(MailManPeerTest, ReturnPathIsRemovedOnlyForTheNamedHost)
{
    // Empty by default: nothing is removed. Named (any case) as the SMTP host: removed.
    for (const char* strip : {"", "other.example.test", "LOCALHOST"}) {
        XString host = xs(strip);
        m_mail.put_ReturnPathStripHostX(host);
        std::unique_ptr<ClsEmail> e = newEmail(strip, {"to@example.test"});
        ASSERT_TRUE(m_mail.SendEmail(e.get())) << logOf(m_mail);
    }
    std::vector<Stored> messages = stored();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(headerValue(messages[0].content, "return-path"), "sender@example.test");
    EXPECT_EQ(headerValue(messages[1].content, "return-path"), "sender@example.test");
    EXPECT_EQ(headerValue(messages[2].content, "return-path"), "");
}

TEST_F(MailManPeerTest, TheServerIsVerifiedUnlessTheSettingSaysOtherwise)
{
    // The test CA is not in the system store: without TrustedCaFile the server is not trusted.
    XString none;
    m_mail.put_TrustedCaFileX(none);
    std::unique_ptr<ClsEmail> e = newEmail("unverified", {"to@example.test"});
    EXPECT_FALSE(m_mail.SendEmail(e.get()));
    EXPECT_NE(logOf(m_mail).find("Failed to connect to SMTP server."), std::string::npos);
    EXPECT_TRUE(stored().empty());
    m_mail.put_VerifyServer(false);
    EXPECT_TRUE(m_mail.VerifySmtpLogin()) << logOf(m_mail);
}

TEST_F(MailManPeerTest, ServerChecksAndLoginVerification)
{
    EXPECT_TRUE(m_mail.VerifySmtpConnection()) << logOf(m_mail);
    EXPECT_TRUE(m_mail.VerifySmtpLogin()) << logOf(m_mail);
    EXPECT_EQ(m_mail.get_LastSmtpStatus(), 235);
    // The test server does not offer delivery-status notices.
    EXPECT_FALSE(m_mail.IsSmtpDsnCapable());
    EXPECT_EQ(logOf(m_mail).find("Failed to connect"), std::string::npos) << logOf(m_mail);

    XString wrong = xs("not-the-password");
    m_mail.put_SmtpPasswordX(wrong);
    EXPECT_FALSE(m_mail.VerifySmtpLogin());
    EXPECT_EQ(m_mail.get_LastSmtpStatus(), 535);
    EXPECT_EQ(logOf(m_mail).find("not-the-password"), std::string::npos) << logOf(m_mail);
}

TEST_F(MailManPeerTest, DistributionListsGoOutInBatchesOfAHundred)
{
    m_mail.put_SendIndividual(false);
    ClsStringArray list;
    for (int i = 0; i < 250; ++i)
        list.Append(("member" + std::to_string(i) + "@example.test").c_str());
    list.Append("MEMBER0@example.test"); // the same address in other letters: dropped
    std::unique_ptr<ClsEmail> e = newEmail("To the list", {"own@example.test"});
    ASSERT_TRUE(m_mail.SendToDistributionList(e.get(), &list)) << logOf(m_mail);
    EXPECT_EQ(m_mail.get_NumSent(), 3);
    EXPECT_EQ(m_mail.get_NumFailed(), 0);
    std::vector<Stored> messages = stored();
    ASSERT_EQ(messages.size(), 3u);
    std::set<std::string> ids;
    const size_t expected[] = {100, 100, 50};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[i].envelopeTo.size(), expected[i]);
        EXPECT_EQ(messages[i].content.find("member"), std::string::npos);
        EXPECT_EQ(messages[i].content.find("own@"), std::string::npos);
        ids.insert(headerValue(messages[i].content, "Message-ID"));
    }
    EXPECT_EQ(ids.size(), 3u);
    // The application's e-mail keeps its own recipient.
    EXPECT_EQ(e->getEmail2()->getNumTo(), 1);
}

TEST_F(MailManPeerTest, ABundleWithAMessageNobodyTookFailsAndNamesIt)
{
    ClsEmailBundle bundle;
    ASSERT_TRUE(bundle.adoptEmail(
        newEmail("Nobody takes this", {"refuse-one@example.test", "Refuse2@example.test"})));
    ASSERT_TRUE(bundle.adoptEmail(newEmail("This one arrives", {"fine@example.test"})));
    ASSERT_TRUE(bundle.adoptEmail(
        newEmail("Half of this arrives", {"refuse-one@example.test", "half@example.test"})));
    EXPECT_FALSE(m_mail.SendBundle(&bundle));
    EXPECT_EQ(m_mail.get_NumSent(), 2);
    EXPECT_EQ(m_mail.get_NumFailed(), 1);
    const std::string log = logOf(m_mail);
    EXPECT_NE(log.find("Message 1 was not delivered to any recipient."), std::string::npos) << log;
    EXPECT_NE(log.find("subject: Nobody takes this"), std::string::npos) << log;
    EXPECT_EQ(log.find("Message 2 was not"), std::string::npos) << log;
    EXPECT_EQ(log.find("Message 3 was not"), std::string::npos) << log;

    std::vector<Stored> messages = stored();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].envelopeTo, std::vector<std::string>{"fine@example.test"});
    EXPECT_EQ(messages[1].envelopeTo, std::vector<std::string>{"half@example.test"});

    // Refused addresses are kept once each, whatever their letter case, until cleared.
    std::unique_ptr<ClsEmail> again = newEmail("again", {"REFUSE-ONE@EXAMPLE.TEST"});
    EXPECT_FALSE(m_mail.SendEmail(again.get()));
    EXPECT_NE(logOf(m_mail).find("Send failed."), std::string::npos);
    EXPECT_EQ(m_mail.get_NumFailed(), 1);
    std::unique_ptr<ClsStringArray> bad(m_mail.GetBadEmailAddresses());
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(strings(*bad),
              (std::vector<std::string>{"refuse-one@example.test", "Refuse2@example.test"}));
    m_mail.ClearBadEmailAddresses();
    bad.reset(m_mail.GetBadEmailAddresses());
    EXPECT_EQ(bad->get_Count(), 0);

    // With every message taken, the bundle succeeds.
    ClsEmailBundle good;
    ASSERT_TRUE(good.adoptEmail(newEmail("first", {"a@example.test"})));
    ASSERT_TRUE(good.adoptEmail(newEmail("second", {"b@example.test"})));
    EXPECT_TRUE(m_mail.SendBundle(&good)) << logOf(m_mail);
    EXPECT_EQ(m_mail.get_NumSent(), 2);
    EXPECT_EQ(m_mail.get_NumFailed(), 0);
    EXPECT_EQ(stored().size(), 4u);
}

TEST_F(MailManPeerTest, ReadyMimeTextIsStoredAsGiven)
{
    const std::string mime = "From: sender@example.test\r\n"
                             "To: a@example.test\r\n"
                             "Subject: Ready made\r\n"
                             "\r\n"
                             ".A line that starts with a dot\r\n"
                             "The end.\r\n";
    ASSERT_TRUE(
        m_mail.SendMime("sender@example.test", "a@example.test, b@example.test", mime.c_str()))
        << logOf(m_mail);
    EXPECT_EQ(m_mail.get_LastSmtpStatus(), 250);
    EXPECT_EQ(m_mail.get_NumSent(), 1);
    EXPECT_FALSE(m_mail.SendMime("sender@example.test", "refuse-me@example.test", mime.c_str()));
    EXPECT_EQ(m_mail.get_NumFailed(), 1);
    std::vector<Stored> messages = stored();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].content, mime);
    EXPECT_EQ(messages[0].envelopeTo,
              (std::vector<std::string>{"a@example.test", "b@example.test"}));
    // The MIME sends do not collect refused addresses.
    std::unique_ptr<ClsStringArray> bad(m_mail.GetBadEmailAddresses());
    EXPECT_EQ(bad->get_Count(), 0);
}

namespace {

// Alice and Bob with their keys installed (support/SmimeEnv); openssl checks what we render.
class MailManSecurityPeerTest : public varnock_test::MailPartiesTest {
protected:
    void SetUp() override
    {
        MailPartiesTest::SetUp();
        if (HasFatalFailure()) return;
        addToSystemStore(m_alice, false, "AddressBook");
        addToSystemStore(m_bob, false, "AddressBook");
    }

    std::unique_ptr<ClsEmail> fromAlice()
    {
        std::unique_ptr<ClsEmail> e(new ClsEmail());
        Email2* engine = e->getEmail2();
        engine->setFrom("Alice <alice@example.com>");
        engine->addTo("", "bob@example.com");
        engine->setHeaderField("Subject", "Sealed for Bob");
        engine->setHeaderField("VNX-Bcc", "alice@example.com");
        StringBuffer body;
        body.setString("Only Bob reads this, signed by Alice.\r\n");
        engine->setBodyText(body);
        return e;
    }
};

} // namespace

TEST_F(MailManSecurityPeerTest, SignedAndEncryptedCopiesOpenWithOpenSsl)
{
    ClsMailMan m;
    // forSender: Alice gets her copy as the sender (EncryptForSender), not as a private Bcc.
    struct Case {
        bool sign, encrypt, opaque, forSender;
    } cases[] = {{true, false, false, false},
                 {true, false, true, false},
                 {false, true, false, false},
                 {true, true, false, false},
                 {true, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sign ? "signed " : "") + (c.encrypt ? "encrypted " : "") +
                     (c.opaque ? "opaque" : "") + (c.forSender ? "for the sender" : ""));
        std::unique_ptr<ClsEmail> e = fromAlice();
        if (c.forSender) {
            e->getEmail2()->removeHeaderField("VNX-Bcc");
            e->getEmail2()->setEncryptForSender(true);
        }
        e->put_SendSigned(c.sign);
        e->put_SendEncrypted(c.encrypt);
        m.put_OpaqueSigning(c.opaque);
        StringBuffer mime;
        ASSERT_TRUE(m.RenderToMime(e.get(), mime)) << logOf(m);
        const std::string text = str(mime);
        EXPECT_EQ(text.find("VNX-"), std::string::npos);
        std::string path = writeTemp("sent.eml", text);
        std::string output;
        if (c.encrypt) {
            // For every recipient, the private Bcc (Alice) included; Bob's result goes on.
            const std::string encrypted = path;
            for (const varnock_test::Party* p : {&m_alice, &m_bob}) {
                path = writeTemp(std::string("dec-") + (p == &m_bob ? "bob" : "alice"), "");
                EXPECT_EQ(varnock_test::openssl("cms -decrypt -recip " + p->certPem + " -inkey " +
                                                    p->keyPem + " -in " + encrypted + " -out " +
                                                    path,
                                                &output),
                          0)
                    << output;
            }
        }
        const std::string content = writeTemp("content.txt", "");
        if (c.sign) {
            EXPECT_EQ(varnock_test::openssl("cms -verify -CAfile " + m_root.certPem + " -in " +
                                                path + " -out " + content,
                                            &output),
                      0)
                << output;
        } else {
            varnock_test::writeFileBytes(content, varnock_test::readFileBytes(path));
        }
        EXPECT_NE(varnock_test::readFileBytes(content).find("Only Bob reads this"),
                  std::string::npos)
            << varnock_test::readFileBytes(content);
    }
}
