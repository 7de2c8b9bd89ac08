#include <varnock/mime/Rfc822Address.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/text/ContentCoding.h>

#include <cstring>
#include <string>
#include <unordered_set>

namespace varnock {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool hasEncodedWords(const char* text)
{
    return stristr(text, "?Q?") != nullptr || stristr(text, "?B?") != nullptr;
}

// "?8bit?" words of the text become the raw bytes they carry.
void decode8bitWords(StringBuffer& text)
{
    if (!stristr(text.getString(), "?8bit?")) return;
    DataBuffer raw;
    ContentCoding().decodeRfc2047Raw(text, raw);
    text.clear();
    text.appendN(raw.getData2(), static_cast<int>(raw.getSize()));
}

// CR and LF would end a header line wherever the text is written: they become blanks.
void flattenLineBreaks(StringBuffer& text)
{
    text.replaceChar('\r', ' ');
    text.replaceChar('\n', ' ');
}

// The group form "display name: member, member;" is read as its members: a ':' outside quotes
// that comes before any '<' and at sign starts the members, and a ';' ends them.
void stripGroupSyntax(StringBuffer& piece)
{
    const char* s = piece.getString();
    bool quoted = false;
    for (const char* p = s; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        if (quoted) continue;
        if (*p == '<' || *p == '@') break;
        if (*p == ':') {
            StringBuffer rest(p + 1);
            piece.setStringSb(rest);
            break;
        }
    }
    piece.trimWhitespace();
    while (piece.lastChar() == ';') {
        piece.shorten(1);
        piece.trimWhitespace();
    }
}

// RFC 5322 comments, "(" ... ")" outside quoted strings, nested, with backslash escapes, may
// stand anywhere between the tokens of an address (A.5 of the RFC puts them inside the local part
// and after the domain). They carry no part of the address, so they are removed before it is
// looked for; an unclosed comment runs to the end.
void removeComments(const StringBuffer& in, StringBuffer& out)
{
    const char* p = in.getString();
    if (!strchr(p, '(')) {
        out.setStringSb(in);
        return;
    }
    out.clear();
    bool quoted = false;
    int depth = 0;
    for (; *p; ++p) {
        const char c = *p;
        if (c == '\\' && p[1]) {
            if (depth == 0) out.appendN(p, 2);
            ++p;
            continue;
        }
        if (depth == 0 && c == '"') quoted = !quoted;
        if (!quoted && c == '(') {
            ++depth;
            continue;
        }
        if (depth > 0) {
            if (c == ')') --depth;
            continue;
        }
        out.appendChar(c);
    }
    out.trimBlanks();
}

} // namespace

Rfc822Address::Rfc822Address(const char* name, const char* address, bool)
{
    m_valid = true;
    if (name) {
        m_name.setString(name);
        decode8bitWords(m_name);
        flattenLineBreaks(m_name);
    }
    cleanAddress(address ? address : "", m_address);
    if (name) {
        m_full.append("\"");
        m_full.append(name);
        m_full.append("\" <");
        m_full.append(address ? address : "");
        m_full.append(">");
    } else {
        m_full.setString(address ? address : "");
    }
    flattenLineBreaks(m_full);
    m_name.trimBlanks();
    m_address.trimBlanks();
    if (m_name.equalsSb(m_address)) m_name.clear();
}

void Rfc822Address::cleanAddress(const char* text, StringBuffer& out)
{
    out.clear();
    const char* start = strchr(text, '<');
    start = start ? start + 1 : text;
    const char* end = strrchr(start, '>');
    if (!end) end = start + strlen(start);
    for (const char* p = start; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '<' && *p != '>')
            out.appendChar(*p);
}

void Rfc822Address::setAddress(const char* text)
{
    cleanAddress(text ? text : "", m_address);
}

std::unique_ptr<Rfc822Address> Rfc822Address::createFromText(const StringBuffer* text, LogBase*)
{
    if (!text || !text->isValidObject() || text->getSize() == 0) return nullptr;
    auto address = std::make_unique<Rfc822Address>();
    address->parse(*text);
    if (!address->m_valid) return nullptr;
    return address;
}

