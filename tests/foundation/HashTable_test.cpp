/*
 * Checks the integer-keyed table, whose bucket is the key modulo 800, for keys that collide,
 * repeated inserts and reuse after clear.
 */
#include <varnock/foundation/HashTable.h>

#include <gtest/gtest.h>

using namespace varnock;

TEST(HashTable, KeysSharingABucketAreKeptApart)
{
    HashTable table;
    ASSERT_EQ(HashTable::bucketIndex(5), HashTable::bucketIndex(805));
    // 5, 805 and 1605 all leave 5 modulo 800; the largest key lands in bucket 95.
    const u32 keys[] = {5, 805, 1605, 0xFFFFFFFFu, 0};
    for (u32 k : keys)
        table.insert(k, k ^ 0xA5A5u);
    for (u32 k : keys) {
        bool found = false;
        EXPECT_EQ(table.lookup(k, &found), k ^ 0xA5A5u) << k;
        EXPECT_TRUE(found) << k;
    }
    EXPECT_EQ(HashTable::bucketIndex(0xFFFFFFFFu), 0xFFFFFFFFu % 800);
}

TEST(HashTable, InsertUpdatesAndClearForgets)
{
    HashTable table;
    table.insert(42, 1);
    table.insert(42, 2);
    EXPECT_EQ(table.lookup(42, nullptr), 2u);
    ASSERT_NE(table.findEntry(42), nullptr);
    EXPECT_EQ(table.findEntry(42)->key, 42u);

    // Starts true so the miss must write false; 842 shares bucket 42 with the stored key.
    bool found = true;
    EXPECT_EQ(table.lookup(842, &found), 0u);
    EXPECT_FALSE(found);

    table.clear();
    EXPECT_EQ(table.findEntry(42), nullptr);
    table.insert(42, 3);
    EXPECT_EQ(table.lookup(42, &found), 3u);
    EXPECT_TRUE(found);
}
