// The AES-NI implementation of AesEngine. Each function carries its own target attribute, so the
// file needs no special compiler flags and the rest of the library runs on any x86-64; the
// functions are only reached after cpuHasAesNi said yes.
//
// Independent blocks (ECB both ways, CBC deciphering) go eight at a time: the AES instructions
// have a latency of several cycles but can start every cycle, so eight chains in flight keep the
// unit busy. CBC enciphering is one dependent chain and runs block by block.

#include <varnock/crypto/AesEngine.h>
#include <varnock/platform/CpuFeatures.h>

#if defined(__x86_64__)

#include <immintrin.h>

#define VN_AESNI __attribute__((target("aes,sse4.1,ssse3")))

namespace varnock {

namespace {

constexpr size_t LANES = 8;

struct RoundKeys {
    __m128i k[AesSchedule::MAX_ROUNDS + 1];
    int rounds;
};

VN_AESNI inline void loadKeys(const AesSchedule& ks, RoundKeys& rk)
{
    rk.rounds = ks.rounds;
    for (int r = 0; r <= ks.rounds; ++r)
        rk.k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(ks.roundKeys + 16 * r));
}

VN_AESNI inline __m128i load(const u8* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VN_AESNI inline void store(u8* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// One AES round in the chosen direction.
template <bool Decrypt> VN_AESNI inline __m128i round(__m128i b, __m128i key)
{
    if constexpr (Decrypt)
        return _mm_aesdec_si128(b, key);
    else
        return _mm_aesenc_si128(b, key);
}

template <bool Decrypt> VN_AESNI inline __m128i lastRound(__m128i b, __m128i key)
{
    if constexpr (Decrypt)
        return _mm_aesdeclast_si128(b, key);
    else
        return _mm_aesenclast_si128(b, key);
}

template <bool Decrypt> VN_AESNI inline __m128i cipherOne(const RoundKeys& rk, __m128i b)
{
    b = _mm_xor_si128(b, rk.k[0]);
    for (int r = 1; r < rk.rounds; ++r)
        b = round<Decrypt>(b, rk.k[r]);
    return lastRound<Decrypt>(b, rk.k[rk.rounds]);
}

// The lane loops are unrolled so that the eight blocks live in registers, not in memory.
template <bool Decrypt> VN_AESNI inline void cipherLanes(const RoundKeys& rk, __m128i* b)
{
#pragma GCC unroll 8
    for (size_t i = 0; i < LANES; ++i)
        b[i] = _mm_xor_si128(b[i], rk.k[0]);
    for (int r = 1; r < rk.rounds; ++r) {
        const __m128i key = rk.k[r];
#pragma GCC unroll 8
        for (size_t i = 0; i < LANES; ++i)
            b[i] = round<Decrypt>(b[i], key);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < LANES; ++i)
        b[i] = lastRound<Decrypt>(b[i], rk.k[rk.rounds]);
}

template <bool Decrypt>
VN_AESNI void niEcb(const AesSchedule& ks, const u8* in, u8* out, size_t blocks)
{
    RoundKeys rk;
    loadKeys(ks, rk);
    for (; blocks >= LANES; blocks -= LANES, in += 16 * LANES, out += 16 * LANES) {
        __m128i b[LANES];
#pragma GCC unroll 8
        for (size_t i = 0; i < LANES; ++i)
            b[i] = load(in + 16 * i);
        cipherLanes<Decrypt>(rk, b);
#pragma GCC unroll 8
        for (size_t i = 0; i < LANES; ++i)
            store(out + 16 * i, b[i]);
    }
    for (; blocks; --blocks, in += 16, out += 16)
        store(out, cipherOne<Decrypt>(rk, load(in)));
}

VN_AESNI void niEncryptCbc(const AesSchedule& ks, u8 chain[16], const u8* in, u8* out,
                           size_t blocks)
{
    RoundKeys rk;
    loadKeys(ks, rk);
    __m128i c = load(chain);
    for (; blocks; --blocks, in += 16, out += 16) {
        c = cipherOne<false>(rk, _mm_xor_si128(load(in), c));
        store(out, c);
    }
    store(chain, c);
}

VN_AESNI void niDecryptCbc(const AesSchedule& ks, u8 chain[16], const u8* in, u8* out,
                           size_t blocks)
{
    RoundKeys rk;
    loadKeys(ks, rk);
    __m128i previous = load(chain);
    for (; blocks >= LANES; blocks -= LANES, in += 16 * LANES, out += 16 * LANES) {
        __m128i cipherText[LANES], b[LANES];
#pragma GCC unroll 8
        for (size_t i = 0; i < LANES; ++i)
            b[i] = cipherText[i] = load(in + 16 * i);
        cipherLanes<true>(rk, b);
        store(out, _mm_xor_si128(b[0], previous));
#pragma GCC unroll 8
        for (size_t i = 1; i < LANES; ++i)
            store(out + 16 * i, _mm_xor_si128(b[i], cipherText[i - 1]));
        previous = cipherText[LANES - 1];
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        const __m128i cipherText = load(in);
        store(out, _mm_xor_si128(cipherOne<true>(rk, cipherText), previous));
        previous = cipherText;
    }
    store(chain, previous);
}

// The counter's low 64 bits are the first 8 bytes read little-endian, which is lane 0 of a
// 64-bit vector add on this processor; lane 1 (bytes 8-15) is added 0 and never changes.
VN_AESNI void niCtrLe64(const AesSchedule& ks, u8 counter[16], const u8* in, u8* out, size_t blocks)
{
    RoundKeys rk;
    loadKeys(ks, rk);
    const __m128i one = _mm_set_epi64x(0, 1);
    __m128i ctr = load(counter);
    for (; blocks >= LANES; blocks -= LANES, in += 16 * LANES, out += 16 * LANES) {
        __m128i b[LANES];
#pragma GCC unroll 8
        for (size_t i = 0; i < LANES; ++i) {
            ctr = _mm_add_epi64(ctr, one);
            b[i] = ctr;
        }
        cipherLanes<false>(rk, b);
#pragma GCC unroll 8
        for (size_t i = 0; i < LANES; ++i)
            store(out + 16 * i, _mm_xor_si128(b[i], load(in + 16 * i)));
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        ctr = _mm_add_epi64(ctr, one);
        store(out, _mm_xor_si128(cipherOne<false>(rk, ctr), load(in)));
    }
    store(counter, ctr);
}

const AesEngine::Impl kAesNi = {"aes-ni",     niEcb<false>, niEcb<true>,
                                niEncryptCbc, niDecryptCbc, niCtrLe64};

} // namespace

const AesEngine::Impl* aesNiImpl()
{
    return cpuHasAesNi() ? &kAesNi : nullptr;
}

} // namespace varnock

#else

namespace varnock {

const AesEngine::Impl* aesNiImpl()
{
    return nullptr;
}

} // namespace varnock

#endif
