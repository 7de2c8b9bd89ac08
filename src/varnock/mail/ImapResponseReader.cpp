#include <varnock/mail/ImapResponseReader.h>

#include <cstring>

namespace varnock {

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Bytes that end an atom (RFC 3501 atom-specials that can follow one in a response).
bool endsAtom(char c)
{
    return c == ' ' || c == '\t' || c == '(' || c == ')' || c == '"' || c == '{' || isLineEnd(c);
}

} // namespace

bool ImapValue::textIs(const char* name) const
{
    if (kind == Kind::List) return false;
    const size_t n = std::strlen(name);
    if (text.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lowerAscii(text[i]) != lowerAscii(name[i])) return false;
    return true;
}

bool ImapValue::asNumber(u32& out) const
{
    if (kind != Kind::Atom || text.empty() || text.size() > 10) return false;
    u64 value = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        value = value * 10 + static_cast<u64>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return false;
    out = static_cast<u32>(value);
    return true;
}

bool ImapResponseReader::literalAnnounced(const char* lineBegin, const char* lineEnd, u64& size)
{
    const char* p = lineEnd;
    if (p == lineBegin || p[-1] != '}') return false;
    --p;
    if (p > lineBegin && p[-1] == '+') --p;
    const char* digitsEnd = p;
    while (p > lineBegin && isDigit(p[-1]))
        --p;
    if (p == digitsEnd || p == lineBegin || p[-1] != '{') return false;
    u64 value = 0;
    for (const char* d = p; d < digitsEnd; ++d) {
        const u64 digit = static_cast<u64>(*d - '0');
        if (value > (~0ull - digit) / 10) {
            size = ~0ull;
            return true;
        }
        value = value * 10 + digit;
    }
    size = value;
    return true;
}

bool ImapResponseReader::nextResponse(const char*& begin, const char*& end)
{
    if (m_truncated || m_pos >= m_end) return false;
    begin = m_pos;
    for (;;) {
        const void* found = std::memchr(m_pos, '\n', static_cast<size_t>(m_end - m_pos));
        if (!found) {
            m_pos = m_end;
            break;
        }
        const char* newline = static_cast<const char*>(found);
        const char* contentEnd = newline > m_pos && newline[-1] == '\r' ? newline - 1 : newline;
        u64 literal = 0;
        if (!literalAnnounced(m_pos, contentEnd, literal)) {
            m_pos = newline + 1;
            break;
        }
        const u64 left = static_cast<u64>(m_end - (newline + 1));
        if (literal > left) {
            m_truncated = true;
            m_pos = m_end;
            break;
        }
        m_pos = newline + 1 + literal;
    }
    end = m_pos;
    return true;
}

bool ImapCursor::atLineEnd() const
{
    return m_pos >= m_end || isLineEnd(*m_pos);
}

void ImapCursor::skipSpaces()
{
    while (m_pos < m_end && (*m_pos == ' ' || *m_pos == '\t'))
        ++m_pos;
}

void ImapCursor::skipWhitespace()
{
    while (m_pos < m_end && (*m_pos == ' ' || *m_pos == '\t' || isLineEnd(*m_pos)))
        ++m_pos;
}

bool ImapCursor::skipWord(const char* word)
{
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(m_end - m_pos) < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lowerAscii(m_pos[i]) != lowerAscii(word[i])) return false;
    const char* after = m_pos + n;
    if (after < m_end && *after != ' ' && *after != '\t' && !isLineEnd(*after)) return false;
    m_pos = after;
    return true;
}

bool ImapCursor::readNumber(u32& out)
{
    const char* p = m_pos;
    u64 value = 0;
    while (p < m_end && isDigit(*p)) {
        value = value * 10 + static_cast<u64>(*p - '0');
        if (value > 0xFFFFFFFFull) return false;
        ++p;
    }
    if (p == m_pos) return false;
    out = static_cast<u32>(value);
    m_pos = p;
    return true;
}

