// S/MIME unwrapping of messages OpenSSL makes at test time with keys made at test time: signed
// detached and opaque, encrypted, encrypted then signed, signed then encrypted; the counts and
// the validity are those OpenSSL gives. Signatures are valid only from a trusted chain whose
// signer certificate names the From address, and a message cannot claim results itself.
#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CertificateStore.h>
#include <varnock/mime/MimeMessage2.h>

#include <support/RecordingLog.h>
#include <support/SmimeEnv.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// A complete MIME entity with its own header, not just text. After unwrapping, the header shows up
// as the content type of the message and only the text after the blank line as its body.
const std::string kContent = "Content-Type: text/plain; charset=us-ascii\r\n\r\nThe signed "
                             "and sealed text.\r\nSecond line.\r\n";

// Collects the results of one unwrapping. The counts start at -1, so a count that was not filled
// in cannot pass for zero. Each check uses a fresh object, because log lines and certificates of
// an earlier run would blur the result.
struct Report {
    bool any = false;
    bool signaturesValid = false;
    bool decryptedOk = false;
    int numSigned = -1;
    int numEncrypted = -1;
    OwnedPtrArray<Certificate> signers;
    OwnedPtrArray<Certificate> decryptCerts;
    RecordingLog log;
};

std::string bodyOf(const MimeMessage2& m)
{
    return std::string(reinterpret_cast<const char*>(m.getBodyData().getData2()),
                       m.getBodyData().getSize());
}

// The tests give the parties fixed roles: Alice signs under the trusted root, Bob's key is
// available for decryption, and Eve has neither a trusted chain nor a key that can be found.
class MimeSmimePeer : public MailPartiesTest {
protected:
    void SetUp() override
    {
        MailPartiesTest::SetUp();
        // A fatal failure in the base setup only returns from that function, so it has to be
        // checked before the test files are written.
        if (HasFatalFailure()) return;
        m_contentPath = writeTemp("content.txt", kContent);
    }

    // Takes the path of the content, not the content itself. With opaque set, the text is wrapped
    // inside the signature; otherwise it stays readable as the first part of multipart/signed. The
    // sender is passed separately from the signer so that a test can make the two disagree.
    std::string sign(const Party& signer, const std::string& in, bool opaque,
                     const std::string& from)
    {
        return smime("-sign -signer " + signer.certPem + " -inkey " + signer.keyPem +
                         (opaque ? " -nodetach" : "") + " -from " + from +
                         " -subject Unwrapped -to bob@example.com",
                     in);
    }

    // Only the recipient's certificate is needed, so a message can be made for Eve too. The
    // certificate comes last because openssl takes recipients as arguments after the options.
    std::string encrypt(const Party& to, const std::string& in, const std::string& from)
    {
        return smime("-encrypt -aes256 -from " + from + " -subject Unwrapped " + to.certPem, in);
    }

    // OpenSSL's own verdict on a signed message.
    bool opensslVerifies(const std::string& message)
    {
        const std::string in = writeTemp("verify.eml", message);
        // Exit status 0 means that the signature fits and its chain leads to the given root. The
        // From address is not part of this verdict.
        return openssl("smime -verify -CAfile " + m_root.certPem + " -in " + in +
                       " -out /dev/null") == 0;
    }

    // Loads and unwraps in place, so m is afterwards the inner message if unwrapping succeeded. A
    // failed load returns only from this helper and leaves the counts at -1, which the callers'
    // checks then report.
    void unwrap(MimeMessage2& m, const std::string& text, Report& r)
    {
        ASSERT_TRUE(m.loadMimeBytes(text.data(), static_cast<u32>(text.size()), &r.log));
        m.unwrapSecurity(r.any, r.signaturesValid, r.decryptedOk, r.numSigned, r.numEncrypted,
                         nullptr, nullptr, r.signers, r.decryptCerts, nullptr, &r.log);
    }

    std::string m_contentPath;
};

} // namespace

