// Twofish.
//
// Design
// ------
// The q0 and q1 permutations are built from their four 4-bit tables each, and the process-wide
// MDS table from them: column j of the MDS matrix times the last q permutation that byte j of the
// h function passes through. Both are built once, on first use, behind a function-local static
// (so no thread ever sees them half built) and kept for the life of the process.
// A key set-up computes the 40 subkeys with h over the even and odd key words, and folds the key-
// dependent S-box words into four tables of 256 words, so that g(X) is four lookups and three
// XORs per call.
//
// Invariants
// ----------
// - h(X, L) for k = 2, 3 or 4 list words L[0..k-1]: bytes pass through the cipher's published q
//   permutations, word L[i] is XORed in after stage i from the inside, and the MDS table applies
//   the last permutation together with the matrix.
// - g(X) = h(X, S) with S = (S[k-1], ..., S[0]), the RS-matrix words of the key in reverse order.

#include <varnock/crypto/TwoFish.h>

#include <varnock/crypto/ByteOrder.h>
#include <varnock/crypto/CipherDefaults.h>
#include <varnock/crypto/CryptHeader.h>

#include <cstring>

namespace varnock {

namespace {

constexpr u32 kRho = 0x01010101;

inline u8 byteOf(u32 w, int i)
{
    return u8(w >> (8 * i));
}

// Multiplication in GF(2^8) modulo the given polynomial (0x169 for MDS, 0x14D for RS).
u8 gmul(u8 a, u8 b, u32 polynomial)
{
    u32 x = a, product = 0;
    while (b) {
        if (b & 1) product ^= x;
        x <<= 1;
        if (x & 0x100) x ^= polynomial;
        b >>= 1;
    }
    return u8(product);
}

const u8 kQTables[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

const u8 kMds[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                       {0x5B, 0xEF, 0xEF, 0x01},
                       {0xEF, 0x5B, 0x01, 0xEF},
                       {0xEF, 0x01, 0xEF, 0x5B}};

const u8 kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                      {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                      {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                      {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

u8 ror4(u8 x)
{
    return u8(((x >> 1) | (x << 3)) & 0xF);
}

u8 qPermute(const u8 t[4][16], u8 x)
{
    u8 a = x >> 4, b = x & 0xF;
    u8 a1 = a ^ b, b1 = u8(a ^ ror4(b) ^ ((8 * a) & 0xF));
    a = t[0][a1];
    b = t[1][b1];
    a1 = a ^ b;
    b1 = u8(a ^ ror4(b) ^ ((8 * a) & 0xF));
    a = t[2][a1];
    b = t[3][b1];
    return u8(16 * b + a);
}

struct Tables {
    u8 q[2][256];
    // mds[j][x]: column j of the MDS matrix times the last q permutation of byte j, as a
    // little-endian word.
    u32 mds[4][256];

    Tables()
    {
        for (int x = 0; x < 256; ++x) {
            q[0][x] = qPermute(kQTables[0], u8(x));
            q[1][x] = qPermute(kQTables[1], u8(x));
        }
        static const int lastQ[4] = {1, 0, 1, 0};
        for (int j = 0; j < 4; ++j)
            for (int x = 0; x < 256; ++x) {
                const u8 y = q[lastQ[j]][x];
                u32 word = 0;
                for (int row = 0; row < 4; ++row)
                    word |= u32(gmul(kMds[row][j], y, 0x169)) << (8 * row);
                mds[j][x] = word;
            }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// The permutation stages of h for byte j before the MDS table: the q applied at stage i from the
// outside inward. Row j lists the permutations of stages k=4, k=3, then the two always present.
const int kStageQ[4][4] = {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}, {1, 0, 1, 1}};

// The index into the MDS table that byte j of X reaches through h with the list L of k words.
u8 hIndex(const Tables& t, int j, u8 x, const u32* list, int k)
{
    if (k == 4) x = t.q[kStageQ[j][0]][x] ^ byteOf(list[3], j);
    if (k >= 3) x = t.q[kStageQ[j][1]][x] ^ byteOf(list[2], j);
    x = t.q[kStageQ[j][2]][x] ^ byteOf(list[1], j);
    x = t.q[kStageQ[j][3]][x] ^ byteOf(list[0], j);
    return x;
}

u32 hFunction(const Tables& t, u32 x, const u32* list, int k)
{
    u32 z = 0;
    for (int j = 0; j < 4; ++j)
        z ^= t.mds[j][hIndex(t, j, byteOf(x, j), list, k)];
    return z;
}

// The RS-matrix word of eight key bytes.
u32 rsWord(const u8* key8)
{
    u32 word = 0;
    for (int row = 0; row < 4; ++row) {
        u8 acc = 0;
        for (int col = 0; col < 8; ++col)
            acc ^= gmul(kRs[row][col], key8[col], 0x14D);
        word |= u32(acc) << (8 * row);
    }
    return word;
}

void expandKey(const u8* key, int keyBytes, TwoFish::Schedule& ks)
{
    const Tables& t = tables();
    const int k = keyBytes / 8;
    u32 even[4], odd[4], sWords[4];
    for (int i = 0; i < k; ++i) {
        even[i] = loadLe32(key + 8 * i);
        odd[i] = loadLe32(key + 8 * i + 4);
        sWords[k - 1 - i] = rsWord(key + 8 * i);
    }
    for (int i = 0; i < 20; ++i) {
        const u32 a = hFunction(t, u32(2 * i) * kRho, even, k);
        const u32 b = rotl32(hFunction(t, u32(2 * i + 1) * kRho, odd, k), 8);
        ks.subkeys[2 * i] = a + b;
        ks.subkeys[2 * i + 1] = rotl32(a + 2 * b, 9);
    }
    for (int j = 0; j < 4; ++j)
        for (int x = 0; x < 256; ++x)
            ks.sbox[j][x] = t.mds[j][hIndex(t, j, u8(x), sWords, k)];
}

inline u32 g(const TwoFish::Schedule& ks, u32 x)
{
    return ks.sbox[0][byteOf(x, 0)] ^ ks.sbox[1][byteOf(x, 1)] ^ ks.sbox[2][byteOf(x, 2)] ^
           ks.sbox[3][byteOf(x, 3)];
}

void encipherBlock(const TwoFish::Schedule& ks, const u8 in[16], u8 out[16])
{
    const u32* K = ks.subkeys;
    u32 r0 = loadLe32(in) ^ K[0], r1 = loadLe32(in + 4) ^ K[1];
    u32 r2 = loadLe32(in + 8) ^ K[2], r3 = loadLe32(in + 12) ^ K[3];
    for (int round = 0; round < 16; round += 2) {
        u32 t0 = g(ks, r0), t1 = g(ks, rotl32(r1, 8));
        r2 = rotr32(r2 ^ (t0 + t1 + K[2 * round + 8]), 1);
        r3 = rotl32(r3, 1) ^ (t0 + 2 * t1 + K[2 * round + 9]);
        // The swap of the halves is folded into the next round's choice of words.
        t0 = g(ks, r2);
        t1 = g(ks, rotl32(r3, 8));
        r0 = rotr32(r0 ^ (t0 + t1 + K[2 * round + 10]), 1);
        r1 = rotl32(r1, 1) ^ (t0 + 2 * t1 + K[2 * round + 11]);
    }
    storeLe32(out, r2 ^ K[4]);
    storeLe32(out + 4, r3 ^ K[5]);
    storeLe32(out + 8, r0 ^ K[6]);
    storeLe32(out + 12, r1 ^ K[7]);
}

void decipherBlock(const TwoFish::Schedule& ks, const u8 in[16], u8 out[16])
{
    const u32* K = ks.subkeys;
    u32 r2 = loadLe32(in) ^ K[4], r3 = loadLe32(in + 4) ^ K[5];
    u32 r0 = loadLe32(in + 8) ^ K[6], r1 = loadLe32(in + 12) ^ K[7];
    for (int round = 14; round >= 0; round -= 2) {
        u32 t0 = g(ks, r2), t1 = g(ks, rotl32(r3, 8));
        r0 = rotl32(r0, 1) ^ (t0 + t1 + K[2 * round + 10]);
        r1 = rotr32(r1 ^ (t0 + 2 * t1 + K[2 * round + 11]), 1);
        t0 = g(ks, r0);
        t1 = g(ks, rotl32(r1, 8));
        r2 = rotl32(r2, 1) ^ (t0 + t1 + K[2 * round + 8]);
        r3 = rotr32(r3 ^ (t0 + 2 * t1 + K[2 * round + 9]), 1);
    }
    storeLe32(out, r0 ^ K[0]);
    storeLe32(out + 4, r1 ^ K[1]);
    storeLe32(out + 8, r2 ^ K[2]);
    storeLe32(out + 12, r3 ^ K[3]);
}

} // namespace

TwoFish::TwoFish()
{
    CipherDefaults::defaultTwofishIv(m_iv);
}

TwoFish::~TwoFish() = default;

bool TwoFish::setModeEcb()
{
    m_mode = MODE_ECB;
    return true;
}

bool TwoFish::setModeCbc()
{
    m_mode = MODE_CBC;
    return true;
}

void TwoFish::setKeyLength(int bits)
{
    m_keyLength = bits >= 193 ? 256 : bits >= 129 ? 192 : 128;
}

void TwoFish::setIv(const u8* iv)
{
    if (iv) std::memcpy(m_iv, iv, sizeof m_iv);
}

void TwoFish::writeHeader(CryptHeader& header)
{
    header.describeCipher(CryptHeader::ALGORITHM_TWOFISH, u32(m_keyLength));
}

void TwoFish::readHeader(const CryptHeader& header)
{
    setKeyLength(header.keyLengthBits());
    if (header.cipherMode == CryptHeader::MODE_ECB)
        setModeEcb();
    else
        setModeCbc();
}

bool TwoFish::prepareSchedule(bool)
{
    if (m_keyLength != 128 && m_keyLength != 192 && m_keyLength != 256) return false;
    if (m_mode != MODE_ECB && m_mode != MODE_CBC) return false;
    u8 key[32];
    keyBytes(key, sizeof key);
    expandKey(key, m_keyLength / 8, m_schedule);
    return true;
}

void TwoFish::runBlocks(bool decrypting, const u8* in, u8* out, size_t blocks, u8* chain)
{
    for (size_t i = 0; i < blocks; ++i, in += BLOCK, out += BLOCK) {
        u8 block[BLOCK];
        if (decrypting) {
            u8 cipherText[BLOCK];
            std::memcpy(cipherText, in, BLOCK);
            decipherBlock(m_schedule, cipherText, block);
            if (chain) {
                for (u32 j = 0; j < BLOCK; ++j)
                    block[j] ^= chain[j];
                std::memcpy(chain, cipherText, BLOCK);
            }
            std::memcpy(out, block, BLOCK);
        } else {
            std::memcpy(block, in, BLOCK);
            if (chain)
                for (u32 j = 0; j < BLOCK; ++j)
                    block[j] ^= chain[j];
            encipherBlock(m_schedule, block, out);
            if (chain) std::memcpy(chain, out, BLOCK);
        }
    }
}

} // namespace varnock
