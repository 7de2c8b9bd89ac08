#include <varnock/crypto/CryptHeader.h>

#include <cstring>

namespace varnock {

const char CryptHeader::MAGIC[MAGIC_SIZE] = {'v', 'a', 'r', 'n', 'o', 'c', 'k', 0};

namespace {

u32 readLe32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void writeLe32(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

} // namespace

CryptHeader::CryptHeader()
{
    std::memcpy(magic, MAGIC, MAGIC_SIZE);
}

CryptHeader::~CryptHeader() = default;

void CryptHeader::loadFromBytes(const u8* p)
{
    if (!p) return;
    std::memcpy(magic, p, MAGIC_SIZE);
    algorithm = p[ALGORITHM_POS];
    cipherMode = p[MODE_POS];
    flags = p[FLAGS_POS];
    reserved1 = p[RESERVED1_POS];
    plainLength = readLe32(p + PLAIN_LENGTH_POS);
    keyLength = readLe32(p + KEY_LENGTH_POS);
    reserved2 = readLe32(p + RESERVED2_POS);
}

void CryptHeader::saveToBytes(u8 out[SIZE]) const
{
    std::memcpy(out, magic, MAGIC_SIZE);
    out[ALGORITHM_POS] = algorithm;
    out[MODE_POS] = cipherMode;
    out[FLAGS_POS] = flags;
    out[RESERVED1_POS] = reserved1;
    writeLe32(out + PLAIN_LENGTH_POS, plainLength);
    writeLe32(out + KEY_LENGTH_POS, keyLength);
    writeLe32(out + RESERVED2_POS, reserved2);
}

bool CryptHeader::hasTag(const u8* p, u32 n)
{
    return p && n >= TAG_SIZE && std::memcmp(p, MAGIC, TAG_SIZE) == 0;
}

} // namespace varnock
