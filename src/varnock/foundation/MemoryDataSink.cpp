/*
 * Stores what fits in the ring and counts only that, so a write that returns false may still have
 * taken the front part of the data.
 */
#include <varnock/foundation/MemoryDataSink.h>

namespace varnock {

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
    // The byte count limits the room too: at 0xFFFFFFFE one more byte is taken, so the u32 count
    // cannot wrap.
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

} // namespace varnock
