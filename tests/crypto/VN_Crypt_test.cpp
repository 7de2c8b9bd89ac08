// The PKCS#7 engine's own rules: the standard store list, argument checks, refused algorithms,
// messages of the wrong type, the stores decryption uses and the choice of certificates by
// address.

#include "support/BufferText.h"
#include "support/RecordingLog.h"
#include "support/SmimeEnv.h"

#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/CryptoAlg.h>
#include <varnock/crypto/CryptoSettings.h>
#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/CryptoProviders.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Drives VN_Crypt through signing, encrypting, verifying and decrypting, and judges the calls by
// their results, their outputs and the lines left in a RecordingLog. The fixture tests start from
// one installed identity, whose certificate serves as signer and recipient. What one call produces
// is fed to another, so a signature goes into verifySignature or decrypt, and an encrypted message
// back into decrypt. The list of standard stores is checked without the fixture, since its entries
// are read and not opened.
const std::string kData = "some data";

// The pointer aims into s and carries no length, so s must outlive the call and the size goes in
// separately. Passing 0 or 1 beside it lets a test vary the size alone.
const u8* dataOf(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

class VnCryptTest : public SmimeEnvTest {
protected:
    void SetUp() override
    {
        // The override hides the base SetUp, so without this call the SmimeEnvTest preparation
        // would not run before the certificates are made and installed.
        SmimeEnvTest::SetUp();
        m_root = makeRoot("Unit Root");
        m_alice = makeMailParty("Alice", "alice@example.com", m_root);
        // Installed with her key, because tests sign with her certificate and decrypt with null
        // stores, where the engine has to find the key itself.
        installWithKey(m_alice);
        addToSystemStore(m_root, true, "ROOT");
    }

    Party m_root, m_alice;
};

TEST(VnCryptStores, StandardStoreListDependsOnTheAccount)
{
    // kinds is compared in order as well as in content. The two 4s of {2, 4, 4, 1} are the
    // registry entries whose paths are checked after the loop, and an IIS account gets the list
    // without them, {2, 1}. iusr_web in lower case counts as an ordinary account, so the name
    // check depends on case.
    struct Case {
        const char* user;
        bool iis;
        std::vector<int> kinds;
    } cases[] = {
        {"alice", false, {2, 4, 4, 1}},
        {"IUSR_WEB", true, {2, 1}},
        {"IWAM_WEB", true, {2, 1}},
        {"iusr_web", false, {2, 4, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(VN_Crypt::isIisAccountName(c.user), c.iis);
        OwnedPtrArray<CertStoreSpec> specs;
        VN_Crypt::appendStandardStoreSpecs(c.iis, specs);
        std::vector<int> kinds;
        for (int i = 0; i < specs.getSize(); ++i)
            kinds.push_back(specs.elementAt(i)->getKind());
        EXPECT_EQ(kinds, c.kinds);
    }
    OwnedPtrArray<CertStoreSpec> specs;
    VN_Crypt::appendStandardStoreSpecs(false, specs);
    EXPECT_STREQ(specs.elementAt(1)->getPath().getString(), "Software/Varnock/SystemCertificates");
    // The same path can exist under either hive, so the path alone would not pin the store: entry
    // 1 is machine-wide and entry 2 belongs to the user.
    EXPECT_EQ(specs.elementAt(1)->getHive(), CertStoreSpec::kHiveLocalMachine);
    EXPECT_STREQ(specs.elementAt(2)->getPath().getString(),
                 "Software/Microsoft/SystemCertificates/AddressBook");
    EXPECT_EQ(specs.elementAt(2)->getHive(), CertStoreSpec::kHiveCurrentUser);
}

TEST_F(VnCryptTest, StandardStoresOpenThoseThatExist)
{
    // The system stores always exist; the registry stores only once their keys do.
    OwnedPtrArray<CertificateStore> stores;
    CertificateStore::openStandardStores(stores, true, nullptr);
    EXPECT_EQ(stores.getSize(), 2);
    // Called for the effect on the registry: the results are dropped, and the keys left behind
    // raise the next count from 2 to 4. The first count holds only if the environment starts
    // without both keys.
    CertificateStore::openRegistryStore("Software/Varnock/SystemCertificates", nullptr);
    CertificateStore::openRegistryStoreCurrentUser(
        "Software/Microsoft/SystemCertificates/AddressBook", nullptr);
    OwnedPtrArray<CertificateStore> all;
    CertificateStore::openStandardStores(all, true, nullptr);
    EXPECT_EQ(all.getSize(), 4);
}

TEST_F(VnCryptTest, ArgumentsAreCheckedBeforeAnyWork)
{
    VN_Crypt crypt;
    std::unique_ptr<Certificate> cert = storedCertOf(m_alice);
    DataBuffer out;
    // One log gathers the messages of all the calls below. That works because each expected line
    // is different, so an earlier call cannot satisfy a later check.
    RecordingLog log;
    EXPECT_FALSE(crypt.encrypt(dataOf(kData), 0, out, *cert, &log));
    EXPECT_TRUE(log.has("E:Nothing to encrypt, data size is zero"));
    EXPECT_FALSE(crypt.decrypt(nullptr, 0, out, nullptr, nullptr, &log));
    EXPECT_TRUE(log.has("E:No data to decrypt"));
    EXPECT_FALSE(crypt.createAttachedSignature(nullptr, dataOf(kData), 1, &log));
    EXPECT_TRUE(log.has("E:createAttachedSignature.1: certificate param is null"));
    EXPECT_FALSE(crypt.createDetachedSignature(cert.get(), nullptr, 0, &log));
    EXPECT_TRUE(log.has("E:createDetachedSignature.3: data param is null"));
    EXPECT_FALSE(crypt.createDetachedSignatureForEmail("", dataOf(kData), 1, &log));
    EXPECT_TRUE(log.has("E:createDetachedSignature.2: Email address is empty"));
    // The data is valid, so only the empty signature can be at fault. The next call keeps that
    // signature but passes null data and size 0, and must then report the data.
    EXPECT_FALSE(
        crypt.verifyDetachedSignature(DataBuffer(), dataOf(kData), 1, nullptr, nullptr, &log));
    EXPECT_TRUE(log.has("E:verifyDetachedSignature.4: signature is empty"));
    EXPECT_FALSE(crypt.verifyDetachedSignature(DataBuffer(), nullptr, 0, nullptr, nullptr, &log));
    EXPECT_TRUE(log.has("E:verifyDetachedSignature.1: invalid parameters"));
    EXPECT_TRUE(log.has("E:length of signed data is 0"));
}

TEST_F(VnCryptTest, UnsafeAlgorithmsAreRefusedForNewMessages)
{
    std::unique_ptr<Certificate> cert = storedCertOf(m_alice);
    {
        VN_Crypt crypt;
        crypt.setEncryptAlgorithm(
            std::unique_ptr<CryptoAlg>(new CryptoAlg(algid::kRc4, 128, "RC4")));
        DataBuffer out;
        RecordingLog log;
        EXPECT_FALSE(crypt.encrypt(dataOf(kData), u32(kData.size()), out, *cert, &log));
        EXPECT_TRUE(log.hasPrefix("E:RC4 content encryption is refused")) << log.all();
        EXPECT_EQ(out.getSize(), 0u);
    }
    for (const char* md : {"MD2", "MD4"}) {
        VN_Crypt crypt;
        crypt.setHashAlgorithm(std::unique_ptr<CryptoAlg>(new CryptoAlg(algid::kMd2, 128, md)));
        RecordingLog log;
        EXPECT_FALSE(crypt.createDetachedSignature(cert.get(), dataOf(kData), 1, &log));
        EXPECT_TRUE(log.hasPrefix("E:MD2 and MD4 signatures are refused")) << log.all();
    }
    VN_Crypt crypt;
    crypt.setHashAlgorithm(std::unique_ptr<CryptoAlg>(new CryptoAlg(algid::kHmac, 0, "HMAC")));
    RecordingLog log;
    EXPECT_FALSE(crypt.createDetachedSignature(cert.get(), dataOf(kData), 1, &log));
    EXPECT_TRUE(log.has("E:Unsupported hash algorithm.  Please contact Varnock Software for "
                        "support."))
        << log.all();
    // A content algorithm without a known identifier fails too; nothing falls back to RC2.
    VN_Crypt unknown;
    // The identifier is kRc4 but the name is Camellia, and the result is the unsupported error and
    // not the RC4 refusal, so the name decides here.
    unknown.setEncryptAlgorithm(
        std::unique_ptr<CryptoAlg>(new CryptoAlg(algid::kRc4, 128, "Camellia")));
    // Filled beforehand so the last check can tell an untouched buffer from a cleared one: a
    // failed encrypt must leave the caller's bytes as they were.
    DataBuffer out = bufferOf("kept");
    RecordingLog unknownLog;
    EXPECT_FALSE(unknown.encrypt(dataOf(kData), u32(kData.size()), out, *cert, &unknownLog));
    EXPECT_TRUE(unknownLog.has("E:Unsupported encryption algorithm.  Please contact Varnock "
                               "Software for support."))
        << unknownLog.all();
    EXPECT_FALSE(unknownLog.has("encryptOid=1.2.840.113549.3.2")) << unknownLog.all();
    EXPECT_EQ(bytesOf(out), "kept");
}

TEST_F(VnCryptTest, PreferencesChooseTheCipherByNameAndBits)
{
    // The cipher follows from name and bit count together. AES with 256 must give the identifier
    // ending in 1.42, AES-256 in CBC mode; were the bits ignored and 128 used, it would end in
    // 1.2.
    CryptoSettings prefs;
    prefs.providerName.setString(CryptoSP::kRsaAesProvider);
    prefs.containerName.setString("prefs");
    prefs.hashAlgName.setString("SHA-256");
    prefs.encryptAlgName.setString("AES");
    prefs.encryptNumBits = 256;
    VN_Crypt crypt;
    RecordingLog log;
    crypt.setPreferences(prefs, &log);
    std::unique_ptr<Certificate> cert = storedCertOf(m_alice);
    DataBuffer out;
    ASSERT_TRUE(crypt.encrypt(dataOf(kData), u32(kData.size()), out, *cert, &log)) << log.all();
    EXPECT_TRUE(log.has("encryptOid=2.16.840.1.101.3.4.1.42")) << log.all();
    std::unique_ptr<DataBuffer> sig =
        crypt.createDetachedSignature(cert.get(), dataOf(kData), u32(kData.size()), &log);
    ASSERT_TRUE(sig) << log.all();
    EXPECT_TRUE(log.has("hashOid=2.16.840.1.101.3.4.2.1")) << log.all();

    RecordingLog missing;
    crypt.setPreferences(CryptoSettings(), &missing);
    EXPECT_TRUE(missing.has("E:VN_Crypt::setPreferences -- provider is missing"));
}

TEST_F(VnCryptTest, DecryptingWhatIsNotEnvelopedNamesTheType)
{
    VN_Crypt crypt;
    std::unique_ptr<Certificate> cert = storedCertOf(m_alice);
    // Signing gives a well-formed message of the wrong kind, so decrypt can read far enough to log
    // its type before failing.
    std::unique_ptr<DataBuffer> sig =
        crypt.createAttachedSignature(cert.get(), dataOf(kData), u32(kData.size()), nullptr);
    ASSERT_TRUE(sig);
    DataBuffer out;
    RecordingLog log;
    EXPECT_FALSE(crypt.decrypt(sig->getData2(), sig->getSize(), out, nullptr, nullptr, &log));
    EXPECT_TRUE(log.has("messageType=signedData")) << log.all();
    EXPECT_EQ(out.getSize(), 0u);

    const u8 garbage[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    RecordingLog bad;
    EXPECT_FALSE(crypt.decrypt(garbage, sizeof garbage, out, nullptr, nullptr, &bad));
    EXPECT_TRUE(bad.hasPrefix("E:decodeMessage.1: ")) << bad.all();
}

TEST_F(VnCryptTest, AttachedSignatureRoundTripsAndHandsBackTheSigner)
{
    VN_Crypt crypt;
    std::unique_ptr<Certificate> cert = storedCertOf(m_alice);
    std::unique_ptr<DataBuffer> sig =
        crypt.createAttachedSignature(cert.get(), dataOf(kData), u32(kData.size()), nullptr);
    ASSERT_TRUE(sig);
    std::unique_ptr<DataBuffer> content;
    std::unique_ptr<Certificate> signer;
    RecordingLog log;
    // verifySignature hands back objects through the two pointers, which the test then owns.
    // content is dereferenced on the strength of the true result, hence the ASSERT.
    ASSERT_TRUE(crypt.verifySignature(*sig, &content, &signer, &log)) << log.all();
    EXPECT_EQ(bytesOf(*content), kData);
    ASSERT_TRUE(signer);

    // An attached signature holds its content: asking for it from a detached one fails.
    std::unique_ptr<DataBuffer> detached =
        crypt.createDetachedSignature(cert.get(), dataOf(kData), u32(kData.size()), nullptr);
    ASSERT_TRUE(detached);
    RecordingLog noContent;
    // content still holds the text of the first verification, so the null check at the end shows
    // that a failed call resets it. Passing null for the signer means it is not wanted.
    EXPECT_FALSE(crypt.verifySignature(*detached, &content, nullptr, &noContent));
    EXPECT_TRUE(noContent.hasPrefix("E:verifySignature.1: ")) << noContent.all();
    EXPECT_TRUE(noContent.has("messageSize=" + std::to_string(detached->getSize())))
        << noContent.all();
    EXPECT_TRUE(noContent.has("cbDecoded=0")) << noContent.all();
    EXPECT_FALSE(content);
}

TEST_F(VnCryptTest, DecryptionUsesOnlyTheGivenStoresWhenAsked)
{
    VN_Crypt encryptor;
    std::unique_ptr<Certificate> cert = storedCertOf(m_alice);
    DataBuffer message;
    ASSERT_TRUE(encryptor.encrypt(dataOf(kData), u32(kData.size()), message, *cert, nullptr));

    // An empty store makes the given list present but useless, so the key can come only from the
    // personal store. The vector holds raw pointers, and this unique_ptr must outlive both decrypt
    // calls.
    std::unique_ptr<CertificateStore> empty = CertificateStore::createMemoryStore(nullptr);
    std::vector<CertificateStore*> given = {empty.get()};
    DataBuffer plain;
    {
        VN_Crypt crypt;
        RecordingLog log;
        ASSERT_TRUE(
            crypt.decrypt(message.getData2(), message.getSize(), plain, &given, nullptr, &log))
            << "the personal store is searched too: " << log.all();
        EXPECT_EQ(bytesOf(plain), kData);
    }
    // A fresh engine with the flag set; message and given list are the same as before, so the flag
    // alone turns success into failure.
    VN_Crypt crypt;
    crypt.setUseOnlyGivenStores();
    RecordingLog log;
    EXPECT_FALSE(
        crypt.decrypt(message.getData2(), message.getSize(), plain, &given, nullptr, &log));
    EXPECT_TRUE(log.has("E:decodeMessage.1: Cannot find the certificate and private key for "
                        "decryption."))
        << log.all();
}

TEST_F(VnCryptTest, EncryptingReplacesWhatTheOutputHeld)
{
    std::unique_ptr<Certificate> cert = storedCertOf(m_alice);
    const std::vector<const Certificate*> recipients = {cert.get()};
    for (bool several : {false, true}) {
        SCOPED_TRACE(several ? "encryptForRecipients" : "encrypt");
        VN_Crypt crypt;
        // Old bytes in front of the message would make its first byte 'b' and not 0x30, so
        // appending instead of replacing is caught below.
        DataBuffer out = bufferOf("bytes of an earlier message");
        ASSERT_TRUE(several ? crypt.encryptForRecipients(dataOf(kData), u32(kData.size()), out,
                                                         recipients, nullptr)
                            : crypt.encrypt(dataOf(kData), u32(kData.size()), out, *cert, nullptr));
        // A DER message from its first byte, and nothing after it.
        ASSERT_GE(out.getSize(), 2u);
        EXPECT_EQ(out.getData2()[0], 0x30);
        DataBuffer plain;
        ASSERT_TRUE(crypt.decrypt(out.getData2(), out.getSize(), plain, nullptr, nullptr, nullptr));
        EXPECT_EQ(bytesOf(plain), kData);
    }
}

TEST_F(VnCryptTest, CertificatesForAnAddressMatchExactlyAndAreUsable)
{
    CertSpec old;
    old.subject = {{"CN", "Old Alice"}, {"emailAddress", "old@example.com"}};
    old.sanEmails = {"old@example.com"};
    old.extKeyUsage = "emailProtection";
    // Valid from 400 to 10 days ago, at 86400 seconds a day. The address matches and the key is
    // installed, so the dates are what rules this certificate out.
    old.notBefore = nowSeconds() - 400 * 86400;
    old.notAfter = nowSeconds() - 10 * 86400;
    old.rsaKey = true;
    installWithKey(makeParty(old, &m_root));

    VN_Crypt crypt;
    StringBuffer location;
    RecordingLog log;
    EXPECT_TRUE(crypt.findCertForEmail("ALICE@example.com", location, &log));
    EXPECT_STREQ(location.getString(),
                 "(registry) HKEY_CURRENT_USER/[Current User Certificate Store]");
    EXPECT_FALSE(crypt.findCertForEmail("lice@example.com", location, &log));
    EXPECT_FALSE(crypt.findCertForEmail("old@example.com", location, &log));
    EXPECT_TRUE(log.has("reason=expired or not yet valid")) << log.all();

    std::unique_ptr<DataBuffer> sig = crypt.createDetachedSignatureForEmail(
        "alice@example.com", dataOf(kData), u32(kData.size()), &log);
    ASSERT_TRUE(sig) << log.all();
    RecordingLog none;
    EXPECT_FALSE(crypt.createDetachedSignatureForEmail("old@example.com", dataOf(kData),
                                                       u32(kData.size()), &none));
    EXPECT_TRUE(none.has("E:No certificates for signing could be located"));
}

} // namespace
