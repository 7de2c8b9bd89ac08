// The mail manager without a real server: its defaults and settings, the sending copy's rules
// (receipt request, private Bcc, replace patterns, security), argument failures, aborts, the
// QuickSend port, and sessions against scripted servers that check what is sent and what the
// log keeps (never a password).
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/ProgressEvent.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>
#include <varnock/text/ClsStringArray.h>

#include "MailManTestUtil.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace varnock;
using namespace mailman_test;
using varnock_test::ScriptedPeer;

namespace {

using TextGetter = void (ClsMailMan::*)(XString&);
using TextSetter = void (ClsMailMan::*)(XString&);
using BoolGetter = bool (ClsMailMan::*)();
using BoolSetter = void (ClsMailMan::*)(bool);
using IntGetter = int (ClsMailMan::*)();
using IntSetter = void (ClsMailMan::*)(int);

struct TextProperty {
    const char* name;
    TextGetter get;
    TextSetter put;
    const char* defaultValue;
};

const TextProperty kTextProperties[] = {
    {"SmtpHost", &ClsMailMan::get_SmtpHostX, &ClsMailMan::put_SmtpHostX, "localhost"},
    {"SmtpUsername", &ClsMailMan::get_SmtpUsernameX, &ClsMailMan::put_SmtpUsernameX, ""},
    {"SmtpPassword", &ClsMailMan::get_SmtpPasswordX, &ClsMailMan::put_SmtpPasswordX, ""},
    {"SmtpLoginDomain", &ClsMailMan::get_SmtpLoginDomainX, &ClsMailMan::put_SmtpLoginDomainX, ""},
    {"SmtpAuthMethod", &ClsMailMan::get_SmtpAuthMethodX, &ClsMailMan::put_SmtpAuthMethodX, ""},
    {"TrustedCaFile", &ClsMailMan::get_TrustedCaFileX, &ClsMailMan::put_TrustedCaFileX, ""},
    {"DsnNotify", &ClsMailMan::get_DsnNotifyX, &ClsMailMan::put_DsnNotifyX, ""},
    {"DsnEnvid", &ClsMailMan::get_DsnEnvidX, &ClsMailMan::put_DsnEnvidX, ""},
    {"DsnRet", &ClsMailMan::get_DsnRetX, &ClsMailMan::put_DsnRetX, ""},
    {"ReturnPathStripHost", &ClsMailMan::get_ReturnPathStripHostX,
     &ClsMailMan::put_ReturnPathStripHostX, ""},
    {"LogMailSentFilename", &ClsMailMan::get_LogMailSentFilenameX,
     &ClsMailMan::put_LogMailSentFilenameX, ""},
    {"LogMailReceivedFilename", &ClsMailMan::get_LogMailReceivedFilenameX,
     &ClsMailMan::put_LogMailReceivedFilenameX, ""},
    {"QueueKey", &ClsMailMan::get_QueueKeyX, &ClsMailMan::put_QueueKeyX, "q7hudek"},
    {"MailHost", &ClsMailMan::get_MailHostX, &ClsMailMan::put_MailHostX, ""},
    {"PopUsername", &ClsMailMan::get_PopUsernameX, &ClsMailMan::put_PopUsernameX, ""},
    {"PopPassword", &ClsMailMan::get_PopPasswordX, &ClsMailMan::put_PopPasswordX, ""},
    {"Filter", &ClsMailMan::get_FilterX, &ClsMailMan::put_FilterX, ""},
};

struct BoolProperty {
    const char* name;
    BoolGetter get;
    BoolSetter put;
    bool defaultValue;
};

const BoolProperty kBoolProperties[] = {
    {"AutoSaveCerts", &ClsMailMan::get_AutoSaveCerts, &ClsMailMan::put_AutoSaveCerts, false},
    {"ResetDateOnLoad", &ClsMailMan::get_ResetDateOnLoad, &ClsMailMan::put_ResetDateOnLoad, false},
    {"AutoUnwrapSecurity", &ClsMailMan::get_AutoUnwrapSecurity, &ClsMailMan::put_AutoUnwrapSecurity,
     true},
    {"AutoGenMessageId", &ClsMailMan::get_AutoGenMessageId, &ClsMailMan::put_AutoGenMessageId,
     true},
    {"OpaqueSigning", &ClsMailMan::get_OpaqueSigning, &ClsMailMan::put_OpaqueSigning, false},
    {"StartTLS", &ClsMailMan::get_StartTLS, &ClsMailMan::put_StartTLS, false},
    {"AllOrNone", &ClsMailMan::get_AllOrNone, &ClsMailMan::put_AllOrNone, false},
    {"EmbedCertChain", &ClsMailMan::get_EmbedCertChain, &ClsMailMan::put_EmbedCertChain, false},
    {"SmtpSsl", &ClsMailMan::get_SmtpSsl, &ClsMailMan::put_SmtpSsl, false},
    {"SendIndividual", &ClsMailMan::get_SendIndividual, &ClsMailMan::put_SendIndividual, true},
    {"VerifyServer", &ClsMailMan::get_VerifyServer, &ClsMailMan::put_VerifyServer, true},
    {"AllowPlaintextLogin", &ClsMailMan::get_AllowPlaintextLogin,
     &ClsMailMan::put_AllowPlaintextLogin, false},
    {"PopSsl", &ClsMailMan::get_PopSsl, &ClsMailMan::put_PopSsl, false},
    {"Pop3SPA", &ClsMailMan::get_Pop3SPA, &ClsMailMan::put_Pop3SPA, false},
};

struct IntProperty {
    const char* name;
    IntGetter get;
    IntSetter put;
    int defaultValue;
};

const IntProperty kIntProperties[] = {
    {"SmtpPort", &ClsMailMan::get_SmtpPort, &ClsMailMan::put_SmtpPort, 25},
    {"MailPort", &ClsMailMan::get_MailPort, &ClsMailMan::put_MailPort, 110},
    {"ConnectTimeout", &ClsMailMan::get_ConnectTimeout, &ClsMailMan::put_ConnectTimeout, 30},
    {"ReadTimeout", &ClsMailMan::get_ReadTimeout, &ClsMailMan::put_ReadTimeout, 0},
    {"MaxCount", &ClsMailMan::get_MaxCount, &ClsMailMan::put_MaxCount, 999999},
    {"SizeLimit", &ClsMailMan::get_SizeLimit, &ClsMailMan::put_SizeLimit, 999999999},
};

// A ClsMailMan whose QuickSend port a test can aim at a scripted peer.
class LocalMailMan : public ClsMailMan {
public:
    void setQuickSendPort(int port) { m_quickSendPort = port; }
};

class AbortAtOnce : public ProgressEvent {
public:
    void percentDone(s32, bool* abort) override { *abort = true; }
    void abortCheck(bool* abort) override { *abort = true; }
};

constexpr const char* kGreeting = "220 mx.example.test ESMTP\r\n";
constexpr const char* kEhloReply = "250-mx.example.test\r\n250 8BITMIME\r\n";

// A rendering of the e-mail's sending copy.
std::string rendered(ClsMailMan& m, ClsEmail& e)
{
    StringBuffer out;
    EXPECT_TRUE(m.RenderToMime(&e, out)) << logOf(m);
    return str(out);
}

} // namespace

