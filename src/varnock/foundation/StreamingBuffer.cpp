#include <varnock/foundation/StreamingBuffer.h>

#include <cstring>
#include <new>

namespace varnock {

StreamingBuffer::StreamingBuffer() = default;

StreamingBuffer::~StreamingBuffer()
{
    freeBuffer();
}

bool StreamingBuffer::allocate(u32 size)
{
    freeBuffer();
    if (size == 0) return true;
    m_block.reset(new (std::nothrow) u8[size]);
    if (m_block == nullptr) return false;
    m_capacity = size;
    m_free = size;
    return true;
}

u32 StreamingBuffer::write(const u8* data, u32 n)
{
    if (data == nullptr || m_block == nullptr) return 0;
    u32 stored = n < m_free ? n : m_free;
    if (stored == 0) return 0;
    if (m_count == 0) {
        m_readPos = 0;
        m_writePos = 0;
    }
    // The free room starts at writePos and may wrap around to the block's start.
    u32 first = m_capacity - m_writePos;
    if (first > stored) first = stored;
    std::memcpy(m_block.get() + m_writePos, data, first);
    if (stored > first) std::memcpy(m_block.get(), data + first, stored - first);
    m_writePos = (m_writePos + stored) % m_capacity;
    m_count += stored;
    m_free -= stored;
    return stored;
}

void StreamingBuffer::getReadRegions(const u8** p1, u32* n1, const u8** p2, u32* n2) const
{
    *p1 = nullptr;
    *n1 = 0;
    *p2 = nullptr;
    *n2 = 0;
    if (m_count == 0) return;
    u32 first = m_capacity - m_readPos;
    if (first > m_count) first = m_count;
    *p1 = m_block.get() + m_readPos;
    *n1 = first;
    if (m_count > first) {
        *p2 = m_block.get();
        *n2 = m_count - first;
    }
}

void StreamingBuffer::consume(u32 n)
{
    if (n > m_count) n = m_count;
    if (n == 0) return;
    m_readPos = (m_readPos + n) % m_capacity;
    m_count -= n;
    m_free += n;
}

void StreamingBuffer::freeBuffer()
{
    m_block.reset();
    m_capacity = 0;
    m_free = 0;
    m_writePos = 0;
    m_count = 0;
    m_readPos = 0;
}

} // namespace varnock
