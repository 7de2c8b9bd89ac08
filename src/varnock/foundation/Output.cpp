/*
 * Supplies defaults for outputs that override only part of the interface: seeks succeed without
 * moving anything.
 */
#include <varnock/foundation/Output.h>

namespace varnock {

Output::Output() = default;
Output::~Output() = default;

bool Output::seekEnd()
{
    return true;
}

bool Output::seekTo(u64)
{
    return true;
}

u64 Output::tell()
{
    return 0;
}

u32 Output::write(const void*, u32, u32)
{
    return 0;
}

} // namespace varnock
