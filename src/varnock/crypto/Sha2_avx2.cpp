// SHA-512 compression with AVX2 and BMI2. The functions carry their own target attribute, so the
// file needs no special compiler flags; they are only reached after cpuHasAvx2Bmi2 said yes.
//
// Design
// ------
// The message schedule does not depend on the chaining state, so the schedules of four blocks are
// computed side by side, one block per 64-bit lane of a vector register, and stored with the round
// constants already added (wk[4 * t + lane] = W[t] + K[t]). The scalar rounds of one group of four
// blocks run while the vector unit computes the schedule of the next group: every four rounds one
// schedule word of the next group is made, so the two kinds of work overlap in the processor.
//
// Invariants
// ----------
// - A group has four lanes; a short last group repeats its last block in the spare lanes (the
//   memory is valid and the results of those lanes are not used).
// - wk has two halves: the rounds read the current group's half while the schedule of the next
//   group is written to the other.
// - In a round, the words of the e chain are added as d + (h + wk + Ch) + Sigma1: every term but
//   Sigma1 is ready early, which shortens the dependency from one round to the next.

#include <varnock/crypto/ByteOrder.h>
#include <varnock/crypto/Sha2.h>
#include <varnock/platform/CpuFeatures.h>

#if defined(__x86_64__)

#include <immintrin.h>

#define VN_AVX2 __attribute__((target("avx2,bmi2")))

namespace varnock {

namespace {

constexpr size_t LANES = 4;
constexpr int WORDS = 80;

VN_AVX2 inline __m256i rotrLanes(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

struct Schedule {
    __m256i w[WORDS];
    u64* wk;
};

// Loads words 0 to 15 of up to four blocks (the last one repeated) and stores them with K added.
VN_AVX2 void loadGroup(Schedule& s, const u8* data, size_t blocks, u64* wk)
{
    const u8* lane[LANES];
    for (size_t i = 0; i < LANES; ++i)
        lane[i] = data + Sha2::BLOCK_SIZE * (i < blocks ? i : blocks - 1);
    s.wk = wk;
    const __m256i byteSwap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    for (int t = 0; t < 16; t += 4) {
        __m256i r[LANES];
        for (size_t i = 0; i < LANES; ++i)
            r[i] = _mm256_shuffle_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane[i] + 8 * t)), byteSwap);
        // Transpose four words of four blocks into four words of one lane each.
        const __m256i lo01 = _mm256_unpacklo_epi64(r[0], r[1]),
                      hi01 = _mm256_unpackhi_epi64(r[0], r[1]);
        const __m256i lo23 = _mm256_unpacklo_epi64(r[2], r[3]),
                      hi23 = _mm256_unpackhi_epi64(r[2], r[3]);
        s.w[t] = _mm256_permute2x128_si256(lo01, lo23, 0x20);
        s.w[t + 1] = _mm256_permute2x128_si256(hi01, hi23, 0x20);
        s.w[t + 2] = _mm256_permute2x128_si256(lo01, lo23, 0x31);
        s.w[t + 3] = _mm256_permute2x128_si256(hi01, hi23, 0x31);
    }
    for (int t = 0; t < 16; ++t)
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(wk + LANES * t),
            _mm256_add_epi64(s.w[t], _mm256_set1_epi64x(s64(SHA512_ROUND_CONSTANTS[t]))));
}

// Schedule word j (16..79) of the group, stored with K added.
VN_AVX2 inline void scheduleWord(Schedule& s, int j)
{
    const __m256i rotate8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                             1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    const __m256i x = s.w[j - 15];
    const __m256i sigma0 =
        _mm256_xor_si256(_mm256_xor_si256(rotrLanes(x, 1), _mm256_shuffle_epi8(x, rotate8)),
                         _mm256_srli_epi64(x, 7));
    const __m256i y = s.w[j - 2];
    __m256i sigma1 =
        _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(y, 19), _mm256_slli_epi64(y, 45)),
                         _mm256_xor_si256(_mm256_srli_epi64(y, 61), _mm256_slli_epi64(y, 3)));
    sigma1 = _mm256_xor_si256(sigma1, _mm256_srli_epi64(y, 6));
    const __m256i w = _mm256_add_epi64(_mm256_add_epi64(sigma1, s.w[j - 7]),
                                       _mm256_add_epi64(sigma0, s.w[j - 16]));
    s.w[j] = w;
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.wk + LANES * j),
                       _mm256_add_epi64(w, _mm256_set1_epi64x(s64(SHA512_ROUND_CONSTANTS[j]))));
}

