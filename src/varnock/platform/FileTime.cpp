// Calendar arithmetic is done on day counts from 1970 with the proleptic Gregorian calendar (the
// era-based method: 400-year eras of 146,097 days, years starting in March so the leap day is the
// last day of the year). The C library is asked only about the clock and the local zone's offset.

#include <varnock/platform/FileTime.h>

#include <ctime>

namespace varnock {

namespace {

// The calendar range that splitSeconds and isValidSystemTime accept. FILETIME counts from 1601,
// and 30827 is the last full year whose count of 100-ns units stays below 2^63.
constexpr int MIN_YEAR = 1601;
constexpr int MAX_YEAR = 30827;
constexpr s64 SECONDS_PER_DAY = 86400;

// Division rounding toward minus infinity, where C++ rounds toward zero. Times before 1970 depend
// on it: -1 / 86400 is 0 in C++, but second -1 belongs to day -1. The divisor must not be 0.
s64 floorDiv(s64 a, s64 b)
{
    s64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

void fillTime(SYSTEMTIME* out, s64 secondsOfDay, u16 milliseconds)
{
    out->wHour = u16(secondsOfDay / 3600);
    out->wMinute = u16(secondsOfDay / 60 % 60);
    out->wSecond = u16(secondsOfDay % 60);
    out->wMilliseconds = milliseconds;
}

// Splits seconds since 1970 into calendar fields with no zone applied; callers that want local
// time add the offset first. On false, out is untouched. Second -1 gives day -1 and 86399 seconds
// into it, so 31 December 1969, 23:59:59.
bool splitSeconds(s64 seconds, u16 milliseconds, SYSTEMTIME* out)
{
    s64 days = floorDiv(seconds, SECONDS_PER_DAY);
    // Judged on the day count: a far-off year would not fit the int year and could wrap into
    // the range.
    if (days < daysFromCivil(MIN_YEAR, 1, 1) || days >= daysFromCivil(MAX_YEAR + 1, 1, 1))
        return false;
    int y, m, d;
    civilFromDays(days, &y, &m, &d);
    out->wYear = u16(y);
    out->wMonth = u16(m);
    out->wDay = u16(d);
    out->wDayOfWeek = u16(dayOfWeekFromDays(days));
    fillTime(out, seconds - days * SECONDS_PER_DAY, milliseconds);
    return true;
}

void nowRealtime(s64* seconds, u32* nanoseconds)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *seconds = s64(ts.tv_sec);
    *nanoseconds = u32(ts.tv_nsec);
}

} // namespace

bool isGregorianLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isGregorianLeapYear(year) ? 29 : days[month - 1];
}

