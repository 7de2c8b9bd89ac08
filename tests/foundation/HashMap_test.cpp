/*
 * Pins down how the string-keyed map places, replaces, finds and frees its entries, and how a
 * single named entry holds its object. Keys go through hashFunc to a bucket and are then compared
 * exactly; the tests check the bucket number directly or force collisions with a one-bucket map.
 * Ownership is followed through Tracked, whose destructor raises a counter local to the test, so
 * the count after an insert, a remove or a scope end shows what was freed.
 */
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/HashMap.h>
#include <varnock/foundation/NamedObject.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

namespace {

// A stored object that counts its destruction, so the tests see what the map deletes.
struct Tracked : VarnockObject {
    explicit Tracked(int* deleted) : m_deleted(deleted) {}
    ~Tracked() override { ++*m_deleted; }
    // Borrowed counter: the destructor writes through it, so the int must outlive the object and
    // is declared before the map that owns it.
    int* m_deleted;
};

} // namespace

TEST(HashMap, BucketIsCrc32OfMd5DigestModuloCount)
{
    // Expected buckets computed independently (CRC-32 of the MD5 digest of the key).
    struct Case {
        std::string key;
        u32 crc;
    } cases[] = {
        {"", 0xd671172cu},
        {"key", 0x56ba13c8u},
        {"Key", 0xa7af5b40u},
        {"content-type", 0xf41add0bu},
        {std::string(300, 'x'), 0x4bae6053u},
    };
    HashMap m400(400), m499(499), m5000(5000);
    // For the empty key, 0xd671172c is 3597735724, so the bucket is 124 of 400 and 724 of 5000.
    for (const Case& c : cases) {
        EXPECT_EQ(m400.hashFunc(c.key.c_str()), c.crc % 400) << c.key;
        EXPECT_EQ(m499.hashFunc(c.key.c_str()), c.crc % 499) << c.key;
        EXPECT_EQ(m5000.hashFunc(c.key.c_str()), c.crc % 5000) << c.key;
    }
    // A count of zero is raised to one bucket, which keeps the modulo defined and sends each key
    // to bucket 0.
    HashMap degenerate(0);
    EXPECT_EQ(degenerate.getBucketCount(), 1u);
    EXPECT_EQ(degenerate.hashFunc("anything"), 0u);
}

TEST(HashMap, InsertReplacesAndDeletesThePreviousObject)
{
    int deleted = 0;
    HashMap map(400);
    auto* first = new Tracked(&deleted);
    auto* second = new Tracked(&deleted);
    map.insert("key", first);
    map.insertSb(StringBuffer("key"), second);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(map.lookup("key"), second);

    // The same pointer again is kept, not deleted.
    map.insert("key", second);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(map.lookup(StringBuffer("key")), second);

    ExtPtrArray names, objects;
    map.getAllEntries(names, objects);
    EXPECT_EQ(names.getSize(), 1);

    // A null key is refused and the object stays the caller's.
    Tracked mine(&deleted);
    // A stack object suits this: had the map kept it, the map's destructor would delete memory
    // that never came from new.
    map.insert(nullptr, &mine);
    EXPECT_FALSE(map.containsKey(nullptr));
}

TEST(HashMap, KeysCompareExactly)
{
    HashMap map(400);
    map.insertString("key", "v");
    struct Case {
        const char* key;
        bool present;
    } cases[] = {{"key", true}, {"Key", false}, {"key ", false}, {"ke", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(map.containsKey(c.key), c.present) << c.key;
    // The downcast is unchecked and holds because insertString wraps its text in a StringBuffer.
    auto* value = static_cast<StringBuffer*>(map.lookup("key"));
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->getString(), "v");
    ASSERT_NE(map.findEntry("key"), nullptr);
    EXPECT_STREQ(map.findEntry("key")->getName(), "key");

    // Only the bytes before a NUL make the key, for hashing as for comparing.
    StringBuffer withNul("key", 3);
    // appendN takes a length, so the buffer holds eight bytes, of which only the three before the
    // NUL count as the key.
    withNul.appendN("\0tail", 5);
    EXPECT_TRUE(map.containsKey(withNul.getString()));
    EXPECT_NE(map.lookup(withNul), nullptr);
}

TEST(HashMap, RemoveDeletesEntryAndObject)
{
    int deleted = 0;
    HashMap map(400);
    map.insert("a", new Tracked(&deleted));
    map.addKey("b");
    EXPECT_FALSE(map.remove(StringBuffer("absent")));
    EXPECT_TRUE(map.remove(StringBuffer("a")));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(map.lookup("a"), nullptr);
    EXPECT_FALSE(map.remove("a"));
    EXPECT_TRUE(map.containsKey("b"));
    EXPECT_FALSE(map.remove(static_cast<const char*>(nullptr)));
}

TEST(HashMap, CollidingKeysShareABucketNewestFirst)
{
    int deleted = 0;
    {
        // One bucket makes all four keys collide, so lookups depend on comparing the keys within
        // the bucket.
        HashMap map(1);
        const char* keys[] = {"one", "two", "three", "four"};
        for (const char* k : keys)
            map.insert(k, new Tracked(&deleted));
        ExtPtrArray names, objects;
        map.getAllEntries(names, objects);
        ASSERT_EQ(names.getSize(), 4);
        std::vector<std::string> listed;
        for (int i = 0; i < names.getSize(); ++i) {
            listed.push_back(static_cast<const char*>(names.elementAt(i)));
            EXPECT_EQ(objects.elementAt(i), map.lookup(listed.back().c_str()));
        }
        EXPECT_EQ(listed, (std::vector<std::string>{"four", "three", "two", "one"}));

        // Removing from the middle of a shared bucket leaves the others reachable.
        EXPECT_TRUE(map.remove("three"));
        for (const char* k : {"one", "two", "four"})
            EXPECT_TRUE(map.containsKey(k)) << k;
        EXPECT_EQ(deleted, 1);
    }
    // One object went with remove, the other three with the map at the end of the inner scope.
    EXPECT_EQ(deleted, 4);
}

TEST(HashMap, ManyKeysSpreadAndAllSurvive)
{
    HashMap map(499);
    const int n = 5000;
    for (int i = 0; i < n; ++i)
        map.insertString(("name" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    // The size must equal the map's bucket count, as hashFunc's result indexes this vector
    // directly.
    std::vector<int> perBucket(499, 0);
    for (int i = 0; i < n; ++i) {
        std::string key = "name" + std::to_string(i);
        auto* value = static_cast<StringBuffer*>(map.lookup(key.c_str()));
        ASSERT_NE(value, nullptr) << key;
        EXPECT_EQ(value->getString(), std::to_string(i));
        ++perBucket[map.hashFunc(key.c_str())];
    }
    // About ten keys per bucket; a digest-based spread keeps every bucket far from empty or full.
    for (int count : perBucket) {
        EXPECT_GT(count, 0);
        EXPECT_LT(count, 30);
    }
}

TEST(NamedObject, SetObjectDeletesOnlyADifferentObject)
{
    int deleted = 0;
    auto* a = new Tracked(&deleted);
    {
        NamedObject entry("name", a);
        entry.setObject(a);
        EXPECT_EQ(deleted, 0);
        // Replacing the object frees the first one, so a dangles from here on.
        entry.setObject(new Tracked(&deleted));
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 2);
    NamedObject unnamed(nullptr, nullptr);
    EXPECT_STREQ(unnamed.getName(), "");
}
