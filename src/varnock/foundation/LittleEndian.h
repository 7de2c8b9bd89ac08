#pragma once
// Little-endian integers read from and written to byte arrays, as the file formats of the library
// store them (Zip, gzip, executable images). The caller guarantees the bytes are there.

#include <varnock/platform/Types.h>

namespace varnock {

inline u16 readLe16(const u8* p)
{
    return u16(p[0] | (p[1] << 8));
}

inline u32 readLe32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

inline u64 readLe64(const u8* p)
{
    return u64(readLe32(p)) | u64(readLe32(p + 4)) << 32;
}

inline void writeLe16(u8* p, u16 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

inline void writeLe32(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

} // namespace varnock
