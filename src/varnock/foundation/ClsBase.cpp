#include <varnock/foundation/ClsBase.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

namespace varnock {

namespace {

using Rendering = void (Logger::*)(StringBuffer&);

// Runs render into out so that out ends up with the whole result or nothing: a rendering that
// cannot be finished (no memory) leaves out empty, never holding a part of it.
template <class Out, class Render> void renderWhole(Out& out, Render render) noexcept
{
    runNoThrowVoid(
        [&] {
            out.clear();
            render(out);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

void renderInto(Logger& log, Rendering rendering, XString& out, bool crlf)
{
    StringBuffer sb;
    (log.*rendering)(sb);
    if (crlf) sb.toCRLF();
    out.setFromUtf8(sb.getString());
}

} // namespace

ClsBase::ClsBase() {}

ClsBase::~ClsBase() {}

void ClsBase::get_LastErrorText(XString& out)
{
    GetTextLogX(out, true);
}

void ClsBase::get_LastErrorXml(XString& out)
{
    GetXmlLogX(out, true);
}

void ClsBase::get_LastErrorHtml(XString& out)
{
    GetHtmlLogX(out, true);
}

bool ClsBase::SaveLastError(XString& path)
{
    return SaveXmlLogX(path);
}

void ClsBase::GetTextLogX(XString& out, bool crlf)
{
    renderWhole(out, [&](XString& o) { renderInto(m_log, &Logger::getTextLog, o, crlf); });
}

void ClsBase::GetXmlLogX(XString& out, bool crlf)
{
    renderWhole(out, [&](XString& o) { renderInto(m_log, &Logger::getXmlLog, o, crlf); });
}

void ClsBase::GetHtmlLogX(XString& out, bool crlf)
{
    renderWhole(out, [&](XString& o) { renderInto(m_log, &Logger::getHtmlLog, o, crlf); });
}

bool ClsBase::SaveXmlLogX(XString& path)
{
    return runNoThrow(false, [&] { return SaveXmlLog(path.getUtf8()); });
}

void ClsBase::GetXmlLog(StringBuffer& out)
{
    renderWhole(out, [&](StringBuffer& o) { m_log.getXmlLog(o); });
}

void ClsBase::GetHtmlLog(StringBuffer& out)
{
    renderWhole(out, [&](StringBuffer& o) { m_log.getHtmlLog(o); });
}

void ClsBase::getTextLog(StringBuffer& out)
{
    renderWhole(out, [&](StringBuffer& o) { m_log.getTextLog(o); });
}

bool ClsBase::readFileMember(XString& path, DataBuffer& out)
{
    CallFrame frame(*this, "ReadFile");
    return frame.run(false, [&] {
        out.clear();
        if (out.loadFileUtf8(path.getUtf8(), &m_log)) return true;
        m_log.logError("Failed to read file");
        return false;
    });
}

bool ClsBase::writeFileMember(XString& path, const DataBuffer& data)
{
    CallFrame frame(*this, "WriteFile");
    return frame.run(false, [&] {
        return FileSys::writeEntireFileUtf8(path.getUtf8(), data.getData2(), data.getSize(),
                                            &m_log);
    });
}

bool ClsBase::SaveXmlLog(const char* utf8Path)
{
    return runNoThrow(false, [&] {
        if (utf8Path == nullptr) return false;
        StringBuffer path(utf8Path);
        path.trimWhitespace();
        if (path.getSize() == 0) return false;
        return m_log.saveXmlLog(false, path.getString());
    });
}

ClsBase::CallFrame::CallFrame(ClsBase& facade, const char* methodName,
                              bool keepEarlierCalls) noexcept
    : m_log(facade.m_log)
{
    try {
        if (!keepEarlierCalls) m_log.clearLog();
        m_log.enterContext(methodName, true);
        m_entered = true;
    } catch (...) {
    }
}

ClsBase::CallFrame::~CallFrame()
{
    if (!m_entered) return;
    try {
        m_log.leaveContext();
    } catch (...) {
    }
}

void ClsBase::logEscape(LogBase* log, EscapeKind kind, const char* what) noexcept
{
    if (log == nullptr) return;
    try {
        switch (kind) {
        case EscapeKind::OutOfMemory:
            log->logError("Out of memory.");
            break;
        case EscapeKind::Exception:
            log->logError("Internal error");
            log->logData("exception", what ? what : "");
            break;
        case EscapeKind::Unknown:
            log->logError("Internal error");
            break;
        }
    } catch (...) {
    }
}

} // namespace varnock
