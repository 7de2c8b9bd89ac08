// Email2 and S/MIME with OpenSSL as the peer: messages openssl smime signs and encrypts load with
// the results OpenSSL itself reports; the opaque signed, detached signed and encrypted forms we
// make are verified and decrypted by openssl cms; received certificates reach the program's
// store only from valid signatures.
#include "EmailTestUtil.h"

#include <varnock/crypto/CertificateStore.h>

#include <support/RecordingLog.h>
#include <support/SmimeEnv.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

const std::string kContent = "Content-Type: text/plain; charset=us-ascii\r\n\r\nThe signed "
                             "and sealed text.\r\nSecond line.\r\n";

class Email2SmimePeer : public MailPartiesTest {
protected:
    void SetUp() override
    {
        MailPartiesTest::SetUp();
        if (HasFatalFailure()) return;
        addToSystemStore(m_alice, false, "AddressBook");
        addToSystemStore(m_bob, false, "AddressBook");
        m_contentPath = writeTemp("content.txt", kContent);
    }

    std::string sign(const Party& signer, bool opaque, const std::string& from)
    {
        return smime("-sign -signer " + signer.certPem + " -inkey " + signer.keyPem +
                         (opaque ? " -nodetach" : "") + " -from " + from +
                         " -subject Signed -to bob@example.com",
                     m_contentPath);
    }

    std::unique_ptr<Email2> receive(const std::string& text, bool saveCerts, RecordingLog& log)
    {
        StringBuffer t(text.data(), static_cast<unsigned>(text.size()));
        return Email2::createFromMimeText(t, true, saveCerts, &log);
    }

    static int registryCertCount()
    {
        std::unique_ptr<CertificateStore> s =
            CertificateStore::openRegistryStore("Software/Varnock/SystemCertificates", nullptr);
        return s ? s->getNumCertificates() : -1;
    }

    std::unique_ptr<Email2> outgoing()
    {
        std::unique_ptr<Email2> e = Email2::createNewEmail();
        e->setFrom("Alice <alice@example.com>");
        e->setHeaderField("Subject", "Secured");
        e->setHeaderField("X-Custom", "moves out");
        e->setBody(bytes("Secret text, caf\xC3\xA9.\r\n"), false);
        return e;
    }

    std::string m_contentPath;
};

} // namespace

TEST_F(Email2SmimePeer, ReceivedSignaturesAsOpenSslReportsThem)
{
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque" : "detached");
        const std::string text = sign(m_alice, opaque, "alice@example.com");
        const std::string path = writeTemp("signed.eml", text);
        const bool opensslValid = openssl("smime -verify -CAfile " + m_root.certPem + " -in " +
                                          path + " -out /dev/null") == 0;
        RecordingLog log;
        std::unique_ptr<Email2> e = receive(text, false, log);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(opensslValid);
        EXPECT_EQ(e->getSignaturesValid(), opensslValid) << log.all();
        EXPECT_TRUE(e->getReceivedSigned());
        EXPECT_FALSE(e->getReceivedEncrypted());
        EXPECT_EQ(e->getSignerCerts().getSize(), 1);
        EXPECT_TRUE(log.has("I:A digitally signed email was received")) << log.all();
        EXPECT_TRUE(log.has("I:All signatures are valid")) << log.all();
        EXPECT_TRUE(log.has("from=alice@example.com")) << log.all();
        StringBuffer plain;
        EXPECT_TRUE(e->getPlainTextBody(plain));
        EXPECT_EQ(str(plain), "The signed and sealed text.\r\nSecond line.\r\n");
    }
    // Eve's chain is not trusted: OpenSSL and we both refuse it.
    const std::string text = sign(m_eve, false, "eve@example.com");
    const std::string path = writeTemp("eve.eml", text);
    EXPECT_NE(
        openssl("smime -verify -CAfile " + m_root.certPem + " -in " + path + " -out /dev/null"), 0);
    RecordingLog log;
    std::unique_ptr<Email2> e = receive(text, true, log);
    EXPECT_FALSE(e->getSignaturesValid());
    EXPECT_TRUE(log.has("E:Not all signatures were valid")) << log.all();
    EXPECT_EQ(registryCertCount(), 0) << "an untrusted signer's certificate is not stored";
}

TEST_F(Email2SmimePeer, ValidSignerCertificateIsStored)
{
    EXPECT_EQ(registryCertCount(), 0);
    RecordingLog log;
    std::unique_ptr<Email2> e = receive(sign(m_alice, true, "alice@example.com"), true, log);
    EXPECT_TRUE(e->getSignaturesValid()) << log.all();
    EXPECT_EQ(registryCertCount(), 1);
    // Signed by Alice but claiming to be from Bob: not valid, not stored again.
    RecordingLog log2;
    std::unique_ptr<Email2> f = receive(sign(m_alice, true, "bob@example.com"), true, log2);
    EXPECT_FALSE(f->getSignaturesValid());
}

