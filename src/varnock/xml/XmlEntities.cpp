#include <varnock/xml/XmlEntities.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/EncodingUtf8.h>

#include <cstring>

namespace varnock {
namespace xmlentities {

namespace {

// What an entry of the table is for.
enum : u8 {
    // An ampersand before the name followed by ';' may stay unescaped when written.
    kKept = 1,
    // DecodeEntities turns the name into its character.
    kDecoded = 2,
    // DecodeEntities turns the name into a plain blank (the no-break space and the spacing and
    // direction marks, which its callers want as ordinary word separators).
    kBlank = 4,
};

struct Entity {
    const char* name;
    u32 codePoint;
    u8 uses;
};

// The kept names, which a stored "&name;" may use: the five XML entities, the HTML 2 Latin-1
// names and the spellings of them that older documents use (the case of the first letter decides
// between the capital and the small letter); the parser's decoding of literal text reads these.
// Then further HTML names that only DecodeEntities reads, which takes the HTML 4 Latin-1 names,
// the names of the Windows-1252 characters and the spacing marks.
const Entity kEntities[] = {
    {"amp", '&', kKept | kDecoded},
    {"apos", '\'', kKept | kDecoded},
    {"gt", '>', kKept | kDecoded},
    {"lt", '<', kKept | kDecoded},
    {"quot", '"', kKept | kDecoded},
    {"AElig", 198, kKept | kDecoded},
    {"Aacute", 193, kKept | kDecoded},
    {"Acirc", 194, kKept | kDecoded},
    {"Aelig", 198, kKept},
    {"Agrave", 192, kKept | kDecoded},
    {"Aring", 197, kKept | kDecoded},
    {"Atilde", 195, kKept | kDecoded},
    {"Auml", 196, kKept | kDecoded},
    {"Ccedil", 199, kKept | kDecoded},
    {"Cedil", 184, kKept},
    {"Cent", 162, kKept},
    {"Copy", 169, kKept},
    {"Curren", 164, kKept},
    {"ETH", 208, kKept | kDecoded},
    {"Eacute", 201, kKept | kDecoded},
    {"Ecirc", 202, kKept | kDecoded},
    {"Egrave", 200, kKept | kDecoded},
    {"Eth", 208, kKept},
    {"Euml", 203, kKept | kDecoded},
    {"Iacute", 205, kKept | kDecoded},
    {"Icirc", 206, kKept | kDecoded},
    {"Iexcl", 161, kKept},
    {"Igrave", 204, kKept | kDecoded},
    {"Iquest", 191, kKept},
    {"Iuml", 207, kKept | kDecoded},
    {"OElig", 338, kKept | kDecoded},
    {"Oacute", 211, kKept | kDecoded},
    {"Ocirc", 212, kKept | kDecoded},
    {"Oelig", 338, kKept},
    {"Ograve", 210, kKept | kDecoded},
    {"Ordf", 170, kKept},
    {"Ordm", 186, kKept},
    {"Oslash", 216, kKept | kDecoded},
    {"Otilde", 213, kKept | kDecoded},
    {"Ouml", 214, kKept | kDecoded},
    {"THORN", 222, kKept | kDecoded},
    {"Thorn", 222, kKept},
    {"Uacute", 218, kKept | kDecoded},
    {"Ucirc", 219, kKept | kDecoded},
    {"Ugrave", 217, kKept | kDecoded},
    {"Uml", 168, kKept},
    {"Utilde", 360, kKept},
    {"Uuml", 220, kKept | kDecoded},
    {"Yacute", 221, kKept | kDecoded},
    {"Yen", 165, kKept},
    {"Yuml", 376, kKept | kDecoded},
    {"aElig", 230, kKept},
    {"aacute", 225, kKept | kDecoded},
    {"acirc", 226, kKept | kDecoded},
    {"acute", 180, kKept | kDecoded},
    {"aelig", 230, kKept | kDecoded},
    {"agrave", 224, kKept | kDecoded},
    {"aring", 229, kKept | kDecoded},
    {"atilde", 227, kKept | kDecoded},
    {"auml", 228, kKept | kDecoded},
    {"brkbar", 166, kKept},
    {"bull", 8226, kKept},
    {"ccedil", 231, kKept | kDecoded},
    {"cedil", 184, kKept | kDecoded},
    {"cent", 162, kKept | kDecoded},
    {"copy", 169, kKept | kDecoded},
    {"curren", 164, kKept | kDecoded},
    {"deg", 176, kKept | kDecoded},
    {"divide", 247, kKept | kDecoded},
    {"eTH", 240, kKept},
    {"eacute", 233, kKept | kDecoded},
    {"ecirc", 234, kKept | kDecoded},
    {"egrave", 232, kKept | kDecoded},
    {"eth", 240, kKept | kDecoded},
    {"euml", 235, kKept | kDecoded},
    {"frac12", 189, kKept | kDecoded},
    {"frac14", 188, kKept | kDecoded},
    {"frac34", 190, kKept | kDecoded},
    {"hibar", 175, kKept},
    {"iacute", 237, kKept | kDecoded},
    {"icirc", 238, kKept | kDecoded},
    {"iexcl", 161, kKept | kDecoded},
    {"igrave", 236, kKept | kDecoded},
    {"iquest", 191, kKept | kDecoded},
    {"iuml", 239, kKept | kDecoded},
    {"micro", 181, kKept | kDecoded},
    {"middot", 183, kKept | kDecoded},
    {"nbsp", 160, kKept | kBlank},
    {"not", 172, kKept | kDecoded},
    {"ntilde", 241, kKept | kDecoded},
    {"oElig", 339, kKept},
    {"oacute", 243, kKept | kDecoded},
    {"ocirc", 244, kKept | kDecoded},
    {"oelig", 339, kKept | kDecoded},
    {"ograve", 242, kKept | kDecoded},
    {"ordf", 170, kKept | kDecoded},
    {"ordm", 186, kKept | kDecoded},
    {"oslash", 248, kKept | kDecoded},
    {"otilde", 245, kKept | kDecoded},
    {"ouml", 246, kKept | kDecoded},
    {"para", 182, kKept | kDecoded},
    {"plusmn", 177, kKept | kDecoded},
    {"pound", 163, kKept | kDecoded},
    {"raquo", 187, kKept | kDecoded},
    {"reg", 174, kKept | kDecoded},
    {"sect", 167, kKept | kDecoded},
    {"shy", 173, kKept | kDecoded},
    {"sup1", 185, kKept | kDecoded},
    {"sup2", 178, kKept | kDecoded},
    {"sup3", 179, kKept | kDecoded},
    {"szlig", 223, kKept | kDecoded},
    {"tHORN", 254, kKept},
    {"thorn", 254, kKept | kDecoded},
    {"uacute", 250, kKept | kDecoded},
    {"ucirc", 251, kKept | kDecoded},
    {"ugrave", 249, kKept | kDecoded},
    {"uml", 168, kKept | kDecoded},
    {"utilde", 361, kKept},
    {"uuml", 252, kKept | kDecoded},
    {"yacute", 253, kKept | kDecoded},
    {"yen", 165, kKept | kDecoded},
    {"yuml", 255, kKept | kDecoded},
    {"Ntilde", 209, kDecoded},
    {"times", 215, kDecoded},
    {"laquo", 171, kDecoded},
    {"macr", 175, kDecoded},
    {"brvbar", 166, kDecoded},
    {"trade", 8482, kDecoded},
    {"euro", 8364, kDecoded},
    {"Scaron", 352, kDecoded},
    {"scaron", 353, kDecoded},
    {"circ", 710, kDecoded},
    {"tilde", 732, kDecoded},
    {"ndash", 8211, kDecoded},
    {"mdash", 8212, kDecoded},
    {"lsquo", 8216, kDecoded},
    {"rsquo", 8217, kDecoded},
    {"sbquo", 8218, kDecoded},
    {"ldquo", 8220, kDecoded},
    {"rdquo", 8221, kDecoded},
    {"bdquo", 8222, kDecoded},
    {"dagger", 8224, kDecoded},
    {"Dagger", 8225, kDecoded},
    {"hellip", 8230, kDecoded},
    {"permil", 8240, kDecoded},
    {"lsaquo", 8249, kDecoded},
    {"rsaquo", 8250, kDecoded},
    {"ensp", 8194, kBlank},
    {"emsp", 8195, kBlank},
    {"thinsp", 8201, kBlank},
    {"zwnj", 8204, kBlank},
    {"zwj", 8205, kBlank},
    {"lrm", 8206, kBlank},
    {"rlm", 8207, kBlank},
};

// Longest name in the table.
constexpr u32 kMaxName = 6;
// A numeric reference's value stops growing here while its digits are read.
constexpr u32 kValueCap = 0x110000;

const Entity* lookup(const char* name, u32 n)
{
    for (const Entity& e : kEntities)
        if (std::strlen(e.name) == n && std::memcmp(e.name, name, n) == 0) return &e;
    return nullptr;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "&#" digits or "&#x" hex digits at p; returns the length up to (not including) a ';',
// with *value saturated at kValueCap, or 0 when there are no digits.
u32 readDigits(const char* p, const char* end, u32* value)
{
    if (end - p < 3 || p[1] != '#') return 0;
    const bool hex = p[2] == 'x' || p[2] == 'X';
    const char* q = p + (hex ? 3 : 2);
    const char* digits = q;
    u32 v = 0;
    for (; q < end; ++q) {
        const int d = hex ? hexValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
        if (d < 0) break;
        v = v * (hex ? 16 : 10) + static_cast<u32>(d);
        if (v > kValueCap) v = kValueCap;
    }
    if (q == digits) return 0;
    *value = v;
    return static_cast<u32>(q - p);
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The table entry named at p (an '&') and followed by ';', or null; *length is the reference's
// length counting the '&' and the ';'.
const Entity* readName(const char* p, const char* end, u32* length)
{
    u32 n = 0;
    while (n <= kMaxName && p + 1 + n < end && isLetter(p[1 + n]))
        ++n;
    if (n == 0 || n > kMaxName || p + 1 + n >= end || p[1 + n] != ';') return nullptr;
    *length = n + 2;
    return lookup(p + 1, n);
}

} // namespace

bool isXmlChar(u32 c)
{
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (c <= 0xD7FF) return true;
    if (c < 0xE000) return false;
    if (c <= 0xFFFD) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

u32 readCharRef(const char* p, const char* end, u32* codePoint)
{
    u32 value = 0;
    const u32 n = readDigits(p, end, &value);
    if (n == 0 || p + n >= end || p[n] != ';' || !isXmlChar(value)) return 0;
    *codePoint = value;
    return n + 1;
}

u32 readKnownEntity(const char* p, const char* end, u32* codePoint, bool* predefined)
{
    u32 length = 0;
    const Entity* e = readName(p, end, &length);
    if (e == nullptr || (e->uses & kKept) == 0) return 0;
    *codePoint = e->codePoint;
    *predefined = e->codePoint < 0x80;
    return length;
}

namespace {

// Writes the UTF-8 form of c at out; returns the number of bytes (1 to 4).
u32 encodeUtf8(u32 c, char* out)
{
    return static_cast<u32>(EncodingUtf8::encode(c, reinterpret_cast<u8*>(out)));
}

// The reference at p (an '&') that the parser's decoding of literal text replaces: one that the
// serializer keeps as a reference in content (a complete character reference to a character XML
// allows, or a kept name followed by ';'), so that text means the same whether it is written as
// content or in a CDATA section. Its length and character, or 0.
u32 readDecodable(const char* p, const char* end, u32* value)
{
    if (const u32 length = readCharRef(p, end, value)) return length;
    bool predefined = false;
    return readKnownEntity(p, end, value, &predefined);
}

// The spacing and direction marks, which DecodeEntities writes as blanks also when they come as
// numeric references.
bool isBlankMark(u32 c)
{
    return c == 0x2002 || c == 0x2003 || c == 0x2009 || (c >= 0x200C && c <= 0x200F);
}

// Appends the character of a numeric reference as DecodeEntities reads it. The values of one
// byte are characters of Windows-1252, as in HTML, so that "&#150;" is the en dash; a byte that
// code page leaves undefined stands for itself.
void appendNumericForText(u32 value, StringBuffer& out)
{
    if (isBlankMark(value)) {
        out.appendChar(' ');
        return;
    }
    if (value >= 0x80 && value <= 0x9F) {
        const u8 byte = static_cast<u8>(value);
        DataBuffer converted;
        EncodingConvert converter;
        converter.convert(codepage::kWindows1252, codepage::kUtf8, &byte, 1, converted);
        if (converted.getSize() != 0) {
            out.appendN(reinterpret_cast<const char*>(converted.getData2()),
                        static_cast<int>(converted.getSize()));
            return;
        }
    }
    char utf8[4];
    out.appendN(utf8, static_cast<int>(encodeUtf8(value, utf8)));
}

} // namespace

char* decodeInPlace(char* src, char* end, char* dst)
{
    while (src < end) {
        char* amp = static_cast<char*>(std::memchr(src, '&', static_cast<size_t>(end - src)));
        char* stop = amp != nullptr ? amp : end;
        if (dst != src) std::memmove(dst, src, static_cast<size_t>(stop - src));
        dst += stop - src;
        src = stop;
        if (amp == nullptr) break;
        u32 value = 0;
        const u32 length = readDecodable(src, end, &value);
        if (length == 0) {
            *dst++ = *src++;
            continue;
        }
        // A reference is never shorter than its UTF-8 form, so dst stays at or behind src.
        dst += encodeUtf8(value, dst);
        src += length;
    }
    return dst;
}

void decodeToUtf8(const char* text, u32 n, StringBuffer& out)
{
    const char* p = text;
    const char* end = text + n;
    while (p < end) {
        const char* amp =
            static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
        const char* stop = amp != nullptr ? amp : end;
        out.appendN(p, static_cast<int>(stop - p));
        p = stop;
        if (amp == nullptr) break;
        u32 value = 0;
        u32 length = readDigits(p, end, &value);
        if (length != 0) {
            // A value of 0, a surrogate or one beyond Unicode names no character: kept as written.
            if (value != 0 && value < 0x110000 && (value < 0xD800 || value > 0xDFFF)) {
                if (p + length < end && p[length] == ';') ++length;
                appendNumericForText(value, out);
                p += length;
                continue;
            }
        } else if (const Entity* e = readName(p, end, &length)) {
            if ((e->uses & (kDecoded | kBlank)) != 0) {
                char utf8[4];
                if ((e->uses & kBlank) != 0)
                    out.appendChar(' ');
                else
                    out.appendN(utf8, static_cast<int>(encodeUtf8(e->codePoint, utf8)));
                p += length;
                continue;
            }
        }
        out.appendChar('&');
        ++p;
    }
}

} // namespace xmlentities
} // namespace varnock
