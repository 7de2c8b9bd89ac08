#pragma once
// The wall clock read as UTC, for time stamps in logs. Unlike the tick, it follows the system time.

namespace varnock {

// The current UTC time of day.
struct UtcTimeOfDay {
    int hour;        // 0..23
    int minute;      // 0..59
    int second;      // 0..60 (a leap second may show as 60)
    int millisecond; // 0..999
};

UtcTimeOfDay currentUtcTimeOfDay();

} // namespace varnock
