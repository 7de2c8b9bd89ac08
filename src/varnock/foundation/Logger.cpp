/*
 * Implements the log interface on top of m_log, which holds the recorded entries and renders them.
 * Messages, tags and contexts are handed to it after null checks and tag-name cleaning. Numbers
 * and tick counts are turned into text first and then pass through logData, so they follow the
 * same name rules. Rendering replaces the contents of the caller's buffer.
 */
#include <varnock/foundation/Logger.h>

#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogEntry2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Tick.h>

#include <cstdio>

namespace varnock {

namespace {

bool isTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The tag name as logged: white space trimmed at both ends, inner blanks as '_'.
void cleanTagName(const char* name, StringBuffer& out)
{
    out.clear();
    if (name == nullptr) return;
    const char* start = name;
    while (*start != '\0' && isTrimmed(*start))
        ++start;
    // Points just past the last character that is not white space, so a name of blanks alone gives
    // an empty result.
    const char* end = start;
    for (const char* p = start; *p != '\0'; ++p)
        if (!isTrimmed(*p)) end = p + 1;
    // Only spaces are replaced; an inner tab or line break is copied. " Key Size " becomes
    // "Key_Size".
    for (const char* p = start; p < end; ++p)
        out.appendChar(*p == ' ' ? '_' : *p);
}

// Whether cleanTagName would give the name back unchanged (the names the code logs are such
// literals), so the copy can be skipped.
bool isCleanTagName(const char* name)
{
    // Null and empty names count as unclean, which sends them to the cleaning path where logData
    // refuses them.
    if (name == nullptr || *name == '\0' || isTrimmed(*name)) return false;
    const char* p = name;
    for (; *p != '\0'; ++p)
        if (*p == ' ') return false;
    // The loop has passed at least one character, so p[-1] is the last one of the name.
    return !isTrimmed(p[-1]);
}

} // namespace

Logger::Logger() {}

Logger::~Logger() {}

void Logger::getXmlLog(StringBuffer& out)
{
    out.clear();
    m_log.appendXml(out);
}

void Logger::getHtmlLog(StringBuffer& out)
{
    out.clear();
    m_log.appendHtml(out);
}

void Logger::getTextLog(StringBuffer& out)
{
    out.clear();
    m_log.appendText(out);
}

bool Logger::logError(const char* text)
{
    // A null text records nothing but still reports success, unlike a null value in logData.
    if (text != nullptr) m_log.addMessage(LogEntry2::kError, text);
    return true;
}

bool Logger::logInfo(const char* text)
{
    if (text != nullptr) m_log.addMessage(LogEntry2::kInfo, text);
    return true;
}

bool Logger::logRaw(const char* text)
{
    if (text != nullptr) m_log.addMessage(LogEntry2::kRaw, text);
    return true;
}

bool Logger::clearLog()
{
    m_log.clear();
    return true;
}

bool Logger::enterContext(const char* name, bool)
{
    m_log.enterContext(name);
    return true;
}

bool Logger::leaveContext()
{
    m_log.leaveContext();
    return true;
}

bool Logger::logData(const char* name, const char* value)
{
    if (value == nullptr) return false;
    if (isCleanTagName(name)) {
        m_log.addTag(name, value);
        return true;
    }
    StringBuffer cleaned;
    cleanTagName(name, cleaned);
    // A tag without a name is not recorded.
    if (cleaned.getSize() == 0) return false;
    m_log.addTag(cleaned.getString(), value);
    return true;
}

bool Logger::logDataLong(const char* name, s32 value)
{
    // The digits as "%d" writes them, made here: the call logs sizes on every buffer member.
    char text[16];
    // Digits come out lowest first, so the buffer is filled from its end; the longest result,
    // -2147483648, takes 12 of the 16 bytes with its NUL.
    char* p = text + sizeof text;
    *--p = '\0';
    // Negating in unsigned arithmetic also works for the smallest s32, whose magnitude 2147483648
    // does not fit in s32.
    u32 magnitude = value < 0 ? 0u - u32(value) : u32(value);
    // The body runs once even for zero, which gives "0".
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return logData(name, p);
}

void Logger::logTickCount(const char* name)
{
    char text[16];
    // The tick count is written in hexadecimal without a prefix.
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(getTickCount()));
    logData(name, text);
}

bool Logger::saveXmlLog(bool, const char* utf8Path)
{
    StringBuffer xml;
    m_log.appendXml(xml);
    return FileSys::writeEntireFileUtf8(utf8Path, xml.getString(), xml.getSize(), nullptr);
}

} // namespace varnock
