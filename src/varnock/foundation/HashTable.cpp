/*
 * Keeps 32-bit pairs in per-bucket lists; insert and lookup both go through findEntry, and insert
 * adds a record only when that finds none, so a key has at most one record.
 */
#include <varnock/foundation/HashTable.h>

#include <memory>

namespace varnock {

HashTable::~HashTable()
{
    clear();
}

void HashTable::insert(u32 key, u32 value)
{
    if (HashTableEntry* entry = findEntry(key)) {
        entry->value = value;
        return;
    }
    m_buckets[bucketIndex(key)].pushFront(std::make_unique<HashTableEntry>(key, value));
}

u32 HashTable::lookup(u32 key, bool* found) const
{
    HashTableEntry* entry = findEntry(key);
    // Tells a stored 0 from an absent key, since both return 0.
    if (found) *found = entry != nullptr;
    return entry ? entry->value : 0;
}

HashTableEntry* HashTable::findEntry(u32 key) const
{
    for (VN_ListItem* item = m_buckets[bucketIndex(key)].getHead(); item; item = item->getNext()) {
        HashTableEntry* entry = OwnedList<HashTableEntry>::objectOf(item);
        if (entry->key == key) return entry;
    }
    return nullptr;
}

void HashTable::clear()
{
    for (OwnedList<HashTableEntry>& bucket : m_buckets)
        bucket.clear();
}

} // namespace varnock
