// CRC-32 by "slicing by 16": sixteen 256-entry tables (16 KiB, which stays in the L1 cache) let
// the loop fold sixteen input bytes into the register per step with sixteen independent lookups
// instead of sixteen dependent ones. Table k holds the CRC contribution of a byte that still has
// k further zero bytes to pass through the register, so for a 16-byte chunk (register XORed into
// its first four bytes) the new register is the XOR of the sixteen lookups. Bytes that do not fill
// a chunk go through table 0, one per step.
//
// On x86 processors with carry-less multiplication (PCLMULQDQ, checked at run time) blocks of 64
// bytes or more are folded instead: four 128-bit lanes of the message are multiplied by x^n mod P
// for the distance they move and XORed into the data 64 bytes on, which keeps the remainder
// modulo P unchanged; the lanes are then folded into one, and its 16 bytes, which carry the same
// remainder as everything before them, go through the tables from a zero register.
//
// Table 0 is built the classic way, in the non-reflected direction with the index and the result
// reflected, which gives the usual table (entry 1 is 0x77073096).

#include <varnock/foundation/ZipCRC.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNOCK_CRC_CLMUL 1
#endif

namespace varnock {

namespace {

constexpr u32 CRC_POLYNOMIAL = 0x04C11DB7u;
constexpr int SLICES = 16;

struct CrcTables {
    u32 t[SLICES][256];

