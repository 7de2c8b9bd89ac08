// Date reading and writing compared with python3's email.utils under the test zone
// (TZ=Europe/Berlin), over generated dates that include both sides of the summer-time changes.

#include "support/TestEnv.h"
#include <varnock/foundation/DateParser.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Index 0 is Sunday, the numbering DateParser::dayOfWeek uses. MONTHS starts at 0 too, hence the
// month - 1 below.
const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The empty entry gives a date without a zone, which the script counts as offset 0 and the parser
// has to read as UTC.
const char* const ZONE_WORDS[] = {"UT",  "GMT", "EST", "EDT", "CST", "CDT",
                                  "MST", "MDT", "PST", "PDT", "",    "+0000"};

// "P" lines are read as RFC 822 dates and "I" lines as ISO 8601 date-times, each printed as UTC
// epoch seconds (a date without a zone is UTC); "F" lines format a local time as an RFC 822 date
// with the offset of that date.
const char* PEER_SCRIPT = R"(
import calendar, sys, time
from datetime import datetime, timezone
from email.utils import parsedate_tz, formatdate
for line in open(sys.argv[1]):
    kind, text = line.rstrip('\n').split('|', 1)
    if kind == 'I':
        d = datetime.fromisoformat(text)
        if d.tzinfo is None:
            d = d.replace(tzinfo=timezone.utc)
        print(int(d.timestamp()))
    elif kind == 'P':
        t = parsedate_tz(text)
        print('none' if t is None else calendar.timegm(t[:6] + (0, 0, 0)) - (t[9] or 0))
    else:
        y, mo, d, h, mi, s = map(int, text.split())
        print(formatdate(time.mktime((y, mo, d, h, mi, s, 0, 0, -1)), localtime=True))
)";

// Runs the script on the given lines and returns its output, one line for each input line in the
// same order, which is how callers pair results. A non-zero exit is recorded with EXPECT because
// the ASSERT macros cannot be used in a function that returns a value.
std::string runPeer(const std::string& input)
{
    TempDir dir;
    writeFileBytes(dir.file("in"), input);
    writeFileBytes(dir.file("peer.py"), PEER_SCRIPT);
    std::string out;
    EXPECT_EQ(runCommand("python3 " + dir.file("peer.py") + " " + dir.file("in"), &out), 0);
    return out;
}

} // namespace

