#include <varnock/text/ByteTableRuns.h>

#include <varnock/platform/CpuFeatures.h>

#if defined(__x86_64__)
#include <immintrin.h>
#define VARNOCK_AVX2 __attribute__((target("avx2")))
#endif

namespace varnock {

namespace {

// The shuffles that gather some of 16 bytes to the front: entry m lists the positions of the set
// bits of m (bytes 0-7), then 0x80 (a shuffle writes 0 there).
struct Gather {
    u8 index[256][16];
};

// Each character k of 8 as the pair (lead 2k, trail 2k + 1): the lead always, the trail where
// bit k of m says the character has two bytes.
constexpr Gather makeExpand()
{
    Gather g{};
    for (u32 m = 0; m < 256; ++m) {
        u32 at = 0;
        for (u32 k = 0; k < 8; ++k) {
            g.index[m][at++] = u8(2 * k);
            if ((m >> k) & 1) g.index[m][at++] = u8(2 * k + 1);
        }
        while (at < 16)
            g.index[m][at++] = 0x80;
    }
    return g;
}

// The bytes k of 8 where bit k of m is set.
constexpr Gather makeKeep()
{
    Gather g{};
    for (u32 m = 0; m < 256; ++m) {
        u32 at = 0;
        for (u32 k = 0; k < 8; ++k)
            if ((m >> k) & 1) g.index[m][at++] = u8(k);
        while (at < 16)
            g.index[m][at++] = 0x80;
    }
    return g;
}

constexpr Gather kExpand = makeExpand();
constexpr Gather kKeep = makeKeep();

// Asked once; a call made before this is set (from another static initializer) takes nothing,
// and the caller's own loop writes the same.
const bool kAvx2 = cpuHasAvx2Bmi2();

} // namespace

bool ByteTableRuns::available()
{
    return kAvx2;
}

#if defined(__x86_64__)

namespace {

// The 256-entry table as 16 rows of 16.
struct Rows {
    __m128i row[16];
};

VARNOCK_AVX2 inline void loadRows(const u8* table, Rows& r)
{
    for (u32 h = 0; h < 16; ++h)
        r.row[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * h));
}

// table[v] for each byte of v: every row shuffled by the low nibble, then the rows chosen by the
// bits of the high nibble, bit 4 first (each moved to the top bit of its byte for the blend; the
// 16-bit shifts carry bits across bytes only below the top bit).
VARNOCK_AVX2 inline __m128i lookup(const Rows& r, __m128i v)
{
    const __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x0F));
    __m128i level[16];
    for (u32 h = 0; h < 16; ++h)
        level[h] = _mm_shuffle_epi8(r.row[h], low);
    for (u32 bit = 4, count = 16; bit < 8; ++bit, count /= 2) {
        const __m128i choose = _mm_slli_epi16(v, int(7 - bit));
        for (u32 k = 0; k < count / 2; ++k)
            level[k] = _mm_blendv_epi8(level[2 * k], level[2 * k + 1], choose);
    }
    return level[0];
}

VARNOCK_AVX2 inline void store16(u8* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// A chunk is 16 bytes, or 15 when its last byte leads a sequence whose trail is the next chunk's
// first: that byte is left to the next chunk. The byte after the chunk is read for the trail of
// a lead in its last place, so a chunk needs 17 bytes.
VARNOCK_AVX2 u32 utf8ToPageAvx2(const u8* codes, const u8* src, u32 n, u8* dst, u32* written)
{
    Rows rows;
    loadRows(codes, rows);
    const __m128i zero = _mm_setzero_si128();
    u8* p = dst;
    u32 i = 0;
    while (n - i >= 17) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 1));
        const u32 high = u32(_mm_movemask_epi8(v));
        // Leads C2 and C3 (U+0080-U+00FF), trails 80-BF (the signed bytes below -64).
        const __m128i isLead =
            _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xFE))), _mm_set1_epi8(char(0xC2)));
        const u32 leads = u32(_mm_movemask_epi8(isLead));
        const u32 trails = u32(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
        // Well formed: every byte above 7F a lead or a trail, and the trails exactly the bytes
        // after the leads (the one after the last place checked by the next chunk).
        const u32 size = 16 - (leads >> 15);
        const u32 inChunk = (1u << size) - 1;
        if (((leads | trails) != high) || ((trails ^ (leads << 1)) & 0xFFFF)) break;
        // The character at each lead and each ASCII byte; the trails dropped.
        const __m128i pairValue =
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi8(0x03)), 6),
                         _mm_and_si128(next, _mm_set1_epi8(0x3F)));
        const __m128i chars = _mm_blendv_epi8(v, pairValue, isLead);
        const __m128i c = lookup(rows, chars);
        const u32 keep = ~trails & inChunk;
        if (u32(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero))) & keep) break;
        const u32 lowKeep = keep & 0xFF, highKeep = keep >> 8;
        store16(p, _mm_shuffle_epi8(
                       c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep.index[lowKeep]))));
        p += __builtin_popcount(lowKeep);
        store16(p, _mm_shuffle_epi8(
                       _mm_srli_si128(c, 8),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep.index[highKeep]))));
        p += __builtin_popcount(highKeep);
        i += size;
    }
    *written = u32(p - dst);
    return i;
}

// The table as 16 rows of 16, each in both lanes, for lookups of 32 bytes.
struct WideRows {
    __m256i row[16];
};

