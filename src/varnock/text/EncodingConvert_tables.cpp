#include <varnock/text/EncodingConvert.h>
#include <varnock/text/StableInput.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LittleEndian.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/AsciiRuns.h>
#include <varnock/text/ByteTableRuns.h>
#include <varnock/text/CodePageArrays.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/ConvertWriter.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/text/MultiByteForms.h>
#include <varnock/text/UnicodeLookup.h>
#include <varnock/text/Utf16.h>

#include <algorithm>
#include <cstring>
#include <vector>

// The table loops: UTF-16LE (or UTF-8) to a table-driven page and back.
//
// Design. Every loop has a fast path and a careful path. The fast path (the *Run functions below)
// converts the common characters in line: runs of ASCII many bytes at a time (AsciiRuns) on the
// pages that pass ASCII, and every other character with one array index (CodePageArrays), the
// single-byte pages straight to the UTF-8 bytes of their characters. It stops at the first
// character it does not handle: an undefined or unencodable code, a surrogate, malformed UTF-8,
// the last bytes of the input, a substitution point, the end of its block. The careful path then
// converts that one character exactly as a loop without a fast path would, through the checked
// writer and the error handlers, and the fast path resumes after it.
//
// On the pages whose ASCII is not their own (EBCDIC) there are no runs of bytes that stand for
// themselves; there the fast path first takes chunks of 16 or 32 characters through
// ByteTableRuns (shuffles over the page's 256-entry table, where the processor has AVX2) and
// looks up one by one only the bytes that stopped a chunk.
//
// Invariants of the fast path:
// - Writes: a run works on a block of at most kBlock source characters. Before the block it takes
//   room for the block's worst-case output from the writer (ConvertWriter::room, the one bound
//   check of the block) and then writes through a raw cursor. The worst cases are named below.
// - Reads: a run reads only before its stop, and beyond it only what the run's own rule allows:
//   the trail byte of a pair that starts before it, the bytes of a UTF-8 sequence that starts
//   before it. So a double-byte run stops kPairReadAhead bytes before the end of the input at
//   the latest, a UTF-8 run kReadAhead - 1 bytes before (ConvertWriter::blockStop), and the
//   careful path reads the last bytes with the checks of its own readers.
// - The arrays are read through locals: a byte written through the cursor might, as far as the
//   compiler knows, change them, and it would load them again for every character.
// - A run writes exactly what the careful path would write for the characters it takes, so where
//   a run stops changes nothing in the output.