// For 1 January 1970, y is 1969, era 4, year of era 369 and day of year 306. That makes day of era
// 135080, and 4 * 146097 + 135080 - 719468 is 0. Month and day are not checked here.
s64 daysFromCivil(int year, int month, int day)
{
    s64 y = s64(year) - (month <= 2 ? 1 : 0);
    s64 era = floorDiv(y, 400);
    s64 yearOfEra = y - era * 400;
    s64 monthFromMarch = month > 2 ? month - 3 : month + 9;
    // The fraction gives the days before the month, counted from March: 0 for March, 31 for April,
    // 61 for May. Integer division reproduces the pattern of 31 and 30 days.
    s64 dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    s64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(s64 days, int* year, int* month, int* day)
{
    days += 719468;
    s64 era = floorDiv(days, 146097);
    s64 dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters only on the era's
    // final day: 146096 gives 145999 / 365 = 399, where without it the quotient would be 400, a
    // year past the era.
    s64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    s64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    s64 mp = (5 * dayOfYear + 2) / 153;
    *day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = int(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

int dayOfWeekFromDays(s64 days)
{
    // 1 January 1970 was a Thursday (4).
    s64 r = (days + 4) % 7;
    return int(r < 0 ? r + 7 : r);
}

// Callers run this before the date arithmetic, which does not check its fields. Second 60 is
// refused, and so is 29 February 1900, as 1900 is not a leap year.
bool isValidSystemTime(const SYSTEMTIME& st)
{
    return st.wYear >= MIN_YEAR && st.wYear <= MAX_YEAR && st.wMonth >= 1 && st.wMonth <= 12 &&
           st.wDay >= 1 && st.wDay <= daysInMonth(st.wYear, st.wMonth) && st.wHour < 24 &&
           st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

void getSystemTimeAsFileTime(FILETIME* out)
{
    if (!out) return;
    s64 s;
    u32 ns;
    nowRealtime(&s, &ns);
    unixSecondsToFileTime(s, ns, out);
}

void getSystemTime(SYSTEMTIME* out)
{
    if (!out) return;
    s64 s;
    u32 ns;
    nowRealtime(&s, &ns);
    splitSeconds(s, u16(ns / 1000000), out);
}

s64 currentUnixTime()
{
    s64 s;
    u32 ns;
    nowRealtime(&s, &ns);
    return s;
}

void getLocalTime(SYSTEMTIME* out)
{
    if (!out) return;
    s64 s;
    u32 ns;
    nowRealtime(&s, &ns);
    // Shifting the seconds before the split lets day, month and year roll over by themselves:
    // 23:30 UTC at an offset of 3600 becomes 00:30 on the next day.
    splitSeconds(s + localUtcOffsetAt(s), u16(ns / 1000000), out);
}

bool fileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* out)
{
    if (!ft || !out) return false;
    u64 v = fileTimeToU64(*ft);
    u64 totalSeconds = v / FILETIME_UNITS_PER_SECOND;
    u16 ms = u16(v % FILETIME_UNITS_PER_SECOND / 10000);
    SYSTEMTIME st;
    if (!splitSeconds(s64(totalSeconds) - SECONDS_1601_TO_1970, ms, &st)) return false;
    *out = st;
    return true;
}

bool systemTimeToFileTime(const SYSTEMTIME* st, FILETIME* out)
{
    if (!st || !out || !isValidSystemTime(*st)) return false;
    s64 seconds = systemTimeToUnixSeconds(*st) + SECONDS_1601_TO_1970;
    u64 v = u64(seconds) * FILETIME_UNITS_PER_SECOND + u64(st->wMilliseconds) * 10000;
    *out = u64ToFileTime(v);
    return true;
}

s64 fileTimeToUnixSeconds(const FILETIME& ft, u32* remainderUnits)
{
    u64 v = fileTimeToU64(ft);
    // The division is done on the unsigned count from 1601, so the remainder is never negative,
    // even before 1970: half a second before 1970 gives -1 second and 5000000 units.
    s64 seconds = s64(v / FILETIME_UNITS_PER_SECOND) - SECONDS_1601_TO_1970;
    if (remainderUnits) *remainderUnits = u32(v % FILETIME_UNITS_PER_SECOND);
    return seconds;
}

bool unixSecondsToFileTime(s64 seconds, u32 nanoseconds, FILETIME* out)
{
    if (!out) return false;
    // Both limits keep the 64-bit unit count from wrapping.
    const s64 maxSeconds = s64(0x7FFFFFFFFFFFFFFFULL / FILETIME_UNITS_PER_SECOND) - 1;
    if (seconds < -SECONDS_1601_TO_1970 || seconds > maxSeconds - SECONDS_1601_TO_1970)
        return false;
    u64 v = u64(seconds + SECONDS_1601_TO_1970) * FILETIME_UNITS_PER_SECOND;
    v += u64(nanoseconds % 1000000000u) / 100;
    *out = u64ToFileTime(v);
    return true;
}

s64 systemTimeToUnixSeconds(const SYSTEMTIME& st)
{
    return daysFromCivil(st.wYear, st.wMonth, st.wDay) * SECONDS_PER_DAY + s64(st.wHour) * 3600 +
           s64(st.wMinute) * 60 + st.wSecond;
}

bool unixSecondsToSystemTime(s64 seconds, SYSTEMTIME* out)
{
    if (!out) return false;
    SYSTEMTIME st;
    if (!splitSeconds(seconds, 0, &st)) return false;
    *out = st;
    return true;
}

void systemTimeToTm(const SYSTEMTIME& st, struct tm* out)
{
    if (!out) return;
    *out = tm{};
    out->tm_year = int(st.wYear) - 1900;
    out->tm_mon = int(st.wMonth) - 1;
    out->tm_mday = st.wDay;
    out->tm_hour = st.wHour;
    out->tm_min = st.wMinute;
    out->tm_sec = st.wSecond;
    out->tm_wday = st.wDayOfWeek;
    // Leaves it to mktime to decide whether summer time applies at that local time.
    out->tm_isdst = -1;
}

// Copies without a range check: a tm_sec of 60 comes through as 60, which isValidSystemTime
// refuses.
void tmToSystemTime(const struct tm& t, SYSTEMTIME* out)
{
    if (!out) return;
    out->wYear = u16(t.tm_year + 1900);
    out->wMonth = u16(t.tm_mon + 1);
    out->wDay = u16(t.tm_mday);
    out->wDayOfWeek = u16(t.tm_wday);
    out->wHour = u16(t.tm_hour);
    out->wMinute = u16(t.tm_min);
    out->wSecond = u16(t.tm_sec);
    out->wMilliseconds = 0;
}

s32 localUtcOffsetAt(s64 unixSeconds)
{
    time_t t = time_t(unixSeconds);
    tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return s32(local.tm_gmtoff);
}

s32 localUtcOffsetForLocalTime(const SYSTEMTIME& localTime)
{
    tm t{};
    systemTimeToTm(localTime, &t);
    t.tm_wday = 0;
    // mktime normalises t to the instant it chose, with that instant's offset in tm_gmtoff (left 0
    // when it fails).
    t.tm_gmtoff = 0;
    mktime(&t);
    return s32(t.tm_gmtoff);
}

bool systemTimeToLocalTime(const SYSTEMTIME* utc, SYSTEMTIME* local)
{
    if (!utc || !local || !isValidSystemTime(*utc)) return false;
    s64 s = systemTimeToUnixSeconds(*utc);
    SYSTEMTIME st;
    if (!splitSeconds(s + localUtcOffsetAt(s), utc->wMilliseconds, &st)) return false;
    *local = st;
    return true;
}

bool localTimeToSystemTime(const SYSTEMTIME* local, SYSTEMTIME* utc)
{
    if (!local || !utc || !isValidSystemTime(*local)) return false;
    // The local fields are first read as if they were UTC, then the offset is taken away: 12:00 at
    // an offset of 3600 is 11:00 UTC.
    s64 s = systemTimeToUnixSeconds(*local) - localUtcOffsetForLocalTime(*local);
    SYSTEMTIME st;
    if (!splitSeconds(s, local->wMilliseconds, &st)) return false;
    *utc = st;
    return true;
}

bool fileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local)
{
    if (!utc || !local) return false;
    u32 rest;
    s64 s = fileTimeToUnixSeconds(*utc, &rest);
    // Only whole seconds are shifted; the sub-second units are set aside and added back, so no
    // precision is lost. Both are read before local is written, so one record can serve as input
    // and output.
    if (!unixSecondsToFileTime(s + localUtcOffsetAt(s), 0, local)) return false;
    *local = u64ToFileTime(fileTimeToU64(*local) + rest);
    return true;
}

bool localFileTimeToFileTime(const FILETIME* local, FILETIME* utc)
{
    if (!local || !utc) return false;
    SYSTEMTIME st;
    // The offset is looked up by wall-clock date, so the value has to pass through SYSTEMTIME; one
    // beyond year 30827 is refused here.
    if (!fileTimeToSystemTime(local, &st)) return false;
    u32 rest;
    s64 s = fileTimeToUnixSeconds(*local, &rest);
    if (!unixSecondsToFileTime(s - localUtcOffsetForLocalTime(st), 0, utc)) return false;
    *utc = u64ToFileTime(fileTimeToU64(*utc) + rest);
    return true;
}

} // namespace varnock
