// The Mime object's S/MIME members against OpenSSL's cms command (and gpgsm as a second opinion
// on the detached signatures): our detached and opaque signatures verify, and fail after one byte
// is changed; what we encrypt opens with the recipient's key; micalg and the algorithms are the
// ones the messages really use; unwrapping reports and remembers what it found.
#include <varnock/crypto/ClsCSP.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>

#include "support/BufferText.h"
#include "support/ClsMimeText.h"
#include "support/SmimeEnv.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Six header fields, three for mail and three for MIME, then two body lines with CRLF ends as
// S/MIME signing needs them. Tests search for parts of this text: "figures" also stands in the
// subject, while "figures are" occurs in the body alone. Field counts further down depend on it
// too.
const std::string kMessage = "From: alice@example.com\r\n"
                             "To: bob@example.com\r\n"
                             "Subject: Quarterly figures\r\n"
                             "MIME-Version: 1.0\r\n"
                             "Content-Type: text/plain; charset=us-ascii\r\n"
                             "Content-Transfer-Encoding: 7bit\r\n"
                             "\r\n"
                             "The figures are attached.\r\nSecond line.\r\n";

// Takes a non-const reference, so callers need a named XString. The result is a copy, which lets
// helpers return the text of a local XString.
std::string s(XString& x)
{
    return x.getUtf8();
}

// A field that is absent reads as "", which is how the tests below check that one has moved or was
// not added.
std::string field(ClsMime& m, const char* name)
{
    XString n = xstr(name), out;
    m.GetHeaderFieldX(n, out);
    return s(out);
}

// Takes the getter as a member pointer, so one helper serves the properties that hand their text
// back through an XString.
std::string prop(ClsMime& m, void (ClsMime::*get)(XString&))
{
    XString out;
    (m.*get)(out);
    return s(out);
}

// A fatal assertion needs a function returning void, and it leaves only this helper: after a
// failed load the test is marked as failed but its next lines still run.
void load(ClsMime& m, const std::string& text)
{
    XString t = xstr(text);
    ASSERT_TRUE(m.LoadMimeX(t));
}

// Takes ownership of the object GetPart returns, so it is deleted when the caller's variable goes
// out of scope.
std::unique_ptr<ClsMime> part(ClsMime& m, int i)
{
    return std::unique_ptr<ClsMime>(m.GetPart(i));
}

// Replaces the first occurrence of from by to (the test fails when there is none).
std::string changed(std::string text, const std::string& from, const std::string& to)
{
    // Works on its own copy, so the caller's text stays usable. When from is missing the text
    // comes back unchanged. Callers replace by text of equal length, which keeps lengths inside
    // DER data right.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Fixture with one root and two parties certified under it. In the tests Alice signs and Bob
// receives encrypted mail; Bob also signs where a second signer is needed.
class ClsMimePeer : public SmimeEnvTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as the steps after it use its environment. The order below
        // matters as well: the root exists before the parties it certifies, and both parties are
        // installed with their keys before their certificates are fetched from the store.
        SmimeEnvTest::SetUp();
        ASSERT_TRUE(requirePeer("openssl"));
        m_root = makeRoot("Mime Root");
        m_alice = makeMailParty("Alice", "alice@example.com", m_root);
        m_bob = makeMailParty("Bob", "bob@example.com", m_root);
        installWithKey(m_alice);
        installWithKey(m_bob);
        addToSystemStore(m_root, true, "ROOT");
        // release() gives up the pointer so that the new ClsCert can take it over. These
        // certificates come from the store, where the private key was installed, which is what
        // signing and unwrapping rely on.
        m_aliceCert.reset(new ClsCert(storedCertOf(m_alice).release(), false));
        m_bobCert.reset(new ClsCert(storedCertOf(m_bob).release(), false));
    }

    // "openssl cms <args> -in <file of text>"; the exit status, the output in *out.
    int cms(const std::string& args, const std::string& text, std::string* out = nullptr)
    {
        const std::string in = writeTemp("cms-in.eml", text);
        return openssl("cms " + args + " -in " + in, out);
    }

    // The verdict is OpenSSL's exit status, with the test root as trust anchor. A caller that
    // passes content gets the text the signature covers, read from the file named by -out.
    bool opensslVerifies(const std::string& text, std::string* content = nullptr)
    {
        const std::string outPath = m_dir.file("cms-content.txt");
        std::string output;
        const int rc = cms("-verify -CAfile " + m_root.certPem + " -out " + outPath, text, &output);
        if (content) *content = readFileBytes(outPath);
        // Removed after each run, so a later verification that writes nothing cannot hand back the
        // content of an earlier one.
        std::remove(outPath.c_str());
        return rc == 0;
    }

    // The structure of a message's PKCS#7 data as OpenSSL prints it.
    std::string cmsPrint(const std::string& text)
    {
        std::string out;
        // A failed print is recorded but does not stop the test; the caller then searches whatever
        // output there was.
        EXPECT_EQ(cms("-cmsout -print", text, &out), 0) << out;
        return out;
    }

    Party m_root, m_alice, m_bob;
    // Pointers, because the certificates can be made only after SetUp has created and installed
    // the parties.
    std::unique_ptr<ClsCert> m_aliceCert, m_bobCert;
};

} // namespace