TEST(ClsMailMan, DefaultsOfAFreshObject)
{
    std::unique_ptr<ClsMailMan> m(ClsMailMan::CreateMailman());
    ASSERT_NE(m, nullptr);
    for (const TextProperty& p : kTextProperties)
        EXPECT_EQ(read(*m, p.get), p.defaultValue) << p.name;
    for (const BoolProperty& p : kBoolProperties)
        EXPECT_EQ((m.get()->*p.get)(), p.defaultValue) << p.name;
    for (const IntProperty& p : kIntProperties)
        EXPECT_EQ((m.get()->*p.get)(), p.defaultValue) << p.name;
    EXPECT_EQ(read(*m, &ClsMailMan::get_VersionX), "1.0.0");
    EXPECT_EQ(read(*m, &ClsMailMan::get_LastSendQFilenameX), "");
    EXPECT_EQ(m->get_LastSmtpStatus(), 0);
    EXPECT_EQ(m->get_NumSent(), 0);
    EXPECT_EQ(m->get_NumFailed(), 0);
    std::unique_ptr<ClsStringArray> bad(m->GetBadEmailAddresses());
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->get_Count(), 0);
}

TEST(ClsMailMan, EverySettingReadsBackWhatWasSet)
{
    ClsMailMan m;
    // Non-ASCII text survives every text property; the POP3 login texts pass through the ANSI
    // code page (1252 in the tests), which holds these letters.
    const std::string value = "J\xC3\xB6rg M\xC3\xBCller";
    for (const TextProperty& p : kTextProperties) {
        XString in = xs(value + " " + p.name);
        (m.*p.put)(in);
        EXPECT_EQ(read(m, p.get), value + " " + p.name) << p.name;
        XString empty;
        (m.*p.put)(empty);
        EXPECT_EQ(read(m, p.get), "") << p.name;
    }
    for (const BoolProperty& p : kBoolProperties) {
        (m.*p.put)(!p.defaultValue);
        EXPECT_EQ((m.*p.get)(), !p.defaultValue) << p.name;
        (m.*p.put)(p.defaultValue);
        EXPECT_EQ((m.*p.get)(), p.defaultValue) << p.name;
    }
    for (const IntProperty& p : kIntProperties) {
        // Stored as given, without range checks.
        for (int v : {-5, 0, 587, 2000000000}) {
            (m.*p.put)(v);
            EXPECT_EQ((m.*p.get)(), v) << p.name;
        }
    }
}

