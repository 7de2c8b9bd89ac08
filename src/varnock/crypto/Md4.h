#pragma once
// MD4 (RFC 1320): a 16-byte digest of 64-byte blocks, little-endian words. Too weak for any new
// use; it is here because the NT password hash that NTLM keys its responses with is defined as the
// MD4 of the UTF-16LE password, and the OpenSSL builds of the supported systems keep MD4 only in
// their legacy provider.

#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

class Md4 {
public:
    static constexpr u32 DIGEST_SIZE = 16;
    static constexpr u32 BLOCK_SIZE = 64;

    Md4();
    // Wipes the state, which may hold a password's bytes.
    ~Md4();
    Md4(const Md4&) = delete;
    Md4& operator=(const Md4&) = delete;

    // Back to the initial state, nothing hashed.
    void reset();
    // Adds n bytes; null data with n = 0 is allowed.
    void update(const void* data, size_t n);
    // Pads, appends the bit count, writes the digest and resets.
    void finish(u8 out[DIGEST_SIZE]);

    // The digest of one block of bytes.
    static void digest(const void* data, size_t n, u8 out[DIGEST_SIZE]);

private:
    void processBlock(const u8* block);

    u32 m_state[4];
    u64 m_length; // bytes hashed so far
    u8 m_buffer[BLOCK_SIZE];
};

} // namespace varnock
