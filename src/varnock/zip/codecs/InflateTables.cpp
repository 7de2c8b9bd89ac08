#include <varnock/zip/codecs/InflateTables.h>

// Worst-case table sizes. A sub-table hangs under one first-level prefix and is 2^(L - P) entries
// wide, where P is the first-level width and L the longest code under that prefix.
//
// Literal/length codes must be complete (or a single one-bit code). In a complete code the
// subtree under a prefix that holds a code of length L needs at least L - P + 1 codes (the code
// itself and one sibling subtree at every depth on its path). With at most 288 symbols and P = 10,
// the sub-tables are largest when every group reaches length 15: 288 / 6 = 48 groups of 32
// entries, so 1024 + 48 * 32 = 2560 entries.
//
// Distance codes may be incomplete, so each of the 32 symbols may sit alone under its own prefix
// with a 15-bit code: with P = 8 that is 256 + 32 * 128 = 4352 entries.
//
// The code-length code has at most 7-bit codes and a 7-bit first level: 128 entries, no
// sub-tables. The fixed codes have 9-bit and 5-bit codes and need no sub-tables either.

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
constexpr u32 kMaxPrimaryBits = 10;

u32 makeEntry(u32 value, u32 extra, u32 flags, u32 bits)
{
    return (value << 16) | flags | (extra << 8) | bits;
}

u32 symbolEntry(HuffCodeKind kind, u32 symbol, u32 bits)
{
    switch (kind) {
    case HuffCodeKind::CodeLengths: {
        static constexpr u8 kRepeatExtra[3] = {2, 3, 7};
        return makeEntry(symbol, symbol < 16 ? 0 : kRepeatExtra[symbol - 16], 0, bits);
    }
    case HuffCodeKind::LiteralLength:
        if (symbol < 256) return makeEntry(symbol, 0, huff::kLiteral, bits);
        if (symbol == 256) return makeEntry(0, 0, huff::kEndOfBlock, bits);
        if (symbol < 286)
            return makeEntry(kLengthBase[symbol - 257], kLengthExtra[symbol - 257], 0, bits);
        return makeEntry(0, 0, huff::kInvalid, bits);
    case HuffCodeKind::Distance:
        if (symbol < 30) return makeEntry(kDistBase[symbol], kDistExtra[symbol], 0, bits);
        return makeEntry(0, 0, huff::kInvalid, bits);
    }
    return makeEntry(0, 0, huff::kInvalid, bits);
}

u32 reverseBits(u32 code, u32 n)
{
    u32 r = 0;
    for (u32 i = 0; i < n; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

void fillInvalid(u32* slots, u32 n, u32 width)
{
    const u32 e = makeEntry(0, 0, huff::kInvalid, width);
    for (u32 i = 0; i < n; ++i)
        slots[i] = e;
}

} // namespace

HuffBuildResult buildHuffTable(const u8* lengths, u32 count, HuffCodeKind kind, u32 wantedBits,
                               u32* table, u32 capacity, u32& primaryBits)
{
    if (count > kMaxSymbols || wantedBits == 0 || wantedBits > kMaxPrimaryBits)
        return HuffBuildResult::TooLarge;

    u32 perLength[huff::kMaxCodeBits + 1] = {};
    u32 maxLen = 0;
    for (u32 s = 0; s < count; ++s) {
        if (lengths[s] > huff::kMaxCodeBits) return HuffBuildResult::OverSubscribed;
        ++perLength[lengths[s]];
        if (lengths[s] > maxLen) maxLen = lengths[s];
    }
    if (maxLen == 0) {
        // No codes: every lookup is invalid, so a block that needs the code fails when used.
        if (capacity < 2) return HuffBuildResult::TooLarge;
        primaryBits = 1;
        fillInvalid(table, 2, 1);
        return HuffBuildResult::Ok;
    }

    s32 spaceLeft = 1;
    for (u32 len = 1; len <= huff::kMaxCodeBits; ++len) {
        spaceLeft = (spaceLeft << 1) - s32(perLength[len]);
        if (spaceLeft < 0) return HuffBuildResult::OverSubscribed;
    }
    if (spaceLeft > 0 && kind != HuffCodeKind::Distance && maxLen != 1)
        return HuffBuildResult::Incomplete;

    const u32 pb = wantedBits < maxLen ? wantedBits : maxLen;
    const u32 primarySize = 1u << pb;
    if (primarySize > capacity) return HuffBuildResult::TooLarge;

    // Canonical codes, entered bit-reversed because the stream is read low bit first.
    u32 nextCode[huff::kMaxCodeBits + 2] = {};
    perLength[0] = 0;
    for (u32 len = 1, code = 0; len <= huff::kMaxCodeBits; ++len) {
        code = (code + perLength[len - 1]) << 1;
        nextCode[len] = code;
    }
    u16 reversed[kMaxSymbols];
    u8 subBits[1u << kMaxPrimaryBits] = {};
    for (u32 s = 0; s < count; ++s) {
        const u32 len = lengths[s];
        if (len == 0) continue;
        reversed[s] = u16(reverseBits(nextCode[len]++, len));
        if (len > pb) {
            u8& w = subBits[reversed[s] & (primarySize - 1)];
            if (len - pb > w) w = u8(len - pb);
        }
    }

    fillInvalid(table, primarySize, pb);
    u32 used = primarySize;
    for (u32 prefix = 0; prefix < primarySize; ++prefix) {
        if (subBits[prefix] == 0) continue;
        const u32 size = 1u << subBits[prefix];
        if (used + size > capacity) return HuffBuildResult::TooLarge;
        table[prefix] = makeEntry(used, subBits[prefix], huff::kLink, pb);
        fillInvalid(table + used, size, subBits[prefix]);
        used += size;
    }

    for (u32 s = 0; s < count; ++s) {
        const u32 len = lengths[s];
        if (len == 0) continue;
        if (len <= pb) {
            const u32 e = symbolEntry(kind, s, len);
            for (u32 i = reversed[s]; i < primarySize; i += 1u << len)
                table[i] = e;
        } else {
            const u32 link = table[reversed[s] & (primarySize - 1)];
            u32* sub = table + huff::entryValue(link);
            const u32 size = 1u << huff::entryExtra(link);
            const u32 e = symbolEntry(kind, s, len - pb);
            for (u32 i = u32(reversed[s]) >> pb; i < size; i += 1u << (len - pb))
                sub[i] = e;
        }
    }
    primaryBits = pb;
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
                       t.litLen, huff::kFixedLitLenTableSize, t.litLenBits);
        for (u32 s = 0; s < 32; ++s)
            lengths[s] = 5;
        buildHuffTable(lengths, 32, HuffCodeKind::Distance, huff::kDistPrimaryBits, t.dist,
                       huff::kFixedDistTableSize, t.distBits);
        return t;
    }();
    return tables;
}

} // namespace varnock
