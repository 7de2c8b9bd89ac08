#pragma once
// HMAC-SHA1 (RFC 2104 over FIPS 180 SHA-1): block 64 bytes, digest 20. The key may come in several
// pieces before the first data; a key longer than 64 bytes is replaced by its SHA-1 digest. The
// first data (or the end, when no data comes) pads the key with zeros to a block and starts the
// inner hash with the key XOR 0x36; the outer hash over the key XOR 0x5C is started at the same
// moment, so that a keyed context can be copied and reused for many messages under one key
// (PBKDF2 does that: two compressions per iteration).
//
// The context holds the key: it is wiped when the MAC has been taken.

#include <varnock/crypto/Sha1.h>
#include <varnock/platform/Types.h>

namespace varnock {

struct HmacSha1Context {
    // The key as given, while it fits a block.
    u8 key[SHA1_BLOCK_SIZE];
    // Key bytes given so far (counted up to the point where the key is hashed).
    u32 keyLength;
    // The digest of a key longer than a block, begun when the key outgrows key[].
    Sha1Context keyHash;
    bool keyHashed;
    // Set once the key is final: inner and outer hold SHA-1 after the padded key block.
    bool keyed;
    Sha1Context inner;
    Sha1Context outer;
};

constexpr u32 HMAC_SHA1_SIZE = SHA1_DIGEST_SIZE;

// An empty key, no data.
void hmacSha1Begin(HmacSha1Context& ctx);
// Adds key bytes; only before the first data (later pieces are ignored).
void hmacSha1Key(const u8* key, u32 length, HmacSha1Context& ctx);
// Adds message bytes; the first call makes the key final.
void hmacSha1Data(const u8* data, u32 length, HmacSha1Context& ctx);
// Writes the first macLength bytes (at most 20) of the MAC and wipes the context.
void hmacSha1End(u8* mac, u32 macLength, HmacSha1Context& ctx);
// Makes the key final without data (the keyed state can then be copied).
void hmacSha1FinishKey(HmacSha1Context& ctx);

// The 20-byte HMAC of one message.
void hmacSha1(const u8* key, u32 keyLength, const u8* data, u32 length, u8 out[HMAC_SHA1_SIZE]);

} // namespace varnock
