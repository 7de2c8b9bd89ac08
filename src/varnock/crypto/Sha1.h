#pragma once
// SHA-1 (FIPS 180-2) with an incremental interface: sha1Begin, any number of sha1Hash calls, then
// sha1End. Big-endian message words and digest.
//
// The compression function has two implementations behind one interface, chosen once per process:
// the processor's SHA instructions where present, and portable code otherwise. Both exist in every
// build and the tests run both over the same data.

#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

struct Sha1Context {
    // Bytes hashed so far as a 64-bit count: low word, then high word.
    u32 byteCount[2];
    // The chaining state.
    u32 hash[5];
    // The partial input block (byteCount[0] % 64 bytes of it are in use).
    u8 block[64];
};

constexpr u32 SHA1_DIGEST_SIZE = 20;
constexpr u32 SHA1_BLOCK_SIZE = 64;

// Count 0 and the FIPS 180-2 initial chaining values.
void sha1Begin(Sha1Context& ctx);
// Adds the bytes, compressing every completed 64-byte block. Null data with length 0 is allowed.
void sha1Hash(const u8* data, u32 length, Sha1Context& ctx);
// SHA-1 padding (0x80, zeros, the 64-bit big-endian bit count), the final compression and the
// 20-byte digest. The context must be begun again before further use.
void sha1End(u8 out[SHA1_DIGEST_SIZE], Sha1Context& ctx);
// The digest of one buffer.
void sha1Digest(const void* data, size_t length, u8 out[SHA1_DIGEST_SIZE]);

// One implementation of the compression function over whole 64-byte blocks.
struct Sha1Compressor {
    const char* name;
    void (*compress)(u32 state[5], const u8* blocks, size_t count);
};

const Sha1Compressor& sha1Portable();
// Null when the processor has no SHA instructions.
const Sha1Compressor* sha1Hardware();
// sha1Hardware() when there is one, else sha1Portable().
const Sha1Compressor& sha1Active();
// The SHA-instruction implementation (Sha1_ni.cpp); null where the processor lacks it.
const Sha1Compressor* sha1ShaNiCompressor();

} // namespace varnock
