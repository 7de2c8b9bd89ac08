// Runs with TZ=Europe/Berlin (set by the test main): +0100 in winter, +0200 in summer.

#include <varnock/foundation/DateParser.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace varnock;

namespace {

// Expected values in reading order, with 0 for Sunday. SYSTEMTIME itself puts the day of the week
// before the day.
struct Ymdhms {
    int year, month, day, hour, minute, second, dayOfWeek;
};

// Turns the fields into one line, so a failed comparison shows the whole date. Milliseconds are
// left out and need their own check.
std::string show(const SYSTEMTIME& t)
{
    char s[64];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d dow%d", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wDayOfWeek);
    return s;
}

std::string show(const Ymdhms& t)
{
    SYSTEMTIME s{u16(t.year), u16(t.month),  u16(t.dayOfWeek), u16(t.day),
                 u16(t.hour), u16(t.minute), u16(t.second),    0};
    return show(s);
}

// The default weekday 0 often does not fit the date. That is harmless for the writer, which takes
// the day name from the date.
SYSTEMTIME makeTime(int y, int mo, int d, int h, int mi, int s, int dow = 0)
{
    return SYSTEMTIME{u16(y), u16(mo), u16(dow), u16(d), u16(h), u16(mi), u16(s), 0};
}

// Takes a copy because generateDateRfc822 may correct fields of the time it is given.
std::string rfc822(SYSTEMTIME t)
{
    StringBuffer out;
    DateParser::generateDateRfc822(&t, out);
    return out.getString();
}

} // namespace

