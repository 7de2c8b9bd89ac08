/*
 * Drops the bytes and passes only their number to countBytes, whose result becomes the result of
 * the write.
 */
#include <varnock/foundation/NullDataSink.h>

namespace varnock {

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
