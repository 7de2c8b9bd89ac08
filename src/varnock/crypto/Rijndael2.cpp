/*
 * Binds the cipher object to AesEngine. The setters change only the mode, the key size code and
 * the IV; the work starts in setupKey, which checks its arguments, expands or reuses the kept
 * schedule of the requested direction and points m_active at it. runBlocks then hands whole blocks
 * to the engine with that schedule, so a successful set-up has to come first.
 */
#include <varnock/crypto/Rijndael2.h>

#include <varnock/crypto/CryptHeader.h>

#include <cstring>

namespace varnock {

Rijndael2::Rijndael2() = default;

Rijndael2::~Rijndael2() = default;

bool Rijndael2::setModeEcb()
{
    m_mode = MODE_ECB;
    return true;
}

bool Rijndael2::setModeCbc()
{
    m_mode = MODE_CBC;
    return true;
}

void Rijndael2::setKeyLength(int bits)
{
    // 128 gives code 0, 192 gives 1 and 193 gives 2; zero and negative values also end at 0, so no
    // input yields an invalid code.
    m_keySizeCode = bits >= 193 ? 2 : bits >= 129 ? 1 : 0;
}

void Rijndael2::setIv(const u8* iv)
{
    if (iv) std::memcpy(m_iv, iv, sizeof m_iv);
}

void Rijndael2::writeHeader(CryptHeader& header)
{
    header.describeCipher(CryptHeader::ALGORITHM_AES, u32(getKeyLength()));
}

void Rijndael2::readHeader(const CryptHeader& header)
{
    setKeyLength(header.keyLengthBits());
    if (header.cipherMode == CryptHeader::MODE_ECB)
        setModeEcb();
    else
        setModeCbc();
}

int Rijndael2::setupKey(int mode, int direction)
{
    // Until this set-up has succeeded no schedule is in force, whatever an earlier one left.
    m_active = nullptr;
    noteSchedule(false, direction == DIRECTION_DECRYPT);
    // The checks come before m_mode is assigned, so a refused call leaves the selected mode as it
    // was.
    if (mode != MODE_ECB && mode != MODE_CBC) return -1;
    if (direction != DIRECTION_ENCRYPT && direction != DIRECTION_DECRYPT) return -2;
    if (m_keySizeCode < 0 || m_keySizeCode > 2) return -3;
    m_mode = mode;
    const bool decrypting = direction == DIRECTION_DECRYPT;
    KeptSchedule& kept = decrypting ? m_decrypt : m_encrypt;
    u8 key[32];
    keyBytes(key, sizeof key);
    // The size is compared as well as the bytes, because the same 32 bytes can serve a 128-bit and
    // a 256-bit key, whose schedules differ.
    if (kept.keySizeCode != m_keySizeCode || std::memcmp(kept.key, key, sizeof key) != 0) {
        // Marked empty first: the record names its key only once the expansion is complete.
        kept.keySizeCode = -1;
        // Codes 0, 1 and 2 become 16, 24 and 32 key bytes.
        AesEngine::expandEncryptKey(key, u32(16 + 8 * m_keySizeCode), kept.schedule);
        // The deciphering schedule is made in place from the enciphering one, so the expansion has
        // to run first.
        if (decrypting) AesEngine::toDecryptSchedule(kept.schedule);
        std::memcpy(kept.key, key, sizeof key);
        kept.keySizeCode = m_keySizeCode;
    }
    m_active = &kept.schedule;
    noteSchedule(true, decrypting);
    return 0;
}

bool Rijndael2::prepareSchedule(bool decrypting)
{
    return setupKey(m_mode, decrypting ? DIRECTION_DECRYPT : DIRECTION_ENCRYPT) == 0;
}

void Rijndael2::runBlocks(bool decrypting, const u8* in, u8* out, size_t blocks, u8* chain)
{
    // The base calls this only after a successful set-up for the same direction.
    if (!m_active) return;
    const AesEngine::Impl& aes = AesEngine::active();
    // A null chain means ECB; m_mode is not consulted here.
    if (chain)
        (decrypting ? aes.decryptCbc : aes.encryptCbc)(*m_active, chain, in, out, blocks);
    else
        (decrypting ? aes.decryptEcb : aes.encryptEcb)(*m_active, in, out, blocks);
}

} // namespace varnock
