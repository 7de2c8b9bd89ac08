#include <varnock/foundation/DataSource.h>

#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/SignatureScan.h>

#include <cstring>

namespace varnock {

// ---- DataSource

DataSource::DataSource() = default;
DataSource::~DataSource() = default;

bool DataSource::readBytes(u8*, u32, u32* got)
{
    if (got != nullptr) *got = 0;
    return false;
}

bool DataSource::endOfStream() const
{
    return true;
}

bool DataSource::skipToSignature(u32, u32* skipped)
{
    if (skipped != nullptr) *skipped = 0;
    return false;
}

int DataSource::fread(void* buffer, int itemSize, int count)
{
    if (itemSize <= 0 || count <= 0) return 0;
    const u64 n = u64(itemSize) * u64(count);
    if (n > 0x7FFFFFFFu) return 0;
    u32 got = 0;
    if (!readBytes(static_cast<u8*>(buffer), u32(n), &got)) return 0;
    return int(got);
}

bool DataSource::countBytes(u32 n)
{
    return countTransferredBytes(m_byteCount, n, m_monitor);
}

// ---- MemoryDataSource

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
    if (m_byteCount > 0xFFFFFFFFu - n) return false;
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
    if (pos > m_position) m_position = pos;
    return false;
}

} // namespace varnock
