/*
 * Tests whether bytes form an XML Name and repairs those that do not, decoding one UTF-8 character
 * at a time and looking it up in two range tables. The header's isName settles plain ASCII names
 * with its own byte table and falls back to isNameFull, so both must accept the same ASCII
 * characters.
 */
#include <varnock/xml/XmlName.h>

#include <varnock/text/EncodingUtf8.h>

namespace varnock {
namespace xmlname {

namespace {

// Both ends are inclusive.
struct Range {
    u32 first;
    u32 last;
};

const Range kStartRanges[] = {
    {':', ':'},       {'A', 'Z'},       {'_', '_'},       {'a', 'z'},
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},
    {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
    {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
};

// Allowed only after the first character, and always tested alongside kStartRanges.
const Range kExtraRanges[] = {
    {'-', '-'}, {'.', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040},
};

template <size_t N> bool inRanges(const Range (&ranges)[N], u32 c)
{
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

} // namespace

bool detail::isNameFull(const char* text, u32 n)
{
    if (text == nullptr || n == 0) return false;
    const u8* p = reinterpret_cast<const u8*>(text);
    const u8* end = p + n;
    bool first = true;
    while (p < end) {
        u32 c = 0;
        const int length = EncodingUtf8::decode(p, static_cast<u32>(end - p), &c);
        if (length <= 0) return false;
        // "1a" fails here because '1' is only an extra character and first is still true; "a1"
        // passes.
        if (!inRanges(kStartRanges, c) && (first || !inRanges(kExtraRanges, c))) return false;
        p += length;
        first = false;
    }
    return true;
}

std::string repairedName(const char* text, u32 n)
{
    std::string name;
    const u8* p = reinterpret_cast<const u8*>(text);
    const u8* end = p + n;
    while (p < end) {
        u32 c = 0;
        const int length = EncodingUtf8::decode(p, static_cast<u32>(end - p), &c);
        const bool start = length > 0 && inRanges(kStartRanges, c);
        const bool inside = start || (length > 0 && inRanges(kExtraRanges, c));
        // "1a" becomes "_1a", while "&1" becomes "_1": the '_' replacing '&' already starts the
        // name.
        if (name.empty() && !start && inside) name += '_';
        if (inside)
            name.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
        else
            name += '_';
        // A failed decode must still advance, or the loop would never end.
        p += length > 0 ? length : 1;
    }
    return name.empty() ? "_" : name;
}

void detail::writeRepairedName(XmlWriter& out, const char* text, u32 n)
{
    const std::string name = repairedName(text, n);
    out.put(name.data(), name.size());
}

} // namespace xmlname
} // namespace varnock
