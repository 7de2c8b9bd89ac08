#include <varnock/platform/PlatformRandom.h>
#include <varnock/platform/Tick.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace varnock;

TEST(PlatformRandom, FifteenBitGeneratorFollowsTheClassicSequence)
{
    // The first values after seeding with 1 are those every program built on the classic runtime
    // generator has seen; code that stores or compares them depends on this sequence.
    crtSrand(1);
    const u32 expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (u32 e : expected)
        EXPECT_EQ(crtRand(), e);
    crtSrand(1);
    EXPECT_EQ(crtRand(), 41u);
}

TEST(PlatformRandom, FifteenBitGeneratorStaysInRange)
{
    crtSrand(12345);
    for (int i = 0; i < 100000; ++i)
        ASSERT_LE(crtRand(), 32767u);
}

TEST(PlatformRandom, SecureBytesAreFilledAndDiffer)
{
    unsigned char a[64], b[64];
    std::memset(a, 0, sizeof a);
    std::memset(b, 0, sizeof b);
    ASSERT_TRUE(secureRandomBytes(a, sizeof a));
    ASSERT_TRUE(secureRandomBytes(b, sizeof b));
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
    std::set<unsigned char> distinct(a, a + sizeof a);
    EXPECT_GT(distinct.size(), 20u);
    EXPECT_TRUE(secureRandomBytes(a, 0));
}

TEST(PlatformTick, TickIsMonotonicAndSleepWaits)
{
    u64 t0 = getTickCount64();
    sleepMs(20);
    u64 t1 = getTickCount64();
    EXPECT_GE(t1 - t0, 19u);
    EXPECT_GT(readTimeStampCounter(), 0u);
}
