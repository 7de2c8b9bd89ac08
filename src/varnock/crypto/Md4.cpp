#include <varnock/crypto/Md4.h>

#include <varnock/foundation/LittleEndian.h>

#include <cstring>

namespace varnock {

namespace {

// The three auxiliary functions and round constants of RFC 1320 section 3.4.
inline u32 fF(u32 x, u32 y, u32 z)
{
    return (x & y) | (~x & z);
}
inline u32 fG(u32 x, u32 y, u32 z)
{
    return (x & y) | (x & z) | (y & z);
}
inline u32 fH(u32 x, u32 y, u32 z)
{
    return x ^ y ^ z;
}
inline u32 rotl(u32 v, int s)
{
    return (v << s) | (v >> (32 - s));
}

constexpr u32 ROUND2_CONSTANT = 0x5A827999;
constexpr u32 ROUND3_CONSTANT = 0x6ED9EBA1;

// The word order and shifts of each round: round 1 takes the words in order, round 2 by columns,
// round 3 in bit-reversed order.
constexpr int kRound2Order[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
constexpr int kRound3Order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
constexpr int kShift1[4] = {3, 7, 11, 19};
constexpr int kShift2[4] = {3, 5, 9, 13};
constexpr int kShift3[4] = {3, 9, 11, 15};

// Wipes memory in a way the compiler may not drop as a dead store.
void wipe(void* p, size_t n)
{
    volatile u8* v = static_cast<volatile u8*>(p);
    while (n--)
        *v++ = 0;
}

} // namespace

Md4::Md4()
{
    reset();
}

Md4::~Md4()
{
    wipe(m_state, sizeof m_state);
    wipe(m_buffer, sizeof m_buffer);
}

void Md4::reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    m_length = 0;
}

void Md4::processBlock(const u8* block)
{
    u32 x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = readLe32(block + 4 * i);
    // The registers rotate through a, b, c, d: step i updates r[(-i) mod 4] from the other three.
    u32 r[4] = {m_state[0], m_state[1], m_state[2], m_state[3]};
    for (int i = 0; i < 16; ++i) {
        u32& a = r[(4 - i % 4) % 4];
        const u32 b = r[(5 - i % 4) % 4], c = r[(6 - i % 4) % 4], d = r[(7 - i % 4) % 4];
        a = rotl(a + fF(b, c, d) + x[i], kShift1[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        u32& a = r[(4 - i % 4) % 4];
        const u32 b = r[(5 - i % 4) % 4], c = r[(6 - i % 4) % 4], d = r[(7 - i % 4) % 4];
        a = rotl(a + fG(b, c, d) + x[kRound2Order[i]] + ROUND2_CONSTANT, kShift2[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        u32& a = r[(4 - i % 4) % 4];
        const u32 b = r[(5 - i % 4) % 4], c = r[(6 - i % 4) % 4], d = r[(7 - i % 4) % 4];
        a = rotl(a + fH(b, c, d) + x[kRound3Order[i]] + ROUND3_CONSTANT, kShift3[i % 4]);
    }
    for (int i = 0; i < 4; ++i)
        m_state[i] += r[i];
    wipe(x, sizeof x);
}

void Md4::update(const void* data, size_t n)
{
    const u8* p = static_cast<const u8*>(data);
    if (!p) return;
    u32 used = u32(m_length % BLOCK_SIZE);
    m_length += n;
    while (n) {
        const size_t take = BLOCK_SIZE - used < n ? BLOCK_SIZE - used : n;
        if (used == 0 && take == BLOCK_SIZE) {
            processBlock(p);
        } else {
            std::memcpy(m_buffer + used, p, take);
            used += u32(take);
            if (used == BLOCK_SIZE) {
                processBlock(m_buffer);
                used = 0;
            }
        }
        p += take;
        n -= take;
    }
}

void Md4::finish(u8 out[DIGEST_SIZE])
{
    const u64 bits = m_length * 8;
    u8 tail[2 * BLOCK_SIZE] = {0x80};
    const u32 used = u32(m_length % BLOCK_SIZE);
    // Padding runs to 56 bytes past a block boundary, then the 64-bit little-endian bit count.
    const u32 padLength = (used < 56 ? 56 : 120) - used;
    u8 count[8];
    writeLe32(count, u32(bits));
    writeLe32(count + 4, u32(bits >> 32));
    update(tail, padLength);
    update(count, sizeof count);
    for (int i = 0; i < 4; ++i)
        writeLe32(out + 4 * i, m_state[i]);
    wipe(m_buffer, sizeof m_buffer);
    reset();
}

void Md4::digest(const void* data, size_t n, u8 out[DIGEST_SIZE])
{
    Md4 md4;
    md4.update(data, n);
    md4.finish(out);
}

} // namespace varnock