TEST_F(ClsMimePeer, DetachedSignaturesVerifyAndBreakOnAnyChange)
{
    // With true the mail fields move to the outer message; with false they stay in the signed
    // part, where the signature covers them.
    for (bool transfer : {false, true}) {
        SCOPED_TRACE(transfer ? "fields moved out" : "fields kept inside");
        ClsMime m;
        load(m, kMessage);
        ASSERT_TRUE(m.AddDetachedSignature(m_aliceCert.get(), transfer)) << logOf(m);
        EXPECT_TRUE(m.IsSigned());
        EXPECT_TRUE(m.IsMultipart());
        EXPECT_EQ(prop(m, &ClsMime::get_ContentTypeX), "multipart/signed");
        EXPECT_EQ(prop(m, &ClsMime::get_ProtocolX), "application/x-pkcs7-signature");
        // The label a receiver uses to choose its digest. It has to agree with the algorithm
        // inside the signature, which the cmsPrint check below confirms independently.
        EXPECT_EQ(prop(m, &ClsMime::get_MicalgX), "sha-256");
        const std::string boundary = prop(m, &ClsMime::get_BoundaryX);
        // The fixed start is 15 characters long, which leaves 26 that vary.
        EXPECT_EQ(boundary.size(), 41u);
        EXPECT_EQ(boundary.substr(0, 15), "----=_NextPart_");
        ASSERT_EQ(m.get_NumParts(), 2);
        auto content = part(m, 0);
        auto sig = part(m, 1);
        EXPECT_EQ(prop(*sig, &ClsMime::get_ContentTypeX), "application/x-pkcs7-signature");
        EXPECT_EQ(prop(*sig, &ClsMime::get_NameX), "smime.p7s");
        EXPECT_EQ(prop(*sig, &ClsMime::get_FilenameX), "smime.p7s");
        EXPECT_EQ(prop(*sig, &ClsMime::get_EncodingX), "base64");
        if (transfer) {
            EXPECT_EQ(field(m, "Subject"), "Quarterly figures");
            EXPECT_EQ(field(m, "From"), "alice@example.com");
            EXPECT_EQ(field(m, "To"), "bob@example.com");
            EXPECT_EQ(field(*content, "Subject"), "");
            // Two of kMessage's six fields remain in the signed part; From, To and Subject are
            // among the four that left it.
            EXPECT_EQ(content->get_NumHeaderFields(), 2);
        } else {
            // With everything kept inside, the outer message carries just its Content-Type.
            EXPECT_EQ(m.get_NumHeaderFields(), 1);
            EXPECT_EQ(field(*content, "Subject"), "Quarterly figures");
        }
        EXPECT_EQ(m.get_NumSignerCerts(), 1);

        // Written out once, so that the good check, the printed structure and the altered copies
        // refer to the same bytes.
        const std::string text = mimeOf(m);
        std::string verified;
        EXPECT_TRUE(opensslVerifies(text, &verified));
        // The search stops before the last line end, since in a multipart the CRLF ahead of a
        // boundary belongs to the boundary and not to the content.
        EXPECT_NE(verified.find("The figures are attached.\r\nSecond line."), std::string::npos);
        EXPECT_NE(cmsPrint(text).find("sha256"), std::string::npos);
        // One change falls in each body line. "figures are" misses the subject, so the altered
        // text is signed content whether or not the fields were moved out.
        EXPECT_FALSE(opensslVerifies(changed(text, "figures are", "figures ARE")));
        EXPECT_FALSE(opensslVerifies(changed(text, "Second line.", "Second line!")));

        // What was written reads back into the same signed tree, and its signature stays good.
        ClsMime reread;
        // The signature covers exact bytes, so reading and writing again may not refold or reorder
        // anything in the signed part.
        load(reread, text);
        EXPECT_TRUE(opensslVerifies(mimeOf(reread)));
    }
}

