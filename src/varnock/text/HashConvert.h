#pragma once
// HashConvert: a hash table keyed by short byte strings, the in-memory form of a code page's
// from-Unicode map (key: UTF-16 unit, 2 bytes little-endian; value: 1 or 2 code bytes, lead
// first) and of a double-byte page's to-Unicode map (key: 1 or 2 code bytes; value: the unit).
//
// A bucket is one malloc'ed block of records, each
//     key length (1 byte) | key bytes | value length (1 byte) | value bytes
// and a single 0 byte where the next key length would stand. Records keep insertion order and a
// lookup returns the first one whose key has the same length and bytes, so inserting a key twice
// leaves the first value in force; replacing takes removeKey first. The bucket of a key is its
// first four bytes as a little-endian u32 (missing bytes 0) modulo the bucket count, so a unit
// lands in bucket (unit mod count) and a code (lead, trail) in ((lead + 256 * trail) mod count).
//
// A map is filled once and then only read; reads of a filled map are safe from several threads.

#include <varnock/platform/Types.h>

namespace varnock {

class HashConvert {
public:
    static constexpr int kMaxKeyLength = 255;
    static constexpr u32 kMaxValueLength = 255;

    // Flag clear, no buckets (every operation does nothing, every lookup finds nothing).
    HashConvert() = default;
    virtual ~HashConvert();
    HashConvert(const HashConvert&) = delete;
    HashConvert& operator=(const HashConvert&) = delete;

    // Frees all content, then allocates n empty buckets.
    void setBucketCount(u32 n);
    // Frees every bucket and the bucket array; the bucket count becomes 0.
    void clear();

    // Appends one record to the key's bucket. Keys of 1 to 255 bytes (hashed on the first four)
    // and values of 1 to 255 bytes; anything else, or an unsized map, is ignored.
    void insert(const u8* key, int keyLength, const void* value, u32 valueLength);
    // Drops every record whose key has that length and those bytes; an emptied bucket is freed.
    void removeKey(const u8* key, int keyLength);
    // Copies the first matching record's value to valueOut and its length to *valueLengthOut
    // (0 when nothing matches). valueOut must hold the longest value of the map (the stored
    // tables hold at most 2 bytes); prefer find() where the size is not known.
    void lookup(const u8* key, int keyLength, void* valueOut, u32* valueLengthOut) const;
    // The first matching record's value inside the map (valid while the map is unchanged) and
    // its length, or null with *valueLength 0.
    const u8* find(const u8* key, int keyLength, u32* valueLength) const;
    // Inserts into other every record with key and value exchanged, buckets in index order and
    // each bucket's records in order.
    void copyInverseTo(HashConvert& other) const;

    bool getPassAscii() const { return m_passAscii != 0; }
    void setPassAscii(bool on) { m_passAscii = on ? 1 : 0; }
    u32 getBucketCount() const { return m_bucketCount; }
    // Number of records held (walks every bucket).
    u32 recordCount() const;

private:
    u32 bucketOf(const u8* key, int keyLength) const;
    static u32 blockLength(const u8* block);

    u8 m_passAscii = 0;
    u32 m_bucketCount = 0;
    u8** m_buckets = nullptr;
};

} // namespace varnock
