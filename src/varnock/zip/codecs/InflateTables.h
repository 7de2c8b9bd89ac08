#pragma once
// Huffman decoding tables of the inflate decoder.
//
// A table answers "which symbol starts here" with one array lookup on the next primary bits of
// input (a fixed width per kind of code, so the hot loop masks with a constant) (least significant
// bit first, so codes are entered bit-reversed and repeated over every slot that shares their low
// bits). Codes longer than the first level go through one link to a sub-table indexed by the
// following bits; a sub-table is as wide as the longest code under its prefix, so no code needs
// more than two lookups.
//
// Each entry is one 32-bit word, read with one load in the hot loop:
//   bits 0..7    bits the fast loop consumes for the entry in one shift: the code and its extra
//                bits; for a link the first-level width; for a slot that no code reaches the
//                width of its level
//   bits 8..11   bits of the code alone (inside a sub-table: beyond the first level); for a link
//                the sub-table's index width. The extra bits of a base are the consumed bits
//                above the code's own.
//   bits 12..15  kind (below); none set means "base value with extra bits" (or, in the
//                code-length table, the symbol itself)
//   bits 16..31  value: literal byte, base, code-length symbol, or for a link the sub-table's
//                offset from the start of the table
//
// Table sizes are fixed worst cases, reasoned in InflateTables.cpp; the builder still checks
// every sub-table against the capacity it is given and refuses a code set that does not fit.

#include <varnock/platform/Types.h>

namespace varnock {

namespace huff {

constexpr u32 kLiteral = 1u << 15;
constexpr u32 kLink = 1u << 14;
constexpr u32 kEndOfBlock = 1u << 13;
constexpr u32 kInvalid = 1u << 12;

inline bool isLiteral(u32 e)
{
    return (e & kLiteral) != 0;
}
inline bool isInvalid(u32 e)
{
    return (e & kInvalid) != 0;
}
// Bits consumed by the entry in the fast loop.
inline u32 entryConsumed(u32 e)
{
    return e & 0xFFu;
}
// Bits of the code alone.
inline u32 entryCodeBits(u32 e)
{
    return (e >> 8) & 0xFu;
}
// Extra bits that follow the code of a base (0 for the other kinds but links).
inline u32 entryExtra(u32 e)
{
    return entryConsumed(e) - entryCodeBits(e);
}
inline u32 entryValue(u32 e)
{
    return e >> 16;
}
inline u64 lowBits(u64 v, u32 n)
{
    return v & ((u64(1) << n) - 1);
}

// Longest code of deflate.
constexpr u32 kMaxCodeBits = 15;

// First-level widths. Wider than strictly needed for "most symbols in one lookup": the wider
// first level removes the link step for almost every code of typical data.
constexpr u32 kLitLenPrimaryBits = 11;
constexpr u32 kDistPrimaryBits = 8;
constexpr u32 kCodeLenPrimaryBits = 7;

constexpr u32 kLitLenTableSize = 2368;
constexpr u32 kDistTableSize = 544;
constexpr u32 kCodeLenTableSize = 128;
constexpr u32 kFixedLitLenTableSize = 1u << kLitLenPrimaryBits;
constexpr u32 kFixedDistTableSize = 1u << kDistPrimaryBits;

} // namespace huff

// What a set of code lengths describes.
enum class HuffCodeKind : u8 { CodeLengths, LiteralLength, Distance };

enum class HuffBuildResult : u8 {
    // Usable table (complete code, a single one-bit code, an incomplete distance code, or no
    // codes at all: then every slot is invalid).
    Ok,
    // Unused code space where the kind does not allow it.
    Incomplete,
    // More codes than the code space holds.
    OverSubscribed,
    // The table would not fit in the capacity given.
    TooLarge,
};

// Builds the decoding table for `count` code lengths (each 0..15) into `table` (capacity
// entries), with a first level of 2^primaryBits entries.
HuffBuildResult buildHuffTable(const u8* lengths, u32 count, HuffCodeKind kind, u32 primaryBits,
                               u32* table, u32 capacity);

// The tables of a block sit in one array, the distance table kDistTableOffset entries after the
// literal/length table, so that the hot loop reaches both from one pointer.
constexpr u32 kDistTableOffset = huff::kLitLenTableSize;
constexpr u32 kBlockTablesSize = kDistTableOffset + huff::kDistTableSize;

// The tables of the fixed code, built once per process on first use, laid out as a block's.
struct FixedHuffTables {
    u32 entries[kDistTableOffset + huff::kFixedDistTableSize];
    const u32* litLen() const { return entries; }
    const u32* dist() const { return entries + kDistTableOffset; }
};
const FixedHuffTables& fixedHuffTables();

} // namespace varnock
