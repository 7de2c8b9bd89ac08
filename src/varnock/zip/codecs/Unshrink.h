#pragma once
// Decoder of shrunk Zip entry data (method 1): LZW with codes of 9 to 13 bits, where the escape
// code 256 followed by 1 widens the codes and followed by 2 frees every code that is not a prefix
// of another (partial clearing). Decoding runs until the input is used up.

#include <varnock/platform/Types.h>
#include <varnock/zip/codecs/DecodeStatus.h>

namespace varnock {

class DataBuffer;

class Unshrink {
public:
    virtual ~Unshrink();

    // Decodes data[0..size) and appends the bytes to out. Returns 0 when the stream decoded
    // cleanly, else the DecodeStatus value of the fault (out keeps the bytes decoded before it).
    static int decode(const u8* data, u32 size, DataBuffer& out);
    // The same, stopping once expectedSize bytes (a member's uncompressed size) are decoded: the
    // last byte of a member may hold padding bits that would decode into codes of their own.
    static int decode(const u8* data, u32 size, u32 expectedSize, DataBuffer& out);
};

} // namespace varnock