namespace varnock {

using namespace codepage;

namespace {

constexpr u32 kBlock = ConvertWriter::kBlock;
constexpr u32 kSlack = ConvertWriter::kSlack;
// Worst-case output bytes per source byte (or unit): a single-byte or double-byte page writes at
// most 3 bytes of UTF-8 and 2 of UTF-16 per byte; a page's code is at most 2 bytes per unit of
// UTF-16 and per byte of UTF-8.
constexpr u32 kUtf8PerCodeByte = 3;
constexpr u32 kUtf16PerCodeByte = 2;
constexpr u32 kCodePerSourceByte = 2;
// A double-byte run stops one byte before its block ends or the input does, so that the trail of
// a pair is always there to read; a UTF-8 run stops kReadAhead - 1 bytes before, for the same
// reason.
constexpr u32 kPairReadAhead = 1;
// A chunk of 16 ASCII-passing characters with at most this many others is written as ASCII and
// the others put in after; a chunk with more has every character looked up.
constexpr u32 kFewOthers = 2;
static_assert(kUtf8PerCodeByte * (kBlock + kPairReadAhead) + kSlack <= ConvertWriter::kMaxRoom,
              "a double-byte block fits one room");
static_assert(kCodePerSourceByte * (kBlock + EncodingUtf8::kReadAhead) + kSlack <=
                  ConvertWriter::kMaxRoom,
              "a UTF-8 block fits one room");

bool lookupPassesAscii(const u16* table)
{
    for (u32 b = 1; b < 0x80; ++b)
        if (table[b] != b) return false;
    return true;
}

bool lookupDefinesEveryByte(const u16* table)
{
    for (u32 b = 1; b < 0x100; ++b)
        if (table[b] == 0) return false;
    return true;
}

// Writes one BMP unit at p as UTF-16LE or UTF-8; returns the bytes written (at most 3).
template <bool ToUtf8> inline u32 putUnitAt(u32 u, u8* p)
{
    if (!ToUtf8) {
        writeLe16(p, u16(u));
        return 2;
    }
    // The branches of encode, not the masks of encodeBmpAhead: a page's text is mostly of one
    // script, whose lengths the branches predict.
    return u32(EncodingUtf8::encode(u, p));
}

// ASCII at s (end - s bytes) as UTF-16LE or UTF-8 at p; returns the bytes taken.
template <bool ToUtf8> inline u32 asciiRunAt(const u8* s, const u8* end, u8* p)
{
    return ToUtf8 ? AsciiRuns::copy(s, u32(end - s), p) : AsciiRuns::widen(s, u32(end - s), p);
}

// Fast run of a single-byte page to UTF-8: bytes i .. stop through the page's UTF-8 codes. On a
// page whose ASCII is not its own (EBCDIC), latin1 (the character of each byte in U+0001-U+00FF,
// else 0) lets ByteTableRuns take chunks of 32 where the processor can; null elsewhere. Returns
// where it stopped: stop, or an undefined byte.
u32 singleByteToUtf8Run(const u32* utf8, bool passAscii, const u8* latin1, const u8* data, u32 i,
                        u32 stop, ConvertWriter& w)
{
    u8* const start = w.room(kUtf8PerCodeByte * (stop - i) + kSlack);
    u8* p = start;
    const u8* s = data + i;
    const u8* const end = data + stop;
    while (s < end) {
        // Without ASCII runs the whole block is one span.
        u32 span = passAscii ? RunSpans::kSpan : kBlock;
        if (*s < 0x80 && passAscii) {
            const u32 k = AsciiRuns::copy(s, u32(end - s), p);
            s += k;
            p += k;
            span = RunSpans::after(k);
        } else if (latin1) {
            // Chunks of 32, then the bytes that stopped them one by one.
            u32 written = 0;
            s += ByteTableRuns::pageToUtf8(latin1, s, u32(end - s), p, &written);
            p += written;
            span = RunSpans::kSpan;
        }
        const u8* const spanEnd = RunSpans::endOf(s, end, span);
        // Four bytes at a time while none is undefined, then one by one.
        for (; spanEnd - s >= 4; s += 4) {
            const u32 c0 = utf8[s[0]], c1 = utf8[s[1]], c2 = utf8[s[2]], c3 = utf8[s[3]];
            if (!c0 || !c1 || !c2 || !c3) break;
            writeLe32(p, c0);
            p += c0 >> 24;
            writeLe32(p, c1);
            p += c1 >> 24;
            writeLe32(p, c2);
            p += c2 >> 24;
            writeLe32(p, c3);
            p += c3 >> 24;
        }
        for (; s < spanEnd; ++s) {
            const u32 code = utf8[*s];
            if (code == 0) goto undefined;
            writeLe32(p, code);
            p += code >> 24;
        }
    }
undefined:
    w.advance(u32(p - start));
    return u32(s - data);
}

// Fast run of a single-byte page to UTF-16LE: bytes i .. stop through the page's units. Every
// byte is one unit, so a chunk of 16 bytes is 32 bytes of output wherever its characters stand:
// on the pages that pass ASCII a chunk with at most kFewOthers other bytes is widened whole and
// those put in after; any other chunk has every byte looked up and is checked for undefined
// bytes once (not at all on a page that defines every byte). With Chunks (a page whose ASCII is
// not its own, EBCDIC, where the processor can) ByteTableRuns takes chunks of 32 first through
// latin1 (as for singleByteToUtf8Run). Returns where it stopped: stop, or an undefined byte.
template <bool Chunks>
u32 singleByteToUtf16Run(const u16* units, bool passAscii, bool definesEveryByte, const u8* latin1,
                         const u8* data, u32 i, u32 stop, ConvertWriter& w)
{
    u8* const start = w.room(kUtf16PerCodeByte * (stop - i) + kSlack);
    u8* p = start;
    const u8* s = data + i;
    const u8* const end = data + stop;
    for (; end - s >= 16; s += 16, p += 32) {
        if (Chunks) {
            // Chunks of 32, then the one that stopped them below.
            const u32 k = ByteTableRuns::pageToUtf16(latin1, s, u32(end - s), p);
            s += k, p += 2 * k;
            if (end - s < 16) break;
        }
        if (passAscii) {
            u32 mask = AsciiRuns::widen16(s, p);
            if (u32(__builtin_popcount(mask)) <= kFewOthers) {
                for (; mask; mask &= mask - 1) {
                    const u32 k = u32(__builtin_ctz(mask));
                    const u16 u = units[s[k]];
                    if (u == 0) {
                        s += k, p += 2 * k;
                        goto undefined;
                    }
                    writeLe16(p + 2 * k, u);
                }
                continue;
            }
        }
        if (definesEveryByte) {
            for (u32 k = 0; k < 16; ++k)
                writeLe16(p + 2 * k, units[s[k]]);
            continue;
        }
        u32 undefinedMask = 0;
        for (u32 k = 0; k < 16; ++k) {
            const u16 u = units[s[k]];
            writeLe16(p + 2 * k, u);
            undefinedMask |= u32(u == 0 && s[k] != 0) << k;
        }
        if (undefinedMask) {
            const u32 k = u32(__builtin_ctz(undefinedMask));
            s += k, p += 2 * k;
            goto undefined;
        }
    }
    for (; s < end; ++s, p += 2) {
        const u16 u = units[*s];
        if (u == 0 && *s != 0) break;
        writeLe16(p, u);
    }
undefined:
    w.advance(u32(p - start));
    return u32(s - data);
}

// Fast run of a double-byte page: codes that start at i .. stop (stop + kPairReadAhead <= n), 1-
// and 2-byte codes the arrays define. Returns where it stopped: at or past stop, or a code for
// the careful reader (undefined, longer, or the byte 0 of a page without ASCII runs).
template <bool ToUtf8>
u32 doubleByteRun(const ToUnicodeArray& a, const u8* data, u32 i, u32 stop, ConvertWriter& w)
{
    const u32 perByte = ToUtf8 ? kUtf8PerCodeByte : kUtf16PerCodeByte;
    u8* const start = w.room(perByte * (stop - i + kPairReadAhead) + kSlack);
    u8* p = start;
    const u8* s = data + i;
    const u8* const end = data + stop;
    const bool asciiRuns = a.asciiIdentity;
    const u8* const leadHasPairs = a.leadHasPairs;
    const u16* const pairs = a.pair.get();
    const u16* const singles = a.single;
    while (s < end) {
        u32 span = RunSpans::kSpan;
        if (*s < 0x80 && asciiRuns) {
            const u32 k = asciiRunAt<ToUtf8>(s, end, p);
            s += k;
            p += ToUtf8 ? k : 2 * k;
            span = RunSpans::after(k);
        }
        for (const u8* const spanEnd = RunSpans::endOf(s, end, span); s < spanEnd;) {
            const u8 b = *s;
            u16 u;
            if (leadHasPairs[b] && (u = pairs[(b << 8) | s[1]]) != 0) {
                s += 2;
            } else if ((u = singles[b]) != 0) {
                ++s;
            } else {
                goto careful;
            }
            p += putUnitAt<ToUtf8>(u, p);
        }
    }
careful:
    w.advance(u32(p - start));
    return u32(s - data);
}

// Fast run from UTF-16LE units i .. stop to a page; stops at a surrogate or a unit the page
// cannot encode.
template <class Lookup>
u32 encodeRun(const Lookup& lookup, bool asciiRuns, const u8* data, u32 i, u32 stop,
              ConvertWriter& w)
{
    u8* const start = w.room(kCodePerSourceByte * (stop - i));
    u8* p = start;
    const u8* s = data + 2 * i;
    const u8* const end = data + 2 * stop;
    while (s < end) {
        u32 span = RunSpans::kSpan;
        if (Utf16::unitAt(s) < 0x80 && asciiRuns) {
            const u32 k = AsciiRuns::narrow(s, u32(end - s) / 2, p);
            s += 2 * k;
            p += k;
            span = RunSpans::after(k);
        }
        for (const u8* const spanEnd = RunSpans::endOf(s, end, span, 2); s < spanEnd; s += 2) {
            const u16 u = Utf16::unitAt(s);
            const int len = Utf16::isSurrogate(u) ? 0 : lookup.find(u, p);
            if (len == 0) goto careful;
            p += len;
        }
    }
careful:
    w.advance(u32(p - start));
    return u32(s - data) / 2;
}

// Fast run from UTF-16LE units i .. stop to a single-byte page. Every unit is one byte, so a
// chunk of 16 units is 16 bytes of output wherever its characters stand, on the terms of
// singleByteToUtf16Run: narrowed whole where ASCII is its own code and few units are not ASCII,
// else every unit looked up in the flat codes and the chunk checked once. Stops at a unit the
// flat codes do not answer (a surrogate, a unit without a code, U+0000). With Chunks (where ASCII
// is not its own code, EBCDIC, and the processor can) ByteTableRuns takes chunks of 32 units below
// U+0100 first.
template <bool Chunks>
u32 singleByteEncodeRun(const FromUnicodeArray& a, bool asciiRuns, const u8* data, u32 i, u32 stop,
                        ConvertWriter& w)
{
    u8* const start = w.room(stop - i + kSlack);
    u8* p = start;
    const u8* s = data + 2 * i;
    const u8* const end = data + 2 * stop;
    const u8* const codes = a.oneByteCodes.get();
    for (; end - s >= 32; s += 32, p += 16) {
        if (Chunks) {
            // Chunks of 32, then the one that stopped them below.
            const u32 k = ByteTableRuns::utf16ToPage(codes, s, u32(end - s) / 2, p);
            s += 2 * k, p += k;
            if (end - s < 32) break;
        }
        if (asciiRuns) {
            u32 mask = AsciiRuns::narrow16(s, p);
            if (u32(__builtin_popcount(mask)) <= kFewOthers) {
                for (; mask; mask &= mask - 1) {
                    const u32 k = u32(__builtin_ctz(mask));
                    const u8 c = codes[Utf16::unitAt(s + 2 * k)];
                    if (c == 0) {
                        s += 2 * k, p += k;
                        goto careful;
                    }
                    p[k] = c;
                }
                continue;
            }
        }
        u32 missing = 0;
        for (u32 k = 0; k < 16; ++k) {
            const u8 c = codes[Utf16::unitAt(s + 2 * k)];
            p[k] = c;
            missing |= ((u32(c) - 1) >> 31) << k; // 1 where c is 0, in arithmetic
        }
        if (missing) {
            const u32 k = u32(__builtin_ctz(missing));
            s += 2 * k, p += k;
            goto careful;
        }
    }
    for (; s < end; s += 2, ++p) {
        const u8 c = codes[Utf16::unitAt(s)];
        if (c == 0) break;
        *p = c;
    }
careful:
    w.advance(u32(p - start));
    return u32(s - data) / 2;
}

// Fast run from UTF-8 bytes i .. stop (stop + kReadAhead - 1 <= n) to a page; stops at a
// sequence for the careful reader (malformed, or 4 bytes, which no page encodes) or a character
// the page cannot encode.
u32 utf8ToPageRun(const FromUnicodeArray& a, const u8* data, u32 i, u32 stop, ConvertWriter& w)
{
    const bool passAscii = a.passAscii;
    const u8* const oneByteCodes = a.oneByteCodes.get();
    const u16* const codes = a.codes.get();
    u8* const start = w.room(kCodePerSourceByte * (stop - i + EncodingUtf8::kReadAhead) + kSlack);
    u8* p = start;
    const u8* s = data + i;
    const u8* const end = data + stop;
    // A page whose ASCII is not its own (EBCDIC) takes chunks of 16 of ASCII and U+0080-U+00FF
    // through ByteTableRuns where the processor can, then the bytes that stopped them below.
    const bool byteTableRuns = !passAscii && oneByteCodes && ByteTableRuns::available();
    while (s < end) {
        u32 span = RunSpans::kSpan;
        if (*s < 0x80 && passAscii) {
            // ASCII, NUL included, stands for itself on these pages.
            const u32 k = AsciiRuns::copy(s, u32(end - s), p);
            s += k;
            p += k;
            span = RunSpans::after(k);
        } else {
            if (byteTableRuns) {
                u32 written = 0;
                s += ByteTableRuns::utf8ToPage(oneByteCodes, s, u32(end - s), p, &written);
                p += written;
                if (s == end) break;
            }
            if (*s < 0x80 && oneByteCodes) {
                // Elsewhere (EBCDIC) a run of ASCII is looked up in a loop of its own.
                const u8* const runStart = s;
                do {
                    const u8 c = oneByteCodes[*s];
                    if (c == 0) goto careful;
                    *p++ = c;
                } while (++s < end && *s < 0x80);
                span = RunSpans::after(u32(s - runStart));
            }
        }
        for (const u8* const spanEnd = RunSpans::endOf(s, end, span); s < spanEnd;) {
            u32 cp = *s;
            int r = 1;
            if (cp >= 0x80) {
                r = EncodingUtf8::decodeReadAhead(s, &cp);
                if (r == 0 || r == 4) goto careful;
            } else if (passAscii) {
                *p++ = *s++;
                continue;
            }
            if (oneByteCodes) {
                const u8 c = oneByteCodes[cp];
                if (c == 0) goto careful;
                *p++ = c;
            } else {
                const u32 c = codes ? codes[cp] : 0;
                if (c == 0) goto careful;
                if (c > 0xFF) *p++ = u8(c >> 8);
                *p++ = u8(c);
            }
            s += r;
        }
    }
careful:
    w.advance(u32(p - start));
    return u32(s - data);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// UTF-16LE to a table-driven page

bool EncodingConvert::utf16ToCodePage(int codePage, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    StableInput stable(out, data, n);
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
    StableInput stable(out, data, n);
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
    // ASCII runs are narrowed without lookups where every unit below U+0080 is its own byte.
    u8 zero[2] = {1, 1};
    const bool asciiRuns = lookup.passAscii() && lookup.find(0, zero) == 1 && zero[0] == 0;
    // Where ASCII is not its own code (EBCDIC), the chunks of ByteTableRuns come first.
    const bool chunks = !asciiRuns && ByteTableRuns::available();
    ConvertWriter w(out, u64(units) + 4);
    u32 nextSub = nextSubstitutionOffset();
    u32 i = 0;
    while (i < units) {
        const u32 off = 2 * i;
        if (off >= nextSub) {
            w.commit();
            flushSubstitutions(off, out);
            w.reload();
            nextSub = nextSubstitutionOffset();
        }
        // No substitution falls inside the run: it ends at the first unit at or past nextSub.
        const u32 stop = std::min({units, nextSub / 2 + (nextSub & 1), i + kBlock});
        const FromUnicodeArray* arrays = lookup.arrays();
        if (!arrays || !arrays->singleByte)
            i = encodeRun(lookup, asciiRuns, data, i, stop, w);
        else if (chunks)
            i = singleByteEncodeRun<true>(*arrays, asciiRuns, data, i, stop, w);
        else
            i = singleByteEncodeRun<false>(*arrays, asciiRuns, data, i, stop, w);
        if (i == stop) continue;
        // Careful path: a surrogate or a unit without a code.
        const u16 u = Utf16::unitAt(data + 2 * i);
        u8 code[2];
        const int len = Utf16::isSurrogate(u) ? 0 : lookup.find(u, code);
        if (len == 1 || len == 2) {
            len == 1 ? w.put1(code[0]) : w.put2(code[0], code[1]);
            ++i;
            continue;
        }
        // Unconvertible; a surrogate pair is one character (the tables hold the BMP only).
        const int unitBytes = Utf16::pairAt(data, i, units) ? 4 : 2;
        ok = false;
        w.commit();
        unitNotEncodable(data + 2 * i, unitBytes, out);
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
    StableInput stable(out, data, n);
    if (!CodePageTables::isTableDriven(codePage)) {
        fail(kTextUnsupported);
        return false;
    }
    if (CodePageTables::isDoubleByte(codePage)) {
        const ToUnicodeArray* a = CodePageArrays::toUnicode(codePage);
        if (!a) return false;
        return decodeMultiByte<false>(codePage, ArrayDecoder{a}, data, n, out);
    }
    const SingleByteArray* a = CodePageArrays::singleByte(codePage);
    if (!a) return false;
    return decodeSingleByte<false>(a->unit, a->utf8, a->passAscii, a->definesEveryByte, data, n,
                                   out);
}

bool EncodingConvert::singleByteToUtf16(const UnicodeLookup* lookup, const u8* data, u32 n,
                                        DataBuffer& out)
{
    Utf16OutputScope utf16Output(*this);
    if (!lookup) return false;
    StableInput stable(out, data, n);
    const u16* units = lookup->toUnicode;
    return decodeSingleByte<false>(units, nullptr, lookupPassesAscii(units),
                                   lookupDefinesEveryByte(units), data, n, out);
}

template <bool ToUtf8>
bool EncodingConvert::decodeSingleByte(const u16* units, const u32* utf8, bool passAscii,
                                       bool definesEveryByte, const u8* data, u32 n,
                                       DataBuffer& out)
{
    if (!data || n == 0) return true;
    bool ok = true;
    // For the chunks of ByteTableRuns on a page whose ASCII is not its own: the character of each
    // byte where it lies in U+0001-U+00FF, else 0 (U+0000 and undefined bytes included).
    u8 latin1[256] = {};
    const bool chunks = !passAscii && n >= 16 && ByteTableRuns::available();
    for (u32 b = 0; chunks && b < 256; ++b)
        latin1[b] = units[b] < 0x100 ? u8(units[b]) : 0;
    ConvertWriter w(out, ToUtf8 ? u64(n) + n / 2 + 16 : u64(n) * 2);
    u32 i = 0;
    while (i < n) {
        const u32 stop = ConvertWriter::blockStop(i, n, 0);
        if (ToUtf8)
            i = singleByteToUtf8Run(utf8, passAscii, chunks ? latin1 : nullptr, data, i, stop, w);
        else if (chunks)
            i = singleByteToUtf16Run<true>(units, passAscii, definesEveryByte, latin1, data, i,
                                           stop, w);
        else
            i = singleByteToUtf16Run<false>(units, passAscii, definesEveryByte, nullptr, data, i,
                                            stop, w);
        if (i == stop) continue;
        // Careful path: a byte the page does not define.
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
    StableInput stable(out, data, n);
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
    const ToUnicodeArray* arrays = lookup.arrays();
    ConvertWriter w(out, u64(n) * 2);
    u32 i = 0;
    while (i < n) {
        if (arrays) {
            const u32 stop = ConvertWriter::blockStop(i, n, kPairReadAhead);
            const u32 at = doubleByteRun<ToUtf8>(*arrays, data, i, stop, w);
            if (at != i && at >= stop) {
                i = at;
                continue;
            }
            i = at;
        }
        // Careful path: one code, whatever it is and wherever it stands.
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
    const SingleByteArray* a = CodePageArrays::singleByte(codePage);
    if (!a) return false;
    return decodeSingleByte<true>(a->unit, a->utf8, a->passAscii, a->definesEveryByte, data, n,
                                  out);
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
        const u32 stop = ConvertWriter::blockStop(i, n, EncodingUtf8::kReadAhead - 1);
        const u32 at = utf8ToPageRun(*a, data, i, stop, w);
        if (at != i && at >= stop) {
            i = at;
            continue;
        }
        i = at;
        // Careful path: one sequence, near the end of the input or not in line.
        if (a->passAscii && data[i] < 0x80) {
            w.put1(data[i]);
            ++i;
            continue;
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
