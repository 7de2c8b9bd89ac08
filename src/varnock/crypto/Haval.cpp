#include <varnock/crypto/Haval.h>

#include <varnock/crypto/ByteOrder.h>
#include <varnock/crypto/PiFraction.h>

#include <cstring>

namespace varnock {

namespace {

constexpr int STEPS = 32;
// Where the 10-byte tail of the last block starts.
constexpr u32 TAIL_POS = 118;

// The Boolean functions of the three passes, each applied to the words in the order that the
// pass's permutation (for 3 passes) gives them; x[k] is word x_k of the step.
inline u32 pass1(const u32* x)
{
    // f1(x1, x0, x3, x5, x6, x2, x4)
    const u32 x6 = x[1], x5 = x[0], x4 = x[3], x3 = x[5], x2 = x[6], x1 = x[2], x0 = x[4];
    return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
}

inline u32 pass2(const u32* x)
{
    // f2(x4, x2, x1, x0, x5, x3, x6)
    const u32 x6 = x[4], x5 = x[2], x4 = x[1], x3 = x[0], x2 = x[5], x1 = x[3], x0 = x[6];
    return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
}

inline u32 pass3(const u32* x)
{
    // f3(x6, x1, x2, x3, x4, x5, x0)
    const u32 x6 = x[6], x5 = x[1], x4 = x[2], x3 = x[3], x2 = x[4], x1 = x[5], x0 = x[0];
    return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
}

const int kOrder2[STEPS] = {5,  14, 26, 18, 11, 28, 7,  16, 0,  23, 20, 22, 1, 10, 4,  8,
                            30, 3,  21, 9,  17, 24, 29, 6,  19, 12, 15, 13, 2, 25, 31, 27};
const int kOrder3[STEPS] = {19, 9,  4, 20, 28, 17, 8,  22, 29, 14, 25, 12, 24, 30, 16, 26,
                            31, 15, 7, 3,  1,  0,  18, 27, 13, 6,  21, 10, 23, 11, 5,  2};

// The constants of passes 2 and 3 are the pi words that follow the eight of the initial state.
constexpr int PASS2_CONSTANTS = 8;
constexpr int PASS3_CONSTANTS = PASS2_CONSTANTS + STEPS;

// One pass of 32 steps. Step j works on x_k = t[(k - j) mod 8] and replaces x_7.
template <u32 (*F)(const u32*)>
void runPass(u32* t, const u32* w, const int* order, const u32* constants)
{
    for (int j = 0; j < STEPS; ++j) {
        u32 x[8];
        for (int k = 0; k < 8; ++k)
            x[k] = t[(k - j + 64) % 8];
        const u32 word = w[order ? order[j] : j];
        const u32 constant = constants ? constants[j] : 0;
        t[(7 - j + 64) % 8] = rotr32(F(x), 7) + rotr32(x[7], 11) + word + constant;
    }
}

void compress(u32 state[8], const u8* block)
{
    u32 w[32];
    for (int i = 0; i < 32; ++i)
        w[i] = loadLe32(block + 4 * i);
    u32 t[8];
    std::memcpy(t, state, sizeof t);
    runPass<pass1>(t, w, nullptr, nullptr);
    runPass<pass2>(t, w, kOrder2, kPiFractionWords + PASS2_CONSTANTS);
    runPass<pass3>(t, w, kOrder3, kPiFractionWords + PASS3_CONSTANTS);
    for (int i = 0; i < 8; ++i)
        state[i] += t[i];
}

// HAVAL's tailoring: the eight words folded into outputBits / 32 of them.
void fold(u32* d, int outputBits)
{
    u32 temp;
    switch (outputBits) {
    case 128:
        temp =
            (d[7] & 0x000000FF) | (d[6] & 0xFF000000) | (d[5] & 0x00FF0000) | (d[4] & 0x0000FF00);
        d[0] += rotr32(temp, 8);
        temp =
            (d[7] & 0x0000FF00) | (d[6] & 0x000000FF) | (d[5] & 0xFF000000) | (d[4] & 0x00FF0000);
        d[1] += rotr32(temp, 16);
        temp =
            (d[7] & 0x00FF0000) | (d[6] & 0x0000FF00) | (d[5] & 0x000000FF) | (d[4] & 0xFF000000);
        d[2] += rotr32(temp, 24);
        temp =
            (d[7] & 0xFF000000) | (d[6] & 0x00FF0000) | (d[5] & 0x0000FF00) | (d[4] & 0x000000FF);
        d[3] += temp;
        break;
    case 160:
        temp = (d[7] & 0x3Fu) | (d[6] & (0x7Fu << 25)) | (d[5] & (0x3Fu << 19));
        d[0] += rotr32(temp, 19);
        temp = (d[7] & (0x3Fu << 6)) | (d[6] & 0x3Fu) | (d[5] & (0x7Fu << 25));
        d[1] += rotr32(temp, 25);
        temp = (d[7] & (0x7Fu << 12)) | (d[6] & (0x3Fu << 6)) | (d[5] & 0x3Fu);
        d[2] += temp;
        temp = (d[7] & (0x3Fu << 19)) | (d[6] & (0x7Fu << 12)) | (d[5] & (0x3Fu << 6));
        d[3] += temp >> 6;
        temp = (d[7] & (0x7Fu << 25)) | (d[6] & (0x3Fu << 19)) | (d[5] & (0x7Fu << 12));
        d[4] += temp >> 12;
        break;
    case 192:
        temp = (d[7] & 0x1Fu) | (d[6] & (0x3Fu << 26));
        d[0] += rotr32(temp, 26);
        temp = (d[7] & (0x1Fu << 5)) | (d[6] & 0x1Fu);
        d[1] += temp;
        temp = (d[7] & (0x3Fu << 10)) | (d[6] & (0x1Fu << 5));
        d[2] += temp >> 5;
        temp = (d[7] & (0x1Fu << 16)) | (d[6] & (0x3Fu << 10));
        d[3] += temp >> 10;
        temp = (d[7] & (0x1Fu << 21)) | (d[6] & (0x1Fu << 16));
        d[4] += temp >> 16;
        temp = (d[7] & (0x3Fu << 26)) | (d[6] & (0x1Fu << 21));
        d[5] += temp >> 21;
        break;
    case 224:
        d[0] += (d[7] >> 27) & 0x1F;
        d[1] += (d[7] >> 22) & 0x1F;
        d[2] += (d[7] >> 18) & 0x0F;
        d[3] += (d[7] >> 13) & 0x1F;
        d[4] += (d[7] >> 9) & 0x0F;
        d[5] += (d[7] >> 4) & 0x1F;
        d[6] += d[7] & 0x0F;
        break;
    default:
        break;
    }
}

} // namespace

Haval::Haval() = default;

Haval::~Haval() = default;

bool Haval::setOutputBits(int bits)
{
    if (bits != 128 && bits != 160 && bits != 192 && bits != 224 && bits != 256) return false;
    m_outputBits = bits;
    return true;
}

int Haval::outputBitsForKeyLength(int keyBits)
{
    if (keyBits >= 256) return 256;
    if (keyBits >= 224) return 224;
    if (keyBits >= 192) return 192;
    if (keyBits >= 160) return 160;
    return 128;
}

void Haval::hashData(const void* data, u32 length, u8* out) const
{
    u32 state[8];
    std::memcpy(state, kPiFractionWords, sizeof state);
    const u8* p = static_cast<const u8*>(data);
    if (!p) length = 0;
    const u64 bitCount = u64(length) * 8;
    u32 whole = length / BLOCK_SIZE;
    for (u32 i = 0; i < whole; ++i)
        compress(state, p + size_t(i) * BLOCK_SIZE);

    // The rest, a single 0x01 (HAVAL's 1 bit in its little-endian bit order), zeros up to the
    // tail's position (through another block when there is no room), then the tail.
    u8 block[2 * BLOCK_SIZE] = {};
    const u32 rest = length % BLOCK_SIZE;
    if (rest) std::memcpy(block, p + size_t(whole) * BLOCK_SIZE, rest);
    block[rest] = 0x01;
    const u32 tail = rest < TAIL_POS ? TAIL_POS : BLOCK_SIZE + TAIL_POS;
    block[tail] = u8(((m_outputBits & 3) << 6) | (PASSES << 3) | VERSION);
    block[tail + 1] = u8((m_outputBits >> 2) & 0xFF);
    for (int i = 0; i < 8; ++i)
        block[tail + 2 + i] = u8(bitCount >> (8 * i));
    compress(state, block);
    if (tail > BLOCK_SIZE) compress(state, block + BLOCK_SIZE);

    fold(state, m_outputBits);
    for (int i = 0; i < m_outputBits / 32; ++i)
        storeLe32(out + 4 * i, state[i]);
}

} // namespace varnock
