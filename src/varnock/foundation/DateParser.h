#pragma once
// Dates as mail, HTTP and XML carry them: RFC 822 / RFC 2822 dates (named, numeric and military
// zones, two-digit years) and ISO 8601 date-times are read into a SYSTEMTIME in UTC; RFC 822
// dates are written for outgoing headers with the local zone offset in force at the date
// written. Also converts between SYSTEMTIME, OLE Automation dates (days since 30 December 1899,
// the fraction the time of day), Unix times and FILETIME values.
//
// Day and month names are the library's own English tables; the C locale is never consulted.
//
// Forms read beyond the strict grammars, because servers and files carry them and a strict
// reading gets them wrong:
//   - a zone glued to the time ("10:30:00+0100", "10:30:00.250-0500") is the zone, not part of
//     the time word (which would leave the date in UTC, wrong by the offset);
//   - a day name glued to the day by its comma ("Mon,25 Dec 2006") is passed over like
//     "Mon, 25";
//   - ISO 8601 in the basic form: "20061225T103000Z" (compact date and compact time), also
//     through parseRfc822Date, and a lower-case "t" (and "z") as RFC 3339 allows;
//   - a leap second (second 60) is read as the first second of the next minute, so the result is
//     always a valid time (a second of 60 is one that the OLE and FILETIME conversions refuse).
// Where reading the fields as they stand would give a wrong result, these readers do better: the
// day of week always comes from the date (never from a day name that may be wrong or missing), a
// four-digit year is kept as written (not widened, which would make 1850 the year 3750), and a
// failed read leaves out untouched. Refused, rather than returned as fields that name no real
// time: a day, hour, minute, second or zone offset out of range ("32 Dec", "24:00", "+2500"),
// and a compact date of other than eight digits. Seven digits are ISO 8601's
// ordinal date (year and day of the year, "2006125" is 5 May 2006), which reading as year,
// month and day would turn into a wrong date ("2006-12-05"); nine or more would have their
// surplus digits ignored.

#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

namespace varnock {

class StringBuffer;

class DateParser {
public:
    DateParser() = default;
    virtual ~DateParser();

    // Reads an RFC 822 date ("Mon, 25 Dec 2006 10:30:00 +0100"; day name, seconds and zone
    // optional), or an ISO 8601 date-time when the text has that shape, into UTC. Years written
    // with one to three digits are widened (below 50: 20xx, else 19xx); four-digit years are kept
    // as written. A missing or unknown zone word means UTC. False for null or empty text and for
    // text that does not name a real date and time; out is written only on success.
    static bool parseRfc822Date(const char* text, SYSTEMTIME* out);
    static bool parseRfc822Date(const char* text, SYSTEMTIME& out)
    {
        return parseRfc822Date(text, &out);
    }

    // Reads an ISO 8601 date-time ("2006-12-25T10:30:00+01:00", "20061225T103000Z"; fraction of
    // seconds ignored) into UTC; a time is required, no zone means UTC. Out is written only on
    // success.
    static bool parseIso8601Date(const StringBuffer& text, SYSTEMTIME* out);
    static bool parseIso8601Date(const char* text, SYSTEMTIME* out);

    // Replaces out with the current local time as an RFC 822 date with the current zone offset.
    static void getCurrentDateRfc822(StringBuffer& out);

    // Replaces out with the time, taken as local time, as an RFC 822 date followed by the local
    // zone offset in force at that date. A day of week above 6 is set to 0 and a month outside
    // 1..12 to 1 in the caller's record first; for a real date the day name written is the one
    // the calendar gives.
    static void generateDateRfc822(SYSTEMTIME* time, StringBuffer& out);
    // The same without touching the caller's record.
    static void generateDateRfc822(const SYSTEMTIME* time, StringBuffer& out);

    // Appends a zone offset (seconds east of UTC) as a sign and four digits: +0100, -0500, -0030.
    static void appendZoneOffset(s32 offsetSeconds, StringBuffer& out);

    // The OLE Automation date of the calendar fields (milliseconds ignored); 0.0 for a null
    // record or fields that are not a real date and time between the years 100 and 9999.
    static double systemTimeToOleDate(const SYSTEMTIME* time);
    static double systemTimeToOleDate(const SYSTEMTIME& time) { return systemTimeToOleDate(&time); }

    // The calendar fields of an OLE date, rounded to the nearest second, milliseconds 0. A date
    // below -657,434.0 (1 January 100, 00:00) or above 2,958,465.0 (31 December 9999, 00:00), or
    // not a number, gives the current UTC time.
    static void oleDateToSystemTime(const double* date, SYSTEMTIME* out);
    static void oleDateToSystemTime(double date, SYSTEMTIME& out)
    {
        oleDateToSystemTime(&date, &out);
    }

    // FILETIME of a Unix time (seconds since 1970, unsigned as in a gzip header) plus nanoseconds.
    static void unixTimeToFileTime(u32 seconds, u32 nanoseconds, FILETIME* out);
    static void unixTimeToFileTime(u32 seconds, u32 nanoseconds, FILETIME& out)
    {
        unixTimeToFileTime(seconds, nanoseconds, &out);
    }

    // Unix seconds of a FILETIME, the rest in nanoseconds when asked. Times before 1970 give 0
    // (and 0 nanoseconds), times beyond the 32-bit range 0xFFFFFFFF.
    static u32 fileTimeToUnixTime(const FILETIME* time, u32* nanoseconds);
    static u32 fileTimeToUnixTime(const FILETIME& time, u32* nanoseconds)
    {
        return fileTimeToUnixTime(&time, nanoseconds);
    }

    // Day of week, Sunday 0, of a Gregorian date (0 for a month outside 1..12).
    static int dayOfWeek(int year, int month, int day);
    // Divisible by 4 and not by 100, or divisible by 400.
    static bool isLeapYear(int year);
};

} // namespace varnock
