#include <varnock/foundation/DataSink.h>

#include <varnock/foundation/ProgressMonitor.h>

namespace varnock {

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

} // namespace varnock
