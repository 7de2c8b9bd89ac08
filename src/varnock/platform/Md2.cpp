#include <varnock/platform/Md2.h>

#include <cstring>

namespace varnock {

namespace {

// The permutation of 0..255 "constructed from the digits of pi" that RFC 1319 lists.
const u8 kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20};

constexpr int ROUNDS = 18;

} // namespace

Md2::Md2()
{
    reset();
}

void Md2::reset()
{
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_checksum, 0, sizeof m_checksum);
    m_used = 0;
}

void Md2::processBlock(const u8* block)
{
    for (u32 j = 0; j < BLOCK_SIZE; ++j) {
        m_state[16 + j] = block[j];
        m_state[32 + j] = u8(m_state[16 + j] ^ m_state[j]);
    }
    u32 t = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        for (u8& x : m_state)
            t = x ^= kPiSubst[t];
        t = (t + u32(round)) & 0xFF;
    }
    // The checksum as corrected after the RFC's publication: each byte is XORed with the
    // substituted value, not replaced by it.
    u8 last = m_checksum[BLOCK_SIZE - 1];
    for (u32 j = 0; j < BLOCK_SIZE; ++j)
        last = m_checksum[j] ^= kPiSubst[block[j] ^ last];
}

void Md2::update(const void* data, size_t n)
{
    const u8* p = static_cast<const u8*>(data);
    if (!p) return;
    while (n) {
        const size_t take = BLOCK_SIZE - m_used < n ? BLOCK_SIZE - m_used : n;
        std::memcpy(m_buffer + m_used, p, take);
        m_used += u32(take);
        p += take;
        n -= take;
        if (m_used == BLOCK_SIZE) {
            processBlock(m_buffer);
            m_used = 0;
        }
    }
}

void Md2::finish(u8 out[DIGEST_SIZE])
{
    const u8 pad = u8(BLOCK_SIZE - m_used);
    std::memset(m_buffer + m_used, pad, pad);
    processBlock(m_buffer);
    u8 checksum[BLOCK_SIZE];
    std::memcpy(checksum, m_checksum, BLOCK_SIZE);
    processBlock(checksum);
    std::memcpy(out, m_state, DIGEST_SIZE);
    reset();
}

} // namespace varnock
