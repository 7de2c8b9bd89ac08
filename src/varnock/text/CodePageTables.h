#pragma once
// CodePageTables: the process-wide registry of the conversion maps of the 103 table-driven code
// pages, and the decoding of their stored texts.
//
// Every page has a from-Unicode slot (a HashConvert from UTF-16 unit to code bytes) and a
// to-Unicode slot (a UnicodeLookup for single-byte pages, a HashConvert from code bytes to unit
// for the double-byte pages 932, 936, 949, 950, 1361, 10001, 51932, 51936, 51949). A slot is
// filled on the first request for that page and direction, exactly once even when several
// threads ask at the same time, and then kept, unchanged, until the process ends.
//
// Stored text: character 0 is "x" (the rest is the table in Base64) or anything else, "c" in
// practice (the rest is Base64 of a bzip2 container holding the table). The table starts with
// two header bytes: "a" sets the map's passAscii flag (bytes 0x01-0x7F are U+0001-U+007F and not
// stored), and "d" selects the patch layout, anything else the delta layout.
//
// Delta layout: part A, 3-byte records (byte delta u8, unit delta u16 LE) up to a 0 byte delta;
// part B, 4-byte records (code delta u16 LE, unit delta u16 LE) up to a 0 code delta. Running
// byte, code and unit values start at 0 and wrap; each record yields one (code, unit) pair.
// Patch layout (only applied to from-Unicode maps): u16 units to remove up to a 0 unit; 3-byte
// (byte, unit) records up to a 0 byte; 4-byte (lead, trail, unit) records up to a 0 code; each
// record removes the unit's records and inserts unit -> code.
//
// Damaged stored data leaves a map empty or partial; it never reads outside the decoded bytes.

#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

class HashConvert;
class StringBuffer;
class UnicodeLookup;

class CodePageTables {
public:
    // Bucket counts of the maps.
    static constexpr u32 kSingleByteFromUnicodeBuckets = 269;
    static constexpr u32 kSingleByteTemporaryBuckets = 283;

    // Whether the page is one of the 103 table-driven pages, and whether it is double-byte.
    static bool isTableDriven(int codePage);
    static bool isDoubleByte(int codePage);
    // The table-driven pages in ascending order.
    static const int* tableDrivenPages(size_t* count);

    // The page's from-Unicode map, loaded on first use; null for a page that is not table-driven.
    static const HashConvert* loadFromUnicodeMap(int codePage);
    // The to-Unicode map of a single-byte page (null for others).
    static const UnicodeLookup* loadToUnicodeLookup(int codePage);
    // The to-Unicode map of a double-byte page (null for others).
    static const HashConvert* loadToUnicodeMap(int codePage);

    // Decodes one NUL-terminated stored text into map (see above); fromUnicode gives the
    // direction of the pairs. Returns false when the text yields no table or its records run past
    // the end of the data (the map then keeps what was decoded before the fault).
    static bool decodeStoredTable(const char* text, HashConvert* map, bool fromUnicode);
    // Fills lookup from a single-byte page's to-Unicode map: bytes below 0x80 are themselves
    // when the map passes ASCII, every other byte takes its 2-byte value or 0.
    static void fillUnicodeLookup(const HashConvert* map, UnicodeLookup* lookup);

    // Append the pieces of one page's stored text to out, in order; false when the page has no
    // text of its own. The named forms serve the double-byte pages.
    static bool joinStoredText(int codePage, StringBuffer& out);
    static void joinText932(StringBuffer& out) { joinStoredText(932, out); }
    static void joinText936(StringBuffer& out) { joinStoredText(936, out); }
    static void joinText949(StringBuffer& out) { joinStoredText(949, out); }
    static void joinText950(StringBuffer& out) { joinStoredText(950, out); }
    static void joinText1361(StringBuffer& out) { joinStoredText(1361, out); }
    static void joinText51932(StringBuffer& out) { joinStoredText(51932, out); }
    static void joinText51949(StringBuffer& out) { joinStoredText(51949, out); }

    // The bucket count of a double-byte page's map in one direction (0 for other pages).
    static u32 doubleByteBuckets(int codePage, bool fromUnicode);
};

} // namespace varnock
