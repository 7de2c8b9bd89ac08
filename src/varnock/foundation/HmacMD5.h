#pragma once
// MD5 (RFC 1321) on a caller-owned context, and HMAC-MD5 (RFC 2104) on top of it. The class keeps
// no state of its own; it only groups the routines.

#include <varnock/platform/Types.h>

namespace varnock {

// The running state of one MD5 computation.
struct Md5Context {
    u32 state[4];  // A, B, C, D
    u32 count[2];  // message length in bits, low word first
    u8 buffer[64]; // bytes of the block being filled
};

class HmacMD5 {
public:
    static constexpr int DIGEST_SIZE = 16;
    static constexpr int BLOCK_SIZE = 64;

    HmacMD5() = default;
    virtual ~HmacMD5();

    // Starts a computation; a null context does nothing.
    static void md5Init(Md5Context* ctx);
    // Feeds bytes; null data or n = 0 does nothing.
    static void md5Update(Md5Context* ctx, const u8* data, u32 n);
    // Pads, writes the 16-byte digest and zeroes the context.
    static void md5Final(u8 digest[16], Md5Context* ctx);

    // HMAC-MD5 of the n data bytes under the key (a key longer than 64 bytes is first replaced by
    // its digest). A negative key length is taken as an empty key.
    static void computeHmac(const u8* data, u32 n, const u8* key, int keyLength, u8 out[16]);

    // MD5 of one block of bytes in a single call.
    static void md5(const u8* data, size_t n, u8 out[16]);

    // ---- Forms of the operations above as some callers write them
    // computeHmac over untyped memory (text keys and messages without casts).
    static void computeHmac(const void* data, u32 n, const void* key, int keyLength, u8 out[16]);
};

} // namespace varnock
