/*
 * Derives the Blowfish tables from the key and puts 8-byte blocks through 16 rounds in either
 * direction. prepareSchedule has to run before runBlocks, because it fills the m_pArray and
 * m_sBoxes that both directions read. The schedule is the same for both: decryptHalves only takes
 * the subkeys in reverse order.
 */
#include <varnock/crypto/BlowFish.h>

#include <varnock/crypto/ByteOrder.h>
#include <varnock/crypto/CryptHeader.h>
#include <varnock/crypto/PiFraction.h>

#include <cstring>

namespace varnock {

namespace {

constexpr int MIN_KEY_BITS = 40;
constexpr int MAX_KEY_BITS = 448;

} // namespace

BlowFish::BlowFish()
{
    std::memset(m_pArray, 0, sizeof m_pArray);
    std::memset(m_sBoxes, 0, sizeof m_sBoxes);
}

BlowFish::~BlowFish() = default;

bool BlowFish::setModeEcb()
{
    return true;
}

bool BlowFish::setModeCbc()
{
    return true;
}

bool BlowFish::setModeOther1()
{
    return true;
}

bool BlowFish::setModeOther2()
{
    return true;
}

void BlowFish::setKeyLength(int bits)
{
    if (bits > MAX_KEY_BITS) bits = MAX_KEY_BITS;
    // Rounding comes before the lower bound: 447 becomes 440, while 20 becomes 16 and is then
    // raised to 40. The result is a whole number of key bytes from 5 to 56, which the key array in
    // prepareSchedule relies on.
    bits = bits / 8 * 8;
    m_keyLength = bits < MIN_KEY_BITS ? MIN_KEY_BITS : bits;
}

void BlowFish::writeHeader(CryptHeader& header)
{
    header.describeCipher(CryptHeader::ALGORITHM_BLOWFISH, u32(m_keyLength));
}

void BlowFish::readHeader(const CryptHeader& header)
{
    setKeyLength(header.keyLengthBits());
}

inline u32 BlowFish::feistel(u32 x) const
{
    return ((m_sBoxes[0][x >> 24] + m_sBoxes[1][(x >> 16) & 0xFF]) ^ m_sBoxes[2][(x >> 8) & 0xFF]) +
           m_sBoxes[3][x & 0xFF];
}

void BlowFish::encryptHalves(u32& left, u32& right) const
{
    u32 l = left, r = right;
    // Each pass does two rounds with the halves trading roles, so no swap is needed inside the
    // loop; the crossed assignment at the end puts them in their final places.
    for (int i = 0; i < 16; i += 2) {
        l ^= m_pArray[i];
        r ^= feistel(l);
        r ^= m_pArray[i + 1];
        l ^= feistel(r);
    }
    left = r ^ m_pArray[17];
    right = l ^ m_pArray[16];
}

void BlowFish::decryptHalves(u32& left, u32& right) const
{
    u32 l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= m_pArray[i];
        r ^= feistel(l);
        r ^= m_pArray[i - 1];
        l ^= feistel(r);
    }
    left = r ^ m_pArray[0];
    right = l ^ m_pArray[1];
}

bool BlowFish::prepareSchedule(bool)
{
    std::memcpy(m_pArray, kPiFractionWords, sizeof m_pArray);
    std::memcpy(m_sBoxes, kPiFractionWords + SUBKEYS, sizeof m_sBoxes);
    u8 key[MAX_KEY_BITS / 8];
    keyBytes(key, sizeof key);
    const int keyLen = m_keyLength / 8;
    int position = 0;
    for (int i = 0; i < SUBKEYS; ++i) {
        u32 word = 0;
        for (int j = 0; j < 4; ++j) {
            // Short keys repeat across the subkeys: with 5 key bytes the first word takes bytes 0
            // to 3 and the second takes 4, 0, 1, 2.
            word = word << 8 | key[position];
            position = (position + 1) % keyLen;
        }
        m_pArray[i] ^= word;
    }
    // left and right carry over from one encipherment to the next, and each one already uses the
    // entries replaced so far, so the subkeys must be finished before the boxes and the order
    // cannot change.
    u32 left = 0, right = 0;
    for (int i = 0; i < SUBKEYS; i += 2) {
        encryptHalves(left, right);
        m_pArray[i] = left;
        m_pArray[i + 1] = right;
    }
    for (auto& box : m_sBoxes)
        for (int i = 0; i < 256; i += 2) {
            encryptHalves(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    return true;
}

void BlowFish::runBlocks(bool decrypting, const u8* in, u8* out, size_t blocks, u8*)
{
    for (size_t i = 0; i < blocks; ++i, in += BLOCK, out += BLOCK) {
        // Both halves are read before anything is stored, so in and out may be the same buffer.
        u32 left = loadLe32(in), right = loadLe32(in + 4);
        if (decrypting)
            decryptHalves(left, right);
        else
            encryptHalves(left, right);
        storeLe32(out, left);
        storeLe32(out + 4, right);
    }
}

} // namespace varnock