TEST_F(Email2SmimePeer, ReceivedSignedAndEncrypted)
{
    const std::string signedText = sign(m_alice, true, "alice@example.com");
    const std::string inner =
        writeTemp("signed.eml", signedText.substr(signedText.find("MIME-Version")));
    const std::string text =
        smime("-encrypt -aes256 -from alice@example.com -subject Both " + m_bob.certPem, inner);
    RecordingLog log;
    std::unique_ptr<Email2> e = receive(text, false, log);
    EXPECT_TRUE(e->getReceivedSigned());
    EXPECT_TRUE(e->getReceivedEncrypted());
    EXPECT_TRUE(e->getDecrypted());
    EXPECT_TRUE(log.has("I:A signed and encrypted email was received")) << log.all();
    EXPECT_TRUE(log.has("I:All signatures are valid")) << log.all();
    EXPECT_TRUE(log.has("I:All data successfully decrypted")) << log.all();

    RecordingLog plainLog;
    std::unique_ptr<Email2> p = receive("Subject: plain\r\n\r\nbody\r\n", false, plainLog);
    EXPECT_FALSE(p->getReceivedSigned());
    EXPECT_FALSE(plainLog.hasPrefix("I:")) << plainLog.all();
    EXPECT_FALSE(plainLog.hasPrefix("E:")) << plainLog.all();
}

TEST_F(Email2SmimePeer, OurOpaqueAndDetachedSignaturesVerify)
{
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "opaque");
        std::unique_ptr<Email2> e = outgoing();
        e->addTo(nullptr, "bob@example.com");
        RecordingLog log;
        std::unique_ptr<Email2> s =
            detached ? e->createDetachedSigned(false, &log) : e->createOpaqueSigned(false, &log);
        ASSERT_NE(s, nullptr) << log.all();
        const std::string mime = render(*s);
        const std::string path = writeTemp("ours.eml", mime);
        const std::string out = writeTemp("content.out", "");
        std::string output;
        EXPECT_EQ(openssl("cms -verify -CAfile " + m_root.certPem + " -in " + path + " -out " + out,
                          &output),
                  0)
            << output << "\n"
            << mime;
        EXPECT_NE(readFileBytes(out).find("Secret text, caf=E9."), std::string::npos)
            << readFileBytes(out);
        if (detached) {
            EXPECT_EQ(field(*s, "X-Custom"), "moves out");
            EXPECT_FALSE(e->getHeader().hasField("X-Custom"));
            EXPECT_EQ(str(s->contentType()), "multipart/signed");
            ASSERT_EQ(s->getNumParts(), 2);
            // A text body signs with its two content fields only.
            EXPECT_EQ(fieldNames(*s->getPart(0)), "Content-Type,Content-Transfer-Encoding");
            EXPECT_EQ(str(s->getPart(1)->contentType()), "application/x-pkcs7-signature");
            StringBuffer name;
            s->getPart(1)->getAttachmentFilename(name);
            EXPECT_EQ(str(name), "smime.p7s");
        } else {
            EXPECT_EQ(str(s->contentType()), "application/x-pkcs7-mime");
            EXPECT_NE(field(*s, "Content-Type").find("smime-type=signed-data"), std::string::npos);
            EXPECT_EQ(field(*s, "Subject"), "Secured");
        }
        // And we read our own form back as validly signed.
        RecordingLog back;
        std::unique_ptr<Email2> r = receive(mime, false, back);
        EXPECT_TRUE(r->getSignaturesValid()) << back.all();
    }
    std::unique_ptr<Email2> nobody = Email2::createNewEmail();
    RecordingLog log;
    EXPECT_EQ(nobody->createOpaqueSigned(false, &log), nullptr);
    EXPECT_TRUE(log.has("E:Failed to find certificate for digital signature"));
    EXPECT_TRUE(log.has("certificate_email_address="));
}

TEST_F(Email2SmimePeer, EncryptedForEveryRecipient)
{
    std::unique_ptr<Email2> e = outgoing();
    e->addCc(nullptr, "bob@example.com");
    e->setEncryptForSender(true);
    RecordingLog log;
    std::unique_ptr<Email2> enc = e->createEncrypted(&log);
    ASSERT_NE(enc, nullptr) << log.all();
    EXPECT_EQ(str(enc->contentType()), "application/x-pkcs7-mime");
    EXPECT_EQ(field(*enc, "Content-Type").find("smime-type"), std::string::npos);
    EXPECT_EQ(enc->getNumCc(), 1);
    const std::string path = writeTemp("enc.eml", render(*enc));
    for (const Party* p : {&m_bob, &m_alice}) {
        const std::string out = writeTemp("dec.out", "");
        std::string output;
        EXPECT_EQ(openssl("cms -decrypt -recip " + p->certPem + " -inkey " + p->keyPem + " -in " +
                              path + " -out " + out,
                          &output),
                  0)
            << output;
        EXPECT_NE(readFileBytes(out).find("Subject: Secured"), std::string::npos);
    }
    std::unique_ptr<Email2> f = outgoing();
    f->addTo(nullptr, "bob@example.com");
    f->addBcc(nullptr, "nocert@example.com");
    RecordingLog flog;
    EXPECT_EQ(f->createEncrypted(&flog), nullptr);
    EXPECT_TRUE(flog.has("E:Failed to find certificate for encryption"));
    EXPECT_TRUE(flog.has("certificate_email_address=nocert@example.com")) << flog.all();
}
