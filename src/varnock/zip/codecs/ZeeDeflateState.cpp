#include <varnock/zip/codecs/ZeeDeflateState.h>

#include <varnock/zip/codecs/ZeeStream.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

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

struct LevelRow {
    u16 goodMatch, maxLazy, niceMatch, maxChain;
};
constexpr LevelRow kLevels[10] = {{0, 0, 0, 0},        {4, 4, 8, 4},      {4, 5, 16, 8},
                                  {4, 6, 32, 32},      {4, 4, 16, 16},    {8, 16, 32, 32},
                                  {8, 16, 128, 128},   {8, 32, 128, 256}, {32, 128, 258, 1024},
                                  {32, 258, 258, 4096}};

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

// Number of equal leading bytes of a and b, at most kMaxMatch. Both may be read up to 8 bytes
// beyond kMaxMatch: the window slack covers that.
inline u32 matchLength(const u8* a, const u8* b)
{
    u32 len = 0;
    while (len < ZeeDeflateState::kMaxMatch) {
        const u64 x = load64(a + len) ^ load64(b + len);
        if (x != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            len += static_cast<u32>(__builtin_clzll(x)) >> 3;
#else
            len += static_cast<u32>(__builtin_ctzll(x)) >> 3;
#endif
            return std::min(len, ZeeDeflateState::kMaxMatch);
        }
        len += 8;
    }
    return ZeeDeflateState::kMaxMatch;
}

// Hash of the three bytes at p (the fourth byte loaded is shifted out).
inline u32 hash3(const u8* p)
{
    u32 v = load32(p);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return ((v << 8) * 0x9E3779B1u) >> (32 - ZeeDeflateState::kHashBits);
}

// ---- Huffman code lengths

struct Leaf {
    u32 freq;
    u16 symbol;
};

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
    std::sort(leaves, leaves + count, [](const Leaf& a, const Leaf& b) {
        return a.freq != b.freq ? a.freq < b.freq : a.symbol < b.symbol;
    });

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

} // namespace

// The window and the hash chains start zeroed: the matcher loads whole words past the last valid
// byte, and position 0 is the end of every chain. A block that cannot be had throws
// std::bad_alloc; the blocks already had are freed by their owners.
ZeeDeflateState::ZeeDeflateState(ZeeStream& stream, int level)
    : m_stream(stream), m_window(new u8[kWindowBytes + kWindowSlack]()),
      m_head(new u16[kHashSize]()), m_prev(new u16[kWindowSize]()),
      m_symbols(new u32[kSymbolCapacity]), m_pending(new u8[kPendingCapacity + kPendingSlack])
{
    (void)tables();
    setLevel(level);
    resetBlock();
}

ZeeDeflateState::~ZeeDeflateState() = default;

void ZeeDeflateState::setLevel(int level)
{
    if (level < 0 || level > 9) level = 6;
    m_level = level;
    const LevelRow& row = kLevels[level];
    m_goodMatch = row.goodMatch;
    m_maxLazy = row.maxLazy;
    m_niceMatch = row.niceMatch;
    m_maxChain = row.maxChain;
}

ZeeDeflateState::BlockState ZeeDeflateState::compress(bool finish)
{
    if (m_level == 0) return compressStored(finish);
    if (m_level <= 3) return compressFast(finish);
    return compressLazy(finish);
}

void ZeeDeflateState::deliver()
{
    const u32 n = std::min(m_pendingCount, m_stream.availOut);
    if (n == 0) return;
    std::memcpy(m_stream.nextOut, m_pending.get() + m_pendingRead, n);
    m_stream.nextOut += n;
    m_stream.availOut -= n;
    m_stream.totalOut += n;
    m_pendingRead += n;
    m_pendingCount -= n;
    if (m_pendingCount == 0) m_pendingRead = 0;
}

// ---- Window

