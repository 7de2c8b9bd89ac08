/*
 * Looks up single codes in the tables that CodePageTables loads: a 256-entry array for decoding
 * single-byte pages, byte-keyed hash maps for everything else. In the maps a unit is stored low
 * byte first, while a code is stored lead byte first.
 */
#include "support/CodePageLookup.h"

#include <varnock/text/CodePageTables.h>
#include <varnock/text/HashConvert.h>
#include <varnock/text/UnicodeLookup.h>

using namespace varnock;

namespace varnock_test {

u16 tableUnit(int codePage, u32 code)
{
    if (!CodePageTables::isDoubleByte(codePage)) {
        const UnicodeLookup* l = CodePageTables::loadToUnicodeLookup(codePage);
        return (l && code < 256) ? l->toUnicode[code] : 0;
    }
    const HashConvert* m = CodePageTables::loadToUnicodeMap(codePage);
    if (!m) return 0;
    if (code < 0x80 && m->getPassAscii()) return static_cast<u16>(code);
    const u8 key[2] = {static_cast<u8>(code > 0xFF ? code >> 8 : code),
                       static_cast<u8>(code & 0xFF)};
    u32 n = 0;
    const u8* v = m->find(key, code > 0xFF ? 2 : 1, &n);
    // The bytes 42 30 make the unit 0x3042; a value of another length counts as undefined.
    return (v && n == 2) ? static_cast<u16>(v[0] | v[1] << 8) : 0;
}

long tableCode(int codePage, u16 unit)
{
    const HashConvert* m = CodePageTables::loadFromUnicodeMap(codePage);
    if (!m) return -1;
    // Unit 0 does not take the ASCII shortcut, so its code has to come from the map.
    if (unit > 0 && unit < 0x80 && m->getPassAscii()) return unit;
    const u8 key[2] = {static_cast<u8>(unit & 0xFF), static_cast<u8>(unit >> 8)};
    u32 n = 0;
    const u8* v = m->find(key, 2, &n);
    if (!v) return -1;
    return n == 1 ? v[0] : v[0] * 256 + v[1];
}

} // namespace varnock_test