TEST_F(ClsMimePeer, SigningTwiceNestsTheSignatures)
{
    ClsMime m;
    load(m, kMessage);
    // The second call wraps the result of the first: Bob's signature is outermost and covers
    // Alice's whole signed message, which becomes part 0.
    ASSERT_TRUE(m.AddDetachedSignature(m_aliceCert.get(), false));
    ASSERT_TRUE(m.AddDetachedSignature(m_bobCert.get(), false));
    ASSERT_EQ(m.get_NumParts(), 2);
    auto inner = part(m, 0);
    EXPECT_TRUE(inner->IsSigned());
    // The count on the outer object takes in both calls, not just the latest signer.
    EXPECT_EQ(m.get_NumSignerCerts(), 2);
    std::string content;
    // What OpenSSL extracts from the outer signature is itself a signed message, so it can be
    // verified again. The first step is fatal because its output is the input of the second.
    ASSERT_TRUE(opensslVerifies(mimeOf(m), &content));
    EXPECT_TRUE(opensslVerifies(content));
}

TEST_F(ClsMimePeer, OpaqueSignatureVerifiesAndBreaksOnAChangedByte)
{
    ClsMime m;
    load(m, kMessage);
    ASSERT_TRUE(m.ConvertToSigned(m_aliceCert.get())) << logOf(m);
    EXPECT_TRUE(m.IsSigned());
    EXPECT_EQ(prop(m, &ClsMime::get_ContentTypeX), "application/x-pkcs7-mime");
    EXPECT_EQ(prop(m, &ClsMime::get_NameX), "smime.p7m");
    EXPECT_EQ(prop(m, &ClsMime::get_FilenameX), "smime.p7m");
    // The subject stays readable on the outside, although the body has become a single block of
    // signature data.
    EXPECT_EQ(field(m, "Subject"), "Quarterly figures");
    // The whole head is read because smime-type is a parameter of Content-Type, which the content
    // type property leaves out.
    XString head;
    m.GetEntireHeadX(head);
    EXPECT_NE(s(head).find("smime-type=signed-data"), std::string::npos) << s(head);
    std::string content;
    const std::string text = mimeOf(m);
    ASSERT_TRUE(opensslVerifies(text, &content));
    EXPECT_NE(content.find("The figures are attached."), std::string::npos);
    EXPECT_NE(cmsPrint(text).find("sha256"), std::string::npos);

    // One byte of the content inside the DER message changed.
    DataBuffer der;
    // The change is made in the decoded bytes, because the text cannot be found in a base64 body.
    // "figures" and "fIgures" have the same length, so the DER structure still parses and it is
    // the digest that no longer fits.
    ASSERT_TRUE(m.GetBodyBinary(der));
    ASSERT_TRUE(m.SetBodyFromBinary(bufferOf(changed(bytesOf(der), "figures", "fIgures"))));
    EXPECT_FALSE(opensslVerifies(mimeOf(m)));

    // The signer's certificate comes back as a new object owned by the caller. It is read after
    // the body was altered, so it comes from what the signing call remembered.
    std::unique_ptr<ClsCert> copy(m.GetSignerCert(0));
    ASSERT_TRUE(copy);
    XString cn;
    copy->get_SubjectCNX(cn);
    EXPECT_EQ(s(cn), "Alice");
}

