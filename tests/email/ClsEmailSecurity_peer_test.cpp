// The Email object's security settings against OpenSSL's cms command: the certificates and
// provider choices set on the object are the ones the engine's signed and encrypted forms use,
// those forms verify and open in OpenSSL under SHA-256 (micalg "sha-256") and AES-256-CBC unless
// a Csp names another algorithm; and what OpenSSL signs and encrypts is reported by the results
// members after loading with unwrapping.
#include "EmailTestUtil.h"

#include <varnock/crypto/ClsCSP.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/XString.h>

#include <support/BufferText.h>
#include <support/LogText.h>
#include <support/RecordingLog.h>
#include <support/SmimeEnv.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// A complete MIME entity with its own header and CRLF line ends. What follows the blank line is
// the body that the results test expects back after unwrapping, so the two texts must change
// together.
const std::string kContent = "Content-Type: text/plain; charset=us-ascii\r\n\r\nThe signed "
                             "and sealed text.\r\nSecond line.\r\n";

// The std::string return copies the text before the local XString goes away.
std::string cnOf(ClsCert& cert)
{
    XString cn;
    cert.get_SubjectCNX(cn);
    return cn.getUtf8();
}

class ClsEmailSecurityPeer : public MailPartiesTest {
protected:
    void SetUp() override
    {
        MailPartiesTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // lines below would build certificates from parties that were not set up.
        if (HasFatalFailure()) return;
        // Alice's certificate has to sign, which takes a private key; Bob's has to receive, for
        // which the public key in the certificate is enough. Hence the two different helpers.
        m_aliceCert.reset(new ClsCert(storedCertOf(m_alice).release(), false));
        m_bobCert.reset(new ClsCert(certOf(m_bob).release(), false));
        m_contentPath = writeTemp("content.txt", kContent);
    }

    // An e-mail from Alice to Carol, for whom no store holds a certificate: only certificates
    // set on the object can sign or encrypt it.
    static std::unique_ptr<ClsEmail> outgoing()
    {
        // The tests look for this subject and body in what OpenSSL verified or decrypted, so a
        // change here has to be followed there.
        std::unique_ptr<Email2> e = Email2::createNewEmail();
        e->setFrom("Alice <alice@example.com>");
        e->addTo("Carol", "carol@example.com");
        e->setHeaderField("Subject", "Secured");
        e->setBody(bytes("Secret text.\r\n"), false);
        return std::unique_ptr<ClsEmail>(new ClsEmail(std::move(e)));
    }

    // Returns the exit code of the openssl command, 0 for success. Each call writes its input
    // under the same name, so a text is meant for one call and has to be passed again for the
    // next.
    int cms(const std::string& args, const std::string& text, std::string* out = nullptr)
    {
        const std::string in = writeTemp("cms-in.eml", text);
        return openssl("cms " + args + " -in " + in, out);
    }

    std::string cmsPrint(const std::string& text)
    {
        std::string out;
        // EXPECT and not ASSERT, since an ASSERT cannot be used in a function that returns a
        // value. After a failure the caller still gets the output and its own search then reports
        // what is lacking.
        EXPECT_EQ(cms("-cmsout -print", text, &out), 0) << out;
        return out;
    }

    // OpenSSL's verdict; *content receives the content it verified.
    bool opensslVerifies(const std::string& text, std::string* content)
    {
        // The signer's chain has to end at the root given with -CAfile, so an intact signature by
        // someone outside that root fails too. The output file is read whatever the exit code was;
        // *content counts only when the result is true.
        const std::string outPath = m_dir.file("verified.txt");
        std::string output;
        const int rc = cms("-verify -CAfile " + m_root.certPem + " -out " + outPath, text, &output);
        *content = readFileBytes(outPath);
        return rc == 0;
    }

    // The log records while the engine loads and unwraps the text, so a failed expectation can
    // print what happened there. The returned object takes over the engine.
    std::unique_ptr<ClsEmail> receive(const std::string& text, RecordingLog& log)
    {
        StringBuffer t(text.data(), static_cast<unsigned>(text.size()));
        return std::unique_ptr<ClsEmail>(
            new ClsEmail(Email2::createFromMimeText(t, true, false, &log)));
    }

    // Null until SetUp has run. The tests lend these to the setters as raw pointers; the fixture
    // keeps ownership.
    std::unique_ptr<ClsCert> m_aliceCert, m_bobCert;
    std::string m_contentPath;
};

} // namespace

