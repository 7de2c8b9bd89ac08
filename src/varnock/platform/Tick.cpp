/*
 * Reads CLOCK_MONOTONIC as milliseconds, the 32-bit tick being the low half of the 64-bit one, and
 * sleeps with nanosleep.
 */
#include <varnock/platform/Tick.h>

#include <cerrno>
#include <time.h>

namespace varnock {

u64 getTickCount64()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000ull + static_cast<u64>(ts.tv_nsec) / 1000000ull;
}

u32 getTickCount()
{
    return static_cast<u32>(getTickCount64());
}

void sleepMs(u32 ms)
{
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

} // namespace varnock
