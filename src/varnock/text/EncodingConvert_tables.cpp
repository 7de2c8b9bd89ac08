#include <varnock/text/EncodingConvert.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/CodePageArrays.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/ConvertWriter.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/text/MultiByteForms.h>
#include <varnock/text/UnicodeLookup.h>
#include <varnock/text/Utf16.h>

#include <algorithm>
#include <vector>

// The table loops: UTF-16LE (or UTF-8) to a table-driven page and back, one array index per
// character, runs of ASCII copied without lookups on the pages that pass ASCII.

namespace varnock {

using namespace codepage;

namespace {

bool lookupPassesAscii(const UnicodeLookup* lookup)
{
    for (u32 b = 1; b < 0x80; ++b)
        if (lookup->toUnicode[b] != b) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// UTF-16LE to a table-driven page

bool EncodingConvert::utf16ToCodePage(int codePage, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    const FromUnicodeArray* a = CodePageArrays::fromUnicode(codePage);
    if (!a) {
        fail(kTextUnsupported);
        return false;
    }
    if (codePage == kIsoArabic || codePage == kWindowsArabic) {
        // The Arabic pages have no Arabic-Indic digits; they are written as the ASCII digits.
        std::vector<u8> copy(data, data + n);
        for (u32 i = 0; i + 1 < n; i += 2) {
            u16 u = Utf16::unitAt(&copy[i]);
            if ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9)) {
                copy[i] = u8('0' + (u & 0x0F));
                copy[i + 1] = 0;
            }
        }
        return encodeTable(ArrayEncoder{a}, copy.data(), n, out);
    }
    return encodeTable(ArrayEncoder{a}, data, n, out);
}

bool EncodingConvert::utf16ToTable(const HashConvert* map, const u8* data, u32 n, DataBuffer& out)
{
    if (!map) return false;
    return encodeTable(MapEncoder{map}, data, n, out);
}

template <class Lookup>
bool EncodingConvert::encodeTable(const Lookup& lookup, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    // A cut-off final unit is malformed input: ignored, and the result says so.
    bool ok = (n & 1) == 0;
    const u32 units = n / 2;
    if (units == 0) return false;
    const bool passAscii = lookup.passAscii();
    ConvertWriter w(out, u64(units) + 4);
    u32 nextSub = nextSubstitutionOffset();
    u32 i = 0;
    while (i < units) {
        u32 off = 2 * i;
        if (off >= nextSub) {
            w.commit();
            flushSubstitutions(off, out);
            w.reload();
            nextSub = nextSubstitutionOffset();
        }
        if (passAscii) {
            // ASCII run: no lookups, no substitution can fall inside it beyond nextSub.
            u32 stop = std::min(std::min(units, nextSub / 2), i + ConvertWriter::kMaxRoom);
            u8* p = w.room(stop - i);
            u8* start = p;
            while (i < stop) {
                u16 u = Utf16::unitAt(data + 2 * i);
                if (u >= 0x80 || u == 0) break;
                *p++ = u8(u);
                ++i;
            }
            w.advance(u32(p - start));
            if (i == stop) continue;
            off = 2 * i;
        }
        u16 u = Utf16::unitAt(data + off);
        u8 code[2];
        int len = Utf16::isSurrogate(u) ? 0 : lookup.find(u, code);
        if (len == 1) {
            w.put1(code[0]);
            ++i;
            continue;
        }
        if (len == 2) {
            w.put2(code[0], code[1]);
            ++i;
            continue;
        }
        // Unconvertible; a surrogate pair is one character (the tables hold the BMP only).
        int unitBytes = Utf16::pairAt(data, i, units) ? 4 : 2;
        ok = false;
        w.commit();
        unitNotEncodable(data + off, unitBytes, out);
        w.reload();
        i += u32(unitBytes / 2);
    }
    w.commit();
    return outcome(ok, w.failed());
}

// ---------------------------------------------------------------------------------------------
// A table-driven page to UTF-16LE

bool EncodingConvert::codePageToUtf16(int codePage, const u8* data, u32 n, DataBuffer& out)
{
    Utf16OutputScope utf16Output(*this);
    if (!data || n == 0) return true;
    if (!CodePageTables::isTableDriven(codePage)) {
        fail(kTextUnsupported);
        return false;
    }
    if (CodePageTables::isDoubleByte(codePage)) {
        const ToUnicodeArray* a = CodePageArrays::toUnicode(codePage);
        if (!a) return false;
        return decodeMultiByte<false>(codePage, ArrayDecoder{a}, data, n, out);
    }
    return singleByteToUtf16(CodePageTables::loadToUnicodeLookup(codePage), data, n, out);
}

bool EncodingConvert::singleByteToUtf16(const UnicodeLookup* lookup, const u8* data, u32 n,
                                        DataBuffer& out)
{
    Utf16OutputScope utf16Output(*this);
    if (!lookup) return false;
    if (!data || n == 0) return true;
    bool ok = true;
    const u16* table = lookup->toUnicode;
    ConvertWriter w(out, u64(n) * 2);
    u32 i = 0;
    while (i < n) {
        // One array index per byte; the run stops only at an undefined byte.
        const u32 stop = i + std::min(n - i, ConvertWriter::kMaxRoom / 2);
        u8* p = w.room(2 * (stop - i));
        u8* start = p;
        while (i < stop) {
            u8 b = data[i];
            u16 u = table[b];
            if (u == 0 && b != 0) break;
            p[0] = u8(u);
            p[1] = u8(u >> 8);
            p += 2;
            ++i;
        }
        w.advance(u32(p - start));
        if (i == n) break;
        if (i == stop) continue;
        ok = false;
        if (m_errorAction != kActionDrop) {
            w.commit();
            unconvertibleByte(data + i, out);
            w.reload();
        }
        ++i;
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::multiByteToUtf16(const HashConvert* map, const u8* data, u32 n,
                                       DataBuffer& out)
{
    Utf16OutputScope utf16Output(*this);
    if (!map) return false;
    return decodeMultiByte<false>(m_fromCodePage, MapDecoder{map}, data, n, out);
}

namespace {

// The code that starts at p (remaining bytes readable): its length, and in unit the character it
// stands for, 0 for a code the page does not define (the byte 0 is U+0000 and defined). The
// stored tables hold 1- and 2-byte codes only, so a pair is tried, then the byte; a longer code
// is looked up only where the page's form has one. An undefined code is one character of the
// length its form gives.
template <class Lookup>
inline u32 readCode(int codePage, const Lookup& lookup, const u8* p, u32 remaining, u16& unit,
                    bool& defined)
{
    const u8 b = p[0];
    if (remaining > 1 && lookup.hasPairs(b)) {
        unit = lookup.pair(b, p[1]);
        if (unit) {
            defined = true;
            return 2;
        }
    }
    unit = b ? lookup.single(b) : 0;
    defined = unit != 0 || b == 0;
    if (defined) return 1;
    const u32 len = MultiByteForms::codeLength(codePage, p, remaining);
    if (len > 2) {
        unit = lookup.longCode(p, len);
        defined = unit != 0;
    }
    return len;
}

} // namespace

template <bool ToUtf8, class Lookup>
bool EncodingConvert::decodeMultiByte(int codePage, const Lookup& lookup, const u8* data, u32 n,
                                      DataBuffer& out)
{
    if (!data || n == 0) return true;
    bool ok = true;
    ConvertWriter w(out, u64(n) * 2);
    u32 i = 0;
    while (i < n) {
        u16 u = 0;
        bool defined = false;
        const u32 len = readCode(codePage, lookup, data + i, n - i, u, defined);
        if (defined) {
            w.putBmp<ToUtf8>(u);
            i += len;
            continue;
        }
        ok = false;
        if (m_errorAction != kActionDrop) {
            w.commit();
            if (len == 1)
                unconvertibleByte(data + i, out);
            else
                substitute(data + i, len, m_fromCodePage, !m_secondStage, out);
            w.reload();
        }
        i += len;
    }
    w.commit();
    return outcome(ok, w.failed());
}

u32 EncodingConvert::doubleByteResumableLength(int codePage, const u8* data, u32 n)
{
    const ToUnicodeArray* a = CodePageArrays::toUnicode(codePage);
    if (!a || n == 0) return n;
    const ArrayDecoder lookup{a};
    u32 i = 0, last = 0;
    while (i < n) {
        last = i;
        u16 u = 0;
        bool defined = false;
        i += readCode(codePage, lookup, data + i, n - i, u, defined);
    }
    // The last code may be the cut-off beginning of a longer one.
    return MultiByteForms::mayContinue(codePage, lookup.hasPairs(data[last]), data + last, n - last)
               ? last
               : n;
}

// ---------------------------------------------------------------------------------------------
// One-pass routes between a table-driven page and UTF-8. They write exactly what the two stages
// through UTF-16 write: a table decodes to BMP characters only, which UTF-8 always encodes, and
// a character the target page lacks goes to the same second-stage handler with its UTF-16 form.

bool EncodingConvert::codePageToUtf8(int codePage, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    if (CodePageTables::isDoubleByte(codePage)) {
        const ToUnicodeArray* a = CodePageArrays::toUnicode(codePage);
        if (!a) return false;
        return decodeMultiByte<true>(codePage, ArrayDecoder{a}, data, n, out);
    }
    const UnicodeLookup* lookup = CodePageTables::loadToUnicodeLookup(codePage);
    if (!lookup) return false;
    const u16* table = lookup->toUnicode;
    const bool passAscii = lookupPassesAscii(lookup);
    bool ok = true;
    ConvertWriter w(out, u64(n) + n / 2 + 16);
    u32 i = 0;
    while (i < n) {
        if (passAscii) {
            // ASCII (and NUL) stand for themselves in UTF-8.
            w.copyAsciiChunks(data, n, i);
            if (i == n) break;
        }
        u8 b = data[i];
        u16 u = table[b];
        if (u != 0 || b == 0) {
            w.putBmp<true>(u);
            ++i;
            continue;
        }
        ok = false;
        if (m_errorAction != kActionDrop) {
            w.commit();
            unconvertibleByte(data + i, out);
            w.reload();
        }
        ++i;
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::utf8ToCodePage(int codePage, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    const FromUnicodeArray* a = CodePageArrays::fromUnicode(codePage);
    if (!a) {
        fail(kTextUnsupported);
        return false;
    }
    bool ok = true;
    ConvertWriter w(out, u64(n) + 16);
    u32 i = 0;
    while (i < n) {
        if (a->passAscii) {
            w.copyAsciiChunks(data, n, i);
            if (i == n) break;
            if (data[i] < 0x80) {
                w.put1(data[i]);
                ++i;
                continue;
            }
        }
        u32 cp = 0;
        int r = EncodingUtf8::decodeInline(data + i, n - i, &cp);
        if (r < 0) {
            ok = false;
            if (m_errorAction == kActionDrop) {
                ++i;
                continue;
            }
            w.commit();
            i += u32(std::max(1, unconvertibleSequence(data + i, n - i, out)));
            w.reload();
            continue;
        }
        i += u32(r);
        const u32 e = cp < 0x10000 ? a->entry(cp) : 0;
        if ((e >> 16) == 1) {
            w.put1(u8(e));
            continue;
        }
        if ((e >> 16) == 2) {
            w.put2(u8(e >> 8), u8(e));
            continue;
        }
        ok = false;
        u8 units[4];
        int unitBytes = 2;
        if (cp >= 0x10000) {
            const u32 hi = Utf16::highOf(cp), lo = Utf16::lowOf(cp);
            units[0] = u8(hi), units[1] = u8(hi >> 8), units[2] = u8(lo), units[3] = u8(lo >> 8);
            unitBytes = 4;
        } else {
            units[0] = u8(cp), units[1] = u8(cp >> 8);
        }
        w.commit();
        m_secondStage = 1;
        unitNotEncodable(units, unitBytes, out);
        m_secondStage = 0;
        w.reload();
    }
    w.commit();
    return outcome(ok, w.failed());
}

} // namespace varnock
