// The date readers on arbitrary text: whatever they accept must be a real date and time, and
// writing it out as an OLE date and reading it back must give the same instant wherever the OLE
// reader takes it (from the midnight that begins 1 January 100 to the one that begins
// 31 December 9999; times of day on those two days lie outside).

#include <varnock/foundation/DateParser.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

namespace {

void checkAccepted(const SYSTEMTIME& t)
{
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > daysInMonth(t.wYear, t.wMonth) ||
        t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 || t.wDayOfWeek > 6 ||
        t.wDayOfWeek != DateParser::dayOfWeek(t.wYear, t.wMonth, t.wDay))
        std::abort();
    double ole = DateParser::systemTimeToOleDate(&t);
    if (t.wYear >= 100 && ole >= -657434.0 && ole <= 2958465.0) {
        SYSTEMTIME back{};
        DateParser::oleDateToSystemTime(&ole, &back);
        if (back.wYear != t.wYear || back.wMonth != t.wMonth || back.wDay != t.wDay ||
            back.wHour != t.wHour || back.wMinute != t.wMinute || back.wSecond != t.wSecond)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    SYSTEMTIME t{};
    if (DateParser::parseRfc822Date(text.c_str(), &t)) checkAccepted(t);
    StringBuffer sb(text.c_str());
    if (DateParser::parseIso8601Date(sb, &t)) checkAccepted(t);
    if (size >= sizeof(double)) {
        double ole;
        std::memcpy(&ole, data, sizeof ole);
        DateParser::oleDateToSystemTime(&ole, &t);
        StringBuffer out;
        DateParser::generateDateRfc822(&t, out);
    }
    return 0;
}
