// The Csp facade: the provider acquired at construction, the algorithm lists by class and index,
// the selections and their defaults, and the key containers of the provider's scope.

#include "support/CryptoEnv.h"
#include "support/LogText.h"
#include <varnock/crypto/ClsCSP.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/AccountName.h>
#include <varnock/platform/KeyContainerStore.h>
#include <varnock/text/ClsStringArray.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Takes the getter as a member pointer, so that one helper turns any text property into a
// std::string usable inside a single expectation.
std::string text(void (ClsCSP::*getter)(XString&), ClsCSP& csp)
{
    XString out;
    (csp.*getter)(out);
    return out.getUtf8();
}

XString x(const char* utf8)
{
    XString s;
    s.setFromUtf8(utf8);
    return s;
}

class ClsCSPTest : public CryptoEnvTest {};

TEST_F(ClsCSPTest, NewObjectHoldsTheEnhancedProviderAndNoSelection)
{
    // The constructor does the acquiring: the provider name, the algorithm counts and the log
    // entry checked below are there without any other call.
    ClsCSP csp;
    EXPECT_EQ(CryptoSP::kEnhancedProvider, text(&ClsCSP::get_ProviderNameX, csp));
    EXPECT_EQ(currentAccountName(), text(&ClsCSP::get_KeyContainerNameX, csp));
    EXPECT_EQ(1, csp.get_ProviderType());
    EXPECT_EQ(8, csp.get_NumEncryptAlgorithms());
    EXPECT_EQ(7, csp.get_NumHashAlgorithms());
    EXPECT_EQ(1, csp.get_NumKeyExchangeAlgorithms());
    EXPECT_EQ(1, csp.get_NumSignatureAlgorithms());
    EXPECT_EQ("", text(&ClsCSP::get_EncryptAlgorithmX, csp));
    EXPECT_EQ("", text(&ClsCSP::get_HashAlgorithmX, csp));
    // An ID of 0 goes with the empty name and stands for no selection.
    EXPECT_EQ(0, csp.get_EncryptAlgorithmID());
    EXPECT_NE(std::string::npos, textLogOf(*csp.getLog()).find("AcquireCSP"));
}

TEST_F(ClsCSPTest, AlgorithmsByClassAndIndex)
{
    ClsCSP csp;
    XString name;
    EXPECT_TRUE(csp.GetHashAlgorithmX(0, name));
    EXPECT_STREQ("SHA-1", name.getUtf8());
    EXPECT_EQ(160, csp.GetHashNumBits(0));
    // The count is the first index out of range. name still holds SHA-1 from the call above, so
    // the empty text afterwards shows that a failed lookup clears its output.
    EXPECT_FALSE(csp.GetHashAlgorithmX(csp.get_NumHashAlgorithms(), name));
    EXPECT_STREQ("", name.getUtf8());
    // The bit count has no separate failure result; 0 is the answer for an index outside the list.
    EXPECT_EQ(0, csp.GetHashNumBits(csp.get_NumHashAlgorithms()));
    EXPECT_FALSE(csp.GetEncryptionAlgorithmX(-1, name));
    EXPECT_TRUE(csp.GetEncryptionAlgorithmX(2, name));
    EXPECT_STREQ("AES", name.getUtf8());
    EXPECT_EQ(256, csp.GetEncryptionNumBits(2));
    EXPECT_TRUE(csp.GetKeyExchangeAlgorithmX(0, name));
    EXPECT_STREQ("RSA_KEYX", name.getUtf8());
    EXPECT_TRUE(csp.GetSignatureAlgorithmX(0, name));
    EXPECT_STREQ("RSA_SIGN", name.getUtf8());
    EXPECT_EQ(1024, csp.GetSignatureNumBits(0));
    // Blanks around the name and its letter case do not matter to the search.
    XString aes = x(" aes\t");
    // AES is listed at 256 bits, yet 192 is accepted and 100 is not, so the length is not simply
    // compared with the listed one.
    EXPECT_TRUE(csp.HasEncryptAlgorithmX(aes, 192));
    EXPECT_FALSE(csp.HasEncryptAlgorithmX(aes, 100));
    XString md5 = x("md5");
    EXPECT_TRUE(csp.HasHashAlgorithmX(md5, 128));
}