TEST_F(ClsMimePeer, EncryptionOpensWithTheRecipientsKeyUnderAes256)
{
    ClsMime m;
    load(m, kMessage);
    // Taken before Encrypt, which replaces the message in place; it is what the decrypted output
    // must match.
    const std::string plain = mimeOf(m);
    ASSERT_TRUE(m.Encrypt(m_bobCert.get())) << logOf(m);
    EXPECT_TRUE(m.IsEncrypted());
    EXPECT_FALSE(m.IsSigned());
    EXPECT_EQ(m.get_NumEncryptCerts(), 1);
    const std::string text = mimeOf(m);
    const std::string outPath = m_dir.file("decrypted.eml");
    std::string output;
    ASSERT_EQ(
        cms("-decrypt -recip " + m_bob.certPem + " -inkey " + m_bob.keyPem + " -out " + outPath,
            text, &output),
        0)
        << output;
    // Byte for byte, header included: the encrypted content is the whole message and not just its
    // body.
    EXPECT_EQ(readFileBytes(outPath), plain);
    EXPECT_NE(cmsPrint(text).find("aes-256-cbc"), std::string::npos);
    // Alice's key does not open it.
    EXPECT_NE(cms("-decrypt -recip " + m_alice.certPem + " -inkey " + m_alice.keyPem, text), 0);

    std::unique_ptr<ClsCert> copy(m.GetEncryptCert(0));
    ASSERT_TRUE(copy);
    XString cn;
    copy->get_SubjectCNX(cn);
    EXPECT_EQ(s(cn), "Bob");
    // One recipient means index 0 alone is valid. Past the end the result is null, and the log
    // gives the reason and the real count.
    EXPECT_EQ(m.GetEncryptCert(1), nullptr);
    EXPECT_NE(logOf(m).find("No certificate at that index"), std::string::npos);
    EXPECT_NE(logOf(m).find("num_encrypt_certs: 1"), std::string::npos) << logOf(m);
}

