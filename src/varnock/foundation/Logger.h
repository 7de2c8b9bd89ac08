#pragma once
// The recording log a facade owns: every call of the log interface goes into an ErrorLog tree,
// which the application reads after a call as text, XML or HTML, or saves as XML.

#include <varnock/foundation/ErrorLog.h>
#include <varnock/foundation/LogBase.h>

namespace varnock {

class Logger : public LogBase {
public:
    Logger();
    ~Logger() override;

    // Each replaces out with the rendering of the whole tree.
    void getXmlLog(StringBuffer& out) override;
    void getHtmlLog(StringBuffer& out) override;
    void getTextLog(StringBuffer& out) override;

    // A null text adds nothing; all return true.
    bool logError(const char* text) override;
    bool logInfo(const char* text) override;
    bool logRaw(const char* text) override;
    bool clearLog() override;
    // The flag is not used.
    bool enterContext(const char* name, bool flag) override;
    bool leaveContext() override;
    // The name is trimmed of white space and its blanks become '_'; false (nothing logged) for an
    // empty name or a null value.
    bool logData(const char* name, const char* value) override;
    // As logData with the number in decimal.
    bool logDataLong(const char* name, s32 value) override;
    // As logData with the millisecond tick count in lower-case hexadecimal.
    void logTickCount(const char* name) override;
    // Writes the XML rendering (no declaration) to the file; false when it cannot be written.
    bool saveXmlLog(bool flag, const char* utf8Path) override;

    const ErrorLog& getErrorLog() const { return m_log; }

private:
    ErrorLog m_log;
};

} // namespace varnock
