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

void ClsBase::GetTextLogX(XString& out, bool crlf)
{
    StringBuffer sb;
    getTextLog(sb);
    storeRendering(sb, out, crlf);
}

void ClsBase::GetXmlLogX(XString& out, bool crlf)
{
    StringBuffer sb;
    GetXmlLog(sb);
    storeRendering(sb, out, crlf);
}

void ClsBase::GetHtmlLogX(XString& out, bool crlf)
{
    StringBuffer sb;
    GetHtmlLog(sb);
    storeRendering(sb, out, crlf);
}

bool ClsBase::SaveXmlLogX(XString& path)
{
    return SaveXmlLog(path.getUtf8());
}

void ClsBase::GetXmlLog(StringBuffer& out)
{
    out.clear();
    m_log.getXmlLog(out);
}

void ClsBase::GetHtmlLog(StringBuffer& out)
{
    out.clear();
    m_log.getHtmlLog(out);
}

void ClsBase::getTextLog(StringBuffer& out)
{
    out.clear();
    m_log.getTextLog(out);
}

bool ClsBase::SaveXmlLog(const char* utf8Path)
{
    if (utf8Path == nullptr) return false;
    StringBuffer path(utf8Path);
    path.trimWhitespace();
    if (path.getSize() == 0) return false;
    return m_log.saveXmlLog(false, path.getString());
}

ClsBase::CallFrame::CallFrame(ClsBase& facade, const char* methodName, bool keepEarlierCalls)
    : m_log(facade.m_log)
{
    if (!keepEarlierCalls) m_log.clearLog();
    m_log.enterContext(methodName, true);
}

ClsBase::CallFrame::~CallFrame()
{
    m_log.leaveContext();
}

} // namespace varnock
