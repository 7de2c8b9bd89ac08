#include <varnock/xml/XmlEscape.h>

#include <varnock/text/EncodingUtf8.h>
#include <varnock/xml/CharacterFilter.h>
#include <varnock/xml/XmlEntities.h>
#include <varnock/xml/XmlWriter.h>

#include <cstring>
#include <initializer_list>

namespace varnock {
namespace xmlescape {

namespace {

// Bytes that end a run copied as it stands: the five markup characters (in CDATA sections ']'
// instead), NUL, the control characters XML does not allow and every byte of a multi-byte
// character. In attribute values also tab, line feed and carriage return, which a reader would
// turn into spaces if they stood there as they are.
struct SpecialBytes {
    bool content[256] = {};
    bool attribute[256] = {};
    bool cdata[256] = {}; // ']' instead of the markup characters
    constexpr SpecialBytes()
    {
        for (unsigned char c : {'<', '>', '"', '\'', '&'})
            content[c] = attribute[c] = true;
        cdata[static_cast<unsigned char>(']')] = true;
        for (int c = 0; c < 0x20; ++c)
            content[c] = attribute[c] = cdata[c] = c != '\t' && c != '\n' && c != '\r';
        for (int c = 0x80; c < 0x100; ++c)
            content[c] = attribute[c] = cdata[c] = true;
        for (unsigned char c : {'\t', '\n', '\r'})
            attribute[c] = true;
    }
};

constexpr SpecialBytes kSpecial;

// Written for what XML cannot carry at all: a control character other than tab, line feed and
// carriage return, U+FFFE, U+FFFF, and a byte that is not part of a well-formed UTF-8 sequence.
constexpr u32 kReplacement = 0xFFFD;
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// The first byte at or after p that the table names, where, with passUtf8, a well-formed UTF-8
// sequence of a character XML allows counts as ordinary, so that text outside ASCII is copied in
// runs too.
const char* skipOrdinary(const char* p, const char* end, const bool* table, bool passUtf8)
{
    for (;;) {
        while (p < end && !table[static_cast<unsigned char>(*p)])
            ++p;
        if (p == end || !passUtf8 || static_cast<unsigned char>(*p) < 0x80) return p;
        u32 codePoint = 0;
        const int n = EncodingUtf8::decodeInline(reinterpret_cast<const u8*>(p),
                                                 static_cast<u32>(end - p), &codePoint);
        if (n <= 0 || !xmlentities::isXmlChar(codePoint)) return p;
        p += n;
    }
}

void writeMarkupChar(XmlWriter& out, char c)
{
    switch (c) {
    case '<':
        out.literal("&lt;");
        break;
    case '>':
        out.literal("&gt;");
        break;
    case '"':
        out.literal("&quot;");
        break;
    default:
        out.literal("&apos;");
        break;
    }
}

void writeReference(XmlWriter& out, u32 codePoint)
{
    out.literal("&#");
    out.putDecimal(codePoint);
    out.put(';');
}

// The character at p, a control byte or a byte at or above 0x80: its length and *codePoint, with
// *allowed telling whether XML can carry it. A byte that is not part of a well-formed sequence
// counts as a character of its own (so a malformed sequence is replaced byte by byte).
u32 readCharacter(const char* p, const char* end, u32* codePoint, bool* allowed)
{
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
        *codePoint = c;
        *allowed = xmlentities::isXmlChar(c);
        return 1;
    }
    const int n =
        EncodingUtf8::decode(reinterpret_cast<const u8*>(p), static_cast<u32>(end - p), codePoint);
    *allowed = n > 0 && xmlentities::isXmlChar(*codePoint);
    return n > 0 ? static_cast<u32>(n) : 1;
}

// Whether the character can be written as its bytes: always without a filter, else when the
// filter lets it through.
bool writableAsItStands(u32 codePoint, CharacterFilter* filter)
{
    return codePoint < 0x80 || filter == nullptr || filter->writable(codePoint);
}

// The character at p (a control byte or a byte at or above 0x80) outside CDATA: as it stands
// when that may be written, else as a reference; what XML cannot carry as the replacement
// character. Returns the bytes used.
u32 writeSpecialCharacter(XmlWriter& out, const char* p, const char* end, CharacterFilter* filter)
{
    u32 codePoint = 0;
    bool allowed = false;
    const u32 n = readCharacter(p, end, &codePoint, &allowed);
    if (!allowed) {
        if (writableAsItStands(kReplacement, filter))
            out.literal(kReplacementUtf8);
        else
            writeReference(out, kReplacement);
    } else if (writableAsItStands(codePoint, filter)) {
        out.put(p, n);
    } else {
        writeReference(out, codePoint);
    }
    return n;
}

// The walk shared by the writers: runs of ordinary bytes are copied, markup characters become
// references, an '&' goes to amp(out, p, end) (which returns the bytes it used), tab, line feed
// and carriage return in attribute values become references, and other characters go through
// writeSpecialCharacter. Stops at NUL.
template <class Ampersand>
void writeEscaped(XmlWriter& out, const char* text, u32 n, CharacterFilter* filter, bool attribute,
                  Ampersand amp)
{
    const bool* table = attribute ? kSpecial.attribute : kSpecial.content;
    const char* p = text;
    const char* end = text + n;
    while (p < end) {
        const char* stop = skipOrdinary(p, end, table, filter == nullptr);
        out.put(p, static_cast<size_t>(stop - p));
        p = stop;
        if (p == end || *p == '\0') return;
        const char c = *p;
        if (c == '&')
            p += amp(out, p, end);
        else if (c == '<' || c == '>' || c == '"' || c == '\'')
            writeMarkupChar(out, *p++);
        else if (c == '\t' || c == '\n' || c == '\r')
            writeReference(out, static_cast<unsigned char>(*p++));
        else
            p += writeSpecialCharacter(out, p, end, filter);
    }
}

// An '&' that begins a character reference is kept with it, and so is an "&amp;" right before
// one (the escaped form of an ampersand that would otherwise read as such a reference); any
// other '&' becomes "&amp;".
u32 keepCharRef(XmlWriter& out, const char* p, const char* end)
{
    u32 codePoint = 0;
    u32 n = xmlentities::readCharRef(p, end, &codePoint);
    if (n == 0 && end - p >= 5 && std::memcmp(p, "&amp;", 5) == 0 &&
        xmlentities::readCharRef(p + 4, end, &codePoint) != 0)
        n = 5;
    if (n != 0) {
        out.put(p, n);
        return n;
    }
    out.literal("&amp;");
    return 1;
}

// Content keeps character references and known entity names; an HTML name, which XML does not
// define, is written as the character reference of its character.
u32 keepReference(XmlWriter& out, const char* p, const char* end)
{
    u32 codePoint = 0;
    bool predefined = false;
    const u32 n = xmlentities::readKnownEntity(p, end, &codePoint, &predefined);
    if (n == 0) return keepCharRef(out, p, end);
    if (predefined)
        out.put(p, n);
    else
        writeReference(out, codePoint);
    return n;
}

} // namespace

void writeContent(XmlWriter& out, const char* text, u32 n, CharacterFilter* filter)
{
    writeEscaped(out, text, n, filter, false, keepReference);
}

void writeAttributeValue(XmlWriter& out, const char* text, u32 n, CharacterFilter* filter)
{
    writeEscaped(out, text, n, filter, true, keepCharRef);
}

void writeCdata(XmlWriter& out, const char* text, u32 n, CharacterFilter* filter)
{
    const void* nul = std::memchr(text, 0, n);
    const char* end = nul != nullptr ? static_cast<const char*>(nul) : text + n;
    const char* p = text;
    const char* run = p;
    out.literal("<![CDATA[");
    // Through the special bytes: a section is split at "]]>", a character that must be written
    // otherwise goes between two sections as a reference.
    while (p < end) {
        p = skipOrdinary(p, end, kSpecial.cdata, filter == nullptr);
        if (p == end) break;
        if (*p == ']') {
            if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
                // "]]>" leaves as "]]" at the end of this section and ">" at the start of the
                // next.
                out.put(run, static_cast<size_t>(p + 2 - run));
                out.literal("]]><![CDATA[");
                p += 2;
                run = p;
            } else {
                ++p;
            }
            continue;
        }
        // A control byte or a byte of a multi-byte character.
        u32 codePoint = 0;
        bool allowed = false;
        const u32 length = readCharacter(p, end, &codePoint, &allowed);
        if (allowed && writableAsItStands(codePoint, filter)) {
            p += length;
            continue;
        }
        if (!allowed) codePoint = kReplacement;
        out.put(run, static_cast<size_t>(p - run));
        if (writableAsItStands(codePoint, filter)) {
            out.literal(kReplacementUtf8);
        } else {
            out.literal("]]>");
            writeReference(out, codePoint);
            out.literal("<![CDATA[");
        }
        p += length;
        run = p;
    }
    out.put(run, static_cast<size_t>(end - run));
    out.literal("]]>");
}

} // namespace xmlescape
} // namespace varnock
