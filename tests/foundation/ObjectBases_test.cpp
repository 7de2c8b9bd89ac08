/*
 * Checks the serial numbers that VarnockObject and its derived classes receive, and the
 * self-deletion of RefCountedObject. Shared counts its destructor calls in g_deleted, which lets a
 * test see a deletion without touching the freed object.
 */
#include <varnock/foundation/RefCountedObject.h>
#include <varnock/foundation/VarnockInt.h>
#include <varnock/foundation/VarnockObject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace varnock;

namespace {

int g_deleted = 0;

struct Shared : RefCountedObject {
    ~Shared() override { ++g_deleted; }
};

} // namespace

TEST(VarnockObject, SerialNumbersAreConsecutiveAndStartAtHundred)
{
    VarnockObject a;
    VarnockObject b;
    VarnockInt boxed(-7);
    EXPECT_GE(a.getSerial(), 100u);
    // Consecutive numbers hold only while no other thread creates objects.
    EXPECT_EQ(b.getSerial(), a.getSerial() + 1);
    EXPECT_EQ(boxed.getSerial(), a.getSerial() + 2);
    EXPECT_EQ(boxed.getValue(), -7);
    VarnockObject copy(a);
    EXPECT_NE(copy.getSerial(), a.getSerial());
}

TEST(VarnockObject, SerialNumbersStayUniqueAcrossThreads)
{
    constexpr int kThreads = 4, kEach = 5000;
    // Sized before the threads start, and each thread appends only to its own inner vector, so no
    // lock is needed.
    std::vector<std::vector<u32>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kEach; ++i)
                seen[t].push_back(VarnockObject().getSerial());
        });
    for (auto& th : threads)
        th.join();
    std::vector<u32> all;
    for (auto& v : seen)
        all.insert(all.end(), v.begin(), v.end());
    // Sorting brings equal numbers together, so comparing neighbours finds any duplicate.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(RefCountedObject, DeletesItselfAtTheLastRelease)
{
    g_deleted = 0;
    Shared* unowned = new Shared;
    EXPECT_EQ(unowned->decRefCount(), 0);
    EXPECT_EQ(g_deleted, 0) << "a count of 0 stays 0 and keeps the object";

    unowned->incRefCount();
    unowned->incRefCount();
    EXPECT_EQ(unowned->getRefCount(), 2);
    EXPECT_EQ(unowned->decRefCount(), 1);
    EXPECT_EQ(g_deleted, 0);
    RefCountedObject* base = unowned;
    // Released through the base pointer, so the count of 1 also depends on the virtual destructor.
    EXPECT_EQ(base->decRefCount(), 0);
    EXPECT_EQ(g_deleted, 1);
}