TEST(DateParser, ReadsRfc822DatesIntoUtc)
{
    // The offset is subtracted to reach UTC: 00:10 at +0130 is 22:40 on the day before, and 23:30
    // EST (-0500) is 04:30 on the next. An unknown or missing zone counts as UTC. Military letters
    // A to M lie behind UTC and N to Y ahead, so 10:30 A is 11:30 and 10:30 N is 9:30.
    struct Case {
        const char* text;
        // The weekday belongs to the UTC date, not the written one. Years below 50 gain 2000,
        // while 50 to 99 and three-digit years gain 1900, so 106 is 2006. The digits written
        // decide, not the value: "0049" stays year 49.
        Ymdhms utc;
    } cases[] = {
        {"Mon, 25 Dec 2006 10:30:00 +0100", {2006, 12, 25, 9, 30, 0, 1}},
        {"25 dec 06 23:30 est", {2006, 12, 26, 4, 30, 0, 2}},
        {"1 Ian 2007 00:10:00 +0130", {2006, 12, 31, 22, 40, 0, 0}},
        {"Mon, 25 Dec 2006 10:30:00", {2006, 12, 25, 10, 30, 0, 1}},
        {"Mon, 25 Dec 2006 10:30:00 XYZ", {2006, 12, 25, 10, 30, 0, 1}},
        {"  Tuesday,  26 December 2006 08:00:05 -0000", {2006, 12, 26, 8, 0, 5, 2}},
        {"Mon,25 Dec 2006 10:30:00 GMT", {2006, 12, 25, 10, 30, 0, 1}},
        // The day name given is wrong; the weekday comes from the date.
        {"Fri, 25 Dec 2006 10:30:00 +0000", {2006, 12, 25, 10, 30, 0, 1}},
        {"25 Dec 2006 10:30:00 +05:30", {2006, 12, 25, 5, 0, 0, 1}},
        {"25 Dec 2006 10:30:00 -0030", {2006, 12, 25, 11, 0, 0, 1}},
        {"25 Dec 2006 10:30:00 +3", {2006, 12, 25, 7, 30, 0, 1}},
        {"25 Dec 2006 10:30:00.250+0100", {2006, 12, 25, 9, 30, 0, 1}},
        {"25 Dec 2006 10:30:00 +0100 (CET)", {2006, 12, 25, 9, 30, 0, 1}},
        // Named and military zones.
        {"25 Dec 2006 10:30 UT", {2006, 12, 25, 10, 30, 0, 1}},
        {"25 Dec 2006 10:30 EDT", {2006, 12, 25, 14, 30, 0, 1}},
        {"25 Dec 2006 10:30 CST", {2006, 12, 25, 16, 30, 0, 1}},
        {"25 Dec 2006 10:30 CDT", {2006, 12, 25, 15, 30, 0, 1}},
        {"25 Dec 2006 10:30 MST", {2006, 12, 25, 17, 30, 0, 1}},
        {"25 Dec 2006 10:30 MDT", {2006, 12, 25, 16, 30, 0, 1}},
        {"25 Dec 2006 10:30 PST", {2006, 12, 25, 18, 30, 0, 1}},
        {"25 Dec 2006 10:30 PDT", {2006, 12, 25, 17, 30, 0, 1}},
        {"25 Dec 2006 10:30 A", {2006, 12, 25, 11, 30, 0, 1}},
        {"25 Dec 2006 10:30 Z", {2006, 12, 25, 10, 30, 0, 1}},
        {"25 Dec 2006 10:30 M", {2006, 12, 25, 22, 30, 0, 1}},
        {"25 Dec 2006 10:30 N", {2006, 12, 25, 9, 30, 0, 1}},
        {"25 Dec 2006 10:30 Y", {2006, 12, 24, 22, 30, 0, 0}},
        // Short years are widened; four-digit years stay as written.
        {"1 Jan 49 12:00 +0000", {2049, 1, 1, 12, 0, 0, 5}},
        {"1 Jan 50 12:00 +0000", {1950, 1, 1, 12, 0, 0, 0}},
        {"1 Jan 99 12:00 +0000", {1999, 1, 1, 12, 0, 0, 5}},
        {"1 Jan 106 12:00 +0000", {2006, 1, 1, 12, 0, 0, 0}},
        {"1 Jan 5 12:00 +0000", {2005, 1, 1, 12, 0, 0, 6}},
        {"1 Jan 1850 12:00 +0000", {1850, 1, 1, 12, 0, 0, 2}},
        {"1 Jan 0049 12:00 +0000", {49, 1, 1, 12, 0, 0, 5}},
        // Offsets that move the date across month, year and leap-day ends.
        {"31 Dec 2006 23:30 -0100", {2007, 1, 1, 0, 30, 0, 1}},
        {"1 Mar 2004 00:30 +0100", {2004, 2, 29, 23, 30, 0, 0}},
        {"28 Feb 2005 23:30 -0100", {2005, 3, 1, 0, 30, 0, 2}},
        // Alternative month names.
        {"3 Mai 2007 10:00 +0000", {2007, 5, 3, 10, 0, 0, 4}},
        {"3 Dez 2007 10:00 +0000", {2007, 12, 3, 10, 0, 0, 1}},
        {"3 Okt 2007 10:00 +0000", {2007, 10, 3, 10, 0, 0, 3}},
        // The ISO shape is recognised.
        {"2006-12-25T10:30:00+01:00", {2006, 12, 25, 9, 30, 0, 1}},
        {"20061225T103000Z", {2006, 12, 25, 10, 30, 0, 1}},
        // A leap second is the first second of the next minute (here of the next year).
        {"Sat, 31 Dec 2016 23:59:60 +0000", {2017, 1, 1, 0, 0, 0, 0}},
        {"31 Dec 2016 23:59:60 -0100", {2017, 1, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SYSTEMTIME t{};
        ASSERT_TRUE(DateParser::parseRfc822Date(c.text, &t)) << c.text;
        EXPECT_EQ(show(t), show(c.utc)) << c.text;
        // show() omits this field. The case with .250 seconds must also end with 0 here, as
        // fractions are dropped.
        EXPECT_EQ(t.wMilliseconds, 0) << c.text;
    }
}

TEST(DateParser, RejectsTextThatIsNotADate)
{
    // The limits lie just past what is accepted: second 60 is read as a leap second but 61 is
    // refused, and offsets fail at 25 hours or 75 minutes. A date without a time is refused too,
    // as is a year above 9999.
    const char* cases[] = {
        "",
        "   \t ",
        "hello world",
        "Mon,",
        "Mon, ",
        "25 Dec 2006",
        "25 Foo 2006 10:30",
        "25 De 2006 10:30",
        "32 Dec 2006 10:30",
        "0 Dec 2006 10:30",
        "29 Feb 2005 10:30",
        "25 Dec 2006 24:00",
        "25 Dec 2006 10:60",
        "25 Dec 2006 10:30:61",
        "25 Dec 2006 10",
        "25 Dec 2006 10:30 -xyz",
        "25 Dec 2006 10:30 +2500",
        "25 Dec 2006 10:30 -0175",
        "99999999999999999999 Dec 2006 10:30",
        "25 Dec 99999999999 10:30",
        "25 Dec 10000 10:30",
        "-3 Dec 2006 10:30",
        "Dec 25 2006 10:30",
        "2006-12-25",
        "2006-12-25Tgarbage",
        // Seven digits are an ordinal date (year, day of the year), not yyyymmd; nine are none.
        "2006125T103000Z",
        "200612251T103000Z",
    };
    for (const char* text : cases) {
        // A recognisable date that must survive, since a failed read may not leave a half-filled
        // result.
        SYSTEMTIME t = makeTime(1111, 1, 1, 1, 1, 1);
        EXPECT_FALSE(DateParser::parseRfc822Date(text, &t)) << '"' << text << '"';
        EXPECT_EQ(t.wYear, 1111) << "output touched for " << text;
    }
    // A null text and a null result are both refused by returning false. The time is not read
    // afterwards, so it needs no initial value.
    SYSTEMTIME t;
    EXPECT_FALSE(DateParser::parseRfc822Date(nullptr, &t));
    EXPECT_FALSE(DateParser::parseRfc822Date("25 Dec 2006 10:30", nullptr));
}

TEST(DateParser, ReadsIso8601DateTimes)
{
    // Seconds are required here, so "10:30" alone fails, although the RFC 822 reader accepts it. A
    // compact date may be followed by a time with colons, the letters T and Z may be lower case,
    // and an offset may be hours alone, as in "+01". The compact date must have exactly eight
    // digits.
    struct Case {
        const char* text;
        bool ok;
        Ymdhms utc;
    } cases[] = {
        {"2006-12-25T10:30:00+01:00", true, {2006, 12, 25, 9, 30, 0, 1}},
        {"20061225T10:30:00Z", true, {2006, 12, 25, 10, 30, 0, 1}},
        {"20061225T103000Z", true, {2006, 12, 25, 10, 30, 0, 1}},
        {"2006-12-25T10:30:00", true, {2006, 12, 25, 10, 30, 0, 1}},
        {"2006-12-25T10:30:00.123Z", true, {2006, 12, 25, 10, 30, 0, 1}},
        {"2006-12-25T23:30:00-05:00", true, {2006, 12, 26, 4, 30, 0, 2}},
        {"2007-01-01T00:10:00+0130", true, {2006, 12, 31, 22, 40, 0, 0}},
        {"2006-12-25T10:30:00+01", true, {2006, 12, 25, 9, 30, 0, 1}},
        {"2006-12-25t10:30:00z", true, {2006, 12, 25, 10, 30, 0, 1}},
        {"2016-12-31T23:59:60Z", true, {2017, 1, 1, 0, 0, 0, 0}},
        {"2006125T10:30:00Z", false, {}},
        {"200612251T10:30:00Z", false, {}},
        {"2006-12-25T10:30:61Z", false, {}},
        {"2006-12-25", false, {}},
        {"2006-12-25T10:30", false, {}},
        {"2006-13-25T10:30:00Z", false, {}},
        {"2006-02-29T10:30:00Z", false, {}},
        {"2006-12-25T10:30:00+xx", false, {}},
        {"T10:30:00", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SYSTEMTIME t = makeTime(1111, 1, 1, 1, 1, 1);
        // Passed as a StringBuffer, so reading from that type is covered as well as from a plain
        // pointer.
        StringBuffer text(c.text);
        EXPECT_EQ(DateParser::parseIso8601Date(text, &t), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(show(t), show(c.utc)) << c.text;
        else
            EXPECT_EQ(t.wYear, 1111) << c.text;
    }
}

TEST(DateParser, WritesRfc822WithTheZoneInForceAtThatDate)
{
    // The time is local and the offset comes from the zone rules at that date. In March 2007 the
    // clock goes from 01:59:59 +0100 straight to 03:00:00 +0200. In October the hour from 02:00 is
    // repeated, so the cases stay on either side of it.
    struct Case {
        SYSTEMTIME local;
        const char* text;
    } cases[] = {
        {makeTime(2006, 12, 25, 10, 30, 0), "Mon, 25 Dec 2006 10:30:00 +0100"},
        {makeTime(2006, 7, 4, 9, 5, 7), "Tue, 04 Jul 2006 09:05:07 +0200"},
        // Either side of the spring and autumn changes of 2007 (25 March, 28 October).
        {makeTime(2007, 3, 25, 1, 59, 59), "Sun, 25 Mar 2007 01:59:59 +0100"},
        {makeTime(2007, 3, 25, 3, 0, 0), "Sun, 25 Mar 2007 03:00:00 +0200"},
        {makeTime(2007, 10, 28, 1, 30, 0), "Sun, 28 Oct 2007 01:30:00 +0200"},
        {makeTime(2007, 10, 28, 3, 30, 0), "Sun, 28 Oct 2007 03:30:00 +0100"},
        // A stale day of week is not repeated.
        {makeTime(2006, 12, 25, 0, 0, 0, 5), "Mon, 25 Dec 2006 00:00:00 +0100"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rfc822(c.local), c.text);

    // Month 13 and weekday 9 are corrected in the caller's own struct, to 1 and 0, which is why it
    // is passed directly and not through rfc822(). The text still says Thursday, since the name
    // follows the corrected date rather than the weekday field. The old buffer content must be
    // replaced, not extended.
    SYSTEMTIME bad = makeTime(2006, 13, 5, 8, 0, 0, 9);
    StringBuffer out("previous text");
    DateParser::generateDateRfc822(&bad, out);
    EXPECT_EQ(bad.wMonth, 1);
    EXPECT_EQ(bad.wDayOfWeek, 0);
    EXPECT_EQ(std::string(out.getString()).substr(0, 20), "Thu, 05 Jan 2006 08:");
}

TEST(DateParser, WrittenDatesReadBackAndCurrentDateIsNow)
{
    // The last seconds of a leap day in winter: one hour is taken off, giving 22:59:58 UTC on the
    // same Friday.
    SYSTEMTIME local = makeTime(2008, 2, 29, 23, 59, 58);
    SYSTEMTIME utc{};
    ASSERT_TRUE(DateParser::parseRfc822Date(rfc822(local).c_str(), &utc));
    EXPECT_EQ(show(utc), show(Ymdhms{2008, 2, 29, 22, 59, 58, 5}));

    StringBuffer now;
    DateParser::getCurrentDateRfc822(now);
    SYSTEMTIME parsed{}, sysNow{};
    ASSERT_TRUE(DateParser::parseRfc822Date(now.getString(), &parsed)) << now.getString();
    // The system clock is read in UTC, so the parsed text must have had its local offset removed
    // to come close to it.
    getSystemTime(&sysNow);
    s64 diff = systemTimeToUnixSeconds(sysNow) - systemTimeToUnixSeconds(parsed);
    // Allows for the clock moving on between the two readings and for the text having whole
    // seconds.
    EXPECT_LE(diff < 0 ? -diff : diff, 5) << now.getString();
}

TEST(DateParser, OleDatesBothWays)
{
    // The whole part counts days from 30 December 1899 and the fraction is the time of day,
    // counted forward even below zero. So -1.25 is 29 December plus a quarter of a day, 06:00, and
    // 39076.4375 is 10:30, as 0.4375 * 24 is 10.5.
    struct Case {
        double ole;
        Ymdhms time;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 6}},          {1.0, {1899, 12, 31, 0, 0, 0, 0}},
        {2.5, {1900, 1, 1, 12, 0, 0, 1}},           {-1.25, {1899, 12, 29, 6, 0, 0, 5}},
        {39076.4375, {2006, 12, 25, 10, 30, 0, 1}}, {2958465.0, {9999, 12, 31, 0, 0, 0, 5}},
        {-657434.0, {100, 1, 1, 0, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        SYSTEMTIME t{};
        DateParser::oleDateToSystemTime(&c.ole, &t);
        EXPECT_EQ(show(t), show(c.time)) << c.ole;
        // Converts the result back, so each table value must be the one number that stands for its
        // time.
        EXPECT_DOUBLE_EQ(DateParser::systemTimeToOleDate(&t), c.ole) << c.ole;
    }
    // Between -1 and 0 the fraction counts from the midnight of day 0, as it does above 0.
    SYSTEMTIME t{};
    // Kept out of the table because -0.5 and 0.5 mean the same noon, and the way back can return
    // just one of them.
    DateParser::oleDateToSystemTime(-0.5, t);
    EXPECT_EQ(show(t), show(Ymdhms{1899, 12, 30, 12, 0, 0, 6}));
    // Rounded to the nearest second.
    DateParser::oleDateToSystemTime(39076.4375 + 0.6 / 86400, t);
    // 0.6 of a second past 10:30:00 rounds up to second 1.
    EXPECT_EQ(show(t), show(Ymdhms{2006, 12, 25, 10, 30, 1, 1}));
    // 0.2 of a second before midnight rounds up, and the carry has to reach the next day.
    DateParser::oleDateToSystemTime(1.0 - 0.2 / 86400, t);
    EXPECT_EQ(show(t), show(Ymdhms{1899, 12, 31, 0, 0, 0, 0}));

    // Out of range gives the current UTC time; invalid fields give 0.0. The range ends at the
    // midnights that begin the first and the last day: later on the last day would round into
    // the year 10000.
    for (double bad :
         {-657436.0, -657434.5, 2958465.5, 2958465.999999, 2958466.5, 1e300, std::nan("")}) {
        // Not-a-number compares false with everything, so a range check must be written to catch
        // it as well.
        DateParser::oleDateToSystemTime(bad, t);
        SYSTEMTIME now{};
        getSystemTime(&now);
        const s64 diff = systemTimeToUnixSeconds(now) - systemTimeToUnixSeconds(t);
        EXPECT_LE(diff < 0 ? -diff : diff, 5) << bad << " gave " << show(t);
    }
    // 30 February is refused although each field is within its own range. The 0.0 returned is also
    // the valid value of 30 December 1899, so a caller cannot tell the two apart.
    SYSTEMTIME invalid = makeTime(2006, 2, 30, 0, 0, 0);
    EXPECT_EQ(DateParser::systemTimeToOleDate(&invalid), 0.0);
    EXPECT_EQ(DateParser::systemTimeToOleDate(nullptr), 0.0);
}

TEST(DateParser, UnixAndFileTimes)
{
    FILETIME ft{};
    DateParser::unixTimeToFileTime(0, 0, &ft);
    EXPECT_EQ(fileTimeToU64(ft), FILETIME_UNIX_EPOCH);
    // Preset to 7 so that the 0 below proves the nanoseconds were written.
    u32 ns = 7;
    EXPECT_EQ(DateParser::fileTimeToUnixTime(&ft, &ns), 0u);
    EXPECT_EQ(ns, 0u);

    // A time after 2038 survives the round trip (gzip stores it unsigned).
    DateParser::unixTimeToFileTime(0xF0000000u, 123456789, ft);
    // File times count units of 100 ns from 1601, and 11644473600 seconds lie between that and
    // 1970. The 123456789 ns become 1234567 units, so the last 89 ns are lost and 123456700 comes
    // back.
    EXPECT_EQ(fileTimeToU64(ft), (0xF0000000ull + 11644473600ull) * 10000000ull + 1234567);
    EXPECT_EQ(DateParser::fileTimeToUnixTime(ft, &ns), 0xF0000000u);
    EXPECT_EQ(ns, 123456700u);

    // One unit before 1970 is held at 0 instead of wrapping to a huge unsigned value. The
    // nanosecond pointer may be null.
    FILETIME before1970 = u64ToFileTime(FILETIME_UNIX_EPOCH - 1);
    EXPECT_EQ(DateParser::fileTimeToUnixTime(&before1970, nullptr), 0u);
    // 2^32 seconds is the first value that does not fit in 32 bits, and it is held at the largest
    // one.
    FILETIME after2106 = u64ToFileTime(FILETIME_UNIX_EPOCH + 0x100000000ull * 10000000ull);
    EXPECT_EQ(DateParser::fileTimeToUnixTime(&after2106, nullptr), 0xFFFFFFFFu);
}

TEST(DateParser, CalendarHelpers)
{
    // Covers century years on both sides: 2000 has a 29 February, while 1900 has none, which the
    // weekday of 1 March 1900 depends on.
    struct Case {
        int year, month, day, dayOfWeek;
    } cases[] = {{2006, 12, 25, 1}, {2000, 2, 29, 2}, {1970, 1, 1, 4},  {1601, 1, 1, 1},
                 {1900, 3, 1, 4},   {2100, 2, 28, 0}, {9999, 12, 31, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(DateParser::dayOfWeek(c.year, c.month, c.day), c.dayOfWeek) << c.year;
    // Centuries are leap years when divisible by 400, so 2000 is one but 1900 and 2100 are not.
    struct Leap {
        int year;
        bool leap;
    } leaps[] = {{1900, false}, {2000, true}, {2004, true}, {2006, false}, {2100, false}};
    for (const Leap& l : leaps)
        EXPECT_EQ(DateParser::isLeapYear(l.year), l.leap) << l.year;
}
