// Runs with TZ=Europe/Berlin (set by the test main).

#include <varnock/platform/FileTime.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

using namespace varnock;

namespace {

// Leaves wDayOfWeek, the third member, at 0, so a time built here carries no valid weekday.
SYSTEMTIME makeTime(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return SYSTEMTIME{u16(y), u16(mo), 0, u16(d), u16(h), u16(mi), u16(s), u16(ms)};
}

// The weekday is left out on purpose, since makeTime does not fill it; tests that care compare
// wDayOfWeek themselves.
bool sameFields(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

} // namespace

TEST(FileTime, CalendarRoundTripsAgainstTimegm)
{
    // Every day from 1601 to 2400 converts to a date and back, and agrees with the C library.
    for (s64 day = daysFromCivil(1601, 1, 1); day <= daysFromCivil(2400, 12, 31); ++day) {
        int y, m, d;
        civilFromDays(day, &y, &m, &d);
        ASSERT_EQ(daysFromCivil(y, m, d), day);
        ASSERT_TRUE(d >= 1 && d <= daysInMonth(y, m));
        // Comparing with timegm on every 97th day keeps the loop short. As 97 is not a multiple of
        // 7, the sampled days still go through all weekdays, and timegm fills in tm_wday for the
        // second check.
        if (day % 97 == 0) {
            tm t{};
            t.tm_year = y - 1900;
            t.tm_mon = m - 1;
            t.tm_mday = d;
            ASSERT_EQ(s64(timegm(&t)), day * 86400) << y << "-" << m << "-" << d;
            ASSERT_EQ(t.tm_wday, dayOfWeekFromDays(day));
        }
    }
}

TEST(FileTime, FileTimeAndSystemTimeWithoutZoneChange)
{
    // File times count 100-nanosecond steps from 1601. In the third case the extra 1234567 steps
    // are 123.4567 ms, of which the fields keep 123.
    struct Case {
        u64 fileTime;
        SYSTEMTIME fields;
        int dayOfWeek;
    } cases[] = {
        {0, makeTime(1601, 1, 1, 0, 0, 0), 1},
        {FILETIME_UNIX_EPOCH, makeTime(1970, 1, 1, 0, 0, 0), 4},
        {FILETIME_UNIX_EPOCH + 1167042600ull * 10000000 + 1234567,
         makeTime(2006, 12, 25, 10, 30, 0, 123), 1},
        {0x7FFFFFFFFFFFFFFFull / 10000000 * 10000000, makeTime(30828, 9, 14, 2, 48, 5), 4},
    };
    for (const Case& c : cases) {
        FILETIME ft = u64ToFileTime(c.fileTime);
        SYSTEMTIME st{};
        // SYSTEMTIME ends with the year 30827, so the last case, in 30828, must be refused
        // although its 64-bit count is still positive.
        bool inRange = c.fields.wYear <= 30827;
        ASSERT_EQ(fileTimeToSystemTime(&ft, &st), inRange) << c.fileTime;
        if (!inRange) continue;
        EXPECT_TRUE(sameFields(st, c.fields)) << c.fileTime;
        EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
        FILETIME back{};
        ASSERT_TRUE(systemTimeToFileTime(&st, &back));
        // One millisecond is 10000 steps, and anything finer is lost on the way through the
        // fields: 1234567 comes back as 1230000.
        EXPECT_EQ(fileTimeToU64(back), c.fileTime / 10000 * 10000);
    }
    // Each entry breaks one limit: 29 February in a common year, a year before 1601, hour 24,
    // month 0 and millisecond 1000. They must be refused rather than carried over into the next
    // unit.
    SYSTEMTIME bad[] = {makeTime(2006, 2, 29, 0, 0, 0), makeTime(1600, 12, 31, 0, 0, 0),
                        makeTime(2006, 1, 1, 24, 0, 0), makeTime(2006, 0, 1, 0, 0, 0),
                        makeTime(2006, 1, 1, 0, 0, 0, 1000)};
    for (const SYSTEMTIME& b : bad) {
        FILETIME ft{};
        EXPECT_FALSE(systemTimeToFileTime(&b, &ft));
    }
    // Seconds counts far outside the years are refused, also those whose year would wrap round
    // a 32-bit integer into the range (2^32 years after 8165 and before 2000).
    const s64 outside[] = {daysFromCivil(1601, 1, 1) * 86400 - 1,
                           daysFromCivil(30828, 1, 1) * 86400,
                           135536272315090309LL,
                           -135536272315090309LL,
                           INT64_MAX,
                           INT64_MIN};
    for (s64 seconds : outside) {
        SYSTEMTIME st{};
        EXPECT_FALSE(unixSecondsToSystemTime(seconds, &st)) << seconds;
    }
    FILETIME out{};
    // One second before 1601 would need a negative count, which a FILETIME cannot hold.
    EXPECT_FALSE(unixSecondsToFileTime(-SECONDS_1601_TO_1970 - 1, 0, &out));
    // Half a microsecond after second -1 must come back as -1 with a rest of 5, because 500 ns are
    // five 100 ns steps. Rounding toward zero would give second 0 instead.
    ASSERT_TRUE(unixSecondsToFileTime(-1, 500, &out));
    u32 rest = 0;
    EXPECT_EQ(fileTimeToUnixSeconds(out, &rest), -1);
    EXPECT_EQ(rest, 5u);
}

TEST(FileTime, LocalTimeUsesTheOffsetOfTheDateConverted)
{
    // The rows sit on both sides of the clock changes. At 01:00 UTC on 25 March 2007 local time
    // jumps from 01:59:59 to 03:00:00, so the offset goes from 3600 to 7200 within one second. The
    // October row lies just after the repeated hour; each local time in the table occurs only
    // once, which the way back to UTC needs.
    struct Case {
        SYSTEMTIME utc;
        SYSTEMTIME local;
        s32 offset;
    } cases[] = {
        {makeTime(2006, 12, 25, 9, 30, 0), makeTime(2006, 12, 25, 10, 30, 0), 3600},
        {makeTime(2006, 7, 1, 9, 30, 0, 250), makeTime(2006, 7, 1, 11, 30, 0, 250), 7200},
        {makeTime(2007, 3, 25, 0, 59, 59), makeTime(2007, 3, 25, 1, 59, 59), 3600},
        {makeTime(2007, 3, 25, 1, 0, 0), makeTime(2007, 3, 25, 3, 0, 0), 7200},
        {makeTime(2007, 10, 28, 2, 0, 0), makeTime(2007, 10, 28, 3, 0, 0), 3600},
        {makeTime(2006, 12, 31, 23, 30, 0), makeTime(2007, 1, 1, 0, 30, 0), 3600},
    };
    for (const Case& c : cases) {
        SYSTEMTIME local{}, utc{};
        ASSERT_TRUE(systemTimeToLocalTime(&c.utc, &local));
        EXPECT_TRUE(sameFields(local, c.local)) << c.utc.wMonth << "/" << c.utc.wDay;
        ASSERT_TRUE(localTimeToSystemTime(&c.local, &utc));
        EXPECT_TRUE(sameFields(utc, c.utc)) << c.utc.wMonth << "/" << c.utc.wDay;
        EXPECT_EQ(localUtcOffsetAt(systemTimeToUnixSeconds(c.utc)), c.offset);
        EXPECT_EQ(localUtcOffsetForLocalTime(c.local), c.offset);

        FILETIME ftUtc{}, ftLocal{}, ftBack{};
        ASSERT_TRUE(systemTimeToFileTime(&c.utc, &ftUtc));
        ASSERT_TRUE(fileTimeToLocalFileTime(&ftUtc, &ftLocal));
        // The unsigned subtraction works because Berlin is ahead of UTC; an offset of 3600 must
        // appear as 36000000000 steps.
        EXPECT_EQ(fileTimeToU64(ftLocal) - fileTimeToU64(ftUtc), u64(c.offset) * 10000000);
        ASSERT_TRUE(localFileTimeToFileTime(&ftLocal, &ftBack));
        EXPECT_EQ(fileTimeToU64(ftBack), fileTimeToU64(ftUtc));
    }
}

TEST(FileTime, ClockAndTmConversions)
{
    SYSTEMTIME utc{}, local{};
    // The clocks are read one after the other, so the checks allow for seconds that pass in
    // between. The local shift may be 3600 or 7200 depending on the season, with one second of
    // slack on either side.
    getSystemTime(&utc);
    getLocalTime(&local);
    s64 now = currentUnixTime();
    s64 utcSeconds = systemTimeToUnixSeconds(utc);
    EXPECT_LE(now - utcSeconds, 2);
    s64 shift = systemTimeToUnixSeconds(local) - utcSeconds;
    EXPECT_TRUE(shift >= 3599 && shift <= 7201) << shift;
    FILETIME ft{};
    getSystemTimeAsFileTime(&ft);
    EXPECT_LE(fileTimeToUnixSeconds(ft) - now, 2);

    // The milliseconds are 0 because tm has no field for them, and the round trip could not
    // restore others. tm counts years from 1900 and months from 0, hence 106 and 11, and tm_isdst
    // -1 leaves the question of summer time to the C library.
    SYSTEMTIME st = makeTime(2006, 12, 25, 10, 30, 5);
    tm t{};
    systemTimeToTm(st, &t);
    EXPECT_EQ(t.tm_year, 106);
    EXPECT_EQ(t.tm_mon, 11);
    EXPECT_EQ(t.tm_isdst, -1);
    SYSTEMTIME back{};
    tmToSystemTime(t, &back);
    EXPECT_TRUE(sameFields(back, st));
}
