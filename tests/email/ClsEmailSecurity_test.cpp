// The Email object's security settings, results and body encryption: what the members store in
// the engine, what they refuse and log, that returned certificates are new objects, that a Csp's
// choices are copied, and that body encryption round-trips, refuses a wrong password without
// change and never logs the password.
#include "ClsEmailTestUtil.h"
#include "EmailTestUtil.h"

#include <varnock/crypto/ClsCSP.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/XString.h>

#include <support/BufferText.h>
#include <support/CertFactory.h>
#include <support/CryptoEnv.h>
#include <support/LogText.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// Passes the certificate on as PEM text. A failed load is reported here but the object is still
// returned, so later failures in the same test may stem from this one.
std::unique_ptr<ClsCert> certNamed(const std::string& cn)
{
    CertPtr made = makeCert(simpleSpec(cn));
    std::unique_ptr<ClsCert> cert(new ClsCert());
    XString pem = xstr(made->pem);
    EXPECT_TRUE(cert->LoadFromBase64X(pem));
    return cert;
}

std::string cnOf(ClsCert& cert)
{
    XString cn;
    cert.get_SubjectCNX(cn);
    return cn.getUtf8();
}

// The two parts differ in transfer encoding on purpose of the body encryption test: it looks for
// the quoted-printable of the HTML part in the encrypted text and needs both phrases to be
// readable beforehand.
const char kTwoBodies[] = "From: a@example.com\r\n"
                          "Subject: Two bodies\r\n"
                          "MIME-Version: 1.0\r\n"
                          "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
                          "\r\n"
                          "--b1\r\n"
                          "Content-Type: text/plain; charset=us-ascii\r\n"
                          "Content-Transfer-Encoding: 7bit\r\n"
                          "\r\n"
                          "Plain words.\r\n"
                          "--b1\r\n"
                          "Content-Type: text/html; charset=us-ascii\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n"
                          "\r\n"
                          "<p>Html words.</p>\r\n"
                          "--b1--\r\n";

// Key containers and stores of each test live in fresh directories.
class ClsEmailSecurity : public CryptoEnvTest {};

} // namespace

// Each flag is read back through the object and through the engine. They are also set in opposite
// directions: at the end encrypted is on and signed is off, so a setter that touched the other
// flag would show.
TEST_F(ClsEmailSecurity, SendFlagsAreTheEngines)
{
    ClsEmail e;
    EXPECT_FALSE(e.get_SendSigned());
    EXPECT_FALSE(e.get_SendEncrypted());
    e.put_SendSigned(true);
    EXPECT_TRUE(e.get_SendSigned());
    EXPECT_TRUE(e.getEmail2()->getSendSigned());
    EXPECT_FALSE(e.get_SendEncrypted());
    e.put_SendEncrypted(true);
    e.put_SendSigned(false);
    EXPECT_TRUE(e.getEmail2()->getSendEncrypted());
    EXPECT_FALSE(e.getEmail2()->getSendSigned());
}

TEST_F(ClsEmailSecurity, CertificatesAreStoredAsTextAndReturnedAsNewObjects)
{
    std::unique_ptr<ClsCert> signer = certNamed("Signer One");
    std::unique_ptr<ClsCert> recipient = certNamed("Recipient Two");
    ClsEmail e;
    // With nothing set both getters return null, but they differ in the log: the missing
    // encryption certificate is no error, the missing signing certificate is reported. The log is
    // read right after each call because it holds what the last call left.
    EXPECT_EQ(e.GetEncryptCert(), nullptr);
    // "rror" matches both "Error" and "error".
    EXPECT_EQ(logOf(e).find("rror"), std::string::npos) << logOf(e);
    EXPECT_EQ(e.GetSigningCert(), nullptr);
    EXPECT_NE(logOf(e).find("No signing certificate has been set for this email."),
              std::string::npos);

    ASSERT_TRUE(e.SetSigningCert(signer.get())) << logOf(e);
    ASSERT_TRUE(e.SetEncryptCert(recipient.get())) << logOf(e);
    // What the engine keeps is the same text that GetEncoded gives, which is why the certificate
    // object can be dropped below.
    StringBuffer encoded;
    signer->GetEncoded(encoded);
    EXPECT_EQ(str(e.getEmail2()->getSigningCertText()), str(encoded));
    // The object itself is not kept: it may go.
    signer.reset();
    // The caller owns each returned object. Both are held at once, so that their addresses can be
    // compared; if the first were freed earlier, the second might be given the same address.
    std::unique_ptr<ClsCert> first(e.GetSigningCert());
    std::unique_ptr<ClsCert> second(e.GetSigningCert());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(cnOf(*first), "Signer One");
    EXPECT_EQ(cnOf(*second), "Signer One");
    // The two settings hold different names, so a getter that read the wrong one would be caught.
    std::unique_ptr<ClsCert> enc(e.GetEncryptCert());
    ASSERT_TRUE(enc);
    EXPECT_EQ(cnOf(*enc), "Recipient Two");
}

