// The PKCS#7 engine against `openssl cms`, both ways: what we sign openssl verifies (with and
// without checking the chain), what openssl signs we verify, and enveloped messages to one and
// two recipients under each content cipher open on the other side. Failures of trust, usage,
// content and signer are checked on openssl-made messages too.

#include "support/BufferText.h"
#include "support/LogText.h"
#include "support/RecordingLog.h"
#include "support/SmimeEnv.h"
#include "support/TestEnv.h"

#include <varnock/crypto/CryptoAlg.h>
#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/platform/CryptoProviders.h>

#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// The line ends, control bytes and FF make any text conversion on the way visible, which is why
// the cms calls below pass -binary.
const std::string kData = "Content to be signed and sealed.\r\nSecond line \x01\x02\xff.\r\n";

// RC2 and DES live in OpenSSL's legacy provider.
const std::string kProviders = "-provider legacy -provider default ";

// The pointer reaches into the string and is valid just as long as the string lives unchanged, so
// the string has to outlast the call that reads it.
const u8* dataOf(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

// A signed-and-enveloped message (the PKCS#7 type CMS dropped) made by OpenSSL's PKCS#7 routines.
std::string signedAndEnveloped(const MadeCert& signer, const MadeCert& recipient,
                               const std::string& data)
{
    PKCS7* p7 = PKCS7_new();
    std::string out;
    PKCS7_SIGNER_INFO* si = nullptr;
    BIO* bio = nullptr;
    // The chain stops at the first step that fails and leaves out empty, which is how the caller
    // learns of it. Recipient and cipher must be in place before PKCS7_dataInit, which makes the
    // content key and wraps it for the recipient; the flush must come before PKCS7_dataFinal,
    // which signs over the digest of what was written.
    if (PKCS7_set_type(p7, NID_pkcs7_signedAndEnveloped) == 1 &&
        (si = PKCS7_add_signature(p7, signer.cert, signer.key, EVP_sha256())) != nullptr &&
        PKCS7_add_signed_attribute(si, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                   OBJ_nid2obj(NID_pkcs7_data)) == 1 &&
        PKCS7_add_certificate(p7, signer.cert) == 1 && PKCS7_add_recipient(p7, recipient.cert) &&
        PKCS7_set_cipher(p7, EVP_aes_128_cbc()) == 1 &&
        (bio = PKCS7_dataInit(p7, nullptr)) != nullptr &&
        BIO_write(bio, data.data(), int(data.size())) == int(data.size()) && BIO_flush(bio) == 1 &&
        PKCS7_dataFinal(p7, bio) == 1) {
        unsigned char* der = nullptr;
        // Given a null pointer, i2d_PKCS7 allocates the buffer itself, so it belongs to this
        // function and goes back through OPENSSL_free after the copy.
        const int n = i2d_PKCS7(p7, &der);
        if (n > 0) out.assign(reinterpret_cast<char*>(der), size_t(n));
        OPENSSL_free(der);
    }
    // Reached on failure too: bio is still null if a step before PKCS7_dataInit failed, and both
    // calls accept null. The signer info belongs to p7 and is not freed by itself.
    BIO_free_all(bio);
    PKCS7_free(p7);
    return out;
}

// Fixture with a small hierarchy: the root issues the intermediate and Bob's certificate, and the
// intermediate issues Alice's. A chain for Alice therefore needs the intermediate from somewhere,
// while one for Bob does not.
class VnCryptPeerTest : public SmimeEnvTest {
protected:
    void SetUp() override
    {
        SmimeEnvTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on when this
        // check gives false.
        ASSERT_TRUE(requirePeer("openssl"));
        // Issuers come first, because each certificate is signed with its issuer's key.
        m_root = makeRoot("Test Root");
        CertSpec inter = simpleSpec("Test Intermediate", true);
        inter.rsaKey = true;
        m_inter = makeParty(inter, &m_root);
        m_alice = makeMailParty("Alice", "alice@example.com", m_inter);
        m_bob = makeMailParty("Bob", "bob@example.com", m_root);
        // Installs the two parties with their keys but adds no trust anchor; a test that needs a
        // trusted chain adds it, and the pinned-certificate test does without.
        installWithKey(m_alice);
        installWithKey(m_bob);
        m_dataPath = writeTemp("data.bin", kData);
    }

    // With the intermediate in a store as well, Alice's chain can be built even from messages that
    // carry no certificate but hers.
    void trustRootAndIntermediate()
    {
        addToSystemStore(m_root, true, "ROOT");
        addToSystemStore(m_inter, false, "CA");
    }

    // openssl cms -verify of our signature; returns the exit status, the content in *content.
    int theirVerify(const std::string& sig, bool detached, const std::string& extra,
                    std::string* content)
    {
        const std::string sigPath = writeTemp("ours.p7s", sig);
        const std::string outPath = m_dir.file("verified.bin");
        std::string args =
            "cms -verify -binary -inform DER -in " + sigPath + " -out " + outPath + " " + extra;
        // A detached signature holds no content, so openssl gets the data from the file that SetUp
        // wrote.
        if (detached) args += " -content " + m_dataPath;
        std::string output;
        const int rc = openssl(args, &output);
        *content = readFileBytes(outPath);
        // ADD_FAILURE records openssl's output without leaving the function, so the caller still
        // gets the exit status.
        if (rc != 0) ADD_FAILURE() << output;
        return rc;
    }

    // Signs the kData file every time; args choose the digest, the signers and extra certificates.
    // openssl leaves the content out of the message unless args contain -nodetach.
    std::string theirSign(const std::string& args)
    {
        const std::string out = m_dir.file("theirs.p7s");
        std::string output;
        EXPECT_EQ(openssl("cms -sign -binary -outform DER -in " + m_dataPath + " -out " + out +
                              " " + args,
                          &output),
                  0)
            << output;
        return readFileBytes(out);
    }

    Party m_root, m_inter, m_alice, m_bob;
    std::string m_dataPath;
};

TEST_F(VnCryptPeerTest, OurSignaturesVerifyWithOpenSsl)
{
    trustRootAndIntermediate();
    struct Case {
        bool detached;
        bool chain;
    } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.detached ? "detached" : "attached") +
                     (c.chain ? " with chain" : ""));
        VN_Crypt crypt;
        crypt.setIncludeCertChain(c.chain);
        Logger log;
        std::unique_ptr<Certificate> signer = storedCertOf(m_alice);
        ASSERT_TRUE(signer);
        std::unique_ptr<DataBuffer> sig =
            c.detached ? crypt.createDetachedSignature(signer.get(), dataOf(kData),
                                                       u32(kData.size()), &log)
                       : crypt.createAttachedSignature(signer.get(), dataOf(kData),
                                                       u32(kData.size()), &log);
        ASSERT_TRUE(sig) << textLogOf(log);
        std::string content;
        // Without the chain in the message the intermediate must come from outside.
        const std::string anchors =
            c.chain ? m_root.certPem
                    : writeTemp("anchors.pem", m_root.made->pem + m_inter.made->pem);
        // With the chain option openssl is given the root alone, so the check passes only if the
        // message itself supplies the intermediate.
        EXPECT_EQ(theirVerify(bytesOf(*sig), c.detached, "-CAfile " + anchors, &content), 0);
        EXPECT_EQ(content, kData);
        // -noverify skips the check of the signer's certificate chain but not that of the
        // signature and the content digest, so a failure here points to the signature and not to
        // the chain.
        EXPECT_EQ(theirVerify(bytesOf(*sig), c.detached, "-noverify", &content), 0);
        EXPECT_EQ(content, kData);

        // The chain option carries the intermediate but never the root.
        std::string printed;
        openssl("pkcs7 -inform DER -print_certs -noout -in " + writeTemp("p.p7s", bytesOf(*sig)),
                &printed);
        EXPECT_NE(printed.find("CN = Alice"), std::string::npos) << printed;
        // The search includes "subject=" because the issuer line of Alice's certificate names the
        // intermediate in every case. Comparing the result with c.chain checks presence and
        // absence in one go.
        EXPECT_EQ(printed.find("subject=CN = Test Intermediate") != std::string::npos, c.chain)
            << printed;
        EXPECT_EQ(printed.find("subject=CN = Test Root"), std::string::npos) << printed;
    }
}

