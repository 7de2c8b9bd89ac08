#pragma once
// EncodingBase: the single-character codec interface the conversion engine drives one character
// at a time. A codec reads one character from a byte string or appends the encoding of one
// character; anything it cannot read or write is reported back so that the engine applies its
// error action.
//
// Characters outside the Basic Multilingual Plane are one code point for the codec and a surrogate
// pair in UTF-16: decodeChar hands out both units of the pair, and encodeCodePoint takes the
// combined value. A codec never accepts a lone surrogate as a character.

#include <varnock/platform/Types.h>

namespace varnock {

class ConvertState;
class DataBuffer;

class EncodingBase {
public:
    // decodeChar / decodeCodePoint results besides the byte count.
    static constexpr int kIllegal = -1;
    static constexpr int kIncomplete = -2;

    EncodingBase() = default;
    virtual ~EncodingBase() = default;

    // Reads one character from the n bytes at p. units must have room for two: a character
    // outside the BMP stores its surrogate pair (high first), any other one unit. Returns the
    // bytes consumed (at least 1), kIllegal for bytes that are no character, kIncomplete for the
    // cut-off beginning of one. The base reads nothing and returns 0.
    virtual int decodeChar(ConvertState* state, const u8* p, int n, u16* units);
    // Appends the encoding of one BMP unit; returns the bytes written, or -1 when the unit cannot
    // be encoded on its own (a surrogate). The base writes nothing and returns 0.
    virtual int encodeChar(ConvertState* state, u16 unit, DataBuffer& out);
    // True when undecodable input is measured and skipped as whole UTF-8 sequences.
    virtual bool usesUtf8Sequences() const;
    // Reads one character as a code point; results as decodeChar. The base goes through
    // decodeChar and combines a pair.
    virtual int decodeCodePoint(ConvertState* state, const u8* p, int n, u32* codePoint);
    // Appends the encoding of one code point (0..0x10FFFF, no surrogate); returns the bytes
    // written or -1. The base encodes BMP values through encodeChar and refuses the rest.
    virtual int encodeCodePoint(ConvertState* state, u32 codePoint, DataBuffer& out);
};

} // namespace varnock
