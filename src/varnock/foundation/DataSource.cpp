#include <varnock/foundation/DataSource.h>

#include <varnock/foundation/ProgressMonitor.h>

namespace varnock {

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

} // namespace varnock
