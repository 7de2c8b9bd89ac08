#include <varnock/foundation/OwnedPtrArray.h>

#include "support/TrackedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnock {
namespace {

using varnock_test::Tracked;

TEST(OwnedPtrArray, DeletesWhatItHoldsThroughTheRightDestructor)
{
    std::vector<std::string> deleted;
    {
        OwnedPtrArray<Tracked> array;
        EXPECT_TRUE(array.append(std::make_unique<Tracked>(deleted, "a")));
        EXPECT_TRUE(array.append(std::make_unique<Tracked>(deleted, "b")));
        EXPECT_TRUE(array.insertAt(0, std::make_unique<Tracked>(deleted, "c")));
        ASSERT_EQ(array.getSize(), 3);
        EXPECT_EQ(array.elementAt(0)->name, "c");
        EXPECT_EQ(array.lastElement()->name, "b");
        EXPECT_EQ(array.elementAt(3), nullptr);
        EXPECT_EQ(array.elementAt(-1), nullptr);

        std::unique_ptr<Tracked> taken = array.removeAt(1);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->name, "a");
        EXPECT_TRUE(deleted.empty());
        EXPECT_TRUE(array.deleteAt(0));
        EXPECT_FALSE(array.deleteAt(5));
        EXPECT_EQ(deleted, std::vector<std::string>{"c"});
    }
    // "a" was handed out and goes with its unique_ptr (declared last, so first), "b" with the
    // array.
    EXPECT_EQ(deleted, (std::vector<std::string>{"c", "a", "b"}));
}

TEST(OwnedPtrArray, SortsAndMovesOwnership)
{
    std::vector<std::string> deleted;
    OwnedPtrArray<Tracked> array;
    for (const char* name : {"m", "c", "x", "a"})
        array.append(std::make_unique<Tracked>(deleted, name));
    array.sort([](const Tracked& a, const Tracked& b) { return a.name < b.name; });
    std::string order;
    for (int i = 0; i < array.getSize(); ++i)
        order += array.elementAt(i)->name;
    EXPECT_EQ(order, "acmx");

    OwnedPtrArray<Tracked> other = std::move(array);
    EXPECT_EQ(other.getSize(), 4);
    other.clear();
    EXPECT_EQ(deleted.size(), 4u);
    EXPECT_EQ(other.pop(), nullptr);
}

// A filler that appends through the plain array, as the interfaces that take an ExtPtrArray& do,
// hands its objects to the owning array, so they go with it even when the filler stops early.
TEST(OwnedPtrArray, OwnsWhatAFillerAppendsThroughThePlainArray)
{
    std::vector<std::string> deleted;
    {
        OwnedPtrArray<Tracked> array;
        ExtPtrArray& target = array.fillTarget();
        for (const char* name : {"p", "q"})
            target.appendObject(new Tracked(deleted, name));
        ASSERT_EQ(array.getSize(), 2);
        EXPECT_EQ(array.elementAt(1)->name, "q");
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"p", "q"}));
}

} // namespace
} // namespace varnock
