// CRC-32 by "slicing by 8": eight 256-entry tables let the loop fold eight input bytes into the
// register per step with eight independent lookups instead of eight dependent ones. Table k holds
// the CRC contribution of a byte that still has k further zero bytes to pass through the register,
// so for a 64-bit chunk (register XORed into its low four bytes) the new register is the XOR of the
// eight lookups. Head and tail bytes that do not fill a chunk go through table 0, one per step.
//
// Table 0 is built the classic way, in the non-reflected direction with the index and the result
// reflected, which gives the usual table (entry 1 is 0x77073096).

#include "foundation/ZipCRC.h"

#include <cstring>

namespace varnock {

namespace {

constexpr u32 CRC_POLYNOMIAL = 0x04C11DB7u;
constexpr int SLICES = 8;

struct CrcTables {
    u32 t[SLICES][256];

    CrcTables()
    {
        for (u32 i = 0; i < 256; ++i) {
            u32 r = ZipCRC::reflect(i, 8) << 24;
            for (int step = 0; step < 8; ++step)
                r = (r & 0x80000000u) ? (r << 1) ^ CRC_POLYNOMIAL : (r << 1);
            t[0][i] = ZipCRC::reflect(r, 32);
        }
        for (int k = 1; k < SLICES; ++k)
            for (u32 i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

// Function-local static: built once, thread-safe, never freed.
const CrcTables& tables()
{
    static const CrcTables instance;
    return instance;
}

inline u32 load32le(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// Advances the raw (not complemented) register over n bytes.
u32 advance(u32 reg, const u8* p, size_t n)
{
    const CrcTables& tb = tables();
    const u32(*t)[256] = tb.t;
    while (n >= SLICES) {
        u32 lo = load32le(p) ^ reg;
        u32 hi = load32le(p + 4);
        reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += SLICES;
        n -= SLICES;
    }
    while (n--)
        reg = (reg >> 8) ^ t[0][(reg ^ *p++) & 0xFF];
    return reg;
}

// Bytes 0..6 and 128..255 count as "low" (control or non-ASCII), 7..127 as text.
inline bool isLowByte(u8 c)
{
    return c < 7 || c >= 128;
}

} // namespace

ZipCRC::ZipCRC()
{
    tables();
}

ZipCRC::~ZipCRC() = default;

u32 ZipCRC::reflect(u32 value, int bits)
{
    if (bits <= 0) return 0;
    u32 out = 0;
    for (int i = 0; i < bits && i < 32; ++i) {
        out = (out << 1) | (value & 1u);
        value >>= 1;
    }
    return out;
}

u32 ZipCRC::getCRC(const u8* data, u32 n, u16* isBinary)
{
    if (!data) n = 0;
    u32 reg = 0xFFFFFFFFu;
    if (!isBinary) {
        reg = advance(reg, data, n);
    } else {
        // The census walks each chunk just before the CRC does, so both read it from cache and
        // the CRC loop itself stays free of the extra work.
        constexpr u32 CENSUS_CHUNK = 4096;
        u32 low = 0;
        for (u32 done = 0; done < n;) {
            u32 len = n - done < CENSUS_CHUNK ? n - done : CENSUS_CHUNK;
            for (u32 i = 0; i < len; ++i)
                low += isLowByte(data[done + i]);
            reg = advance(reg, data + done, len);
            done += len;
        }
        u32 ascii = n - low;
        *isBinary = (ascii / 4 < low) ? 1 : 0;
    }
    return n == 0 ? 0 : ~reg;
}

u32 ZipCRC::updateCRC(u32 crc, const u8* data, size_t n)
{
    if (!data || n == 0) return crc;
    return ~advance(~crc, data, n);
}

void ZipCRC::addToRunningCrc(const u8* data, u32 n)
{
    if (!data || n == 0) return;
    m_runningCrc = advance(m_runningCrc, data, n);
}

} // namespace varnock
