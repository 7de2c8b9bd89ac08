#pragma once
// LogContextExitor: enters a log context on construction and leaves it on destruction, so that
// every way out of a method closes the context it opened. A null log is allowed.

#include <varnock/foundation/LogBase.h>

namespace varnock {

class LogContextExitor {
public:
    LogContextExitor(LogBase* log, const char* name) : m_log(log)
    {
        if (m_log) m_log->enterContext(name, true);
    }
    ~LogContextExitor()
    {
        if (m_log) m_log->leaveContext();
    }
    LogContextExitor(const LogContextExitor&) = delete;
    LogContextExitor& operator=(const LogContextExitor&) = delete;

private:
    LogBase* m_log;
};

} // namespace varnock
