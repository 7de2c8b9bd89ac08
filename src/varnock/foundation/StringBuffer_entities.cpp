// StringBuffer: XML and HTML escaping and entity decoding.
//
// Entity decoding is one left-to-right pass: each "&" either starts a reference that is replaced by
// its byte, or is copied; the bytes a reference produced are never examined again, so text that was
// escaped once comes back exactly once ("&amp;lt;" gives "&lt;", not "<"). A numeric reference is
// read whole, all its digits and then its ";" when one follows; nothing after it is swallowed.

#include <varnock/foundation/DataBuffer.h>

#include <varnock/foundation/StringBuffer.h>

#include <cstring>

namespace varnock {

namespace {

// Above every Unicode scalar value; numeric references saturate here while their digits are read.
constexpr u32 kRefValueCap = 0x110000;
// Longest entity name either table holds, with room to spare.
constexpr size_t kMaxEntityName = 10;

struct NamedEntity {
    const char* name;
    u8 byte;
};

// Named entities decoded to one Windows-1252 byte (names are case-sensitive).
const NamedEntity kNamedEntities[] = {
    {"lt", 0x3C},     {"gt", 0x3E},     {"amp", 0x26},    {"quot", 0x22},   {"apos", 0x27},
    {"nbsp", 0x20},   {"iexcl", 0xA1},  {"curren", 0xA4}, {"cent", 0xA2},   {"pound", 0xA3},
    {"yen", 0xA5},    {"brvbar", 0xA6}, {"sect", 0xA7},   {"uml", 0xA8},    {"copy", 0xA9},
    {"ordf", 0xAA},   {"laquo", 0xAB},  {"not", 0xAC},    {"shy", 0xAD},    {"reg", 0xAE},
    {"trade", 0x99},  {"macr", 0xAF},   {"deg", 0xB0},    {"plusmn", 0xB1}, {"sup2", 0xB2},
    {"sup3", 0xB3},   {"acute", 0xB4},  {"micro", 0xB5},  {"para", 0xB6},   {"middot", 0xB7},
    {"cedil", 0xB8},  {"sup1", 0xB9},   {"ordm", 0xBA},   {"raquo", 0xBB},  {"frac14", 0xBC},
    {"frac12", 0xBD}, {"frac34", 0xBE}, {"iquest", 0xBF}, {"times", 0xD7},  {"divide", 0xF7},
    {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2},  {"Atilde", 0xC3}, {"Auml", 0xC4},
    {"Aring", 0xC5},  {"AElig", 0xC6},  {"Ccedil", 0xC7}, {"Egrave", 0xC8}, {"Eacute", 0xC9},
    {"Ecirc", 0xCA},  {"Euml", 0xCB},   {"Igrave", 0xCC}, {"Iacute", 0xCD}, {"Icirc", 0xCE},
    {"Iuml", 0xCF},   {"ETH", 0xD0},    {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3},
    {"Ocirc", 0xD4},  {"Otilde", 0xD5}, {"Ouml", 0xD6},   {"Oslash", 0xD8}, {"Ugrave", 0xD9},
    {"Uacute", 0xDA}, {"Ucirc", 0xDB},  {"Uuml", 0xDC},   {"Yacute", 0xDD}, {"THORN", 0xDE},
    {"szlig", 0xDF},  {"agrave", 0xE0}, {"aacute", 0xE1}, {"acirc", 0xE2},  {"atilde", 0xE3},
    {"auml", 0xE4},   {"aring", 0xE5},  {"aelig", 0xE6},  {"ccedil", 0xE7}, {"egrave", 0xE8},
    {"eacute", 0xE9}, {"ecirc", 0xEA},  {"euml", 0xEB},   {"igrave", 0xEC}, {"iacute", 0xED},
    {"icirc", 0xEE},  {"iuml", 0xEF},   {"eth", 0xF0},    {"ntilde", 0xF1}, {"ograve", 0xF2},
    {"oacute", 0xF3}, {"ocirc", 0xF4},  {"otilde", 0xF5}, {"ouml", 0xF6},   {"oslash", 0xF8},
    {"ugrave", 0xF9}, {"uacute", 0xFA}, {"ucirc", 0xFB},  {"uuml", 0xFC},   {"yacute", 0xFD},
    {"thorn", 0xFE},  {"yuml", 0xFF},   {"OElig", 0x8C},  {"oelig", 0x9C},  {"Scaron", 0x8A},
    {"scaron", 0x9A}, {"Yuml", 0x9F},   {"circ", 0x88},   {"tilde", 0x98},  {"ndash", 0x96},
    {"mdash", 0x97},  {"lsquo", 0x91},  {"rsquo", 0x92},  {"sbquo", 0x82},  {"ldquo", 0x93},
    {"rdquo", 0x94},  {"bdquo", 0x84},  {"dagger", 0x86}, {"Dagger", 0x87}, {"hellip", 0x85},
    {"permil", 0x89}, {"lsaquo", 0x8B}, {"rsaquo", 0x9B}, {"euro", 0x80},   {"ensp", 0x20},
    {"emsp", 0x20},   {"thinsp", 0x20}, {"zwnj", 0x20},   {"zwj", 0x20},    {"lrm", 0x20},
    {"rlm", 0x20},
};

struct NumericTarget {
    u32 value;
    u8 byte;
};

// Characters above U+00FF that have a Windows-1252 byte the decoder produces (the spacing and
// direction marks become a plain blank). Values 1..255 are their own byte.
const NumericTarget kNumericTargets[] = {
    {338, 0x8C},  {339, 0x9C},  {352, 0x8A},  {353, 0x9A},  {376, 0x9F},  {710, 0x88},
    {732, 0x98},  {8194, 0x20}, {8195, 0x20}, {8201, 0x20}, {8204, 0x20}, {8205, 0x20},
    {8206, 0x20}, {8207, 0x20}, {8211, 0x96}, {8212, 0x97}, {8216, 0x91}, {8217, 0x92},
    {8218, 0x82}, {8220, 0x93}, {8221, 0x94}, {8222, 0x84}, {8224, 0x86}, {8225, 0x87},
    {8230, 0x85}, {8240, 0x89}, {8249, 0x8B}, {8250, 0x9B}, {8364, 0x80}, {8482, 0x99},
};

// Entity names an "&" may begin and still stay unescaped in the XML form: matched exactly...
const char* const kKeptExact[] = {
    "amp",
    "apos",
    "quot",
    "lt",
    "gt",
    "nbsp",
    "not",
    "acute",
    "brkbar",
    "bull",
    "deg",
    "divide",
    "frac12",
    "frac14",
    "frac34",
    "hibar",
    "micro",
    "middot",
    "ntilde",
    "para",
    "plusmn",
    "pound",
    "raquo",
    "reg",
    "sect",
    "shy",
    "sup1",
    "sup2",
    "sup3",
    "szlig",
    // ...the ligatures and Icelandic letters in every spelling that is accepted...
    "AElig",
    "Aelig",
    "aElig",
    "aelig",
    "OElig",
    "Oelig",
    "oElig",
    "oelig",
    "ETH",
    "Eth",
    "eTH",
    "eth",
    "THORN",
    "Thorn",
    "tHORN",
    "thorn",
};

// ...and these with their first letter in either case.
const char* const kKeptEitherFirstCase[] = {
    "aacute", "acirc",  "agrave", "aring",  "atilde", "auml",   "ccedil", "cedil",
    "cent",   "copy",   "curren", "eacute", "ecirc",  "egrave", "euml",   "iacute",
    "icirc",  "iexcl",  "igrave", "iquest", "iuml",   "oacute", "ocirc",  "ograve",
    "ordf",   "ordm",   "oslash", "otilde", "ouml",   "uacute", "ucirc",  "ugrave",
    "uml",    "utilde", "uuml",   "yacute", "yen",    "yuml",
};

inline bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

enum class RefKind { Hex, Decimal };

// A numeric character reference at p ("&#..." or "&#x..."), read whole.
struct NumericRef {
    RefKind kind;
    u32 value;  // saturated at kRefValueCap
    u32 length; // bytes from the "&" up to and including the ";" when there is one
    bool hasSemicolon;
};

// Reads the reference starting at p[0] == '&' within [p, end); false when the bytes there are not
// "&#", an optional "x", and at least one digit of that base. A NUL ends the digits like any other
// byte that is not a digit.
bool readNumericRef(const char* p, const char* end, NumericRef& ref)
{
    if (end - p < 3 || p[0] != '&' || p[1] != '#') return false;
    const char* q = p + 2;
    ref.kind = RefKind::Decimal;
    if (*q == 'x' || *q == 'X') {
        ref.kind = RefKind::Hex;
        ++q;
    }
    const u32 base = ref.kind == RefKind::Hex ? 16 : 10;
    const char* digits = q;
    u32 value = 0;
    for (; q < end; ++q) {
        int d = ref.kind == RefKind::Hex ? hexValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
        if (d < 0) break;
        if (value < kRefValueCap) value = value * base + static_cast<u32>(d);
        if (value > kRefValueCap) value = kRefValueCap;
    }
    if (q == digits) return false;
    ref.hasSemicolon = q < end && *q == ';';
    if (ref.hasSemicolon) ++q;
    ref.value = value;
    ref.length = static_cast<u32>(q - p);
    return true;
}

// Reads an entity name after the "&" at p: letters and digits up to a ";". Returns the name's
// length, or 0 when no ";" closes a name of acceptable length.
size_t readEntityName(const char* p, const char* end)
{
    const char* q = p + 1;
    while (q < end && isAsciiAlnum(*q) && static_cast<size_t>(q - p - 1) < kMaxEntityName)
        ++q;
    if (q >= end || *q != ';' || q == p + 1) return 0;
    return static_cast<size_t>(q - p - 1);
}

bool nameIs(const char* name, size_t n, const char* candidate)
{
    return std::strlen(candidate) == n && std::memcmp(name, candidate, n) == 0;
}

int lookupNamedEntity(const char* name, size_t n)
{
    for (const NamedEntity& e : kNamedEntities) {
        if (nameIs(name, n, e.name)) return e.byte;
    }
    return -1;
}

// The byte a numeric reference decodes to in the entity decoder, -1 when it has none.
int numericTarget(u32 value)
{
    if (value >= 1 && value <= 255) return static_cast<int>(value);
    for (const NumericTarget& t : kNumericTargets) {
        if (t.value == value) return t.byte;
    }
    return -1;
}

bool isKeptEntityName(const char* name, size_t n)
{
    for (const char* kept : kKeptExact) {
        if (nameIs(name, n, kept)) return true;
    }
    for (const char* kept : kKeptEitherFirstCase) {
        if (std::strlen(kept) == n && lowerAscii(name[0]) == kept[0] &&
            std::memcmp(name + 1, kept + 1, n - 1) == 0)
            return true;
    }
    return false;
}

// Whether a numeric reference may stand in XML: a lower-case "x" for the hexadecimal form and a
// character XML can carry (not NUL or another control, a surrogate or a value past U+10FFFF).
bool isXmlReference(const char* p, const NumericRef& ref)
{
    if (ref.kind == RefKind::Hex && p[2] != 'x') return false;
    const u32 v = ref.value;
    return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) ||
           (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
}

// Whether the "&" at p begins something the XML form may keep: a complete numeric reference XML
// accepts or a kept entity name, each closed by ";".
bool beginsKeptReference(const char* p, const char* end)
{
    NumericRef ref;
    if (readNumericRef(p, end, ref)) return ref.hasSemicolon && isXmlReference(p, ref);
    const size_t n = readEntityName(p, end);
    return n != 0 && isKeptEntityName(p + 1, n);
}

int decodeCharRefs(RefKind kind, const char* text, u32 length, StringBuffer& out)
{
    if (!text) return 0;
    const char* end = static_cast<const char*>(std::memchr(text, 0, length));
    if (!end) end = text + length;
    int count = 0;
    const char* runStart = text;
    const char* p = text;
    while (p < end) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', end - p));
        if (!amp) break;
        NumericRef ref;
        if (!readNumericRef(amp, end, ref) || ref.kind != kind) {
            p = amp + 1;
            continue;
        }
        ++count;
        if (ref.value >= 1 && ref.value <= 255) {
            out.appendN(runStart, static_cast<int>(amp - runStart));
            out.appendChar(static_cast<char>(ref.value));
            runStart = amp + ref.length;
        }
        p = amp + ref.length;
    }
    out.appendN(runStart, static_cast<int>(end - runStart));
    return count;
}

} // namespace

