#pragma once
// HashMap: a string-keyed map that owns its values. The bucket array is fixed at construction
// (there is no rehashing, so the owner picks the count for the expected size); a key's bucket is
// the CRC-32 of the MD5 digest of its bytes modulo the bucket count, which spreads even very
// similar keys evenly. Each bucket is a list of NamedObject entries that owns them, searched from
// the head; new keys go to the head. Keys compare exactly, byte for byte, up to their first NUL.

#include <varnock/foundation/NamedObject.h>
#include <varnock/foundation/OwnedList.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class ExtPtrArray;
class StringBuffer;
class VarnockObject;

class HashMap {
public:
    // A map with bucketCount buckets (a count below 1 is taken as 1).
    explicit HashMap(int bucketCount);
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    // Deletes every entry with its object.
    virtual ~HashMap();

    // Stores the object under the key; the map owns it from now on (when memory for the entry
    // runs out, the object is deleted and std::bad_alloc thrown, the map unchanged). An existing
    // entry gets the new object and its previous one is deleted (unless it is the same pointer).
    void insertSb(const StringBuffer& key, VarnockObject* object);
    // The same with a NUL-terminated key; a null key does nothing and the object is not taken.
    void insert(const char* key, VarnockObject* object);
    // Stores a new StringBuffer holding value (null stores an empty one).
    void insertString(const char* key, const char* value);
    // Stores an empty VarnockObject: the map used as a set of strings.
    void addKey(const char* key);

    // The object stored under the key, null when absent.
    VarnockObject* lookup(const StringBuffer& key) const;
    VarnockObject* lookup(const char* key) const;
    // The entry of the key, null when absent.
    NamedObject* findEntry(const StringBuffer& key) const;
    NamedObject* findEntry(const char* key) const;
    // Whether an entry exists (false for a null key).
    bool containsKey(const char* key) const;
    // Unlinks the entry and deletes it with its object; false when there was none.
    bool remove(const StringBuffer& key);
    bool remove(const char* key);
    // Appends, bucket by bucket from bucket 0 and from each bucket's head, every entry's name
    // (a pointer into the entry) and object. The arrays do not own them.
    void getAllEntries(ExtPtrArray& names, ExtPtrArray& objects) const;

    // The bucket a key falls into.
    u32 hashFunc(const char* key) const;
    u32 getBucketCount() const { return m_bucketCount; }

private:
    VN_ListItem* findItem(const char* key, u32 bucket) const;

    u32 m_bucketCount;
    std::unique_ptr<OwnedList<NamedObject>[]> m_buckets;
};

} // namespace varnock
