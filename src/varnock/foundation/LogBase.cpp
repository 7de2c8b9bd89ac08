/*
 * Gives the log interface do-nothing bodies that report success, so a caller can log without
 * checking which log it holds. The timestamp routine alone does work, and it records through a
 * virtual call.
 */
#include <varnock/foundation/LogBase.h>

#include <varnock/platform/UtcClock.h>

#include <cstdio>

namespace varnock {

LogBase::~LogBase() {}

void LogBase::getXmlLog(StringBuffer&) {}
void LogBase::getHtmlLog(StringBuffer&) {}
void LogBase::getTextLog(StringBuffer&) {}
bool LogBase::logError(const char*)
{
    return true;
}
bool LogBase::logInfo(const char*)
{
    return true;
}
bool LogBase::logRaw(const char*)
{
    return true;
}
bool LogBase::clearLog()
{
    return true;
}
bool LogBase::enterContext(const char*, bool)
{
    return true;
}
bool LogBase::leaveContext()
{
    return true;
}
bool LogBase::logData(const char*, const char*)
{
    return true;
}
bool LogBase::logDataLong(const char*, s32)
{
    return true;
}
void LogBase::logTickCount(const char*) {}
bool LogBase::saveXmlLog(bool, const char*)
{
    return true;
}

bool LogBase::logTimestamp(s32 n)
{
    // Read once, so that all four fields belong to the same instant, for example 9:05:07.042.
    UtcTimeOfDay now = currentUtcTimeOfDay();
    char name[32];
    char value[32];
    std::snprintf(name, sizeof name, "Timestamp-%d", static_cast<int>(n));
    std::snprintf(value, sizeof value, "%d:%02d:%02d.%03d", now.hour, now.minute, now.second,
                  now.millisecond);
    // A subclass that overrides logData receives timestamps without further code.
    return logData(name, value);
}

} // namespace varnock
