// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps, the state and the
// bit count little-endian. The block transform reads its input through load32le so it works on
// unaligned data and on any byte order.

#include <varnock/foundation/HmacMD5.h>

#include <cstring>

namespace varnock {

namespace {

// Bytes 01 02 03 04 give 0x04030201. The casts come before the shifts because a u8 would promote
// to signed int, where a top byte of 0x80 or more overflows.
inline u32 load32le(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// The inverse of load32le, lowest byte first; used for the length field and the digest.
inline void store32le(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// s must be 1 to 31, since 0 would shift by the full 32 bits; the steps use 4 to 23.
// rotl(0x80000001, 4) is 0x10 | 0x8 = 0x18.
inline u32 rotl(u32 x, int s)
{
    return (x << s) | (x >> (32 - s));
}

// A bitwise choice: where x has a 1 the result takes y's bit, elsewhere z's.
inline u32 fF(u32 x, u32 y, u32 z)
{
    return (x & y) | (~x & z);
}
// The same choice with z as the selector: x's bit where z is 1, y's where it is 0.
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

// One step: a = b + ((a + f + x + t) <<< s).
inline void step(u32& a, u32 b, u32 f, u32 x, u32 t, int s)
{
    // The unsigned sums wrap modulo 2^32, which the algorithm relies on.
    a = b + rotl(a + f + x + t, s);
}

// The 64 steps written out, so the four words stay in registers: each step updates the word
// that the one before left oldest, and the message word it reads follows the round's order
// (k, 5k + 1, 3k + 5 and 7k, modulo 16).
void transform(u32 state[4], const u8* block)
{
    // Decoded once up front, as each word is read four times, once per round.
    u32 x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = load32le(block + 4 * i);
    // Work on copies, because the old state is still needed for the additions at the end.
    u32 a = state[0], b = state[1], c = state[2], d = state[3];
    // Round 1.
    step(a, b, fF(b, c, d), x[0], SINE_TABLE[0], 7);
    step(d, a, fF(a, b, c), x[1], SINE_TABLE[1], 12);
    step(c, d, fF(d, a, b), x[2], SINE_TABLE[2], 17);
    step(b, c, fF(c, d, a), x[3], SINE_TABLE[3], 22);
    step(a, b, fF(b, c, d), x[4], SINE_TABLE[4], 7);
    step(d, a, fF(a, b, c), x[5], SINE_TABLE[5], 12);
    step(c, d, fF(d, a, b), x[6], SINE_TABLE[6], 17);
    step(b, c, fF(c, d, a), x[7], SINE_TABLE[7], 22);
    step(a, b, fF(b, c, d), x[8], SINE_TABLE[8], 7);
    step(d, a, fF(a, b, c), x[9], SINE_TABLE[9], 12);
    step(c, d, fF(d, a, b), x[10], SINE_TABLE[10], 17);
    step(b, c, fF(c, d, a), x[11], SINE_TABLE[11], 22);
    step(a, b, fF(b, c, d), x[12], SINE_TABLE[12], 7);
    step(d, a, fF(a, b, c), x[13], SINE_TABLE[13], 12);
    step(c, d, fF(d, a, b), x[14], SINE_TABLE[14], 17);
    step(b, c, fF(c, d, a), x[15], SINE_TABLE[15], 22);
    // Round 2.
    step(a, b, fG(b, c, d), x[1], SINE_TABLE[16], 5);
    step(d, a, fG(a, b, c), x[6], SINE_TABLE[17], 9);
    step(c, d, fG(d, a, b), x[11], SINE_TABLE[18], 14);
    // Step k = 3 of this round: 5 * 3 + 1 = 16, which wraps to word 0; its constant is 16 + 3 =
    // 19.
    step(b, c, fG(c, d, a), x[0], SINE_TABLE[19], 20);
    step(a, b, fG(b, c, d), x[5], SINE_TABLE[20], 5);
    step(d, a, fG(a, b, c), x[10], SINE_TABLE[21], 9);
    step(c, d, fG(d, a, b), x[15], SINE_TABLE[22], 14);
    step(b, c, fG(c, d, a), x[4], SINE_TABLE[23], 20);
    step(a, b, fG(b, c, d), x[9], SINE_TABLE[24], 5);
    step(d, a, fG(a, b, c), x[14], SINE_TABLE[25], 9);
    step(c, d, fG(d, a, b), x[3], SINE_TABLE[26], 14);
    step(b, c, fG(c, d, a), x[8], SINE_TABLE[27], 20);
    step(a, b, fG(b, c, d), x[13], SINE_TABLE[28], 5);
    step(d, a, fG(a, b, c), x[2], SINE_TABLE[29], 9);
    step(c, d, fG(d, a, b), x[7], SINE_TABLE[30], 14);
    step(b, c, fG(c, d, a), x[12], SINE_TABLE[31], 20);
    // Round 3.
    step(a, b, fH(b, c, d), x[5], SINE_TABLE[32], 4);
    step(d, a, fH(a, b, c), x[8], SINE_TABLE[33], 11);
    step(c, d, fH(d, a, b), x[11], SINE_TABLE[34], 16);
    step(b, c, fH(c, d, a), x[14], SINE_TABLE[35], 23);
    // Step k = 4 of this round: 3 * 4 + 5 = 17, which wraps to word 1.
    step(a, b, fH(b, c, d), x[1], SINE_TABLE[36], 4);
    step(d, a, fH(a, b, c), x[4], SINE_TABLE[37], 11);
    step(c, d, fH(d, a, b), x[7], SINE_TABLE[38], 16);
    step(b, c, fH(c, d, a), x[10], SINE_TABLE[39], 23);
    step(a, b, fH(b, c, d), x[13], SINE_TABLE[40], 4);
    step(d, a, fH(a, b, c), x[0], SINE_TABLE[41], 11);
    step(c, d, fH(d, a, b), x[3], SINE_TABLE[42], 16);
    step(b, c, fH(c, d, a), x[6], SINE_TABLE[43], 23);
    step(a, b, fH(b, c, d), x[9], SINE_TABLE[44], 4);
    step(d, a, fH(a, b, c), x[12], SINE_TABLE[45], 11);
    step(c, d, fH(d, a, b), x[15], SINE_TABLE[46], 16);
    step(b, c, fH(c, d, a), x[2], SINE_TABLE[47], 23);
    // Round 4.
    step(a, b, fI(b, c, d), x[0], SINE_TABLE[48], 6);
    step(d, a, fI(a, b, c), x[7], SINE_TABLE[49], 10);
    step(c, d, fI(d, a, b), x[14], SINE_TABLE[50], 15);
    // Step k = 3 of this round: 7 * 3 = 21, which wraps to word 5.
    step(b, c, fI(c, d, a), x[5], SINE_TABLE[51], 21);
    step(a, b, fI(b, c, d), x[12], SINE_TABLE[52], 6);
    step(d, a, fI(a, b, c), x[3], SINE_TABLE[53], 10);
    step(c, d, fI(d, a, b), x[10], SINE_TABLE[54], 15);
    step(b, c, fI(c, d, a), x[1], SINE_TABLE[55], 21);
    step(a, b, fI(b, c, d), x[8], SINE_TABLE[56], 6);
    step(d, a, fI(a, b, c), x[15], SINE_TABLE[57], 10);
    step(c, d, fI(d, a, b), x[6], SINE_TABLE[58], 15);
    step(b, c, fI(c, d, a), x[13], SINE_TABLE[59], 21);
    step(a, b, fI(b, c, d), x[4], SINE_TABLE[60], 6);
    step(d, a, fI(a, b, c), x[11], SINE_TABLE[61], 10);
    step(c, d, fI(d, a, b), x[2], SINE_TABLE[62], 15);
    step(b, c, fI(c, d, a), x[9], SINE_TABLE[63], 21);
    // Adding the block's result to the state it started from chains the blocks; the sum is the
    // starting state for the next one.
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
    // The starting state fixed by RFC 1321; any other value gives digests that are not MD5.
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    // The message length in bits as one 64-bit number, low word in count[0].
    ctx->count[0] = ctx->count[1] = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

// Takes the message in pieces of any size: full blocks are transformed at once and the remainder
// waits in ctx->buffer, so "ab" then "c" gives the same digest as "abc".
void HmacMD5::md5Update(Md5Context* ctx, const u8* data, u32 n)
{
    if (!ctx || !data || n == 0) return;
    // Bytes waiting in the buffer, read before the count moves on. A count of 520 bits is 65
    // bytes, so 1 is waiting.
    u32 used = (ctx->count[0] >> 3) & 63;
    u32 lowBits = ctx->count[0] + (n << 3);
    // An unsigned sum smaller than one of its terms has wrapped, so a carry goes to the high word.
    if (lowBits < ctx->count[0]) ++ctx->count[1];
    ctx->count[0] = lowBits;
    // The bits that n << 3 pushed out: for n = 0x20000000 the low part is 0 and this adds 1.
    ctx->count[1] += n >> 29;

    if (used) {
        u32 room = 64 - used;
        // Strictly less, so input that exactly fills the buffer is transformed now and a full
        // block is never left waiting.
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
    // Starts at offset 0, since by here the buffer was either empty or just transformed.
    if (n) std::memcpy(ctx->buffer, data, n);
}

void HmacMD5::md5Final(u8 digest[16], Md5Context* ctx)
{
    if (!ctx) return;
    u8 bits[8];
    // The length is saved before padding, because md5Update counts the padding bytes as well.
    store32le(bits, ctx->count[0]);
    store32le(bits + 4, ctx->count[1]);
    static const u8 padding[64] = {0x80};
    u32 used = (ctx->count[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes waiting it adds 53; with
    // 60 there is no room, so it adds 60 and runs into a second block. The result is 1 to 64, so
    // the 0x80 marker is always written and the array suffices.
    u32 padLen = used < 56 ? 56 - used : 120 - used;
    md5Update(ctx, padding, padLen);
    // Completes the last block, so md5Update transforms it and the state is final.
    md5Update(ctx, bits, 8);
    // With a null digest the result is dropped, but the context is still wiped.
    if (digest)
        for (int i = 0; i < 4; ++i)
            store32le(digest + 4 * i, ctx->state[i]);
    // Volatile writes so the wipe of possibly key-derived state is not optimised away.
    volatile u8* p = reinterpret_cast<volatile u8*>(ctx);
    // Clears the starting state too, so the context needs md5Init before it is used again.
    for (size_t i = 0; i < sizeof *ctx; ++i)
        p[i] = 0;
}

void HmacMD5::md5(const u8* data, size_t n, u8 out[16])
{
    Md5Context ctx;
    md5Init(&ctx);
    while (n > 0) {
        // md5Update takes a 32-bit length, so a larger size_t is fed in parts of at most
        // 0x40000000 bytes.
        u32 part = n > 0x40000000u ? 0x40000000u : u32(n);
        md5Update(&ctx, data, part);
        data += part;
        n -= part;
    }
    md5Final(out, &ctx);
}

// Computes MD5(outer pad, MD5(inner pad, data)), where both pads come from the same 64-byte key
// block.
void HmacMD5::computeHmac(const u8* data, u32 n, const u8* key, int keyLength, u8 out[16])
{
    u8 keyBlock[BLOCK_SIZE] = {0};
    // A null key or a negative length counts as an empty key, leaving the block all zero.
    if (!key || keyLength < 0) keyLength = 0;
    // A key of 65 bytes is replaced by its 16-byte digest, one of 64 is used as it is; shorter
    // ones keep the zero fill behind them.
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
    // Needed again because md5Final zeroed the context.
    md5Init(&ctx);
    md5Update(&ctx, pad, BLOCK_SIZE);
    // The outer hash covers the inner digest, not the data.
    md5Update(&ctx, inner, DIGEST_SIZE);
    md5Final(out, &ctx);

    volatile u8* wipe = keyBlock;
    for (int i = 0; i < BLOCK_SIZE; ++i)
        wipe[i] = 0;
}

void HmacMD5::computeHmac(const void* data, u32 n, const void* key, int keyLength, u8 out[16])
{
    // The casts select the byte-pointer overload; with void pointers this would call itself.
    computeHmac(static_cast<const u8*>(data), n, static_cast<const u8*>(key), keyLength, out);
}

} // namespace varnock
