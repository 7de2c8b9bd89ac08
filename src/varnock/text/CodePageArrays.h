#pragma once
// CodePageArrays: direct arrays over the stored conversion maps, for the engine's hot loops.
//
// The maps of CodePageTables hold short byte-string records in hash buckets; the loops want one
// array index per character. So each page gets, on first use and once per process (safely from
// several threads), an array from UTF-16 to its code and arrays from its codes to UTF-16 and, for
// the single-byte pages, to the UTF-8 bytes of each byte's character. They hold exactly what the
// maps answer (first record wins, passAscii and the unit U+0000 folded in), built by asking the
// map for every key.
//
// Sizes: a from-Unicode array is 1 KB of block pointers plus 1 KB per block of 256 units that
// holds a code (a single-byte page has a handful), and its flat codes, 64 KB for a single-byte
// page and 128 KB for a double-byte one; a double-byte to-Unicode array is the 128 KB of its
// pair table; a single-byte one is 1.5 KB.
//
// The table loops read a page through one of four lookup policies with the same interface: the
// arrays (ArrayEncoder, ArrayDecoder) for the engine's own routes, and a map itself (MapEncoder,
// MapDecoder) for the workers that are handed a map.

#include <varnock/platform/Types.h>
#include <varnock/text/HashConvert.h>
#include <varnock/text/Utf16.h>

#include <cstring>
#include <memory>
#include <vector>

namespace varnock {

// From-Unicode side: two levels, 256 blocks of 256 entries indexed by the unit's high and low
// byte; blocks without any code share one block of zeros, so a single-byte page costs a few
// kilobytes. An entry is (length << 16) | code, code being one byte or lead << 8 | trail, and
// length 0 for a unit the page cannot encode. The flat codes beside them serve the hot loops.
struct FromUnicodeArray {
    bool passAscii = false;
    // Every unit below U+0080, U+0000 included, is the one byte of the same value.
    bool asciiIdentity = false;
    // Every code is one byte (a single-byte page).
    bool singleByte = false;
    const u32* block[256];
    std::vector<std::unique_ptr<u32[]>> owned;
    // The codes once more, flat, one load per unit, for the hot loops: a single-byte page's
    // byte (oneByteCodes), a double-byte page's code (codes, above 0xFF for two bytes); 0 for a
    // unit without one, for a surrogate, and for U+0000 and any code the flat form cannot hold,
    // which the entries answer.
    std::unique_ptr<u8[]> oneByteCodes;
    std::unique_ptr<u16[]> codes;

    u32 entry(u32 u) const { return block[u >> 8][u & 0xFF]; }
    int length(u32 u) const { return int(entry(u) >> 16); }
    u32 code(u32 u) const { return entry(u) & 0xFFFF; }
};

// To-Unicode side of a double-byte page.
struct ToUnicodeArray {
    bool passAscii = false;
    // Every byte below 0x80 is a character of one byte, the unit of the same value: no pair
    // starts with one.
    bool asciiIdentity = false;
    u16 single[256] = {};             // 0: no 1-byte mapping (the byte 0 is handled by the reader)
    u8 leadHasPairs[256] = {};        // whether any 2-byte code starts with this byte
    std::unique_ptr<u16[]> pair;      // [lead << 8 | trail], 0: no mapping
    const HashConvert* map = nullptr; // the page's map, kept for the process; for longer codes
};

// To-Unicode side of a single-byte page, in the two forms the loops write.
struct SingleByteArray {
    bool passAscii = false;
    bool definesEveryByte = false;
    u16 unit[256] = {}; // 0: not defined (the byte 0 is handled by the reader), as UnicodeLookup
    // A byte's character in UTF-8: its 1-3 bytes from the low byte up, their count in the top
    // byte, 0 for a byte the page does not define (the byte 0 is U+0000, of one byte). The loops
    // store all four bytes little-endian at once and advance by the count.
    u32 utf8[256] = {};
};

// The unit of a code longer than two bytes in a to-Unicode map, 0 when it has none.
inline u16 longCodeUnit(const HashConvert* map, const u8* code, u32 length)
{
    u32 len = 0;
    const u8* v = map ? map->find(code, int(length), &len) : nullptr;
    return (v && len == 2) ? Utf16::unitAt(v) : 0;
}

class CodePageArrays {
public:
    // The from-Unicode array of a table-driven page; null for any other page.
    static const FromUnicodeArray* fromUnicode(int codePage);
    // The to-Unicode array of a double-byte page; null for any other page.
    static const ToUnicodeArray* toUnicode(int codePage);
    // The to-Unicode array of a single-byte page; null for any other page.
    static const SingleByteArray* singleByte(int codePage);
};

struct ArrayEncoder {
    const FromUnicodeArray* a;
    // The array, for the fast run; null for a lookup that has none.
    const FromUnicodeArray* arrays() const { return a; }
    bool passAscii() const { return a->passAscii; }
    // Writes the code of unit u to out (room for 2); returns its length, 0 when there is none.
    int find(u16 u, u8* out) const
    {
        const u32 e = a->entry(u);
        const int len = int(e >> 16);
        if (len == 1) {
            out[0] = u8(e);
        } else if (len == 2) {
            out[0] = u8(e >> 8);
            out[1] = u8(e);
        }
        return len;
    }
};

struct MapEncoder {
    const HashConvert* map;
    const FromUnicodeArray* arrays() const { return nullptr; }
    bool passAscii() const { return map->getPassAscii(); }
    int find(u16 u, u8* out) const
    {
        if (passAscii() && u < 0x80 && u != 0) {
            out[0] = u8(u);
            return 1;
        }
        const u8 key[2] = {u8(u), u8(u >> 8)};
        u32 len = 0;
        const u8* v = map->find(key, 2, &len);
        if (v && (len == 1 || len == 2)) {
            std::memcpy(out, v, len);
            return int(len);
        }
        if (u == 0) {
            out[0] = 0;
            return 1;
        }
        return 0;
    }
};

struct ArrayDecoder {
    const ToUnicodeArray* a;
    // The arrays, for the fast run; null for a lookup that has none.
    const ToUnicodeArray* arrays() const { return a; }
    bool hasPairs(u8 lead) const { return a->leadHasPairs[lead] != 0; }
    u16 pair(u8 lead, u8 trail) const { return a->pair[(lead << 8) | trail]; }
    u16 single(u8 b) const { return a->single[b]; }
    u16 longCode(const u8* code, u32 length) const { return longCodeUnit(a->map, code, length); }
};

struct MapDecoder {
    const HashConvert* map;
    const ToUnicodeArray* arrays() const { return nullptr; }
    bool hasPairs(u8) const { return true; }
    u16 pair(u8 lead, u8 trail) const
    {
        const u8 key[2] = {lead, trail};
        u32 len = 0;
        const u8* v = map->find(key, 2, &len);
        return (v && len == 2) ? Utf16::unitAt(v) : 0;
    }
    u16 single(u8 b) const
    {
        if (map->getPassAscii() && b < 0x80) return b;
        u32 len = 0;
        const u8* v = map->find(&b, 1, &len);
        return (v && len == 2) ? Utf16::unitAt(v) : 0;
    }
    u16 longCode(const u8* code, u32 length) const { return longCodeUnit(map, code, length); }
};

} // namespace varnock
