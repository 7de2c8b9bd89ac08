#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/VarnockObject.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace varnock;

namespace {

void* tag(std::uintptr_t n)
{
    return reinterpret_cast<void*>(n * 16);
}

std::vector<std::uintptr_t> tags(const ExtPtrArray& a)
{
    std::vector<std::uintptr_t> out;
    for (int i = 0; i < a.getSize(); ++i)
        out.push_back(reinterpret_cast<std::uintptr_t>(a.elementAt(i)) / 16);
    return out;
}

int g_alive = 0;

struct Counted : VarnockObject {
    Counted() { ++g_alive; }
    ~Counted() override { --g_alive; }
};

// A second polymorphic base placed first, so the VarnockObject part does not start at the
// object's address: deleting through the wrong pointer would be caught by the sanitizer.
struct OtherBase {
    virtual ~OtherBase() = default;
    long payload[3] = {};
};
struct TwoBases : OtherBase, VarnockObject {
    TwoBases() { ++g_alive; }
    ~TwoBases() override { --g_alive; }
    std::vector<int> owned = std::vector<int>(100);
};

int compareTags(const void* a, const void* b)
{
    auto x = reinterpret_cast<std::uintptr_t>(*static_cast<void* const*>(a));
    auto y = reinterpret_cast<std::uintptr_t>(*static_cast<void* const*>(b));
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

TEST(ExtPtrArray, GrowthDoublesUntilTheStepCap)
{
    ExtPtrArray a;
    EXPECT_EQ(a.getArray(), nullptr);
    EXPECT_EQ(a.getCapacity(), 0);
    struct Case {
        int count;
        int capacity;
        int step;
    } cases[] = {{1, 5, 5},    {5, 5, 5},    {6, 10, 10}, {10, 10, 10},
                 {11, 20, 20}, {21, 40, 40}, {41, 80, 80}};
    int appended = 0;
    for (const Case& c : cases) {
        while (appended < c.count)
            a.appendPtr(tag(++appended));
        EXPECT_EQ(a.getSize(), c.count);
        EXPECT_EQ(a.getCapacity(), c.capacity) << c.count;
        EXPECT_EQ(a.getGrowthStep(), c.step) << c.count;
    }

    // Past the cap the reported capacity grows by 100,000 slots at a time; the elements stay.
    ExtPtrArray big;
    for (int i = 1; i <= 700000; ++i)
        ASSERT_TRUE(big.appendPtr(tag(i)));
    EXPECT_EQ(big.getGrowthStep(), 100000);
    EXPECT_EQ((big.getCapacity() - 163840) % 100000, 0);
    for (int i = 0; i < 700000; i += 9973)
        ASSERT_EQ(big.elementAt(i), tag(i + 1));
}

TEST(ExtPtrArray, ExplicitCapacityAndStep)
{
    struct Case {
        int capacity, step;
        int wantCapacity, wantStep;
    } cases[] = {{10, 3, 10, 3}, {0, 0, 5, 5}, {-4, -1, 5, 5}};
    for (const Case& c : cases) {
        ExtPtrArray a(c.capacity, c.step);
        ASSERT_NE(a.getArray(), nullptr);
        EXPECT_EQ(a.getCapacity(), c.wantCapacity);
        EXPECT_EQ(a.getGrowthStep(), c.wantStep);
        for (int i = 0; i < c.wantCapacity; ++i)
            EXPECT_EQ(a.getArray()[i], nullptr);
    }
}

TEST(ExtPtrArray, EditsAndOutOfRange)
{
    using V = std::vector<std::uintptr_t>;
    struct Case {
        const char* name;
        void (*op)(ExtPtrArray&);
        V expected;
    } cases[] = {
        {"insert negative goes first", [](ExtPtrArray& a) { a.insertAt(-3, tag(9)); },
         V{9, 1, 2, 3}},
        {"insert middle", [](ExtPtrArray& a) { a.insertAt(1, tag(9)); }, V{1, 9, 2, 3}},
        {"insert past end appends", [](ExtPtrArray& a) { a.insertAt(50, tag(9)); }, V{1, 2, 3, 9}},
        {"setAt overwrites", [](ExtPtrArray& a) { a.setAt(1, tag(9)); }, V{1, 9, 3}},
        {"setAt past end pads with null", [](ExtPtrArray& a) { a.setAt(5, tag(9)); },
         V{1, 2, 3, 0, 0, 9}},
        {"setAt negative ignored", [](ExtPtrArray& a) { EXPECT_FALSE(a.setAt(-1, tag(9))); },
         V{1, 2, 3}},
        {"removeAt middle", [](ExtPtrArray& a) { EXPECT_EQ(a.removeAt(1), tag(2)); }, V{1, 3}},
        {"removeAt out of range",
         [](ExtPtrArray& a) {
             EXPECT_EQ(a.removeAt(3), nullptr);
             EXPECT_EQ(a.removeAt(-1), nullptr);
         },
         V{1, 2, 3}},
        {"pop", [](ExtPtrArray& a) { EXPECT_EQ(a.pop(), tag(3)); }, V{1, 2}},
        {"null allowed", [](ExtPtrArray& a) { a.appendPtr(nullptr); }, V{1, 2, 3, 0}},
        {"clear then reuse does not show old slots",
         [](ExtPtrArray& a) {
             a.clear();
             a.setAt(1, tag(7));
         },
         V{0, 7}},
    };
    for (const Case& c : cases) {
        ExtPtrArray a;
        for (int i = 1; i <= 3; ++i)
            a.appendPtr(tag(i));
        c.op(a);
        EXPECT_EQ(tags(a), c.expected) << c.name;
        EXPECT_EQ(a.elementAt(-1), nullptr) << c.name;
        EXPECT_EQ(a.elementAt(a.getSize()), nullptr) << c.name;
    }

    ExtPtrArray empty;
    EXPECT_EQ(empty.pop(), nullptr);
    EXPECT_EQ(empty.lastElement(), nullptr);
    EXPECT_EQ(empty.elementAt(0), nullptr);
    ExtPtrArray fresh;
    fresh.setAt(5, tag(1));
    EXPECT_EQ(fresh.getSize(), 6);
    EXPECT_EQ(fresh.lastElement(), tag(1));
}

TEST(ExtPtrArray, SortPassesSlotPointers)
{
    ExtPtrArray a;
    for (std::uintptr_t t : {5, 3, 9, 1, 7, 3})
        a.appendPtr(tag(t));
    a.sort(compareTags);
    EXPECT_EQ(tags(a), (std::vector<std::uintptr_t>{1, 3, 3, 5, 7, 9}));
    ExtPtrArray empty;
    empty.sort(compareTags);
    EXPECT_EQ(empty.getSize(), 0);
}

TEST(ExtPtrArray, OwningDeletion)
{
    g_alive = 0;
    {
        ExtPtrArray a;
        a.appendObject(new Counted);
        a.appendObject(new TwoBases);
        a.appendPtr(nullptr);
        a.appendObject(new TwoBases);
        EXPECT_EQ(g_alive, 3);

        ExtPtrArray view;
        for (int i = 0; i < a.getSize(); ++i)
            view.appendPtr(a.elementAt(i));
        view.clear();
        EXPECT_EQ(g_alive, 3) << "clear keeps the elements alive";

        EXPECT_NE(dynamic_cast<TwoBases*>(a.objectAt(1)), nullptr);
        a.deleteAllObjects();
        EXPECT_EQ(g_alive, 0);
        EXPECT_EQ(a.getSize(), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a.getArray()[i], nullptr);
    }

    ExtPtrArray others;
    others.appendPtr(new OtherBase);
    others.appendPtr(new OtherBase);
    others.deleteAllAs<OtherBase>();
    EXPECT_EQ(others.getSize(), 0);

    ExtPtrArray raw;
    for (int i = 0; i < 3; ++i)
        raw.appendPtr(std::malloc(10 + i));
    raw.freeAll();
    EXPECT_EQ(raw.getSize(), 0);
    EXPECT_EQ(raw.getArray()[0], nullptr);
}

TEST(ExtPtrArray, MoveTransfersTheBlock)
{
    ExtPtrArray a;
    a.appendPtr(tag(1));
    ExtPtrArray b(std::move(a));
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(a.getArray(), nullptr);
    EXPECT_EQ(tags(b), (std::vector<std::uintptr_t>{1}));
    a.appendPtr(tag(2));
    b = std::move(a);
    EXPECT_EQ(tags(b), (std::vector<std::uintptr_t>{2}));
}
