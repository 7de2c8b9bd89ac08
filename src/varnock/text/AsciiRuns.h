#pragma once
// AsciiRuns: the runs of ASCII that most text is made of, measured and copied many bytes at a time
// by the conversion engine's fast loops.
//
// Each routine handles the run at the start of its input: the bytes (or UTF-16LE units) below
// 0x80, NUL included. It returns the length of that run and writes its conversion to dst; the
// caller continues at the first character that is not ASCII (or at the end).
//
// Invariant, the same for every routine: reads stay inside the n bytes (units) of the source, and
// writes stay inside the room the caller gives for all of them (n bytes to copy or narrow, 2n to
// widen), though a routine may write past the end of the run, inside that room: the caller's
// cursor moves by the run only, and what lies beyond it is overwritten or never counted.
//
// The chunk routines (mask16, widen16, narrow16) serve loops whose output has a fixed width per
// character: they treat 16 characters at once and say by a mask which were not ASCII, for the
// loop to put in after. leads32 serves the UTF-8 window decoder: it marks where the characters
// of 32 bytes of UTF-8 start. RunSpans, at the end, is the rule by which the loops alternate
// between runs of ASCII and the other characters.
//
// Three implementations with one interface: AsciiRunsPortable, eight bytes at a time in a 64-bit
// word; AsciiRunsSse2, sixteen at a time with SSE2 (every x86-64 processor has it); and, for the
// runs, AsciiRunsAvx2, thirty-two at a time where the processor has AVX2. AsciiRuns is what the
// engine calls: the portable routines where the build has no SSE2, else SSE2 with the AVX2 runs
// chosen at start-up. The tests run every one the machine can.

