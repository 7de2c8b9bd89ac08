// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps, the state and the
// bit count little-endian. The block transform reads its input through load32le so it works on
// unaligned data and on any byte order.

#include "foundation/HmacMD5.h"

#include <cstring>

namespace varnock {

namespace {

// Assembles the word byte by byte, lowest byte first: 01 02 03 04 gives 0x04030201.
inline u32 load32le(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

inline void store32le(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// Valid for s from 1 to 31, since s = 0 would shift right by 32, which is undefined. SHIFTS holds
// 4 to 23.
inline u32 rotl(u32 x, int s)
{
    return (x << s) | (x >> (32 - s));
}

inline u32 fF(u32 x, u32 y, u32 z)
{
    return (x & y) | (~x & z);
}
inline u32 fG(u32 x, u32 y, u32 z)
{
    return (x & z) | (y & ~z);
}
inline u32 fH(u32 x, u32 y, u32 z)
{
    return x ^ y ^ z;
}
inline u32 fI(u32 x, u32 y, u32 z)
{
    return y ^ (x | ~z);
}

// Per-step shift amounts, four per round.
constexpr int SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The sine-derived constants T[i] = floor(2^32 * |sin(i + 1)|).
constexpr u32 SINE_TABLE[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Mixes one 64-byte block into the state. md5Update calls it for a filled buffer and for whole
// blocks read straight from the caller's data.
void transform(u32 state[4], const u8* block)
{
    u32 x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = load32le(block + 4 * i);
    u32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        u32 f;
        int g;
        // The round picks the mixing function and the order in which the sixteen words are read.
        // Round 1 starts with words 1, 6, 11 (i = 16: 81 % 16 = 1), round 2 with 5, 8, 11, round 3
        // with 0, 7, 14.
        switch (round) {
        case 0:
            f = fF(b, c, d);
            g = i;
            break;
        case 1:
            f = fG(b, c, d);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = fH(b, c, d);
            g = (3 * i + 5) % 16;
            break;
        default:
            f = fI(b, c, d);
            g = (7 * i) % 16;
            break;
        }
        // The registers move round by one place. The sum for b still needs the old a and b, so c
        // takes b before b changes and a is replaced last.
        u32 t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + SINE_TABLE[i] + x[g], SHIFTS[round][i % 4]);
        a = t;
    }
    // Adding to the state from before the block chains the blocks together, so each result depends
    // on all blocks so far.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

HmacMD5::~HmacMD5() = default;

void HmacMD5::md5Init(Md5Context* ctx)
{
    if (!ctx) return;
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    ctx->count[0] = ctx->count[1] = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

// Input may arrive in pieces of any size. Bytes short of a full block wait in ctx->buffer, and the
// low bits of the count tell how many are there.
void HmacMD5::md5Update(Md5Context* ctx, const u8* data, u32 n)
{
    if (!ctx || !data || n == 0) return;
    // Taken before the count grows. The count is in bits: after 100 bytes it is 800, and (800 >>
    // 3) & 63 = 36 bytes are waiting.
    u32 used = (ctx->count[0] >> 3) & 63;
    u32 lowBits = ctx->count[0] + (n << 3);
    // A wrapped sum means a carry into the high word. The three bits that n << 3 drops come back
    // through n >> 29: for n = 0x40000000 the low word gains 0 and the high word 2, which is 2^33
    // bits.
    if (lowBits < ctx->count[0]) ++ctx->count[1];
    ctx->count[0] = lowBits;
    ctx->count[1] += n >> 29;

    if (used) {
        u32 room = 64 - used;
        if (n < room) {
            std::memcpy(ctx->buffer + used, data, n);
            return;
        }
        std::memcpy(ctx->buffer + used, data, room);
        transform(ctx->state, ctx->buffer);
        data += room;
        n -= room;
    }
    while (n >= 64) {
        transform(ctx->state, data);
        data += 64;
        n -= 64;
    }
    if (n) std::memcpy(ctx->buffer, data, n);
}

void HmacMD5::md5Final(u8 digest[16], Md5Context* ctx)
{
    if (!ctx) return;
    u8 bits[8];
    // The length must be saved before padding, because md5Update counts the padding bytes too.
    store32le(bits, ctx->count[0]);
    store32le(bits + 4, ctx->count[1]);
    static const u8 padding[64] = {0x80};
    u32 used = (ctx->count[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. At least one byte is needed
    // for the 0x80 mark: used = 55 gives 1, used = 56 gives 64, the size of the padding array.
    u32 padLen = used < 56 ? 56 - used : 120 - used;
    md5Update(ctx, padding, padLen);
    md5Update(ctx, bits, 8);
    // A null digest skips the output, but the context is still wiped. Call md5Init before using it
    // again.
    if (digest)
        for (int i = 0; i < 4; ++i)
            store32le(digest + 4 * i, ctx->state[i]);
    // Volatile writes so the wipe of possibly key-derived state is not optimised away.
    volatile u8* p = reinterpret_cast<volatile u8*>(ctx);
    for (size_t i = 0; i < sizeof *ctx; ++i)
        p[i] = 0;
}

void HmacMD5::md5(const u8* data, size_t n, u8 out[16])
{
    Md5Context ctx;
    md5Init(&ctx);
    while (n > 0) {
        // md5Update takes a 32-bit length, so longer input goes in pieces of at most 2^30 bytes.
        u32 part = n > 0x40000000u ? 0x40000000u : u32(n);
        md5Update(&ctx, data, part);
        data += part;
        n -= part;
    }
    md5Final(out, &ctx);
}

// Hashes the inner pad and the message, then the outer pad and that digest. Null data adds
// nothing, so the result is that of an empty message.
void HmacMD5::computeHmac(const u8* data, u32 n, const u8* key, int keyLength, u8 out[16])
{
    u8 keyBlock[BLOCK_SIZE] = {0};
    if (!key || keyLength < 0) keyLength = 0;
    // A key longer than a block is replaced by its digest; a shorter one keeps the zero bytes
    // behind it. A key of exactly BLOCK_SIZE is copied unchanged.
    if (keyLength > BLOCK_SIZE)
        md5(key, u32(keyLength), keyBlock);
    else if (keyLength > 0)
        std::memcpy(keyBlock, key, size_t(keyLength));

    u8 pad[BLOCK_SIZE];
    u8 inner[DIGEST_SIZE];
    Md5Context ctx;

    for (int i = 0; i < BLOCK_SIZE; ++i)
        pad[i] = keyBlock[i] ^ 0x36;
    md5Init(&ctx);
    md5Update(&ctx, pad, BLOCK_SIZE);
    md5Update(&ctx, data, n);
    md5Final(inner, &ctx);

    for (int i = 0; i < BLOCK_SIZE; ++i)
        pad[i] = keyBlock[i] ^ 0x5C;
    md5Init(&ctx);
    md5Update(&ctx, pad, BLOCK_SIZE);
    md5Update(&ctx, inner, DIGEST_SIZE);
    md5Final(out, &ctx);

    volatile u8* wipe = keyBlock;
    for (int i = 0; i < BLOCK_SIZE; ++i)
        wipe[i] = 0;
}

} // namespace varnock
