#pragma once
// Rijndael2: the AES cipher object. 128-bit blocks, keys of 128, 192 or 256 bits, ECB or CBC, a
// 16-byte IV (zero by default) and a selectable DataBuffer padding scheme (0 by default). The
// block work is AesEngine's (AES-NI where the processor has it); the modes of use are those of
// SymmetricAlgorithm2.
//
// Key material: the first 16, 24 or 32 bytes of the key, zero-extended; so a key derived from a
// password gives AES-128 under MD5(password) and AES-256 under all 32 derived bytes.
//
// Schedules: the object keeps the last enciphering and the last deciphering schedule together
// with the key bytes and key size each was expanded from. A set-up whose key bytes and size are
// those of the kept schedule of its direction uses it again; any other set-up expands anew. The
// comparison is with the key material as the set-up reads it, so no way of changing the key (or
// the key length) can leave a schedule of an earlier key in force, and a kept object that is
// handed the same key for every message expands it once per direction.

#include <varnock/crypto/AesEngine.h>
#include <varnock/crypto/SymmetricAlgorithm2.h>

namespace varnock {

class Rijndael2 : public SymmetricAlgorithm2 {
public:
    static constexpr int MODE_ECB = 0;
    static constexpr int MODE_CBC = 1;
    static constexpr int DIRECTION_ENCRYPT = 0;
    static constexpr int DIRECTION_DECRYPT = 1;

    // CBC, a 256-bit key, a zero IV, padding scheme 0.
    Rijndael2();
    ~Rijndael2() override;

    bool setModeEcb() override;
    bool setModeCbc() override;
    // 193 bits and up give 256; 129 to 192 give 192; anything else 128.
    void setKeyLength(int bits) override;
    // Algorithm 1, mode 0, flags 1, plain length 0, the key length in bits.
    void writeHeader(CryptHeader& header) override;
    // The record's key length, then ECB when its mode byte is 1, else CBC.
    void readHeader(const CryptHeader& header) override;

    // Copies 16 bytes; null changes nothing.
    void setIv(const u8* iv);
    const u8* getIv() const { return m_iv; }
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }
    int getPaddingScheme() const { return m_paddingScheme; }
    // 128, 192 or 256.
    int getKeyLength() const { return 128 + 64 * m_keySizeCode; }
    int getMode() const { return m_mode; }

    // The key schedule for a mode (0 ECB, 1 CBC) and a direction (0 enciphering, 1 deciphering):
    // 0 on success, -1 for another mode, -2 for another direction, -3 for an unknown key size.
    int setupKey(int mode, int direction);

protected:
    u32 cipherBlockSize() const override { return AesEngine::BLOCK; }
    bool prepareSchedule(bool decrypting) override;
    void runBlocks(bool decrypting, const u8* in, u8* out, size_t blocks, u8* chain) override;
    u8* cipherIv() override { return m_iv; }
    bool cbcSelected() const override { return m_mode == MODE_CBC; }
    int paddingSchemeInUse() const override { return m_paddingScheme; }

private:
    int m_paddingScheme = 0;
    // 0 = 128-bit key, 1 = 192-bit, 2 = 256-bit.
    int m_keySizeCode = 2;
    int m_mode = MODE_CBC;
    u8 m_iv[16] = {};
    // A schedule and what it was expanded from; keySizeCode -1 while it holds none.
    struct KeptSchedule {
        AesSchedule schedule;
        u8 key[32] = {};
        int keySizeCode = -1;
    };
    KeptSchedule m_encrypt;
    KeptSchedule m_decrypt;
    // The schedule the last successful set-up put in force; null before one and while a set-up
    // runs.
    const AesSchedule* m_active = nullptr;
};

} // namespace varnock
