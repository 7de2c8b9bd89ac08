#include <varnock/foundation/VarnockRand.h>
#include <varnock/platform/PlatformRandom.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace varnock;

namespace {

std::vector<u32> draw(size_t n)
{
    std::vector<u32> v(n);
    for (u32& x : v)
        x = VarnockRand::randomUint32();
    return v;
}

} // namespace

TEST(VarnockRand, ReseedRepeatsTheSequenceAndSecondConstructionDoesNotReseed)
{
    VarnockRand::reseed(4711);
    std::vector<u32> first = draw(600);
    VarnockRand::reseed(4711);
    VarnockRand another;
    EXPECT_EQ(draw(600), first);
    VarnockRand::reseed(4712);
    EXPECT_NE(draw(600), first);
}

TEST(VarnockRand, OutputFollowsTheShiftRegisterRecurrence)
{
    // x[n] = x[n-250] XOR x[n-147] for every value after the first 250.
    VarnockRand::reseed(99);
    std::vector<u32> v = draw(2000);
    for (size_t n = 250; n < v.size(); ++n)
        ASSERT_EQ(v[n], v[n - 250] ^ v[n - 147]) << "at " << n;
    // Every bit position is in use: over many values each bit is set roughly half the time.
    for (int bit = 0; bit < 32; ++bit) {
        int ones = 0;
        for (u32 x : v)
            ones += (x >> bit) & 1;
        EXPECT_GT(ones, 800) << "bit " << bit;
        EXPECT_LT(ones, 1200) << "bit " << bit;
    }
}

TEST(VarnockRand, RandomIntCoversTheWholeInclusiveRangeUniformly)
{
    VarnockRand::reseed(2024);
    struct Case {
        u32 lo, hi;
    } cases[] = {{0, 35}, {0, 1}, {10, 12}, {1000, 1999}};
    for (const Case& c : cases) {
        const u32 span = c.hi - c.lo + 1;
        const int perValue = 200;
        std::vector<int> counts(span, 0);
        for (u32 k = 0; k < span * perValue; ++k) {
            u32 v = VarnockRand::randomInt(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
            ++counts[v - c.lo];
        }
        // Chi-square with span - 1 degrees of freedom; the bound is far in the tail (mean
        // span - 1, standard deviation sqrt(2 (span - 1))), and the seed is fixed.
        double chi = 0;
        for (int n : counts) {
            EXPECT_GT(n, 0) << c.lo << ".." << c.hi << " never drew a value";
            chi += double(n - perValue) * (n - perValue) / perValue;
        }
        EXPECT_LT(chi, 2.0 * span + 30) << c.lo << ".." << c.hi;
    }
}

TEST(VarnockRand, RandomIntEdgeRanges)
{
    // Equal bounds draw nothing from the 15-bit generator.
    VarnockRand::reseed(5);
    u32 expectedNext = crtRand();
    VarnockRand::reseed(5);
    EXPECT_EQ(VarnockRand::randomInt(7, 7), 7u);
    EXPECT_EQ(crtRand(), expectedNext);

    // Reversed bounds, a range wider than 15 bits and the full 32-bit range.
    std::set<u32> highHalf;
    for (int k = 0; k < 2000; ++k) {
        u32 r = VarnockRand::randomInt(20, 10);
        ASSERT_TRUE(r >= 10 && r <= 20) << r;
        u32 wide = VarnockRand::randomInt(100000, 200000);
        ASSERT_TRUE(wide >= 100000 && wide <= 200000) << wide;
        u32 full = VarnockRand::randomInt(0, 0xFFFFFFFFu);
        if (full >= 0x80000000u) highHalf.insert(full);
    }
    EXPECT_GT(highHalf.size(), 800u);
    EXPECT_LT(highHalf.size(), 1200u);
}

TEST(VarnockRand, SecureBytesDoNotFollowTheReproducibleGenerators)
{
    // Reseeding the reproducible generators must not make secure values repeat.
    u8 a[32], b[32];
    VarnockRand::reseed(1);
    ASSERT_TRUE(VarnockRand::secureBytes(a, sizeof a));
    VarnockRand::reseed(1);
    ASSERT_TRUE(VarnockRand::secureBytes(b, sizeof b));
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
    EXPECT_TRUE(VarnockRand::secureBytes(nullptr, 0));
    EXPECT_FALSE(VarnockRand::secureBytes(nullptr, 4));
    std::set<u32> values;
    for (int k = 0; k < 64; ++k)
        values.insert(VarnockRand::secureUint32());
    EXPECT_GT(values.size(), 60u);
}

TEST(VarnockRand, ThreadsShareOneSequenceWithoutLosingValues)
{
    // Under the lock, values drawn by several threads together are exactly the values one thread
    // would have drawn, in some interleaving.
    constexpr size_t perThread = 5000, threads = 4;
    VarnockRand::reseed(31337);
    std::vector<u32> expected = draw(perThread * threads);
    std::sort(expected.begin(), expected.end());

    VarnockRand::reseed(31337);
    std::vector<std::vector<u32>> got(threads);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t)
        workers.emplace_back([&got, t] { got[t] = draw(perThread); });
    for (std::thread& w : workers)
        w.join();
    std::vector<u32> all;
    for (const auto& g : got)
        all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, expected);
}