TEST_F(ClsEmailSecurityPeer, SignedFormsVerifyUnderSha256WithTheCertificateSet)
{
    // Each pass starts from a new e-mail, so no setting or changed header of the detached pass
    // reaches the opaque one.
    for (bool detached : {true, false}) {
        SCOPED_TRACE(detached ? "detached" : "opaque");
        std::unique_ptr<ClsEmail> email = outgoing();
        // The From address names nobody in the stores: the certificate set here must sign.
        email->getEmail2()->setFrom("Alice <alice@elsewhere.example>");
        ASSERT_TRUE(email->SetSigningCert(m_aliceCert.get())) << textLogOf(*email->getLog());
        email->put_SendSigned(true);
        EXPECT_TRUE(email->get_SendSigned());
        RecordingLog log;
        // The signed form is requested straight from the engine, so the test needs no mail server.
        Email2& e = *email->getEmail2();
        std::unique_ptr<Email2> s =
            detached ? e.createDetachedSigned(false, &log) : e.createOpaqueSigned(false, &log);
        ASSERT_NE(s, nullptr) << log.all();
        // Rendered once, so that the verification and the printed structure speak of the same
        // bytes.
        const std::string text = render(*s);
        std::string content;
        EXPECT_TRUE(opensslVerifies(text, &content)) << text;
        // A detached signature has the text beside it, an opaque one has it inside the CMS
        // structure. Looking in what OpenSSL wrote out covers both with one check.
        EXPECT_NE(content.find("Secret text."), std::string::npos) << content;
        const std::string printed = cmsPrint(text);
        EXPECT_NE(printed.find("sha256"), std::string::npos) << printed;
        // The dump includes the certificates in the structure, so a test certificate that is
        // itself signed with SHA-1 would also fail here.
        EXPECT_EQ(printed.find("sha1"), std::string::npos) << printed;
        // micalg is a parameter of multipart/signed. The opaque form is a single part and has no
        // use for it.
        if (detached) {
            EXPECT_NE(field(*s, "Content-Type").find("micalg=sha-256"), std::string::npos)
                << field(*s, "Content-Type");
        }
    }
}

TEST_F(ClsEmailSecurityPeer, AlgorithmsNamedThroughACspAreUsed)
{
    ClsCSP csp;
    XString hash = xstr("SHA-1");
    // A result of 0 would mean that the name was not taken, and the checks below would then say
    // nothing about the Csp.
    ASSERT_NE(csp.SetHashAlgorithmX(hash), 0);
    XString cipher = xstr("3DES");
    ASSERT_NE(csp.SetEncryptAlgorithmX(cipher), 0);

    std::unique_ptr<ClsEmail> email = outgoing();
    ASSERT_TRUE(email->SetCSP(&csp));
    ASSERT_TRUE(email->SetSigningCert(m_aliceCert.get()));
    ASSERT_TRUE(email->SetEncryptCert(m_bobCert.get()));
    RecordingLog log;
    // Signing and encrypting each make a new e-mail from the same unsigned one, so the encrypted
    // form below does not contain this signature.
    std::unique_ptr<Email2> s = email->getEmail2()->createDetachedSigned(false, &log);
    ASSERT_NE(s, nullptr) << log.all();
    EXPECT_NE(field(*s, "Content-Type").find("micalg=sha-1"), std::string::npos)
        << field(*s, "Content-Type");
    const std::string signedText = render(*s);
    std::string content;
    EXPECT_TRUE(opensslVerifies(signedText, &content));
    // OpenSSL prints the digest as "sha1", while the header parameter above spells it "sha-1";
    // each check needs its own spelling.
    EXPECT_NE(cmsPrint(signedText).find("sha1"), std::string::npos);

    std::unique_ptr<Email2> enc = email->getEmail2()->createEncrypted(&log);
    ASSERT_NE(enc, nullptr) << log.all();
    // des-ede3-cbc is OpenSSL's name for what the Csp was given as 3DES.
    EXPECT_NE(cmsPrint(render(*enc)).find("des-ede3-cbc"), std::string::npos);
}

