/*
 * Computes SHA-1 over input that arrives in pieces of any length. sha1Hash counts the bytes,
 * completes a waiting partial block, compresses whole blocks directly from the caller's memory and
 * keeps the tail in the context; sha1End pads that tail and writes the digest. All state between
 * calls is in the caller's Sha1Context, while the compression function is picked once and shared
 * by every context.
 */
#include <varnock/crypto/Sha1.h>

#include <varnock/crypto/ByteOrder.h>
#include <varnock/platform/CpuFeatures.h>

#include <cstring>

namespace varnock {

namespace {

constexpr u32 kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// The message schedule is kept as a ring of 16 words: w[t] for t >= 16 overwrites w[t - 16].
#define VN_SHA1_W(t)                                                                               \
    (w[(t)&15] = rotl32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))

// Updates e in place to become the next round's a, and rotates b. The other words are not moved;
// the caller shifts the argument names by one position per step instead.
#define VN_SHA1_STEP(a, b, c, d, e, f, k, wt)                                                      \
    do {                                                                                           \
        e += rotl32(a, 5) + (f) + (k) + (wt);                                                      \
        b = rotl32(b, 30);                                                                         \
    } while (0)

// Bitwise choice: where b has a 1 the result is c (d ^ c ^ d), where it has a 0 the result is d.
#define VN_SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define VN_SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
// Bitwise majority: a result bit is 1 when at least two of the three inputs have it set.
#define VN_SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

void portableCompress(u32 state[5], const u8* data, size_t count)
{
    for (; count; --count, data += SHA1_BLOCK_SIZE) {
        // VN_SHA1_W changes this ring, so each t from 16 up must be expanded exactly once and in
        // ascending order. For t = 16 it mixes w[13], w[8], w[2] and w[0] and stores the result in
        // w[0].
        u32 w[16];
        for (int t = 0; t < 16; ++t)
            w[t] = loadBe32(data + 4 * t);
        u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // Five steps per pass rotate the roles of the five words back to where they started.
        int t = 0;
        for (; t < 15; t += 5) {
            VN_SHA1_STEP(a, b, c, d, e, VN_SHA1_F1(b, c, d), 0x5A827999, w[t]);
            VN_SHA1_STEP(e, a, b, c, d, VN_SHA1_F1(a, b, c), 0x5A827999, w[t + 1]);
            VN_SHA1_STEP(d, e, a, b, c, VN_SHA1_F1(e, a, b), 0x5A827999, w[t + 2]);
            VN_SHA1_STEP(c, d, e, a, b, VN_SHA1_F1(d, e, a), 0x5A827999, w[t + 3]);
            VN_SHA1_STEP(b, c, d, e, a, VN_SHA1_F1(c, d, e), 0x5A827999, w[t + 4]);
        }
        // Round 15 takes the last loaded word and round 16 the first computed one, so this group
        // of five is written out instead of being a loop pass.
        VN_SHA1_STEP(a, b, c, d, e, VN_SHA1_F1(b, c, d), 0x5A827999, w[15]);
        VN_SHA1_STEP(e, a, b, c, d, VN_SHA1_F1(a, b, c), 0x5A827999, VN_SHA1_W(16));
        VN_SHA1_STEP(d, e, a, b, c, VN_SHA1_F1(e, a, b), 0x5A827999, VN_SHA1_W(17));
        VN_SHA1_STEP(c, d, e, a, b, VN_SHA1_F1(d, e, a), 0x5A827999, VN_SHA1_W(18));
        VN_SHA1_STEP(b, c, d, e, a, VN_SHA1_F1(c, d, e), 0x5A827999, VN_SHA1_W(19));
        for (t = 20; t < 40; t += 5) {
            VN_SHA1_STEP(a, b, c, d, e, VN_SHA1_F2(b, c, d), 0x6ED9EBA1, VN_SHA1_W(t));
            VN_SHA1_STEP(e, a, b, c, d, VN_SHA1_F2(a, b, c), 0x6ED9EBA1, VN_SHA1_W(t + 1));
            VN_SHA1_STEP(d, e, a, b, c, VN_SHA1_F2(e, a, b), 0x6ED9EBA1, VN_SHA1_W(t + 2));
            VN_SHA1_STEP(c, d, e, a, b, VN_SHA1_F2(d, e, a), 0x6ED9EBA1, VN_SHA1_W(t + 3));
            VN_SHA1_STEP(b, c, d, e, a, VN_SHA1_F2(c, d, e), 0x6ED9EBA1, VN_SHA1_W(t + 4));
        }
        for (; t < 60; t += 5) {
            VN_SHA1_STEP(a, b, c, d, e, VN_SHA1_F3(b, c, d), 0x8F1BBCDC, VN_SHA1_W(t));
            VN_SHA1_STEP(e, a, b, c, d, VN_SHA1_F3(a, b, c), 0x8F1BBCDC, VN_SHA1_W(t + 1));
            VN_SHA1_STEP(d, e, a, b, c, VN_SHA1_F3(e, a, b), 0x8F1BBCDC, VN_SHA1_W(t + 2));
            VN_SHA1_STEP(c, d, e, a, b, VN_SHA1_F3(d, e, a), 0x8F1BBCDC, VN_SHA1_W(t + 3));
            VN_SHA1_STEP(b, c, d, e, a, VN_SHA1_F3(c, d, e), 0x8F1BBCDC, VN_SHA1_W(t + 4));
        }
        for (; t < 80; t += 5) {
            VN_SHA1_STEP(a, b, c, d, e, VN_SHA1_F2(b, c, d), 0xCA62C1D6, VN_SHA1_W(t));
            VN_SHA1_STEP(e, a, b, c, d, VN_SHA1_F2(a, b, c), 0xCA62C1D6, VN_SHA1_W(t + 1));
            VN_SHA1_STEP(d, e, a, b, c, VN_SHA1_F2(e, a, b), 0xCA62C1D6, VN_SHA1_W(t + 2));
            VN_SHA1_STEP(c, d, e, a, b, VN_SHA1_F2(d, e, a), 0xCA62C1D6, VN_SHA1_W(t + 3));
            VN_SHA1_STEP(b, c, d, e, a, VN_SHA1_F2(c, d, e), 0xCA62C1D6, VN_SHA1_W(t + 4));
        }
        // The block's result is added to the state it started from, which makes it the input state
        // of the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#undef VN_SHA1_W
#undef VN_SHA1_STEP
#undef VN_SHA1_F1
#undef VN_SHA1_F2
#undef VN_SHA1_F3

const Sha1Compressor kPortable = {"portable", portableCompress};

void addToCount(Sha1Context& ctx, u32 n)
{
    // Unsigned addition wraps, so a sum below the old value means a carry: 0xFFFFFFF0 + 0x20 gives
    // 0x10, and the high word goes up by one.
    const u32 low = ctx.byteCount[0] + n;
    if (low < ctx.byteCount[0]) ++ctx.byteCount[1];
    ctx.byteCount[0] = low;
}

} // namespace

const Sha1Compressor& sha1Portable()
{
    return kPortable;
}

const Sha1Compressor* sha1Hardware()
{
    return sha1ShaNiCompressor();
}

const Sha1Compressor& sha1Active()
{
    // A function-local static is initialized once, even when several threads make the first call
    // together.
    static const Sha1Compressor* chosen = sha1Hardware() ? sha1Hardware() : &kPortable;
    return *chosen;
}

void sha1Begin(Sha1Context& ctx)
{
    ctx.byteCount[0] = ctx.byteCount[1] = 0;
    std::memcpy(ctx.hash, kInitial, sizeof ctx.hash);
}

void sha1Hash(const u8* data, u32 length, Sha1Context& ctx)
{
    if (!data || length == 0) return;
    const Sha1Compressor& engine = sha1Active();
    // Has to be read before addToCount, which changes the count it is derived from.
    u32 used = ctx.byteCount[0] % SHA1_BLOCK_SIZE;
    addToCount(ctx, length);
    if (used) {
        // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 are left for the code
        // below.
        const u32 take = SHA1_BLOCK_SIZE - used < length ? SHA1_BLOCK_SIZE - used : length;
        std::memcpy(ctx.block + used, data, take);
        data += take;
        length -= take;
        used += take;
        if (used < SHA1_BLOCK_SIZE) return;
        engine.compress(ctx.hash, ctx.block, 1);
    }
    const u32 whole = length / SHA1_BLOCK_SIZE;
    if (whole) engine.compress(ctx.hash, data, whole);
    // The block is empty at this point, so the tail goes to its start; its length equals the new
    // count modulo 64, where the next call will continue.
    std::memcpy(ctx.block, data + size_t(whole) * SHA1_BLOCK_SIZE, length % SHA1_BLOCK_SIZE);
}

void sha1End(u8 out[SHA1_DIGEST_SIZE], Sha1Context& ctx)
{
    // Bytes times 8 across two words: the top three bits of the low word move into the high one.
    // 0x20000000 bytes give high 1, low 0.
    const u32 bitsHigh = ctx.byteCount[1] << 3 | ctx.byteCount[0] >> 29;
    const u32 bitsLow = ctx.byteCount[0] << 3;
    u32 used = ctx.byteCount[0] % SHA1_BLOCK_SIZE;
    // At most 63 bytes are waiting, so the marker byte always fits.
    ctx.block[used++] = 0x80;
    // The last 8 bytes are reserved for the bit count. A tail of 55 bytes becomes 56 with the
    // marker and still fits; one of 56 becomes 57 and needs a further block.
    if (used > SHA1_BLOCK_SIZE - 8) {
        std::memset(ctx.block + used, 0, SHA1_BLOCK_SIZE - used);
        sha1Active().compress(ctx.hash, ctx.block, 1);
        used = 0;
    }
    std::memset(ctx.block + used, 0, SHA1_BLOCK_SIZE - 8 - used);
    storeBe32(ctx.block + 56, bitsHigh);
    storeBe32(ctx.block + 60, bitsLow);
    sha1Active().compress(ctx.hash, ctx.block, 1);
    for (int i = 0; i < 5; ++i)
        storeBe32(out + 4 * i, ctx.hash[i]);
}

void sha1Digest(const void* data, size_t length, u8 out[SHA1_DIGEST_SIZE])
{
    Sha1Context ctx;
    sha1Begin(ctx);
    const u8* p = static_cast<const u8*>(data);
    while (length) {
        // sha1Hash takes a 32-bit length, so larger buffers go in pieces of 0x40000000 bytes. That
        // is a multiple of 64, so no full piece leaves a partial block behind.
        const u32 piece = length > 0x40000000 ? 0x40000000 : u32(length);
        sha1Hash(p, piece, ctx);
        p += piece;
        length -= piece;
    }
    sha1End(out, ctx);
}

} // namespace varnock
