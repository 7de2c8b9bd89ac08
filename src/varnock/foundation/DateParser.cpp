// Both readers scan a private copy with a small cursor (no sscanf): numbers are read with a digit
// limit so no input can overflow them, and every field is checked against the calendar before the
// zone offset is applied on a seconds-since-1970 scale, which moves the date across day, month
// and year ends (in either direction) without special cases.

#include <varnock/foundation/DateParser.h>

#include <varnock/foundation/StringBuffer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace varnock {

namespace {

const char* const READ_DAY_NAMES[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char* const WRITE_DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const READ_MONTH_NAMES[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
// Names some mailers write in Romanian, Portuguese, German and Italian.
const char* const ALT_MONTH_NAMES[12] = {"ian", "fev", "mar", "apr", "mai", "jun",
                                         "jul", "aug", "set", "okt", "nov", "dez"};
const char* const WRITE_MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct ZoneWord {
    const char* word;
    int minutesEast;
};

const ZoneWord ZONE_WORDS[] = {
    {"ut", 0},     {"gmt", 0},    {"est", -300}, {"edt", -240}, {"cst", -360},
    {"cdt", -300}, {"mst", -420}, {"mdt", -360}, {"pst", -480}, {"pdt", -420},
    {"a", -60},    {"z", 0},      {"m", -720},   {"n", 60},     {"y", 720},
};

// The RFC 822 reader looks at no more than this many characters.
constexpr size_t RFC822_MAX_TEXT = 199;
// More digits than any field can need; longer numbers are refused rather than overflowed.
constexpr int MAX_NUMBER_DIGITS = 9;
constexpr int MIN_YEAR = 1;
constexpr int MAX_YEAR = 9999;
constexpr s64 SECONDS_PER_DAY = 86400;

// OLE dates: day 0 is 30 December 1899. Dates are read from -657,434.0 (1 January 100) to
// 2,958,465.0 (31 December 9999), both whole days; a time of day on either of those two days lies
// outside (and 2,958,465.999999 would round into the year 10000).
constexpr double OLE_MIN = -657434.0;
constexpr double OLE_MAX = 2958465.0;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A cursor over NUL-terminated text.
struct Cursor {
    const char* p;

    void skipBlanks()
    {
        while (isBlank(*p))
            ++p;
    }
    bool atEnd() const { return *p == '\0'; }
    bool skipChar(char c)
    {
        if (*p != c) return false;
        ++p;
        return true;
    }
    // Blanks, an optional sign and 1..MAX_NUMBER_DIGITS digits, like "%d".
    bool readInt(int* value, int* digits = nullptr)
    {
        skipBlanks();
        const char* q = p;
        bool negative = false;
        if (*q == '+' || *q == '-') negative = *q++ == '-';
        int n = 0;
        long v = 0;
        while (isDigit(*q)) {
            if (++n > MAX_NUMBER_DIGITS) return false;
            v = v * 10 + (*q++ - '0');
        }
        if (n == 0) return false;
        *value = int(negative ? -v : v);
        if (digits) *digits = n;
        p = q;
        return true;
    }
    // Exactly up to maxDigits digits, no sign and no blanks, like "%02d" on digits.
    bool readDigits(int maxDigits, int* value)
    {
        int n = 0, v = 0;
        while (n < maxDigits && isDigit(*p)) {
            v = v * 10 + (*p++ - '0');
            ++n;
        }
        if (n == 0) return false;
        *value = v;
        return true;
    }
    // Blanks, then a run of non-blank characters, like "%s".
    std::string readWord()
    {
        skipBlanks();
        const char* start = p;
        while (*p && !isBlank(*p))
            ++p;
        return std::string(start, p);
    }
};

int monthIndex(const std::string& word)
{
    if (word.size() < 3) return -1;
    for (int m = 0; m < 12; ++m)
        if (word.compare(0, 3, READ_MONTH_NAMES[m]) == 0) return m;
    for (int m = 0; m < 12; ++m)
        if (word.compare(0, 3, ALT_MONTH_NAMES[m]) == 0) return m;
    return -1;
}

// Reads "hhmm", "hh:mm" or "h" (after any sign was taken off) as minutes; false when no digits
// or the fields are out of range.
bool readOffsetDigits(Cursor& c, int* minutes)
{
    int hours = 0, mins = 0;
    if (!c.readDigits(2, &hours)) return false;
    if (isDigit(*c.p)) {
        if (!c.readDigits(2, &mins)) return false;
    } else if (c.p[0] == ':' && isDigit(c.p[1])) {
        ++c.p;
        c.readDigits(2, &mins);
    }
    if (hours > 23 || mins > 59) return false;
    *minutes = hours * 60 + mins;
    return true;
}

// Zone text of the RFC 822 form: a numeric offset or a zone word; minutes east of UTC.
bool zoneMinutesEast(const std::string& word, int* minutesEast)
{
    *minutesEast = 0;
    if (word.empty()) return true;
    if (word[0] == '-' || isDigit(word[0])) {
        Cursor c{word.c_str()};
        bool west = c.skipChar('-');
        int minutes;
        if (!readOffsetDigits(c, &minutes)) return false;
        *minutesEast = west ? -minutes : minutes;
        return true;
    }
    for (const ZoneWord& z : ZONE_WORDS)
        if (word == z.word) {
            *minutesEast = z.minutesEast;
            return true;
        }
    return true;
}

// Calendar fields as written, then the offset taken off, into out (UTC).
bool buildUtc(int year, int month, int day, int hour, int minute, int second, int minutesEast,
              SYSTEMTIME* out)
{
    if (year < MIN_YEAR || year > MAX_YEAR || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return false;
    s64 seconds = daysFromCivil(year, month, day) * SECONDS_PER_DAY + s64(hour) * 3600 +
                  s64(minute) * 60 + second - s64(minutesEast) * 60;
    s64 days = seconds / SECONDS_PER_DAY;
    s64 secondsOfDay = seconds % SECONDS_PER_DAY;
    if (secondsOfDay < 0) {
        secondsOfDay += SECONDS_PER_DAY;
        --days;
    }
    int y, m, d;
    civilFromDays(days, &y, &m, &d);
    if (y < MIN_YEAR) return false;
    out->wYear = u16(y);
    out->wMonth = u16(m);
    out->wDay = u16(d);
    out->wDayOfWeek = u16(dayOfWeekFromDays(days));
    out->wHour = u16(secondsOfDay / 3600);
    out->wMinute = u16(secondsOfDay / 60 % 60);
    out->wSecond = u16(secondsOfDay % 60);
    out->wMilliseconds = 0;
    return true;
}

// Years written with fewer than four digits are short forms: below 50 in this century, the rest
// in the last one (so "06" is 2006, "99" 1999 and the three-digit "106" 2006).
int widenYear(int year, int digitsWritten)
{
    if (digitsWritten >= 4 || year < 0) return year;
    if (year < 50) return year + 2000;
    if (year < 1900) return year + 1900;
    return year;
}

bool parseIsoText(const std::string& text, SYSTEMTIME* out)
{
    size_t t = text.find_first_of("Tt");
    if (t == std::string::npos) return false;

    std::string datePart = text.substr(0, t);
    for (char& ch : datePart)
        if (ch == '-') ch = ' ';
    int year, month, day;
    Cursor dc{datePart.c_str()};
    if (!dc.readInt(&year)) return false;
    if (!dc.readInt(&month)) {
        // The basic form: eight digits, yyyymmdd.
        Cursor compact{datePart.c_str()};
        compact.skipBlanks();
        if (std::strspn(compact.p, "0123456789") != 8 || !compact.readDigits(4, &year) ||
            !compact.readDigits(2, &month) || !compact.readDigits(2, &day))
            return false;
    } else if (!dc.readInt(&day)) {
        return false;
    }

    std::string after = text.substr(t + 1);
    size_t zoneAt = after.find('+');
    if (zoneAt == std::string::npos) zoneAt = after.find('-');
    std::string timePart = after.substr(0, zoneAt);
    while (!timePart.empty() && isBlank(timePart.back()))
        timePart.pop_back();
    if (!timePart.empty() && (timePart.back() == 'Z' || timePart.back() == 'z'))
        timePart.pop_back();
    for (char& ch : timePart)
        if (ch == ':') ch = ' ';
    int hour, minute, second;
    Cursor tc{timePart.c_str()};
    if (!tc.readInt(&hour)) return false;
    if (!tc.readInt(&minute)) {
        // The basic form: six digits, hhmmss.
        Cursor compact{timePart.c_str()};
        compact.skipBlanks();
        if (std::strspn(compact.p, "0123456789") != 6 || !compact.readDigits(2, &hour) ||
            !compact.readDigits(2, &minute) || !compact.readDigits(2, &second))
            return false;
    } else if (!tc.readInt(&second)) {
        return false;
    }

    int minutesEast = 0;
    if (zoneAt != std::string::npos) {
        std::string zone;
        for (char ch : after.substr(zoneAt))
            if (ch != ':' && ch != '+' && !isBlank(ch)) zone += ch;
        Cursor zc{zone.c_str()};
        bool west = zc.skipChar('-');
        int minutes;
        if (!readOffsetDigits(zc, &minutes)) return false;
        minutesEast = west ? -minutes : minutes;
    }
    return buildUtc(year, month, day, hour, minute, second, minutesEast, out);
}

void formatRfc822(const SYSTEMTIME& t, StringBuffer& out)
{
    int dow = t.wDayOfWeek;
    if (t.wYear >= 1 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
        t.wDay <= daysInMonth(t.wYear, t.wMonth))
        dow = DateParser::dayOfWeek(t.wYear, t.wMonth, t.wDay);
    if (dow > 6) dow = 0;
    int month = (t.wMonth >= 1 && t.wMonth <= 12) ? t.wMonth : 1;

    SYSTEMTIME local = t;
    local.wMonth = u16(month);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d ", WRITE_DAY_NAMES[dow], t.wDay,
                  WRITE_MONTH_NAMES[month - 1], t.wYear, t.wHour, t.wMinute, t.wSecond);
    out.clear();
    out.append(text);
    DateParser::appendZoneOffset(localUtcOffsetForLocalTime(local), out);
}

} // namespace

DateParser::~DateParser() = default;

bool DateParser::parseRfc822Date(const char* text, SYSTEMTIME* out)
{
    if (!text || !out) return false;
    std::string copy(text, strnlen(text, RFC822_MAX_TEXT));
    // ISO 8601 shapes: extended "yyyy-mm-ddT..." and basic "yyyymmddT...".
    const bool extendedIso =
        copy.size() > 10 && copy[10] == 'T' && copy[4] == '-' && copy[7] == '-';
    const bool basicIso =
        copy.size() > 8 && copy[8] == 'T' && std::strspn(copy.c_str(), "0123456789") == 8;
    if (extendedIso || basicIso) return parseIsoText(text, out);

    for (char& ch : copy)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    Cursor c{copy.c_str()};
    c.skipBlanks();
    if (c.atEnd()) return false;

    // An optional day name; the weekday is recomputed from the date in any case.
    for (const char* name : READ_DAY_NAMES) {
        if (std::strncmp(c.p, name, 3) == 0) {
            while (*c.p && !isBlank(*c.p) && *c.p != ',')
                ++c.p;
            c.skipBlanks();
            c.skipChar(',');
            c.skipBlanks();
            if (c.atEnd()) return false;
            break;
        }
    }

    int day, year, yearDigits;
    if (!c.readInt(&day)) return false;
    int month = monthIndex(c.readWord());
    if (month < 0 || !c.readInt(&year, &yearDigits)) return false;
    year = widenYear(year, yearDigits);

    int hour, minute, second = 0;
    if (!c.readInt(&hour) || !c.skipChar(':') || !c.readDigits(MAX_NUMBER_DIGITS, &minute))
        return false;
    if (c.skipChar(':') && !c.readDigits(MAX_NUMBER_DIGITS, &second)) return false;
    // The rest of the time word (a fraction of a second, say) up to a blank or a zone sign.
    while (*c.p && !isBlank(*c.p) && *c.p != '+' && *c.p != '-')
        ++c.p;
    c.skipBlanks();
    c.skipChar('+');

    int minutesEast;
    if (!zoneMinutesEast(c.readWord(), &minutesEast)) return false;
    return buildUtc(year, month + 1, day, hour, minute, second, minutesEast, out);
}

bool DateParser::parseIso8601Date(const char* text, SYSTEMTIME* out)
{
    if (!text || !out) return false;
    return parseIsoText(text, out);
}

bool DateParser::parseIso8601Date(const StringBuffer& text, SYSTEMTIME* out)
{
    return parseIso8601Date(text.getString(), out);
}

void DateParser::appendZoneOffset(s32 offsetSeconds, StringBuffer& out)
{
    char sign = offsetSeconds < 0 ? '-' : '+';
    s32 minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d%02d", sign, int(minutes / 60 % 100),
                  int(minutes % 60));
    out.append(text);
}

void DateParser::getCurrentDateRfc822(StringBuffer& out)
{
    SYSTEMTIME now;
    getLocalTime(&now);
    formatRfc822(now, out);
}

void DateParser::generateDateRfc822(SYSTEMTIME* time, StringBuffer& out)
{
    if (!time) {
        out.clear();
        return;
    }
    if (time->wDayOfWeek > 6) time->wDayOfWeek = 0;
    if (time->wMonth < 1 || time->wMonth > 12) time->wMonth = 1;
    formatRfc822(*time, out);
}

void DateParser::generateDateRfc822(const SYSTEMTIME* time, StringBuffer& out)
{
    if (!time) {
        out.clear();
        return;
    }
    formatRfc822(*time, out);
}

double DateParser::systemTimeToOleDate(const SYSTEMTIME* t)
{
    if (!t || t->wYear < 100 || t->wYear > MAX_YEAR || t->wMonth < 1 || t->wMonth > 12 ||
        t->wDay < 1 || t->wDay > daysInMonth(t->wYear, t->wMonth) || t->wHour > 23 ||
        t->wMinute > 59 || t->wSecond > 59)
        return 0.0;
    s64 days = daysFromCivil(t->wYear, t->wMonth, t->wDay) - daysFromCivil(1899, 12, 30);
    double fraction = (t->wHour * 3600.0 + t->wMinute * 60.0 + t->wSecond) / 86400.0;
    // Before day 0 the fraction still counts forward from midnight: -1.25 is 29 December 1899,
    // 06:00.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

void DateParser::oleDateToSystemTime(const double* date, SYSTEMTIME* out)
{
    if (!out) return;
    if (!date || !(*date >= OLE_MIN && *date <= OLE_MAX)) {
        getSystemTime(out);
        return;
    }
    double v = *date;
    double whole = std::trunc(v);
    // The same instant on a scale that grows steadily with time.
    double linear = v >= 0 ? v : whole + (whole - v);
    s64 seconds = s64(std::floor(linear * 86400.0 + 0.5));
    s64 days = seconds / SECONDS_PER_DAY;
    s64 secondsOfDay = seconds % SECONDS_PER_DAY;
    if (secondsOfDay < 0) {
        secondsOfDay += SECONDS_PER_DAY;
        --days;
    }
    s64 unixDays = days + daysFromCivil(1899, 12, 30);
    int y, m, d;
    civilFromDays(unixDays, &y, &m, &d);
    out->wYear = u16(y);
    out->wMonth = u16(m);
    out->wDay = u16(d);
    out->wDayOfWeek = u16(dayOfWeekFromDays(unixDays));
    out->wHour = u16(secondsOfDay / 3600);
    out->wMinute = u16(secondsOfDay / 60 % 60);
    out->wSecond = u16(secondsOfDay % 60);
    out->wMilliseconds = 0;
}

void DateParser::unixTimeToFileTime(u32 seconds, u32 nanoseconds, FILETIME* out)
{
    if (!out) return;
    u64 v =
        (u64(seconds) + u64(SECONDS_1601_TO_1970)) * FILETIME_UNITS_PER_SECOND + nanoseconds / 100;
    *out = u64ToFileTime(v);
}

u32 DateParser::fileTimeToUnixTime(const FILETIME* time, u32* nanoseconds)
{
    if (nanoseconds) *nanoseconds = 0;
    if (!time) return 0;
    u64 v = fileTimeToU64(*time);
    if (v < FILETIME_UNIX_EPOCH) return 0;
    u64 since = v - FILETIME_UNIX_EPOCH;
    u64 seconds = since / FILETIME_UNITS_PER_SECOND;
    if (seconds > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    if (nanoseconds) *nanoseconds = u32(since % FILETIME_UNITS_PER_SECOND * 100);
    return u32(seconds);
}

int DateParser::dayOfWeek(int year, int month, int day)
{
    if (month < 1 || month > 12) return 0;
    return dayOfWeekFromDays(daysFromCivil(year, month, day));
}

bool DateParser::isLeapYear(int year)
{
    return isGregorianLeapYear(year);
}

} // namespace varnock
