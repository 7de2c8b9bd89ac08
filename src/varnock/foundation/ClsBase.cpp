#include <varnock/foundation/ClsBase.h>

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

namespace varnock {

namespace {

void storeRendering(StringBuffer& rendering, XString& out, bool crlf)
{
    if (crlf) rendering.toCRLF();
    out.setFromUtf8(rendering.getString());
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

// A rendering that cannot be built (no memory) leaves the output empty.
void ClsBase::GetTextLogX(XString& out, bool crlf)
{
    runNoThrowVoid([&] {
        out.clear();
        StringBuffer sb;
        getTextLog(sb);
        storeRendering(sb, out, crlf);
    });
}

void ClsBase::GetXmlLogX(XString& out, bool crlf)
{
    runNoThrowVoid([&] {
        out.clear();
        StringBuffer sb;
        GetXmlLog(sb);
        storeRendering(sb, out, crlf);
    });
}

void ClsBase::GetHtmlLogX(XString& out, bool crlf)
{
    runNoThrowVoid([&] {
        out.clear();
        StringBuffer sb;
        GetHtmlLog(sb);
        storeRendering(sb, out, crlf);
    });
}

bool ClsBase::SaveXmlLogX(XString& path)
{
    return runNoThrow(false, [&] { return SaveXmlLog(path.getUtf8()); });
}

void ClsBase::GetXmlLog(StringBuffer& out)
{
    runNoThrowVoid([&] {
        out.clear();
        m_log.getXmlLog(out);
    });
}

void ClsBase::GetHtmlLog(StringBuffer& out)
{
    runNoThrowVoid([&] {
        out.clear();
        m_log.getHtmlLog(out);
    });
}

void ClsBase::getTextLog(StringBuffer& out)
{
    runNoThrowVoid([&] {
        out.clear();
        m_log.getTextLog(out);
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

void ClsBase::CallFrame::logEscape(EscapeKind kind, const char* what)
{
    switch (kind) {
    case EscapeKind::OutOfMemory:
        m_log.logError("Out of memory.");
        break;
    case EscapeKind::Exception:
        m_log.logError("Internal error");
        m_log.logData("exception", what ? what : "");
        break;
    case EscapeKind::Unknown:
        m_log.logError("Internal error");
        break;
    }
}

} // namespace varnock
