// Providers and algorithms: the object identifiers by name and class, the choice rules for
// default algorithms, the catalogue as callers see it, and acquisition with its log lines and
// the creation of a missing key set.

#include "support/CryptoEnv.h"
#include "support/RecordingLog.h"
#include <varnock/crypto/CryptoAlg.h>
#include <varnock/crypto/CryptoSP.h>
#include <varnock/platform/AccountName.h>
#include <varnock/platform/CryptoProviders.h>
#include <varnock/platform/KeyContainerStore.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// One identifier serves each class here while names and bit lengths vary under it: kCipher goes
// with DES, RC2, 3DES and AES alike, so within a class the name has to decide the result.
constexpr u32 kHash = 0x8004, kCipher = 0x6602, kSignature = 0x2400, kExchange = 0xA400;

TEST(CryptoAlgTest, ObjectIdentifiersByNameAndClass)
{
    struct Case {
        u32 algId;
        int bits;
        const char* name;
        const char* oid;
        // The expected return value of getOid. The oid column is checked even where this is false,
        // since a fallback may still be written: HMAC returns false yet yields the SHA-1
        // identifier.
        bool known;
    };
    // SHA and SHA-1 are separate names whose identifiers end in 18 and 26. AES is told apart by
    // its bits: 128 ends in 2, 192 in 22, and 512 falls to the 256-bit entry, 42. The unknown
    // cipher name gets the RC2 identifier with false, while the signature and key exchange rows
    // expect an empty string.
    const Case cases[] = {
        {kHash, 160, "SHA-1", "1.3.14.3.2.26", true},
        {kHash, 160, "sha1", "1.3.14.3.2.26", true},
        {kHash, 160, "SHA", "1.3.14.3.2.18", true},
        {kHash, 128, "MD5", "1.2.840.113549.2.5", true},
        {kHash, 128, "md4", "1.2.840.113549.2.4", true},
        {kHash, 128, "MD2", "1.2.840.113549.2.2", true},
        {kHash, 256, "SHA-256", "2.16.840.1.101.3.4.2.1", true},
        {kHash, 512, "sha-512", "2.16.840.1.101.3.4.2.3", true},
        {kHash, 0, "HMAC", "1.3.14.3.2.26", false},
        {kCipher, 56, "DES", "1.3.14.3.2.7", true},
        {kCipher, 168, "3des", "1.2.840.113549.3.7", true},
        {kCipher, 128, "RC2", "1.2.840.113549.3.2", true},
        {0x6801, 128, "RC4", "1.2.840.113549.3.4", true},
        {kCipher, 128, "AES", "2.16.840.1.101.3.4.1.2", true},
        {kCipher, 192, "aes", "2.16.840.1.101.3.4.1.22", true},
        {kCipher, 256, "AES", "2.16.840.1.101.3.4.1.42", true},
        {kCipher, 512, "AES", "2.16.840.1.101.3.4.1.42", true},
        {kCipher, 112, "3DES TWO KEY", "1.2.840.113549.3.2", false},
        {kSignature, 1024, "RSA_SIGN", "", false},
        {kExchange, 1024, "RSA_KEYX", "", false},
    };
    for (const Case& c : cases) {
        CryptoAlg alg(c.algId, c.bits, c.name);
        // A new buffer for each case, so an identifier left by the previous row cannot satisfy
        // this one.
        StringBuffer oid;
        EXPECT_EQ(c.known, alg.getOid(oid)) << c.name;
        EXPECT_STREQ(c.oid, oid.getString()) << c.name;
    }
}

