/*
 * Computes SHA-384 and SHA-512 with one engine; the variants differ only in the initial state and
 * in how many state words are written out. update counts the bytes, fills up a partial block,
 * compresses whole blocks straight from the input and keeps the rest; finalize pads, writes the
 * digest and resets the object for the next message. Each compression goes through sha512Active,
 * whose choice is made once and shared by all objects. The one-call functions run a temporary
 * engine over a buffer.
 */
#include <varnock/crypto/Sha2.h>

#include <varnock/crypto/ByteOrder.h>
#include <varnock/foundation/DataBuffer.h>

#include <cstring>

namespace varnock {

// Computed from their definition (cube roots of primes) in exact integer arithmetic, like the
// initial values below (the square roots of the first eight primes for SHA-512, of the ninth to
// sixteenth for SHA-384).
const u64 SHA512_ROUND_CONSTANTS[80] = {
    0x428A2F98D728AE22ULL, 0x7137449123EF65CDULL, 0xB5C0FBCFEC4D3B2FULL, 0xE9B5DBA58189DBBCULL,
    0x3956C25BF348B538ULL, 0x59F111F1B605D019ULL, 0x923F82A4AF194F9BULL, 0xAB1C5ED5DA6D8118ULL,
    0xD807AA98A3030242ULL, 0x12835B0145706FBEULL, 0x243185BE4EE4B28CULL, 0x550C7DC3D5FFB4E2ULL,
    0x72BE5D74F27B896FULL, 0x80DEB1FE3B1696B1ULL, 0x9BDC06A725C71235ULL, 0xC19BF174CF692694ULL,
    0xE49B69C19EF14AD2ULL, 0xEFBE4786384F25E3ULL, 0x0FC19DC68B8CD5B5ULL, 0x240CA1CC77AC9C65ULL,
    0x2DE92C6F592B0275ULL, 0x4A7484AA6EA6E483ULL, 0x5CB0A9DCBD41FBD4ULL, 0x76F988DA831153B5ULL,
    0x983E5152EE66DFABULL, 0xA831C66D2DB43210ULL, 0xB00327C898FB213FULL, 0xBF597FC7BEEF0EE4ULL,
    0xC6E00BF33DA88FC2ULL, 0xD5A79147930AA725ULL, 0x06CA6351E003826FULL, 0x142929670A0E6E70ULL,
    0x27B70A8546D22FFCULL, 0x2E1B21385C26C926ULL, 0x4D2C6DFC5AC42AEDULL, 0x53380D139D95B3DFULL,
    0x650A73548BAF63DEULL, 0x766A0ABB3C77B2A8ULL, 0x81C2C92E47EDAEE6ULL, 0x92722C851482353BULL,
    0xA2BFE8A14CF10364ULL, 0xA81A664BBC423001ULL, 0xC24B8B70D0F89791ULL, 0xC76C51A30654BE30ULL,
    0xD192E819D6EF5218ULL, 0xD69906245565A910ULL, 0xF40E35855771202AULL, 0x106AA07032BBD1B8ULL,
    0x19A4C116B8D2D0C8ULL, 0x1E376C085141AB53ULL, 0x2748774CDF8EEB99ULL, 0x34B0BCB5E19B48A8ULL,
    0x391C0CB3C5C95A63ULL, 0x4ED8AA4AE3418ACBULL, 0x5B9CCA4F7763E373ULL, 0x682E6FF3D6B2B8A3ULL,
    0x748F82EE5DEFB2FCULL, 0x78A5636F43172F60ULL, 0x84C87814A1F0AB72ULL, 0x8CC702081A6439ECULL,
    0x90BEFFFA23631E28ULL, 0xA4506CEBDE82BDE9ULL, 0xBEF9A3F7B2C67915ULL, 0xC67178F2E372532BULL,
    0xCA273ECEEA26619CULL, 0xD186B8C721C0C207ULL, 0xEADA7DD6CDE0EB1EULL, 0xF57D4F7FEE6ED178ULL,
    0x06F067AA72176FBAULL, 0x0A637DC5A2C898A6ULL, 0x113F9804BEF90DAEULL, 0x1B710B35131C471BULL,
    0x28DB77F523047D84ULL, 0x32CAAB7B40C72493ULL, 0x3C9EBE0A15C9BEBCULL, 0x431D67C49C100D4CULL,
    0x4CC5D4BECB3E42B6ULL, 0x597F299CFC657E2AULL, 0x5FCB6FAB3AD6FAECULL, 0x6C44198C4A475817ULL,
};

namespace {

const u64* const kRound = SHA512_ROUND_CONSTANTS;

const u64 kInitial512[8] = {
    0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL, 0xA54FF53A5F1D36F1ULL,
    0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL, 0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL,
};

const u64 kInitial384[8] = {
    0xCBBB9D5DC1059ED8ULL, 0x629A292A367CD507ULL, 0x9159015A3070DD17ULL, 0x152FECD8F70E5939ULL,
    0x67332667FFC00B31ULL, 0x8EB44A8768581511ULL, 0xDB0C2E0D64F98FA7ULL, 0x47B5481DBEFA4FA4ULL,
};

// The message schedule is a ring of 16 words: w[t] for t >= 16 overwrites w[t - 16].
#define VN_SHA512_S0(x) (rotr64(x, 1) ^ rotr64(x, 8) ^ ((x) >> 7))
// The schedule's second mixing function, applied to the word two places back; VN_SHA512_S0 is
// applied to the word fifteen places back.
#define VN_SHA512_S1(x) (rotr64(x, 19) ^ rotr64(x, 61) ^ ((x) >> 6))
// The slot still holds w[t - 16], so += supplies that term; offsets 14, 9 and 1 are t - 2, t - 7
// and t - 15 modulo 16. For t = 16, slot 0 grows by S1(w[14]) + w[9] + S0(w[1]). Each use modifies
// the ring, so every t must be expanded once, in ascending order.
#define VN_SHA512_W(t)                                                                             \
    (w[(t)&15] +=                                                                                  \
     VN_SHA512_S1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + VN_SHA512_S0(w[((t) + 1) & 15]))

// One round with the roles of the eight working words given explicitly, so that eight rounds in
// a row return every word to its role without moving any data.
#define VN_SHA512_ROUND(a, b, c, d, e, f, g, h, k, wt)                                             \
    do {                                                                                           \
        const u64 t1 = h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + (g ^ (e & (f ^ g))) + \
                       (k) + (wt);                                                                 \
        const u64 t2 =                                                                             \
            (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) | (c & (a | b)));           \
        d += t1;                                                                                   \
        h = t1 + t2;                                                                               \
    } while (0)

// W is the name of the macro that supplies the message word, so one body serves both loaded and
// computed words. The macro relies on a to h and w existing under these names where it is used,
// and repeats t many times, so t must be an expression without side effects.
#define VN_SHA512_EIGHT(t, W)                                                                      \
    do {                                                                                           \
        VN_SHA512_ROUND(a, b, c, d, e, f, g, h, kRound[(t)], W((t)));                              \
        VN_SHA512_ROUND(h, a, b, c, d, e, f, g, kRound[(t) + 1], W((t) + 1));                      \
        VN_SHA512_ROUND(g, h, a, b, c, d, e, f, kRound[(t) + 2], W((t) + 2));                      \
        VN_SHA512_ROUND(f, g, h, a, b, c, d, e, kRound[(t) + 3], W((t) + 3));                      \
        VN_SHA512_ROUND(e, f, g, h, a, b, c, d, kRound[(t) + 4], W((t) + 4));                      \
        VN_SHA512_ROUND(d, e, f, g, h, a, b, c, kRound[(t) + 5], W((t) + 5));                      \
        VN_SHA512_ROUND(c, d, e, f, g, h, a, b, kRound[(t) + 6], W((t) + 6));                      \
        VN_SHA512_ROUND(b, c, d, e, f, g, h, a, kRound[(t) + 7], W((t) + 7));                      \
    } while (0)

// Has the same shape as VN_SHA512_W but only reads, for rounds 0 to 15, whose words come straight
// from the block.
#define VN_SHA512_INPUT(t) (w[(t)])

// Runs 80 rounds per block and carries the state from one block to the next; a count of zero
// leaves the state untouched. The data needs no alignment of its own beyond what loadBe64 accepts.
void portableCompress(u64 state[8], const u8* data, size_t count)
{
    for (; count; --count, data += Sha2::BLOCK_SIZE) {
        u64 w[16];
        for (int t = 0; t < 16; ++t)
            w[t] = loadBe64(data + 8 * t);
        u64 a = state[0], b = state[1], c = state[2], d = state[3];
        u64 e = state[4], f = state[5], g = state[6], h = state[7];
        VN_SHA512_EIGHT(0, VN_SHA512_INPUT);
        VN_SHA512_EIGHT(8, VN_SHA512_INPUT);
        // Passes at t = 16, 32, 48 and 64 each renew the whole ring once; with the 16 rounds above
        // that makes 80.
        for (int t = 16; t < 80; t += 16) {
            VN_SHA512_EIGHT(t, VN_SHA512_W);
            VN_SHA512_EIGHT(t + 8, VN_SHA512_W);
        }
        // Adding the starting state back in gives the chaining value for the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef VN_SHA512_S0
#undef VN_SHA512_S1
#undef VN_SHA512_W
#undef VN_SHA512_ROUND
#undef VN_SHA512_EIGHT
#undef VN_SHA512_INPUT

const Sha512Compressor kPortable = {"portable", portableCompress};

void compress(u64 state[8], const u8* data, size_t count)
{
    sha512Active().compress(state, data, count);
}

// The engine is local, so calls share no hashing state. The digest is appended only after the
// input has been read, and just the first 48 bytes of the array are used for SHA-384.
void digestInto(Sha2::Variant variant, const DataBuffer& in, DataBuffer& out)
{
    Sha2 engine(variant);
    engine.update(in.getData2(), in.getSize());
    u8 digest[Sha2::MAX_DIGEST_SIZE];
    engine.finalize(digest);
    out.append(digest, engine.digestSize());
}

} // namespace

const Sha512Compressor& sha512Portable()
{
    return kPortable;
}

const Sha512Compressor* sha512Hardware()
{
    return sha512Avx2Compressor();
}

const Sha512Compressor& sha512Active()
{
    // Initialized once, also under concurrent first calls; later calls only read the pointer.
    static const Sha512Compressor* chosen = sha512Hardware() ? sha512Hardware() : &kPortable;
    return *chosen;
}

// Any value other than SHA384 becomes SHA512, so the two-way tests in initialize and digestSize
// always agree. The variant must be set before initialize, which selects the starting state by it.
Sha2::Sha2(Variant variant) : m_variant(variant == SHA384 ? SHA384 : SHA512)
{
    initialize();
}

Sha2::~Sha2() = default;

void Sha2::initialize()
{
    std::memcpy(m_state, m_variant == SHA384 ? kInitial384 : kInitial512, sizeof m_state);
    m_byteCount[0] = m_byteCount[1] = 0;
}

void Sha2::update(const u8* data, u32 length)
{
    if (!data || length == 0) return;
    // The fill level of m_block is not stored but derived from the byte count, so it has to be
    // taken before the count is advanced.
    u32 used = u32(m_byteCount[0] % BLOCK_SIZE);
    const u64 low = m_byteCount[0] + length;
    // The unsigned sum is smaller than the old value only when it wrapped, which is the carry into
    // the high word.
    if (low < m_byteCount[0]) ++m_byteCount[1];
    m_byteCount[0] = low;
    if (used) {
        // With 120 bytes waiting and 20 arriving, 8 complete the block and 12 remain; with only 5
        // arriving, all are stored and the function returns without compressing.
        const u32 take = BLOCK_SIZE - used < length ? BLOCK_SIZE - used : length;
        std::memcpy(m_block + used, data, take);
        data += take;
        length -= take;
        used += take;
        if (used < BLOCK_SIZE) return;
        compress(m_state, m_block, 1);
    }
    const u32 whole = length / BLOCK_SIZE;
    if (whole) compress(m_state, data, whole);
    // Any earlier partial block has been compressed by now, so the remainder, 0 to 127 bytes,
    // starts at offset 0.
    std::memcpy(m_block, data + size_t(whole) * BLOCK_SIZE, length % BLOCK_SIZE);
}

void Sha2::finalize(u8* out)
{
    // Converts bytes to bits over 128 bits: the three bits shifted out of the low word enter the
    // high one. 2^61 bytes give high 1 and low 0.
    const u64 bitsHigh = m_byteCount[1] << 3 | m_byteCount[0] >> 61;
    const u64 bitsLow = m_byteCount[0] << 3;
    u32 used = u32(m_byteCount[0] % BLOCK_SIZE);
    m_block[used++] = 0x80;
    // The last 16 bytes belong to the bit count. A tail of 111 bytes reaches 112 with the marker
    // and fits in one block; a tail of 112 reaches 113, so this block is zero-filled and
    // compressed, and the count goes into another.
    if (used > BLOCK_SIZE - 16) {
        std::memset(m_block + used, 0, BLOCK_SIZE - used);
        compress(m_state, m_block, 1);
        used = 0;
    }
    // Zeros run from the marker, or from the start of the additional block, up to offset 112.
    std::memset(m_block + used, 0, BLOCK_SIZE - 16 - used);
    storeBe64(m_block + 112, bitsHigh);
    storeBe64(m_block + 120, bitsLow);
    compress(m_state, m_block, 1);
    // Writes six state words for SHA-384 and eight for SHA-512, so out needs room for digestSize()
    // bytes.
    for (u32 i = 0; i < digestSize() / 8; ++i)
        storeBe64(out + 8 * i, m_state[i]);
    // Must follow the output loop, since it overwrites the state the digest is read from.
    initialize();
}

void sha384Digest(const DataBuffer& in, DataBuffer& out)
{
    digestInto(Sha2::SHA384, in, out);
}

void sha512Digest(const DataBuffer& in, DataBuffer& out)
{
    digestInto(Sha2::SHA512, in, out);
}

} // namespace varnock