TEST_F(VnCryptPeerTest, OpenSslSignaturesVerifyWithUs)
{
    trustRootAndIntermediate();
    // Rows without certfile carry just Alice's certificate and depend on the intermediate in the
    // CA store.
    struct Case {
        const char* md;
        bool attached;
        bool certfile;
    } cases[] = {{"sha1", false, false},
                 {"sha256", false, true},
                 {"sha256", true, false},
                 {"sha1", true, true},
                 {"sha512", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.md) + (c.attached ? " attached" : " detached") +
                     (c.certfile ? " certfile" : ""));
        std::string args = std::string("-md ") + c.md + " -signer " + m_alice.certPem + " -inkey " +
                           m_alice.keyPem;
        if (c.attached) args += " -nodetach";
        if (c.certfile) args += " -certfile " + m_inter.certPem;
        const DataBuffer sig = bufferOf(theirSign(args));
        VN_Crypt crypt;
        RecordingLog log;
        std::unique_ptr<Certificate> signer;
        if (c.attached) {
            std::unique_ptr<DataBuffer> content;
            // For an attached signature the content comes out of the message, so it is compared
            // with kData; the detached form below is handed kData and has no content to give back.
            ASSERT_TRUE(crypt.verifySignature(sig, &content, &signer, &log)) << log.all();
            ASSERT_TRUE(content);
            EXPECT_EQ(bytesOf(*content), kData);
        } else {
            ASSERT_TRUE(crypt.verifyDetachedSignature(sig, dataOf(kData), u32(kData.size()),
                                                      nullptr, &signer, &log))
                << log.all();
        }
        ASSERT_TRUE(signer);
        StringBuffer name;
        signer->getSubjectSimpleName(name);
        EXPECT_STREQ(name.getString(), "Alice");
    }
}