TEST(ClsMailMan, ReturnReceiptIsRequestedOnlyForAnExactYes)
{
    struct Case {
        const char* receipt;
        const char* existingNotificationTo;
        const char* expectedNotificationTo;
        bool receiptFieldStays;
    } cases[] = {
        {"YES", nullptr, "<sender@example.test>", false},
        {"YES", "<elsewhere@example.test>", "<elsewhere@example.test>", false},
        {"yes", nullptr, "", true},
        {"NO", nullptr, "", true},
    };
    ClsMailMan m;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.receipt) + " " +
                     (c.existingNotificationTo ? "with" : "without"));
        std::unique_ptr<ClsEmail> e = newEmail("receipt", {"to@example.test"});
        e->getEmail2()->setHeaderField("VNX-ReturnReceipt", c.receipt);
        if (c.existingNotificationTo)
            e->getEmail2()->setHeaderField("Disposition-Notification-To", c.existingNotificationTo);
        std::unique_ptr<Email2> copy = m.prepareEmailForSending(*e);
        ASSERT_NE(copy, nullptr) << logOf(m);
        EXPECT_EQ(field(*copy, "Disposition-Notification-To"), c.expectedNotificationTo);
        EXPECT_EQ(copy->getHeader().hasField("VNX-ReturnReceipt"), c.receiptFieldStays);
        // The application's e-mail is not changed.
        EXPECT_EQ(field(*e->getEmail2(), "VNX-ReturnReceipt"), c.receipt);
    }
}

TEST(ClsMailMan, PrivateBccBecomesEnvelopeRecipientsInNoHeader)
{
    ClsMailMan m;
    for (bool withPatterns : {false, true}) {
        SCOPED_TRACE(withPatterns ? "with replace patterns" : "without");
        std::unique_ptr<ClsEmail> e = newEmail("Hello NAME", {"to@example.test"});
        e->getEmail2()->addBcc("", "listed@example.test");
        e->getEmail2()->setHeaderField("VNX-Bcc", "hidden1@example.test, hidden2@example.test");
        e->getEmail2()->setHeaderField("VNX-ReturnReceipt", "YES");
        if (withPatterns) {
            ASSERT_TRUE(e->SetReplacePattern("NAME", "Anna"));
        }
        std::unique_ptr<Email2> copy = m.prepareEmailForSending(*e);
        ASSERT_NE(copy, nullptr) << logOf(m);
        std::vector<std::string> bcc;
        for (int i = 0; i < copy->getNumBcc(); ++i) {
            StringBuffer a;
            copy->getBccAddr(i, a);
            bcc.push_back(str(a));
        }
        EXPECT_EQ(bcc, (std::vector<std::string>{"listed@example.test", "hidden1@example.test",
                                                 "hidden2@example.test"}));
        EXPECT_FALSE(copy->getHeader().hasField("VNX-Bcc"));
        EXPECT_FALSE(copy->getHeader().hasField("Bcc"));
        EXPECT_EQ(field(*copy, "Disposition-Notification-To"), "<sender@example.test>");
        EXPECT_EQ(field(*copy, "Subject"), withPatterns ? "Hello Anna" : "Hello NAME");

        const std::string mime = rendered(m, *e);
        EXPECT_EQ(mime.find("hidden1"), std::string::npos) << mime;
        EXPECT_EQ(mime.find("listed@"), std::string::npos) << mime;
        EXPECT_EQ(mime.find("VNX-"), std::string::npos) << mime;
        EXPECT_EQ(field(*e->getEmail2(), "Subject"), "Hello NAME");
    }
}

