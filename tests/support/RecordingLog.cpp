/*
 * Turns each log call into one string at the end of lines, in call order, and answers questions by
 * scanning that vector. The log calls return true, so the caller under test sees its logging
 * succeed.
 */
#include "support/RecordingLog.h"

namespace varnock_test {

bool RecordingLog::logError(const char* text)
{
    lines.push_back(std::string("E:") + text);
    return true;
}

bool RecordingLog::logInfo(const char* text)
{
    lines.push_back(std::string("I:") + text);
    return true;
}

bool RecordingLog::logData(const char* name, const char* value)
{
    lines.push_back(std::string(name) + "=" + value);
    return true;
}

bool RecordingLog::logDataLong(const char* name, varnock::s32 value)
{
    lines.push_back(std::string(name) + "=" + std::to_string(value));
    return true;
}

bool RecordingLog::has(const std::string& line) const
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

bool RecordingLog::hasPrefix(const std::string& prefix) const
{
    // Searching backwards from position 0 can match only at the start; an empty prefix therefore
    // matches any line.
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string RecordingLog::all() const
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

} // namespace varnock_test
