#include <varnock/foundation/Queue.h>
#include <varnock/foundation/VN_List.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

namespace {

// An item that counts its own destruction, so the tests see exactly what the list deletes.
struct CountedItem : VN_ListItem {
    explicit CountedItem(void* data, int* deleted) : VN_ListItem(data), m_deleted(deleted) {}
    ~CountedItem() override { ++*m_deleted; }
    int* m_deleted;
};

std::string walkForward(const VN_List& list)
{
    std::string out;
    for (VN_ListItem* item = list.getHead(); item; item = item->getNext())
        out += *static_cast<const char*>(item->getData());
    return out;
}

std::string walkBackward(const VN_List& list)
{
    std::string out;
    for (VN_ListItem* item = list.getTail(); item; item = item->getPrev())
        out += *static_cast<const char*>(item->getData());
    return out;
}

const char kLetters[] = "ABCDE";

} // namespace

TEST(VN_List, PushFrontPutsNewestAtHeadAndFirstAtTail)
{
    VN_List list;
    for (int i = 0; i < 3; ++i)
        list.pushFrontData(const_cast<char*>(kLetters + i));
    EXPECT_EQ(walkForward(list), "CBA");
    EXPECT_EQ(walkBackward(list), "ABC");
    EXPECT_EQ(list.getCount(), 3u);
    EXPECT_EQ(list.getHead()->getPrev(), nullptr);
    EXPECT_EQ(list.getTail()->getNext(), nullptr);
    list.pushFront(nullptr);
    EXPECT_EQ(list.getCount(), 3u);
}

TEST(VN_List, RemovingAnyItemKeepsLinksConsistent)
{
    // The list is E D C B A (head first); each case removes the item holding one letter.
    struct Case {
        char remove;
        const char* forward;
    } cases[] = {{'E', "DCBA"}, {'A', "EDCB"}, {'C', "EDBA"}};
    for (const Case& c : cases) {
        int deleted = 0;
        VN_List list;
        for (int i = 0; i < 5; ++i)
            list.pushFront(new CountedItem(const_cast<char*>(kLetters + i), &deleted));
        ASSERT_TRUE(list.removeData(const_cast<char*>(std::strchr(kLetters, c.remove))));
        EXPECT_EQ(deleted, 1) << c.remove;
        std::string backward(c.forward);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(walkForward(list), c.forward) << c.remove;
        EXPECT_EQ(walkBackward(list), backward) << c.remove;
        EXPECT_EQ(list.getCount(), 4u);
    }
}

TEST(VN_List, SingleItemRemovalEmptiesTheList)
{
    int deleted = 0;
    VN_List list;
    auto* item = new CountedItem(nullptr, &deleted);
    list.pushFront(item);
    list.removeItem(item);
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(list.getTail(), nullptr);
    list.removeItem(nullptr);
    EXPECT_FALSE(list.removeData(nullptr));
}

TEST(VN_List, RemoveDataTakesTheItemNearestTheHead)
{
    int deleted = 0;
    VN_List list;
    char shared = 'x';
    auto* older = new CountedItem(&shared, &deleted);
    auto* newer = new CountedItem(&shared, &deleted);
    list.pushFront(older);
    list.pushFront(newer);
    EXPECT_TRUE(newer->sameData(*older));
    ASSERT_TRUE(list.removeData(&shared));
    EXPECT_EQ(list.getHead(), older);
    EXPECT_EQ(list.getCount(), 1u);
}

TEST(VN_List, DestructorAndDeleteAllDeleteItemsButNotData)
{
    int deleted = 0;
    std::vector<int> data(4, 7);
    {
        VN_List list;
        for (int& d : data)
            list.pushFront(new CountedItem(&d, &deleted));
        list.deleteAll();
        EXPECT_EQ(deleted, 4);
        EXPECT_TRUE(list.isEmpty());
        for (int& d : data)
            list.pushFront(new CountedItem(&d, &deleted));
    }
    EXPECT_EQ(deleted, 8);
    EXPECT_EQ(data[3], 7);
}

TEST(VN_List, DeleteAllWithDataFreesRawBlocks)
{
    VN_List list;
    for (int i = 0; i < 3; ++i)
        list.pushFrontData(std::malloc(16));
    list.deleteAllWithData();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.getHead(), nullptr);
}

TEST(Queue, PopsInArrivalOrderThenNull)
{
    Queue queue;
    char a = 'A', b = 'B';
    EXPECT_FALSE(queue.hasObjects());
    queue.push(&a);
    queue.push(&b);
    EXPECT_TRUE(queue.hasObjects());
    EXPECT_EQ(queue.pop(), &a);
    EXPECT_EQ(queue.pop(), &b);
    EXPECT_EQ(queue.pop(), nullptr);
    EXPECT_FALSE(queue.hasObjects());

    // After emptying, the tail must not dangle: new pushes queue up normally.
    queue.push(&b);
    queue.push(&a);
    queue.dropHead();
    EXPECT_EQ(queue.pop(), &a);
    queue.dropHead();
}

TEST(Queue, DestructorLeavesObjectsAlive)
{
    int* object = new int(5);
    {
        Queue queue;
        queue.push(object);
        queue.push(object);
    }
    EXPECT_EQ(*object, 5);
    delete object;
}

// Each node owns the next; a queue far longer than a recursive delete could follow still goes.
TEST(Queue, ALongQueueIsFreedWithoutRecursion)
{
    Queue queue;
    for (int i = 0; i < 1000000; ++i)
        queue.push(nullptr);
    queue.dropHead();
    EXPECT_TRUE(queue.hasObjects());
}