TEST(DateParserPeer, ReadingMatchesPython)
{
    ASSERT_TRUE(requirePeer("python3"));
    // The fixed seed yields the same dates on each run, so a mismatch can be reproduced. Adding or
    // reordering draws changes the dates that follow.
    std::mt19937 gen(1225);
    // Both ends are included: pick(1, 12) takes the remainder by 12 and adds 1.
    auto pick = [&](int lo, int hi) { return int(gen() % u32(hi - lo + 1)) + lo; };
    std::vector<std::string> texts;
    for (int k = 0; k < 400; ++k) {
        int year = pick(1971, 2037), month = pick(1, 12);
        // The upper bound depends on the month and year just drawn, so 29 February comes up in
        // leap years alone.
        int day = pick(1, daysInMonth(year, month));
        int hour = pick(0, 23), minute = pick(0, 59), second = pick(0, 59);
        std::string yearText = std::to_string(year);
        // Two-digit years where both readers agree on the century.
        if (k % 5 == 0 && year >= 1969 && year < 2050) {
            // Years 1971 to 1999 become 71 to 99 and 2000 to 2037 become 00 to 37. The values 50
            // to 68, where Python picks 20xx and the parser 19xx, cannot occur. The zero padding
            // turns 2005 into "05".
            char two[16];
            std::snprintf(two, sizeof two, "%02d", year % 100);
            yearText = two;
        }
        std::string zone;
        if (k % 3 == 0) {
            // Dividing by 3 first steps through the whole table. With k itself, a multiple of 3
            // here, just four of the twelve entries would be reached.
            zone = ZONE_WORDS[k / 3 % (sizeof ZONE_WORDS / sizeof ZONE_WORDS[0])];
        } else {
            // Quarter-hour steps from -12:00 to +14:00.
            int minutes = pick(-12 * 4, 14 * 4) * 15;
            char z[32];
            // The sign is printed apart from the digits, since -30 / 60 is 0 and would lose it:
            // -30 minutes must come out as "-0030".
            std::snprintf(z, sizeof z, "%c%02d%02d", minutes < 0 ? '-' : '+',
                          (minutes < 0 ? -minutes : minutes) / 60,
                          (minutes < 0 ? -minutes : minutes) % 60);
            zone = z;
        }
        char text[96];
        const char* dayName = DAYS[DateParser::dayOfWeek(year, month, day)];
        // One text in four has no seconds, no day name and an unpadded day. Both readers then take
        // the seconds as 0, so the value drawn for them is not used.
        if (k % 4 == 1)
            std::snprintf(text, sizeof text, "%d %s %s %02d:%02d %s", day, MONTHS[month - 1],
                          yearText.c_str(), hour, minute, zone.c_str());
        else
            std::snprintf(text, sizeof text, "%s%s%02d %s %s %02d:%02d:%02d %s",
                          k % 2 ? dayName : "", k % 2 ? ", " : "", day, MONTHS[month - 1],
                          yearText.c_str(), hour, minute, second, zone.c_str());
        texts.push_back(text);
    }
    // The dates go to the script in one batch, so Python starts once rather than 400 times.
    std::string input;
    for (const std::string& t : texts)
        input += "P|" + t + "\n";
    std::istringstream lines(runPeer(input));
    for (const std::string& t : texts) {
        std::string expected;
        // Stops at the first missing line, since the remaining dates would have nothing to be
        // compared with.
        ASSERT_TRUE(std::getline(lines, expected)) << "peer output ended at " << t;
        SYSTEMTIME utc{};
        ASSERT_TRUE(DateParser::parseRfc822Date(t.c_str(), &utc)) << t;
        // Compared as text because the script prints "none" for a date it cannot read, which then
        // shows up as an ordinary mismatch.
        EXPECT_EQ(std::to_string(systemTimeToUnixSeconds(utc)), expected) << t;
    }
}

TEST(DateParserPeer, WritingMatchesPythonOnBothSidesOfSummerTime)
{
    ASSERT_TRUE(requirePeer("python3"));
    std::vector<SYSTEMTIME> times;
    std::mt19937 gen(4711);
    // Every ninth day over four years at a random time of day...
    for (s64 day = daysFromCivil(2005, 1, 1); day < daysFromCivil(2009, 1, 1); day += 9) {
        int y, m, d;
        civilFromDays(day, &y, &m, &d);
        // The third field, the day of the week, stays 0 whatever the date, so the writer has to
        // work out the day name itself. Braces evaluate their items from left to right, which
        // fixes the order of the three draws.
        times.push_back(SYSTEMTIME{u16(y), u16(m), 0, u16(d), u16(gen() % 24), u16(gen() % 60),
                                   u16(gen() % 60), 0});
    }
    // ...and every hour of the days around the changes, except the skipped or repeated hour.
    const int changeDays[][3] = {{2006, 3, 26}, {2006, 10, 29}, {2007, 3, 25}, {2007, 10, 28}};
    for (const auto& c : changeDays)
        for (int offset = -1; offset <= 1; ++offset)
            for (int hour = 0; hour < 24; ++hour) {
                // On the day of a change 02:15:30 either does not exist (March) or happens twice
                // (October), so no single offset is right.
                if (offset == 0 && hour == 2) continue;
                int y, m, d;
                // The neighbouring days are found through day numbers, which need no care at month
                // ends.
                civilFromDays(daysFromCivil(c[0], c[1], c[2]) + offset, &y, &m, &d);
                times.push_back(SYSTEMTIME{u16(y), u16(m), 0, u16(d), u16(hour), 15, 30, 0});
            }

    std::string input;
    for (const SYSTEMTIME& t : times) {
        char line[64];
        std::snprintf(line, sizeof line, "F|%d %d %d %d %d %d\n", t.wYear, t.wMonth, t.wDay,
                      t.wHour, t.wMinute, t.wSecond);
        input += line;
    }
    std::istringstream lines(runPeer(input));
    // Count the two offsets seen. If the zone were not in force, both sides could agree on +0000
    // and the comparisons would pass without testing summer time.
    int summer = 0, winter = 0;
    for (const SYSTEMTIME& t : times) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected)) << "peer output ended early";
        StringBuffer out;
        DateParser::generateDateRfc822(&t, out);
        EXPECT_EQ(std::string(out.getString()), expected);
        summer += expected.find("+0200") != std::string::npos;
        winter += expected.find("+0100") != std::string::npos;
    }
    // The hours around the four changes alone give 142 times with each offset, so 50 leaves ample
    // room.
    EXPECT_GT(summer, 50);
    EXPECT_GT(winter, 50);
}