TEST_F(ClsEmailSecurityPeer, EncryptedFormOpensForTheCertificateSetUnderAes256)
{
    std::unique_ptr<ClsEmail> email = outgoing();
    ASSERT_TRUE(email->SetEncryptCert(m_bobCert.get())) << textLogOf(*email->getLog());
    email->put_SendEncrypted(true);
    EXPECT_TRUE(email->get_SendEncrypted());
    RecordingLog log;
    std::unique_ptr<Email2> enc = email->getEmail2()->createEncrypted(&log);
    ASSERT_NE(enc, nullptr) << log.all();
    // The log line shows which way the certificate was found. A successful decryption alone would
    // not tell a certificate set on the object from one looked up elsewhere.
    EXPECT_TRUE(log.has("I:Using explicit certificate.")) << log.all();
    const std::string text = render(*enc);
    const std::string outPath = m_dir.file("decrypted.eml");
    std::string output;
    ASSERT_EQ(
        cms("-decrypt -recip " + m_bob.certPem + " -inkey " + m_bob.keyPem + " -out " + outPath,
            text, &output),
        0)
        << output;
    // The subject in the decrypted file shows that the message's own header is inside the
    // encrypted part, not just its body.
    EXPECT_NE(readFileBytes(outPath).find("Subject: Secured"), std::string::npos);
    EXPECT_NE(cmsPrint(text).find("aes-256-cbc"), std::string::npos);
    // The counter-check: Alice is not a recipient, so her certificate and key must not open the
    // message and openssl has to exit with an error.
    EXPECT_NE(cms("-decrypt -recip " + m_alice.certPem + " -inkey " + m_alice.keyPem, text), 0);
}

TEST_F(ClsEmailSecurityPeer, ResultsOfWhatOpenSslSignedAndEncrypted)
{
    // One row is an openssl command and what the loaded e-mail must report. The two names are
    // common names; an empty one means that nobody is expected and that the matching certificate
    // getter returns null.
    struct Case {
        const char* name;
        std::string args;
        bool isSigned, isEncrypted, valid;
        const char* signedBy;
        const char* encryptedBy;
    };
    // Starts with a space because it is appended to the command word. With -from, -subject and -to
    // openssl writes these mail headers ahead of the MIME header.
    const std::string signer = " -signer " + m_alice.certPem + " -inkey " + m_alice.keyPem +
                               " -from alice@example.com -subject Results -to bob@example.com";
    // Two rows are worth noting. The encrypted one has no signature, yet SignaturesValid is
    // expected to be true; Eve's is false, yet she is still named as the signer and her
    // certificate is handed out.
    const Case cases[] = {
        {"detached signed", "-sign" + signer, true, false, true, "Alice", ""},
        {"opaque signed", "-sign -nodetach" + signer, true, false, true, "Alice", ""},
        {"encrypted", "-encrypt -aes256 -from alice@example.com -subject Results " + m_bob.certPem,
         false, true, true, "", "Bob"},
        {"untrusted signer",
         "-sign -signer " + m_eve.certPem + " -inkey " + m_eve.keyPem + " -from eve@example.com",
         true, false, false, "Eve", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        std::unique_ptr<ClsEmail> email = receive(smime(c.args, m_contentPath), log);
        EXPECT_EQ(email->get_ReceivedSigned(), c.isSigned) << log.all();
        EXPECT_EQ(email->get_ReceivedEncrypted(), c.isEncrypted);
        EXPECT_EQ(email->get_SignaturesValid(), c.valid) << log.all();
        // Decrypted means that nothing was left undecrypted.
        EXPECT_TRUE(email->get_Decrypted());
        // The same string serves both getters, so the second must overwrite it: in the detached
        // row it holds "Alice" before the call and has to be empty after it.
        XString by;
        email->get_SignedByX(by);
        EXPECT_EQ(std::string(by.getUtf8()), c.signedBy);
        email->get_EncryptedByX(by);
        EXPECT_EQ(std::string(by.getUtf8()), c.encryptedBy);

        // The caller owns the returned certificate. It must be null exactly when the row names
        // nobody, and the name is compared only when there is an object to ask.
        std::unique_ptr<ClsCert> signerCert(email->GetSignedByCert());
        EXPECT_EQ(signerCert != nullptr, *c.signedBy != '\0');
        if (signerCert) {
            EXPECT_EQ(cnOf(*signerCert), c.signedBy);
        }
        std::unique_ptr<ClsCert> encrypterCert(email->GetEncryptedByCert());
        EXPECT_EQ(encrypterCert != nullptr, *c.encryptedBy != '\0');
        if (encrypterCert) {
            EXPECT_EQ(cnOf(*encrypterCert), c.encryptedBy);
        }
        if (c.isSigned || c.isEncrypted) {
            StringBuffer body;
            EXPECT_TRUE(email->getEmail2()->getPlainTextBody(body));
            // The body must come out the same for Eve's message too: a signature that is not valid
            // does not withhold the text.
            EXPECT_EQ(str(body), "The signed and sealed text.\r\nSecond line.\r\n");
        }
    }
}
