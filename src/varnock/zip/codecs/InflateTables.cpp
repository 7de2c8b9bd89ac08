#include <varnock/zip/codecs/InflateTables.h>

#include <cstring>

// Worst-case table sizes. A sub-table hangs under one first-level prefix and is 2^w entries wide,
// where P + w is the longest code under that prefix (P the first-level width, w <= 15 - P).
//
// Canonical codes are handed out in order of length without gaps, so the codes longer than P
// bits fill one run of the code space: it starts inside a prefix p_1, ends inside p_k, and covers
// every prefix in between whole. Let w_j be the width of prefix p_j's sub-table; the widths never
// decrease along the run. A prefix p_j that the run covers whole (1 < j < k) holds only codes at
// least P + w_(j-1) bits long, each covering at most 2^-(w_(j-1)) of the prefix, so it holds at
// least 2^w_(j-1) codes. With n codes in all, 2^w_1 + ... + 2^w_(k-2) <= n, and the sub-tables
// together have at most n + 2 * 2^(15 - P) entries (whether the code is complete or not).
//
//   literal/length: n <= 288, P = 11: 2048 + 288 + 2 * 16 = 2368 entries
//   distance:       n <= 32,  P = 8:   256 +  32 + 2 * 128 = 544 entries
//
// The code-length code has at most 7-bit codes and a 7-bit first level: 128 entries, no
// sub-tables. The fixed codes have 9-bit and 5-bit codes and need no sub-tables either: their
// tables are the first levels alone.

