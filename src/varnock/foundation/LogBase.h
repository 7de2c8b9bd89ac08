#pragma once
// The log interface. Every operation reports what it did and why it failed into a log handed down
// the call chain as a LogBase pointer. The base class accepts every call and records nothing, so a
// subclass overrides only what it keeps; Logger records a tree of contexts, LogNull discards all.

#include <varnock/platform/Types.h>

namespace varnock {

class StringBuffer;

class LogBase {
public:
    virtual ~LogBase();

    // Renders the log as XML into out (the base leaves out untouched).
    virtual void getXmlLog(StringBuffer& out);
    // Renders the log as HTML into out (the base leaves out untouched).
    virtual void getHtmlLog(StringBuffer& out);
    // Renders the log as indented text into out (the base leaves out untouched).
    virtual void getTextLog(StringBuffer& out);

    // Records an error text in the innermost open context.
    virtual bool logError(const char* text);
    // Records an information line in the innermost open context.
    virtual bool logInfo(const char* text);
    // Records a raw line (an XML fragment of its own) in the innermost open context.
    virtual bool logRaw(const char* text);
    // Forgets everything recorded.
    virtual bool clearLog();
    // Opens a context named after the method being entered; the flag is kept for callers' use.
    virtual bool enterContext(const char* name, bool flag);
    // Closes the innermost open context.
    virtual bool leaveContext();
    // Records a name/value pair; false when nothing was recorded.
    virtual bool logData(const char* name, const char* value);
    // Records a name with a decimal number; false when nothing was recorded.
    virtual bool logDataLong(const char* name, s32 value);
    // Records a name with the current millisecond tick count.
    virtual void logTickCount(const char* name);
    // Saves the XML rendering to the file at utf8Path; the flag is ignored.
    virtual bool saveXmlLog(bool flag, const char* utf8Path);

    // Records "Timestamp-<n>" with the current UTC time of day, as H:MM:SS.mmm, through logData.
    bool logTimestamp(s32 n);
};

} // namespace varnock