TEST(CryptoAlgTest, ClassesAndLegacyCiphers)
{
    CryptoAlg sig(kSignature, 0, "s"), msg(0x4001, 0, "m"), hash(kHash, 0, "h"),
        keyx(kExchange, 0, "k");
    EXPECT_TRUE(sig.isSignature() && !sig.isEncrypt());
    // isEncrypt accepts the message encryption class too, while isDataEncrypt rejects it.
    EXPECT_TRUE(msg.isMessageEncrypt() && msg.isEncrypt() && !msg.isDataEncrypt());
    EXPECT_TRUE(hash.isHash() && keyx.isKeyExchange());
    struct Case {
        const char* name;
        int bits;
        bool legacy;
    };
    // RC2 depends on its length: 40 and 64 bits are legacy, 128 is not. RC4 counts as legacy even
    // at 128 bits.
    const Case cases[] = {{"RC2", 40, true},  {"rc2", 64, true}, {"RC2", 128, false},
                          {"RC4", 128, true}, {"DES", 56, true}, {"3DES", 168, false},
                          {"AES", 128, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.legacy, CryptoAlg(kCipher, c.bits, c.name).isLegacyCipher()) << c.name;
    // The class is tested along with the name: a hash called DES is not a legacy cipher.
    EXPECT_FALSE(CryptoAlg(kHash, 128, "DES").isLegacyCipher());
}

// Builds an owning list in the order given, which matters because the default choice can fall to
// the first hash. Each entry gets 128 bits; only name and class vary.
OwnedPtrArray<CryptoAlg> listOf(std::initializer_list<std::pair<const char*, u32>> algs)
{
    OwnedPtrArray<CryptoAlg> list;
    for (const auto& a : algs)
        list.append(std::unique_ptr<CryptoAlg>(new CryptoAlg(a.second, 128, a.first)));
    return list;
}

TEST(CryptoSPChoiceTest, DefaultHashPrefersSha1ThenTheNamedOrderThenTheFirstHash)
{
    struct Case {
        OwnedPtrArray<CryptoAlg> list;
        const char* expected;
    };
    // MD2 wins over MD5 although it is listed second, and HMAC over MAC likewise, so the named
    // order outranks the list order. With no preferred name the first hash, TIGER, is taken and
    // the cipher before it is skipped. A list without hashes gives null.
    Case cases[] = {
        {listOf({{"MD5", kHash}, {"SHA-1", kHash}}), "SHA-1"},
        {listOf({{"SHA-1", kHash}, {"MD2", kHash}}), "SHA-1"},
        {listOf({{"MD5", kHash}, {"MD2", kHash}}), "MD2"},
        {listOf({{"MAC", kHash}, {"HMAC", kHash}}), "HMAC"},
        {listOf({{"RC2", kCipher}, {"TIGER", kHash}, {"WHIRL", kHash}}), "TIGER"},
        {listOf({{"RC2", kCipher}}), nullptr},
    };
    for (Case& c : cases) {
        std::unique_ptr<CryptoAlg> chosen = CryptoSP::chooseDefaultHash(c.list);
        // A null expectation is compared as a pointer. In the other branch a null result is turned
        // into text, so the check fails instead of dereferencing it.
        if (c.expected == nullptr)
            EXPECT_EQ(nullptr, chosen);
        else
            EXPECT_STREQ(c.expected, chosen ? chosen->getName() : "(none)");
    }
}

// Adds nothing to CryptoEnvTest; it gives these tests a suite name of their own.
class CryptoSPTest : public CryptoEnvTest {};

TEST_F(CryptoSPTest, CatalogueAnswersAsCallersExpect)
{
    RecordingLog log;
    // The three flags are, in order, verify context, machine key set, and the account name as
    // container.
    std::unique_ptr<CryptoSP> enhanced =
        CryptoSP::acquire(CryptoSP::kEnhancedProvider, nullptr, true, false, false, &log);
    ASSERT_NE(nullptr, enhanced) << log.all();
    EXPECT_STREQ(CryptoSP::kEnhancedProvider, enhanced->getProviderName());
    EXPECT_EQ(1u, enhanced->getProviderType());
    EXPECT_TRUE(enhanced->hasEncryptAlgorithm("rc4", 128));
    // Names match without regard to case, but the bit length has to match exactly: RC4 is listed
    // at 128, not at 40.
    EXPECT_FALSE(enhanced->hasEncryptAlgorithm("rc4", 40));
    EXPECT_TRUE(enhanced->hasHashAlgorithm("sha-1", 160));
    // RC4 at 128 bits was just found as a cipher; the hash lookup must not see it.
    EXPECT_FALSE(enhanced->hasHashAlgorithm("rc4", 128));
    std::unique_ptr<CryptoAlg> first = enhanced->firstEncryptAlgorithm();
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("AES", first->getName());
    EXPECT_EQ(128, first->getNumBits());
    // This lookup takes the name alone, and the length comes from the entry found.
    std::unique_ptr<CryptoAlg> rc2 = enhanced->findEncryptAlgorithm("rc2");
    ASSERT_NE(nullptr, rc2);
    EXPECT_EQ(128, rc2->getNumBits());
    EXPECT_EQ(nullptr, enhanced->findHashAlgorithm("rc2"));
    EXPECT_STREQ("SHA-1", enhanced->defaultHashAlgorithm()->getName());

    // The Base provider lists only legacy ciphers: none is offered for new data.
    std::unique_ptr<CryptoSP> base =
        CryptoSP::acquire(CryptoSP::kBaseProvider, nullptr, true, false, false, &log);
    ASSERT_NE(nullptr, base);
    EXPECT_TRUE(base->hasEncryptAlgorithm("RC2", 40));
    EXPECT_EQ(nullptr, base->firstEncryptAlgorithm());

    // The provider is requested in lower case, and getProviderName answers with the catalogue's
    // spelling, not the caller's.
    std::unique_ptr<CryptoSP> rsaAes = CryptoSP::acquire(
        "microsoft enhanced rsa and aes cryptographic provider", nullptr, true, false, false, &log);
    ASSERT_NE(nullptr, rsaAes);
    EXPECT_STREQ(CryptoSP::kRsaAesProvider, rsaAes->getProviderName());
    EXPECT_TRUE(rsaAes->hasHashAlgorithm("SHA-256", 256));
    StringBuffer oid;
    EXPECT_TRUE(rsaAes->findHashAlgorithm("sha-256")->getOid(oid));
    EXPECT_STREQ("2.16.840.1.101.3.4.2.1", oid.getString());
}

TEST_F(CryptoSPTest, VerifyContextLogsAnEmptyContainer)
{
    RecordingLog log;
    std::unique_ptr<CryptoSP> sp =
        CryptoSP::acquire(CryptoSP::kStrongProvider, "ignored", true, false, false, &log);
    ASSERT_NE(nullptr, sp);
    // The container passed in is dropped under verify context, which leaves nothing between the
    // two commas of the log line.
    EXPECT_TRUE(log.has(std::string("AcquireCSP=") + CryptoSP::kStrongProvider + ",,VERIFYCONTEXT"))
        << log.all();
    EXPECT_STREQ("", sp->getContainer());
}

TEST_F(CryptoSPTest, MissingContainerIsCreatedAfterTheRetry)
{
    RecordingLog log;
    std::unique_ptr<CryptoSP> sp =
        CryptoSP::acquire(CryptoSP::kEnhancedProvider, "Mail Keys", false, false, false, &log);
    ASSERT_NE(nullptr, sp) << log.all();
    EXPECT_STREQ("Mail Keys", sp->getContainer());
    // The first attempt fails because the container is missing, and that error leads to the
    // creation. The creation adds only the retry line, not a second AcquireCSP line. The
    // comparison is exact, so an extra log line fails the test.
    const std::vector<std::string> expected = {
        std::string("AcquireCSP=") + CryptoSP::kEnhancedProvider + ",Mail Keys,",
        "WindowsError=The key container does not exist.", "I:Retry with new keyset..."};
    EXPECT_EQ(expected, log.lines);
    // Zero means success. The container was created as "Mail Keys" and is opened in lower case, so
    // container names ignore case.
    EXPECT_EQ(0u, KeyContainerStore::openContainer(KeyScope::User, "mail keys", nullptr));

    // A second acquisition finds it at once.
    RecordingLog again;
    ASSERT_NE(nullptr, CryptoSP::acquire(CryptoSP::kEnhancedProvider, "Mail Keys", false, false,
                                         false, &again));
    // Just the AcquireCSP line: no error and no retry this time.
    EXPECT_EQ(1u, again.lines.size()) << again.all();
}

TEST_F(CryptoSPTest, AccountNameIsTheContainerWhenAsked)
{
    RecordingLog log;
    std::unique_ptr<CryptoSP> sp =
        CryptoSP::acquire(CryptoSP::kEnhancedProvider, "other", false, false, true, &log);
    ASSERT_NE(nullptr, sp) << log.all();
    // The account name replaces the container "other" that was passed along with the flag.
    EXPECT_EQ(currentAccountName(), sp->getContainer());
}

TEST_F(CryptoSPTest, UnknownProviderFailsBothAttemptsWithoutRetry)
{
    RecordingLog log;
    EXPECT_EQ(nullptr, CryptoSP::acquire("No Such Provider", "c", false, false, false, &log));
    // The user key set is tried first, then the machine key set, and neither error leads to the
    // retry that a missing container gets. This order assumes that no earlier acquisition in the
    // process has made the machine key set the preferred one.
    const std::vector<std::string> expected = {
        "AcquireCSP=No Such Provider,c,",
        "WindowsError=No cryptographic provider of that name is installed.",
        "AcquireCSP=No Such Provider,c,MACHINE_KEYSET,",
        "WindowsError=No cryptographic provider of that name is installed."};
    EXPECT_EQ(expected, log.lines);
}

TEST_F(CryptoSPTest, ContainersAreListedInOrder)
{
    // Created out of order on purpose, so the sorted listing cannot come from the order of
    // creation.
    for (const char* name : {"beta", "alpha", "gamma"})
        ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::User, name));
    std::unique_ptr<CryptoSP> sp =
        CryptoSP::acquire(CryptoSP::kEnhancedProvider, nullptr, true, false, false, nullptr);
    ASSERT_NE(nullptr, sp);
    EXPECT_EQ(3, sp->getNumContainers());
    // The prefix shows that getContainerName appends. Index 1 is beta, the second name in sorted
    // order.
    StringBuffer name("x:");
    sp->getContainerName(1, name);
    EXPECT_STREQ("x:beta", name.getString());
    // With three containers the last index is 2; index 3 adds nothing and leaves the buffer as it
    // was.
    sp->getContainerName(3, name);
    EXPECT_STREQ("x:beta", name.getString());
    OwnedPtrArray<StringBuffer> all;
    sp->getContainerNames(all);
    ASSERT_EQ(3, all.getSize());
    EXPECT_STREQ("alpha", all.elementAt(0)->getString());
    EXPECT_STREQ("gamma", all.elementAt(2)->getString());
}

} // namespace