TEST_F(MimeSmimePeer, SignedDetachedAndOpaque)
{
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque" : "detached");
        const std::string text = sign(m_alice, m_contentPath, opaque, "alice@example.com");
        // Confirms that the generated message is good, so a failure below points to the unwrapping
        // and not to the input.
        EXPECT_TRUE(opensslVerifies(text));
        MimeMessage2 m;
        Report r;
        unwrap(m, text, r);
        EXPECT_TRUE(r.any);
        EXPECT_TRUE(r.signaturesValid) << r.log.all();
        EXPECT_EQ(r.numSigned, 1);
        EXPECT_EQ(r.numEncrypted, 0);
        EXPECT_EQ(r.signers.getSize(), 1);
        // The node has taken over the content itself: the two parts of the detached form are gone,
        // yet the subject of the outer header is still there.
        EXPECT_STREQ(m.getContentTypeStr(), "text/plain");
        EXPECT_EQ(m.getNumParts(), 0);
        EXPECT_EQ(bodyOf(m), "The signed and sealed text.\r\nSecond line.\r\n");
        StringBuffer subject;
        m.getHeaderField("subject", subject);
        EXPECT_STREQ(subject.getString(), "Unwrapped");
        EXPECT_TRUE(r.log.has("signature_cert_subject=Alice")) << r.log.all();
    }
}

