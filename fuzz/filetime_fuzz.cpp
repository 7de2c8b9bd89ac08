// Time records as archives and headers carry them: any 64-bit FILETIME, any seconds count and any
// calendar fields. Every accepted conversion must name the same instant when converted back, and
// a value outside years 1601-30827 must be refused, never folded into the range.

#include <varnock/platform/FileTime.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace varnock;

namespace {

u64 readU64(const uint8_t* p)
{
    u64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void checkFileTime(u64 v)
{
    const FILETIME ft = u64ToFileTime(v);
    SYSTEMTIME st;
    if (!fileTimeToSystemTime(&ft, &st)) {
        // Only values past year 30827 are refused: 1601 + 30827 - 1600 years of seconds.
        if (v / FILETIME_UNITS_PER_SECOND <
            u64(daysFromCivil(30828, 1, 1)) * 86400 + u64(SECONDS_1601_TO_1970))
            std::abort();
        return;
    }
    if (!isValidSystemTime(st)) std::abort();
    FILETIME back;
    if (!systemTimeToFileTime(&st, &back)) std::abort();
    if (fileTimeToU64(back) != v - v % 10000) std::abort();
    if (st.wDayOfWeek != dayOfWeekFromDays(daysFromCivil(st.wYear, st.wMonth, st.wDay)))
        std::abort();

    u32 rest = 0;
    const s64 seconds = fileTimeToUnixSeconds(ft, &rest);
    FILETIME again;
    if (!unixSecondsToFileTime(seconds, rest * 100, &again) || fileTimeToU64(again) != v)
        std::abort();

    FILETIME local, utc;
    if (fileTimeToLocalFileTime(&ft, &local) && localFileTimeToFileTime(&local, &utc)) {
        // The hour repeated when clocks go back may resolve to either instant.
        const s64 diff = s64(fileTimeToU64(utc) - v) / s64(FILETIME_UNITS_PER_SECOND);
        if (diff != 0 && diff != 3600 && diff != -3600) std::abort();
    }
}

void checkSeconds(s64 seconds)
{
    SYSTEMTIME st;
    const bool ok = unixSecondsToSystemTime(seconds, &st);
    const s64 first = daysFromCivil(1601, 1, 1) * 86400;
    const s64 end = daysFromCivil(30828, 1, 1) * 86400;
    if (ok != (seconds >= first && seconds < end)) std::abort();
    if (ok && systemTimeToUnixSeconds(st) != seconds) std::abort();
    FILETIME ft;
    if (unixSecondsToFileTime(seconds, 0, &ft) && fileTimeToUnixSeconds(ft) != seconds)
        std::abort();
}

void checkFields(const uint8_t* p)
{
    SYSTEMTIME st;
    std::memcpy(&st, p, sizeof st);
    FILETIME ft;
    const bool ok = systemTimeToFileTime(&st, &ft);
    if (ok != isValidSystemTime(st)) std::abort();
    if (!ok) return;
    SYSTEMTIME back;
    if (!fileTimeToSystemTime(&ft, &back)) std::abort();
    st.wDayOfWeek = back.wDayOfWeek;
    if (std::memcmp(&st, &back, sizeof st) != 0) std::abort();
    SYSTEMTIME local, utc;
    if (systemTimeToLocalTime(&st, &local) && localTimeToSystemTime(&local, &utc)) {
        const s64 diff = systemTimeToUnixSeconds(utc) - systemTimeToUnixSeconds(st);
        if (diff != 0 && diff != 3600 && diff != -3600) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16) return 0;
    checkFileTime(readU64(data));
    checkSeconds(s64(readU64(data + 8)));
    // Small counts around the range ends are reached more easily through a scaled form.
    checkSeconds(s64(readU64(data)) / 1000);
    if (size >= 16 + sizeof(SYSTEMTIME)) checkFields(data + 16);
    return 0;
}
