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

// Bytes that end a run copied as it stands: the five markup characters and NUL, and with a filter
// every byte of a multi-byte character too. In attribute values also tab, line feed and carriage
// return, which a reader would turn into spaces if they stood there as they are.
struct SpecialBytes {
    bool bytes[256] = {};
    bool ascii[256] = {};
    bool attributeBytes[256] = {};
    bool attributeAscii[256] = {};
    constexpr SpecialBytes()
    {
        for (unsigned char c : {'<', '>', '"', '\'', '&', '\0'})
            bytes[c] = ascii[c] = attributeBytes[c] = attributeAscii[c] = true;
        for (int c = 0x80; c < 0x100; ++c)
            ascii[c] = attributeAscii[c] = true;
        for (unsigned char c : {'\t', '\n', '\r'})
            attributeBytes[c] = attributeAscii[c] = true;
    }
};

constexpr SpecialBytes kSpecial;

const char* skipOrdinary(const char* p, const char* end, const bool* table)
{
    while (p < end && !table[static_cast<unsigned char>(*p)])
        ++p;
    return p;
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

// The character of the UTF-8 sequence at p and its length; 0 for a malformed sequence or a
// character XML does not allow.
u32 decodeUtf8(const char* p, const char* end, u32* codePoint)
{
    const int n =
        EncodingUtf8::decode(reinterpret_cast<const u8*>(p), static_cast<u32>(end - p), codePoint);
    return n > 0 && xmlentities::isXmlChar(*codePoint) ? static_cast<u32>(n) : 0;
}

// The character at p (a byte at or above 0x80) under a filter: as it stands when the filter
// lets it through, else as a reference; a malformed sequence's first byte as it stands. Returns
// the bytes used.
u32 writeNonAscii(XmlWriter& out, const char* p, const char* end, CharacterFilter& filter)
{
    u32 codePoint = 0;
    const u32 n = decodeUtf8(p, end, &codePoint);
    if (n == 0) {
        out.put(*p);
        return 1;
    }
    if (filter.writable(codePoint))
        out.put(p, n);
    else
        writeReference(out, codePoint);
    return n;
}

// The walk shared by the writers: runs of ordinary bytes are copied, markup characters become
// references, an '&' goes to amp(out, p, end) (which returns the bytes it used) and, with a
// filter, characters outside ASCII go through it. Stops at NUL.
template <class Ampersand>
void writeEscaped(XmlWriter& out, const char* text, u32 n, CharacterFilter* filter, bool attribute,
                  Ampersand amp)
{
    const bool* table =
        attribute ? (filter == nullptr ? kSpecial.attributeBytes : kSpecial.attributeAscii)
                  : (filter == nullptr ? kSpecial.bytes : kSpecial.ascii);
    const char* p = text;
    const char* end = text + n;
    while (p < end) {
        const char* stop = skipOrdinary(p, end, table);
        out.put(p, static_cast<size_t>(stop - p));
        p = stop;
        if (p == end || *p == '\0') return;
        if (*p == '&')
            p += amp(out, p, end);
        else if (static_cast<unsigned char>(*p) >= 0x80)
            p += writeNonAscii(out, p, end, *filter);
        else if (*p == '\t' || *p == '\n' || *p == '\r')
            writeReference(out, static_cast<unsigned char>(*p++));
        else
            writeMarkupChar(out, *p++);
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

// The first "]]>" in [p, end), or null.
const char* findTerminator(const char* p, const char* end)
{
    while (end - p >= 3) {
        p = static_cast<const char*>(std::memchr(p, ']', static_cast<size_t>(end - p - 2)));
        if (p == nullptr) return nullptr;
        if (p[1] == ']' && p[2] == '>') return p;
        ++p;
    }
    return nullptr;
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
    out.literal("<![CDATA[");
    if (filter == nullptr) {
        while (const char* hit = findTerminator(p, end)) {
            // "]]>" leaves as "]]" at the end of this section and ">" at the start of the next.
            out.put(p, static_cast<size_t>(hit + 2 - p));
            out.literal("]]><![CDATA[");
            p = hit + 2;
        }
        out.put(p, static_cast<size_t>(end - p));
        out.literal("]]>");
        return;
    }
    // With a filter, byte by byte: a character it refuses goes as a reference between sections.
    const char* run = p;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ']' && end - p >= 3 && p[1] == ']' && p[2] == '>') {
            out.put(run, static_cast<size_t>(p + 2 - run));
            out.literal("]]><![CDATA[");
            p += 2;
            run = p;
            continue;
        }
        u32 codePoint = 0;
        const u32 length = c >= 0x80 ? decodeUtf8(p, end, &codePoint) : 0;
        if (length != 0 && !filter->writable(codePoint)) {
            out.put(run, static_cast<size_t>(p - run));
            out.literal("]]>");
            writeReference(out, codePoint);
            out.literal("<![CDATA[");
            p += length;
            run = p;
            continue;
        }
        p += length != 0 ? length : 1;
    }
    out.put(run, static_cast<size_t>(end - run));
    out.literal("]]>");
}

} // namespace xmlescape
} // namespace varnock
