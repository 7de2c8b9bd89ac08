#include <varnock/text/HashConvert.h>

#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

// Record layout inside a bucket block.
constexpr u32 kKeyLengthSize = 1;
constexpr u32 kValueLengthSize = 1;
constexpr u32 kTerminatorSize = 1;

bool sameKey(const u8* record, const u8* key, int keyLength)
{
    return record[0] == keyLength && std::memcmp(record + kKeyLengthSize, key, keyLength) == 0;
}

// Bytes of the record starting at p (key length, key, value length, value).
u32 recordSize(const u8* p)
{
    const u32 keyLength = p[0];
    return kKeyLengthSize + keyLength + kValueLengthSize + p[kKeyLengthSize + keyLength];
}

} // namespace

HashConvert::~HashConvert()
{
    clear();
}

void HashConvert::clear()
{
    for (u32 i = 0; i < m_bucketCount; ++i)
        std::free(m_buckets[i]);
    std::free(m_buckets);
    m_buckets = nullptr;
    m_bucketCount = 0;
}

void HashConvert::setBucketCount(u32 n)
{
    clear();
    if (n == 0) return;
    m_buckets = static_cast<u8**>(std::calloc(n, sizeof(u8*)));
    if (m_buckets) m_bucketCount = n;
}

u32 HashConvert::bucketOf(const u8* key, int keyLength) const
{
    u32 v = 0;
    for (int i = 0; i < keyLength && i < 4; ++i)
        v |= static_cast<u32>(key[i]) << (8 * i);
    return v % m_bucketCount;
}

u32 HashConvert::blockLength(const u8* block)
{
    u32 n = 0;
    while (block[n] != 0)
        n += recordSize(block + n);
    return n;
}

void HashConvert::insert(const u8* key, int keyLength, const void* value, u32 valueLength)
{
    if (m_bucketCount == 0 || !key || !value || keyLength < 1 || keyLength > kMaxKeyLength ||
        valueLength < 1 || valueLength > kMaxValueLength)
        return;
    u8*& block = m_buckets[bucketOf(key, keyLength)];
    const u32 used = block ? blockLength(block) : 0;
    const u32 added = kKeyLengthSize + keyLength + kValueLengthSize + valueLength;
    u8* grown = static_cast<u8*>(std::realloc(block, used + added + kTerminatorSize));
    if (!grown) return;
    block = grown;
    u8* p = block + used;
    *p++ = static_cast<u8>(keyLength);
    std::memcpy(p, key, keyLength);
    p += keyLength;
    *p++ = static_cast<u8>(valueLength);
    std::memcpy(p, value, valueLength);
    p[valueLength] = 0;
}

void HashConvert::removeKey(const u8* key, int keyLength)
{
    if (m_bucketCount == 0 || !key || keyLength < 1 || keyLength > kMaxKeyLength) return;
    u8*& block = m_buckets[bucketOf(key, keyLength)];
    if (!block) return;
    u32 kept = 0;
    for (u32 at = 0; block[at] != 0;) {
        const u32 size = recordSize(block + at);
        if (!sameKey(block + at, key, keyLength)) {
            std::memmove(block + kept, block + at, size);
            kept += size;
        }
        at += size;
    }
    if (kept == 0) {
        std::free(block);
        block = nullptr;
    } else {
        block[kept] = 0;
    }
}

const u8* HashConvert::find(const u8* key, int keyLength, u32* valueLength) const
{
    if (valueLength) *valueLength = 0;
    if (m_bucketCount == 0 || !key || keyLength < 1 || keyLength > kMaxKeyLength) return nullptr;
    const u8* block = m_buckets[bucketOf(key, keyLength)];
    if (!block) return nullptr;
    for (const u8* p = block; *p != 0; p += recordSize(p)) {
        if (sameKey(p, key, keyLength)) {
            const u8* v = p + kKeyLengthSize + keyLength;
            if (valueLength) *valueLength = v[0];
            return v + kValueLengthSize;
        }
    }
    return nullptr;
}

void HashConvert::lookup(const u8* key, int keyLength, void* valueOut, u32* valueLengthOut) const
{
    u32 n = 0;
    const u8* v = find(key, keyLength, &n);
    if (v && valueOut) std::memcpy(valueOut, v, n);
    if (valueLengthOut) *valueLengthOut = v ? n : 0;
}

void HashConvert::copyInverseTo(HashConvert& other) const
{
    for (u32 i = 0; i < m_bucketCount; ++i) {
        const u8* block = m_buckets[i];
        if (!block) continue;
        for (const u8* p = block; *p != 0; p += recordSize(p)) {
            const u8* key = p + kKeyLengthSize;
            const u8* v = key + p[0];
            other.insert(v + kValueLengthSize, v[0], key, p[0]);
        }
    }
}

u32 HashConvert::recordCount() const
{
    u32 n = 0;
    for (u32 i = 0; i < m_bucketCount; ++i)
        for (const u8* p = m_buckets[i]; p && *p != 0; p += recordSize(p))
            ++n;
    return n;
}

} // namespace varnock