    CrcTables()
    {
        for (u32 i = 0; i < 256; ++i) {
            u32 r = ZipCRC::reflect(i, 8) << 24;
            for (int step = 0; step < 8; ++step)
                r = (r & 0x80000000u) ? (r << 1) ^ CRC_POLYNOMIAL : (r << 1);
            t[0][i] = ZipCRC::reflect(r, 32);
        }
        for (int k = 1; k < SLICES; ++k)
            for (u32 i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

// Function-local static: built once, thread-safe, never freed.
const CrcTables& tables()
{
    static const CrcTables instance;
    return instance;
}

inline u32 load32le(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// Advances the raw (not complemented) register over n bytes.
u32 advanceTables(u32 reg, const u8* p, size_t n)
{
    const CrcTables& tb = tables();
    const u32(*t)[256] = tb.t;
    while (n >= SLICES) {
        u32 w0 = load32le(p) ^ reg;
        u32 w1 = load32le(p + 4);
        u32 w2 = load32le(p + 8);
        u32 w3 = load32le(p + 12);
        reg = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^
              t[12][w0 >> 24] ^ t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^
              t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^ t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^
              t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^ t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^
              t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
        p += SLICES;
        n -= SLICES;
    }
    while (n--)
        reg = (reg >> 8) ^ t[0][(reg ^ *p++) & 0xFF];
    return reg;
}

#ifdef VARNOCK_CRC_CLMUL

// x^n mod P for the fold distances, bit-reflected and shifted left by one to suit the reflected
// product of PCLMULQDQ: 4 lanes of 128 bits (n = 512 + 32, 512 - 32) and one lane (128 + 32,
// 128 - 32). The low quadword of a lane is multiplied by the first constant of its pair.
constexpr u64 FOLD4_LO = 0x154442bd4ULL;
constexpr u64 FOLD4_HI = 0x1c6e41596ULL;
constexpr u64 FOLD1_LO = 0x1751997d0ULL;
constexpr u64 FOLD1_HI = 0x0ccaa009eULL;
constexpr size_t CLMUL_MIN_BYTES = 64;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i k, __m128i data)
{
    __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

// Needs n >= CLMUL_MIN_BYTES.
__attribute__((target("pclmul,sse2"))) u32 advanceClmul(u32 reg, const u8* p, size_t n)
{
    auto load = [](const u8* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(reg)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i k4 = _mm_set_epi64x(s64(FOLD4_HI), s64(FOLD4_LO));
    while (n >= 64) {
        x0 = fold(x0, k4, load(p));
        x1 = fold(x1, k4, load(p + 16));
        x2 = fold(x2, k4, load(p + 32));
        x3 = fold(x3, k4, load(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k1 = _mm_set_epi64x(s64(FOLD1_HI), s64(FOLD1_LO));
    x1 = fold(x0, k1, x1);
    x2 = fold(x1, k1, x2);
    x3 = fold(x2, k1, x3);
    while (n >= 16) {
        x3 = fold(x3, k1, load(p));
        p += 16;
        n -= 16;
    }
    alignas(16) u8 rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
    return advanceTables(advanceTables(0, rest, 16), p, n);
}

bool haveClmul()
{
    // May run during static initialisation, before the run-time library has probed the CPU.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    }();
    return have;
}

#endif

// Advances the raw (not complemented) register over n bytes.
u32 advance(u32 reg, const u8* p, size_t n)
{
#ifdef VARNOCK_CRC_CLMUL
    if (n >= CLMUL_MIN_BYTES && haveClmul()) return advanceClmul(reg, p, n);
#endif
    return advanceTables(reg, p, n);
}

// Bytes 0..6 and 128..255 count as "low" (control or non-ASCII), 7..127 as text.
inline bool isLowByte(u8 c)
{
    return c < 7 || c >= 128;
}

// Number of low bytes, eight at a time: a byte is low when its top bit is set, or when adding
// 0x79 to its low seven bits leaves the top bit clear (that is, the value is below 7). The sums
// stay below 0x100 per byte, so no carry crosses into the next byte.
u32 countLowBytes(const u8* p, size_t n)
{
    constexpr u64 TOP_BITS = 0x8080808080808080ULL;
    constexpr u64 LOW_SEVEN = 0x7F7F7F7F7F7F7F7FULL;
    constexpr u64 BIAS = 0x7979797979797979ULL;
    u32 count = 0;
    for (; n >= 8; p += 8, n -= 8) {
        u64 w;
        std::memcpy(&w, p, 8);
        u64 flags = (w & TOP_BITS) | (~((w & LOW_SEVEN) + BIAS) & TOP_BITS);
        count += u32(__builtin_popcountll(flags));
    }
    for (; n; --n)
        count += isLowByte(*p++);
    return count;
}

} // namespace

ZipCRC::ZipCRC()
{
    tables();
}

ZipCRC::~ZipCRC() = default;

const u32* ZipCRC::byteTable()
{
    return tables().t[0];
}

u32 ZipCRC::reflect(u32 value, int bits)
{
    if (bits <= 0) return 0;
    u32 out = 0;
    for (int i = 0; i < bits && i < 32; ++i) {
        out = (out << 1) | (value & 1u);
        value >>= 1;
    }
    return out;
}

u32 ZipCRC::getCRC(const u8* data, u32 n, u16* isBinary)
{
    if (!data) n = 0;
    u32 reg = 0xFFFFFFFFu;
    if (!isBinary) {
        reg = advance(reg, data, n);
    } else {
        // The census walks each chunk just before the CRC does, so both read it from cache and
        // the CRC loop itself stays free of the extra work.
        constexpr u32 CENSUS_CHUNK = 4096;
        u32 low = 0;
        for (u32 done = 0; done < n;) {
            u32 len = n - done < CENSUS_CHUNK ? n - done : CENSUS_CHUNK;
            low += countLowBytes(data + done, len);
            reg = advance(reg, data + done, len);
            done += len;
        }
        u32 ascii = n - low;
        *isBinary = (ascii / 4 < low) ? 1 : 0;
    }
    return n == 0 ? 0 : ~reg;
}

u32 ZipCRC::updateCRC(u32 crc, const u8* data, size_t n)
{
    if (!data || n == 0) return crc;
    return ~advance(~crc, data, n);
}

void ZipCRC::addToRunningCrc(const u8* data, u32 n)
{
    if (!data || n == 0) return;
    m_runningCrc = advance(m_runningCrc, data, n);
}

} // namespace varnock
