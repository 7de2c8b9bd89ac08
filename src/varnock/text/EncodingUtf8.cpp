#include <varnock/text/EncodingUtf8.h>

#include <varnock/foundation/DataBuffer.h>

namespace varnock {

namespace {

inline bool isTrail(u8 b)
{
    return (b & 0xC0) == 0x80;
}

// The range the second byte of a sequence must lie in; this is where overlong forms, surrogates
// and values above U+10FFFF are refused.
inline void secondByteRange(u8 lead, u8* lo, u8* hi)
{
    *lo = 0x80;
    *hi = 0xBF;
    if (lead == 0xE0)
        *lo = 0xA0;
    else if (lead == 0xED)
        *hi = 0x9F;
    else if (lead == 0xF0)
        *lo = 0x90;
    else if (lead == 0xF4)
        *hi = 0x8F;
}

// Trailing bytes announced by a lead byte, for the skipping rule of utf8SequenceLength.
inline int announcedTrail(u8 lead)
{
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

} // namespace

int EncodingUtf8::decode(const u8* p, u32 n, u32* codePoint)
{
    if (n == 0) return kIncomplete;
    u8 b0 = p[0];
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    int length;
    u32 value;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
    } else {
        return kIllegal;
    }
    u8 lo, hi;
    secondByteRange(b0, &lo, &hi);
    // Bytes that are present are judged first, so that a bad byte before the end is illegal
    // rather than incomplete.
    u32 avail = n < u32(length) ? n : u32(length);
    for (u32 i = 1; i < avail; ++i) {
        u8 b = p[i];
        if (i == 1 ? (b < lo || b > hi) : !isTrail(b)) return kIllegal;
        value = (value << 6) | (b & 0x3F);
    }
    if (avail < u32(length)) return kIncomplete;
    *codePoint = value;
    return length;
}

int EncodingUtf8::decodeChar(ConvertState*, const u8* p, int n, u16* units)
{
    if (!p || n < 1) return kIncomplete;
    u32 cp = 0;
    int r = decode(p, u32(n), &cp);
    if (r < 0) return r;
    if (cp >= 0x10000) {
        units[0] = u16(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = u16(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        units[0] = u16(cp);
    }
    return r;
}

int EncodingUtf8::decodeCodePoint(ConvertState*, const u8* p, int n, u32* codePoint)
{
    if (!p || n < 1) return kIncomplete;
    return decode(p, u32(n), codePoint);
}

int EncodingUtf8::encodeChar(ConvertState* state, u16 unit, DataBuffer& out)
{
    return encodeCodePoint(state, unit, out);
}

int EncodingUtf8::encodeCodePoint(ConvertState*, u32 codePoint, DataBuffer& out)
{
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return -1;
    u8 bytes[4];
    int k = encode(codePoint, bytes);
    return out.append(bytes, u32(k)) ? k : -1;
}

EncodingUtf8& utf8Codec()
{
    static EncodingUtf8 codec;
    return codec;
}

bool isLegalUtf8(const u8* p, int length)
{
    if (!p || length < 1 || length > 4) return false;
    u32 cp = 0;
    return EncodingUtf8::decode(p, u32(length), &cp) == length;
}

int utf8SequenceLength(const u8* p, int n)
{
    if (!p || n < 1) return 0;
    int total = announcedTrail(p[0]) + 1;
    if (total > n) {
        // Cut off by the end of the input only while every byte after the lead continues the
        // sequence; a byte that does not is the start of what follows and must not be skipped.
        for (int i = 1; i < n; ++i)
            if (!isTrail(p[i])) return 1;
        return n;
    }
    return isLegalUtf8(p, total) ? total : 1;
}

namespace {

bool utf8ToUtf32(const DataBuffer& in, DataBuffer& out, bool bigEndian)
{
    const u8* p = in.getData2();
    u32 n = in.getSize();
    u32 i = 0;
    while (i < n) {
        u32 cp = 0;
        int r = EncodingUtf8::decode(p + i, n - i, &cp);
        if (r < 0) return false;
        u8 b[4];
        for (int k = 0; k < 4; ++k)
            b[bigEndian ? 3 - k : k] = u8(cp >> (8 * k));
        if (!out.append(b, 4)) return false;
        i += u32(r);
    }
    return true;
}

} // namespace

bool utf8ToUtf32Le(const DataBuffer& in, DataBuffer& out)
{
    return utf8ToUtf32(in, out, false);
}

bool utf8ToUtf32Be(const DataBuffer& in, DataBuffer& out)
{
    return utf8ToUtf32(in, out, true);
}

bool utf32LeToUtf8(const DataBuffer& in, DataBuffer& out)
{
    u32 n = in.getSize();
    if (n == 0) return true;
    if (n < 4) return false;
    const u8* p = in.getData2();
    bool ok = true;
    for (u32 i = 0; i + 4 <= n; i += 4) {
        u32 cp = u32(p[i]) | (u32(p[i + 1]) << 8) | (u32(p[i + 2]) << 16) | (u32(p[i + 3]) << 24);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
            ok = false;
        }
        u8 b[4];
        int k = EncodingUtf8::encode(cp, b);
        if (!out.append(b, u32(k))) return false;
    }
    return ok;
}

} // namespace varnock
