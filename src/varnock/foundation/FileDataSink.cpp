#include <varnock/foundation/FileDataSink.h>

#include <varnock/foundation/Output.h>

namespace varnock {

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

} // namespace varnock
