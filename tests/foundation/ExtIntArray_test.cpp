#include <varnock/foundation/ExtIntArray.h>

#include <gtest/gtest.h>

#include <vector>

using namespace varnock;

namespace {

std::vector<int> values(const ExtIntArray& a)
{
    std::vector<int> out;
    for (int i = 0; i < a.getSize(); ++i)
        out.push_back(a.elementAt(i));
    return out;
}

ExtIntArray make(std::initializer_list<int> list)
{
    ExtIntArray a;
    for (int v : list)
        a.append(v);
    return a;
}

} // namespace

TEST(ExtIntArray, Growth)
{
    ExtIntArray a;
    EXPECT_EQ(a.getCapacity(), 80);
    EXPECT_EQ(a.getGrowthStep(), 200);
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(a.append(i), i + 1);
    EXPECT_EQ(a.getCapacity(), 80);
    a.append(80);
    EXPECT_EQ(a.getCapacity(), 280);
    EXPECT_EQ(a.getGrowthStep(), 280);

    ExtIntArray small(0, 1);
    EXPECT_EQ(small.getCapacity(), 2);
    for (int i = 0; i < 3; ++i)
        small.append(-i);
    EXPECT_EQ(small.getCapacity(), 3);
    EXPECT_EQ(small.getGrowthStep(), 3);

    // Past the cap growth continues by 500,000 values; everything stays in order.
    ExtIntArray big(1, 1);
    for (int i = 0; i < 2000000; ++i)
        ASSERT_EQ(big.append(i * 3), i + 1);
    EXPECT_EQ(big.getGrowthStep(), 500000);
    for (int i = 0; i < 2000000; i += 7919)
        ASSERT_EQ(big.elementAt(i), i * 3);
}

TEST(ExtIntArray, Edits)
{
    using V = std::vector<int>;
    struct Case {
        const char* name;
        void (*op)(ExtIntArray&);
        V expected;
    } cases[] = {
        {"removeAllOf keeps order", [](ExtIntArray& a) { a.removeAllOf(7); }, V{1, 2}},
        {"removeAllOf absent", [](ExtIntArray& a) { a.removeAllOf(5); }, V{7, 1, 7, 2}},
        {"removeAt", [](ExtIntArray& a) { a.removeAt(1); }, V{7, 7, 2}},
        {"removeAt out of range",
         [](ExtIntArray& a) {
             a.removeAt(4);
             a.removeAt(-1);
         },
         V{7, 1, 7, 2}},
        {"pop", [](ExtIntArray& a) { EXPECT_EQ(a.pop(), 2); }, V{7, 1, 7}},
        {"clear", [](ExtIntArray& a) { a.clear(); }, V{}},
        {"copyFrom smaller", [](ExtIntArray& a) { a.copyFrom(make({-5})); }, V{-5}},
        {"copyFrom self", [](ExtIntArray& a) { a.copyFrom(a); }, V{7, 1, 7, 2}},
    };
    for (const Case& c : cases) {
        ExtIntArray a = make({7, 1, 7, 2});
        c.op(a);
        EXPECT_EQ(values(a), c.expected) << c.name;
    }

    ExtIntArray a = make({7, 1, 7, 2});
    EXPECT_EQ(a.indexOf(7), 0);
    EXPECT_EQ(a.indexOf(2), 3);
    EXPECT_EQ(a.indexOf(9), -1);
    EXPECT_EQ(a.lastElement(), 2);
    EXPECT_EQ(a.elementAt(-1), 0);
    EXPECT_EQ(a.elementAt(4), 0);

    ExtIntArray empty;
    EXPECT_EQ(empty.indexOf(0), -1);
    EXPECT_EQ(empty.pop(), 0);
    EXPECT_EQ(empty.lastElement(), 0);
}

TEST(ExtIntArray, CopyTakesTheOthersShape)
{
    ExtIntArray big(1, 1);
    for (int i = 0; i < 1000; ++i)
        big.append(i);
    ExtIntArray a;
    ASSERT_TRUE(a.copyFrom(big));
    EXPECT_EQ(a.getSize(), 1000);
    EXPECT_EQ(a.getCapacity(), big.getCapacity());
    EXPECT_EQ(a.getGrowthStep(), big.getGrowthStep());
    EXPECT_EQ(values(a), values(big));
    ExtIntArray copy(a);
    a.append(5);
    EXPECT_EQ(copy.getSize(), 1000);
}