#include <varnock/platform/Types.h>

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace varnock {

struct AsciiRunsPortable {
    // The bytes below 0x80 that start src, copied to dst.
    static u32 copy(const u8* src, u32 n, u8* dst)
    {
        u32 i = 0;
        for (; i + 8 <= n; i += 8) {
            const u64 v = load64(src + i);
            std::memcpy(dst + i, &v, 8);
            if (v & kHighBits) return i + runIn(src + i);
        }
        while (i < n && src[i] < 0x80) {
            dst[i] = src[i];
            ++i;
        }
        return i;
    }
    // The same bytes written as UTF-16LE units (two bytes each) to dst.
    static u32 widen(const u8* src, u32 n, u8* dst)
    {
        u32 i = 0;
        for (; i + 8 <= n; i += 8) {
            const u64 v = load64(src + i);
            const u32 run = (v & kHighBits) ? runIn(src + i) : 8;
            for (u32 k = 0; k < run; ++k) {
                dst[2 * (i + k)] = src[i + k];
                dst[2 * (i + k) + 1] = 0;
            }
            if (run < 8) return i + run;
        }
        while (i < n && src[i] < 0x80) {
            dst[2 * i] = src[i];
            dst[2 * i + 1] = 0;
            ++i;
        }
        return i;
    }
    // The UTF-16LE units below U+0080 that start src (units of two bytes), as bytes to dst.
    static u32 narrow(const u8* src, u32 units, u8* dst)
    {
        u32 i = 0;
        u64 highUnitBits;
        std::memcpy(&highUnitBits, kHighUnitBytes, 8);
        for (; i + 4 <= units; i += 4) {
            const u64 v = load64(src + 2 * i);
            if (v & highUnitBits) break;
            dst[i] = src[2 * i];
            dst[i + 1] = src[2 * i + 2];
            dst[i + 2] = src[2 * i + 4];
            dst[i + 3] = src[2 * i + 6];
        }
        while (i < units && src[2 * i] < 0x80 && src[2 * i + 1] == 0) {
            dst[i] = src[2 * i];
            ++i;
        }
        return i;
    }

    // Chunks of 16, for loops whose output has a fixed width per character: the mask of the
    // bytes (units) among the 16 at src that are not ASCII, bit k for the k-th; widen16 and
    // narrow16 also write all 16 as if they were ASCII (32 bytes and 16 bytes at dst).
    static u32 mask16(const u8* src)
    {
        u32 mask = 0;
        for (u32 k = 0; k < 16; ++k)
            mask |= u32(src[k] >> 7) << k;
        return mask;
    }
    static u32 widen16(const u8* src, u8* dst)
    {
        for (u32 k = 0; k < 16; ++k) {
            dst[2 * k] = src[k];
            dst[2 * k + 1] = 0;
        }
        return mask16(src);
    }
    static u32 narrow16(const u8* src, u8* dst)
    {
        u32 mask = 0;
        for (u32 k = 0; k < 16; ++k) {
            dst[k] = src[2 * k];
            mask |= u32(src[2 * k] >= 0x80 || src[2 * k + 1] != 0) << k;
        }
        return mask;
    }
    // The mask of the bytes among the 32 at src that are not UTF-8 continuation bytes (outside
    // 0x80-0xBF), bit k for the k-th: where a character may start.
    static u32 leads32(const u8* src)
    {
        u32 mask = 0;
        for (u32 k = 0; k < 32; ++k)
            mask |= u32((src[k] & 0xC0) != 0x80) << k;
        return mask;
    }

private:
    static constexpr u64 kHighBits = 0x8080808080808080ull;
    // The bits of four UTF-16LE units above U+007F, as bytes in memory order.
    static constexpr u8 kHighUnitBytes[8] = {0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF};
    static u64 load64(const u8* p)
    {
        u64 v;
        std::memcpy(&v, p, 8);
        return v;
    }
    // The ASCII bytes that start the eight at p, of which one at least is not ASCII.
    static u32 runIn(const u8* p)
    {
        u32 k = 0;
        while (p[k] < 0x80)
            ++k;
        return k;
    }
};

#if defined(__SSE2__)
struct AsciiRunsSse2 {
    static u32 copy(const u8* src, u32 n, u8* dst)
    {
        u32 i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
            const u32 high = u32(_mm_movemask_epi8(v));
            if (high) return i + u32(__builtin_ctz(high));
        }
        return i + AsciiRunsPortable::copy(src + i, n - i, dst + i);
    }
    static u32 widen(const u8* src, u32 n, u8* dst)
    {
        const __m128i zero = _mm_setzero_si128();
        u32 i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16),
                             _mm_unpackhi_epi8(v, zero));
            const u32 high = u32(_mm_movemask_epi8(v));
            if (high) return i + u32(__builtin_ctz(high));
        }
        return i + AsciiRunsPortable::widen(src + i, n - i, dst + 2 * i);
    }
    static u32 narrow(const u8* src, u32 units, u8* dst)
    {
        u32 i = 0;
        for (; i + 16 <= units; i += 16) {
            const u32 others = narrow16(src + 2 * i, dst + i);
            if (others) return i + u32(__builtin_ctz(others));
        }
        return i + AsciiRunsPortable::narrow(src + 2 * i, units - i, dst + i);
    }
    static u32 mask16(const u8* src)
    {
        return u32(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))));
    }
    static u32 widen16(const u8* src, u8* dst)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi8(v, zero));
        return u32(_mm_movemask_epi8(v));
    }
    static u32 narrow16(const u8* src, u8* dst)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i high = _mm_set1_epi16(short(0xFF80));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
        // A unit with any of the bits of 0xFF80 becomes FFFF, then one byte of the mask.
        const __m128i above =
            _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), _mm_setzero_si128()),
                            _mm_cmpeq_epi16(_mm_and_si128(b, high), _mm_setzero_si128()));
        return ~u32(_mm_movemask_epi8(above)) & 0xFFFF;
    }
    static u32 leads32(const u8* src)
    {
        // Continuation bytes are the signed bytes below -64 (0x80-0xBF).
        const __m128i below = _mm_set1_epi8(-64);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const u32 trails = u32(_mm_movemask_epi8(_mm_cmplt_epi8(a, below))) |
                           u32(_mm_movemask_epi8(_mm_cmplt_epi8(b, below))) << 16;
        return ~trails;
    }
};