TEST_F(ClsMimePeer, AnAlgorithmNamedThroughACspIsUsedAndNamedInMicalg)
{
    // One algorithm under three spellings: as the Csp object takes it, as micalg writes it and as
    // OpenSSL prints it.
    struct Case {
        const char* hash;
        const char* micalg;
        const char* printed;
    };
    // The Csp object's provider offers no SHA-2 digests; older ones are used when named.
    const Case cases[] = {{"SHA-1", "sha-1", "sha1"}, {"MD5", "md5", "md5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hash);
        // Declared before the Mime object, so it is destroyed after it and outlives any use made
        // of it. SetCSP comes before signing, because the digest is chosen then.
        ClsCSP csp;
        XString hash = xstr(c.hash);
        ASSERT_NE(csp.SetHashAlgorithmX(hash), 0);
        ClsMime m;
        ASSERT_TRUE(m.SetCSP(&csp));
        load(m, kMessage);
        ASSERT_TRUE(m.AddDetachedSignature(m_aliceCert.get(), false)) << logOf(m);
        // Follows the named algorithm. Without a Csp object the same call gave sha-256, so a fixed
        // label would fail here.
        EXPECT_EQ(prop(m, &ClsMime::get_MicalgX), c.micalg);
        const std::string text = mimeOf(m);
        EXPECT_TRUE(opensslVerifies(text));
        EXPECT_NE(cmsPrint(text).find(c.printed), std::string::npos);
    }
    // An older cipher, named: the message opens in OpenSSL and says which cipher it is under.
    ClsCSP csp;
    XString cipher = xstr("3DES");
    ASSERT_NE(csp.SetEncryptAlgorithmX(cipher), 0);
    ClsMime sealed;
    ASSERT_TRUE(sealed.SetCSP(&csp));
    load(sealed, kMessage);
    const std::string plain = mimeOf(sealed);
    ASSERT_TRUE(sealed.Encrypt(m_bobCert.get())) << logOf(sealed);
    const std::string text = mimeOf(sealed);
    // OpenSSL's name for triple DES in CBC mode, proof that the named cipher replaced the default
    // AES-256.
    EXPECT_NE(cmsPrint(text).find("des-ede3-cbc"), std::string::npos);
    const std::string outPath = m_dir.file("decrypted-3des.eml");
    ASSERT_EQ(
        cms("-decrypt -recip " + m_bob.certPem + " -inkey " + m_bob.keyPem + " -out " + outPath,
            text),
        0);
    EXPECT_EQ(readFileBytes(outPath), plain);

    ClsMime m;
    EXPECT_FALSE(m.SetCSP(nullptr));
    EXPECT_NE(logOf(m).find("Null parameter"), std::string::npos);
}

TEST_F(ClsMimePeer, FailuresLeaveThePartAsItWas)
{
    // Eve's certificate has no private key here.
    Party eve = makeMailParty("Eve", "eve@example.com", m_root);
    // Made with certOf, not storedCertOf, and never installed with her key: the certificate is
    // valid under the root, but nothing can be signed with it.
    ClsCert eveCert(certOf(eve).release(), false);
    // A certificate object that holds no certificate, a different failure from a null pointer and
    // one with its own message.
    ClsCert empty;
    struct Case {
        const char* what;
        // Wraps the three calls in one signature so that each gets the same bad arguments;
        // nullText differs because the message names the method.
        std::function<bool(ClsMime&, ClsCert*)> run;
        const char* nullText;
    };
    const Case cases[] = {
        {"AddDetachedSignature",
         [](ClsMime& m, ClsCert* c) { return m.AddDetachedSignature(c, true); },
         "NULL passed to AddDetachedSignature"},
        {"ConvertToSigned", [](ClsMime& m, ClsCert* c) { return m.ConvertToSigned(c); },
         "NULL passed to ConvertToSigned"},
        {"Encrypt", [](ClsMime& m, ClsCert* c) { return m.Encrypt(c); }, "NULL passed to Encrypt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsMime m;
        load(m, kMessage);
        // Compared after the failures as full text, so a header field or boundary left behind by a
        // half-done operation would show.
        const std::string before = mimeOf(m);
        EXPECT_FALSE(c.run(m, nullptr));
        EXPECT_NE(logOf(m).find(c.nullText), std::string::npos);
        EXPECT_FALSE(c.run(m, &empty));
        EXPECT_NE(logOf(m).find("Certificate is empty."), std::string::npos);
        EXPECT_EQ(mimeOf(m), before);
        // Encrypting needs only the recipient's public key, so Eve's certificate would be good
        // enough there. Signing needs the private key and has to fail.
        if (std::string(c.what) != "Encrypt") {
            EXPECT_FALSE(c.run(m, &eveCert));
            EXPECT_EQ(mimeOf(m), before);
        }
        // Counts are never negative, so a sum of 0 means that neither list kept a certificate from
        // a failed call.
        EXPECT_EQ(m.get_NumSignerCerts() + m.get_NumEncryptCerts(), 0);
    }
}

TEST_F(ClsMimePeer, UnwrapSecurityReportsAndRemembersWhatItFound)
{
    // The two counts drive the expectations below: remembered certificates, X- fields and summary
    // lines all follow from them.
    struct Case {
        const char* what;
        std::function<bool(ClsMime&)> wrap;
        int signedParts;
        int encryptedParts;
    };
    const Case cases[] = {
        {"detached", [&](ClsMime& m) { return m.AddDetachedSignature(m_aliceCert.get(), true); }, 1,
         0},
        {"opaque", [&](ClsMime& m) { return m.ConvertToSigned(m_aliceCert.get()); }, 1, 0},
        {"encrypted", [&](ClsMime& m) { return m.Encrypt(m_bobCert.get()); }, 0, 1},
        {"signed then encrypted",
         [&](ClsMime& m) {
             // The signature goes on first, so unwrapping has to decrypt before it can find and
             // check it. If signing fails, Encrypt is not tried.
             return m.AddDetachedSignature(m_aliceCert.get(), true) && m.Encrypt(m_bobCert.get());
         },
         1, 1},
    };
    for (const Case& c : cases) {
        for (bool extras : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (extras ? "" : ", no extras"));
            ClsMime made;
            load(made, kMessage);
            ASSERT_TRUE(c.wrap(made)) << logOf(made);
            // The message passes through text into a fresh object, so unwrapping works from what a
            // receiver would see and not from what the signing object remembers.
            ClsMime m;
            load(m, mimeOf(made));
            EXPECT_TRUE(m.ContainsSignedParts() || m.ContainsEncryptedParts());
            m.put_UnwrapExtras(extras);
            EXPECT_TRUE(m.UnwrapSecurity()) << logOf(m);
            // Kept right after the call, so the summary lines examined below are those of the
            // unwrap.
            const std::string log = logOf(m);
            EXPECT_FALSE(m.ContainsSignedParts());
            EXPECT_FALSE(m.ContainsEncryptedParts());
            EXPECT_EQ(prop(m, &ClsMime::get_ContentTypeX), "text/plain");
            XString body;
            m.GetBodyDecodedX(body);
            EXPECT_EQ(s(body), "The figures are attached.\r\nSecond line.\r\n");
            // The certificates are remembered with or without the extras, which affect just the
            // header fields.
            EXPECT_EQ(m.get_NumSignerCerts(), c.signedParts);
            EXPECT_EQ(m.get_NumEncryptCerts(), c.encryptedParts);
            // The condition reads as (extras and a signed part), then "yes" or nothing. With
            // extras on, the opaque row gets "yes" and "1" for the signature and empty text for
            // both decryption fields.
            EXPECT_EQ(field(m, "X-SignaturesValid"), extras && c.signedParts ? "yes" : "");
            EXPECT_EQ(field(m, "X-NumPartsSigned"), extras && c.signedParts ? "1" : "");
            EXPECT_EQ(field(m, "X-Decrypted"), extras && c.encryptedParts ? "yes" : "");
            EXPECT_EQ(field(m, "X-NumPartsEncrypted"), extras && c.encryptedParts ? "1" : "");
            const bool allValid = log.find("All signatures are valid") != std::string::npos;
            const bool allDecrypted =
                log.find("All data successfully decrypted") != std::string::npos;
            const bool both =
                log.find("This message was signed and encrypted") != std::string::npos;
            // Checked as equalities, so a summary line that appears for the wrong kind of message
            // fails as well as one that is missing.
            EXPECT_EQ(allValid, c.signedParts > 0);
            EXPECT_EQ(allDecrypted, c.encryptedParts > 0);
            EXPECT_EQ(both, c.signedParts > 0 && c.encryptedParts > 0);
        }
    }

    // A plain message: true, no fields, none of the summary lines.
    ClsMime plain;
    load(plain, kMessage);
    const int fields = plain.get_NumHeaderFields();
    EXPECT_TRUE(plain.UnwrapSecurity());
    EXPECT_EQ(plain.get_NumHeaderFields(), fields);
    // The word is common to the good and the bad summary line on signatures, so one search rules
    // out both.
    EXPECT_EQ(logOf(plain).find("signatures"), std::string::npos);

    // A signature over changed content is reported, and the call fails.
    ClsMime made;
    load(made, kMessage);
    ASSERT_TRUE(made.AddDetachedSignature(m_aliceCert.get(), true));
    ClsMime broken;
    // The altered text still has a well-formed signature part, so the unwrap gets as far as
    // checking it and finds that the digest does not match.
    load(broken, changed(mimeOf(made), "figures are", "figures ARE"));
    EXPECT_FALSE(broken.UnwrapSecurity());
    EXPECT_NE(logOf(broken).find("Not all signatures were valid"), std::string::npos);
    // The extras were not set on this object, so the field also shows that they are on by default.
    EXPECT_EQ(field(broken, "X-SignaturesValid"), "no");

    // The certificates of an unwrap go when the object next signs.
    ClsMime again;
    // The signed message made above is still intact, because changed() altered a copy.
    load(again, mimeOf(made));
    ASSERT_TRUE(again.UnwrapSecurity());
    ASSERT_EQ(again.get_NumSignerCerts(), 1);
    // Encrypting is enough to drop what the unwrap remembered: the signer count goes from 1 to 0,
    // and Bob's certificate is the one now listed.
    ASSERT_TRUE(again.Encrypt(m_bobCert.get()));
    EXPECT_EQ(again.get_NumSignerCerts(), 0);
    EXPECT_EQ(again.get_NumEncryptCerts(), 1);
}

TEST_F(ClsMimePeer, AVerifyCertificatePinsTheSigner)
{
    ClsMime made;
    load(made, kMessage);
    ASSERT_TRUE(made.AddDetachedSignature(m_aliceCert.get(), true));
    const std::string text = mimeOf(made);
    struct Case {
        ClsCert* pinned;
        bool valid;
    };
    ClsCert empty;
    // The signature itself is good in all three rows. Pinning Bob makes it count as invalid
    // because Alice signed, while an empty certificate pins nothing and leaves the result as it
    // was.
    const Case cases[] = {{m_aliceCert.get(), true}, {m_bobCert.get(), false}, {&empty, true}};
    for (const Case& c : cases) {
        ClsMime m;
        // Set before the unwrap, which is where the signer is compared.
        m.SetVerifyCertificate(c.pinned);
        load(m, text);
        EXPECT_EQ(m.UnwrapSecurity(), c.valid) << logOf(m);
        EXPECT_EQ(field(m, "X-SignaturesValid"), c.valid ? "yes" : "no");
    }
}

TEST_F(ClsMimePeer, ViewsBelowASignedOrEncryptedPartStaySafe)
{
    for (bool sign : {true, false}) {
        SCOPED_TRACE(sign ? "signed" : "encrypted");
        ClsMime m;
        load(m, "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                "Content-Type: text/plain\r\n\r\none\r\n--b--\r\n");
        // Fetched before the message is wrapped, so it refers to a part that the next step removes
        // from the tree.
        auto view = part(m, 0);
        ASSERT_TRUE(sign ? m.ConvertToSigned(m_aliceCert.get()) : m.Encrypt(m_bobCert.get()));
        // Once its part is gone the view answers as an empty object: no parts and no content type,
        // instead of stale data.
        EXPECT_EQ(view->get_NumParts(), 0);
        EXPECT_EQ(prop(*view, &ClsMime::get_ContentTypeX), "");
        XString t = xstr("replaced");
        // Writing through the stale view reports success but must not reach the message.
        EXPECT_TRUE(view->SetBodyFromPlainTextX(t));
        EXPECT_EQ(mimeOf(m).find("replaced"), std::string::npos);
    }
}

TEST_F(ClsMimePeer, GpgsmVerifiesOurDetachedSignature)
{
    ASSERT_TRUE(requirePeer("gpgsm"));
    ASSERT_TRUE(requirePeer("gpgconf"));
    const std::string home = m_dir.file("gnupg");
    // A home of its own, open to its owner alone, keeps the test's keys and trust apart from those
    // of the user who runs it.
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    // The error stream is joined to the output because the verdict text is searched for in it. CRL
    // checks are off, as the test root publishes no list.
    const auto gpgsm = [&](const std::string& args, std::string* out) {
        return runCommand("gpgsm --homedir " + home +
                              " --batch --disable-crl-checks --disable-policy-checks " + args +
                              " 2>&1",
                          out);
    };
    std::string fingerprint, output;
    ASSERT_EQ(openssl("x509 -noout -fingerprint -sha1 -in " + m_root.certPem, &fingerprint), 0);
    // OpenSSL prints a label, an equals sign and the fingerprint. These two steps keep what lies
    // between the equals sign and the line end.
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint = fingerprint.substr(0, fingerprint.find_first_of("\r\n"));
    // Marks the test root as trusted. It is written before the first gpgsm call, since a batch run
    // cannot ask whether to trust a root.
    writeFileBytes(home + "/trustlist.txt", fingerprint + " S relax\n");
    ASSERT_EQ(gpgsm("--import " + m_root.certPem, &output), 0) << output;

    ClsMime m;
    load(m, kMessage);
    ASSERT_TRUE(m.AddDetachedSignature(m_aliceCert.get(), false));
    // gpgsm reads the signature and the signed text as two files.
    auto content = part(m, 0);
    auto sig = part(m, 1);
    DataBuffer der;
    ASSERT_TRUE(sig->GetBodyBinary(der));
    const std::string text = mimeOf(m);
    // Two dashes are put before the boundary, so the search finds the delimiter line and not the
    // boundary parameter in the header.
    const std::string boundary = "--" + prop(m, &ClsMime::get_BoundaryX) + "\r\n";
    const size_t start = text.find(boundary) + boundary.size();
    // Stops before the CRLF that belongs to the next delimiter: from "--B\r\nDATA\r\n--B" the
    // signed text is "DATA". One line end more or less would make a good signature fail.
    const size_t end = text.find("\r\n--" + prop(m, &ClsMime::get_BoundaryX), start);
    const std::string sigPath = writeTemp("mime.p7s", bytesOf(der));
    const std::string dataPath = writeTemp("mime.txt", text.substr(start, end - start));
    const std::string changedPath =
        writeTemp("changed.txt", changed(text.substr(start, end - start), "Second", "second"));
    EXPECT_EQ(gpgsm("--verify " + sigPath + " " + dataPath, &output), 0) << output;
    EXPECT_NE(output.find("Good signature"), std::string::npos) << output;
    // The same signature over one altered letter, so a pass above cannot come from gpgsm accepting
    // whatever it is given.
    EXPECT_NE(gpgsm("--verify " + sigPath + " " + changedPath, &output), 0) << output;
    // gpgsm starts these helpers in the background and they would outlive the test, still tied to
    // its temporary home.
    runCommand("gpgconf --homedir " + home + " --kill gpg-agent >/dev/null 2>&1");
    runCommand("gpgconf --homedir " + home + " --kill dirmngr >/dev/null 2>&1");
}