TEST_F(ClsEmailSecurity, MissingOrEmptyCertificatesAreRefusedWithoutChange)
{
    // The same certificate goes into both settings, so one saved text is enough to check both at
    // the end.
    std::unique_ptr<ClsCert> kept = certNamed("Kept");
    ClsEmail e;
    ASSERT_TRUE(e.SetSigningCert(kept.get()));
    ASSERT_TRUE(e.SetEncryptCert(kept.get()));
    const std::string before = str(e.getEmail2()->getSigningCertText());
    using Setter = bool (ClsEmail::*)(ClsCert*);
    // Member pointers let both setters run through the same refusals: a null pointer, then a
    // certificate object into which nothing was loaded. Each refusal has its own message.
    for (Setter set : {&ClsEmail::SetSigningCert, &ClsEmail::SetEncryptCert}) {
        EXPECT_FALSE((e.*set)(nullptr));
        EXPECT_NE(logOf(e).find("NULL parameter"), std::string::npos) << logOf(e);
        ClsCert empty;
        EXPECT_FALSE((e.*set)(&empty));
        EXPECT_NE(logOf(e).find("Certificate is empty."), std::string::npos) << logOf(e);
    }
    // Compared after all four refused calls, so a setter that cleared its value before checking
    // the argument would fail here.
    EXPECT_EQ(str(e.getEmail2()->getSigningCertText()), before);
    EXPECT_EQ(str(e.getEmail2()->getEncryptCertText()), before);
}

TEST_F(ClsEmailSecurity, CspChoicesAreCopiedNotReferenced)
{
    ClsEmail e;
    // The message is spelled "Null parameter" here and "NULL parameter" by the certificate
    // setters. The search is case-sensitive, so the two are not interchangeable.
    EXPECT_FALSE(e.SetCSP(nullptr));
    EXPECT_NE(logOf(e).find("Null parameter"), std::string::npos);
    // The refused call must leave the settings as they were, with no provider name.
    EXPECT_EQ(e.getEmail2()->getCryptoSettings().providerName.getSize(), 0u);

    ClsCSP csp;
    XString hash = xstr("SHA-1");
    ASSERT_NE(csp.SetHashAlgorithmX(hash), 0);
    XString cipher = xstr("3DES");
    ASSERT_NE(csp.SetEncryptAlgorithmX(cipher), 0);
    // Read before the Csp is handed over and kept as separate strings. The provider name is needed
    // again at the end, when the Csp itself no longer has it.
    XString provider, container;
    csp.get_ProviderNameX(provider);
    csp.get_KeyContainerNameX(container);
    ASSERT_TRUE(e.SetCSP(&csp));
    const CryptoSettings& s = e.getEmail2()->getCryptoSettings();
    EXPECT_EQ(s.inUse, 1);
    EXPECT_EQ(str(s.providerName), provider.getUtf8());
    EXPECT_EQ(str(s.containerName), container.getUtf8());
    EXPECT_EQ(str(s.hashAlgName), "SHA-1");
    EXPECT_EQ(s.hashAlgId, static_cast<u32>(csp.get_HashAlgorithmID()));
    EXPECT_EQ(s.hashNumBits, csp.get_HashNumBits());
    EXPECT_EQ(str(s.encryptAlgName), "3DES");
    EXPECT_EQ(s.encryptNumBits, csp.get_EncryptNumBits());

    // The Csp now says MD5 and another provider. Settings that pointed back to it would follow;
    // the copied ones must still say SHA-1 and the first provider.
    XString other = xstr("MD5");
    ASSERT_NE(csp.SetHashAlgorithmX(other), 0);
    XString otherProvider = xstr("Microsoft Base Cryptographic Provider v1.0");
    csp.put_ProviderNameX(otherProvider);
    EXPECT_EQ(str(s.hashAlgName), "SHA-1");
    EXPECT_EQ(str(s.providerName), provider.getUtf8());
}