#define VN_SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                                 \
    do {                                                                                           \
        const u64 sum1 = rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41);                            \
        const u64 choose = g ^ (e & (f ^ g));                                                      \
        const u64 early = h + wk[LANES * (i)] + choose;                                            \
        const u64 sum0 = rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39);                            \
        const u64 ab = a ^ b;                                                                      \
        const u64 majority = b ^ (ab & bc);                                                        \
        bc = ab;                                                                                   \
        d = (d + early) + sum1;                                                                    \
        h = (early + sum1) + (sum0 + majority);                                                    \
    } while (0)

// The 80 rounds of one block from its lane of wk. With a schedule to fill, words first ..
// first + 15 of the next group are made on the way (two per eight rounds of the first 64).
VN_AVX2 inline void blockRounds(u64 state[8], const u64* wk, Schedule* next, int first)
{
    u64 a = state[0], b = state[1], c = state[2], d = state[3];
    u64 e = state[4], f = state[5], g = state[6], h = state[7];
    // b ^ c of the round before, which the majority function of the next round reuses.
    u64 bc = b ^ c;
#pragma GCC unroll 10
    for (int i = 0; i < WORDS; i += 8) {
        VN_SHA512_ROUND(a, b, c, d, e, f, g, h, i);
        VN_SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1);
        VN_SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2);
        VN_SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3);
        if (next && i < 64) scheduleWord(*next, first + i / 4);
        VN_SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4);
        VN_SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5);
        VN_SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6);
        VN_SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7);
        if (next && i < 64) scheduleWord(*next, first + i / 4 + 1);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#undef VN_SHA512_ROUND

// Aligned to a cache line: the round loop's speed depends on where it falls in the processor's
// instruction windows, and a fixed placement keeps it the same in every program.
VN_AVX2 __attribute__((aligned(64), noinline)) void compressGroups(u64 state[8], const u8* data,
                                                                   size_t count)
{
    alignas(32) u64 wk[2][LANES * WORDS];
    Schedule s;
    size_t blocks = count < LANES ? count : LANES;
    loadGroup(s, data, blocks, wk[0]);
    for (int j = 16; j < WORDS; ++j)
        scheduleWord(s, j);
    int current = 0;
    while (count) {
        const size_t nextBlocks = count - blocks < LANES ? count - blocks : LANES;
        if (nextBlocks) {
            // Only a last group can be short, so this group has all four lanes.
            loadGroup(s, data + Sha2::BLOCK_SIZE * blocks, nextBlocks, wk[1 - current]);
            for (size_t i = 0; i < LANES; ++i)
                blockRounds(state, wk[current] + i, &s, 16 + 16 * int(i));
        } else {
            for (size_t i = 0; i < blocks; ++i)
                blockRounds(state, wk[current] + i, nullptr, 0);
        }
        data += Sha2::BLOCK_SIZE * blocks;
        count -= blocks;
        blocks = nextBlocks;
        current = 1 - current;
    }
}

VN_AVX2 void avx2Compress(u64 state[8], const u8* data, size_t count)
{
    if (count) compressGroups(state, data, count);
}

const Sha512Compressor kAvx2 = {"avx2", avx2Compress};

} // namespace

const Sha512Compressor* sha512Avx2Compressor()
{
    return cpuHasAvx2Bmi2() ? &kAvx2 : nullptr;
}

} // namespace varnock

#else

namespace varnock {

const Sha512Compressor* sha512Avx2Compressor()
{
    return nullptr;
}

} // namespace varnock

#endif
