#include <varnock/text/MultiByteForms.h>

#include <varnock/platform/CodePageIds.h>

namespace varnock {

using namespace codepage;

namespace {

constexpr u8 kUncarriedMark = 0xFF;
// EUC-JP single shifts: half-width katakana (one byte follows) and JIS X 0212 (two follow).
constexpr u8 kEucJpKana = 0x8E;
constexpr u8 kEucJpSupplement = 0x8F;

bool in(u8 b, u8 low, u8 high)
{
    return b >= low && b <= high;
}

bool isEucByte(u8 b)
{
    return in(b, 0xA1, 0xFE);
}

// Whether b leads a code of two or more bytes in the page's form.
bool isLead(int cp, u8 b)
{
    switch (cp) {
    case kShiftJis:
        return in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC);
    case kGb2312:
    case kEucCn:
    case kUhc:
    case kBig5:
        return in(b, 0x81, 0xFE);
    case kEucKr:
        return isEucByte(b);
    case kEucJp:
        return isEucByte(b) || b == kEucJpKana || b == kEucJpSupplement;
    default:
        return false;
    }
}

// Whether t may follow the lead b of a two-byte code, by page.
bool isPair(int cp, u8 b, u8 t)
{
    if (!isLead(cp, b)) return false;
    switch (cp) {
    case kShiftJis:
        return in(t, 0x40, 0x7E) || in(t, 0x80, 0xFC);
    case kGb2312:
    case kEucCn:
        return in(t, 0x40, 0x7E) || in(t, 0x80, 0xFE);
    case kUhc:
        return in(t, 0x41, 0x5A) || in(t, 0x61, 0x7A) || in(t, 0x81, 0xFE);
    case kBig5:
        return in(t, 0x40, 0x7E) || in(t, 0xA1, 0xFE);
    default:
        return isEucByte(t);
    }
}

} // namespace

u32 MultiByteForms::codeLength(int codePage, const u8* p, u32 remaining)
{
    if (remaining < 2) return remaining;
    if (p[0] == kUncarriedMark && p[1] == kUncarriedMark) return 2;
    if (codePage == kEucJp && (p[0] == kEucJpKana || p[0] == kEucJpSupplement)) {
        // The lead and as many of the bytes it announces as are there in the EUC range.
        const u32 announced = p[0] == kEucJpKana ? 1 : 2;
        u32 len = 1;
        while (len <= announced && len < remaining && isEucByte(p[len]))
            ++len;
        return len;
    }
    return isPair(codePage, p[0], p[1]) ? 2 : 1;
}

bool MultiByteForms::mayContinue(int codePage, bool tableLead, const u8* p, u32 remaining)
{
    if (remaining == 1) return tableLead || isLead(codePage, p[0]) || p[0] == kUncarriedMark;
    return codePage == kEucJp && remaining == 2 && p[0] == kEucJpSupplement && isEucByte(p[1]);
}

} // namespace varnock