void ImapCursor::readWord(std::string& out)
{
    const char* start = m_pos;
    while (m_pos < m_end && *m_pos != ' ' && *m_pos != '\t' && !isLineEnd(*m_pos))
        ++m_pos;
    out.assign(start, static_cast<size_t>(m_pos - start));
}

ImapRead ImapCursor::readValueAt(ImapValue& out, int depth)
{
    out = ImapValue();
    const char c = peek();
    if (c == '(') {
        out.kind = ImapValue::Kind::List;
        return readList(out, depth + 1);
    }
    if (c == '"') {
        out.kind = ImapValue::Kind::String;
        return readQuoted(out.text);
    }
    if (c == '{') {
        out.kind = ImapValue::Kind::String;
        return readLiteral(out);
    }
    readAtom(out.text);
    if (out.isAtom("NIL")) {
        out.kind = ImapValue::Kind::Nil;
        out.text.clear();
    }
    return ImapRead::Ok;
}

ImapRead ImapCursor::readList(ImapValue& out, int depth)
{
    if (depth > kMaxDepth) return ImapRead::Malformed;
    ++m_pos; // the '('
    out.rawBegin = m_pos;
    for (;;) {
        skipSpaces();
        out.rawEnd = m_pos;
        if (atLineEnd()) return ImapRead::Incomplete;
        if (*m_pos == ')') {
            ++m_pos;
            return ImapRead::Ok;
        }
        out.items.emplace_back();
        const ImapRead r = readValueAt(out.items.back(), depth);
        out.rawEnd = m_pos;
        if (r == ImapRead::Malformed) out.items.pop_back(); // nothing of it can be trusted
        if (r != ImapRead::Ok) return r;
    }
}

ImapRead ImapCursor::readQuoted(std::string& out)
{
    ++m_pos; // the opening quote
    while (m_pos < m_end && !isLineEnd(*m_pos)) {
        const char c = *m_pos++;
        if (c == '"') return ImapRead::Ok;
        if (c == '\\' && m_pos < m_end && !isLineEnd(*m_pos)) {
            out.push_back(*m_pos++);
            continue;
        }
        out.push_back(c);
    }
    return ImapRead::Incomplete;
}

ImapRead ImapCursor::readLiteral(ImapValue& out)
{
    const char* p = m_pos + 1;
    u64 size = 0;
    const char* digits = p;
    while (p < m_end && isDigit(*p)) {
        size = size * 10 + static_cast<u64>(*p - '0');
        if (size > static_cast<u64>(m_end - m_pos)) return ImapRead::Malformed;
        ++p;
    }
    if (p == digits) return ImapRead::Malformed;
    if (p < m_end && *p == '+') ++p;
    if (p >= m_end || *p != '}') return ImapRead::Malformed;
    ++p;
    if (p < m_end && *p == '\r') ++p;
    if (p >= m_end || *p != '\n') return ImapRead::Malformed;
    ++p;
    if (size > static_cast<u64>(m_end - p)) return ImapRead::Malformed;
    if (m_literalsInPlace) {
        out.text.clear();
        out.literalBegin = p;
        out.literalSize = static_cast<size_t>(size);
    } else {
        out.text.assign(p, static_cast<size_t>(size));
    }
    m_pos = p + size;
    return ImapRead::Ok;
}

void ImapCursor::readAtom(std::string& out)
{
    const char* start = m_pos;
    while (m_pos < m_end && !endsAtom(*m_pos)) {
        if (*m_pos++ != '[') continue;
        // A section: spaces and parentheses belong to it up to its ']' (or the line's end).
        while (m_pos < m_end && !isLineEnd(*m_pos) && *m_pos != ']')
            ++m_pos;
        if (m_pos < m_end && *m_pos == ']') ++m_pos;
    }
    // A lone byte that cannot start any value is taken as an atom of its own, so reading moves.
    if (m_pos == start && m_pos < m_end && !isLineEnd(*m_pos)) ++m_pos;
    out.assign(start, static_cast<size_t>(m_pos - start));
}

} // namespace varnock
