#pragma once
// TwoFish: the Twofish cipher object (the cipher as its designers published it in 1998): 128-bit
// blocks, keys of 128, 192 or 256 bits, 16 rounds, ECB or CBC, and a 16-byte IV taken from the
// setting CipherDefaults::defaultTwofishIv when the object is made. Padding is always scheme 0. The
// modes of use are those of SymmetricAlgorithm2.
//
// Key material: the key bytes zero-extended to 64 bytes; the first keyLength / 8 of them are the
// Twofish key. Key words and data words are little-endian, as the cipher's definition has them.

#include <varnock/crypto/SymmetricAlgorithm2.h>

namespace varnock {

class TwoFish : public SymmetricAlgorithm2 {
public:
    static constexpr int MODE_ECB = 1;
    static constexpr int MODE_CBC = 2;
    static constexpr u32 BLOCK = 16;

    // CBC, a 256-bit key, the default IV.
    TwoFish();
    ~TwoFish() override;

    bool setModeEcb() override;
    bool setModeCbc() override;
    // 193 bits and up give 256; 129 to 192 give 192; anything else 128.
    void setKeyLength(int bits) override;
    // Algorithm 3, mode 0, flags 1, plain length 0, the key length in bits.
    void writeHeader(CryptHeader& header) override;
    // The record's key length, then ECB when its mode byte is 1, else CBC.
    void readHeader(const CryptHeader& header) override;

    // Copies 16 bytes; null changes nothing.
    void setIv(const u8* iv);
    const u8* getIv() const { return m_iv; }
    int getKeyLength() const { return m_keyLength; }
    int getMode() const { return m_mode; }

    // The expanded key: 40 round subkeys and the four key-dependent S-boxes already multiplied
    // through the MDS matrix.
    struct Schedule {
        u32 subkeys[40];
        u32 sbox[4][256];
    };

protected:
    u32 cipherBlockSize() const override { return BLOCK; }
    bool prepareSchedule(bool decrypting) override;
    void runBlocks(bool decrypting, const u8* in, u8* out, size_t blocks, u8* chain) override;
    u8* cipherIv() override { return m_iv; }
    bool cbcSelected() const override { return m_mode == MODE_CBC; }
    int paddingSchemeInUse() const override { return 0; }

private:
    int m_mode = MODE_CBC;
    u8 m_iv[16];
    int m_keyLength = 256;
    Schedule m_schedule;
};

} // namespace varnock