TEST_F(MimeSmimePeer, TamperedUntrustedAndForeignSignersAreNotValid)
{
    struct Case {
        const char* name;
        std::string text;
        const char* logged;
    };
    std::string tampered = sign(m_alice, m_contentPath, false, "alice@example.com");
    // Changes one letter and keeps the length of 12, so the structure stays intact and only the
    // digest differs. This works because the detached form leaves the text readable.
    tampered.replace(tampered.find("Second line."), 12, "Second lime.");
    const Case cases[] = {
        {"tampered", tampered, "E:Failed to verify detached digital signature"},
        {"untrusted chain", sign(m_eve, m_contentPath, false, "eve@example.com"),
         "E:Failed to verify detached digital signature"},
        {"signer is not the sender", sign(m_alice, m_contentPath, false, "mallory@example.com"),
         "E:Signer certificate does not match the From address"},
        {"opaque, signer is not the sender",
         sign(m_alice, m_contentPath, true, "mallory@example.com"),
         "E:Signer certificate does not match the From address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MimeMessage2 m;
        Report r;
        unwrap(m, c.text, r);
        EXPECT_FALSE(r.signaturesValid);
        // The count covers signatures found, not signatures that hold, so it is 1 in each failing
        // case as well.
        EXPECT_EQ(r.numSigned, 1);
        EXPECT_TRUE(r.log.has(c.logged)) << r.log.all();
    }
    EXPECT_FALSE(opensslVerifies(tampered));
    // Index 1 is the untrusted chain, so the order of the table matters here. The rows with a
    // foreign sender are not checked this way, since OpenSSL does not compare addresses.
    EXPECT_FALSE(opensslVerifies(cases[1].text));

    // A tampered detached signature leaves the node as it was.
    MimeMessage2 m;
    Report r;
    unwrap(m, tampered, r);
    EXPECT_TRUE(m.isMultipartSigned());
    EXPECT_EQ(m.getNumParts(), 2);
}

TEST_F(MimeSmimePeer, EncryptedAndNestedLayers)
{
    // Encrypted to Bob.
    {
        MimeMessage2 m;
        Report r;
        unwrap(m, encrypt(m_bob, m_contentPath, "alice@example.com"), r);
        EXPECT_TRUE(r.decryptedOk) << r.log.all();
        EXPECT_EQ(r.numEncrypted, 1);
        EXPECT_EQ(r.numSigned, 0);
        EXPECT_EQ(r.decryptCerts.getSize(), 1);
        EXPECT_EQ(bodyOf(m), "The signed and sealed text.\r\nSecond line.\r\n");
    }
    // Encrypted, then signed (detached): the signature covers the enveloped part.
    {
        // Cutting at MIME-Version drops the mail fields in front of it, which leaves only the
        // enveloped entity to be signed. One unwrap call then has to remove both layers.
        const std::string encrypted = encrypt(m_bob, m_contentPath, "alice@example.com");
        const std::string inner =
            writeTemp("inner.eml", encrypted.substr(encrypted.find("MIME-Version")));
        const std::string text = sign(m_alice, inner, false, "alice@example.com");
        EXPECT_TRUE(opensslVerifies(text));
        MimeMessage2 m;
        Report r;
        unwrap(m, text, r);
        EXPECT_TRUE(r.signaturesValid) << r.log.all();
        EXPECT_TRUE(r.decryptedOk) << r.log.all();
        EXPECT_EQ(r.numSigned, 1);
        EXPECT_EQ(r.numEncrypted, 1);
        EXPECT_EQ(bodyOf(m), "The signed and sealed text.\r\nSecond line.\r\n");
    }
    // Signed (opaque), then encrypted.
    {
        // The inner message loses its From line in the cut, so the signer can only be matched
        // against the From address of the outer, encrypted message.
        const std::string signedText = sign(m_alice, m_contentPath, true, "alice@example.com");
        const std::string inner =
            writeTemp("signed.eml", signedText.substr(signedText.find("MIME-Version")));
        MimeMessage2 m;
        Report r;
        unwrap(m, encrypt(m_bob, inner, "alice@example.com"), r);
        EXPECT_TRUE(r.signaturesValid) << r.log.all();
        EXPECT_TRUE(r.decryptedOk);
        EXPECT_EQ(r.numSigned, 1);
        EXPECT_EQ(r.numEncrypted, 1);
        EXPECT_EQ(bodyOf(m), "The signed and sealed text.\r\nSecond line.\r\n");
    }
    // Encrypted to Eve, whose key is not here.
    {
        MimeMessage2 m;
        Report r;
        unwrap(m, encrypt(m_eve, m_contentPath, "alice@example.com"), r);
        EXPECT_FALSE(r.decryptedOk);
        // As with signatures, the layer is counted even though it could not be opened.
        EXPECT_EQ(r.numEncrypted, 1);
        EXPECT_TRUE(r.log.has("E:Failed to decrypt message")) << r.log.all();
    }
}

TEST_F(MimeSmimePeer, ClaimedResultsStructureAndForwardedLayers)
{
    // A plain message cannot claim results of its own.
    MimeMessage2 plain;
    Report r;
    unwrap(plain,
           "From: alice@example.com\r\nX-SignaturesValid: yes\r\nX-Decrypted: yes\r\n"
           "X-NumPartsSigned: 1\r\nX-NumPartsEncrypted: 1\r\nContent-Type: text/plain\r\n\r\nhi",
           r);
    EXPECT_FALSE(r.any);
    // These fields came in with the message, and after unwrapping none of them is left, so a
    // reader cannot mistake them for real results.
    for (const char* f :
         {"X-SignaturesValid", "X-Decrypted", "X-NumPartsSigned", "X-NumPartsEncrypted"})
        EXPECT_FALSE(plain.getHeader().hasField(f)) << f;

    // Three parts under multipart/signed.
    MimeMessage2 three;
    Report r3;
    unwrap(three,
           "From: alice@example.com\r\nContent-Type: multipart/signed; boundary=s\r\n\r\n"
           "--s\r\n\r\na\r\n--s\r\n\r\nb\r\n--s\r\n\r\nc\r\n--s--\r\n",
           r3);
    // A wrong number of parts makes the signature invalid but is still counted as one signed
    // layer.
    EXPECT_FALSE(r3.signaturesValid);
    EXPECT_EQ(r3.numSigned, 1);
    EXPECT_TRUE(r3.log.has("E:unwrap multipart/signed: number of parts is not equal to 2"));
    EXPECT_TRUE(r3.log.has("num_parts=3"));

    // A signed message forwarded inside multipart/mixed stays as it is.
    const std::string signedText = sign(m_alice, m_contentPath, false, "alice@example.com");
    // The signed entity is pasted in as a part, so the root is a plain multipart/mixed. Unwrapping
    // looks at the layers around the root and does not go down into parts, whereas
    // containsSignedParts does search them.
    const std::string forwarded = "From: bob@example.com\r\nContent-Type: multipart/mixed; "
                                  "boundary=f\r\n\r\n--f\r\n" +
                                  signedText.substr(signedText.find("MIME-Version")) +
                                  "\r\n--f--\r\n";
    MimeMessage2 fw;
    Report rf;
    unwrap(fw, forwarded, rf);
    EXPECT_FALSE(rf.any);
    ASSERT_EQ(fw.getNumParts(), 1);
    EXPECT_TRUE(fw.getPart(0)->isMultipartSigned());
    EXPECT_TRUE(fw.containsSignedParts());
    EXPECT_FALSE(fw.containsEncryptedParts());
}
