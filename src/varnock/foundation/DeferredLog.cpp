#include <varnock/foundation/DeferredLog.h>

namespace varnock {

bool DeferredLog::keep(Kind kind, const char* a, const char* b, s32 n)
{
    m_lines.push_back({kind, a ? a : "", b ? b : "", n});
    return true;
}

bool DeferredLog::logError(const char* text)
{
    return keep(Kind::Error, text);
}

bool DeferredLog::logInfo(const char* text)
{
    return keep(Kind::Info, text);
}

bool DeferredLog::logRaw(const char* text)
{
    return keep(Kind::Raw, text);
}

bool DeferredLog::enterContext(const char* name, bool flag)
{
    return keep(flag ? Kind::EnterFlagged : Kind::Enter, name);
}

bool DeferredLog::leaveContext()
{
    return keep(Kind::Leave, "");
}

bool DeferredLog::logData(const char* name, const char* value)
{
    return keep(Kind::Data, name, value);
}

bool DeferredLog::logDataLong(const char* name, s32 value)
{
    return keep(Kind::DataLong, name, "", value);
}

bool DeferredLog::clearLog()
{
    m_lines.clear();
    return true;
}

const char* DeferredLog::firstError() const
{
    for (const Line& l : m_lines)
        if (l.kind == Kind::Error) return l.a.c_str();
    return "";
}

void DeferredLog::replayInto(LogBase& log) const
{
    for (const Line& l : m_lines) {
        switch (l.kind) {
        case Kind::Error:
            log.logError(l.a.c_str());
            break;
        case Kind::Info:
            log.logInfo(l.a.c_str());
            break;
        case Kind::Raw:
            log.logRaw(l.a.c_str());
            break;
        case Kind::Enter:
            log.enterContext(l.a.c_str(), false);
            break;
        case Kind::EnterFlagged:
            log.enterContext(l.a.c_str(), true);
            break;
        case Kind::Leave:
            log.leaveContext();
            break;
        case Kind::Data:
            log.logData(l.a.c_str(), l.b.c_str());
            break;
        case Kind::DataLong:
            log.logDataLong(l.a.c_str(), l.n);
            break;
        }
    }
}

} // namespace varnock
