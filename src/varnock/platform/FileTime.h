#pragma once
// Wall-clock time in the two record forms the rest of the library exchanges:
//  - FILETIME: a 64-bit count of 100-nanosecond units since 1 January 1601 UTC, split in two
//    32-bit halves (low first), as it is stored in archives and executable resources.
//  - SYSTEMTIME: eight 16-bit calendar fields (year, month 1-12, day of week 0-6 with Sunday 0,
//    day, hour, minute, second, milliseconds).
// Neither form carries a zone: whether a value is UTC or local time is the caller's knowledge.
// Conversions between UTC and local time use the zone rules in force at the instant converted
// (localtime_r / tm_gmtoff), so a summer date gets the summer offset even when read in winter.

#include <varnock/platform/Types.h>

struct tm;

namespace varnock {

struct FILETIME {
    u32 dwLowDateTime;
    u32 dwHighDateTime;
};

struct SYSTEMTIME {
    u16 wYear;
    u16 wMonth;
    u16 wDayOfWeek;
    u16 wDay;
    u16 wHour;
    u16 wMinute;
    u16 wSecond;
    u16 wMilliseconds;
};

// FILETIME of 1 January 1970 00:00 UTC, and its units per second.
constexpr u64 FILETIME_UNIX_EPOCH = 116444736000000000ULL;
constexpr u64 FILETIME_UNITS_PER_SECOND = 10000000ULL;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr s64 SECONDS_1601_TO_1970 = 11644473600LL;

inline u64 fileTimeToU64(const FILETIME& ft)
{
    return (u64(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME u64ToFileTime(u64 v)
{
    return FILETIME{u32(v & 0xFFFFFFFFu), u32(v >> 32)};
}

// ---- Calendar arithmetic (proleptic Gregorian)
bool isGregorianLeapYear(int year);
// Days in the month (1-12) of the year; 0 for a month out of range.
int daysInMonth(int year, int month);
// Days from 1 January 1970 to the date (negative before); month 1-12, day 1-31.
s64 daysFromCivil(int year, int month, int day);
// The date of a day count from 1 January 1970.
void civilFromDays(s64 days, int* year, int* month, int* day);
// Day of week of a day count from 1 January 1970, Sunday 0.
int dayOfWeekFromDays(s64 days);
// Whether the calendar fields of a SYSTEMTIME name a real date and time (year 1601-30827; the day
// of week is not checked).
bool isValidSystemTime(const SYSTEMTIME& st);

// ---- The clock
// The current time as UTC, as a FILETIME, a SYSTEMTIME or seconds since 1970.
void getSystemTimeAsFileTime(FILETIME* out);
void getSystemTime(SYSTEMTIME* out);
s64 currentUnixTime();
// The current local time.
void getLocalTime(SYSTEMTIME* out);

// ---- Conversions without any zone change
// False (out untouched) for a value beyond year 30827.
bool fileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* out);
// False (out untouched) when the fields do not name a real date and time; the day of week is
// ignored.
bool systemTimeToFileTime(const SYSTEMTIME* st, FILETIME* out);
// Seconds since 1970 of a FILETIME (negative before), with the remaining 100-ns units.
s64 fileTimeToUnixSeconds(const FILETIME& ft, u32* remainderUnits = nullptr);
// A FILETIME of seconds since 1970 plus nanoseconds; false when it lies before 1601.
bool unixSecondsToFileTime(s64 seconds, u32 nanoseconds, FILETIME* out);
// The SYSTEMTIME fields read as UTC, in seconds since 1970 (milliseconds dropped).
s64 systemTimeToUnixSeconds(const SYSTEMTIME& st);
// UTC calendar fields of seconds since 1970; false outside years 1601-30827.
bool unixSecondsToSystemTime(s64 seconds, SYSTEMTIME* out);
// SYSTEMTIME to struct tm and back (tm_year from 1900, tm_mon 0-11; tm_isdst set to -1).
void systemTimeToTm(const SYSTEMTIME& st, struct tm* out);
void tmToSystemTime(const struct tm& tm, SYSTEMTIME* out);

// ---- Local time
// Offset east of UTC, in seconds, of the local zone at the instant (seconds since 1970).
s32 localUtcOffsetAt(s64 unixSeconds);
// Offset east of UTC, in seconds, in force at a local wall-clock time (the day of week is ignored;
// a time in the hour skipped or repeated at a change resolves as the C library's mktime does).
s32 localUtcOffsetForLocalTime(const SYSTEMTIME& local);
// UTC to local time and back, each with the offset in force at that time.
bool systemTimeToLocalTime(const SYSTEMTIME* utc, SYSTEMTIME* local);
bool localTimeToSystemTime(const SYSTEMTIME* local, SYSTEMTIME* utc);
bool fileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
bool localFileTimeToFileTime(const FILETIME* local, FILETIME* utc);

} // namespace varnock
