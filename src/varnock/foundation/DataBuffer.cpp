#include <varnock/foundation/DataBuffer.h>

#include <varnock/foundation/CorruptObjectTrap.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/PlatformRandom.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

constexpr u64 kMaxSize = 0xFFFFFFFFu;

// The block grows at least by half of its current size whenever it must move, so that a long run
// of appends with the fixed 20,000-byte reported growth still copies each byte O(1) times.
size_t geometricTarget(size_t allocated, size_t needed)
{
    size_t grown = allocated + allocated / 2;
    if (grown > kMaxSize) grown = kMaxSize;
    return grown > needed ? grown : needed;
}

const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

DataBuffer::DataBuffer()
    : m_guard(GUARD_ALIVE), m_borrowed(0), m_data(nullptr), m_size(0), m_capacity(0), m_allocated(0)
{
}

DataBuffer::DataBuffer(u32 capacity) : DataBuffer()
{
    if (capacity == 0) return;
    m_data = static_cast<u8*>(std::calloc(capacity, 1));
    if (m_data) {
        m_capacity = capacity;
        m_allocated = capacity;
    }
}

DataBuffer::DataBuffer(void* mallocBlock, u32 n) : DataBuffer()
{
    takeData(mallocBlock, n);
}

DataBuffer::DataBuffer(const DataBuffer& other) : DataBuffer()
{
    copyFrom(other);
}

DataBuffer::DataBuffer(DataBuffer&& other) noexcept : DataBuffer()
{
    takeBuffer(other);
}

DataBuffer& DataBuffer::operator=(const DataBuffer& other)
{
    copyFrom(other);
    return *this;
}

DataBuffer& DataBuffer::operator=(DataBuffer&& other) noexcept
{
    takeBuffer(other);
    return *this;
}

DataBuffer::~DataBuffer()
{
    checkGuard();
    freeMemory();
    m_guard = 0;
}

void DataBuffer::checkGuard() const
{
    if (m_guard != GUARD_ALIVE) corruptObjectTrap("DataBuffer");
}

bool DataBuffer::pointsIntoBlock(const void* p) const
{
    if (!m_data || !p) return false;
    // Compared as integers: relational comparison of pointers into different objects is
    // unspecified.
    auto addr = reinterpret_cast<uintptr_t>(p);
    auto begin = reinterpret_cast<uintptr_t>(m_data);
    return addr >= begin && addr < begin + m_allocated;
}

void DataBuffer::freeMemory()
{
    if (m_data && !m_borrowed) std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_allocated = 0;
    m_borrowed = 0;
}

bool DataBuffer::reallocate(u32 newCapacity)
{
    if (!m_borrowed && m_data && newCapacity <= m_allocated) {
        m_capacity = newCapacity;
        return true;
    }
    size_t target = m_borrowed ? newCapacity : geometricTarget(m_allocated, newCapacity);
    if (target == 0) target = 1;
    u8* block;
    if (m_borrowed || !m_data) {
        block = static_cast<u8*>(std::malloc(target));
        if (!block) return false;
        if (m_size) std::memcpy(block, m_data, m_size);
    } else {
        block = static_cast<u8*>(std::realloc(m_data, target));
        if (!block) return false;
    }
    m_data = block;
    m_allocated = target;
    m_capacity = newCapacity;
    m_borrowed = 0;
    return true;
}

u8* DataBuffer::getDataAt(int index)
{
    if (!m_data || index < 0 || static_cast<u32>(index) >= m_size) return nullptr;
    return m_data + index;
}

const u8* DataBuffer::getDataAt(int index) const
{
    return const_cast<DataBuffer*>(this)->getDataAt(index);
}

u8* DataBuffer::getDataSafe()
{
    checkGuard();
    if (!m_data) {
        m_data = static_cast<u8*>(std::calloc(4, 1));
        if (!m_data) return nullptr;
        m_size = 0;
        m_capacity = 4;
        m_allocated = 4;
        m_borrowed = 0;
    }
    return m_data;
}

void DataBuffer::clearAndFree()
{
    checkGuard();
    freeMemory();
}

u32 DataBuffer::shorten(u32 n)
{
    m_size -= n < m_size ? n : m_size;
    return m_size;
}

void DataBuffer::setSize(u32 n)
{
    m_size = n < m_capacity ? n : m_capacity;
}

