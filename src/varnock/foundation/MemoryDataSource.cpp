/*
 * Reads a borrowed block from front to back through one position, which readBytes and
 * skipToSignature share, so a search continues where the last read stopped.
 */
#include <varnock/foundation/MemoryDataSource.h>

#include <varnock/foundation/LittleEndian.h>

#include <cstring>

namespace varnock {

MemoryDataSource::MemoryDataSource() = default;
MemoryDataSource::~MemoryDataSource() = default;

void MemoryDataSource::initSource(const u8* data, u32 size)
{
    m_data = data;
    m_size = data != nullptr ? size : 0;
    m_position = 0;
}

bool MemoryDataSource::readBytes(u8* buffer, u32 max, u32* got)
{
    if (got == nullptr) return false;
    *got = 0;
    if (buffer == nullptr || max == 0 || m_data == nullptr) return false;
    // The reader already holds the whole block where it wants it: nothing to copy.
    if (buffer == m_data && max == m_size && m_position == 0) {
        if (!countBytes(m_size)) return false;
        m_position = m_size;
        *got = m_size;
        return true;
    }
    if (m_position >= m_size) return false;
    const u32 left = m_size - m_position;
    const u32 n = left < max ? left : max;
    // Tested before the copy, so a refused read leaves buffer and position as they were.
    if (m_byteCount > 0xFFFFFFFFu - n) return false;
    // memmove, since the buffer may overlap the block.
    std::memmove(buffer, m_data + m_position, n);
    m_position += n;
    countBytes(n);
    *got = n;
    return true;
}

bool MemoryDataSource::skipToSignature(u32 signature, u32* skipped)
{
    if (skipped == nullptr) return false;
    *skipped = 0;
    if (m_data == nullptr || m_size < 4) return false;
    const u32 lastStart = m_size - 4;
    u32 pos = m_position;
    for (; pos <= lastStart; ++pos) {
        if (readLe32(m_data + pos) == signature) {
            *skipped = pos - m_position;
            m_position = pos + 4;
            return true;
        }
    }
    // After a miss the last three bytes stay readable: a block of 10 searched from 0 ends at
    // position 7.
    if (pos > m_position) m_position = pos;
    return false;
}

} // namespace varnock
