/*
 * Steps three 32-bit keys with every plaintext byte and XORs the data with key stream bytes drawn
 * from them. The keys carry over from byte to byte and call to call, so an entry's bytes must pass
 * through one object in order. For writing, makeHeader() starts the keys itself; for reading,
 * initKeys() comes first, then checkHeader(), then the data.
 */
#include <varnock/zip/PwdProtect.h>

#include <varnock/foundation/VarnockRand.h>
#include <varnock/foundation/ZipCRC.h>

#include <string.h>

namespace varnock {

namespace {

// The cipher's definition fixes these start values and the multiplier; other values would make
// archives that Zip tools cannot decrypt.
constexpr u32 kInitialKey0 = 0x12345678u;
constexpr u32 kInitialKey1 = 0x23456789u;
constexpr u32 kInitialKey2 = 0x34567890u;
constexpr u32 kKey1Multiplier = 134775813u;
constexpr u32 kRandomHeaderBytes = 10;

// One CRC-32 table step of a raw register, without the inversions of a finished CRC.
inline u32 crcStep(const u32* table, u32 key, u8 b)
{
    return (key >> 8) ^ table[(key ^ b) & 0xFF];
}

} // namespace

PwdProtect::PwdProtect() : m_key0(kInitialKey0), m_key1(kInitialKey1), m_key2(kInitialKey2) {}

PwdProtect::~PwdProtect()
{
    wipe();
}

void PwdProtect::wipe()
{
    // The whole block: an earlier, longer password may linger past the end of the text.
    const int capacity = m_password.getCapacity();
    if (capacity > 0) explicit_bzero(m_password.pCharAt(0), static_cast<size_t>(capacity));
    m_password.clear();
    explicit_bzero(&m_key0, sizeof m_key0);
    explicit_bzero(&m_key1, sizeof m_key1);
    explicit_bzero(&m_key2, sizeof m_key2);
}

void PwdProtect::setPassword(const char* text)
{
    // This leaves the keys at zero, which is not a start state, so initKeys() must follow even
    // when text is null.
    wipe();
    if (text != nullptr) m_password.append(text);
    initKeys();
}

void PwdProtect::initKeys()
{
    m_key0 = kInitialKey0;
    m_key1 = kInitialKey1;
    m_key2 = kInitialKey2;
    const u8* p = reinterpret_cast<const u8*>(m_password.getString());
    for (u32 i = 0; i < m_password.getSize(); ++i)
        updateKeys(p[i]);
}

void PwdProtect::updateKeys(u8 c)
{
    const u32* table = ZipCRC::byteTable();
    m_key0 = crcStep(table, m_key0, c);
    // Each key feeds the next: this line needs the new m_key0, and the one below takes the top
    // byte of the new m_key1. The arithmetic wraps modulo 2^32.
    m_key1 = (m_key1 + (m_key0 & 0xFF)) * kKey1Multiplier + 1;
    m_key2 = crcStep(table, m_key2, u8(m_key1 >> 24));
}

u8 PwdProtect::keystreamByte() const
{
    // With the initial m_key2, 0x34567890, t is 0x7892 and bits 8 to 15 of the product give 0xAB.
    const u32 t = (m_key2 & 0xFFFF) | 2;
    return u8((t * (t ^ 1)) >> 8);
}

void PwdProtect::encryptByte(u8* c)
{
    // Drawn before the keys move; the keys then step before *c is overwritten, because they need
    // the plaintext.
    const u8 k = keystreamByte();
    updateKeys(*c);
    *c ^= k;
}

void PwdProtect::decryptByte(u8* c)
{
    *c ^= keystreamByte();
    // *c is plaintext by now, the same value encryptByte() fed to the keys.
    updateKeys(*c);
}

void PwdProtect::encryptBuffer(u8* data, u32 len)
{
    if (data == nullptr) return;
    for (u32 i = 0; i < len; ++i)
        encryptByte(data + i);
}

void PwdProtect::decryptBuffer(u8* data, u32 len)
{
    if (data == nullptr) return;
    for (u32 i = 0; i < len; ++i)
        decryptByte(data + i);
}

bool PwdProtect::makeHeader(u32 check, u8 out[kHeaderSize])
{
    memset(out, 0, kHeaderSize);
    if (!hasPassword()) return false;
    u8 header[kHeaderSize];
    if (!VarnockRand::secureBytes(header, kRandomHeaderBytes)) return false;
    // For check 0xA1B2C3D4, byte 10 becomes 0xB2 and byte 11 becomes 0xA1, the one checkHeader()
    // compares.
    header[10] = u8(check >> 16);
    header[11] = u8(check >> 24);
    initKeys();
    encryptBuffer(header, kHeaderSize);
    memcpy(out, header, kHeaderSize);
    explicit_bzero(header, sizeof header);
    return true;
}

bool PwdProtect::checkHeader(const u8 header[kHeaderSize], u32 dosTime, u32 crc, bool checkTime)
{
    u8 plain[kHeaderSize];
    memcpy(plain, header, kHeaderSize);
    decryptBuffer(plain, kHeaderSize);
    const u8 expected = checkTime ? u8((dosTime >> 8) & 0xFF) : u8(crc >> 24);
    const bool ok = plain[kHeaderSize - 1] == expected;
    explicit_bzero(plain, sizeof plain);
    return ok;
}

} // namespace varnock
