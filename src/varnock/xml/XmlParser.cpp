#include <varnock/xml/XmlParser.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/xml/TreeArena.h>
#include <varnock/xml/TreeNode.h>
#include <varnock/xml/XmlEntities.h>
#include <varnock/xml/XmlName.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnock {

namespace {

// Byte classes of the pass. NUL belongs to every "ends a name" class, so a scan stops at the end
// of the text without a bounds test of its own.
enum : u16 {
    kWhite = 1,       // space, tab, CR, LF
    kTagEnd = 2,      // ends a tag name: white space, '/', '>'
    kAttrNameEnd = 4, // ends an attribute name: white space, '=', '/', '>'
    kPiNameEnd = 8,   // ends a pseudo-attribute name: white space, '=', '?', '>'
    kTextStop = 16,   // stops a text scan: '<', '&'
    kDqStop = 32,     // stops a value in double quotes: '"', '&', tab, CR, LF
    kSqStop = 64,     // stops a value in apostrophes: '\'', '&', tab, CR, LF
    kCloseStop = 128, // ends a closing tag: '<', '>'
    // The bytes a name loses, found by the scan that reads the name so that the name is not
    // read a second time to look for them.
    kTagStray = 256,  // in a tag name: '<'
    kAttrStray = 512, // in an attribute name: '"', '\'', '<'
};

struct ByteClasses {
    u16 table[256] = {};
    constexpr ByteClasses()
    {
        for (unsigned char c : {' ', '\t', '\r', '\n'})
            table[c] |= kWhite | kTagEnd | kAttrNameEnd | kPiNameEnd;
        // The bytes that attribute-value normalization turns into spaces.
        for (unsigned char c : {'\t', '\r', '\n'})
            table[c] |= kDqStop | kSqStop;
        table[0] |=
            kTagEnd | kAttrNameEnd | kPiNameEnd | kTextStop | kDqStop | kSqStop | kCloseStop;
        table[static_cast<unsigned char>('&')] |= kTextStop | kDqStop | kSqStop;
        table[static_cast<unsigned char>('<')] |= kTextStop | kCloseStop;
        table[static_cast<unsigned char>('"')] |= kDqStop;
        table[static_cast<unsigned char>('\'')] |= kSqStop;
        table[static_cast<unsigned char>('/')] |= kTagEnd | kAttrNameEnd;
        table[static_cast<unsigned char>('>')] |= kTagEnd | kAttrNameEnd | kPiNameEnd | kCloseStop;
        table[static_cast<unsigned char>('=')] |= kAttrNameEnd | kPiNameEnd;
        table[static_cast<unsigned char>('?')] |= kPiNameEnd;
        table[static_cast<unsigned char>('<')] |= kTagStray | kAttrStray;
        table[static_cast<unsigned char>('"')] |= kAttrStray;
        table[static_cast<unsigned char>('\'')] |= kAttrStray;
    }
};

constexpr ByteClasses kClasses;

inline bool is(char c, u16 cls)
{
    return (kClasses.table[static_cast<unsigned char>(c)] & cls) != 0;
}

template <class P> inline P skipWhite(P p)
{
    while (is(*p, kWhite))
        ++p;
    return p;
}

// The first byte of the class at or after p. Every class holds NUL, so the scan ends at the end
// of the text; it looks at four bytes per round and reads no byte past the first one of the
// class.
template <class P> inline P scanTo(P p, u16 cls)
{
    for (;;) {
        if (is(p[0], cls)) return p;
        if (is(p[1], cls)) return p + 1;
        if (is(p[2], cls)) return p + 2;
        if (is(p[3], cls)) return p + 3;
        p += 4;
    }
}

// The two scans over the parse's own copy that meet long runs: text between markup and the white
// space that indents markup. Both stop at the NUL that ends the text. Where SSE2 is there (every
// x86-64 processor) they look at sixteen bytes per load; such a load may read up to fifteen bytes
// past that NUL, which the block's padding holds (see XmlParser.h), and never further, since the
// NUL stops the scan.
#if defined(__SSE2__)

inline int matchMask(__m128i v, char a, char b, char c)
{
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    return _mm_movemask_epi8(hits);
}

// The first '<', '&' or NUL at or after p.
inline char* scanTextStop(char* p)
{
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = matchMask(v, '<', '&', 0);
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
}

// The first byte at or after p that is not white space. Short runs (a line break and a little
// indentation) are over before a load would pay.
inline char* skipWhiteInText(char* p)
{
    for (int i = 0; i < 4; ++i, ++p)
        if (!is(*p, kWhite)) return p;
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int white = matchMask(v, ' ', '\t', '\n') |
                          _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        const unsigned other = ~static_cast<unsigned>(white) & 0xFFFFu;
        if (other != 0) return p + __builtin_ctz(other);
        p += 16;
    }
}

