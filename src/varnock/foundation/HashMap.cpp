/*
 * Maps strings to owned objects through a fixed array of lists. Each operation hashes the key to a
 * bucket with hashFunc, then findItem walks that bucket; the bucket is passed in so that insert
 * and remove hash only once. The StringBuffer overloads forward to the char pointer ones, where
 * null keys are turned away before hashing.
 */
#include <varnock/foundation/HashMap.h>

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/ZipCRC.h>

#include <cstring>

namespace varnock {

// m_bucketCount must stay declared before m_buckets, because members are initialised in
// declaration order and the array size reads it. A count of 0 or -5 becomes 1, so the modulo in
// hashFunc has no zero divisor.
HashMap::HashMap(int bucketCount)
    : m_bucketCount(bucketCount < 1 ? 1u : static_cast<u32>(bucketCount)),
      m_buckets(new OwnedList<NamedObject>[m_bucketCount])
{
}

HashMap::~HashMap() = default;

u32 HashMap::hashFunc(const char* key) const
{
    // The digest is taken over the bytes the comparison sees (up to the first NUL), so two keys
    // that compare equal always land in the same bucket.
    u8 digest[HmacMD5::DIGEST_SIZE];
    HmacMD5::md5(reinterpret_cast<const u8*>(key), std::strlen(key), digest);
    return ZipCRC::getCRC(digest, sizeof digest, nullptr) % m_bucketCount;
}

// Needs a non-null key and the bucket hashFunc gives for it; with another bucket an existing key
// would seem absent.
VN_ListItem* HashMap::findItem(const char* key, u32 bucket) const
{
    for (VN_ListItem* item = m_buckets[bucket].getHead(); item; item = item->getNext()) {
        if (std::strcmp(OwnedList<NamedObject>::objectOf(item)->getName(), key) == 0) return item;
    }
    return nullptr;
}

void HashMap::insertSb(const StringBuffer& key, VarnockObject* object)
{
    insert(key.getString(), object);
}

void HashMap::insert(const char* key, VarnockObject* object)
{
    if (!key) return;
    // Takes ownership only after the null check, so an allocation failure below deletes the
    // object.
    std::unique_ptr<VarnockObject> owned(object);
    u32 bucket = hashFunc(key);
    if (VN_ListItem* item = findItem(key, bucket)) {
        // The entry keeps its name and its place in the list; only its object changes.
        OwnedList<NamedObject>::objectOf(item)->setObject(owned.release());
        return;
    }
    // The entry is made before it takes the object, so the object has one owner at every step.
    auto entry = std::make_unique<NamedObject>(key, nullptr);
    entry->setObject(owned.release());
    m_buckets[bucket].pushFront(std::move(entry));
}

void HashMap::insertString(const char* key, const char* value)
{
    // Checked before the allocation, because insert would return on a null key without taking the
    // new StringBuffer.
    if (!key) return;
    insert(key, new StringBuffer(value));
}

void HashMap::addKey(const char* key)
{
    if (!key) return;
    insert(key, new VarnockObject);
}

VarnockObject* HashMap::lookup(const StringBuffer& key) const
{
    return lookup(key.getString());
}

VarnockObject* HashMap::lookup(const char* key) const
{
    NamedObject* entry = findEntry(key);
    return entry ? entry->getObject() : nullptr;
}

NamedObject* HashMap::findEntry(const StringBuffer& key) const
{
    return findEntry(key.getString());
}

NamedObject* HashMap::findEntry(const char* key) const
{
    if (!key) return nullptr;
    VN_ListItem* item = findItem(key, hashFunc(key));
    return item ? OwnedList<NamedObject>::objectOf(item) : nullptr;
}

bool HashMap::containsKey(const char* key) const
{
    return findEntry(key) != nullptr;
}

bool HashMap::remove(const StringBuffer& key)
{
    return remove(key.getString());
}

bool HashMap::remove(const char* key)
{
    if (!key) return false;
    u32 bucket = hashFunc(key);
    VN_ListItem* item = findItem(key, bucket);
    if (!item) return false;
    // Ends the life of the entry's name too, so a key pointer obtained from getAllEntries dangles
    // afterwards.
    m_buckets[bucket].deleteItem(item);
    return true;
}

void HashMap::getAllEntries(ExtPtrArray& names, ExtPtrArray& objects) const
{
    for (u32 i = 0; i < m_bucketCount; ++i) {
        for (VN_ListItem* item = m_buckets[i].getHead(); item; item = item->getNext()) {
            NamedObject* entry = OwnedList<NamedObject>::objectOf(item);
            // Name and object are appended in pairs, so arrays of equal length on entry stay
            // aligned by index. The pointers hold only while the entry and its object do.
            names.appendPtr(const_cast<char*>(entry->getName()));
            objects.appendPtr(entry->getObject());
        }
    }
}

} // namespace varnock
