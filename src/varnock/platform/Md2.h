#pragma once
// MD2 (RFC 1319), the one digest of the platform's digest service that the OpenSSL builds of the
// supported systems no longer carry. A 16-byte digest of 16-byte blocks with a checksum block.

#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

class Md2 {
public:
    static constexpr u32 DIGEST_SIZE = 16;
    static constexpr u32 BLOCK_SIZE = 16;

    Md2();

    // Back to the initial state, nothing hashed.
    void reset();
    void update(const void* data, size_t n);
    // Pads, adds the checksum, writes the digest and resets.
    void finish(u8 out[DIGEST_SIZE]);

private:
    void processBlock(const u8* block);

    u8 m_state[48];
    u8 m_checksum[BLOCK_SIZE];
    u8 m_buffer[BLOCK_SIZE];
    u32 m_used;
};

} // namespace varnock
