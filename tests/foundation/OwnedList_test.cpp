/*
 * Checks that OwnedList deletes the objects it holds, and hands over those that are removed. Each
 * Tracked object adds its name to the deleted vector when it is destroyed, so the tests can
 * compare which objects went and in what order. That vector is declared before the list because it
 * must outlive it.
 */
#include <varnock/foundation/OwnedList.h>

#include "support/TrackedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnock {
namespace {

using varnock_test::Tracked;

// Joins the names from head to tail. Every item must hold an object, since each one is
// dereferenced.
std::string walk(const OwnedList<Tracked>& list)
{
    std::string out;
    for (VN_ListItem* item = list.getHead(); item; item = item->getNext())
        out += OwnedList<Tracked>::objectOf(item)->name;
    return out;
}

TEST(OwnedList, DeletesWhatItHoldsThroughTheRightDestructor)
{
    std::vector<std::string> deleted;
    {
        OwnedList<Tracked> list;
        for (const char* name : {"a", "b", "c", "d"})
            list.pushFront(std::make_unique<Tracked>(deleted, name));
        EXPECT_EQ(walk(list), "dcba");
        EXPECT_EQ(list.getCount(), 4u);

        // The head, an inner item and the tail: each goes with its object.
        list.deleteItem(list.getHead());
        // With d gone the list reads c, b, a, so this is b, an inner item.
        list.deleteItem(list.getHead()->getNext());
        EXPECT_EQ(walk(list), "ca");
        EXPECT_EQ(deleted, (std::vector<std::string>{"d", "b"}));

        std::unique_ptr<Tracked> taken = list.removeItem(list.getHead()->getNext());
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->name, "a");
        EXPECT_EQ(walk(list), "c");
        EXPECT_EQ(deleted.size(), 2u);
        EXPECT_EQ(list.removeItem(nullptr), nullptr);
    }
    // "a" was handed out and goes with its unique_ptr (declared last, so first), "c" with the
    // list.
    EXPECT_EQ(deleted, (std::vector<std::string>{"d", "b", "a", "c"}));
}

TEST(OwnedList, ClearEmptiesAndTheListTakesNewObjectsAfterwards)
{
    std::vector<std::string> deleted;
    OwnedList<Tracked> list;
    list.pushFront(std::make_unique<Tracked>(deleted, "x"));
    // A null object still takes up an item and counts; clear has to cope with it.
    list.pushFront(nullptr);
    EXPECT_EQ(list.getCount(), 2u);
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(deleted, std::vector<std::string>{"x"});
    list.pushFront(std::make_unique<Tracked>(deleted, "y"));
    EXPECT_EQ(walk(list), "y");
}

} // namespace
} // namespace varnock
