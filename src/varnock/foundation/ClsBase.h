#pragma once
// Base of every facade that keeps a log. It owns the object's call log, serves the public members
// that read it (LastErrorText, LastErrorXml, LastErrorHtml, SaveLastError) and fixes the frame of
// each public call: clear the log, enter a context named after the method, check the arguments,
// do the work with the log handed down, leave the context and return.
//
//     bool ClsThing::DoIt(XString& arg)
//     {
//         CallFrame frame(*this, "DoIt");
//         return frame.run(false, [&] {
//             if (arg.isEmpty()) {
//                 m_log.logError("Argument is empty.");
//                 return false;
//             }
//             return engine.doIt(arg.getUtf8(), &m_log);
//         });
//     }
//
// No exception leaves a facade: `CallFrame::run` catches whatever the work throws (std::bad_alloc
// included), logs why and returns the failure value. Members that run no frame (property getters
// and setters, the log readers below) use `runNoThrow` from NoThrow.h themselves.

#include <varnock/foundation/Logger.h>
#include <varnock/foundation/NoThrow.h>

namespace varnock {

class DataBuffer;
class StringBuffer;
class XString;

class ClsBase {
public:
    // An empty log.
    ClsBase();
    virtual ~ClsBase();
    ClsBase(const ClsBase&) = delete;
    ClsBase& operator=(const ClsBase&) = delete;

    // The public reading members. They do not run the call frame: the log is left as it is, and
    // line ends come out as CRLF. A rendering that runs out of memory gives an empty result,
    // never a part of the log; this holds for every rendering member below.
    void get_LastErrorText(XString& out);
    void get_LastErrorXml(XString& out);
    void get_LastErrorHtml(XString& out);
    // Writes the XML rendering to the file (name trimmed of white space); false for an empty name
    // or a file that cannot be written. Logs nothing and leaves the log as it is.
    bool SaveLastError(XString& path);

    // Replace out with the text, XML or HTML rendering as UTF-8, line ends normalised to CRLF
    // when crlf is set.
    void GetTextLogX(XString& out, bool crlf);
    void GetXmlLogX(XString& out, bool crlf);
    void GetHtmlLogX(XString& out, bool crlf);
    // As SaveXmlLog with the path's UTF-8 form.
    bool SaveXmlLogX(XString& path);

    // Replace out with the XML or HTML rendering, line ends as logged; for facades that serve the
    // public members themselves.
    void GetXmlLog(StringBuffer& out);
    void GetHtmlLog(StringBuffer& out);
    // Replaces out with the indented text rendering, line ends as logged; the one body behind the
    // text log of every facade that serves it itself.
    void getTextLog(StringBuffer& out);
    // The path is copied and trimmed of white space at both ends; false for a null or empty
    // result, else the result of saving the XML rendering there.
    bool SaveXmlLog(const char* utf8Path);

    // Logs why work ran out: "Out of memory." for std::bad_alloc, else "Internal error" (with the
    // exception's text when it has one). A null log does nothing; a log that cannot record it
    // simply holds less. For public members that log into a LogBase handed to them, and for the
    // facades without a log of their own that report into the log of the object they front.
    static void logEscape(LogBase* log, EscapeKind kind, const char* what) noexcept;

    // The log handed down to the engines.
    LogBase* getLog() { return &m_log; }
    const Logger& getLogger() const { return m_log; }

protected:
    // The ReadFile and WriteFile members that several objects share, each in the frame of its
    // name: the whole file (UTF-8 path) into out, "Failed to read file" when it cannot be read;
    // and the bytes written as the whole file, replacing it, the file layer logging a failure.
    bool readFileMember(XString& path, DataBuffer& out);
    bool writeFileMember(XString& path, const DataBuffer& data);

    // The frame of one public call: constructing it clears the log (unless keepEarlierCalls, for
    // facades whose log accumulates over calls) and enters the context named after the method;
    // destroying it leaves that context, on every return path.
    class CallFrame {
    public:
        // Never throws: a log that cannot record the context simply holds less.
        CallFrame(ClsBase& facade, const char* methodName, bool keepEarlierCalls = false) noexcept;
        ~CallFrame();
        CallFrame(const CallFrame&) = delete;
        CallFrame& operator=(const CallFrame&) = delete;

        // Runs the member's work; an exception that escapes it is logged ("Out of memory." or
        // "Internal error" with its text) and failure is returned instead.
        template <class Result, class Body> Result run(Result failure, Body&& body) noexcept
        {
            return runNoThrow(std::move(failure), std::forward<Body>(body),
                              [this](EscapeKind kind, const char* what) {
                                  ClsBase::logEscape(&m_log, kind, what);
                              });
        }

    private:
        Logger& m_log;
        bool m_entered = false;
    };

    Logger m_log;
};

} // namespace varnock
