#pragma once
// SHA-384 and SHA-512 (FIPS 180-2): the incremental engine Sha2 and the one-call digests of a
// buffer. Big-endian message words and digests; a 128-bit message length.
//
// The compression function has two implementations, chosen once per process: with AVX2 and BMI2
// (the message schedules of four blocks computed side by side in vector registers while the rounds
// of the previous four run), and portable code otherwise. Both exist in every build and the tests
// run both over the same data.

#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

class DataBuffer;

class Sha2 {
public:
    // The variant numbers of the digests this engine computes.
    enum Variant : int { SHA384 = 2, SHA512 = 3 };
    static constexpr u32 BLOCK_SIZE = 128;
    static constexpr u32 MAX_DIGEST_SIZE = 64;

    // Initialized for the variant.
    explicit Sha2(Variant variant = SHA512);
    virtual ~Sha2();

    // Back to the variant's initial state, nothing hashed.
    void initialize();
    // Adds the bytes. Null data with length 0 is allowed.
    void update(const u8* data, u32 length);
    // Writes the big-endian digest (48 or 64 bytes) and initializes the object again.
    void finalize(u8* out);

    Variant getVariant() const { return m_variant; }
    // 48 or 64.
    u32 digestSize() const { return m_variant == SHA384 ? 48 : 64; }

private:
    Variant m_variant;
    u64 m_state[8];
    // The message length in bytes: low, then high 64 bits.
    u64 m_byteCount[2];
    u8 m_block[BLOCK_SIZE];
};

// One implementation of the SHA-512 compression function over whole 128-byte blocks.
struct Sha512Compressor {
    const char* name;
    void (*compress)(u64 state[8], const u8* blocks, size_t count);
};

const Sha512Compressor& sha512Portable();
// Null when the processor lacks AVX2 or BMI2.
const Sha512Compressor* sha512Hardware();
// sha512Hardware() when there is one, else sha512Portable().
const Sha512Compressor& sha512Active();
// The AVX2 implementation (Sha2_avx2.cpp); null where the processor lacks it.
const Sha512Compressor* sha512Avx2Compressor();

// The 80 round constants: the first 64 bits of the fractional parts of the cube roots of the
// first 80 primes.
extern const u64 SHA512_ROUND_CONSTANTS[80];

// Appends the 48-byte SHA-384 digest of the bytes to out.
void sha384Digest(const DataBuffer& in, DataBuffer& out);
// Appends the 64-byte SHA-512 digest of the bytes to out.
void sha512Digest(const DataBuffer& in, DataBuffer& out);

} // namespace varnock