// The first byte of the stop class of a quoted attribute value (the quote, '&', tab, CR, LF and
// NUL) at or after p. A load marks the quote, '&' and every byte below 0x20; a marked byte that
// is not in the class (another control character) is passed over.
inline char* scanQuotedValueStop(char* p, char quote, u16 stop)
{
    const __m128i control = _mm_set1_epi8(0x1F);
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, control), control);
        const int marks = matchMask(v, quote, '&', '&') | _mm_movemask_epi8(low);
        if (marks == 0) {
            p += 16;
            continue;
        }
        p += __builtin_ctz(static_cast<unsigned>(marks));
        if (is(*p, stop)) return p;
        ++p;
    }
}

#else

inline char* scanTextStop(char* p)
{
    return scanTo(p, kTextStop);
}

inline char* scanQuotedValueStop(char* p, char, u16 stop)
{
    return scanTo(p, stop);
}

inline char* skipWhiteInText(char* p)
{
    return skipWhite(p);
}

#endif

// Whether the text at p begins with the literal; stops at the first difference, so it never
// reads past the NUL that ends the text.
bool startsWith(const char* p, const char* literal)
{
    for (; *literal != 0; ++p, ++literal)
        if (*p != *literal) return false;
    return true;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The same, ASCII letters compared without regard to case (literal in lower case).
bool startsWithNoCase(const char* p, const char* literal)
{
    for (; *literal != 0; ++p, ++literal)
        if (lowerAscii(*p) != *literal) return false;
    return true;
}

// The first occurrence of the n-byte sequence in [p, end), or null.
char* findSequence(char* p, char* end, const char* sequence, size_t n)
{
    while (static_cast<size_t>(end - p) >= n) {
        p = static_cast<char*>(std::memchr(p, sequence[0], static_cast<size_t>(end - p) - n + 1));
        if (p == nullptr) return nullptr;
        if (std::memcmp(p, sequence, n) == 0) return p;
        ++p;
    }
    return nullptr;
}

// Which ampersands decoded from "&amp;" stay written as "&amp;": an ampersand that the
// serializer would take for the start of a reference it keeps (a character reference; in
// content also a known entity name) must stay escaped, or writing the text back would change
// what it says ("&amp;lt;" would come back as "&lt;").
enum class AmpRule { DecodeAll, KeepBeforeCharRef, KeepBeforeReference };

bool keepsAmp(AmpRule rule, const char* semicolon, const char* end)
{
    if (rule == AmpRule::DecodeAll) return false;
    u32 codePoint = 0;
    bool predefined = false;
    // The serializer's tests, asked of the position of the ';' as if an '&' stood there.
    if (xmlentities::readCharRef(semicolon, end, &codePoint) != 0) return true;
    return rule == AmpRule::KeepBeforeReference &&
           xmlentities::readKnownEntity(semicolon, end, &codePoint, &predefined) != 0;
}

// Decodes the reference at r (an '&') into w and moves both past it: one of the five XML
// entities becomes its character (an "&amp;" that must stay escaped is copied as it is), any
// other '&' is copied. w never passes r. The comparisons stop at the first byte that differs, so
// they never read past the NUL that ends the text.
inline void decodeAmp(char*& r, char*& w, AmpRule rule, const char* end)
{
    char c = '&';
    size_t used = 1;
    if (r[1] == 'l' || r[1] == 'g') {
        if (r[2] == 't' && r[3] == ';') {
            c = r[1] == 'l' ? '<' : '>';
            used = 4;
        }
    } else if (r[1] == 'a') {
        if (r[2] == 'm' && r[3] == 'p' && r[4] == ';') {
            if (keepsAmp(rule, r + 4, end)) {
                std::memmove(w, r, 5);
                w += 5;
                r += 5;
                return;
            }
            used = 5;
        } else if (r[2] == 'p' && r[3] == 'o' && r[4] == 's' && r[5] == ';') {
            c = '\'';
            used = 6;
        }
    } else if (r[1] == 'q' && r[2] == 'u' && r[3] == 'o' && r[4] == 't' && r[5] == ';') {
        c = '"';
        used = 6;
    }
    *w++ = c;
    r += used;
}

// Copies the text at r to w up to the first byte of the stop class (which holds '&' and NUL),
// decoding the five entities once on the way; returns the stop position. w <= r throughout.
inline char* scanDecoding(char* r, char*& w, u16 stop, AmpRule rule, const char* end)
{
    for (;;) {
        char* start = r;
        r = stop == kTextStop ? scanTextStop(r) : scanTo(r, stop);
        if (w != start) std::memmove(w, start, static_cast<size_t>(r - start));
        w += r - start;
        if (*r != '&') return r;
        decodeAmp(r, w, rule, end);
    }
}

// The same for an attribute value, whose stop class also holds tab, CR and LF: those are copied
// and the scan goes on. needsNormalizing becomes true when the value holds one of them or a
// character reference ("&#"), the only bytes normalizeAttributeValue changes, so that the
// common value is not read a second time.
// Quote is the value's quote, or 0 for an unquoted value (which runs to a quote of either kind).
template <char Quote>
inline char* scanValue(char* r, char*& w, bool& needsNormalizing, const char* end)
{
    constexpr u16 stop = Quote == '"' ? kDqStop : Quote == '\'' ? kSqStop : kDqStop | kSqStop;
    for (;;) {
        char* start = r;
        r = Quote != 0 ? scanQuotedValueStop(r, Quote, stop) : scanTo(r, stop);
        if (w != start) std::memmove(w, start, static_cast<size_t>(r - start));
        w += r - start;
        const char c = *r;
        if (c == '&') {
            if (r[1] == '#') needsNormalizing = true;
            decodeAmp(r, w, AmpRule::KeepBeforeCharRef, end);
        } else if (is(c, kWhite)) {
            // A tab, CR or LF: a space is in no stop class.
            needsNormalizing = true;
            *w++ = c;
            ++r;
        } else {
            return r;
        }
    }
}

void decodeFive(std::string& text)
{
    char* r = &text[0];
    char* end = r + text.size();
    char* w = r;
    while (r < end) {
        char* amp = static_cast<char*>(std::memchr(r, '&', static_cast<size_t>(end - r)));
        char* stop = amp != nullptr ? amp : end;
        if (w != r) std::memmove(w, r, static_cast<size_t>(stop - r));
        w += stop - r;
        r = stop;
        // The string ends in a NUL, which the comparisons of decodeAmp stop at.
        if (amp != nullptr) decodeAmp(r, w, AmpRule::KeepBeforeCharRef, end);
    }
    text.resize(static_cast<size_t>(w - &text[0]));
}

// XML's normalization of an attribute value, in place over [value, end): a raw tab, line feed or
// carriage return (a CR LF pair counting as one) reads as a space, as every XML reader reads it,
// and the references "&#9;", "&#10;" and "&#13;" (in any spelling), which the serializer writes
// for those characters, as the characters. Other references stay as written. Returns the new end.
char* normalizeAttributeValue(char* value, char* end)
{
    char* r = value;
    while (r < end && *r != '\t' && *r != '\n' && *r != '\r' && *r != '&')
        ++r;
    char* w = r;
    while (r < end) {
        const char c = *r;
        if (c == '\t' || c == '\n' || c == '\r') {
            *w++ = ' ';
            r += c == '\r' && r + 1 < end && r[1] == '\n' ? 2 : 1;
            continue;
        }
        if (c == '&') {
            u32 codePoint = 0;
            const u32 n = xmlentities::readCharRef(r, end, &codePoint);
            if (n != 0 && (codePoint == '\t' || codePoint == '\n' || codePoint == '\r')) {
                *w++ = static_cast<char>(codePoint);
                r += n;
                continue;
            }
        }
        *w++ = *r++;
    }
    return w;
}

// The end of a name at p: the first byte of the class end (which holds NUL); stray, a class of
// bytes that do not end the name, tells whether one of those was passed on the way.
inline char* scanName(char* p, u16 end, u16 stray, bool& hasStray)
{
    p = scanTo(p, end | stray);
    while (!is(*p, end)) {
        hasStray = true;
        p = scanTo(p + 1, end | stray);
    }
    return p;
}

// Removes every byte of the set from the n bytes at text; returns the new length.
u32 removeBytes(char* text, u32 n, const char* set)
{
    u32 out = 0;
    for (u32 i = 0; i < n; ++i)
        if (std::strchr(set, text[i]) == nullptr) text[out++] = text[i];
    return out;
}

// Appends [p, q) to a StringBuffer, which takes at most 2^31 - 1 bytes at once.
void appendRange(StringBuffer& out, const char* p, const char* q)
{
    while (q - p > 0) {
        const size_t n =
            static_cast<size_t>(q - p) > INT_MAX ? INT_MAX : static_cast<size_t>(q - p);
        if (!out.appendN(p, static_cast<int>(n))) return;
        p += n;
    }
}

// Whether [p, end) is well-formed UTF-8 of characters XML allows.
bool allXmlChars(const char* text, const char* textEnd)
{
    const u8* p = reinterpret_cast<const u8*>(text);
    const u8* end = reinterpret_cast<const u8*>(textEnd);
    while (p < end) {
        u32 c = 0;
        const int n = EncodingUtf8::decode(p, static_cast<u32>(end - p), &c);
        if (n <= 0 || !xmlentities::isXmlChar(c)) return false;
        p += n;
    }
    return true;
}

// Whether a DOCTYPE, from just after its keyword to just after its closing '>', can be written
// back as XML reads it: a name, an external identifier, an internal subset of markup
// declarations, parameter-entity references, comments and instructions, in characters XML
// allows. Inside a markup declaration only the literals and the absence of other markup are
// checked; what the declaration says is left to whoever reads it.
class DoctypeCheck {
public:
    DoctypeCheck(const char* p, const char* end) : m_start(p), m_p(p), m_end(end) {}

    bool wellFormed()
    {
        if (!allXmlChars(m_start, m_end) || !white() || !name()) return false;
        if (white()) {
            if (keyword("SYSTEM")) {
                if (!white() || !literal(false)) return false;
            } else if (keyword("PUBLIC")) {
                if (!white() || !literal(true) || !white() || !literal(false)) return false;
            }
            white();
        }
        if (m_p < m_end && *m_p == '[') {
            ++m_p;
            if (!subset()) return false;
            white();
        }
        return m_end - m_p == 1 && *m_p == '>';
    }

private:
    bool white()
    {
        const char* from = m_p;
        while (m_p < m_end && is(*m_p, kWhite))
            ++m_p;
        return m_p != from;
    }
    bool at(const char* literal) const
    {
        const size_t n = std::strlen(literal);
        return static_cast<size_t>(m_end - m_p) >= n && std::memcmp(m_p, literal, n) == 0;
    }
    bool keyword(const char* literal)
    {
        if (!at(literal)) return false;
        m_p += std::strlen(literal);
        return true;
    }
    bool name()
    {
        const char* from = m_p;
        while (m_p < m_end && !is(*m_p, kWhite) && std::strchr("[]<>%;'\"", *m_p) == nullptr)
            ++m_p;
        return xmlname::isName(from, static_cast<u32>(m_p - from));
    }
    static bool isPubidChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               (c != 0 && std::strchr(" \r\n-'()+,./:=?;!*#@$_%", c) != nullptr);
    }
    bool literal(bool pubid)
    {
        if (m_p >= m_end || (*m_p != '"' && *m_p != '\'')) return false;
        const char quote = *m_p++;
        for (; m_p < m_end && *m_p != quote; ++m_p)
            if (pubid && !isPubidChar(*m_p)) return false;
        if (m_p >= m_end) return false;
        ++m_p;
        return true;
    }
    // At "<!--": the comment, which may not hold "--" nor end in '-'.
    bool comment()
    {
        const char* text = m_p + 4;
        const char* close = text;
        while (m_end - close >= 3 && std::memcmp(close, "-->", 3) != 0)
            ++close;
        if (m_end - close < 3) return false;
        for (const char* c = text; c < close; ++c)
            if (c[0] == '-' && (c + 1 == close || c[1] == '-')) return false;
        m_p = close + 3;
        return true;
    }
    // At "<?": an instruction whose target is a name other than "xml".
    bool instruction()
    {
        m_p += 2;
        const char* target = m_p;
        while (m_p < m_end && !is(*m_p, kWhite) && !at("?>"))
            ++m_p;
        const u32 n = static_cast<u32>(m_p - target);
        if (!xmlname::isName(target, n) || (n == 3 && (target[0] | 0x20) == 'x' &&
                                            (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l'))
            return false;
        while (m_p < m_end && !at("?>"))
            ++m_p;
        if (m_p >= m_end) return false;
        m_p += 2;
        return true;
    }
    // At "<!": one of the four markup declarations, up to its '>' outside literals.
    bool markupDeclaration()
    {
        m_p += 2;
        if (!keyword("ELEMENT") && !keyword("ATTLIST") && !keyword("ENTITY") &&
            !keyword("NOTATION"))
            return false;
        if (!white()) return false;
        while (m_p < m_end) {
            if (*m_p == '"' || *m_p == '\'') {
                if (!literal(false)) return false;
            } else if (*m_p == '>') {
                ++m_p;
                return true;
            } else if (*m_p == '<') {
                return false;
            } else {
                ++m_p;
            }
        }
        return false;
    }
    bool subset()
    {
        for (;;) {
            white();
            if (m_p >= m_end) return false;
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            bool ok;
            if (*m_p == '%') {
                ++m_p;
                ok = name() && keyword(";");
            } else if (at("<!--")) {
                ok = comment();
            } else if (at("<?")) {
                ok = instruction();
            } else if (at("<!")) {
                ok = markupDeclaration();
            } else {
                ok = false;
            }
            if (!ok) return false;
        }
    }

    const char* m_start;
    const char* m_p;
    const char* m_end;
};

} // namespace

XmlParser::XmlParser(LogBase* log, ProgressMonitor* progress, bool autoTrim)
    : m_log(log), m_progress(progress), m_autoTrim(autoTrim), m_doctype(2000)
{
}

XmlParser::~XmlParser() = default;

void XmlParser::logError(const char* text)
{
    if (m_log != nullptr) m_log->logError(text);
}

void XmlParser::flushLive()
{
    if (m_uncounted == 0) return;
    m_arena->addLive(m_uncounted);
    m_uncounted = 0;
}

// The whole pass is one function after inlining (flatten): the per-element steps are called
// millions of times, and their calls cost more than their work.
[[gnu::flatten]] TreeNode* XmlParser::parse(char* mallocText, u32 length)
{
    std::memset(mallocText + length, 0, 1 + kScanPadding);
    m_arena = TreeArena::create(mallocText, length);
    m_text = mallocText;
    m_end = mallocText + length;
    // The thread's switch cannot change while this thread parses.
    m_replaceDuplicates = AttributeSet::getReplaceDuplicates();
    if (m_progress != nullptr && length != 0) m_progress->reset(length);
    try {
        char* p = m_text;
        while (p < m_end) {
            if (m_open.empty()) {
                // Text outside every element is passed over.
                char* lt = static_cast<char*>(std::memchr(p, '<', static_cast<size_t>(m_end - p)));
                if (lt == nullptr) break;
                p = markup(lt + 1);
            } else {
                p = textRun(p);
                if (p < m_end) p = markup(p);
            }
        }
        finish();
    } catch (...) {
        discardOpen();
        flushLive();
        delete m_completed;
        m_completed = nullptr;
        m_arena->release(1);
        m_arena = nullptr;
        throw;
    }
    flushLive();
    TreeNode* result = m_completed;
    m_completed = nullptr;
    // Every object left in the arena belongs to the result and holds only arena memory (texts
    // joined on the heap moved into the arena as their elements closed): deleting it can skip
    // the nodes.
    if (result != nullptr) result->m_document->setSoleArena(m_arena);
    m_arena->release(1);
    m_arena = nullptr;
    return result;
}

// ---- Markup

// p is just past a '<'. White space after the '<' is passed over before the kind of markup is
// decided, so that "< !x" is the construct "<!x" and not an element named "!x" (which would be
// written back as that construct).
inline char* XmlParser::markup(char* p)
{
    p = skipWhite(p);
    if (p >= m_end) return m_end;
    switch (*p) {
    case '!':
        if (p[1] == '-' && p[2] == '-') return comment(p);
        if (startsWithNoCase(p, "!doctype")) return doctype(p);
        {
            char* gt = static_cast<char*>(std::memchr(p, '>', static_cast<size_t>(m_end - p)));
            return gt != nullptr ? gt + 1 : m_end;
        }
    case '?':
        return processingInstruction(p);
    case '/':
        return closingTag(p);
    default:
        return openingTag(p);
    }
}

char* XmlParser::comment(char* p)
{
    char* close = findSequence(p + 3, m_end, "-->", 3);
    if (close == nullptr) {
        logError("Unclosed comment");
        return m_end;
    }
    return close + 3;
}

// The end of the markup that begins at q inside a DOCTYPE when it is a literal, a comment or a
// processing instruction (whose '<' and '>' are text, not markup): the position after it, the
// end of the text when it is not closed. Null for anything else.
char* XmlParser::skipDoctypeText(char* q)
{
    if (*q == '"' || *q == '\'') {
        char* close =
            static_cast<char*>(std::memchr(q + 1, *q, static_cast<size_t>(m_end - q - 1)));
        return close != nullptr ? close + 1 : m_end;
    }
    if (q[0] != '<') return nullptr;
    // The comparisons stop at the NUL that ends the text.
    if (q[1] == '!' && q[2] == '-' && q[3] == '-') {
        char* close = findSequence(q + 4, m_end, "-->", 3);
        return close != nullptr ? close + 3 : m_end;
    }
    if (q[1] == '?') {
        char* close = findSequence(q + 2, m_end, "?>", 2);
        return close != nullptr ? close + 2 : m_end;
    }
    return nullptr;
}

// p is at the '!' of "<!DOCTYPE". The declaration runs to the '>' that balances its '<',
// internal subset included; quoted literals, comments and processing instructions are passed
// over whole, so a '<' or '>' inside them neither opens nor closes anything. The declaration is
// kept only when it can be written back as it stands: the keyword is written in capitals (as
// XML spells it), and one that XML would not read (see DoctypeCheck) or that follows another
// one is dropped.
char* XmlParser::doctype(char* p)
{
    u64 depth = 1;
    char* q = p + 8;
    while (q < m_end) {
        if (char* after = skipDoctypeText(q)) {
            q = after;
            continue;
        }
        const char c = *q++;
        if (c == '<') {
            ++depth;
        } else if (c == '>' && --depth == 0) {
            break;
        }
    }
    if (depth != 0) {
        // An unbalanced declaration runs to the end of the text. It is not kept: written back
        // before the root, it would swallow the document when read again.
        logError("Failed to parse DTD");
        return q;
    }
    if (m_haveDoctype || !DoctypeCheck(p + 8, q).wellFormed()) {
        logError("Failed to parse DTD");
        return q;
    }
    m_haveDoctype = true;
    m_doctype.append("<!DOCTYPE");
    appendRange(m_doctype, p + 8, q);
    m_doctype.appendChar('\n');
    return q;
}

// p is at the '?' of "<?".
char* XmlParser::processingInstruction(char* p)
{
    char* q = p + 1;
    const bool declaration = startsWithNoCase(q, "xml") && is(q[3], kWhite);
    if (!declaration && !startsWithNoCase(q, "xml-stylesheet")) {
        // Any other instruction is kept whole with the doctype text; one without its end runs
        // to the end of the text and is dropped, like an unbalanced DOCTYPE. One whose target is
        // not a name, or is "xml" itself, or that holds characters XML does not allow cannot be
        // written back and is dropped too.
        char* close = findSequence(q, m_end, "?>", 2);
        if (close == nullptr) return m_end;
        char* target = q;
        while (target < close && !is(*target, kWhite))
            ++target;
        const u32 targetLength = static_cast<u32>(target - q);
        if (!xmlname::isName(q, targetLength) ||
            (targetLength == 3 && startsWithNoCase(q, "xml")) || !allXmlChars(q, close))
            return close + 2;
        m_doctype.appendChar('<');
        appendRange(m_doctype, p, close + 2);
        m_doctype.appendChar('\n');
        return close + 2;
    }
    char* nameEnd = scanTo(q, kTagEnd);
    std::string name(q, nameEnd);
    q = skipWhite(nameEnd);
    if (*q == '/') ++q;
    std::unique_ptr<TreeNode> node(TreeNode::createRoot(name.c_str()));
    q = const_cast<char*>(readPiAttributes(q, m_end, node.get()));
    if (declaration) {
        m_pendingDeclaration = std::move(node);
    } else {
        m_pendingProlog.push_back(std::move(node));
    }
    return q;
}

const char* XmlParser::readPiAttributes(const char* p, const char* end, TreeNode* node)
{
    p = skipWhite(p);
    if (*p == '>') return p + 1;
    while (p < end && *p != '>') {
        const char* nameStart = p;
        p = scanTo(p, kPiNameEnd);
        std::string name(nameStart, p);
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        // A leading '/' would be read as the instruction's own when written back.
        name.erase(0, name.find_first_not_of('/'));
        p = skipWhite(p);
        std::string value;
        if (*p == '=') {
            p = skipWhite(p + 1);
            if (*p == '"') ++p;
            if (*p == '\'') ++p;
            const char* valueStart = p;
            while (p < end && *p != '"' && *p != '\'' && *p != '\r' && *p != '\n')
                ++p;
            value.assign(valueStart, p);
            decodeFive(value);
            if (*p == '"') ++p;
            if (*p == '\'') ++p;
        }
        node->addAttribute(name.c_str(), value.c_str());
        p = skipWhite(p);
        while (*p == '?')
            p = skipWhite(p + 1);
    }
    return p < end ? p + 1 : p;
}

// p is at the '/' of "</". The name is not read: any closing tag closes the innermost element.
inline char* XmlParser::closingTag(char* p)
{
    if (m_progress != nullptr) {
        bool abort = false;
        m_progress->setAmountConsumed(static_cast<u32>(p - m_text), &abort);
    }
    char* q = scanTo(p, kCloseStop);
    if (*q == '>') {
        p = q + 1;
    } else {
        logError("Error in closing tag");
        if (m_log != nullptr)
            m_log->logData("error_tag", m_open.empty() ? "" : m_open.back().node->getTag());
        p = q;
    }
    if (!m_open.empty()) closeCurrent();
    return p;
}

// p is at the first byte of the tag name.
inline char* XmlParser::openingTag(char* p)
{
    char* name = p;
    bool stray = false;
    char* nameEnd = scanName(p, kTagEnd, kTagStray, stray);
    if (nameEnd >= m_end) return m_end;
    u32 nameLength = static_cast<u32>(nameEnd - name);
    if (stray) {
        nameLength = removeBytes(name, nameLength, "<");
        // "<<?x" or "<<!x" must not leave a name that would be written back as "<?x" or "<!x".
        while (nameLength != 0 && (*name == '?' || *name == '!')) {
            ++name;
            --nameLength;
        }
    }
    p = skipWhite(nameEnd);
    bool empty = false;
    if (*p == '/') {
        empty = true;
        ++p;
    }
    newElement(name, nameLength);
    p = attributes(skipWhite(p), empty);
    if (*p == '>') ++p;
    // Every byte of the start tag is behind us now: the tag can get its NUL.
    name[nameLength] = 0;
    if (empty) closeCurrent();
    return p;
}

inline char* XmlParser::attributes(char* p, bool& empty)
{
    m_records.clear();
    const bool replace = m_replaceDuplicates;
    while (*p != 0 && *p != '>') {
        char* name = p;
        bool stray = false;
        p = scanName(p, kAttrNameEnd, kAttrStray, stray);
        u32 nameLength = static_cast<u32>(p - name);
        if (stray) nameLength = removeBytes(name, nameLength, "\"'<");
        if (*p != '=') p = skipWhite(p);
        char* value = m_end;
        u32 valueLength = 0;
        if (*p == '=') {
            p = skipWhite(p + 1);
            char* w;
            bool needsNormalizing = false;
            if (*p == '"') {
                value = w = ++p;
                p = scanValue<'"'>(p, w, needsNormalizing, m_end);
            } else if (*p == '\'') {
                value = w = ++p;
                p = scanValue<'\''>(p, w, needsNormalizing, m_end);
            } else {
                value = w = p;
                p = scanValue<0>(p, w, needsNormalizing, m_end);
            }
            if (needsNormalizing) w = normalizeAttributeValue(value, w);
            valueLength = static_cast<u32>(w - value);
            if (*p == '"' || *p == '\'') ++p;
            value[valueLength] = 0;
        }
        if (nameLength != 0) {
            const u32 nameOffset = static_cast<u32>(name - m_text);
            if (replace) {
                for (size_t i = 0; i < m_records.size();) {
                    const AttributeSet::Record& r = m_records[i];
                    if (r.nameLength == nameLength &&
                        std::memcmp(m_text + r.nameOffset, name, nameLength) == 0)
                        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
                    else
                        ++i;
                }
            }
            m_records.push_back(
                {nameOffset, nameLength, static_cast<u32>(value - m_text), valueLength});
        }
        p = skipWhite(p);
        if (*p == '/') {
            empty = true;
            p = skipWhite(p + 1);
        }
    }
    if (!m_records.empty()) {
        const size_t n = m_records.size();
        auto* records =
            static_cast<AttributeSet::Record*>(m_arena->allocate(n * sizeof(AttributeSet::Record)));
        std::memcpy(records, m_records.data(), n * sizeof(AttributeSet::Record));
        AttributeSet* set = new (*m_arena) AttributeSet();
        ++m_uncounted;
        set->adoptBorrowed(records, static_cast<u32>(n), m_text);
        m_open.back().node->m_attributes = set;
    }
    return p;
}

// ---- Text

// p is inside an element, just past its start tag or some markup. Reads the run of text and
// CDATA sections up to the next other markup and returns the position just past that markup's
// '<' (or the end).
//
// Content that is written as CDATA is literal text, so a run that holds a section (or joins a
// content that does) has the references that content keeps decoded to characters (see
// xmlentities::decodeInPlace); any other run keeps them as written and decodes only the five
// entities.
inline char* XmlParser::textRun(char* p)
{
    char* first = skipWhiteInText(p);
    // The common case between elements: nothing but white space before the next markup.
    if (*first == '<' && !startsWith(first + 1, "![CDATA[")) return first + 1;
    if (first >= m_end) return m_end;
    TreeNode* node = m_open.back().node;
    // The output: with autoTrim the run starts at its first non-white byte; without it, it keeps
    // the leading white space, whose length is remembered for the join with earlier content.
    char* out = m_autoTrim ? first : p;
    const u32 leading = m_autoTrim ? 0 : static_cast<u32>(first - p);
    bool literal = node->m_cdata;
    bool cdata = false;
    char* r = out;
    char* w = out;
    char* trailingText; // where the last text segment begins in the output; null after CDATA
    for (;;) {
        trailingText = w;
        if (literal) {
            char* lt = static_cast<char*>(std::memchr(r, '<', static_cast<size_t>(m_end - r)));
            if (lt == nullptr) lt = m_end;
            w = xmlentities::decodeInPlace(r, lt, w);
            r = lt;
        } else {
            r = scanDecoding(r, w, kTextStop, AmpRule::KeepBeforeReference, m_end);
        }
        if (r >= m_end) {
            p = m_end;
            break;
        }
        if (!startsWith(r + 1, "![CDATA[")) {
            p = r + 1;
            break;
        }
        if (!literal) {
            // The run holds a section: it is literal text, and so is what was read of it.
            w = xmlentities::decodeInPlace(out, w, out);
            literal = true;
        }
        char* data = r + 9;
        char* close = findSequence(data, m_end, "]]>", 3);
        char* dataEnd = close != nullptr ? close : m_end;
        const size_t n = static_cast<size_t>(dataEnd - data);
        std::memmove(w, data, n);
        w += n;
        cdata = true;
        trailingText = nullptr;
        if (close == nullptr) {
            // A section without its end takes the rest of the text.
            p = m_end;
            break;
        }
        r = close + 3;
    }
    if (m_autoTrim && trailingText != nullptr)
        while (w > trailingText && is(w[-1], kWhite))
            --w;
    const u32 length = static_cast<u32>(w - out);
    // A run of nothing but white space adds nothing.
    if (!cdata && length <= leading) return p;
    // w lies in the run or on the '<' that ended it, both consumed.
    *w = 0;
    if (cdata && !node->m_cdata && node->m_content.len != 0) {
        // The earlier content joins a CDATA content: it becomes literal text too.
        TextSlot& content = node->m_content;
        content.makeOwned();
        char* text = content.ptr;
        content.len =
            static_cast<u32>(xmlentities::decodeInPlace(text, text + content.len, text) - text);
        text[content.len] = 0;
    }
    addRun(node, out, leading, length, cdata);
    return p;
}

inline void XmlParser::addRun(TreeNode* node, char* run, u32 leading, u32 length, bool cdata)
{
    if (cdata) node->m_cdata = 1;
    TextSlot& content = node->m_content;
    if (!content.exists()) {
        content.borrow(run, length);
        return;
    }
    // Runs separated by child elements: the earlier content, the white space before this run
    // (when it is kept), one space when there is text before it, then the run. The joined
    // content grows on the heap while the element is open and moves into the arena when it
    // closes (closeCurrent).
    if (leading != 0) content.append(run, leading);
    if (content.len != 0) content.append(" ", 1);
    content.append(run + leading, length - leading);
}

// ---- Elements

inline TreeNode* XmlParser::newElement(char* tag, u32 tagLength)
{
    TreeNode* parent = m_open.empty() ? nullptr : m_open.back().node;
    // The stacks get their slots first, so that nothing made below is left unreachable when
    // memory runs out.
    m_open.push_back({nullptr, 0});
    if (parent != nullptr) m_children.push_back(nullptr);
    TreeNode* node;
    if (parent == nullptr) {
        std::unique_ptr<TreeInfo> document(new TreeInfo());
        node = new (*m_arena)
            TreeNode(TreeNode::ParsedTag{}, tag, tagLength, document.get(), nullptr, 0);
        ++m_uncounted;
        document->setRoot(node);
        document.release();
    } else {
        // Its position among its siblings: the parent's child array is made from the scratch
        // stack in this order when the parent closes.
        const u32 index =
            static_cast<u32>(m_children.size() - 1 - m_open[m_open.size() - 2].firstChild);
        node = new (*m_arena)
            TreeNode(TreeNode::ParsedTag{}, tag, tagLength, parent->m_document, parent, index);
        ++m_uncounted;
        m_children.back() = node;
    }
    m_open.back() = {node, m_children.size()};
    return node;
}

inline void XmlParser::closeCurrent()
{
    const Frame frame = m_open.back();
    TreeNode* node = frame.node;
    const size_t count = m_children.size() - frame.firstChild;
    TextSlot& content = node->m_content;
    if (content.owned()) {
        // Joined runs: into the arena in one exact piece, so that the tree holds arena memory
        // only.
        char* text = static_cast<char*>(m_arena->allocate(static_cast<size_t>(content.len) + 1));
        std::memcpy(text, content.ptr, static_cast<size_t>(content.len) + 1);
        content.borrow(text, content.len);
    }
    if (count != 0) {
        // A text of at most 4 GiB cannot hold 2^31 elements, but the count field says no more.
        if (count > 0x7FFFFFF0u) throw std::bad_alloc();
        auto** slots = static_cast<TreeNode**>(m_arena->allocate(count * sizeof(TreeNode*)));
        TreeNode* const* children = m_children.data() + frame.firstChild;
        // The children got their positions as they were made.
        std::memcpy(slots, children, count * sizeof(TreeNode*));
        node->m_children = slots;
        node->m_numChildren = static_cast<u32>(count);
        m_children.resize(frame.firstChild);
    }
    m_open.pop_back();
    if (m_open.empty()) complete(node);
}

void XmlParser::complete(TreeNode* root)
{
    // The new root becomes the parser's result before anything below can fail, so that it is
    // never left unowned.
    if (m_completed != nullptr) {
        flushLive();
        delete m_completed;
    }
    m_completed = root;
    TreeInfo* document = root->m_document;
    if (m_pendingDeclaration) document->setDeclaration(std::move(m_pendingDeclaration));
    for (std::unique_ptr<TreeNode>& node : m_pendingProlog)
        document->getProlog().push_back(std::move(node));
    m_pendingProlog.clear();
    document->setDoctypeText(m_doctype.getString());
}

void XmlParser::finish()
{
    if (m_completed != nullptr)
        discardOpen();
    else
        while (!m_open.empty())
            closeCurrent();
    if (m_progress != nullptr) m_progress->consumeRemaining();
}

// Deletes the elements still open (and what they hold) without closing them: the open ones have
// no child arrays yet, their children wait on the scratch stack, each a complete subtree.
void XmlParser::discardOpen()
{
    if (m_open.empty()) return;
    flushLive();
    for (TreeNode* child : m_children)
        if (child != nullptr) child->m_parent = nullptr;
    for (TreeNode* child : m_children)
        delete child;
    m_children.clear();
    TreeNode* root = m_open.front().node;
    m_open.clear();
    delete root;
}

} // namespace varnock
