#pragma once
// The word loads, stores and rotations of the ciphers and digests, in one place. Each cipher fixes
// its own byte order (AES columns, Twofish, Blowfish halves and HAVAL words are little-endian; the
// SHA family is big-endian), so every load names its order. Written byte by byte: the compilers
// turn them into single (byte-swapping) moves.

#include <varnock/platform/Types.h>

namespace varnock {

inline u32 loadLe32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

inline void storeLe32(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

inline u32 loadBe32(const u8* p)
{
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
}

inline void storeBe32(u8* p, u32 v)
{
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

inline u64 loadBe64(const u8* p)
{
    return u64(loadBe32(p)) << 32 | loadBe32(p + 4);
}

inline void storeBe64(u8* p, u64 v)
{
    storeBe32(p, u32(v >> 32));
    storeBe32(p + 4, u32(v));
}

// Rotations by 1 to 31 (63) bits.
constexpr u32 rotl32(u32 x, int n)
{
    return (x << n) | (x >> (32 - n));
}

constexpr u32 rotr32(u32 x, int n)
{
    return (x >> n) | (x << (32 - n));
}

constexpr u64 rotr64(u64 x, int n)
{
    return (x >> n) | (x << (64 - n));
}

} // namespace varnock
