#include <varnock/foundation/OutputDataBuffer.h>

#include <varnock/foundation/DataBuffer.h>

#include <cstring>

namespace varnock {

OutputDataBuffer::OutputDataBuffer(DataBuffer* buffer)
    : m_buffer(buffer), m_position(buffer != nullptr ? buffer->getSize() : 0)
{
}

OutputDataBuffer::OutputDataBuffer(DataBuffer& buffer) : OutputDataBuffer(&buffer) {}

OutputDataBuffer::~OutputDataBuffer() = default;

bool OutputDataBuffer::seekEnd()
{
    if (m_buffer == nullptr) return false;
    m_position = m_buffer->getSize();
    return true;
}

bool OutputDataBuffer::seekTo(u64 to)
{
    if (m_buffer == nullptr || to > 0xFFFFFFFFu) return false;
    const u32 pos = u32(to);
    m_position = pos;
    if (pos > m_buffer->getSize() && pos > m_buffer->getCapacity())
        return m_buffer->ensureCapacity(pos);
    return true;
}

u64 OutputDataBuffer::tell()
{
    return m_buffer != nullptr ? m_position : 0;
}

u32 OutputDataBuffer::write(const void* data, u32 itemSize, u32 count)
{
    if (data == nullptr || itemSize == 0 || count == 0 || m_buffer == nullptr) return 0;
    const u64 n64 = u64(itemSize) * count;
    const u64 end = u64(m_position) + n64;
    if (end > 0xFFFFFFFFu) return 0;
    const u32 n = u32(n64);

    // Room for the write plus a little, grown by half again so that a run of writes is linear.
    const u64 wanted = end + 8;
    const u8* src = static_cast<const u8*>(data);
    const u8* oldBlock = m_buffer->getData2();
    const bool fromOwnBlock =
        oldBlock != nullptr && src >= oldBlock && src < oldBlock + m_buffer->getCapacity();
    const size_t srcOffset = fromOwnBlock ? size_t(src - oldBlock) : 0;
    if (m_buffer->getCapacity() < wanted) {
        u64 grown = wanted + wanted / 2;
        if (grown > 0xFFFFFFFFu) grown = 0xFFFFFFFFu;
        if (grown < end || !m_buffer->ensureCapacity(u32(grown))) return 0;
    }

    const u32 size = m_buffer->getSize();
    u8* block = m_buffer->getData2();
    if (fromOwnBlock) src = block + srcOffset;
    // A position past the data (after seekTo) is reached with zero bytes, so the buffer never
    // exposes whatever its block held there.
    if (m_position > size) std::memset(block + size, 0, m_position - size);
    std::memmove(block + m_position, src, n);
    m_position = u32(end);
    if (m_position > size) m_buffer->setSize(m_position);
    return n;
}

} // namespace varnock
