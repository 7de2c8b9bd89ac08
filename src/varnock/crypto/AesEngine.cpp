/*
 * Builds the AES S-boxes and round tables at compile time and runs the portable cipher from them,
 * one block at a time. A key goes through expandEncryptKey first; for ECB or CBC deciphering the
 * schedule then goes through toDecryptSchedule, while counter mode enciphers the counter and so
 * keeps the enciphering schedule. The block functions are reached through an Impl table, which
 * active chooses on its first call. What carries over between calls, the schedule and the chain or
 * counter block, belongs to the caller.
 */
#include <varnock/crypto/AesEngine.h>

#include <varnock/crypto/ByteOrder.h>

#include <array>
#include <cstring>

namespace varnock {

namespace {

// ---- Field arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, at compile time

constexpr u8 xtime(u8 a)
{
    // Doubles a; a bit pushed out of the byte is folded back by the modulus, so 0x80 becomes 0x1B.
    return u8((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
}

// Adds up the doublings of a that the set bits of b select: gmul(0x57, 3) = 0x57 ^ 0xAE = 0xF9.
constexpr u8 gmul(u8 a, u8 b)
{
    u8 product = 0;
    while (b) {
        if (b & 1) product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr u8 rotl8(u8 x, int n)
{
    return u8((x << n) | (x >> (8 - n)));
}

// S[x] = affine(x^-1), with 0 taken as its own inverse. The inverses come from the powers of the
// generator 3: x = 3^k has the inverse 3^(255 - k).
constexpr std::array<u8, 256> makeSbox()
{
    std::array<u8, 256> power{}, logarithm{};
    u8 x = 1;
    // The 255 steps visit each non-zero byte once; the next power would be 1 again. Zero has no
    // logarithm and is handled apart below.
    for (int k = 0; k < 255; ++k) {
        power[k] = x;
        logarithm[x] = u8(k);
        // x ^ 2x is 3x in this field.
        x = u8(x ^ xtime(x));
    }
    std::array<u8, 256> s{};
    for (int v = 0; v < 256; ++v) {
        // The modulo is for v = 1, whose logarithm 0 would otherwise index power[255], a slot
        // never filled.
        const u8 inverse = v == 0 ? 0 : power[(255 - logarithm[v]) % 255];
        s[v] = u8(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                  rotl8(inverse, 4) ^ 0x63);
    }
    return s;
}

// Works because s is a permutation, so each slot is filled exactly once. S[0] is 0x63, hence
// inv[0x63] = 0.
constexpr std::array<u8, 256> makeInverse(const std::array<u8, 256>& s)
{
    std::array<u8, 256> inv{};
    for (int x = 0; x < 256; ++x)
        inv[s[x]] = u8(x);
    return inv;
}

constexpr std::array<u8, 256> kSbox = makeSbox();
constexpr std::array<u8, 256> kInvSbox = makeInverse(kSbox);

// Round tables with columns as little-endian words (row 0 in the low byte). Te0[x] is the column
// that MixColumns makes of S[x] in row 0; the tables for rows 1 to 3 are its byte rotations.
constexpr std::array<std::array<u32, 256>, 4> makeEncryptTables()
{
    std::array<std::array<u32, 256>, 4> t{};
    for (int x = 0; x < 256; ++x) {
        const u8 s = kSbox[x];
        // For x = 0, S[x] is 0x63, its double 0xC6 and its triple 0xA5, so the column is
        // 0xA56363C6 and the row 1 table holds 0x6363C6A5.
        const u32 column = u32(gmul(s, 2)) | u32(s) << 8 | u32(s) << 16 | u32(gmul(s, 3)) << 24;
        for (int r = 0; r < 4; ++r)
            t[r][x] = r ? rotl32(column, 8 * r) : column;
    }
    return t;
}

constexpr std::array<std::array<u32, 256>, 4> makeDecryptTables()
{
    std::array<std::array<u32, 256>, 4> t{};
    for (int x = 0; x < 256; ++x) {
        const u8 s = kInvSbox[x];
        // The InvMixColumns factors for a byte in row 0. The table mixes before the round key is
        // added, which is why toDecryptSchedule has to mix the inner round keys as well.
        const u32 column = u32(gmul(s, 14)) | u32(gmul(s, 9)) << 8 | u32(gmul(s, 13)) << 16 |
                           u32(gmul(s, 11)) << 24;
        for (int r = 0; r < 4; ++r)
            t[r][x] = r ? rotl32(column, 8 * r) : column;
    }
    return t;
}

constexpr std::array<std::array<u32, 256>, 4> kTe = makeEncryptTables();
constexpr std::array<std::array<u32, 256>, 4> kTd = makeDecryptTables();

inline u32 byteOf(u32 w, int i)
{
    return (w >> (8 * i)) & 0xFF;
}

// ---- The portable block functions

// One block through the rounds. Enciphering takes row r of column c from column c + r
// (ShiftRows), deciphering from column c - r (InvShiftRows); the round tables and the last-round
// S-box are those of the direction.
template <bool Decrypt> void cipherBlock(const AesSchedule& ks, const u8 in[16], u8 out[16])
{
    const auto& table = Decrypt ? kTd : kTe;
    const auto& sbox = Decrypt ? kInvSbox : kSbox;
    // The + 4 keeps the index from going negative: row 3 of column 0 comes from column 1 when
    // deciphering, from column 3 when enciphering.
    auto source = [](int column, int row) {
        return (Decrypt ? column - row + 4 : column + row) % 4;
    };
    const u8* rk = ks.roundKeys;
    u32 s[4], t[4];
#pragma GCC unroll 4
    // The whole input block is loaded here, before any output is stored, so in and out may be the
    // same.
    for (int c = 0; c < 4; ++c)
        s[c] = loadLe32(in + 4 * c) ^ loadLe32(rk + 4 * c);
    for (int round = 1; round < ks.rounds; ++round) {
        rk += 16;
#pragma GCC unroll 4
        // Each new column draws on all four old ones, so the results collect in t and s stays
        // unchanged until the round is done.
        for (int c = 0; c < 4; ++c)
            t[c] = table[0][byteOf(s[source(c, 0)], 0)] ^ table[1][byteOf(s[source(c, 1)], 1)] ^
                   table[2][byteOf(s[source(c, 2)], 2)] ^ table[3][byteOf(s[source(c, 3)], 3)] ^
                   loadLe32(rk + 4 * c);
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            s[c] = t[c];
    }
    rk += 16;
#pragma GCC unroll 4
    // The last round has no column mixing, so it takes plain S-box bytes instead of the round
    // tables.
    for (int c = 0; c < 4; ++c)
        storeLe32(out + 4 * c, (u32(sbox[byteOf(s[source(c, 0)], 0)]) |
                                u32(sbox[byteOf(s[source(c, 1)], 1)]) << 8 |
                                u32(sbox[byteOf(s[source(c, 2)], 2)]) << 16 |
                                u32(sbox[byteOf(s[source(c, 3)], 3)]) << 24) ^
                                   loadLe32(rk + 4 * c));
}

void xorBlock(u8* a, const u8* b)
{
    for (int i = 0; i < 16; ++i)
        a[i] ^= b[i];
}

void portableEncryptEcb(const AesSchedule& ks, const u8* in, u8* out, size_t blocks)
{
    for (size_t i = 0; i < blocks; ++i)
        cipherBlock<false>(ks, in + 16 * i, out + 16 * i);
}

void portableDecryptEcb(const AesSchedule& ks, const u8* in, u8* out, size_t blocks)
{
    for (size_t i = 0; i < blocks; ++i)
        cipherBlock<true>(ks, in + 16 * i, out + 16 * i);
}

void portableEncryptCbc(const AesSchedule& ks, u8 chain[16], const u8* in, u8* out, size_t blocks)
{
    for (size_t i = 0; i < blocks; ++i) {
        u8 block[16];
        std::memcpy(block, in + 16 * i, 16);
        xorBlock(block, chain);
        // Enciphers straight into chain, which is then both this block's output and the value
        // XORed into the next block.
        cipherBlock<false>(ks, block, chain);
        std::memcpy(out + 16 * i, chain, 16);
    }
}

void portableDecryptCbc(const AesSchedule& ks, u8 chain[16], const u8* in, u8* out, size_t blocks)
{
    for (size_t i = 0; i < blocks; ++i) {
        u8 cipherText[16], plain[16];
        // The ciphertext is copied first because it becomes the next chain value, and writing out
        // would destroy it when in and out are the same buffer.
        std::memcpy(cipherText, in + 16 * i, 16);
        cipherBlock<true>(ks, cipherText, plain);
        xorBlock(plain, chain);
        std::memcpy(chain, cipherText, 16);
        std::memcpy(out + 16 * i, plain, 16);
    }
}

void portableCtrLe64(const AesSchedule& ks, u8 counter[16], const u8* in, u8* out, size_t blocks)
{
    u64 count = 0;
    // Read from byte 7 down, so byte 0 ends up lowest. Counter bytes FF 00 step to 00 01.
    for (int i = 7; i >= 0; --i)
        count = count << 8 | counter[i];
    for (size_t b = 0; b < blocks; ++b) {
        ++count;
        for (int i = 0; i < 8; ++i)
            counter[i] = u8(count >> (8 * i));
        u8 keystream[16];
        cipherBlock<false>(ks, counter, keystream);
        for (int i = 0; i < 16; ++i)
            out[16 * b + i] = u8(in[16 * b + i] ^ keystream[i]);
    }
}

// Filled by position, so the order must follow the fields of Impl.
const AesEngine::Impl kPortable = {"portable",         portableEncryptEcb, portableDecryptEcb,
                                   portableEncryptCbc, portableDecryptCbc, portableCtrLe64};

// InvMixColumns of one 4-byte column in place.
void invMixColumn(u8* c)
{
    // Copies are needed because every output byte depends on all four inputs.
    const u8 a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
    c[0] = u8(gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9));
    c[1] = u8(gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13));
    c[2] = u8(gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11));
    c[3] = u8(gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14));
}

} // namespace

bool AesEngine::expandEncryptKey(const u8* key, u32 keyBytes, AesSchedule& ks)
{
    // Cleared first, so a rejected key also unkeys a schedule that was in use before.
    ks.rounds = 0;
    if (!key || (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)) return false;
    const int nk = int(keyBytes / 4);
    // 16 key bytes give nk = 4, 10 rounds and 44 words; 32 give nk = 8, 14 rounds and 60 words,
    // the full 240 bytes of roundKeys.
    const int rounds = nk + 6;
    const int totalWords = 4 * (rounds + 1);
    u8* w = ks.roundKeys;
    std::memcpy(w, key, keyBytes);
    u8 rcon = 1;
    for (int i = nk; i < totalWords; ++i) {
        u8 temp[4];
        std::memcpy(temp, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            // RotWord, SubWord, Rcon.
            const u8 first = temp[0];
            temp[0] = u8(kSbox[temp[1]] ^ rcon);
            temp[1] = kSbox[temp[2]];
            temp[2] = kSbox[temp[3]];
            temp[3] = kSbox[first];
            // Doubling runs 1, 2, 4 up to 0x80, then 0x1B and 0x36, the tenth and last value a
            // 16-byte key needs.
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Reached only with 32-byte keys, at words 12, 20, 28 and so on.
            for (u8& b : temp)
                b = kSbox[b];
        }
        for (int j = 0; j < 4; ++j)
            w[4 * i + j] = u8(w[4 * (i - nk) + j] ^ temp[j]);
    }
    ks.rounds = rounds;
    return true;
}

// Apply once to a freshly expanded schedule; a second pass would mix the inner keys again and not
// restore the original.
void AesEngine::toDecryptSchedule(AesSchedule& ks)
{
    const int rounds = ks.rounds;
    u8 reversed[sizeof ks.roundKeys];
    for (int r = 0; r <= rounds; ++r)
        std::memcpy(reversed + 16 * r, ks.roundKeys + 16 * (rounds - r), 16);
    // The outer two keys are skipped because cipherBlock adds them outside the table rounds, where
    // no mixing takes place.
    for (int r = 1; r < rounds; ++r)
        for (int c = 0; c < 4; ++c)
            invMixColumn(reversed + 16 * r + 4 * c);
    std::memcpy(ks.roundKeys, reversed, 16 * size_t(rounds + 1));
}

const AesEngine::Impl& AesEngine::portable()
{
    return kPortable;
}

const AesEngine::Impl* AesEngine::hardware()
{
    return aesNiImpl();
}

const AesEngine::Impl& AesEngine::active()
{
    // Chosen once, on the first call, and kept for the life of the process.
    static const Impl* chosen = hardware() ? hardware() : &kPortable;
    return *chosen;
}

} // namespace varnock
