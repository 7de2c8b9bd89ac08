#pragma once
// PwdProtect: the traditional Zip encryption. A stream cipher whose state is three 32-bit keys,
// started from the password and stepped with every plaintext byte, and the 12-byte encryption
// header that precedes an entry's encrypted data. The class knows nothing of files or entries: it
// transforms bytes in place.
//
// The header's first ten bytes are random (from the kernel's secure generator, fresh for every
// header); its last two carry the two high bytes of a check value, the entry's CRC-32. A reader
// can compare only one of them, and writers differ in which value it holds: the high byte of the
// CRC, or, for entries whose CRC follows the data in a descriptor, the high byte of the DOS time.
// With one check byte a wrong password passes about once in 256 tries; callers confirm with the
// CRC of the decoded data.
//
// The cipher is weak by today's measure (known-plaintext attacks recover the keys); it exists for
// archives that other tools must read.
//
// The password and the keys are secrets: they are wiped when the object lets go of them.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

class PwdProtect {
public:
    // Bytes of the encryption header in front of an entry's data.
    static constexpr u32 kHeaderSize = 12;

    // No password; the keys are those of an empty password.
    PwdProtect();
    // Wipes the password and the keys.
    virtual ~PwdProtect();
    PwdProtect(const PwdProtect&) = delete;
    PwdProtect& operator=(const PwdProtect&) = delete;

    // Stores a copy of the password bytes (null: empty); the old one is wiped first. Callers pass
    // the UTF-8 text of the password the application gave.
    void setPassword(const char* text);
    bool hasPassword() const { return m_password.getSize() > 0; }

    // Starts the keys from the stored password (an empty one leaves the three initial values).
    void initKeys();
    // Steps the keys with one plaintext byte.
    void updateKeys(u8 c);
    // The next byte of key stream (does not step the keys).
    u8 keystreamByte() const;

    // Encrypts one byte, or len bytes, in place, stepping the keys with the plaintext.
    void encryptByte(u8* c);
    void encryptBuffer(u8* data, u32 len);
    // Decrypts one byte, or len bytes, in place, stepping the keys with the plaintext.
    void decryptByte(u8* c);
    void decryptBuffer(u8* data, u32 len);

    // Starts the keys from the password and writes the encrypted 12-byte header whose last two
    // plaintext bytes are the two high bytes of check; the keys then continue with the entry's
    // data. False (out zeroed) when no password is set or the secure generator refuses: an
    // entry is never encrypted under an empty password or a guessable header.
    bool makeHeader(u32 check, u8 out[kHeaderSize]);
    // Decrypts a copy of the header with the current keys (the caller has called initKeys) and
    // compares its last byte with the high byte of the 16-bit dosTime when checkTime is set, else
    // with the high byte of crc. The keys have then advanced over the header, so the entry's data
    // can be decrypted next with this object.
    bool checkHeader(const u8 header[kHeaderSize], u32 dosTime, u32 crc, bool checkTime);

private:
    void wipe();

    u32 m_key0;
    u32 m_key1;
    u32 m_key2;
    StringBuffer m_password;
};

} // namespace varnock
