// SHA-1 compression with the processor's SHA instructions. The functions carry their own target
// attribute, so the file needs no special compiler flags; they are only reached after
// cpuHasShaNi said yes.
//
// Layout: ABCD holds the words a, b, c, d with a in the highest lane; E holds e in the highest
// lane. Each group g of four rounds (g = 0..19) takes the message words 4g..4g+3 from MSG[g % 4];
// the schedule for later groups is built in the same registers: sha1msg1 for groups 1 to 16, the
// XOR for 2 to 17 and sha1msg2 for 3 to 18, each writing the register that a group three, two or
// one step ahead will read. The round function selector is g / 5.

#include <varnock/crypto/Sha1.h>
#include <varnock/platform/CpuFeatures.h>

#if defined(__x86_64__)

#include <immintrin.h>
#include <utility>

#define VN_SHANI __attribute__((target("sha,sse4.1,ssse3")))

namespace varnock {

namespace {

struct Sha1Lanes {
    __m128i abcd;
    __m128i e[2];
    __m128i msg[4];
};

template <int G> VN_SHANI inline void fourRounds(Sha1Lanes& s)
{
    constexpr int cur = G % 4;
    constexpr int mine = G % 2;
    if constexpr (G == 0)
        s.e[0] = _mm_add_epi32(s.e[0], s.msg[0]);
    else
        s.e[mine] = _mm_sha1nexte_epu32(s.e[mine], s.msg[cur]);
    s.e[1 - mine] = s.abcd;
    if constexpr (G >= 3 && G <= 18)
        s.msg[(G + 1) % 4] = _mm_sha1msg2_epu32(s.msg[(G + 1) % 4], s.msg[cur]);
    s.abcd = _mm_sha1rnds4_epu32(s.abcd, s.e[mine], G / 5);
    if constexpr (G >= 1 && G <= 16)
        s.msg[(G + 3) % 4] = _mm_sha1msg1_epu32(s.msg[(G + 3) % 4], s.msg[cur]);
    if constexpr (G >= 2 && G <= 17)
        s.msg[(G + 2) % 4] = _mm_xor_si128(s.msg[(G + 2) % 4], s.msg[cur]);
}

template <int... G> VN_SHANI inline void allRounds(Sha1Lanes& s, std::integer_sequence<int, G...>)
{
    (fourRounds<G>(s), ...);
}

VN_SHANI void shaNiCompress(u32 state[5], const u8* data, size_t count)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; count; --count, data += SHA1_BLOCK_SIZE) {
        Sha1Lanes s;
        s.abcd = abcd;
        s.e[0] = e;
        for (int i = 0; i < 4; ++i)
            s.msg[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        allRounds(s, std::make_integer_sequence<int, 20>());
        // After group 19 e[0] holds a of round 76, from which the new e follows.
        e = _mm_sha1nexte_epu32(s.e[0], e);
        abcd = _mm_add_epi32(s.abcd, abcd);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = u32(_mm_extract_epi32(e, 3));
}

const Sha1Compressor kShaNi = {"sha-ni", shaNiCompress};

} // namespace

const Sha1Compressor* sha1ShaNiCompressor()
{
    return cpuHasShaNi() ? &kShaNi : nullptr;
}

} // namespace varnock

#else

namespace varnock {

const Sha1Compressor* sha1ShaNiCompressor()
{
    return nullptr;
}

} // namespace varnock

#endif