TEST(ClsMailMan, SecurityFailuresFailThePreparedCopy)
{
    // Without certificates every secured form fails, each through its own engine path.
    struct Case {
        bool sign, encrypt, opaque;
        const char* engineText;
    } cases[] = {
        {true, false, false, "Failed to create detached signature"},
        {true, false, true, "Failed to find certificate for digital signature"},
        {false, true, false, "Failed to find certificate for encryption"},
        {true, true, false, "Failed to find certificate for digital signature"},
    };
    ClsMailMan m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineText);
        std::unique_ptr<ClsEmail> e = newEmail("secret", {"to@example.test"});
        e->put_SendSigned(c.sign);
        e->put_SendEncrypted(c.encrypt);
        m.put_OpaqueSigning(c.opaque);
        StringBuffer out;
        EXPECT_FALSE(m.RenderToMime(e.get(), out));
        const std::string log = logOf(m);
        EXPECT_NE(log.find(c.engineText), std::string::npos) << log;
        EXPECT_NE(log.find("Failed to prepare email"), std::string::npos) << log;
        EXPECT_EQ(out.getSize(), 0u);
    }

    std::unique_ptr<Email2> plain = Email2::createNewEmail();
    EXPECT_EQ(m.createSecureEmail(*plain), nullptr);
    EXPECT_NE(logOf(m).find("Internal error: called createSecureEmail without needing security"),
              std::string::npos);
}

