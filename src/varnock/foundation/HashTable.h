#pragma once
// HashTable: a map from 32-bit keys to 32-bit values over a fixed array of 800 buckets. Each
// bucket is a list that owns its records; new keys go to the head of their bucket.

#include <varnock/foundation/OwnedList.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

namespace varnock {

// One key and its value.
struct HashTableEntry : VarnockObject {
    HashTableEntry(u32 k, u32 v) : key(k), value(v) {}
    u32 key;
    u32 value;
};

class HashTable {
public:
    static constexpr u32 BUCKET_COUNT = 800;

    HashTable() = default;
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    // Frees every record.
    virtual ~HashTable();

    // Updates the value of an existing key, else adds a record at the head of its bucket.
    void insert(u32 key, u32 value);
    // The value stored under key with *found true; 0 with *found false when absent. found may be
    // null.
    u32 lookup(u32 key, bool* found) const;
    // The record of key, null when absent.
    HashTableEntry* findEntry(u32 key) const;
    // Frees every record of every bucket.
    void clear();
    // key mod 800.
    static u32 bucketIndex(u32 key) { return key % BUCKET_COUNT; }

private:
    OwnedList<HashTableEntry> m_buckets[BUCKET_COUNT];
};

} // namespace varnock