// The run routines 32 bytes at a time with AVX2, for the processors that have it; the build
// needs no flag for it (the functions carry their own target), and AsciiRuns calls them only
// where the processor says it has AVX2.
#define VARNOCK_AVX2 __attribute__((target("avx2")))
struct AsciiRunsAvx2 {
    VARNOCK_AVX2 static u32 copy(const u8* src, u32 n, u8* dst)
    {
        u32 i = 0;
        for (; i + 32 <= n; i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
            const u32 high = u32(_mm256_movemask_epi8(v));
            if (high) return i + u32(__builtin_ctz(high));
        }
        return i + AsciiRunsSse2::copy(src + i, n - i, dst + i);
    }
    VARNOCK_AVX2 static u32 widen(const u8* src, u32 n, u8* dst)
    {
        u32 i = 0;
        for (; i + 32 <= n; i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
            // Units from the low and the high 16 bytes, each widened in place.
            const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_cvtepu8_epi16(lo));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i + 32),
                                _mm256_cvtepu8_epi16(hi));
            const u32 high = u32(_mm256_movemask_epi8(v));
            if (high) return i + u32(__builtin_ctz(high));
        }
        return i + AsciiRunsSse2::widen(src + i, n - i, dst + 2 * i);
    }
    VARNOCK_AVX2 static u32 narrow(const u8* src, u32 units, u8* dst)
    {
        const __m256i high = _mm256_set1_epi16(short(0xFF80));
        u32 i = 0;
        for (; i + 16 <= units; i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
            if (!_mm256_testz_si256(v, high)) break;
            const __m128i packed =
                _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
        }
        return i + AsciiRunsSse2::narrow(src + 2 * i, units - i, dst + i);
    }
};
#undef VARNOCK_AVX2

// Whether the processor has AVX2, asked once at start-up. Code that runs before this is set
// (another static initializer) sees false and takes SSE2, which writes the same.
inline const bool kCpuHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// The routines the engine uses: the runs through AVX2 where there is AVX2, else SSE2; the
// chunks through SSE2.
struct AsciiRuns : AsciiRunsSse2 {
    static u32 copy(const u8* src, u32 n, u8* dst)
    {
        return kCpuHasAvx2 ? AsciiRunsAvx2::copy(src, n, dst) : AsciiRunsSse2::copy(src, n, dst);
    }
    static u32 widen(const u8* src, u32 n, u8* dst)
    {
        return kCpuHasAvx2 ? AsciiRunsAvx2::widen(src, n, dst) : AsciiRunsSse2::widen(src, n, dst);
    }
    static u32 narrow(const u8* src, u32 units, u8* dst)
    {
        return kCpuHasAvx2 ? AsciiRunsAvx2::narrow(src, units, dst)
                           : AsciiRunsSse2::narrow(src, units, dst);
    }
};
#else
using AsciiRuns = AsciiRunsPortable;
#endif

// RunSpans: how the fast loops alternate between runs of ASCII and the other characters.
//
// Between runs of ASCII a loop converts characters one by one, in spans. After a long run of
// ASCII the span is one character and the next run is taken at once (text that is mostly ASCII);
// after a short run or none it is kSpan characters, the loop's own per-character code converting
// the ASCII among them too, so that text with little ASCII pays no unpredictable branch on every
// ASCII byte and no call per run. The rule decides only how characters are converted, never
// what is written.
struct RunSpans {
    static constexpr u32 kSpan = 8;
    static constexpr u32 kLongRun = 16;

    // The span after an ASCII run of run characters.
    static u32 after(u32 run) { return run >= kLongRun ? 1 : kSpan; }
    // Where a span of chars characters of width bytes that starts at s ends: there, or at end.
    static const u8* endOf(const u8* s, const u8* end, u32 chars, u32 width = 1)
    {
        return u32(end - s) > chars * width ? s + chars * width : end;
    }
};

} // namespace varnock