TEST_F(ClsEmailSecurity, ANewEmailCarriesNoReceivedSecurity)
{
    ClsEmail e;
    EXPECT_FALSE(e.get_ReceivedSigned());
    EXPECT_FALSE(e.get_ReceivedEncrypted());
    // False here does not mean that a check failed: with no security received, both the signature
    // and the decryption result are simply off.
    EXPECT_FALSE(e.get_SignaturesValid());
    EXPECT_FALSE(e.get_Decrypted());
    // Filled beforehand, so that the test tells a getter that empties its output from one that
    // leaves it untouched.
    XString by = xstr("stale");
    e.get_SignedByX(by);
    EXPECT_TRUE(by.isEmpty());
    by = xstr("stale");
    e.get_EncryptedByX(by);
    EXPECT_TRUE(by.isEmpty());
    EXPECT_EQ(e.GetSignedByCert(), nullptr);
    // Having no signer is an ordinary answer, so null comes back without an error in the log. The
    // same holds for the encrypter below.
    EXPECT_EQ(logOf(e).find("rror"), std::string::npos) << logOf(e);
    EXPECT_EQ(e.GetEncryptedByCert(), nullptr);
    EXPECT_EQ(logOf(e).find("rror"), std::string::npos) << logOf(e);
}

TEST_F(ClsEmailSecurity, BodyEncryptionRoundTripsAndNeverLogsThePassword)
{
    // Contains a character outside ASCII, as two UTF-8 bytes, so the password's conversion is
    // exercised along with the encryption.
    const std::string password = "p\xC3\xA4ss-W0rd";
    std::unique_ptr<ClsEmail> e = wrap(kTwoBodies);
    const std::string before = render(*e->getEmail2());
    XString pw = xstr(password);
    ASSERT_TRUE(e->AesEncryptX(pw)) << logOf(*e);
    EXPECT_EQ(logOf(*e).find(password), std::string::npos);
    const std::string encrypted = render(*e->getEmail2());
    EXPECT_EQ(encrypted.find("Plain words."), std::string::npos);
    EXPECT_EQ(encrypted.find("Html words."), std::string::npos);
    // The encrypted part needs a transfer encoding of its own, so the former one is noted in this
    // header. Without it the original form could not be restored exactly.
    EXPECT_NE(encrypted.find("x-original-encoding: quoted-printable"), std::string::npos)
        << encrypted;

    // Has to come before the right password, while the bodies are still encrypted. The log is
    // searched for the wrong password as well, since a refused one must not be written down
    // either.
    XString wrong = xstr("pass-W0rd");
    EXPECT_FALSE(e->AesDecryptX(wrong));
    EXPECT_EQ(logOf(*e).find("pass-W0rd"), std::string::npos) << logOf(*e);
    EXPECT_NE(logOf(*e).find("nothing was changed"), std::string::npos) << logOf(*e);
    // The whole message is compared, so neither a body nor a header field may have changed in the
    // failed attempt.
    EXPECT_EQ(render(*e->getEmail2()), encrypted);

    ASSERT_TRUE(e->AesDecryptX(pw)) << logOf(*e);
    EXPECT_EQ(logOf(*e).find(password), std::string::npos);
    // Equal to the rendering taken before encryption, which covers header fields and transfer
    // encodings as well as the two texts.
    EXPECT_EQ(render(*e->getEmail2()), before);
}
