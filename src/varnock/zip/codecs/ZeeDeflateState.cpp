#include <varnock/zip/codecs/ZeeDeflateState.h>

#include <varnock/zip/codecs/ZeeStream.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

namespace varnock {

namespace {

using BlockState = ZeeDeflateState::BlockState;

constexpr u32 kDistCodes = ZeeDeflateState::kDistCodes;
constexpr u32 kBitLenCodes = ZeeDeflateState::kBitLenCodes;
constexpr u32 kFixedLitCodes = 288;

constexpr u8 kExtraLengthBits[ZeeDeflateState::kLengthCodes] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr u8 kExtraDistBits[kDistCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr u8 kExtraBitLenBits[kBitLenCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr u8 kBitLenOrder[kBitLenCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

u16 reverseBits(u32 code, u32 len)
{
    u32 r = 0;
    for (u32 i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return static_cast<u16>(r);
}

// Canonical codes (RFC 1951 3.2.2) for the given lengths, stored bit-reversed because the bit
// writer sends the least significant bit first.
void assignCodes(const u8* lengths, u32 n, u16* codes)
{
    u32 count[ZeeDeflateState::kMaxCodeBits + 1] = {};
    for (u32 i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    u32 next[ZeeDeflateState::kMaxCodeBits + 2] = {};
    u32 code = 0;
    for (u32 bits = 1; bits <= ZeeDeflateState::kMaxCodeBits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (u32 i = 0; i < n; ++i)
        codes[i] = lengths[i] ? reverseBits(next[lengths[i]]++, lengths[i]) : 0;
}

// Tables shared by every compressor, built once.
struct DeflateTables {
    u8 lengthCode[256];
    u8 distCode[512];
    u16 baseLength[ZeeDeflateState::kLengthCodes];
    u16 baseDist[kDistCodes];
    u8 fixedLitLens[kFixedLitCodes];
    u16 fixedLitCodes[kFixedLitCodes];
    u8 fixedDistLens[kDistCodes];
    u16 fixedDistCodes[kDistCodes];

    DeflateTables()
    {
        u32 length = 0;
        for (u32 code = 0; code < ZeeDeflateState::kLengthCodes - 1; ++code) {
            baseLength[code] = static_cast<u16>(length);
            for (u32 n = 0; n < (1u << kExtraLengthBits[code]); ++n)
                lengthCode[length++] = static_cast<u8>(code);
        }
        // Length 258 has a code of its own; 227..257 keep code 27 with five extra bits.
        lengthCode[255] = ZeeDeflateState::kLengthCodes - 1;
        baseLength[ZeeDeflateState::kLengthCodes - 1] = 255;

        u32 dist = 0;
        for (u32 code = 0; code < 16; ++code) {
            baseDist[code] = static_cast<u16>(dist);
            for (u32 n = 0; n < (1u << kExtraDistBits[code]); ++n)
                distCode[dist++] = static_cast<u8>(code);
        }
        dist >>= 7;
        for (u32 code = 16; code < kDistCodes; ++code) {
            baseDist[code] = static_cast<u16>(dist << 7);
            for (u32 n = 0; n < (1u << (kExtraDistBits[code] - 7)); ++n)
                distCode[256 + dist++] = static_cast<u8>(code);
        }

        for (u32 i = 0; i < kFixedLitCodes; ++i)
            fixedLitLens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        assignCodes(fixedLitLens, kFixedLitCodes, fixedLitCodes);
        for (u32 i = 0; i < kDistCodes; ++i)
            fixedDistLens[i] = 5;
        assignCodes(fixedDistLens, kDistCodes, fixedDistCodes);
    }
};

const DeflateTables& tables()
{
    static const DeflateTables t;
    return t;
}

inline u32 distanceCode(const DeflateTables& t, u32 distMinus1)
{
    return distMinus1 < 256 ? t.distCode[distMinus1] : t.distCode[256 + (distMinus1 >> 7)];
}

inline u16 load16(const u8* p)
{
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

inline u32 load32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

inline u64 load64(const u8* p)
{
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64le(u8* p, u64 v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}

// Number of equal leading bytes of a and b, at most limit (<= kMaxMatch). Both may be read up to
// 8 bytes beyond kMaxMatch: the window slack covers that.
inline u32 matchLength(const u8* a, const u8* b, u32 limit)
{
    u32 len = 0;
    while (len < limit) {
        const u64 x = load64(a + len) ^ load64(b + len);
        if (x != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            len += static_cast<u32>(__builtin_clzll(x)) >> 3;
#else
            len += static_cast<u32>(__builtin_ctzll(x)) >> 3;
#endif
            return std::min(len, limit);
        }
        len += 8;
    }
    return limit;
}

inline void prefetchForWrite(const void* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p, 1);
#else
    (void)p;
#endif
}

// The number of bits of v (v > 0).
inline u32 bitWidth(u32 v)
{
    return 32 - u32(__builtin_clz(v));
}

// Multiplicative hashes of the four and of the three bytes at p.
inline u32 hash4(const u8* p)
{
    u32 v = load32(p);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return (v * 0x1E35A7BDu) >> (32 - ZeeDeflateState::kHashBits);
}

// The 4-byte hash of level 1, whose table is head4 and prev together.
inline u32 hashWide(const u8* p)
{
    u32 v = load32(p);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return (v * 0x1E35A7BDu) >> (32 - ZeeDeflateState::kHashBits - 1);
}

inline u32 hash3(const u8* p)
{
    u32 v = load32(p);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return ((v << 8) * 0x9E3779B1u) >> (32 - ZeeDeflateState::kHash3Bits);
}

// ---- Huffman code lengths

struct Leaf {
    u32 freq;
    u16 symbol;
};

// Sorts leaves (in order of symbol) by frequency, keeping the order of symbols among equal
// frequencies: a radix sort, one pass per byte of the largest frequency.
void sortByFrequency(Leaf* leaves, u32 count)
{
    u32 largest = 0;
    for (u32 i = 0; i < count; ++i)
        largest = std::max(largest, leaves[i].freq);
    Leaf scratch[kFixedLitCodes];
    Leaf* from = leaves;
    Leaf* to = scratch;
    for (u32 shift = 0; shift < 32 && (largest >> shift) != 0; shift += 8) {
        u32 start[257] = {};
        for (u32 i = 0; i < count; ++i)
            ++start[((from[i].freq >> shift) & 0xFF) + 1];
        for (u32 b = 0; b < 256; ++b)
            start[b + 1] += start[b];
        for (u32 i = 0; i < count; ++i)
            to[start[(from[i].freq >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != leaves) std::copy(from, from + count, leaves);
}

// Optimal code lengths for the used symbols, limited to maxBits. Codes with frequency 0 get
// length 0. At least two codes are always given a length so that every code is complete.
void buildLengths(const u32* freq, u32 n, u32 maxBits, u8* lengths)
{
    Leaf leaves[kFixedLitCodes];
    u32 count = 0;
    for (u32 i = 0; i < n; ++i) {
        lengths[i] = 0;
        if (freq[i]) leaves[count++] = {freq[i], static_cast<u16>(i)};
    }
    if (count < 2) {
        // One symbol or none: two codes of one bit, the used one and a neighbour.
        const u32 used = count ? leaves[0].symbol : 0;
        lengths[used] = 1;
        lengths[used == 0 ? 1 : 0] = 1;
        return;
    }
    sortByFrequency(leaves, count);

    // Two-queue Huffman: leaves in order of frequency, inner nodes in order of creation (their
    // weights never decrease). Node k < count is leaf k; inner nodes follow.
    u32 weight[2 * kFixedLitCodes];
    u32 parent[2 * kFixedLitCodes];
    for (u32 i = 0; i < count; ++i)
        weight[i] = leaves[i].freq;
    u32 nextLeaf = 0, nextInner = count, created = count;
    auto takeSmallest = [&]() {
        if (nextLeaf < count && (nextInner >= created || weight[nextLeaf] <= weight[nextInner]))
            return nextLeaf++;
        return nextInner++;
    };
    while (created < 2 * count - 1) {
        const u32 a = takeSmallest();
        const u32 b = takeSmallest();
        weight[created] = weight[a] + weight[b];
        parent[a] = parent[b] = created;
        ++created;
    }
    u32 depth[2 * kFixedLitCodes];
    const u32 root = created - 1;
    depth[root] = 0;
    u32 lenCount[kFixedLitCodes + 1] = {};
    u32 maxDepth = 0;
    for (u32 k = root; k-- > 0;) {
        depth[k] = depth[parent[k]] + 1;
        if (k < count) {
            ++lenCount[depth[k]];
            maxDepth = std::max(maxDepth, depth[k]);
        }
    }

    // Limit the lengths: a pair of leaves at the deepest level moves up; their parent's place is
    // taken by one of them and a leaf from a shallower level moves down to join the other. The
    // Kraft sum stays exactly 1 at every step.
    for (u32 i = maxDepth; i > maxBits; --i) {
        while (lenCount[i] > 0) {
            u32 j = i - 2;
            while (lenCount[j] == 0)
                --j;
            lenCount[i] -= 2;
            lenCount[i - 1] += 1;
            lenCount[j + 1] += 2;
            lenCount[j] -= 1;
        }
    }
    // The least frequent leaves take the longest codes.
    u32 leaf = 0;
    for (u32 len = std::min(maxDepth, maxBits); len >= 1; --len)
        for (u32 k = 0; k < lenCount[len]; ++k)
            lengths[leaves[leaf++].symbol] = static_cast<u8>(len);
}

// One run-length coded entry of a code-length list: symbol 0..18 and its extra bits.
struct LengthRun {
    u8 symbol;
    u8 extra;
};

// Run-length codes a list of code lengths (RFC 1951 3.2.7) into runs, counting the symbols.
u32 encodeLengths(const u8* lens, u32 n, LengthRun* out, u32* blFreq)
{
    u32 used = 0;
    auto emit = [&](u8 symbol, u8 extra) {
        out[used++] = {symbol, extra};
        ++blFreq[symbol];
    };
    int prevLen = -1;
    u32 i = 0;
    while (i < n) {
        const u8 cur = lens[i];
        u32 run = 1;
        while (i + run < n && lens[i + run] == cur)
            ++run;
        i += run;
        if (cur == 0) {
            while (run >= 11) {
                const u32 r = std::min(run, 138u);
                emit(18, static_cast<u8>(r - 11));
                run -= r;
            }
            if (run >= 3) {
                emit(17, static_cast<u8>(run - 3));
                run = 0;
            }
            while (run--)
                emit(0, 0);
        } else {
            if (cur != prevLen) {
                emit(cur, 0);
                --run;
            }
            while (run >= 3) {
                const u32 r = std::min(run, 6u);
                emit(16, static_cast<u8>(r - 3));
                run -= r;
            }
            while (run--)
                emit(cur, 0);
        }
        prevLen = cur;
    }
    return used;
}

// The routine and limits of each level. maxChain bounds the first search at a position, lazyChain
// the search at the next position for a longer match (lazy levels), niceLength ends a search, and
// maxLazy is the match length from which the lazy search is skipped (greedy levels: the longest
// match whose strings are all inserted).
struct LevelRow {
    u8 routine;
    u16 niceLength, maxChain, lazyChain, maxLazy;
    u8 lookTwo;
};
enum : u8 { kStored, kFastest, kGreedy, kLazy };
constexpr u8 kNever = ZeeDeflateState::kLookTwoNever;
constexpr u8 kAlways = ZeeDeflateState::kLookTwoAlways;
constexpr u8 kAdaptive = ZeeDeflateState::kLookTwoAdaptive;
constexpr LevelRow kLevels[10] = {
    {kStored, 0, 0, 0, 0, kNever},        {kFastest, 32, 1, 0, 0, kNever},
    {kGreedy, 32, 4, 0, 8, kNever},       {kGreedy, 48, 12, 0, 16, kNever},
    {kLazy, 32, 8, 4, 16, kNever},        {kLazy, 64, 16, 8, 32, kNever},
    {kLazy, 96, 32, 16, 64, kAdaptive},   {kLazy, 128, 64, 32, 128, kAdaptive},
    {kLazy, 258, 256, 128, 258, kAlways}, {kLazy, 258, 1024, 512, 258, kAlways}};

} // namespace

// The matcher's view of the window for one stretch of positions: the tables and the end of the
// bytes that may be matched (strStart + lookahead).
struct ZeeDeflateState::MatchWindow {
    const u8* window;
    u16* head;
    u16* prev;
    u16* head3;
    u32 end;

    // The limit of match lengths at pos.
    u32 maxLength(u32 pos) const { return std::min(kMaxMatch, end - pos); }
    static u32 lowestCandidate(u32 pos)
    {
        return pos > ZeeDeflateState::kMaxDist ? pos - ZeeDeflateState::kMaxDist : 0;
    }

    // Enters pos into the chains (its four bytes must lie before end); returns the previous head
    // of its 4-byte chain.
    u32 insert(u32 pos)
    {
        const u8* p = window + pos;
        const u32 h = hash4(p);
        const u32 candidate = head[h];
        prev[pos & ZeeDeflateState::kWindowMask] = u16(candidate);
        head[h] = u16(pos);
        head3[hash3(p)] = u16(pos);
        return candidate;
    }

    // Enters the positions [from, to) whose four bytes lie before end. The head slot of the
    // position kInsertAhead further on is fetched into the cache while this one is entered (its
    // bytes lie inside the window and its slack; past end they only decide what is fetched).
    void insertRange(u32 from, u32 to)
    {
        constexpr u32 kInsertAhead = 4;
        static_assert(kInsertAhead + 4 <= ZeeDeflateState::kWindowSlack, "prefetch reads slack");
        if (to > end - 3) to = end - 3;
        for (u32 pos = from; pos < to; ++pos) {
            prefetchForWrite(head + hash4(window + pos + kInsertAhead));
            insert(pos);
        }
    }

    // Brings the table slots of pos into the cache (pos + 4 may lie past end: then nothing that
    // matters is fetched).
    void prefetch(u32 pos) const
    {
        const u8* p = window + pos;
        prefetchForWrite(head + hash4(p));
        prefetchForWrite(head3 + hash3(p));
    }

    // Like insert, and also returns the previous head of the 3-byte table in candidate3.
    u32 insertAndProbe(u32 pos, u32& candidate3)
    {
        const u8* p = window + pos;
        const u32 h3 = hash3(p);
        candidate3 = head3[h3];
        head3[h3] = u16(pos);
        const u32 h = hash4(p);
        const u32 candidate = head[h];
        prev[pos & ZeeDeflateState::kWindowMask] = u16(candidate);
        head[h] = u16(pos);
        return candidate;
    }

    // The longest match at pos longer than best (0 for any): longer than 3 bytes along the 4-byte
    // chain from candidate, walked for at most depth candidates or until a match of nice bytes;
    // failing that, 3 bytes or more at candidate3. Returns the length and sets distance, or
    // returns best when nothing longer was found.
    // Kept out of line: inside the routines the chain walk's values would not all fit in
    // registers, and its loop would keep them on the stack. The found distance is a local until
    // the end, so no store inside the loop makes the tables' pointers reload.
    [[gnu::noinline]] u32 longest(u32 pos, u32 candidate, u32 candidate3, u32 best, u32 depth,
                                  u32 nice, u32& distance) const
    {
        const u8* const base = window;
        const u16* const chain = prev;
        const u32 limit = maxLength(pos);
        if (nice > limit) nice = limit;
        const u32 lowest = lowestCandidate(pos);
        const u8* const scan = base + pos;
        u32 found = best;
        u32 foundDistance = 0;
        u32 floor = best < 3 ? 3 : best;
        if (floor < limit) {
            // A candidate can beat floor only if the four bytes ending at floor match too.
            u32 tail = load32(scan + floor - 3);
            const u32 first = load32(scan);
            for (; candidate > lowest && depth != 0;
                 --depth, candidate = chain[candidate & ZeeDeflateState::kWindowMask]) {
                const u8* const match = base + candidate;
                if (load32(match + floor - 3) != tail || load32(match) != first) continue;
                const u32 len = 4 + matchLength(scan + 4, match + 4, limit - 4);
                if (len > floor) {
                    found = floor = len;
                    foundDistance = pos - candidate;
                    if (len >= nice) break;
                    tail = load32(scan + floor - 3);
                }
            }
        }
        const u8* const match3 = base + candidate3;
        if (found < 3 && limit >= 3 && candidate3 > lowest && load16(match3) == load16(scan) &&
            match3[2] == scan[2]) {
            found = 3 + matchLength(scan + 3, match3 + 3, limit - 3);
            foundDistance = pos - candidate3;
        }
        if (foundDistance != 0) distance = foundDistance;
        return found;
    }
};

// Where the routines record symbols: the block's arrays and counters, held in locals of the hot
// loops (the arrays are bytes, which the compiler must otherwise assume overwrite members).
struct ZeeDeflateState::SymbolRecorder {
    u8* lit;
    u16* dist;
    u32* litFreq;
    u32* distFreq;
    u32 count;
    u32 matches;
    // The count after which the block may end: the next observation or the full block.
    u32 checkAt;

    void literal(u8 c)
    {
        lit[count] = c;
        dist[count] = 0;
        ++count;
        ++litFreq[c];
    }
    void match(u32 distance, u32 length)
    {
        const DeflateTables& t = tables();
        lit[count] = u8(length - kMinMatch);
        dist[count] = u16(distance);
        ++count;
        ++matches;
        ++litFreq[ZeeDeflateState::kLiteralCodes + 1 + t.lengthCode[length - kMinMatch]];
        ++distFreq[distanceCode(t, distance - 1)];
    }
};

// The window and the tables start zeroed: the matcher loads whole words past the last valid
// byte, and position 0 is the end of every chain. A block that cannot be had throws
// std::bad_alloc; the blocks already had are freed by their owners.
ZeeDeflateState::ZeeDeflateState(ZeeStream& stream, int level)
    : m_stream(stream), m_window(new u8[kWindowBytes + kWindowSlack]()),
      m_head(new u16[kHashSize + kWindowSize]()), m_head3(new u16[kHash3Size]()),
      m_symLit(new u8[kSymbolCapacity]), m_symDist(new u16[kSymbolCapacity]),
      m_pending(new u8[kPendingCapacity])
{
    const DeflateTables& t = tables();
    std::copy(t.fixedLitLens, t.fixedLitLens + kLitLenCodes, m_litLens);
    std::copy(t.fixedDistLens, t.fixedDistLens + kDistCodes, m_distLens);
    setLevel(level);
    resetBlock();
}

ZeeDeflateState::~ZeeDeflateState() = default;

void ZeeDeflateState::setLevel(int level)
{
    if (level < 0 || level > 9) level = 6;
    m_level = level;
    const LevelRow& row = kLevels[level];
    m_routine = row.routine == kStored    ? Routine::Stored
                : row.routine == kFastest ? Routine::Fastest
                : row.routine == kGreedy  ? Routine::Greedy
                                          : Routine::Lazy;
    m_niceLength = row.niceLength;
    m_maxChain = row.maxChain;
    m_lazyChain = row.lazyChain;
    m_maxLazy = row.maxLazy;
    m_lookTwo = row.lookTwo;
}

ZeeDeflateState::BlockState ZeeDeflateState::compress(bool finish)
{
    switch (m_routine) {
    case Routine::Stored:
        return compressStored(finish);
    case Routine::Fastest:
        return compressFastest(finish);
    case Routine::Greedy:
        return compressGreedy(finish);
    case Routine::Lazy:
        break;
    }
    return compressLazy(finish);
}

void ZeeDeflateState::deliver()
{
    for (;;) {
        const u32 n = std::min(m_pendingCount, m_stream.availOut);
        if (n != 0) {
            std::memcpy(m_stream.nextOut, m_pending.get() + m_pendingRead, n);
            m_stream.nextOut += n;
            m_stream.availOut -= n;
            m_stream.totalOut += n;
            m_pendingRead += n;
            m_pendingCount -= n;
        }
        if (m_pendingCount != 0) return;
        m_pendingRead = 0;
        if (m_open == OpenBlock::None || m_stream.availOut == 0) return;
        writePiece();
    }
}

// ---- Window

// Every stored position drops by kWindowSize; those below it become 0 (no candidate). Written
// without branches so that the compiler does 8 or 16 at a time.
void ZeeDeflateState::slideWindow()
{
    std::memcpy(m_window.get(), m_window.get() + kWindowSize, kWindowSize);
    m_strStart -= kWindowSize;
    m_blockStart -= kWindowSize;
    auto slide = [](u16* table, u32 n) {
        for (u32 i = 0; i < n; ++i) {
            const u16 v = table[i];
            table[i] = u16((v & 0x7FFFu) & (0u - u32(v >> 15)));
        }
    };
    static_assert(kWindowSize == 0x8000, "the slide keeps positions of the upper half");
    slide(m_head.get(), kHashSize + kWindowSize);
    slide(m_head3.get(), kHash3Size);
}

void ZeeDeflateState::fillWindow()
{
    do {
        u32 room = kWindowBytes - m_lookahead - m_strStart;
        if (m_strStart >= kWindowSize + kMaxDist) {
            slideWindow();
            room += kWindowSize;
        }
        if (m_stream.availIn == 0) break;
        const u32 n = std::min(room, m_stream.availIn);
        std::memcpy(m_window.get() + m_strStart + m_lookahead, m_stream.nextIn, n);
        m_stream.nextIn += n;
        m_stream.availIn -= n;
        m_stream.totalIn += n;
        m_lookahead += n;
    } while (m_lookahead < kMinLookahead && m_stream.availIn != 0);
}

bool ZeeDeflateState::refillWindow(bool finish)
{
    if (m_lookahead >= kMinLookahead) return true;
    fillWindow();
    return m_lookahead >= kMinLookahead || finish;
}

// ---- Symbols

// Called after every step of a routine: the block ends when the arrays are full, and it may end
// early once another kObservationChunk symbols are recorded.
inline bool ZeeDeflateState::blockShouldEnd()
{
    if (m_symbolCount >= kBlockFull) return true;
    if (m_symbolCount < m_nextObservation) return false;
    m_nextObservation += kObservationChunk;
    return shouldEndEarly();
}

// From level 3 on a block that compresses very well ends every 4096 symbols, and at every level a
// block ends when the recent symbols are distributed clearly unlike the block so far (new codes
// then pay off).
bool ZeeDeflateState::shouldEndEarly()
{
    const s64 input = s64(m_strStart) - m_blockStart;
    if (m_level > 2 && (m_nextObservation & 0xFFF) == kObservationChunk) {
        u64 bits = u64(m_symbolCount) * 8;
        for (u32 d = 0; d < kDistCodes; ++d)
            bits += u64(m_distFreq[d]) * (5 + kExtraDistBits[d]);
        if (m_matchCount < m_symbolCount / 2 && input > 0 && bits / 8 < u64(input) / 2) return true;
    }
    return statisticsChanged(input);
}

// Observations are coarse classes of symbols: eight literal ranges, short and long matches. They
// are read off the block's frequencies: blockObservations holds the classes' counts at the last
// check, so the recent symbols are the growth since.
bool ZeeDeflateState::statisticsChanged(s64 blockBytes)
{
    u32 now[kObservationTypes] = {};
    for (u32 c = 0; c < kLiteralCodes; ++c)
        now[c >> 5] += m_litFreq[c];
    // Lengths 3..8 have the first six length codes.
    for (u32 c = kLiteralCodes + 1; c < kLiteralCodes + 7; ++c)
        now[8] += m_litFreq[c];
    for (u32 c = kLiteralCodes + 7; c < kLitLenCodes; ++c)
        now[9] += m_litFreq[c];
    u32 fresh[kObservationTypes];
    u64 numFresh = 0;
    u64 numBlock = 0;
    for (u32 i = 0; i < kObservationTypes; ++i) {
        fresh[i] = now[i] - m_blockObservations[i];
        numFresh += fresh[i];
        numBlock += m_blockObservations[i];
    }
    if (numBlock > 0 && blockBytes >= s64(kMinSplitBytes)) {
        u64 delta = 0;
        for (u32 i = 0; i < kObservationTypes; ++i) {
            const u64 a = u64(fresh[i]) * numBlock;
            const u64 b = u64(m_blockObservations[i]) * numFresh;
            delta += a > b ? a - b : b - a;
        }
        // The longer the block, the smaller the change that justifies a new one.
        if (delta + u64(blockBytes / 4096) * numBlock >= numFresh * 200 / 512 * numBlock)
            return true;
    }
    std::copy(std::begin(now), std::end(now), m_blockObservations);
    return false;
}

void ZeeDeflateState::resetBlock()
{
    std::fill(std::begin(m_litFreq), std::end(m_litFreq), 0u);
    std::fill(std::begin(m_distFreq), std::end(m_distFreq), 0u);
    m_litFreq[kEndBlock] = 1;
    m_symbolCount = 0;
    m_matchCount = 0;
    std::fill(std::begin(m_blockObservations), std::end(m_blockObservations), 0u);
    m_nextObservation = kObservationChunk;
}

// ---- Routines

// Level 0: copies the input into stored blocks of at most 65535 bytes. A block is ended once it
// holds kMaxDist bytes, so its bytes are still in the window when it is written.
ZeeDeflateState::BlockState ZeeDeflateState::compressStored(bool finish)
{
    for (;;) {
        if (m_lookahead < 2) fillWindow();
        if (m_lookahead == 0) break;
        m_strStart += m_lookahead;
        m_lookahead = 0;
        if (m_strStart >= kMaxStored) {
            m_lookahead = m_strStart - kMaxStored;
            m_strStart = kMaxStored;
        }
        if (s64(m_strStart) - m_blockStart >= s64(kMaxDist) && flushBlock())
            return BlockState::NeedMore;
    }
    return finishStream(finish);
}

// ---- Stretches
//
// The matching routines code the window in stretches: from strStart up to where kMinLookahead
// bytes remain (so that a match may always reach its longest length), or at the end of the input
// up to its last byte. Within a stretch the hot state lives in locals; it goes back to the members
// whenever the block may end, and at the end of the stretch. A step (a literal, a match, or a
// lazy step's literals and match) records at most kSymbolsPerStep symbols, and the block may end
// after any step.

ZeeDeflateState::MatchWindow ZeeDeflateState::matchWindow() const
{
    return {m_window.get(), m_head.get(), m_head.get() + kHashSize, m_head3.get(),
            m_strStart + m_lookahead};
}

ZeeDeflateState::SymbolRecorder ZeeDeflateState::recorder()
{
    return {m_symLit.get(),
            m_symDist.get(),
            m_litFreq,
            m_distFreq,
            m_symbolCount,
            m_matchCount,
            std::min(m_nextObservation, kBlockFull)};
}

void ZeeDeflateState::keep(const SymbolRecorder& r, u32 pos)
{
    const u32 end = m_strStart + m_lookahead;
    m_symbolCount = r.count;
    m_matchCount = r.matches;
    m_strStart = pos;
    m_lookahead = end - pos;
}

u32 ZeeDeflateState::stretchStop() const
{
    return m_strStart +
           (m_lookahead >= kMinLookahead ? m_lookahead - kMinLookahead + 1 : m_lookahead);
}

// After a step that reached the recorder's check point: puts the locals back and ends the block
// when it should. False when the routine must return (the caller's output is full); otherwise
// the recorder starts again from the members.
bool ZeeDeflateState::checkBlock(SymbolRecorder& r, u32 pos)
{
    keep(r, pos);
    if (blockShouldEnd() && flushBlock()) return false;
    r = recorder();
    return true;
}

// Codes the window stretch by stretch until the input is used up. steps(w, rec, pos, stop) codes
// from pos until the stretch ends (stop) or the block may end (rec.checkAt), and returns the
// position reached; the block is checked there and the stretch goes on.
template <class Steps>
ZeeDeflateState::BlockState ZeeDeflateState::runStretches(bool finish, Steps&& steps)
{
    for (;;) {
        if (!refillWindow(finish)) return BlockState::NeedMore;
        if (m_lookahead == 0) break;
        MatchWindow w = matchWindow();
        const u32 stop = stretchStop();
        SymbolRecorder rec = recorder();
        u32 pos = m_strStart;
        for (;;) {
            pos = steps(w, rec, pos, stop);
            if (rec.count < rec.checkAt) break;
            if (!checkBlock(rec, pos)) return BlockState::NeedMore;
            if (pos >= stop) break;
        }
        keep(rec, pos);
    }
    return finishStream(finish);
}

// Level 1: greedy, one probe of head4 per position; the strings inside a match are not entered.
ZeeDeflateState::BlockState ZeeDeflateState::compressFastest(bool finish)
{
    return runStretches(finish, [](MatchWindow& w, SymbolRecorder& rec, u32 pos, u32 stop) {
        // Positions from which four bytes can be hashed: all but the last three of the input.
        const u32 hashEnd = w.end - std::min(w.end, 3u);
        const u32 hashStop = std::min(stop, hashEnd);
        // The hash of the next position is computed ahead and its slot fetched into the cache
        // while this position is decided: it is the next one unless a match is taken.
        u32 h = pos < hashStop ? hashWide(w.window + pos) : 0;
        while (pos < hashStop && rec.count < rec.checkAt) {
            const u8* const p = w.window + pos;
            const u32 candidate = w.head[h];
            w.head[h] = u16(pos);
            h = hashWide(p + 1);
            prefetchForWrite(w.head + h);
            if (candidate > MatchWindow::lowestCandidate(pos) &&
                load32(w.window + candidate) == load32(p)) {
                const u32 len =
                    4 + matchLength(p + 4, w.window + candidate + 4, w.maxLength(pos) - 4);
                rec.match(pos - candidate, len);
                // The strings inside a short match are all entered, those of a longer one
                // every second: most of the ratio for half the work.
                const u32 to = std::min(pos + len, hashEnd);
                const u32 step = len > 5 ? 2 : 1;
                for (u32 q = pos + 1; q < to; q += step)
                    w.head[hashWide(w.window + q)] = u16(q);
                pos += len;
                h = hashWide(w.window + pos);
            } else {
                rec.literal(*p);
                ++pos;
            }
        }
        for (; pos < stop && pos >= hashStop && rec.count < rec.checkAt; ++pos)
            rec.literal(w.window[pos]);
        return pos;
    });
}

// Levels 2 and 3: greedy along the chains; the strings of matches up to maxLazy bytes are all
// entered.
ZeeDeflateState::BlockState ZeeDeflateState::compressGreedy(bool finish)
{
    return runStretches(finish, [this](MatchWindow& w, SymbolRecorder& rec, u32 pos, u32 stop) {
        while (pos < stop && rec.count < rec.checkAt) {
            u32 candidate3 = 0;
            const u32 candidate = pos + 4 <= w.end ? w.insertAndProbe(pos, candidate3) : 0;
            u32 distance = 0;
            const u32 len =
                w.longest(pos, candidate, candidate3, 0, m_maxChain, m_niceLength, distance);
            if (len >= kMinMatch &&
                (len > kShortMatch || cheaperThanLiterals(w.window + pos, len, distance))) {
                rec.match(distance, len);
                if (len <= m_maxLazy) w.insertRange(pos + 1, pos + len);
                pos += len;
            } else {
                rec.literal(w.window[pos]);
                ++pos;
            }
        }
        return pos;
    });
}

// Whether a short match costs fewer bits than its bytes as literals, priced with the codes of the
// last block written (a symbol it did not use counts as a long code).
inline bool ZeeDeflateState::cheaperThanLiterals(const u8* bytes, u32 len, u32 distance) const
{
    const DeflateTables& t = tables();
    auto bits = [](u8 codeLength) { return codeLength != 0 ? u32(codeLength) : 15u; };
    u32 literals = 0;
    for (u32 i = 0; i < len; ++i)
        literals += bits(m_litLens[bytes[i]]);
    const u32 lc = t.lengthCode[len - kMinMatch];
    const u32 dc = distanceCode(t, distance - 1);
    const u32 match = bits(m_litLens[kLiteralCodes + 1 + lc]) + kExtraLengthBits[lc] +
                      bits(m_distLens[dc]) + kExtraDistBits[dc];
    return match < literals;
}

// Whether the lazy search also looks two positions ahead: always, never, or (kLookTwoAdaptive)
// while the matches of the last block averaged kLongMatchAverage bytes or more, the data where
// the second look pays for itself.
inline bool ZeeDeflateState::lookTwoNow() const
{
    return m_lookTwo == kLookTwoAlways || (m_lookTwo == kLookTwoAdaptive && m_longMatches);
}

// Whether a match of newLength at newDistance, starting `later` positions after the match in
// hand, is worth the literals that take its place: each byte more counts about four bits, each
// doubling of the distance one, and every literal given for it raises the bar.
inline bool worthDeferring(u32 newLength, u32 newDistance, u32 length, u32 distance, u32 later)
{
    const int gain =
        4 * (int(newLength) - int(length)) + int(bitWidth(distance)) - int(bitWidth(newDistance));
    return gain > int(4 * later - 2);
}

// Levels 4..9: a match is taken only when no better one starts at the next position (or, when
// lookTwoNow(), the one after). A 3-byte match that costs more than its literals counts as none.
// The searches ahead walk lazyChain candidates and need only match the length in hand. A step
// defers its match at most kSymbolsPerStep - 1 times, so it records at most that many literals and
// a match.
ZeeDeflateState::BlockState ZeeDeflateState::compressLazy(bool finish)
{
    const u32 maxChain = m_maxChain;
    const u32 lazyChain = m_lazyChain;
    const u32 nice = m_niceLength;
    const u32 maxLazy = std::min(m_maxLazy, nice);
    return runStretches(finish, [&](MatchWindow& w, SymbolRecorder& rec, u32 pos, u32 stop) {
        // Where the second look does not pay (short matches), the first look ahead walks a
        // quarter fewer candidates too.
        const bool lookTwo = lookTwoNow();
        const u32 nextChain =
            lookTwo || m_lookTwo != kLookTwoAdaptive ? lazyChain : lazyChain * 3 / 4;
        while (pos < stop && rec.count < rec.checkAt) {
            u32 candidate3 = 0;
            u32 candidate = pos + 4 <= w.end ? w.insertAndProbe(pos, candidate3) : 0;
            // The next position's slots are fetched while this one is searched.
            w.prefetch(pos + 1);
            u32 distance = 0;
            u32 len = w.longest(pos, candidate, candidate3, 0, maxChain, nice, distance);
            if (len < kMinMatch ||
                (len <= kShortMatch && !cheaperThanLiterals(w.window + pos, len, distance))) {
                rec.literal(w.window[pos]);
                ++pos;
                continue;
            }
            u32 entered = pos + 1;
            u32 deferred = 0;
            while (len < maxLazy && deferred + 2 < kSymbolsPerStep) {
                // The match at the next position, no shorter than the one in hand.
                const u32 next = pos + 1;
                if (next + 4 > w.end) break;
                candidate = w.insertAndProbe(next, candidate3);
                entered = next + 1;
                u32 nextDistance = 0;
                u32 nextLen =
                    w.longest(next, candidate, candidate3, len - 1, nextChain, nice, nextDistance);
                if (nextLen >= len && worthDeferring(nextLen, nextDistance, len, distance, 1)) {
                    rec.literal(w.window[pos]);
                    pos = next;
                    len = nextLen;
                    distance = nextDistance;
                    ++deferred;
                    continue;
                }
                if (!lookTwo) break;
                const u32 after = pos + 2;
                if (after + 4 > w.end) break;
                candidate = w.insertAndProbe(after, candidate3);
                entered = after + 1;
                nextLen = w.longest(after, candidate, candidate3, len - 1, lazyChain / 4, nice,
                                    nextDistance);
                if (nextLen >= len && worthDeferring(nextLen, nextDistance, len, distance, 2)) {
                    rec.literal(w.window[pos]);
                    rec.literal(w.window[pos + 1]);
                    pos = after;
                    len = nextLen;
                    distance = nextDistance;
                    deferred += 2;
                    continue;
                }
                break;
            }
            rec.match(distance, len);
            w.insertRange(entered, pos + len);
            pos += len;
        }
        return pos;
    });
}

bool ZeeDeflateState::flushBlock()
{
    endBlock(false);
    deliver();
    return m_stream.availOut == 0;
}

// End of a routine's input: with finish the last block goes out, otherwise more input is needed.
ZeeDeflateState::BlockState ZeeDeflateState::finishStream(bool finish)
{
    if (!finish) return BlockState::NeedMore;
    endBlock(true);
    deliver();
    return hasPending() ? BlockState::FinishStarted : BlockState::FinishDone;
}

// ---- Block writer

inline void ZeeDeflateState::putBits(u32 value, u32 n)
{
    m_bitBuf |= u64(value) << m_bitCount;
    m_bitCount += n;
}

// Moves whole bytes of the bit register to the pending buffer; leaves at most 7 bits.
inline void ZeeDeflateState::flushBits()
{
    u8* out = m_pending.get() + m_pendingCount;
    store64le(out, m_bitBuf);
    const u32 bytes = m_bitCount >> 3;
    m_pendingCount += bytes;
    m_bitBuf = bytes == 8 ? 0 : m_bitBuf >> (bytes * 8);
    m_bitCount &= 7;
}

void ZeeDeflateState::alignToByte()
{
    flushBits();
    if (m_bitCount > 0) {
        m_pending[m_pendingCount++] = static_cast<u8>(m_bitBuf);
        m_bitBuf = 0;
        m_bitCount = 0;
    }
}

void ZeeDeflateState::writePiece()
{
    if (m_open == OpenBlock::Stored)
        writeStoredPiece();
    else
        writeSymbolsPiece();
}

// A stored span goes out as blocks of at most kMaxStored bytes, each with its header; an empty
// span is one empty block.
void ZeeDeflateState::writeStoredPiece()
{
    for (;;) {
        if (m_storedHeaderDue) {
            if (m_pendingCount + kPieceReserve > kPendingCapacity) return;
            const u32 piece = std::min(m_writeEnd - m_writeNext, kMaxStored);
            const bool final = m_openLast && m_writeNext + piece == m_writeEnd;
            putBits(final ? 1 : 0, 3);
            alignToByte();
            u8* out = m_pending.get() + m_pendingCount;
            out[0] = static_cast<u8>(piece);
            out[1] = static_cast<u8>(piece >> 8);
            out[2] = static_cast<u8>(~piece);
            out[3] = static_cast<u8>(~piece >> 8);
            m_pendingCount += 4;
            m_storedLeft = piece;
            m_storedHeaderDue = false;
        }
        const u32 n = std::min(m_storedLeft, kPendingCapacity - m_pendingCount);
        std::memcpy(m_pending.get() + m_pendingCount, m_storedData + m_writeNext, n);
        m_pendingCount += n;
        m_writeNext += n;
        m_storedLeft -= n;
        if (m_storedLeft != 0) return;
        if (m_writeNext == m_writeEnd) {
            m_open = OpenBlock::None;
            return;
        }
        m_storedHeaderDue = true;
    }
}

// The symbols of the open block from writeNext on, as many as the pending buffer takes, then the
// end-of-block code (and, for the last block, the padding to a byte).
void ZeeDeflateState::writeSymbolsPiece()
{
    const DeflateTables& t = tables();
    const u8* const lit = m_symLit.get();
    const u16* const dist = m_symDist.get();
    u64 buf = m_bitBuf;
    u32 count = m_bitCount;
    u8* out = m_pending.get() + m_pendingCount;
    u8* const limit = m_pending.get() + kPendingCapacity - kPieceReserve;
    u32 i = m_writeNext;
    const u32 n = m_writeEnd;
    // A symbol advances the output by at most 6 bytes, so this many more fit before limit.
    for (u32 fit = out <= limit ? u32(limit - out) / 6 + 1 : 0; i < n && fit != 0;
         fit = out <= limit ? u32(limit - out) / 6 + 1 : 0) {
        const u32 batchEnd = std::min(n, i + fit);
        for (; i < batchEnd; ++i) {
            const u32 l = lit[i];
            const u32 d = dist[i];
            // Without branches: a literal takes its code from the first half of the symbol
            // table and no distance bits (their mask is 0); a match its length's bits from the
            // second half and its distance's.
            const u32 match = d != 0;
            const u32 e = m_symbolBits[(match << 8) | l];
            buf |= u64(e & 0xFFFFFF) << count;
            count += e >> 24;
            const u32 dm1 = (d - 1) & 0x7FFF;
            const u32 dc = distanceCode(t, dm1);
            const u32 mask = 0u - match;
            buf |= u64((m_distCodes[dc] | ((dm1 - t.baseDist[dc]) << m_distLens[dc])) & mask)
                   << count;
            count += (m_distLens[dc] + kExtraDistBits[dc]) & mask;
            // At most 7 + 48 bits are in the register here; store them and keep the partial byte.
            store64le(out, buf);
            const u32 bytes = count >> 3;
            out += bytes;
            buf >>= bytes * 8;
            count &= 7;
        }
    }
    m_pendingCount = static_cast<u32>(out - m_pending.get());
    m_bitBuf = buf;
    m_bitCount = count;
    m_writeNext = i;
    if (i < n || out > limit) return;
    putBits(m_litCodes[kEndBlock], m_litLens[kEndBlock]);
    flushBits();
    if (m_openLast) alignToByte();
    m_open = OpenBlock::None;
}

// The bit patterns of every match length in the open block's code: the length symbol's code and
// its extra bits.
void ZeeDeflateState::prepareLengths()
{
    const DeflateTables& t = tables();
    for (u32 c = 0; c < kLiteralCodes; ++c)
        m_symbolBits[c] = m_litCodes[c] | (u32(m_litLens[c]) << 24);
    for (u32 l = 0; l <= kMaxMatch - kMinMatch; ++l) {
        const u32 lc = t.lengthCode[l];
        const u32 code = kLiteralCodes + 1 + lc;
        m_symbolBits[256 + l] = (m_litCodes[code] | ((l - t.baseLength[lc]) << m_litLens[code])) |
                                (u32(m_litLens[code] + kExtraLengthBits[lc]) << 24);
    }
}

void ZeeDeflateState::endBlock(bool last)
{
    assert(m_pendingCount == 0 && m_open == OpenBlock::None);
    const u32 storedLen =
        static_cast<u32>(s64(m_strStart) - m_blockStart >= 0 ? s64(m_strStart) - m_blockStart : 0);
    const bool storedPossible = m_blockStart >= 0;
    const DeflateTables& t = tables();
    m_openLast = last;
    m_writeNext = 0;

    bool stored = m_level == 0;
    if (!stored) {
        u8 litLens[kLitLenCodes];
        u8 distLens[kDistCodes];
        buildLengths(m_litFreq, kLitLenCodes, kMaxCodeBits, litLens);
        buildLengths(m_distFreq, kDistCodes, kMaxCodeBits, distLens);
        u32 hlit = kLitLenCodes;
        while (hlit > 257 && litLens[hlit - 1] == 0)
            --hlit;
        u32 hdist = kDistCodes;
        while (hdist > 1 && distLens[hdist - 1] == 0)
            --hdist;

        LengthRun runs[kLitLenCodes + kDistCodes];
        u32 blFreq[kBitLenCodes] = {};
        const u32 litRuns = encodeLengths(litLens, hlit, runs, blFreq);
        const u32 numRuns = litRuns + encodeLengths(distLens, hdist, runs + litRuns, blFreq);
        u8 blLens[kBitLenCodes];
        buildLengths(blFreq, kBitLenCodes, kMaxBitLenBits, blLens);
        u32 hclen = kBitLenCodes;
        while (hclen > 4 && blLens[kBitLenOrder[hclen - 1]] == 0)
            --hclen;

        u64 dynamicBits = 3 + 14 + 3 * u64(hclen);
        for (u32 i = 0; i < kBitLenCodes; ++i)
            dynamicBits += u64(blFreq[i]) * (blLens[i] + kExtraBitLenBits[i]);
        u64 fixedBits = 3;
        for (u32 i = 0; i < kLitLenCodes; ++i) {
            const u32 extra = i > kLiteralCodes ? kExtraLengthBits[i - kLiteralCodes - 1] : 0;
            dynamicBits += u64(m_litFreq[i]) * (litLens[i] + extra);
            fixedBits += u64(m_litFreq[i]) * (t.fixedLitLens[i] + extra);
        }
        for (u32 i = 0; i < kDistCodes; ++i) {
            dynamicBits += u64(m_distFreq[i]) * (distLens[i] + kExtraDistBits[i]);
            fixedBits += u64(m_distFreq[i]) * (5 + kExtraDistBits[i]);
        }
        const u64 dynamicBytes = (dynamicBits + 7) / 8;
        const u64 fixedBytes = (fixedBits + 7) / 8;
        const u64 best = std::min(dynamicBytes, fixedBytes);
        const u32 literals = m_symbolCount - m_matchCount;
        m_longMatches = m_matchCount != 0 && storedLen > literals &&
                        (storedLen - literals) >= u64(kLongMatchAverage) * m_matchCount;

        if (storedPossible && u64(storedLen) + 4 <= best) {
            stored = true;
        } else if (fixedBytes == best) {
            std::copy(t.fixedLitCodes, t.fixedLitCodes + kLitLenCodes, m_litCodes);
            std::copy(t.fixedLitLens, t.fixedLitLens + kLitLenCodes, m_litLens);
            std::copy(t.fixedDistCodes, t.fixedDistCodes + kDistCodes, m_distCodes);
            std::copy(t.fixedDistLens, t.fixedDistLens + kDistCodes, m_distLens);
            putBits((1u << 1) | (last ? 1 : 0), 3);
        } else {
            u16 blCodes[kBitLenCodes];
            std::copy(litLens, litLens + kLitLenCodes, m_litLens);
            std::copy(distLens, distLens + kDistCodes, m_distLens);
            assignCodes(litLens, kLitLenCodes, m_litCodes);
            assignCodes(distLens, kDistCodes, m_distCodes);
            assignCodes(blLens, kBitLenCodes, blCodes);
            putBits((2u << 1) | (last ? 1 : 0), 3);
            putBits(hlit - 257, 5);
            putBits(hdist - 1, 5);
            putBits(hclen - 4, 4);
            flushBits();
            for (u32 i = 0; i < hclen; ++i) {
                putBits(blLens[kBitLenOrder[i]], 3);
                flushBits();
            }
            for (u32 i = 0; i < numRuns; ++i) {
                putBits(blCodes[runs[i].symbol], blLens[runs[i].symbol]);
                putBits(runs[i].extra, kExtraBitLenBits[runs[i].symbol]);
                flushBits();
            }
        }
    }
    if (stored) {
        m_open = OpenBlock::Stored;
        m_storedData = m_window.get() + m_blockStart;
        m_writeEnd = storedLen;
        m_storedHeaderDue = true;
        m_storedLeft = 0;
    } else {
        m_open = OpenBlock::Symbols;
        m_writeEnd = m_symbolCount;
        prepareLengths();
    }
    resetBlock();
    m_blockStart = m_strStart;
    writePiece();
}

} // namespace varnock
