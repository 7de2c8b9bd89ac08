#pragma once
// The WinZip AES file-encryption context and the plain functions beneath WinZipAes: AES in
// counter mode, HMAC-SHA1 over the ciphertext, keys from PBKDF2-HMAC-SHA1.
//
// Design
// ------
// Key material: PBKDF2-HMAC-SHA1 of the password and the entry's salt, 1,000 iterations,
// 2 x key length + 2 bytes: the AES key, the HMAC key, and the 2-byte password verifier, in that
// order. Strength 1, 2, 3 is AES-128, -192, -256; the salt is 8, 12 or 16 bytes.
//
// Counter mode: the counter block is 16 bytes whose first 8 are a little-endian 64-bit number and
// whose last 8 stay zero; it starts at zero and is incremented before each block is enciphered, so
// the first block of keystream is AES(key, 1). Whole blocks go through the block cipher's own
// counter mode (eight at a time where the processor has AES instructions, the XOR in registers);
// data may be split at any byte: the keystream of a block begun and not finished is kept, with
// the position reached in it.
//
// Authentication: HMAC-SHA1 over the encrypted bytes, cut to 10 bytes.
//
// Invariants
// ----------
// - position is in [0, 16]; 16 means the keystream block is used up.
// - The context holds key material: fileEncEnd wipes it.

#include <varnock/crypto/AesEngine.h>
#include <varnock/crypto/HmacSha1.h>
#include <varnock/platform/Types.h>

namespace varnock {

namespace winzipaes {

constexpr u32 kIterations = 1000;
constexpr u32 kVerifierSize = 2;
constexpr u32 kMacSize = 10;
constexpr u32 kMaxPasswordLength = 128;
constexpr u32 kMaxSaltSize = 16;
constexpr u32 kKeystreamSize = AesEngine::BLOCK;

// fileEncInit results.
constexpr int kInitOk = 0;
constexpr int kPasswordTooLong = -100;
constexpr int kBadMode = -101;

// Strength from a key length in bits: 192 gives 2, 256 gives 3, anything else 1.
int strengthForKeyBits(u32 keyBits);
// Salt bytes for a strength (8, 12, 16; any other strength counts as 1).
u32 saltSize(int strength);
// Salt, verifier and authentication code: 20, 24 or 28 bytes.
u32 overhead(int strength);

} // namespace winzipaes

struct WinZipAesContext {
    // The counter block (first 8 bytes a little-endian count, the rest zero).
    u8 counter[AesEngine::BLOCK];
    // The current keystream block: bytes [position, 16) are not used yet.
    u8 keystream[winzipaes::kKeystreamSize];
    AesSchedule aes;
    HmacSha1Context hmac;
    u32 position;
    u32 passwordLength;
    int strength;
};

// FIPS-197 key expansion for enciphering; keyLength in bytes (16, 24, 32) or bits (128, 192,
// 256). Any other length leaves the schedule unkeyed and returns false.
bool aesSetEncryptKey(const u8* key, u32 keyLength, AesSchedule& ks);
// One block enciphered; false (out untouched) for an unkeyed schedule.
bool aesEncryptBlock(const u8 in[16], u8 out[16], const AesSchedule& ks);

// mode 1, 2, 3 or 128, 192, 256. Derives the keys from the password and the salt (saltSize bytes),
// keys AES and the HMAC, writes the derived verifier, and starts the counter at zero. Returns
// kInitOk, kPasswordTooLong (more than 128 bytes) or kBadMode.
int fileEncInit(int mode, const u8* password, u32 passwordLength, const u8* salt,
                u8 verifier[winzipaes::kVerifierSize], WinZipAesContext& ctx);
// Counter-mode XOR in place, then the ciphertext into the HMAC.
void fileEncEncrypt(u8* data, u32 length, WinZipAesContext& ctx);
// The ciphertext into the HMAC, then counter-mode XOR in place.
void fileEncDecrypt(u8* data, u32 length, WinZipAesContext& ctx);
// The same from in into out (the two may be the same block), without a copy beforehand.
void fileEncEncryptTo(const u8* in, u8* out, u32 length, WinZipAesContext& ctx);
void fileEncDecryptTo(const u8* in, u8* out, u32 length, WinZipAesContext& ctx);
// Finishes the HMAC, writes its first 10 bytes, wipes the context; returns 10.
u32 fileEncEnd(u8 mac[winzipaes::kMacSize], WinZipAesContext& ctx);
// XORs the data with the next bytes of keystream, in place or from in into out.
void aesCtrCrypt(u8* data, u32 length, WinZipAesContext& ctx);
void aesCtrCryptTo(const u8* in, u8* out, u32 length, WinZipAesContext& ctx);

} // namespace varnock