void DataBuffer::removeHead(u32 n)
{
    checkGuard();
    if (n >= m_size) {
        m_size = 0;
        return;
    }
    if (n == 0) return;
    std::memmove(m_data, m_data + n, m_size - n);
    m_size -= n;
}

bool DataBuffer::ensureCapacity(u32 n)
{
    checkGuard();
    if (m_capacity >= n) return true;
    return reallocate(n);
}

void DataBuffer::shrinkToFit()
{
    u64 wanted = u64(m_size) + 4;
    if (!m_data || m_capacity <= wanted) return;
    if (m_borrowed) {
        reallocate(static_cast<u32>(wanted));
        return;
    }
    u8* block = static_cast<u8*>(std::realloc(m_data, wanted));
    if (!block) return;
    m_data = block;
    m_capacity = static_cast<u32>(wanted);
    m_allocated = wanted;
}

void DataBuffer::releaseData()
{
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_allocated = 0;
    m_borrowed = 0;
}

bool DataBuffer::reserveForAppend(u32 n, u32 minGrowth)
{
    u64 needed = u64(m_size) + n;
    if (needed > kMaxSize) return false;
    if (needed <= m_capacity) return true;
    u64 wanted = u64(m_size) + (n > minGrowth ? n : minGrowth);
    if (wanted > kMaxSize) wanted = kMaxSize;
    return reallocate(static_cast<u32>(wanted));
}

bool DataBuffer::appendWithGrowth(const void* bytes, u32 n, u32 minGrowth)
{
    checkGuard();
    if (!bytes || n == 0) return true;
    // The source may lie in this buffer's own block, which the growth may move or free.
    bool aliased = pointsIntoBlock(bytes);
    size_t offset = aliased ? static_cast<const u8*>(bytes) - m_data : 0;
    if (!reserveForAppend(n, minGrowth)) return false;
    const u8* src = aliased ? m_data + offset : static_cast<const u8*>(bytes);
    std::memmove(m_data + m_size, src, n);
    m_size += n;
    return true;
}

bool DataBuffer::append(const void* bytes, u32 n)
{
    return appendWithGrowth(bytes, n, APPEND_GROWTH);
}

bool DataBuffer::appendChar(char c)
{
    checkGuard();
    if (!reserveForAppend(1, APPEND_GROWTH)) return false;
    m_data[m_size++] = static_cast<u8>(c);
    return true;
}

bool DataBuffer::appendExact(const void* bytes, u32 n)
{
    return appendWithGrowth(bytes, n, 0);
}

bool DataBuffer::appendStringBuffer(const StringBuffer& text)
{
    if (text.getSize() == 0) return true;
    return append(text.getString(), text.getSize());
}

bool DataBuffer::appendBuffer(const DataBuffer& other)
{
    return append(other.m_data, other.m_size);
}

bool DataBuffer::appendUtf16z(const char16_t* text)
{
    static const char16_t kTerminator = 0;
    if (!text) return append(&kTerminator, 2);
    u64 units = 0;
    while (text[units] != 0)
        ++units;
    u64 bytes = (units + 1) * 2;
    if (bytes > kMaxSize) return false;
    return append(text, static_cast<u32>(bytes));
}

bool DataBuffer::setData(const void* bytes, u32 n)
{
    checkGuard();
    u8* block = nullptr;
    if (n) {
        block = static_cast<u8*>(std::malloc(n));
        if (!block) return false;
        // Copied before the old memory goes: bytes may lie inside it.
        if (bytes)
            std::memcpy(block, bytes, n);
        else
            std::memset(block, 0, n);
    }
    freeMemory();
    m_data = block;
    m_size = bytes ? n : 0;
    m_capacity = n;
    m_allocated = n;
    return true;
}

bool DataBuffer::copyFrom(const DataBuffer& other)
{
    checkGuard();
    if (&other == this) return true;
    other.checkGuard();
    u8* block = nullptr;
    if (other.m_data) {
        size_t cap = other.m_capacity ? other.m_capacity : 1;
        block = static_cast<u8*>(std::malloc(cap));
        if (!block) return false;
        if (other.m_size) std::memcpy(block, other.m_data, other.m_size);
    }
    // other may have borrowed this buffer's memory: the copy is taken before it is freed.
    u32 size = other.m_size;
    u32 capacity = other.m_data ? other.m_capacity : 0;
    freeMemory();
    m_data = block;
    m_size = size;
    m_capacity = capacity;
    m_allocated = block ? (capacity ? capacity : 1) : 0;
    return true;
}

