/*
 * Splits CLOCK_REALTIME into UTC hours, minutes, seconds and milliseconds; if either system call
 * fails, every field is 0, which also reads as midnight.
 */
#include <varnock/platform/UtcClock.h>

#include <ctime>

namespace varnock {

UtcTimeOfDay currentUtcTimeOfDay()
{
    UtcTimeOfDay out{0, 0, 0, 0};
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return out;
    time_t secs = ts.tv_sec;
    struct tm parts;
    if (gmtime_r(&secs, &parts) == nullptr) return out;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return out;
}

} // namespace varnock
