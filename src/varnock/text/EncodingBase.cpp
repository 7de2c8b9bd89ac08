/*
 * Supplies codec defaults, with the code-point calls layered on the unit calls, so a codec limited
 * to the BMP overrides just the latter.
 */
#include <varnock/text/EncodingBase.h>

namespace varnock {

int EncodingBase::decodeChar(ConvertState*, const u8*, int, u16*)
{
    return 0;
}

int EncodingBase::encodeChar(ConvertState*, u16, DataBuffer&)
{
    return 0;
}

bool EncodingBase::usesUtf8Sequences() const
{
    return false;
}

int EncodingBase::decodeCodePoint(ConvertState* state, const u8* p, int n, u32* codePoint)
{
    u16 units[2] = {0, 0};
    int r = decodeChar(state, p, n, units);
    // Zero and negative results leave codePoint unwritten.
    if (r <= 0) return r;
    // Units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (units[0] >= 0xD800 && units[0] <= 0xDBFF)
        *codePoint = 0x10000 + ((u32(units[0]) - 0xD800) << 10) + (u32(units[1]) - 0xDC00);
    else
        *codePoint = units[0];
    return r;
}

int EncodingBase::encodeCodePoint(ConvertState* state, u32 codePoint, DataBuffer& out)
{
    if (codePoint > 0xFFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return -1;
    return encodeChar(state, u16(codePoint), out);
}

} // namespace varnock