VARNOCK_AVX2 inline void loadRows(const u8* table, WideRows& r)
{
    for (u32 h = 0; h < 16; ++h)
        r.row[h] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * h)));
}

// lookup, 32 bytes at once (a shuffle works within each lane of 16, which holds every row).
VARNOCK_AVX2 inline __m256i lookup(const WideRows& r, __m256i v)
{
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    __m256i level[16];
    for (u32 h = 0; h < 16; ++h)
        level[h] = _mm256_shuffle_epi8(r.row[h], low);
    for (u32 bit = 4, count = 16; bit < 8; ++bit, count /= 2) {
        const __m256i choose = _mm256_slli_epi16(v, int(7 - bit));
        for (u32 k = 0; k < count / 2; ++k)
            level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], choose);
    }
    return level[0];
}

VARNOCK_AVX2 inline bool anyZero(__m256i v)
{
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())) != 0;
}

VARNOCK_AVX2 u32 pageToUtf16Avx2(const u8* latin1, const u8* src, u32 n, u8* dst)
{
    WideRows rows;
    loadRows(latin1, rows);
    u32 i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i c =
            lookup(rows, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
        if (anyZero(c)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i),
                            _mm256_cvtepu8_epi16(_mm256_castsi256_si128(c)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i + 32),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(c, 1)));
    }
    return i;
}

VARNOCK_AVX2 u32 utf16ToPageAvx2(const u8* codes, const u8* src, u32 n, u8* dst)
{
    WideRows rows;
    loadRows(codes, rows);
    const __m256i aboveFf = _mm256_set1_epi16(short(0xFF00));
    u32 i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i + 32));
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), aboveFf)) break;
        // The pack works lane by lane (a's low, b's low, a's high, b's high); the permute puts
        // the units back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        const __m256i c = lookup(rows, bytes);
        if (anyZero(c)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), c);
    }
    return i;
}

// Eight characters of U+0001-U+00FF as UTF-8 at p: the pairs (lead, trail) of pairs gathered by
// the mask two of those with two bytes; returns the bytes that count (16 are written).
VARNOCK_AVX2 inline u32 putEight(__m128i pairs, u32 two, u8* p)
{
    const __m128i gather = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpand.index[two]));
    store16(p, _mm_shuffle_epi8(pairs, gather));
    return 8 + u32(__builtin_popcount(two));
}

VARNOCK_AVX2 u32 pageToUtf8Avx2(const u8* latin1, const u8* src, u32 n, u8* dst, u32* written)
{
    WideRows rows;
    loadRows(latin1, rows);
    u8* p = dst;
    u32 i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i c =
            lookup(rows, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
        if (anyZero(c)) break;
        const u32 two = u32(_mm256_movemask_epi8(c));
        // Lead bytes: ASCII as it is, the others C2 or C3; trail bytes 80-BF.
        const __m256i upper =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(c, 6), _mm256_set1_epi8(0x03)),
                            _mm256_set1_epi8(char(0xC0)));
        const __m256i lead = _mm256_blendv_epi8(c, upper, c);
        const __m256i trail = _mm256_or_si256(_mm256_and_si256(c, _mm256_set1_epi8(0x3F)),
                                              _mm256_set1_epi8(char(0x80)));
        // The unpacks work lane by lane: low holds characters 0-7 and 16-23, high 8-15 and 24-31.
        const __m256i low = _mm256_unpacklo_epi8(lead, trail);
        const __m256i high = _mm256_unpackhi_epi8(lead, trail);
        p += putEight(_mm256_castsi256_si128(low), two & 0xFF, p);
        p += putEight(_mm256_castsi256_si128(high), (two >> 8) & 0xFF, p);
        p += putEight(_mm256_extracti128_si256(low, 1), (two >> 16) & 0xFF, p);
        p += putEight(_mm256_extracti128_si256(high, 1), two >> 24, p);
    }
    *written = u32(p - dst);
    return i;
}

} // namespace

u32 ByteTableRuns::pageToUtf16(const u8* latin1, const u8* src, u32 n, u8* dst)
{
    return kAvx2 ? pageToUtf16Avx2(latin1, src, n, dst) : 0;
}

u32 ByteTableRuns::utf16ToPage(const u8* codes, const u8* src, u32 n, u8* dst)
{
    return kAvx2 ? utf16ToPageAvx2(codes, src, n, dst) : 0;
}

u32 ByteTableRuns::pageToUtf8(const u8* latin1, const u8* src, u32 n, u8* dst, u32* written)
{
    *written = 0;
    return kAvx2 ? pageToUtf8Avx2(latin1, src, n, dst, written) : 0;
}

u32 ByteTableRuns::utf8ToPage(const u8* codes, const u8* src, u32 n, u8* dst, u32* written)
{
    *written = 0;
    return kAvx2 ? utf8ToPageAvx2(codes, src, n, dst, written) : 0;
}

#else

u32 ByteTableRuns::pageToUtf16(const u8*, const u8*, u32, u8*)
{
    return 0;
}

u32 ByteTableRuns::utf16ToPage(const u8*, const u8*, u32, u8*)
{
    return 0;
}

u32 ByteTableRuns::pageToUtf8(const u8*, const u8*, u32, u8*, u32* written)
{
    *written = 0;
    return 0;
}

u32 ByteTableRuns::utf8ToPage(const u8*, const u8*, u32, u8*, u32* written)
{
    *written = 0;
    return 0;
}

#endif

} // namespace varnock
