#pragma once
// CryptHeader: the 24-byte record that opens header-tagged encrypted data. It names the cipher,
// the key length and the length of the plaintext; the ciphertext follows it directly.
//
// Layout (multi-byte fields little-endian):
//   offset  size  field        value
//        0     8  magic        "varnock" and a zero byte
//        8     1  algorithm    1 AES, 2 Blowfish, 3 Twofish; 0 in a fresh record
//        9     1  cipherMode   0 CBC, 1 ECB; always written as 0
//       10     1  flags        always 1
//       11     1  reserved1    0
//       12     4  plainLength  plaintext bytes; the deciphered data is cut to this length
//       16     4  keyLength    key length in bits
//       20     4  reserved2    0
// The system only reads such data; the ciphers fill a record (writeHeader) and apply one
// (readHeader).

#include <varnock/platform/Types.h>

namespace varnock {

class CryptHeader {
public:
    static constexpr u32 SIZE = 24;
    static constexpr u32 MAGIC_SIZE = 8;
    // The tag that marks header-tagged data: the magic without its zero byte.
    static constexpr u32 TAG_SIZE = 7;
    static constexpr u32 ALGORITHM_POS = 8;
    static constexpr u32 MODE_POS = 9;
    static constexpr u32 FLAGS_POS = 10;
    static constexpr u32 RESERVED1_POS = 11;
    static constexpr u32 PLAIN_LENGTH_POS = 12;
    static constexpr u32 KEY_LENGTH_POS = 16;
    static constexpr u32 RESERVED2_POS = 20;

    static constexpr u8 ALGORITHM_AES = 1;
    static constexpr u8 ALGORITHM_BLOWFISH = 2;
    static constexpr u8 ALGORITHM_TWOFISH = 3;
    static constexpr u8 MODE_CBC = 0;
    static constexpr u8 MODE_ECB = 1;

    static const char MAGIC[MAGIC_SIZE];

    // The magic, algorithm 0, mode 0, flags 1, zeros elsewhere.
    CryptHeader();
    virtual ~CryptHeader();

    u32 getSize() const { return SIZE; }
    // Reads the record from 24 bytes at p; null changes nothing.
    void loadFromBytes(const u8* p);
    // Writes the record as its 24 bytes.
    void saveToBytes(u8 out[SIZE]) const;
    // Whether the bytes begin with the 7-byte tag (false for fewer than 7 bytes).
    static bool hasTag(const u8* p, u32 n);
    // The record a cipher writes: magic, the algorithm, mode 0, flags 1, plain length 0, the key
    // length in bits, 0 in the last field.
    void describeCipher(u8 cipherAlgorithm, u32 keyBits);
    // keyLength as a signed bit count for a cipher's key-length setter (at most INT32_MAX).
    int keyLengthBits() const;

    u8 magic[MAGIC_SIZE];
    u8 algorithm = 0;
    u8 cipherMode = MODE_CBC;
    u8 flags = 1;
    u8 reserved1 = 0;
    u32 plainLength = 0;
    u32 keyLength = 0;
    u32 reserved2 = 0;
};

} // namespace varnock