// ---- XML escaping

void StringBuffer::encodeXmlSpecial()
{
    checkGuard();
    // Ampersands first, so the entities written by the later steps are not escaped again.
    replaceAll("&", "&amp;");
    replaceAll("<", "&lt;");
    replaceAll(">", "&gt;");
    replaceAll("\"", "&quot;");
}

void StringBuffer::encodeXmlSpecialKeepEntities()
{
    checkGuard();
    StringBuffer escaped(m_length + 16);
    const char* end = m_text + m_length;
    for (const char* p = m_text; p < end; ++p) {
        switch (*p) {
        case '<':
            escaped.append("&lt;");
            break;
        case '>':
            escaped.append("&gt;");
            break;
        case '&':
            escaped.append(beginsKeptReference(p, end) ? "&" : "&amp;");
            break;
        default:
            escaped.appendChar(*p);
            break;
        }
    }
    clear();
    appendN(escaped.getString(), static_cast<int>(escaped.getSize()));
}

namespace {

// Appends text with "&", "<", ">", the double quote and, when asked, the apostrophe written as
// entities; the runs between them go in whole.
bool appendEscapedText(StringBuffer& out, const char* text, bool apostrophe)
{
    if (!text) return true;
    const char* runStart = text;
    const char* p = text;
    for (; *p; ++p) {
        const char* entity = nullptr;
        switch (*p) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            if (!apostrophe) continue;
            entity = "&apos;";
            break;
        default:
            continue;
        }
        if (!out.appendN(runStart, static_cast<int>(p - runStart)) || !out.append(entity))
            return false;
        runStart = p + 1;
    }
    return out.appendN(runStart, static_cast<int>(p - runStart));
}

} // namespace

