#include <varnock/foundation/ParseEngine.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/foundation/XString.h>

#include <climits>
#include <cstring>

namespace varnock {

namespace {

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// Membership table of the first setLength bytes of set (a NUL ends the set early: it can never
// match a byte before the end anyway).
struct ByteSet {
    bool member[256] = {};
    ByteSet(const char* set, size_t setLength)
    {
        for (size_t i = 0; i < setLength && set[i]; ++i)
            member[static_cast<u8>(set[i])] = true;
    }
    bool has(char c) const { return member[static_cast<u8>(c)]; }
};

} // namespace

ParseEngine::ParseEngine() = default;

ParseEngine::ParseEngine(const char* text) : m_text(text) {}

ParseEngine::ParseEngine(const DataBuffer& bytes)
{
    if (bytes.getSize() <= static_cast<u32>(INT_MAX))
        m_text.appendN(bytes.getData2(), static_cast<int>(bytes.getSize()));
}

ParseEngine::ParseEngine(const char* utf8Path, bool* ok, LogBase& log)
{
    XString path;
    path.setFromUtf8(utf8Path);
    bool loaded = m_text.loadFromFile(path, &log);
    if (ok) *ok = loaded;
}

ParseEngine::~ParseEngine() = default;

int ParseEngine::clampedPosition() const
{
    int length = static_cast<int>(m_text.getSize());
    return m_position > length ? length : m_position;
}

void ParseEngine::setString(const char* text)
{
    m_text.setString(text);
    m_position = 0;
}

void ParseEngine::append(const char* text)
{
    m_text.append(text);
}

void ParseEngine::appendN(const char* bytes, int n)
{
    m_text.appendN(bytes, n);
}

void ParseEngine::setPosition(int position)
{
    int length = static_cast<int>(m_text.getSize());
    m_position = position < 0 ? 0 : (position > length ? length : position);
}

char ParseEngine::currentChar() const
{
    return m_text.getString()[clampedPosition()];
}

void ParseEngine::advance()
{
    if (!atEnd()) m_position = clampedPosition() + 1;
}

bool ParseEngine::atEnd() const
{
    return currentChar() == 0;
}

void ParseEngine::skipChars(const char* set)
{
    if (!set || !*set) return;
    ByteSet members(set, std::strlen(set));
    int position = clampedPosition();
    const char* text = m_text.getString();
    while (text[position] && members.has(text[position]))
        ++position;
    m_position = position;
}

void ParseEngine::skipChars4(char a, char b, char c, char d)
{
    int position = clampedPosition();
    const char* text = m_text.getString();
    for (char ch = text[position]; ch && (ch == a || ch == b || ch == c || ch == d);
         ch = text[++position]) {
    }
    m_position = position;
}

void ParseEngine::seekChar(char c)
{
    int position = clampedPosition();
    const char* text = m_text.getString();
    while (text[position] && text[position] != c)
        ++position;
    m_position = position;
}

bool ParseEngine::seekCharBefore(char target, char stop)
{
    int position = clampedPosition();
    const char* text = m_text.getString();
    for (; text[position]; ++position) {
        if (text[position] == stop) {
            m_position = position;
            return false;
        }
        if (text[position] == target) break;
    }
    m_position = position;
    return true;
}

void ParseEngine::captureTo(int stop, StringBuffer& out)
{
    int start = clampedPosition();
    out.appendN(m_text.getString() + start, stop - start);
    m_position = stop;
}

void ParseEngine::captureToChar(char c, StringBuffer& out)
{
    int position = clampedPosition();
    const char* text = m_text.getString();
    while (text[position] && text[position] != c)
        ++position;
    captureTo(position, out);
}

void ParseEngine::captureToSet(const char* set, size_t setLength, StringBuffer& out)
{
    if (!set || !*set || setLength == 0) return;
    ByteSet members(set, setLength);
    int position = clampedPosition();
    const char* text = m_text.getString();
    while (text[position] && !members.has(text[position]))
        ++position;
    captureTo(position, out);
}

void ParseEngine::captureToNextOf(const char* set, StringBuffer& out)
{
    captureToSet(set, set ? std::strlen(set) : 0, out);
}

void ParseEngine::captureToNext2(const char* chars, StringBuffer& out)
{
    captureToSet(chars, 2, out);
}

void ParseEngine::captureToNext4(const char* chars, StringBuffer& out)
{
    captureToSet(chars, 4, out);
}

void ParseEngine::captureToNext5(const char* chars, StringBuffer& out)
{
    captureToSet(chars, 5, out);
}

void ParseEngine::captureToNext7(const char* chars, StringBuffer& out)
{
    captureToSet(chars, 7, out);
}

void ParseEngine::captureOutsideQuotes(char c, bool skipDoubledQuote, StringBuffer& out)
{
    int start = clampedPosition();
    const char* text = m_text.getString();
    char openQuote = 0;
    bool justClosed = false;
    for (int i = start; text[i]; ++i) {
        char ch = text[i];
        if (openQuote) {
            if (ch == openQuote) {
                openQuote = 0;
                justClosed = true;
            }
            continue;
        }
        bool afterClose = justClosed;
        justClosed = false;
        if (skipDoubledQuote && afterClose && isQuote(ch)) continue;
        if (ch == c) {
            captureTo(i, out);
            return;
        }
        if (isQuote(ch)) openQuote = ch;
    }
    // No target outside quotes before the end: the quoting was unbalanced, so fall back to the
    // plain search from the same start.
    captureToChar(c, out);
}

void ParseEngine::captureToCharOutsideQuotes(char c, StringBuffer& out)
{
    captureOutsideQuotes(c, false, out);
}

void ParseEngine::captureToCharOutsideQuotes2(char c, StringBuffer& out)
{
    captureOutsideQuotes(c, true, out);
}

bool ParseEngine::captureBalanced(char open, char close, int depth, StringBuffer& out)
{
    if (depth == 0) return true;
    int position = clampedPosition();
    const char* text = m_text.getString();
    while (text[position]) {
        char ch = text[position++];
        if (ch == close)
            --depth;
        else if (ch == open)
            ++depth;
        if (depth == 0) {
            captureTo(position, out);
            return true;
        }
    }
    captureTo(position, out);
    return false;
}

bool ParseEngine::seekToSubstringNoCase(const char* needle)
{
    const char* hit = stristr(current(), needle);
    if (!hit) return false;
    m_position = static_cast<int>(hit - m_text.getString());
    return true;
}

bool ParseEngine::seekPastSubstringNoCase(const char* needle)
{
    const char* hit = stristr(current(), needle);
    if (!hit) return false;
    m_position = static_cast<int>(hit - m_text.getString() + std::strlen(needle));
    return true;
}

bool ParseEngine::seekPastSubstring(const char* needle)
{
    if (!needle || !*needle) return false;
    const char* hit = std::strstr(current(), needle);
    if (!hit) return false;
    m_position = static_cast<int>(hit - m_text.getString() + std::strlen(needle));
    return true;
}

bool ParseEngine::captureThroughSubstringNoCase(const char* needle, StringBuffer& out)
{
    const char* hit = stristr(current(), needle);
    if (!hit) return false;
    captureTo(static_cast<int>(hit - m_text.getString() + std::strlen(needle)), out);
    return true;
}

void ParseEngine::removeCharFromHere(char c)
{
    m_text.removeCharFrom(c, clampedPosition());
}

} // namespace varnock
