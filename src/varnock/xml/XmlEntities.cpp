#include <varnock/xml/XmlEntities.h>

#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/EncodingUtf8.h>

#include <cstring>

namespace varnock {
namespace xmlentities {

namespace {

struct Entity {
    const char* name;
    u32 codePoint;
    // Part of the set an ampersand may begin and still be written unescaped; the others are only
    // decoded.
    bool kept;
};

// The names a stored "&name;" may use: the five XML entities, the HTML 2 Latin-1 names and
// the spellings of them that older documents use (the case of the first letter decides between
// the capital and the small letter); then further HTML names that the decoder also reads.
const Entity kEntities[] = {
    {"amp", '&', true},      {"apos", '\'', true},    {"gt", '>', true},
    {"lt", '<', true},       {"quot", '"', true},     {"AElig", 198, true},
    {"Aacute", 193, true},   {"Acirc", 194, true},    {"Aelig", 198, true},
    {"Agrave", 192, true},   {"Aring", 197, true},    {"Atilde", 195, true},
    {"Auml", 196, true},     {"Ccedil", 199, true},   {"Cedil", 184, true},
    {"Cent", 162, true},     {"Copy", 169, true},     {"Curren", 164, true},
    {"ETH", 208, true},      {"Eacute", 201, true},   {"Ecirc", 202, true},
    {"Egrave", 200, true},   {"Eth", 208, true},      {"Euml", 203, true},
    {"Iacute", 205, true},   {"Icirc", 206, true},    {"Iexcl", 161, true},
    {"Igrave", 204, true},   {"Iquest", 191, true},   {"Iuml", 207, true},
    {"OElig", 338, true},    {"Oacute", 211, true},   {"Ocirc", 212, true},
    {"Oelig", 338, true},    {"Ograve", 210, true},   {"Ordf", 170, true},
    {"Ordm", 186, true},     {"Oslash", 216, true},   {"Otilde", 213, true},
    {"Ouml", 214, true},     {"THORN", 222, true},    {"Thorn", 222, true},
    {"Uacute", 218, true},   {"Ucirc", 219, true},    {"Ugrave", 217, true},
    {"Uml", 168, true},      {"Utilde", 360, true},   {"Uuml", 220, true},
    {"Yacute", 221, true},   {"Yen", 165, true},      {"Yuml", 376, true},
    {"aElig", 230, true},    {"aacute", 225, true},   {"acirc", 226, true},
    {"acute", 180, true},    {"aelig", 230, true},    {"agrave", 224, true},
    {"aring", 229, true},    {"atilde", 227, true},   {"auml", 228, true},
    {"brkbar", 166, true},   {"bull", 8226, true},    {"ccedil", 231, true},
    {"cedil", 184, true},    {"cent", 162, true},     {"copy", 169, true},
    {"curren", 164, true},   {"deg", 176, true},      {"divide", 247, true},
    {"eTH", 240, true},      {"eacute", 233, true},   {"ecirc", 234, true},
    {"egrave", 232, true},   {"eth", 240, true},      {"euml", 235, true},
    {"frac12", 189, true},   {"frac14", 188, true},   {"frac34", 190, true},
    {"hibar", 175, true},    {"iacute", 237, true},   {"icirc", 238, true},
    {"iexcl", 161, true},    {"igrave", 236, true},   {"iquest", 191, true},
    {"iuml", 239, true},     {"micro", 181, true},    {"middot", 183, true},
    {"nbsp", 160, true},     {"not", 172, true},      {"ntilde", 241, true},
    {"oElig", 339, true},    {"oacute", 243, true},   {"ocirc", 244, true},
    {"oelig", 339, true},    {"ograve", 242, true},   {"ordf", 170, true},
    {"ordm", 186, true},     {"oslash", 248, true},   {"otilde", 245, true},
    {"ouml", 246, true},     {"para", 182, true},     {"plusmn", 177, true},
    {"pound", 163, true},    {"raquo", 187, true},    {"reg", 174, true},
    {"sect", 167, true},     {"shy", 173, true},      {"sup1", 185, true},
    {"sup2", 178, true},     {"sup3", 179, true},     {"szlig", 223, true},
    {"tHORN", 254, true},    {"thorn", 254, true},    {"uacute", 250, true},
    {"ucirc", 251, true},    {"ugrave", 249, true},   {"uml", 168, true},
    {"utilde", 361, true},   {"uuml", 252, true},     {"yacute", 253, true},
    {"yen", 165, true},      {"yuml", 255, true},     {"Ntilde", 209, false},
    {"times", 215, false},   {"laquo", 171, false},   {"macr", 175, false},
    {"brvbar", 166, false},  {"trade", 8482, false},  {"euro", 8364, false},
    {"Scaron", 352, false},  {"scaron", 353, false},  {"circ", 710, false},
    {"tilde", 732, false},   {"ndash", 8211, false},  {"mdash", 8212, false},
    {"lsquo", 8216, false},  {"rsquo", 8217, false},  {"sbquo", 8218, false},
    {"ldquo", 8220, false},  {"rdquo", 8221, false},  {"bdquo", 8222, false},
    {"dagger", 8224, false}, {"Dagger", 8225, false}, {"hellip", 8230, false},
    {"permil", 8240, false}, {"lsaquo", 8249, false}, {"rsaquo", 8250, false},
    {"ensp", 8194, false},   {"emsp", 8195, false},   {"thinsp", 8201, false},
    {"zwnj", 8204, false},   {"zwj", 8205, false},    {"lrm", 8206, false},
    {"rlm", 8207, false},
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
    const char* name = p + 1;
    u32 n = 0;
    while (n <= kMaxName && name + n < end && isLetter(name[n]))
        ++n;
    if (n == 0 || n > kMaxName || name + n >= end || name[n] != ';') return 0;
    const Entity* e = lookup(name, n);
    if (e == nullptr || !e->kept) return 0;
    *codePoint = e->codePoint;
    *predefined = e->codePoint < 0x80;
    return n + 2;
}

namespace {

// Writes the UTF-8 form of c at out; returns the number of bytes (1 to 4).
u32 encodeUtf8(u32 c, char* out)
{
    return static_cast<u32>(EncodingUtf8::encode(c, reinterpret_cast<u8*>(out)));
}

// The reference at p (an '&') that the decoders replace: its length and character, or 0.
u32 readDecodable(const char* p, const char* end, u32* value)
{
    u32 length = readDigits(p, end, value);
    if (length != 0) {
        if (p + length < end && p[length] == ';') ++length;
        return isXmlChar(*value) ? length : 0;
    }
    u32 n = 0;
    while (n <= kMaxName && p + 1 + n < end && isLetter(p[1 + n]))
        ++n;
    if (n == 0 || n > kMaxName || p + 1 + n >= end || p[1 + n] != ';') return 0;
    const Entity* e = lookup(p + 1, n);
    if (e == nullptr) return 0;
    *value = e->codePoint;
    return n + 2;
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
    StringBuffer copy(text, n);
    char* begin = copy.pCharAt(0);
    char* end = decodeInPlace(begin, begin + n, begin);
    out.appendN(begin, static_cast<int>(end - begin));
}

} // namespace xmlentities
} // namespace varnock