bool StringBuffer::appendXmlEscaped(const char* text)
{
    checkGuard();
    return appendEscapedText(*this, text, true);
}

bool StringBuffer::appendHtmlEscaped(const char* text)
{
    checkGuard();
    return appendEscapedText(*this, text, false);
}

// ---- Entity decoding

// Decodes in place: every reference is at least as long as the byte it becomes, so the write
// position never passes the read position.
void StringBuffer::decodeHtmlEntities()
{
    checkGuard();
    const char* end = m_text + m_length;
    char* out = m_text;
    const char* p = m_text;
    while (p < end) {
        if (*p != '&') {
            *out++ = *p++;
            continue;
        }
        int byte = -1;
        u32 consumed = 0;
        NumericRef ref;
        if (readNumericRef(p, end, ref)) {
            byte = numericTarget(ref.value);
            consumed = ref.length;
        } else if (const size_t n = readEntityName(p, end)) {
            byte = lookupNamedEntity(p + 1, n);
            consumed = static_cast<u32>(n + 2);
        }
        if (byte < 0) {
            *out++ = *p++;
            continue;
        }
        *out++ = static_cast<char>(byte);
        p += consumed;
    }
    setLength(static_cast<u32>(out - m_text));
}

int StringBuffer::decodeHexCharRefs(const char* text, u32 length, StringBuffer& out)
{
    return decodeCharRefs(RefKind::Hex, text, length, out);
}

int StringBuffer::decodeDecimalCharRefs(const char* text, u32 length, StringBuffer& out)
{
    return decodeCharRefs(RefKind::Decimal, text, length, out);
}

} // namespace varnock
