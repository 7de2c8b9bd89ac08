#pragma once
// EncodingUtf8: the UTF-8 codec (RFC 3629) and the whole-buffer UTF-8 <-> UTF-32 routines.
//
// Only well-formed UTF-8 is read as characters: overlong forms, encoded surrogates (the CESU-8
// form of a pair included), values above U+10FFFF and the bytes C0, C1, F5-FF are illegal, and a
// sequence cut off by the end of the input is incomplete. A 4-byte sequence is one supplementary
// character (a surrogate pair in UTF-16), and a pair is written as one 4-byte sequence; a lone
// surrogate is never written.
//
// The codec holds no state; one process-wide instance (utf8Codec) serves every converter.

#include <varnock/text/EncodingBase.h>

namespace varnock {

class DataBuffer;

class EncodingUtf8 : public EncodingBase {
public:
    EncodingUtf8() = default;
    ~EncodingUtf8() override = default;

    int decodeChar(ConvertState* state, const u8* p, int n, u16* units) override;
    // Below U+0080 one byte, below U+0800 two, other BMP units three; a surrogate unit: -1.
    int encodeChar(ConvertState* state, u16 unit, DataBuffer& out) override;
    bool usesUtf8Sequences() const override { return true; }
    int decodeCodePoint(ConvertState* state, const u8* p, int n, u32* codePoint) override;
    int encodeCodePoint(ConvertState* state, u32 codePoint, DataBuffer& out) override;

    // The decoder without the virtual call: bytes consumed and the code point, or kIllegal /
    // kIncomplete.
    static int decode(const u8* p, u32 n, u32* codePoint);
    // decode for the hot loops: the common well-formed 2- and 3-byte sequences in line, everything
    // else (4-byte sequences, errors, the ends of the input) through decode.
    static int decodeInline(const u8* p, u32 n, u32* codePoint)
    {
        const u8 b0 = p[0];
        if (n >= 2 && b0 >= 0xC2 && b0 <= 0xDF && (p[1] & 0xC0) == 0x80) {
            *codePoint = (u32(b0 & 0x1F) << 6) | (p[1] & 0x3F);
            return 2;
        }
        if (n >= 3 && b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && (p[1] & 0xC0) == 0x80 &&
            (p[2] & 0xC0) == 0x80) {
            *codePoint = (u32(b0 & 0x0F) << 12) | (u32(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            return 3;
        }
        return decode(p, n, codePoint);
    }
    // decode for the fast loops, which keep kReadAhead bytes readable at p: the length (1-4) of
    // the well-formed sequence at p and its code point, or 0 for anything else (decode says
    // what). It agrees with decode on every well-formed sequence.
    static constexpr u32 kReadAhead = 4;
    static int decodeReadAhead(const u8* p, u32* codePoint)
    {
        const u32 b0 = p[0];
        if (b0 < 0x80) {
            *codePoint = b0;
            return 1;
        }
        const u32 b1 = p[1];
        if (b0 < 0xE0) {
            if (b0 < 0xC2 || (b1 & 0xC0) != 0x80) return 0;
            *codePoint = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
            return 2;
        }
        // The second byte's range refuses overlong forms, surrogates and values past U+10FFFF.
        const u32 b2 = p[2];
        if (b0 < 0xF0) {
            const u32 lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
            if (b1 < lo || b1 > hi || (b2 & 0xC0) != 0x80) return 0;
            *codePoint = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
            return 3;
        }
        const u32 b3 = p[3];
        const u32 lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b0 > 0xF4 || b1 < lo || b1 > hi || (b2 & 0xC0) != 0x80 || (b3 & 0xC0) != 0x80) return 0;
        *codePoint = ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
        return 4;
    }
    // encode for a code point below U+10000, in the fast loops: writes four bytes at p (room for
    // them), of which the 1-3 that encode writes count; returns that count.
    static int encodeBmpAhead(u32 unit, u8* p)
    {
        if (unit < 0x80) {
            p[0] = u8(unit);
            return 1;
        }
        // Two bytes or three, chosen by a mask: text that mixes them costs no mispredicted
        // branch.
        const u32 two = (0xC0 | unit >> 6) | (0x80 | (unit & 0x3F)) << 8;
        const u32 three =
            (0xE0 | unit >> 12) | (0x80 | ((unit >> 6) & 0x3F)) << 8 | (0x80 | (unit & 0x3F)) << 16;
        const u32 isThree = unit >= 0x800;
        const u32 mask = 0u - isThree;
        const u32 v = (two & ~mask) | (three & mask);
        p[0] = u8(v), p[1] = u8(v >> 8), p[2] = u8(v >> 16), p[3] = 0;
        return int(2 + isThree);
    }
    // Writes the 1-4 bytes of a code point (no surrogate, at most 0x10FFFF) to p; returns the
    // count.
    static int encode(u32 codePoint, u8* p)
    {
        if (codePoint < 0x80) {
            p[0] = u8(codePoint);
            return 1;
        }
        if (codePoint < 0x800) {
            p[0] = u8(0xC0 | (codePoint >> 6));
            p[1] = u8(0x80 | (codePoint & 0x3F));
            return 2;
        }
        if (codePoint < 0x10000) {
            p[0] = u8(0xE0 | (codePoint >> 12));
            p[1] = u8(0x80 | ((codePoint >> 6) & 0x3F));
            p[2] = u8(0x80 | (codePoint & 0x3F));
            return 3;
        }
        p[0] = u8(0xF0 | (codePoint >> 18));
        p[1] = u8(0x80 | ((codePoint >> 12) & 0x3F));
        p[2] = u8(0x80 | ((codePoint >> 6) & 0x3F));
        p[3] = u8(0x80 | (codePoint & 0x3F));
        return 4;
    }
};

// The process-wide UTF-8 codec.
EncodingUtf8& utf8Codec();

// Whether the length bytes at p form one well-formed UTF-8 sequence (length 1 to 4).
bool isLegalUtf8(const u8* p, int length);
// The length of the sequence at p for skipping it: the announced length when the sequence is
// well formed, 1 when it is not, all n bytes when it runs past the end with nothing but
// continuation bytes after the lead; 0 for null or n < 1.
int utf8SequenceLength(const u8* p, int n);

// UTF-8 to UTF-32 (little- / big-endian), appended. Stops with false at the first sequence that
// is malformed or cut off (what was converted stays); true when the input is used up.
bool utf8ToUtf32Le(const DataBuffer& in, DataBuffer& out);
bool utf8ToUtf32Be(const DataBuffer& in, DataBuffer& out);
// UTF-32LE to UTF-8, appended; trailing 1-3 bytes are ignored. A surrogate value or one above
// U+10FFFF is written as U+FFFD and makes the result false; input shorter than 4 bytes is false.
// Empty input is true.
bool utf32LeToUtf8(const DataBuffer& in, DataBuffer& out);

} // namespace varnock
