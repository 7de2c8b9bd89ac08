#pragma once
// ByteTableRuns: single-byte page text to and from UTF-8 and UTF-16LE many bytes at a time, for
// the pages whose ASCII characters have codes that are not ASCII (EBCDIC). On such a page no byte
// stands for itself, so the ASCII runs of the other loops do not apply, and a loop that looks every
// byte up on its own pays a branch wherever an ASCII run ends. These routines look up 16 or 32
// bytes together in the page's 256-entry table (sixteen shuffles, one per row of sixteen entries,
// and a tree of blends by the high nibble) and write the result with shuffles chosen by the mask
// of the characters above U+007F, so that text which mixes ASCII and the page's other letters
// costs no branch per character.
//
// All of them handle the characters U+0001-U+00FF only, which is every character of a page like
// 037, through a table of 256 bytes:
// - pageToUtf8(latin1, ...), pageToUtf16(latin1, ...): latin1[b] is the character of the byte b
//   when it lies in U+0001-U+00FF, else 0; written as UTF-8 of one or two bytes, or as UTF-16LE.
// - utf8ToPage(codes, ...): UTF-8 made of ASCII and two-byte sequences led by C2 or C3;
//   utf16ToPage(codes, ...): UTF-16LE units below U+0100. codes[c] is the page's byte for the
//   character c (0 when it has none, and for U+0000).
// Each takes whole chunks from the start (32 source bytes or units; for utf8ToPage 16 bytes, 15
// where the last one leads a sequence) and stops before the first chunk that holds anything
// else: a byte whose entry is 0, a byte that is not ASCII and not part of a well-formed two-byte
// sequence of U+0080-U+00FF (any other lead, a stray or missing continuation byte), a unit above
// U+00FF. The caller converts what follows with its careful loop, which writes what the chunk
// would have written had it been taken, so where a run stops changes nothing.
//
// Invariants: reads stay inside the n bytes (units) of src; writes stay inside 2n bytes at dst
// (pageToUtf8, pageToUtf16), n + 8 bytes (utf8ToPage) or n bytes (utf16ToPage), though the UTF-8
// routines write whole stores of 16 bytes where they may count fewer; the caller moves its
// cursors by what the routine says only. The routines need AVX2 (asked once through
// platform/CpuFeatures); where the processor lacks it, available() is false and they take
// nothing, and the caller's own loop converts everything.

#include <varnock/platform/Types.h>

namespace varnock {

class ByteTableRuns {
public:
    // Whether the processor runs the routines below; where not, they take nothing (return 0).
    static bool available();
    // Page bytes to UTF-8 through latin1; returns the source bytes taken, *written the bytes
    // written for them.
    static u32 pageToUtf8(const u8* latin1, const u8* src, u32 n, u8* dst, u32* written);
    // UTF-8 to page bytes through codes; returns the source bytes taken, *written the bytes
    // written for them.
    static u32 utf8ToPage(const u8* codes, const u8* src, u32 n, u8* dst, u32* written);
    // Page bytes to UTF-16LE through latin1 (two bytes written for each one taken); returns the
    // bytes taken.
    static u32 pageToUtf16(const u8* latin1, const u8* src, u32 n, u8* dst);
    // The n units of UTF-16LE at src to page bytes through codes (one byte written for each unit
    // taken); returns the units taken.
    static u32 utf16ToPage(const u8* codes, const u8* src, u32 n, u8* dst);
};

} // namespace varnock
