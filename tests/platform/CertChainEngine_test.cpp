// The chain engine: trust error bits for the usual chain shapes and faults, the injectable clock,
// and revocation with its three outcomes against lists made by the test.

#include "support/CertFactory.h"
#include "support/CryptoEnv.h"
#include <varnock/platform/CertChainEngine.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Makes a root and an intermediate signed by it, but leaves them out of the trust settings. Each
// test calls trustRoot itself, so it can decide what the engine knows at each step.
class CertChainEngineTest : public CryptoEnvTest {
protected:
    void SetUp() override
    {
        CryptoEnvTest::SetUp();
        root = makeCert(simpleSpec("Root CA", true));
        CertSpec mid = simpleSpec("Intermediate CA", true);
        mid.serial = {0x02};
        intermediate = makeCert(mid, root.get());
    }

    // Building a chain and finding it trusted are separate matters: the call must succeed even for
    // a bad certificate, whose faults are then read from the trust bits in the result.
    CertChainResult chainOf(const MadeCert& cert, bool revocation = false)
    {
        CertContextRef ctx(contextOf(cert.der));
        CertChainResult result;
        EXPECT_TRUE(ctx && buildCertChain(*ctx.get(), revocation, &result));
        return result;
    }

    // The serial 10 01 overrides whatever the spec held, because the revocation lists below name
    // the leaf by it. The spec is taken by value, so the caller's copy is untouched.
    CertPtr leafOf(const MadeCert& issuer, CertSpec spec = simpleSpec("leaf"))
    {
        spec.serial = {0x10, 0x01};
        return makeCert(spec, &issuer);
    }

    CertPtr root, intermediate;
};

TEST_F(CertChainEngineTest, ChainShapesGiveTheirTrustBits)
{
    CertPtr selfSigned = makeCert(simpleSpec("alone"));
    CertPtr leaf = leafOf(*intermediate);
    CertPtr direct = leafOf(*root);
    // Signed by the trusted root but without the CA flag, so a leaf under it has an issuer that
    // may not issue.
    CertSpec notCa = simpleSpec("not a CA");
    CertPtr fakeIssuer = makeCert(notCa, root.get());
    CertPtr underFake = leafOf(*fakeIssuer);
    CertSpec badSig = simpleSpec("bad signature");
    badSig.corruptSignature = true;
    CertPtr corrupt = makeCert(badSig, root.get());

    trustRoot(root->der);
    EXPECT_EQ(chaintrust::kUntrustedRoot, chainOf(*selfSigned).trustErrors);
    EXPECT_EQ(0u, chainOf(*root).trustErrors);
    EXPECT_EQ(0u, chainOf(*direct).trustErrors);
    EXPECT_EQ(2, chainOf(*direct).chainLength);
    // The intermediate has not been added yet, so the chain stops at the leaf's missing issuer.
    // The same leaf is clean with length 3 once it is added below, which makes this order matter.
    EXPECT_EQ(chaintrust::kPartialChain, chainOf(*leaf).trustErrors);
    EXPECT_EQ(chaintrust::kSignatureInvalid, chainOf(*corrupt).trustErrors);

    addIntermediate(intermediate->der);
    addIntermediate(fakeIssuer->der);
    EXPECT_EQ(0u, chainOf(*leaf).trustErrors);
    EXPECT_EQ(3, chainOf(*leaf).chainLength);
    // Only this one bit is tested, so other bits may be set beside it.
    EXPECT_NE(0u, chainOf(*underFake).trustErrors & chaintrust::kInvalidBasicConstraints);
}

TEST_F(CertChainEngineTest, TimeValidityFollowsTheCertificateClock)
{
    trustRoot(root->der);
    CertSpec spec = simpleSpec("dated");
    // The validity runs from day 10 to day 20. The present is too early, day 15 falls inside, and
    // day 30 is too late.
    spec.notBefore = nowSeconds() + 10 * 86400;
    spec.notAfter = nowSeconds() + 20 * 86400;
    CertPtr future = leafOf(*root, spec);
    EXPECT_EQ(chaintrust::kNotTimeValid, chainOf(*future).trustErrors);
    fixClock(nowSeconds() + 15 * 86400);
    EXPECT_EQ(0u, chainOf(*future).trustErrors);
    fixClock(nowSeconds() + 30 * 86400);
    EXPECT_EQ(chaintrust::kNotTimeValid, chainOf(*future).trustErrors);
}

TEST_F(CertChainEngineTest, RevocationHasThreeOutcomes)
{
    trustRoot(root->der);
    CertPtr leaf = leafOf(*root);
    CertContextRef ctx(contextOf(leaf->der));
    std::string reason;

    // No list has been added yet, so the answer is Unknown and must come with a reason.
    EXPECT_EQ(RevocationStatus::Unknown, checkCertRevocation(*ctx.get(), &reason));
    EXPECT_FALSE(reason.empty());

    const long long now = nowSeconds();
    // A current list that names only serial 77 clears the leaf, whose serial is 10 01.
    addCrl(makeCrl(*root, {{0x77}}, now - 3600, now + 86400));
    EXPECT_EQ(RevocationStatus::Good, checkCertRevocation(*ctx.get(), &reason));

    // Emptying the store keeps the earlier list, which does not name the leaf, from giving the
    // answer. The root then has to be trusted again.
    m_trust->clear();
    trustRoot(root->der);
    addCrl(makeCrl(*root, {{0x10, 0x01}}, now - 3600, now + 86400));
    EXPECT_EQ(RevocationStatus::Revoked, checkCertRevocation(*ctx.get(), &reason));
    CertChainResult chain = chainOf(*leaf, true);
    EXPECT_EQ(chaintrust::kRevoked, chain.trustErrors);
    // The same listed leaf shows no error when revocation checking is not asked for.
    EXPECT_EQ(0u, chainOf(*leaf, false).trustErrors);
}

TEST_F(CertChainEngineTest, UnusableListsLeaveRevocationUnknown)
{
    trustRoot(root->der);
    CertPtr leaf = leafOf(*root);
    CertContextRef ctx(contextOf(leaf->der));
    const long long now = nowSeconds();
    // Bears the same name as the real root but has its own key, so only the signature tells its
    // list apart.
    CertPtr stranger = makeCert(simpleSpec("Root CA", true));
    struct Case {
        const char* what;
        std::string crl;
    };
    // Every list names the leaf's serial, so one that was wrongly accepted would give Revoked
    // instead of Unknown.
    const Case cases[] = {
        {"expired", makeCrl(*root, {{0x10, 0x01}}, now - 7200, now - 3600)},
        {"not yet valid", makeCrl(*root, {{0x10, 0x01}}, now + 3600, now + 7200)},
        {"signed by another key", makeCrl(*stranger, {{0x10, 0x01}}, now - 3600, now + 3600)},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty store, so that a list from the case before cannot affect
        // the result.
        m_trust->clear();
        trustRoot(root->der);
        addCrl(c.crl);
        std::string reason;
        EXPECT_EQ(RevocationStatus::Unknown, checkCertRevocation(*ctx.get(), &reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        EXPECT_EQ(chaintrust::kRevocationUnknown, chainOf(*leaf, true).trustErrors) << c.what;
    }
}

} // namespace
