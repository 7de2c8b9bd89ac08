#pragma once
// CRC-32 as used by Zip, gzip and PNG: the reflected polynomial 0x04C11DB7 (0xEDB88320 reflected),
// register started at all ones and complemented at the end. The lookup tables are process-wide,
// built once on first use and never freed; building them is thread-safe.
//
// The block routine can also take a census of the bytes in the same pass and decide whether the
// block looks like text or binary data.

#include <varnock/platform/Types.h>

namespace varnock {

class ZipCRC {
public:
    // Builds the process-wide table on first use; the running register starts reset.
    ZipCRC();
    virtual ~ZipCRC();

    // CRC-32 of the n bytes (0 for none). With isBinary, also stores 1 when the block looks like
    // binary data and 0 when it looks like text (an empty block is text).
    static u32 getCRC(const u8* data, u32 n, u16* isBinary);

    // Continues a CRC-32 over more bytes: crc is a finished CRC of the bytes before (0 to start)
    // and the result is the finished CRC of all of them.
    static u32 updateCRC(u32 crc, const u8* data, size_t n);

    // Starts a running computation.
    void resetRunningCrc() { m_runningCrc = 0xFFFFFFFFu; }
    // Feeds bytes into the running computation; null data or n = 0 does nothing.
    void addToRunningCrc(const u8* data, u32 n);
    // CRC-32 of everything fed since the last reset.
    u32 getRunningCrc() const { return ~m_runningCrc; }

    // The 256-entry byte table of the polynomial (entry 1 is 0x77073096), for algorithms that step
    // a register of their own one byte at a time without the pre- and post-inversion.
    static const u32* byteTable();

    // The low `bits` bits of value in reverse order (0 for bits <= 0).
    static u32 reflect(u32 value, int bits);

private:
    u32 m_runningCrc = 0xFFFFFFFFu;
};

} // namespace varnock
