#include <varnock/zip/CrcOutput.h>

namespace varnock {

CrcOutput::CrcOutput(Output* next, bool computeCrc) : m_next(next), m_computeCrc(computeCrc)
{
    m_crc.resetRunningCrc();
}

CrcOutput::~CrcOutput() = default;

u32 CrcOutput::write(const void* data, u32 itemSize, u32 count)
{
    const u64 n = u64(itemSize) * count;
    if (n == 0) return 0;
    if (m_failed || data == nullptr || n > 0xFFFFFFFFu) {
        m_failed = true;
        return 0;
    }
    if (m_hasLimit && n > m_limit - (m_count < m_limit ? m_count : m_limit)) {
        m_limitExceeded = true;
        m_failed = true;
        return 0;
    }
    if (m_next != nullptr && m_next->write(data, 1, u32(n)) != n) {
        m_failed = true;
        return 0;
    }
    if (m_computeCrc) m_crc.addToRunningCrc(static_cast<const u8*>(data), u32(n));
    m_count += n;
    return u32(n);
}

bool CrcOutput::seekEnd()
{
    return false;
}

bool CrcOutput::seekTo(u64)
{
    return false;
}

u64 CrcOutput::tell()
{
    return m_next != nullptr ? m_next->tell() : 0;
}

} // namespace varnock
