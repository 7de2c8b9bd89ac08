#include <varnock/foundation/MemDataObjSource.h>

#include <varnock/foundation/MemoryData.h>

#include <cstring>

namespace varnock {

MemDataObjSource::MemDataObjSource() = default;
MemDataObjSource::~MemDataObjSource() = default;

void MemDataObjSource::initSource(MemoryData* data, u32 offset, u32 length)
{
    m_data = data;
    m_start = offset;
    m_remaining = length;
    m_offset = offset;
}

bool MemDataObjSource::readBytes(u8* buffer, u32 max, u32* got)
{
    if (got == nullptr) return false;
    *got = 0;
    if (buffer == nullptr || m_data == nullptr) return false;
    u32 want = m_remaining < max ? m_remaining : max;
    // Offsets are u32: the range ends where the next offset could no longer be told, rather than
    // wrap to the start of a larger file and hand out its first bytes as the ones that follow.
    if (want > 0xFFFFFFFFu - m_offset) want = 0xFFFFFFFFu - m_offset;
    if (want == 0) return false;
    u32 n = 0;
    const u8* p = m_data->getMemDataUpTo(m_offset, want, &n);
    if (p == nullptr || n == 0) return false;
    if (n > want) n = want;
    std::memcpy(buffer, p, n);
    *got = n;
    m_offset += n;
    m_remaining -= n;
    return true;
}

} // namespace varnock
