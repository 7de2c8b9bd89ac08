#pragma once
// Utf16: the small facts about UTF-16 code units that every reader and writer of UTF-16LE text in
// the library needs: reading a unit, telling the two halves of a surrogate pair apart, and
// turning a pair into its code point and back. A supplementary character is one character: code
// that cuts, skips or replaces text never separates its two units.

#include <varnock/platform/Types.h>

namespace varnock {

class Utf16 {
public:
    // The little-endian unit at p (two bytes readable).
    static u16 unitAt(const u8* p) { return u16(p[0] | (p[1] << 8)); }
    static bool isHigh(u32 u) { return u >= 0xD800 && u <= 0xDBFF; }
    static bool isLow(u32 u) { return u >= 0xDC00 && u <= 0xDFFF; }
    static bool isSurrogate(u32 u) { return u >= 0xD800 && u <= 0xDFFF; }
    // The code point of a high and a low surrogate.
    static u32 combine(u32 high, u32 low)
    {
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }
    // The two halves of a supplementary code point (0x10000..0x10FFFF).
    static u32 highOf(u32 codePoint) { return 0xD800 + ((codePoint - 0x10000) >> 10); }
    static u32 lowOf(u32 codePoint) { return 0xDC00 + ((codePoint - 0x10000) & 0x3FF); }
    // Whether a surrogate pair starts at unit i of the count units at p.
    static bool pairAt(const u8* p, u32 i, u32 count)
    {
        return isHigh(unitAt(p + 2 * i)) && i + 1 < count && isLow(unitAt(p + 2 * i + 2));
    }
};

} // namespace varnock
