#include <varnock/xml/XmlName.h>

namespace varnock {
namespace xmlname {

namespace {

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

const Range kExtraRanges[] = {
    {'-', '-'}, {'.', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040},
};

template <size_t N> bool inRanges(const Range (&ranges)[N], u32 c)
{
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

// Decodes one UTF-8 character at p (before end); 0 for a malformed sequence, overlong forms,
// surrogates and values above U+10FFFF included.
u32 decode(const unsigned char*& p, const unsigned char* end)
{
    const u32 b0 = *p++;
    if (b0 < 0x80) return b0;
    int extra;
    u32 c;
    u32 minimum;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (end - p < extra) return 0;
    for (int i = 0; i < extra; ++i) {
        const u32 b = *p++;
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return c;
}

} // namespace

bool isName(const char* text, u32 n)
{
    if (text == nullptr || n == 0) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + n;
    bool first = true;
    while (p < end) {
        const u32 c = decode(p, end);
        if (c == 0) return false;
        if (!inRanges(kStartRanges, c) && (first || !inRanges(kExtraRanges, c))) return false;
        first = false;
    }
    return true;
}

} // namespace xmlname
} // namespace varnock