namespace varnock {

namespace {

constexpr u16 kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr u8 kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr u16 kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr u8 kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr u32 kMaxSymbols = 288;
constexpr u32 kMaxPrimaryBits = 11;

u32 makeEntry(u32 value, u32 kind, u32 codeBits, u32 consumed)
{
    return (value << 16) | kind | (codeBits << 8) | consumed;
}

// The entry of every symbol of each kind without its code: value, kind and, in the consumed
// byte, the extra bits. A code of n bits (beyond the first level in a sub-table) adds n to both
// bit fields: template + n * kCodeBitsUnit.
constexpr u32 kCodeBitsUnit = 0x101;

struct SymbolTemplates {
    u32 codeLengths[19];
    u32 litLen[kMaxSymbols];
    u32 dist[32];
};

const SymbolTemplates& symbolTemplates()
{
    static const SymbolTemplates t = [] {
        SymbolTemplates m{};
        for (u32 s = 0; s < 19; ++s)
            m.codeLengths[s] = makeEntry(s, 0, 0, s < 16 ? 0 : s == 16 ? 2 : s == 17 ? 3 : 7);
        for (u32 s = 0; s < kMaxSymbols; ++s) {
            if (s < 256)
                m.litLen[s] = makeEntry(s, huff::kLiteral, 0, 0);
            else if (s == 256)
                m.litLen[s] = makeEntry(0, huff::kEndOfBlock, 0, 0);
            else if (s < 286)
                m.litLen[s] = makeEntry(kLengthBase[s - 257], 0, 0, kLengthExtra[s - 257]);
            else
                m.litLen[s] = makeEntry(0, huff::kInvalid, 0, 0);
        }
        for (u32 s = 0; s < 32; ++s)
            m.dist[s] = s < 30 ? makeEntry(kDistBase[s], 0, 0, kDistExtra[s])
                               : makeEntry(0, huff::kInvalid, 0, 0);
        return m;
    }();
    return t;
}

const u32* templatesOf(HuffCodeKind kind)
{
    const SymbolTemplates& t = symbolTemplates();
    switch (kind) {
    case HuffCodeKind::CodeLengths:
        return t.codeLengths;
    case HuffCodeKind::LiteralLength:
        return t.litLen;
    case HuffCodeKind::Distance:
        break;
    }
    return t.dist;
}

struct ReverseTable {
    u8 byte[256];
    constexpr ReverseTable() : byte()
    {
        for (u32 i = 0; i < 256; ++i) {
            u32 r = 0;
            for (u32 b = 0; b < 8; ++b)
                r |= ((i >> b) & 1) << (7 - b);
            byte[i] = u8(r);
        }
    }
};
constexpr ReverseTable kReverse;

// The n low bits of code (n <= 16) in reverse order.
inline u32 reverseCode(u32 code, u32 n)
{
    const u32 r = (u32(kReverse.byte[code & 0xFF]) << 8) | kReverse.byte[(code >> 8) & 0xFF];
    return r >> (16 - n);
}

void fillInvalid(u32* slots, u32 n, u32 width)
{
    const u32 e = makeEntry(0, huff::kInvalid, width, width);
    for (u32 i = 0; i < n; ++i)
        slots[i] = e;
}

// A code longer than the first level.
struct LongCode {
    u16 symbol;
    u8 length;
    u16 code;
};

} // namespace

// Canonical codes are handed out in order of length, then symbol, and entered bit-reversed
// because the stream is read low bit first.
//
// First level: built at widths 1, 2, ... up to primaryBits. At width n every slot holds the entry
// of the code (of at most n bits) that its n bits begin with; going to width n + 1 copies the
// table onto its upper half (the new top bit does not change which shorter code a slot holds),
// and then each code of exactly n + 1 bits takes its one slot. Slots no code reaches keep the
// invalid entry they started with, whose width is the longest code (at most primaryBits, at
// least 1): a careful reader declares such a slot invalid once it holds that many bits, as many
// as any code of the set would need.
//
// Longer codes: in canonical order the codes that share their first primaryBits bits follow each
// other, the longest last, so each such group makes one sub-table as wide as its last code needs.
HuffBuildResult buildHuffTable(const u8* lengths, u32 count, HuffCodeKind kind, u32 primaryBits,
                               u32* table, u32 capacity)
{
    const u32 pb = primaryBits;
    if (count > kMaxSymbols || pb == 0 || pb > kMaxPrimaryBits || (1u << pb) > capacity)
        return HuffBuildResult::TooLarge;

    u32 perLength[huff::kMaxCodeBits + 1] = {};
    u32 maxLen = 0;
    for (u32 s = 0; s < count; ++s) {
        if (lengths[s] > huff::kMaxCodeBits) return HuffBuildResult::OverSubscribed;
        ++perLength[lengths[s]];
        if (lengths[s] > maxLen) maxLen = lengths[s];
    }
    perLength[0] = 0;
    s32 spaceLeft = 1;
    for (u32 len = 1; len <= huff::kMaxCodeBits; ++len) {
        spaceLeft = (spaceLeft << 1) - s32(perLength[len]);
        if (spaceLeft < 0) return HuffBuildResult::OverSubscribed;
    }
    // No codes at all is usable: every lookup is invalid, so a block that needs the code fails
    // when it uses it.
    if (maxLen != 0 && spaceLeft > 0 && kind != HuffCodeKind::Distance && maxLen != 1)
        return HuffBuildResult::Incomplete;

    // Symbols in canonical order: by length, then by symbol.
    u32 start[huff::kMaxCodeBits + 2] = {};
    for (u32 len = 1; len <= huff::kMaxCodeBits; ++len)
        start[len + 1] = start[len] + perLength[len];
    u16 sorted[kMaxSymbols];
    for (u32 s = 0; s < count; ++s)
        if (lengths[s] != 0) sorted[start[lengths[s]]++] = u16(s);

    const u32* const templates = templatesOf(kind);
    const u32 invalidWidth = maxLen == 0 ? 1 : maxLen < pb ? maxLen : pb;
    table[0] = table[1] = makeEntry(0, huff::kInvalid, invalidWidth, invalidWidth);
    u32 code = 0;
    u32 next = 0;
    for (u32 len = 1; len <= pb; ++len) {
        if (len > 1) std::memcpy(table + (1u << (len - 1)), table, sizeof(u32) << (len - 1));
        for (u32 n = perLength[len]; n != 0; --n, ++code)
            table[reverseCode(code, len)] = templates[sorted[next++]] + len * kCodeBitsUnit;
        code <<= 1;
    }

    LongCode longCodes[kMaxSymbols];
    u32 numLong = 0;
    for (u32 len = pb + 1; len <= maxLen; ++len) {
        for (u32 n = perLength[len]; n != 0; --n, ++code)
            longCodes[numLong++] = {sorted[next++], u8(len), u16(code)};
        code <<= 1;
    }
    u32 used = 1u << pb;
    for (u32 first = 0; first < numLong;) {
        const u32 prefix = u32(longCodes[first].code) >> (longCodes[first].length - pb);
        u32 end = first + 1;
        while (end < numLong && u32(longCodes[end].code) >> (longCodes[end].length - pb) == prefix)
            ++end;
        const u32 width = longCodes[end - 1].length - pb;
        const u32 size = 1u << width;
        if (used + size > capacity) return HuffBuildResult::TooLarge;
        u32* const sub = table + used;
        fillInvalid(sub, size, width);
        for (u32 k = first; k < end; ++k) {
            const u32 bits = longCodes[k].length - pb;
            const u32 e = templates[longCodes[k].symbol] + bits * kCodeBitsUnit;
            for (u32 i = reverseCode(longCodes[k].code, bits); i < size; i += 1u << bits)
                sub[i] = e;
        }
        table[reverseCode(prefix, pb)] = makeEntry(used, huff::kLink, width, pb);
        used += size;
        first = end;
    }
    return HuffBuildResult::Ok;
}

const FixedHuffTables& fixedHuffTables()
{
    static const FixedHuffTables tables = [] {
        FixedHuffTables t{};
        u8 lengths[288];
        for (u32 s = 0; s < 288; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        buildHuffTable(lengths, 288, HuffCodeKind::LiteralLength, huff::kLitLenPrimaryBits,
                       t.entries, huff::kFixedLitLenTableSize);
        for (u32 s = 0; s < 32; ++s)
            lengths[s] = 5;
        buildHuffTable(lengths, 32, HuffCodeKind::Distance, huff::kDistPrimaryBits,
                       t.entries + kDistTableOffset, huff::kFixedDistTableSize);
        return t;
    }();
    return tables;
}

} // namespace varnock