TEST(DateParserPeer, IsoReadingMatchesPython)
{
    ASSERT_TRUE(requirePeer("python3"));
    std::mt19937 gen(8601);
    auto pick = [&](int lo, int hi) { return int(gen() % u32(hi - lo + 1)) + lo; };
    std::vector<std::string> texts;
    for (int k = 0; k < 200; ++k) {
        int year = pick(1971, 2037), month = pick(1, 12);
        int day = pick(1, daysInMonth(year, month));
        int hour = pick(0, 23), minute = pick(0, 59), second = pick(0, 59);
        // Drawn even when the text gets "Z" or no zone, so each round uses the same number of
        // draws.
        int zoneMinutes = pick(-12 * 4, 14 * 4) * 15;
        int absZone = zoneMinutes < 0 ? -zoneMinutes : zoneMinutes;
        char zone[32];
        // Rotates through "Z", an offset with a colon, one without, and no zone, which both sides
        // take as UTC.
        switch (k % 4) {
        case 0:
            std::snprintf(zone, sizeof zone, "Z");
            break;
        case 1:
            std::snprintf(zone, sizeof zone, "%c%02d:%02d", zoneMinutes < 0 ? '-' : '+',
                          absZone / 60, absZone % 60);
            break;
        case 2:
            std::snprintf(zone, sizeof zone, "%c%02d%02d", zoneMinutes < 0 ? '-' : '+',
                          absZone / 60, absZone % 60);
            break;
        default:
            zone[0] = '\0';
        }
        char text[96];
        // The compact and the dashed form alternate by k % 3 and the zone by k % 4, so the twelve
        // combinations all occur. The fraction .250 is added to some dashed texts and must vanish:
        // the script cuts it off with int(), and the years from 1971 keep the value positive,
        // where cutting is rounding down.
        if (k % 3 == 0)
            std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", year, month, day, hour,
                          minute, second, zone);
        else
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%s%s", year, month, day,
                          hour, minute, second, k % 5 == 0 ? ".250" : "", zone);
        texts.push_back(text);
    }
    std::string input;
    for (const std::string& t : texts)
        input += "I|" + t + "\n";
    std::istringstream lines(runPeer(input));
    for (const std::string& t : texts) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected)) << "peer output ended at " << t;
        SYSTEMTIME utc{};
        ASSERT_TRUE(DateParser::parseIso8601Date(t.c_str(), &utc)) << t;
        EXPECT_EQ(std::to_string(systemTimeToUnixSeconds(utc)), expected) << t;
        // The same text given to the RFC 822 reader must be recognised as ISO and yield the same
        // instant.
        SYSTEMTIME viaRfc{};
        ASSERT_TRUE(DateParser::parseRfc822Date(t.c_str(), &viaRfc)) << t;
        EXPECT_EQ(systemTimeToUnixSeconds(viaRfc), systemTimeToUnixSeconds(utc)) << t;
    }
}
