/*
 * Turns arbitrary logged text into pieces of an XML document and checks whether raw text may stand
 * in one unescaped. The writing routines and the fragment checker share one strict UTF-8 decoder
 * and the same character classes, so both agree on what XML can carry. Writers replace or escape
 * what does not fit; the checker stops at the first misfit. Input is scanned up to its NUL, and
 * output is appended to the caller's buffer.
 */
#include <varnock/foundation/LogXmlText.h>

#include <varnock/foundation/StringBuffer.h>

#include <cstring>
#include <string>
#include <vector>

namespace varnock {
namespace logxml {

namespace {

// One decoded character: its code point and how many bytes it took; length 0 marks a byte that
// does not start a well-formed UTF-8 sequence.
struct Decoded {
    // With length 0 this holds only the raw lead byte, so callers test length first.
    unsigned codePoint;
    int length;
};

// Decodes the UTF-8 sequence at p (NUL-terminated), rejecting overlong forms, surrogates and
// values above U+10FFFF.
Decoded decodeUtf8(const unsigned char* p)
{
    unsigned c = p[0];
    if (c < 0x80) return {c, 1};
    int length;
    unsigned cp, min;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; lead bytes
    // above F4 would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return {c, 0};
    }
    // Each continuation byte adds six bits: C3 A9 starts with 0x03 and gives (0x03 << 6) | 0x29 =
    // 0xE9.
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {c, 0}; // also stops at the NUL
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below
    // 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {c, 0};
    return {cp, length};
}

// The characters XML 1.0 allows. NUL is not among them, so a loop that advances by valid
// characters cannot run past the end of the text.
bool isXmlChar(unsigned cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The colon is a legal start in XML itself but is left out here, which keeps prefixed names out of
// both the writer and the checker.
bool isNameStartChar(unsigned cp)
{
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_' ||
           (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) ||
           (cp >= 0xF8 && cp <= 0x2FF) || (cp >= 0x370 && cp <= 0x37D) ||
           (cp >= 0x37F && cp <= 0x1FFF) || (cp >= 0x200C && cp <= 0x200D) ||
           (cp >= 0x2070 && cp <= 0x218F) || (cp >= 0x2C00 && cp <= 0x2FEF) ||
           (cp >= 0x3001 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFDCF) ||
           (cp >= 0xFDF0 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0xEFFFF);
}

bool isNameChar(unsigned cp)
{
    return isNameStartChar(cp) || cp == '-' || cp == '.' || (cp >= '0' && cp <= '9') ||
           cp == 0xB7 || (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x203F && cp <= 0x2040);
}

// Writes four visible ASCII characters, for example \x1F for byte 0x1F; none of them is markup, so
// the result fits inside or outside a CDATA section.
void appendByteEscape(StringBuffer& out, unsigned char byte)
{
    static const char hex[] = "0123456789ABCDEF";
    char text[5] = {'\\', 'x', hex[byte >> 4], hex[byte & 15], '\0'};
    out.append(text);
}

// Appends the text from p to end with every byte XML cannot carry escaped.
void appendXmlChars(StringBuffer& out, const unsigned char* p, const unsigned char* end)
{
    // Bytes from runStart to p are accepted but not yet written; they go out in one piece when a
    // misfit or the end is reached.
    const unsigned char* runStart = p;
    while (p < end) {
        Decoded d = decodeUtf8(p);
        if (d.length > 0 && isXmlChar(d.codePoint)) {
            p += d.length;
            continue;
        }
        out.appendN(runStart, static_cast<int>(p - runStart));
        // A well-formed character that XML forbids is escaped whole: U+FFFE becomes \xEF\xBF\xBE.
        // A malformed sequence gives up one byte only, so decoding resumes at the next byte and a
        // valid character there is kept.
        int bad = d.length > 0 ? d.length : 1;
        for (int i = 0; i < bad; ++i)
            appendByteEscape(out, p[i]);
        p += bad;
        runStart = p;
    }
    out.appendN(runStart, static_cast<int>(p - runStart));
}

const unsigned char* bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

// ---- Well-formedness check of raw fragments.

class FragmentChecker {
public:
    explicit FragmentChecker(const char* text) : m_p(bytes(text)) {}

    // Each step consumes at least one byte or fails, so the loop ends. Elements still open at the
    // end of the text make the fragment invalid.
    bool run()
    {
        while (*m_p != '\0') {
            bool ok;
            if (*m_p == '<')
                ok = markup();
            else if (*m_p == '&')
                ok = reference();
            else
                ok = charData();
            if (!ok) return false;
        }
        return m_open.empty();
    }

private:
    // The comparison stops at the NUL, so it is harmless near the end of the text.
    bool startsWith(const char* s) const
    {
        return std::strncmp(reinterpret_cast<const char*>(m_p), s, std::strlen(s)) == 0;
    }

    // One character valid in XML; advances.
    bool xmlChar()
    {
        Decoded d = decodeUtf8(m_p);
        if (d.length == 0 || !isXmlChar(d.codePoint)) return false;
        m_p += d.length;
        return true;
    }

    bool charData()
    {
        // XML forbids this sequence in character data, even outside a CDATA section.
        if (startsWith("]]>")) return false;
        return xmlChar();
    }

    bool name(std::string* out)
    {
        out->clear();
        Decoded d = decodeUtf8(m_p);
        if (d.length == 0 || !isNameStartChar(d.codePoint)) return false;
        // The first character has passed the stricter start test; the following ones need only be
        // name characters. The scan stops in front of the first misfit, which the caller examines.
        do {
            out->append(reinterpret_cast<const char*>(m_p), d.length);
            m_p += d.length;
            d = decodeUtf8(m_p);
        } while (d.length > 0 && isNameChar(d.codePoint));
        return true;
    }

    bool skipSpace()
    {
        const unsigned char* start = m_p;
        while (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n')
            ++m_p;
        return m_p != start;
    }

    // "&name;" for the predefined entities or a numeric reference to a valid character.
    bool reference()
    {
        ++m_p;
        if (*m_p == '#') {
            ++m_p;
            bool isHex = *m_p == 'x';
            if (isHex) ++m_p;
            unsigned long value = 0;
            int digits = 0;
            for (;; ++m_p, ++digits) {
                int v = digitValue(*m_p, isHex);
                if (v < 0) break;
                value = value * (isHex ? 16 : 10) + static_cast<unsigned>(v);
                // Checked after every digit, so value cannot overflow however many digits follow.
                if (value > 0x10FFFF) return false;
            }
            // A reference to a forbidden character fails too: &#0; and &#xFFFE; are rejected
            // although their syntax is right.
            if (digits == 0 || *m_p != ';' || !isXmlChar(static_cast<unsigned>(value)))
                return false;
            ++m_p;
            return true;
        }
        std::string entity;
        if (!name(&entity) || *m_p != ';') return false;
        ++m_p;
        return entity == "amp" || entity == "lt" || entity == "gt" || entity == "quot" ||
               entity == "apos";
    }

    static int digitValue(unsigned char c, bool isHex)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (isHex && c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (isHex && c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Scans to terminator, checking the characters on the way; false when it never comes.
    bool until(const char* terminator)
    {
        while (!startsWith(terminator)) {
            if (*m_p == '\0' || !xmlChar()) return false;
        }
        m_p += std::strlen(terminator);
        return true;
    }

    bool markup()
    {
        if (startsWith("<!--")) {
            m_p += 4;
            // Stops at the first double hyphen, which must then be the one that closes the
            // comment.
            while (!startsWith("--")) {
                if (*m_p == '\0' || !xmlChar()) return false;
            }
            if (!startsWith("-->")) return false; // "--" inside a comment
            m_p += 3;
            return true;
        }
        if (startsWith("<![CDATA[")) {
            m_p += 9;
            return until("]]>");
        }
        // The longer openings are tested before this point, because a comment and a CDATA section
        // also begin with "<!", which the next line refuses.
        if (startsWith("</")) return endTag();
        if (startsWith("<!") || startsWith("<?")) return false;
        return startTag();
    }

    bool endTag()
    {
        m_p += 2;
        std::string tag;
        if (!name(&tag)) return false;
        skipSpace();
        // Elements must close in reverse order of opening, so only the innermost open name can
        // match.
        if (*m_p != '>' || m_open.empty() || m_open.back() != tag) return false;
        ++m_p;
        m_open.pop_back();
        return true;
    }

    bool startTag()
    {
        ++m_p;
        std::string tag;
        if (!name(&tag)) return false;
        std::vector<std::string> attributes;
        for (;;) {
            // Remembered because an attribute needs white space before it, while "/>" and ">" do
            // not: <a b="1"c="2"> fails at c.
            bool spaced = skipSpace();
            if (startsWith("/>")) {
                // An empty element is complete here and never enters m_open.
                m_p += 2;
                return true;
            }
            if (*m_p == '>') {
                ++m_p;
                m_open.push_back(tag);
                return true;
            }
            std::string attribute;
            if (!spaced || !name(&attribute)) return false;
            // Names are compared exactly as written, so a and A count as two attributes.
            for (const std::string& seen : attributes)
                if (seen == attribute) return false;
            attributes.push_back(attribute);
            skipSpace();
            if (*m_p != '=') return false;
            ++m_p;
            skipSpace();
            if (!attributeValue()) return false;
        }
    }

    bool attributeValue()
    {
        unsigned char quote = *m_p;
        if (quote != '"' && quote != '\'') return false;
        ++m_p;
        // The other kind of quote is ordinary text within the value; a bare '<' is refused, and
        // '&' must begin a valid reference.
        while (*m_p != quote) {
            if (*m_p == '\0' || *m_p == '<') return false;
            bool ok = *m_p == '&' ? reference() : xmlChar();
            if (!ok) return false;
        }
        ++m_p;
        return true;
    }

    const unsigned char* m_p;
    // Names of the elements opened and not yet closed, innermost last. Nesting is kept here
    // instead of in recursion, so deep input does not use up the stack.
    std::vector<std::string> m_open;
};

} // namespace

void appendElementName(StringBuffer& out, const char* name)
{
    const unsigned char* p = bytes(name ? name : "");
    if (*p == '\0') {
        out.appendChar('_');
        return;
    }
    // A character that may follow but not start a name (a digit, '-', '.') is kept behind a
    // leading '_'; any other misfit is replaced by '_', which starts a name by itself.
    Decoded first = decodeUtf8(p);
    if (first.length > 0 && isNameChar(first.codePoint) && !isNameStartChar(first.codePoint))
        out.appendChar('_');
    // One '_' stands for a whole misfit character, or for a single byte when decoding fails: "a:b"
    // becomes "a_b" and "2nd item" becomes "_2nd_item".
    while (*p != '\0') {
        Decoded d = decodeUtf8(p);
        if (d.length > 0 && isNameChar(d.codePoint)) {
            out.appendN(p, d.length);
            p += d.length;
        } else {
            out.appendChar('_');
            p += d.length > 0 ? d.length : 1;
        }
    }
}

bool needsCdata(const char* text)
{
    return text != nullptr && std::strpbrk(text, "\n\t&<>") != nullptr;
}

void appendContent(StringBuffer& out, const char* text)
{
    if (text == nullptr) return;
    const unsigned char* p = bytes(text);
    const unsigned char* end = p + std::strlen(text);
    // Without '&' or '<' the text can form no markup, so escaping the forbidden bytes is enough.
    if (!needsCdata(text)) {
        appendXmlChars(out, p, end);
        return;
    }
    // "]]>" would end the section early: the section is closed after "]]" and a new one opened
    // before ">", so the reader still sees the three characters.
    out.append("<![CDATA[");
    for (;;) {
        const char* close = std::strstr(reinterpret_cast<const char*>(p), "]]>");
        if (close == nullptr) break;
        // For "a]]>b" the first section receives "a]]" and the next starts with ">b". The cut
        // falls between ASCII characters, so no UTF-8 sequence is divided.
        const unsigned char* split = bytes(close) + 2;
        appendXmlChars(out, p, split);
        out.append("]]><![CDATA[");
        p = split;
    }
    appendXmlChars(out, p, end);
    out.append("]]>");
}

bool isWellFormedFragment(const char* text)
{
    // Null counts as an empty fragment, which is well formed.
    if (text == nullptr) return true;
    return FragmentChecker(text).run();
}

void appendHtmlEscaped(StringBuffer& out, const char* text)
{
    out.appendHtmlEscaped(text);
}

} // namespace logxml
} // namespace varnock
