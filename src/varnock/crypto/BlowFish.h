#pragma once
// BlowFish: the Blowfish cipher object (as published in 1993): 64-bit blocks, keys of 40 to 448
// bits in steps of 8, 16 rounds, always ECB (there is no mode and no IV). Padding is always scheme
// 0, to a multiple of 16 bytes like the other ciphers. The modes of use are those of
// SymmetricAlgorithm2; every key set-up costs 521 block encipherments.
//
// Byte order, which stored data depends on: each 8-byte block is two little-endian 32-bit words,
// the left half from bytes 0 to 3 and the right half from bytes 4 to 7, and is stored back the
// same way. The key bytes enter the subkeys big-endian, as in the published key schedule. So a
// published test vector (big-endian halves) matches after reversing the bytes of each 4-byte
// group of plaintext and ciphertext.

#include <varnock/crypto/SymmetricAlgorithm2.h>

namespace varnock {

class BlowFish : public SymmetricAlgorithm2 {
public:
    static constexpr u32 BLOCK = 8;
    static constexpr int SUBKEYS = 18;

    // A 128-bit key length.
    BlowFish();
    ~BlowFish() override;

    // No mode to select: true, nothing changes.
    bool setModeEcb() override;
    bool setModeCbc() override;
    bool setModeOther1() override;
    bool setModeOther2() override;
    // min(bits, 448), truncated toward zero to a multiple of 8, then at least 40.
    void setKeyLength(int bits) override;
    // Algorithm 2, mode 0, flags 1, plain length 0, the key length in bits.
    void writeHeader(CryptHeader& header) override;
    // The record's key length; nothing else.
    void readHeader(const CryptHeader& header) override;

    int getKeyLength() const { return m_keyLength; }

protected:
    u32 cipherBlockSize() const override { return BLOCK; }
    bool prepareSchedule(bool decrypting) override;
    void runBlocks(bool decrypting, const u8* in, u8* out, size_t blocks, u8* chain) override;

private:
    u32 feistel(u32 x) const;
    void encryptHalves(u32& left, u32& right) const;
    void decryptHalves(u32& left, u32& right) const;

    u32 m_pArray[SUBKEYS];
    u32 m_sBoxes[4][256];
    int m_keyLength = 128;
};

} // namespace varnock