TEST_F(VnCryptPeerTest, VerificationRefusesWhatTheSignatureAloneDoesNotProve)
{
    // Each case signs with openssl and expects our verification to fail with the text given,
    // while still reporting the signer.
    CertSpec noSigning;
    noSigning.subject = {{"CN", "Carol"}};
    noSigning.keyUsage = "keyEncipherment";
    noSigning.rsaKey = true;
    // The specs are built by copying, so each keeps what it does not override, such as the RSA
    // key. Each has a single flaw, since a second one could fail another check first and log a
    // different text.
    CertSpec webOnly = noSigning;
    webOnly.subject = {{"CN", "Dave"}};
    webOnly.keyUsage = "digitalSignature";
    webOnly.extKeyUsage = "serverAuth";
    CertSpec expired = webOnly;
    expired.subject = {{"CN", "Erin"}};
    // Clearing the usage inherited from the web-only spec leaves the dates as the one flaw.
    expired.extKeyUsage = "";
    // Valid from 400 to 300 days ago, at 86400 seconds a day, while the signature is made now, so
    // the signing time falls after the end.
    expired.notBefore = nowSeconds() - 400 * 86400;
    expired.notAfter = nowSeconds() - 300 * 86400;
    const Party carol = makeParty(noSigning, &m_root);
    const Party dave = makeParty(webOnly, &m_root);
    const Party erin = makeParty(expired, &m_root);
    const Party strangeRoot = makeRoot("Stranger");
    const Party stranger = makeMailParty("Frank", "frank@example.com", strangeRoot);

    // The other root stays out of the store, so the chain of the certificate under it ends nowhere
    // trusted. The intermediate is not needed, since the remaining signers all come directly under
    // this root.
    addToSystemStore(m_root, true, "ROOT");
    struct Case {
        const Party* signer;
        std::string data;
        const char* expected;
    } cases[] = {
        {&carol, kData, "not for digital signatures"},
        {&dave, kData, "not for e-mail protection"},
        {&erin, kData, "not valid at the signing time"},
        {&stranger, kData, "to a trusted root"},
        {&m_bob, kData + "x", "verifyDetachedSignature.2: The hash value is not correct."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // theirSign signs kData for every row, so in the last row, which verifies kData with an x
        // added, the certificate is good and the digest is what fails.
        const DataBuffer sig = bufferOf(
            theirSign("-md sha256 -signer " + c.signer->certPem + " -inkey " + c.signer->keyPem));
        VN_Crypt crypt;
        RecordingLog log;
        std::unique_ptr<Certificate> signer;
        EXPECT_FALSE(crypt.verifyDetachedSignature(sig, dataOf(c.data), u32(c.data.size()), nullptr,
                                                   &signer, &log));
        EXPECT_NE(log.all().find(c.expected), std::string::npos) << log.all();
        EXPECT_TRUE(log.hasPrefix("dwErrorCode=")) << log.all();
        EXPECT_TRUE(signer) << "the signer is reported also when it does not verify";
    }
}

TEST_F(VnCryptPeerTest, PinnedVerifyCertificateChecksTheSignatureOnly)
{
    const Party stranger = makeRoot("Pinned Stranger");
    const DataBuffer sig = bufferOf(
        theirSign("-md sha256 -signer " + stranger.certPem + " -inkey " + stranger.keyPem));
    {
        VN_Crypt crypt;
        // The signer is a root that this test adds to no store, so success here comes from the pin
        // and not from a trusted chain.
        crypt.setVerifyCert(certOf(stranger));
        RecordingLog log;
        EXPECT_TRUE(crypt.verifyDetachedSignature(sig, dataOf(kData), u32(kData.size()), nullptr,
                                                  nullptr, &log))
            << log.all();
    }
    // A pinned certificate that is not the signer's makes the signer unknown.
    VN_Crypt crypt;
    crypt.setVerifyCert(certOf(m_bob));
    RecordingLog log;
    EXPECT_FALSE(crypt.verifyDetachedSignature(sig, dataOf(kData), u32(kData.size()), nullptr,
                                               nullptr, &log));
    // Step 3 here, against step 2 for changed content in the test above: an unknown signer is told
    // apart from a wrong digest.
    EXPECT_TRUE(log.hasPrefix("E:verifyDetachedSignature.3: ")) << log.all();
}

TEST_F(VnCryptPeerTest, EverySignerMustVerifyAndTheLogNamesTheOneThatFailed)
{
    addToSystemStore(m_root, true, "ROOT");
    const Party stranger = makeMailParty("Mallory", "mallory@example.com", makeRoot("Elsewhere"));
    const std::string both = "-md sha256 -signer " + m_bob.certPem + " -inkey " + m_bob.keyPem;
    // This test adds the root alone to the stores, so the message has to bring the intermediate
    // along for Alice; Bob needs none.
    const DataBuffer trusted =
        bufferOf(theirSign(both + " -signer " + m_alice.certPem + " -inkey " + m_alice.keyPem +
                           " -certfile " + m_inter.certPem));
    // Bob's signature is good and the other signer's chain is not, so a verification that stopped
    // after one good signer would accept this message.
    const DataBuffer mixed =
        bufferOf(theirSign(both + " -signer " + stranger.certPem + " -inkey " + stranger.keyPem));

    VN_Crypt crypt;
    RecordingLog ok;
    EXPECT_TRUE(crypt.verifyDetachedSignature(trusted, dataOf(kData), u32(kData.size()), nullptr,
                                              nullptr, &ok))
        << ok.all();
    RecordingLog bad;
    std::unique_ptr<Certificate> signer;
    EXPECT_FALSE(crypt.verifyDetachedSignature(mixed, dataOf(kData), u32(kData.size()), nullptr,
                                               &signer, &bad));
    // Signer infos form a set, so the order on the command line does not settle the index; the
    // test asks just for the prefix.
    EXPECT_TRUE(bad.hasPrefix("signerIndex=")) << bad.all();
    EXPECT_EQ(bad.all().find("signer=CN=Bob"), std::string::npos) << bad.all();
    EXPECT_NE(bad.all().find("signer=CN=Mallory"), std::string::npos) << bad.all();
    ASSERT_TRUE(signer);
    StringBuffer name;
    signer->getSubjectSimpleName(name);
    EXPECT_STREQ(name.getString(), "Mallory");
}

TEST_F(VnCryptPeerTest, EnvelopedMessagesOpenOnBothSides)
{
    struct Case {
        const char* name;
        u32 algId;
        int bits;
        const char* opensslCipher;
        bool weEncrypt;
    } cases[] = {
        {"AES", algid::kAes128, 128, "-aes-128-cbc", true},
        {"AES", algid::kAes256, 256, "-aes-256-cbc", true},
        {"3DES", algid::k3Des, 168, "-des-ede3-cbc", true},
        {"RC2", algid::kRc2, 128, "-rc2-cbc", true},
        // Old messages: read only.
        {"RC2", algid::kRc2, 40, "-rc2-40-cbc", false},
        {"DES", algid::kDes, 56, "-des-cbc", false},
    };
    for (const Case& c : cases) {
        for (bool twoRecipients : {false, true}) {
            SCOPED_TRACE(std::string(c.opensslCipher) + (twoRecipients ? " two" : " one"));
            const std::string recipients =
                m_alice.certPem + (twoRecipients ? " " + m_bob.certPem : "");
            // With two recipients the second one opens, which shows that the message was not
            // sealed for the first alone.
            const Party& opener = twoRecipients ? m_bob : m_alice;
            if (c.weEncrypt) {
                VN_Crypt crypt;
                crypt.setEncryptAlgorithm(
                    std::unique_ptr<CryptoAlg>(new CryptoAlg(c.algId, c.bits, c.name)));
                // a and b own the certificates, and the list below holds bare pointers to them, so
                // both must live until encryptForRecipients has returned.
                std::unique_ptr<Certificate> a = certOf(m_alice), b = certOf(m_bob);
                std::vector<const Certificate*> to = {a.get()};
                if (twoRecipients) to.push_back(b.get());
                DataBuffer message;
                Logger log;
                ASSERT_TRUE(
                    crypt.encryptForRecipients(dataOf(kData), u32(kData.size()), message, to, &log))
                    << textLogOf(log);
                const std::string in = writeTemp("ours.p7m", bytesOf(message));
                const std::string out = m_dir.file("opened.bin");
                std::string output;
                EXPECT_EQ(openssl("cms " + kProviders + "-decrypt -binary -inform DER -in " + in +
                                      " -out " + out + " -recip " + opener.certPem + " -inkey " +
                                      opener.keyPem,
                                  &output),
                          0)
                    << output;
                EXPECT_EQ(readFileBytes(out), kData);
            }
            // Runs for every row, also for the two old ciphers that we do not encrypt with, so
            // opening them is still tested.
            const std::string theirs = m_dir.file("theirs.p7m");
            std::string output;
            ASSERT_EQ(openssl("cms " + kProviders + "-encrypt -binary -outform DER -in " +
                                  m_dataPath + " -out " + theirs + " " + c.opensslCipher + " " +
                                  recipients,
                              &output),
                      0)
                << output;
            const DataBuffer message = bufferOf(readFileBytes(theirs));
            VN_Crypt crypt;
            DataBuffer plain;
            std::unique_ptr<Certificate> used;
            Logger log;
            ASSERT_TRUE(
                crypt.decrypt(message.getData2(), message.getSize(), plain, nullptr, &used, &log))
                << textLogOf(log);
            EXPECT_EQ(bytesOf(plain), kData);
            // With two recipients both keys are installed and either may serve, so the test asks
            // just that some certificate is reported.
            ASSERT_TRUE(used);
        }
    }
}

TEST_F(VnCryptPeerTest, SignedAndEnvelopedMessagesOpenWhenTheirSignerVerifies)
{
    // The message carries the signer's certificate but not the intermediate, so Alice's chain
    // needs the CA store.
    trustRootAndIntermediate();
    const Party mallory = makeMailParty("Mallory", "mallory@example.com", makeRoot("Elsewhere"));
    struct Case {
        const Party* signer;
        bool opens;
    } cases[] = {{&m_alice, true}, {&mallory, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opens ? "trusted signer" : "untrusted signer");
        const std::string message = signedAndEnveloped(*c.signer->made, *m_bob.made, kData);
        ASSERT_FALSE(message.empty());
        VN_Crypt crypt;
        DataBuffer plain;
        std::unique_ptr<Certificate> used;
        RecordingLog log;
        EXPECT_EQ(crypt.decrypt(dataOf(message), u32(message.size()), plain, nullptr, &used, &log),
                  c.opens)
            << log.all();
        if (c.opens) {
            EXPECT_EQ(bytesOf(plain), kData);
            ASSERT_TRUE(used);
            StringBuffer name;
            used->getSubjectSimpleName(name);
            EXPECT_STREQ(name.getString(), "Bob") << "the recipient's certificate is reported";
        } else {
            // The content is withheld when the signer fails, even though Bob's key is installed
            // and the message is sealed for him.
            EXPECT_EQ(plain.getSize(), 0u);
            EXPECT_NE(log.all().find("signer=CN=Mallory"), std::string::npos) << log.all();
        }
    }
}

TEST_F(VnCryptPeerTest, Rc2KeyLengthIsCarriedInTheParameters)
{
    // RFC 2268 version codes: 58 for 128 bits, 160 for 40 bits.
    for (int bits : {128, 40}) {
        VN_Crypt crypt;
        crypt.setEncryptAlgorithm(
            std::unique_ptr<CryptoAlg>(new CryptoAlg(algid::kRc2, bits, "RC2")));
        std::unique_ptr<Certificate> a = certOf(m_alice);
        DataBuffer message;
        ASSERT_TRUE(crypt.encrypt(dataOf(kData), u32(kData.size()), message, *a, nullptr));
        std::string parsed;
        openssl("asn1parse -inform DER -in " + writeTemp("rc2.p7m", bytesOf(message)), &parsed);
        // Cutting at the cipher name keeps version and serial numbers earlier in the message from
        // matching.
        const std::string rc2 = parsed.substr(parsed.find("rc2-cbc"));
        // asn1parse prints integers in hex: 58 is 3 * 16 + 10, so 3A, and 160 is 10 * 16, so A0.
        // The code is not the key length itself; the longer key has the smaller one.
        EXPECT_NE(rc2.find(bits == 128 ? "INTEGER           :3A" : "INTEGER           :A0"),
                  std::string::npos)
            << rc2.substr(0, 300);
    }
}

} // namespace
