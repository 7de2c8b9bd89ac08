/*
 * Converts the header record between its fields and its stored bytes. Loading and saving use the
 * same position constants, so a saved record loads back unchanged, and loading accepts whatever it
 * finds: hasTag is the separate test for the magic.
 */
#include <varnock/crypto/CryptHeader.h>

#include <varnock/crypto/ByteOrder.h>

#include <cstring>

namespace varnock {

const char CryptHeader::MAGIC[MAGIC_SIZE] = {'v', 'a', 'r', 'n', 'o', 'c', 'k', 0};

CryptHeader::CryptHeader()
{
    std::memcpy(magic, MAGIC, MAGIC_SIZE);
}

CryptHeader::~CryptHeader() = default;

void CryptHeader::loadFromBytes(const u8* p)
{
    // No length is passed, so the caller must make sure that SIZE bytes are readable at p.
    if (!p) return;
    std::memcpy(magic, p, MAGIC_SIZE);
    algorithm = p[ALGORITHM_POS];
    cipherMode = p[MODE_POS];
    flags = p[FLAGS_POS];
    reserved1 = p[RESERVED1_POS];
    plainLength = loadLe32(p + PLAIN_LENGTH_POS);
    keyLength = loadLe32(p + KEY_LENGTH_POS);
    reserved2 = loadLe32(p + RESERVED2_POS);
}

void CryptHeader::saveToBytes(u8 out[SIZE]) const
{
    std::memcpy(out, magic, MAGIC_SIZE);
    out[ALGORITHM_POS] = algorithm;
    out[MODE_POS] = cipherMode;
    out[FLAGS_POS] = flags;
    out[RESERVED1_POS] = reserved1;
    storeLe32(out + PLAIN_LENGTH_POS, plainLength);
    storeLe32(out + KEY_LENGTH_POS, keyLength);
    storeLe32(out + RESERVED2_POS, reserved2);
}

void CryptHeader::describeCipher(u8 cipherAlgorithm, u32 keyBits)
{
    // An earlier loadFromBytes may have replaced the magic, so it is written again.
    std::memcpy(magic, MAGIC, MAGIC_SIZE);
    algorithm = cipherAlgorithm;
    cipherMode = MODE_CBC;
    flags = 1;
    plainLength = 0;
    keyLength = keyBits;
    reserved2 = 0;
}

int CryptHeader::keyLengthBits() const
{
    // A larger value would not fit the signed result: 0x80000000 gives 0x7FFFFFFF, while 256 stays
    // 256.
    return keyLength > 0x7FFFFFFFu ? 0x7FFFFFFF : int(keyLength);
}

bool CryptHeader::hasTag(const u8* p, u32 n)
{
    // The length test must precede memcmp, which would otherwise read past a short input.
    return p && n >= TAG_SIZE && std::memcmp(p, MAGIC, TAG_SIZE) == 0;
}

} // namespace varnock