TEST(ClsMailMan, MissingArgumentsFailWithTheirTexts)
{
    ClsMailMan m;
    struct Case {
        std::function<bool()> call;
        const char* text;
    } cases[] = {
        {[&] { return m.SendEmail(nullptr); }, "Email parameter is NULL in SendEmail"},
        {[&] { return m.SendBundle(nullptr); }, "Bundle parameter is NULL in SendBundle"},
        {[&] { return m.SendToDistributionList(nullptr, nullptr); }, "NULL parameter(s)"},
        {[&] {
             ClsStringArray none;
             std::unique_ptr<ClsEmail> e = newEmail("x", {});
             return m.SendToDistributionList(e.get(), &none);
         },
         "Distribution list is empty."},
        {[&] {
             StringBuffer out;
             return m.RenderToMime(nullptr, out);
         },
         "NULL parameter"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.text;
        EXPECT_NE(logOf(m).find(c.text), std::string::npos) << logOf(m);
        EXPECT_EQ(logOf(m).find("Connecting"), std::string::npos) << logOf(m);
    }
}

TEST(ClsMailMan, AnAbortStopsTheSendBeforeItConnects)
{
    ClsMailMan m;
    AbortAtOnce abort;
    std::unique_ptr<ClsEmail> e = newEmail("stop", {"to@example.test"});
    EXPECT_FALSE(m.SendEmail(e.get(), &abort));
    EXPECT_NE(logOf(m).find("Mail sending aborted by application"), std::string::npos);
    EXPECT_EQ(logOf(m).find("Connecting"), std::string::npos) << logOf(m);
    EXPECT_EQ(m.get_NumSent(), 0);
    EXPECT_EQ(m.get_NumFailed(), 1);
}

TEST(ClsMailMan, QuickSendUsesPort25OfTheGivenServer)
{
    ClsMailMan m;
    XString host = xs("smtp.unused.example.test");
    m.put_SmtpHostX(host);
    m.put_SmtpPort(587);
    m.put_ConnectTimeout(5);
    // Nothing listens on the loopback port 25 of the test machine: the connection is refused,
    // and the log shows where it went.
    EXPECT_FALSE(m.QuickSend("sender@example.test", "to@example.test", "s", "b", "127.0.0.1"));
    const std::string log = logOf(m);
    EXPECT_NE(log.find("Connecting to SMTP server 127.0.0.1:25"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to connect to SMTP server."), std::string::npos) << log;
    EXPECT_EQ(log.find("unused"), std::string::npos) << log;
}

TEST(ClsMailMan, QuickSendSendsAPlainTextMessage)
{
    ScriptedPeer peer;
    peer.send(kGreeting)
        .expect("EHLO ")
        .send(kEhloReply)
        .expect("MAIL FROM:<sender@example.test>\r\n")
        .send("250 ok\r\n")
        .expect("RCPT TO:<one@example.test>\r\n")
        .send("250 ok\r\n")
        .expect("RCPT TO:<two@example.test>\r\n")
        .send("250 ok\r\n")
        .expect("DATA\r\n")
        .send("354 go\r\n")
        .expect("\r\n.\r\n")
        .send("250 queued\r\n")
        .expect("QUIT\r\n")
        .send("221 bye\r\n");
    peer.start();
    LocalMailMan m;
    m.setQuickSendPort(peer.port());
    EXPECT_TRUE(m.QuickSend("sender@example.test", "one@example.test, two@example.test",
                            "Quick note", "Just a line.", peer.host().c_str()))
        << logOf(m);
    EXPECT_EQ(peer.finish(), "");
    const std::string got = peer.received();
    // The subject goes in as the "subject" field; field names are matched without regard to case.
    EXPECT_NE(got.find("subject: Quick note\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Content-Type: text/plain"), std::string::npos) << got;
    EXPECT_NE(got.find("Just a line."), std::string::npos) << got;
    EXPECT_EQ(m.get_NumSent(), 1);
}

TEST(ClsMailMan, ADistributionListWithoutAddressesSendsNothingAndSucceeds)
{
    ScriptedPeer peer;
    peer.send(kGreeting).expect("EHLO ").send(kEhloReply).expect("QUIT\r\n").send("221 bye\r\n");
    peer.start();
    ClsMailMan m;
    XString host = xs(peer.host());
    m.put_SmtpHostX(host);
    m.put_SmtpPort(peer.port());
    ClsStringArray list;
    list.Append("no at sign");
    list.Append("   ");
    std::unique_ptr<ClsEmail> e = newEmail("nobody", {"own@example.test"});
    EXPECT_TRUE(m.SendToDistributionList(e.get(), &list)) << logOf(m);
    EXPECT_EQ(peer.finish(), "");
    EXPECT_EQ(peer.received().find("MAIL FROM"), std::string::npos);
    EXPECT_EQ(m.get_NumSent(), 0);
    EXPECT_EQ(m.get_NumFailed(), 0);
}

TEST(ClsMailMan, NoPasswordOrLoginExchangeEntersTheLog)
{
    const std::string password = "Pa55-w0rd-secret";
    const std::string base64Password = "UGE1NS13MHJkLXNlY3JldA==";
    ScriptedPeer peer;
    peer.send(kGreeting)
        .expect("EHLO ")
        .send("250-mx.example.test\r\n250 AUTH LOGIN\r\n")
        .expect("AUTH LOGIN\r\n")
        .send("334 VXNlcm5hbWU6\r\n")
        .expect("\r\n")
        .send("334 UGFzc3dvcmQ6\r\n")
        .expect(base64Password + "\r\n")
        .send("535 5.7.8 authentication failed\r\n")
        .expect("QUIT\r\n")
        .send("221 bye\r\n");
    peer.start();
    ClsMailMan m;
    XString host = xs(peer.host()), user = xs("mailer"), secret = xs(password);
    m.put_SmtpHostX(host);
    m.put_SmtpPort(peer.port());
    m.put_SmtpUsernameX(user);
    m.put_SmtpPasswordX(secret);
    m.put_AllowPlaintextLogin(true);
    EXPECT_FALSE(m.VerifySmtpLogin());
    EXPECT_EQ(peer.finish(), "");
    EXPECT_EQ(m.get_LastSmtpStatus(), 535);
    std::string log = logOf(m);
    EXPECT_NE(log.find("Failed to connect to SMTP server."), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << log;
    EXPECT_EQ(log.find(base64Password), std::string::npos) << log;
    XString xml;
    m.get_LastErrorXml(xml);
    EXPECT_EQ(std::string(xml.getUtf8()).find(password), std::string::npos);

    // Off (the default), the session will not send the password over a plain connection at all.
    ScriptedPeer plain;
    plain.send(kGreeting)
        .expect("EHLO ")
        .send("250-mx.example.test\r\n250 AUTH LOGIN PLAIN\r\n")
        .expect("QUIT\r\n")
        .send("221 bye\r\n");
    plain.start();
    ClsMailMan strict;
    XString plainHost = xs(plain.host());
    strict.put_SmtpHostX(plainHost);
    strict.put_SmtpPort(plain.port());
    strict.put_SmtpUsernameX(user);
    strict.put_SmtpPasswordX(secret);
    std::unique_ptr<ClsEmail> e = newEmail("never", {"to@example.test"});
    EXPECT_FALSE(strict.SendEmail(e.get()));
    log = logOf(strict);
    EXPECT_NE(log.find("Failed to connect to SMTP server."), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << log;
    EXPECT_EQ(plain.finish(), "");
    EXPECT_EQ(plain.received().find("AUTH"), std::string::npos) << plain.received();
}