void DataBuffer::takeData(void* mallocBlock, u32 n)
{
    checkGuard();
    if (!(mallocBlock && mallocBlock == m_data)) freeMemory();
    m_data = static_cast<u8*>(mallocBlock);
    m_size = mallocBlock ? n : 0;
    m_capacity = m_size;
    m_allocated = m_size;
    m_borrowed = 0;
}

void DataBuffer::borrowData(u8* memory, u32 n)
{
    checkGuard();
    if (!m_borrowed && pointsIntoBlock(memory)) {
        // Lending this buffer its own block would leave it pointing at freed memory.
        setData(memory, n);
        return;
    }
    freeMemory();
    if (!memory) return;
    m_data = memory;
    m_size = n;
    m_capacity = n;
    m_allocated = n;
    m_borrowed = 1;
}

void DataBuffer::takeBuffer(DataBuffer& src)
{
    checkGuard();
    if (&src == this) return;
    src.checkGuard();
    freeMemory();
    m_data = src.m_data;
    m_size = src.m_size;
    m_capacity = src.m_capacity;
    m_allocated = src.m_allocated;
    m_borrowed = src.m_borrowed;
    src.releaseData();
}

void DataBuffer::takeBufferOrClear(DataBuffer* src)
{
    if (src)
        takeBuffer(*src);
    else
        clear();
}

void DataBuffer::replaceChar(char from, char to)
{
    checkGuard();
    u8 f = static_cast<u8>(from);
    u8 t = static_cast<u8>(to);
    for (u32 i = 0; i < m_size; ++i)
        if (m_data[i] == f) m_data[i] = t;
}

bool DataBuffer::containsChar(char c) const
{
    return m_size && std::memchr(m_data, static_cast<u8>(c), m_size) != nullptr;
}

bool DataBuffer::is7bit() const
{
    for (u32 i = 0; i < m_size; ++i)
        if (m_data[i] & 0x80) return false;
    return true;
}

bool DataBuffer::utf16HighBytesAllZero() const
{
    if (m_size == 0) return false;
    for (u32 i = 1; i < m_size; i += 2)
        if (m_data[i] != 0) return false;
    return true;
}

void DataBuffer::dropUtf16HighBytes()
{
    checkGuard();
    u32 out = 0;
    for (u32 i = 0; i < m_size; i += 2)
        m_data[out++] = m_data[i];
    m_size = out;
}

void DataBuffer::toHexString(StringBuffer& out) const
{
    // Built in a local block and flushed, so the text grows in few steps.
    char chunk[500];
    int used = 0;
    for (u32 i = 0; i < m_size; ++i) {
        chunk[used++] = kHexDigits[m_data[i] >> 4];
        chunk[used++] = kHexDigits[m_data[i] & 0x0F];
        if (used == sizeof(chunk)) {
            out.appendN(chunk, used);
            used = 0;
        }
    }
    if (used) out.appendN(chunk, used);
}

bool DataBuffer::appendPadding(int scheme)
{
    checkGuard();
    if (scheme < 0 || scheme > 2) return true;
    u32 count = PAD_BLOCK - m_size % PAD_BLOCK;
    u8 pad[PAD_BLOCK];
    switch (scheme) {
    case 0:
        std::memset(pad, static_cast<int>(count), count);
        break;
    case 1:
        // Random filler must not be predictable: it would reveal the plaintext's tail.
        secureRandomBytes(pad, count - 1);
        pad[count - 1] = static_cast<u8>(count);
        break;
    default:
        secureRandomBytes(pad, count);
        break;
    }
    return appendExact(pad, count);
}

void DataBuffer::removePadding(int scheme)
{
    checkGuard();
    if (m_size == 0) return;
    u32 count = m_data[m_size - 1];
    if (scheme == 0) {
        // A count larger than the data is not valid padding; leaving the buffer alone lets the
        // caller see it by the unchanged size.
        if (count >= 1 && count <= PAD_BLOCK && count <= m_size) m_size -= count;
    } else if (scheme == 1) {
        shorten(count);
    }
}

} // namespace varnock