TEST_F(ClsCSPTest, InitializeFillsDefaultsAndKeepsWhatTheProviderStillLists)
{
    ClsCSP csp;
    // Initialize fills the selections that are still empty; a new object has neither a hash nor an
    // encryption algorithm.
    ASSERT_TRUE(csp.Initialize());
    EXPECT_EQ("SHA-1", text(&ClsCSP::get_HashAlgorithmX, csp));
    // No 40-bit RC2 here, so the next round takes RC2 at its listed length.
    EXPECT_EQ("RC2", text(&ClsCSP::get_EncryptAlgorithmX, csp));
    EXPECT_EQ(128, csp.get_EncryptNumBits());
    EXPECT_EQ(0x6602, csp.get_EncryptAlgorithmID());

    XString rc4 = x("  rc4  ");
    // The result is the key length of the algorithm selected, and 0 when the name is not in the
    // list.
    EXPECT_EQ(128, csp.SetEncryptAlgorithmX(rc4));
    EXPECT_EQ("RC4", text(&ClsCSP::get_EncryptAlgorithmX, csp));
    const std::string log = textLogOf(*csp.getLog());
    // The log shows the text as it was passed: one blank after the colon, then the two blanks that
    // belong to the argument.
    EXPECT_NE(std::string::npos, log.find("targetAlg:   rc4  ")) << log;
    // 17 is the whole list over all classes: 8 encryption, 7 hash, 1 key exchange and 1 signature
    // algorithm, as counted in the first test.
    EXPECT_NE(std::string::npos, log.find("NumAlg: 17")) << log;
    // A second Initialize does not go back to the RC2 default, because RC4 is still offered by the
    // provider.
    ASSERT_TRUE(csp.Initialize());
    EXPECT_EQ("RC4", text(&ClsCSP::get_EncryptAlgorithmX, csp));

    XString unknown = x("WHIRLPOOL");
    // An unknown name returns 0 and leaves the earlier selection standing; the same is checked for
    // encryption at the end.
    EXPECT_EQ(0, csp.SetHashAlgorithmX(unknown));
    EXPECT_EQ("SHA-1", text(&ClsCSP::get_HashAlgorithmX, csp));
    XString md5 = x("md5");
    EXPECT_EQ(128, csp.SetHashAlgorithmX(md5));
    EXPECT_EQ(0x8003, csp.get_HashAlgorithmID());
    XString none = x("none");
    EXPECT_EQ(0, csp.SetEncryptAlgorithmX(none));
    EXPECT_EQ("RC4", text(&ClsCSP::get_EncryptAlgorithmX, csp));
}

TEST_F(ClsCSPTest, NamesChangeTheTextsButNotTheProviderInUse)
{
    ClsCSP csp;
    // Only the name text changes here. The provider acquired at construction stays in use, which
    // the Initialize call further down brings to light.
    EXPECT_TRUE(csp.SetProviderMicrosoftBase());
    EXPECT_EQ(CryptoSP::kBaseProvider, text(&ClsCSP::get_ProviderNameX, csp));
    XString empty;
    csp.put_KeyContainerNameX(empty);
    EXPECT_EQ(currentAccountName(), text(&ClsCSP::get_KeyContainerNameX, csp));
    XString other = x("other");
    csp.put_KeyContainerNameX(other);
    EXPECT_EQ("other", text(&ClsCSP::get_KeyContainerNameX, csp));
    // Setting an empty provider name is ignored, so the Base name from above remains.
    csp.put_ProviderNameX(empty);
    EXPECT_EQ(CryptoSP::kBaseProvider, text(&ClsCSP::get_ProviderNameX, csp));

    // Initialize overwrites the name with that of the provider really held, which is still the
    // Enhanced one.
    ASSERT_TRUE(csp.Initialize());
    EXPECT_EQ(CryptoSP::kEnhancedProvider, text(&ClsCSP::get_ProviderNameX, csp));
    for (auto set : {&ClsCSP::SetProviderMicrosoftStrong, &ClsCSP::SetProviderMicrosoftRsaAes,
                     &ClsCSP::SetProviderMicrosoftEnhanced})
        EXPECT_TRUE((csp.*set)());
}

TEST_F(ClsCSPTest, KeyContainersOfTheScope)
{
    // The containers are created as b, a and read back as a, b, so the index follows the sorted
    // names and not the order of creation.
    for (const char* name : {"b", "a"})
        ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::User, name));
    ClsCSP csp;
    EXPECT_EQ(2, csp.get_NumKeyContainers());
    XString name;
    EXPECT_TRUE(csp.GetKeyContainerNameX(0, name));
    EXPECT_STREQ("a", name.getUtf8());
    // With two containers, 2 is the first index past the end, and the failed call empties the name
    // left by the call before.
    EXPECT_FALSE(csp.GetKeyContainerNameX(2, name));
    EXPECT_STREQ("", name.getUtf8());
    // The returned array belongs to the caller, so the unique_ptr deletes it.
    std::unique_ptr<ClsStringArray> all(csp.GetKeyContainerNames());
    ASSERT_NE(nullptr, all);
    ASSERT_EQ(2, all->get_Count());
    StringBuffer second;
    all->GetString(1, second);
    EXPECT_STREQ("b", second.getString());
}

} // namespace
