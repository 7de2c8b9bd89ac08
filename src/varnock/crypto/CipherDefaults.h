#pragma once
// The built-in values of the ciphers, kept as named process-wide settings so that none of them is
// a constant buried in the cipher code. Data written under one value can be read only under the
// same value, so a program changes them (if at all) before its first cipher is made, and every
// program that shares such data uses the same values. Reading and changing are safe from several
// threads; a cipher object reads the settings once, when it is constructed.
//
// - defaultCipherPassword: the password whose derived key a cipher holds until it is given a key
//   or a password of its own. Default "varnock".
// - defaultTwofishIv: the CBC starting value of every Twofish object. Default the bytes 0x00,
//   0x01, ..., 0x0F.
// - aesInteropInitialKey: the 16 key bytes of the AES interop object before a password is set.
//   Default all zero.

#include <varnock/platform/Types.h>

#include <string>

namespace varnock {

class CipherDefaults {
public:
    static constexpr u32 IV_SIZE = 16;
    static constexpr u32 INTEROP_KEY_SIZE = 16;

    static std::string defaultCipherPassword();
    // A null password changes nothing.
    static void setDefaultCipherPassword(const char* password);

    static void defaultTwofishIv(u8 out[IV_SIZE]);
    // A null pointer changes nothing.
    static void setDefaultTwofishIv(const u8 iv[IV_SIZE]);

    static void aesInteropInitialKey(u8 out[INTEROP_KEY_SIZE]);
    // A null pointer changes nothing.
    static void setAesInteropInitialKey(const u8 key[INTEROP_KEY_SIZE]);

    // Every setting back to its built-in default.
    static void restoreDefaults();
};

} // namespace varnock
