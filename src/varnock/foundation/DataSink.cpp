#include <varnock/foundation/DataSink.h>

#include <varnock/foundation/Output.h>
#include <varnock/foundation/ProgressMonitor.h>

#include <cstring>
#include <new>

namespace varnock {

// ---- DataSink

DataSink::DataSink() = default;
DataSink::~DataSink() = default;

bool DataSink::writeBytes(const u8*, u32)
{
    return false;
}

u32 DataSink::getNumBytesWritten() const
{
    return m_byteCount;
}

u32 DataSink::getNumPending() const
{
    return 0;
}

bool DataSink::getFreeSpace(u32*) const
{
    return false;
}

bool DataSink::countBytes(u32 n)
{
    return countTransferredBytes(m_byteCount, n, m_monitor);
}

// ---- StreamingBuffer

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

// ---- MemoryDataSink

MemoryDataSink::MemoryDataSink() = default;
MemoryDataSink::~MemoryDataSink() = default;

bool MemoryDataSink::setBufferSize(u32 n)
{
    return m_ring.allocate(n);
}

bool MemoryDataSink::writeBytes(const u8* data, u32 n)
{
    if (n == 0) return true;
    if (data == nullptr) return false;
    u32 room = m_ring.getFree();
    if (room > 0xFFFFFFFFu - m_byteCount) room = 0xFFFFFFFFu - m_byteCount;
    u32 stored = m_ring.write(data, n < room ? n : room);
    countBytes(stored);
    return stored == n;
}

u32 MemoryDataSink::getNumPending() const
{
    return m_ring.getCount();
}

bool MemoryDataSink::getFreeSpace(u32* out) const
{
    if (out == nullptr) return false;
    *out = m_ring.getFree();
    return *out > 0;
}

// ---- FileDataSink

FileDataSink::FileDataSink() = default;
FileDataSink::~FileDataSink() = default;

bool FileDataSink::writeBytes(const u8* data, u32 n)
{
    if (m_output == nullptr) return false;
    if (n == 0) return true;
    if (data == nullptr || n > 0xFFFFFFFFu - m_byteCount) return false;
    if (m_output->write(data, 1, n) != n) {
        m_writeFailed = true;
        m_output = nullptr;
        return false;
    }
    countBytes(n);
    return true;
}

bool FileDataSink::getFreeSpace(u32* out) const
{
    if (out == nullptr) return false;
    *out = kUnlimitedSpace;
    return true;
}

// ---- NullDataSink

NullDataSink::NullDataSink() = default;
NullDataSink::~NullDataSink() = default;

bool NullDataSink::writeBytes(const u8*, u32 n)
{
    return countBytes(n);
}

bool NullDataSink::getFreeSpace(u32* out) const
{
    if (out == nullptr) return false;
    *out = kUnlimitedSpace;
    return true;
}

} // namespace varnock