void ZeeDeflateState::slideWindow()
{
    std::memcpy(m_window.get(), m_window.get() + kWindowSize, kWindowSize);
    m_matchStart = m_matchStart >= kWindowSize ? m_matchStart - kWindowSize : 0;
    m_strStart -= kWindowSize;
    m_blockStart -= kWindowSize;
    for (u32 i = 0; i < kHashSize; ++i)
        m_head[i] = static_cast<u16>(m_head[i] >= kWindowSize ? m_head[i] - kWindowSize : 0);
    for (u32 i = 0; i < kWindowSize; ++i)
        m_prev[i] = static_cast<u16>(m_prev[i] >= kWindowSize ? m_prev[i] - kWindowSize : 0);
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

inline u32 ZeeDeflateState::insertString(u32 pos)
{
    const u32 h = hash3(m_window.get() + pos);
    const u32 candidate = m_head[h];
    m_prev[pos & kWindowMask] = static_cast<u16>(candidate);
    m_head[h] = static_cast<u16>(pos);
    return candidate;
}

// Longest match at strStart among the chain from candidate; sets m_matchStart when it finds one
// longer than prevLength. Chain links always point to lower positions, and stop at limit.
u32 ZeeDeflateState::longestMatch(u32 candidate)
{
    u32 chain = m_maxChain;
    if (m_prevLength >= m_goodMatch) chain >>= 2;
    const u32 nice = std::min(m_niceMatch, m_lookahead);
    const u32 limit = m_strStart > kMaxDist ? m_strStart - kMaxDist : 0;
    const u8* scan = m_window.get() + m_strStart;
    u32 best = m_prevLength;
    u16 scanEnd = load16(scan + best - 1);
    const u16 scanStart = load16(scan);
    do {
        const u8* match = m_window.get() + candidate;
        if (load16(match + best - 1) != scanEnd || load16(match) != scanStart) continue;
        const u32 len = matchLength(scan, match);
        if (len > best) {
            m_matchStart = candidate;
            best = len;
            if (len >= nice) break;
            scanEnd = load16(scan + best - 1);
        }
    } while ((candidate = m_prev[candidate & kWindowMask]) > limit && --chain != 0);
    return std::min(best, m_lookahead);
}

// ---- Symbols

inline bool ZeeDeflateState::recordLiteral(u8 c)
{
    m_symbols[m_symbolCount++] = c;
    ++m_litFreq[c];
    return m_symbolCount == kBlockFull || shouldEndEarly();
}

inline bool ZeeDeflateState::recordMatch(u32 distance, u32 lengthMinus3)
{
    const DeflateTables& t = tables();
    m_symbols[m_symbolCount++] = (distance << 8) | lengthMinus3;
    ++m_matchCount;
    ++m_litFreq[kLiteralCodes + 1 + t.lengthCode[lengthMinus3]];
    ++m_distFreq[distanceCode(t, distance - 1)];
    return m_symbolCount == kBlockFull || shouldEndEarly();
}

// Decides, every kObservationChunk symbols, whether the block should end here: from level 3 on
// a block that compresses very well ends every 4096 symbols, and at every level a block ends when
// the recent symbols are distributed clearly unlike the block so far (new codes then pay off).
bool ZeeDeflateState::shouldEndEarly()
{
    if ((m_symbolCount & (kObservationChunk - 1)) != 0) return false;
    const s64 input = s64(m_strStart) - m_blockStart;
    if (m_level > 2 && (m_symbolCount & 0xFFF) == 0) {
        u64 bits = u64(m_symbolCount) * 8;
        for (u32 d = 0; d < kDistCodes; ++d)
            bits += u64(m_distFreq[d]) * (5 + kExtraDistBits[d]);
        if (m_matchCount < m_symbolCount / 2 && input > 0 && bits / 8 < u64(input) / 2) return true;
    }
    return statisticsChanged(input);
}

// Observations are coarse classes of symbols: eight literal ranges, short and long matches.
bool ZeeDeflateState::statisticsChanged(s64 blockBytes)
{
    u32 fresh[kObservationTypes] = {};
    for (u32 i = m_observed; i < m_symbolCount; ++i) {
        const u32 sym = m_symbols[i];
        ++fresh[(sym >> 8) == 0 ? (sym & 0xFF) >> 5 : 8 + ((sym & 0xFF) >= 6 ? 1 : 0)];
    }
    const u64 numFresh = m_symbolCount - m_observed;
    const u64 numBlock = m_observed;
    m_observed = m_symbolCount;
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
    for (u32 i = 0; i < kObservationTypes; ++i)
        m_blockObservations[i] += fresh[i];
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
    m_observed = 0;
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

ZeeDeflateState::Refill ZeeDeflateState::refillLookahead(bool finish)
{
    if (m_lookahead >= kMinLookahead) return Refill::Ready;
    fillWindow();
    if (m_lookahead < kMinLookahead && !finish) return Refill::NeedInput;
    return m_lookahead == 0 ? Refill::Drained : Refill::Ready;
}

// Levels 1..3: takes the first match found; inserts the strings of matches up to maxLazy bytes.
ZeeDeflateState::BlockState ZeeDeflateState::compressFast(bool finish)
{
    for (;;) {
        const Refill refill = refillLookahead(finish);
        if (refill == Refill::NeedInput) return BlockState::NeedMore;
        if (refill == Refill::Drained) break;
        const u32 candidate = m_lookahead >= kMinMatch ? insertString(m_strStart) : 0;
        if (candidate != 0 && m_strStart - candidate <= kMaxDist)
            m_matchLength = longestMatch(candidate);
        bool full;
        if (m_matchLength >= kMinMatch) {
            full = recordMatch(m_strStart - m_matchStart, m_matchLength - kMinMatch);
            m_lookahead -= m_matchLength;
            if (m_matchLength <= m_maxLazy && m_lookahead >= kMinMatch) {
                while (--m_matchLength != 0)
                    insertString(++m_strStart);
                ++m_strStart;
            } else {
                m_strStart += m_matchLength;
                m_matchLength = 0;
            }
        } else {
            full = recordLiteral(m_window[m_strStart]);
            --m_lookahead;
            ++m_strStart;
        }
        if (full && flushBlock()) return BlockState::NeedMore;
    }
    return finishStream(finish);
}

// Levels 4..9: a match is emitted only when the match at the next position is not longer.
ZeeDeflateState::BlockState ZeeDeflateState::compressLazy(bool finish)
{
    for (;;) {
        const Refill refill = refillLookahead(finish);
        if (refill == Refill::NeedInput) return BlockState::NeedMore;
        if (refill == Refill::Drained) break;
        const u32 candidate = m_lookahead >= kMinMatch ? insertString(m_strStart) : 0;
        m_prevLength = m_matchLength;
        m_prevMatch = m_matchStart;
        m_matchLength = kMinMatch - 1;
        if (candidate != 0 && m_prevLength < m_maxLazy && m_strStart - candidate <= kMaxDist) {
            m_matchLength = longestMatch(candidate);
            if (m_matchLength == kMinMatch && m_strStart - m_matchStart > kTooFar)
                m_matchLength = kMinMatch - 1;
        }
        if (m_prevLength >= kMinMatch && m_matchLength <= m_prevLength) {
            const u32 maxInsert = m_strStart + m_lookahead - kMinMatch;
            const bool full = recordMatch(m_strStart - 1 - m_prevMatch, m_prevLength - kMinMatch);
            m_lookahead -= m_prevLength - 1;
            for (u32 n = m_prevLength - 2; n != 0; --n)
                if (++m_strStart <= maxInsert) insertString(m_strStart);
            m_matchAvailable = false;
            m_matchLength = kMinMatch - 1;
            ++m_strStart;
            if (full && flushBlock()) return BlockState::NeedMore;
        } else if (m_matchAvailable) {
            if (recordLiteral(m_window[m_strStart - 1])) flushBlock();
            ++m_strStart;
            --m_lookahead;
            if (m_stream.availOut == 0) return BlockState::NeedMore;
        } else {
            m_matchAvailable = true;
            ++m_strStart;
            --m_lookahead;
        }
    }
    if (m_matchAvailable) {
        recordLiteral(m_window[m_strStart - 1]);
        m_matchAvailable = false;
    }
    return finishStream(finish);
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
    return m_stream.availOut == 0 && m_pendingCount != 0 ? BlockState::FinishStarted
                                                         : BlockState::FinishDone;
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
    u8* out = m_pending.get() + m_pendingRead + m_pendingCount;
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
        m_pending[m_pendingRead + m_pendingCount++] = static_cast<u8>(m_bitBuf);
        m_bitBuf = 0;
        m_bitCount = 0;
    }
}

void ZeeDeflateState::writeStored(const u8* data, u32 n, bool last)
{
    do {
        const u32 piece = std::min(n, kMaxStored);
        const bool final = last && piece == n;
        putBits(final ? 1 : 0, 3);
        alignToByte();
        u8* out = m_pending.get() + m_pendingRead + m_pendingCount;
        out[0] = static_cast<u8>(piece);
        out[1] = static_cast<u8>(piece >> 8);
        out[2] = static_cast<u8>(~piece);
        out[3] = static_cast<u8>(~piece >> 8);
        std::memcpy(out + 4, data, piece);
        m_pendingCount += 4 + piece;
        data += piece;
        n -= piece;
    } while (n != 0);
}

void ZeeDeflateState::writeSymbols(const u16* litCodes, const u8* litLens, const u16* distCodes,
                                   const u8* distLens)
{
    const DeflateTables& t = tables();
    u64 buf = m_bitBuf;
    u32 count = m_bitCount;
    u8* out = m_pending.get() + m_pendingRead + m_pendingCount;
    for (u32 i = 0; i < m_symbolCount; ++i) {
        const u32 sym = m_symbols[i];
        const u32 dist = sym >> 8;
        const u32 lit = sym & 0xFF;
        if (dist == 0) {
            buf |= u64(litCodes[lit]) << count;
            count += litLens[lit];
        } else {
            const u32 lc = t.lengthCode[lit];
            const u32 code = kLiteralCodes + 1 + lc;
            buf |= u64(litCodes[code]) << count;
            count += litLens[code];
            buf |= u64(lit - t.baseLength[lc]) << count;
            count += kExtraLengthBits[lc];
            const u32 d = dist - 1;
            const u32 dc = distanceCode(t, d);
            buf |= u64(distCodes[dc]) << count;
            count += distLens[dc];
            buf |= u64(d - t.baseDist[dc]) << count;
            count += kExtraDistBits[dc];
        }
        // At most 7 + 48 bits are in the register here; store them and keep the partial byte.
        store64le(out, buf);
        const u32 bytes = count >> 3;
        out += bytes;
        buf = bytes == 8 ? 0 : buf >> (bytes * 8);
        count &= 7;
    }
    m_pendingCount = static_cast<u32>(out - (m_pending.get() + m_pendingRead));
    m_bitBuf = buf;
    m_bitCount = count;
    putBits(litCodes[kEndBlock], litLens[kEndBlock]);
    flushBits();
}

void ZeeDeflateState::endBlock(bool last)
{
    assert(m_pendingCount == 0 && m_pendingRead == 0);
    const u32 storedLen =
        static_cast<u32>(s64(m_strStart) - m_blockStart >= 0 ? s64(m_strStart) - m_blockStart : 0);
    const bool storedPossible = m_blockStart >= 0;
    const DeflateTables& t = tables();

    if (m_level == 0) {
        writeStored(m_window.get() + m_blockStart, storedLen, last);
    } else {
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

        if (storedPossible && u64(storedLen) + 4 <= best) {
            writeStored(m_window.get() + m_blockStart, storedLen, last);
        } else if (fixedBytes == best) {
            putBits((1u << 1) | (last ? 1 : 0), 3);
            writeSymbols(t.fixedLitCodes, t.fixedLitLens, t.fixedDistCodes, t.fixedDistLens);
        } else {
            u16 litCodes[kLitLenCodes];
            u16 distCodes[kDistCodes];
            u16 blCodes[kBitLenCodes];
            assignCodes(litLens, kLitLenCodes, litCodes);
            assignCodes(distLens, kDistCodes, distCodes);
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
            writeSymbols(litCodes, litLens, distCodes, distLens);
        }
    }
    resetBlock();
    if (last) alignToByte();
    m_blockStart = m_strStart;
}

} // namespace varnock