void Rfc822Address::parse(const StringBuffer& text)
{
    m_valid = false;
    m_name.clear();
    m_address.clear();
    if (text.containsNoCase("undisclosed recipient") ||
        text.containsNoCase("undisclosed-recipient"))
        return;
    m_full.setStringSb(text);
    m_full.trimBlanks();
    flattenLineBreaks(m_full);

    // The work copy keeps the quoted pairs of a quoted display name for takeNameFrom; every
    // other backslash-quote pair goes, as it always has.
    StringBuffer work;
    removeComments(m_full, work);
    if (!work.beginsWith("\"")) work.replaceAll("\\\"", "");
    m_full.replaceAll("\\\"", "");
    const char* s = work.getString();
    const u32 n = work.getSize();
    if (n == 0) return;

    // Certificate-style names ("CN=..., O=... <addr>") hold blanks and commas of their own.
    if (work.contains("CN=") && work.containsChar('<') && work.containsChar('>')) {
        const char* lt = strchr(s, '<');
        const char* gt = strchr(lt, '>');
        if (gt) {
            m_name.appendN(s, static_cast<int>(lt - s));
            m_name.removeCharOccurrences('"');
            m_name.trimWhitespace();
            m_address.appendN(lt + 1, static_cast<int>(gt - lt - 1));
            m_address.removeCharOccurrences(' ');
            m_address.removeCharOccurrences('\t');
            m_address.removeCharOccurrences('<');
            m_valid = m_address.getSize() != 0;
            return;
        }
    }

    const char* anchor = strrchr(s, '@');
    if (!anchor) anchor = n >= 2 ? s + n - 2 : s;
    const char* start = anchor;
    while (start > s && !isBlank(start[-1]) && start[-1] != '<')
        --start;
    const char* end = anchor;
    while (*end && !isBlank(*end) && *end != '>')
        ++end;
    m_address.appendN(start, static_cast<int>(end - start));
    if (!m_address.containsChar('@')) {
        m_address.clear();
        return;
    }
    m_valid = true;
    if (start > s) takeNameFrom(s, start);
    // Angle brackets that a broken text leaves inside are no part of any address.
    m_address.removeCharOccurrences(' ');
    m_address.removeCharOccurrences('\t');
    m_address.removeCharOccurrences('<');
    m_address.removeCharOccurrences('>');
    if (m_name.equalsSb(m_address)) m_name.clear();
    encodeNameIfWide();
}

void Rfc822Address::takeNameFrom(const char* start, const char* addressStart)
{
    if (*start == '"') {
        // A quoted string: backslash escapes the next character, the closing quote ends it.
        const char* q = start + 1;
        StringBuffer name;
        for (; q < addressStart && *q != '"'; ++q) {
            if (*q == '\\' && q + 1 < addressStart) ++q;
            name.appendChar(*q);
        }
        if (q < addressStart) {
            m_name.setStringSb(name);
            m_name.trimBlanks();
            decode8bitWords(m_name);
            return;
        }
    }
    const char* p = start;
    while (p < addressStart && (*p == '"' || *p == '\''))
        ++p;
    const char* end = p;
    while (end < addressStart && *end != '"')
        ++end;
    while (end > p && (end[-1] == '<' || end[-1] == '"' || end[-1] == '\'' || isBlank(end[-1])))
        --end;
    m_name.appendN(p, static_cast<int>(end - p));
    m_name.trimBlanks();
    decode8bitWords(m_name);
}

void Rfc822Address::encodeNameIfWide()
{
    if (m_name.is7bit()) return;
    StringBuffer encoded;
    ContentCoding().encodeRfc2047(m_name.getString(), m_name.getSize(), "utf-8", encoded);
    m_name.setStringSb(encoded);
}

int Rfc822Address::parseAddressList(const char* text, OwnedPtrArray<Rfc822Address>& out,
                                    bool noDuplicates, LogBase* log)
{
    if (!text) return 0;
    // Unfold: line breaks go, and the tab that starts a continuation line becomes a blank.
    StringBuffer unfolded;
    const size_t n = strlen(text);
    unfolded.reserve(static_cast<u32>(n));
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') continue;
        if (c == '\t' && i > 0 && text[i - 1] == '\n')
            unfolded.appendChar(' ');
        else
            unfolded.appendChar(c);
    }
    unfolded.trimBlanks();

    OwnedPtrArray<StringBuffer> pieces;
    unfolded.split(pieces.fillTarget(), ',', true, true);
    // The bare addresses already in out, lower-cased, so that dropping duplicates stays linear.
    std::unordered_set<std::string> seenAddresses;
    if (noDuplicates) {
        for (int k = 0; k < out.getSize(); ++k) {
            StringBuffer lower(out.elementAt(k)->m_address);
            lower.toLowerCaseAscii();
            seenAddresses.insert(lower.getString());
        }
    }
    int count = 0;
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.elementAt(i);
        stripGroupSyntax(*piece);
        std::unique_ptr<Rfc822Address> address = createFromText(piece, log);
        if (!address) continue;
        ++count;
        if (noDuplicates) {
            StringBuffer lower(address->m_address);
            lower.toLowerCaseAscii();
            if (!seenAddresses.insert(lower.getString()).second) continue;
        }
        out.append(std::move(address));
    }
    return count;
}

void Rfc822Address::getFullAddress(StringBuffer& out) const
{
    if (m_name.getSize() == 0) {
        out.appendSb(m_address);
        return;
    }
    out.append("\"");
    out.appendSb(m_name);
    out.append("\" <");
    out.appendSb(m_address);
    out.append(">");
}

void Rfc822Address::getFullAddressDecoded(StringBuffer& out) const
{
    StringBuffer name;
    getNameDecoded(name);
    if (name.getSize() == 0) {
        out.appendSb(m_address);
        return;
    }
    out.append("\"");
    out.appendSb(name);
    out.append("\" <");
    out.appendSb(m_address);
    out.append(">");
}

void Rfc822Address::getNameDecoded(StringBuffer& out) const
{
    if (!hasEncodedWords(m_name.getString())) {
        out.appendSb(m_name);
        return;
    }
    StringBuffer decoded(m_name);
    ContentCoding().decodeRfc2047ToUtf8(decoded);
    out.appendSb(decoded);
}

bool Rfc822Address::replaceString(const char* from, const char* to)
{
    if (!from || !*from) return false;
    int replaced = m_address.replaceAll(from, to ? to : "");
    replaced += m_name.replaceAll(from, to ? to : "");
    replaced += m_full.replaceAll(from, to ? to : "");
    return replaced > 0;
}

std::unique_ptr<Rfc822Address> Rfc822Address::clone() const
{
    auto copy = std::make_unique<Rfc822Address>();
    copy->copyFrom(*this);
    return copy;
}

void Rfc822Address::copyFrom(const Rfc822Address& other)
{
    if (&other == this) return;
    m_valid = other.m_valid;
    m_full.setStringSb(other.m_full);
    m_name.setStringSb(other.m_name);
    m_address.setStringSb(other.m_address);
}

void Rfc822Address::appendXml(StringBuffer& out) const
{
    out.append("<address>\n");
    if (m_address.getSize() == 0) {
        out.append("\t<addr/>\n");
    } else {
        out.append("\t<addr>");
        out.appendXmlEscaped(m_address.getString());
        out.append("</addr>\n");
    }
    if (m_name.getSize() == 0) {
        out.append("\t<name/>\n");
    } else {
        // Raw 8-bit names travel as one "8bit" word, whose text needs no escaping.
        out.append("\t<name>");
        if (m_name.is7bit())
            out.appendXmlEscaped(m_name.getString());
        else
            ContentCoding::encodeQWord(m_name.getString(), m_name.getSize(), "8bit", out);
        out.append("</name>\n");
    }
    out.append("</address>");
}

} // namespace varnock
