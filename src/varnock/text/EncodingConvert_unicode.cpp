#include <varnock/text/EncodingConvert.h>
#include <varnock/text/StableInput.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/AsciiRuns.h>
#include <varnock/text/ConvertState.h>
#include <varnock/text/ConvertWriter.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/text/Utf16.h>
#include <varnock/text/Utf7.h>

#include <algorithm>
#include <cstring>

// The Unicode forms: UTF-8 through its codec, UTF-16 in both byte orders, UTF-32 and UTF-7, with
// a supplementary character kept whole and a lone surrogate or malformed sequence treated as one
// unconvertible character.
//
// UTF-8 to UTF-16LE and back have a fast run beside their careful loop, on the terms of the table
// loops (EncodingConvert_tables.cpp): blocks of ConvertWriter::kBlock characters with the room
// for their worst case taken once, ASCII many bytes at a time, the well-formed characters in
// line, and everything else (malformed UTF-8, a lone surrogate, the end of the input, a
// substitution point) left to the careful loop, which writes what it always wrote.

namespace varnock {

using namespace codepage;

namespace {

// Worst-case output per source character: a byte of UTF-8 gives at most one unit (a 4-byte
// sequence two), a unit of UTF-16 at most three bytes of UTF-8 (a pair four).
constexpr u32 kUtf16PerUtf8Byte = 2;
constexpr u32 kUtf8PerUnit = 3;
static_assert(kUtf16PerUtf8Byte * (ConvertWriter::kBlock + EncodingUtf8::kReadAhead) +
                      ConvertWriter::kSlack <=
                  ConvertWriter::kMaxRoom,
              "a UTF-8 block fits one room");
static_assert(kUtf8PerUnit * (ConvertWriter::kBlock + 1) + ConvertWriter::kSlack <=
                  ConvertWriter::kMaxRoom,
              "a UTF-16 block fits one room");

// The UTF-8 window decoder. Text that mixes two-, three- and four-byte characters defeats a
// decoder that branches on each character's length: the lengths follow no pattern the processor
// could learn. So the run decodes a window of 48 bytes at a time without such branches:
// - leads32 marks where characters start in the 64 bytes at the window (bytes that are not
//   0x80-0xBF), and the window takes its characters one start after the other, by the lowest bit
//   of the mask, not by lengths read from the text;
// - each lead byte's facts come from one table (kLeads): the length it announces (0 for C0, C1
//   and F5-FF), the range its second byte must lie in, and the bits of the value it carries;
// - a character is well formed exactly when the next start lies at its announced length (so the
//   bytes between are continuation bytes, and none is missing or extra) and its second byte lies
//   in the lead's range, which refuses overlong forms, encoded surrogates and values past
//   U+10FFFF as decodeReadAhead does. That is one test per character, and it does not fail on
//   good text; a character that fails it ends the run, for the careful path.
// Invariant: the window reads its 64 bytes only while they lie before the run's stop, and a
// character it takes starts among the first 48 and ends, at most 4 bytes on, inside the 64 it
// has marked. The last bytes of a block are decoded one character at a time as before.
struct LeadByte {
    u8 length;      // 1-4, or 0 for a byte that starts no character
    u8 secondFirst; // the second byte lies in secondFirst .. secondFirst + secondSpan
    u8 secondSpan;
    u8 shift;      // moves the character's bytes, read big-endian, to the low end
    u32 valueMask; // then keeps the bits of its value
};

struct LeadTable {
    LeadByte lead[256];
};

constexpr LeadTable makeLeadTable()
{
    LeadTable t{};
    for (u32 b = 0; b < 256; ++b) {
        LeadByte l{0, 0, 0xFF, 0, 0};
        if (b < 0x80)
            l = {1, 0, 0xFF, 24, 0x7F};
        else if (b >= 0xC2 && b <= 0xDF)
            l = {2, 0x80, 0x3F, 16, 0x1F3F};
        else if (b >= 0xE0 && b <= 0xEF)
            l = {3, u8(b == 0xE0 ? 0xA0 : 0x80), u8(b == 0xE0 || b == 0xED ? 0x1F : 0x3F), 8,
                 0x0F3F3F};
        else if (b >= 0xF0 && b <= 0xF4)
            l = {4, u8(b == 0xF0 ? 0x90 : 0x80),
                 u8(b == 0xF0   ? 0x2F
                    : b == 0xF4 ? 0x0F
                                : 0x3F),
                 0, 0x073F3F3F};
        t.lead[b] = l;
    }
    return t;
}

constexpr LeadTable kLeads = makeLeadTable();
constexpr u32 kWindow = 48;     // characters start in the first 48 bytes of a window
constexpr u32 kWindowRead = 64; // and the window marks 64

// Writes the character cp as one UTF-16LE unit or a pair at p (room for 4); returns the bytes
// that count. Both units are written, the second counting only for a supplementary character.
inline u32 putUtf16(u32 cp, u8* p)
{
    const bool pair = cp >= 0x10000;
    const u32 first = pair ? Utf16::highOf(cp) : cp;
    const u32 second = Utf16::lowOf(cp);
    p[0] = u8(first), p[1] = u8(first >> 8), p[2] = u8(second), p[3] = u8(second >> 8);
    return pair ? 4 : 2;
}

// Fast run from UTF-8 bytes i .. stop (stop + kReadAhead - 1 <= n) to UTF-16LE; stops at a
// sequence that is not well formed (or, near stop, one that decodeReadAhead does not take).
u32 utf8ToUtf16Run(const u8* data, u32 i, u32 stop, ConvertWriter& w)
{
    u8* const start =
        w.room(kUtf16PerUtf8Byte * (stop - i + EncodingUtf8::kReadAhead) + ConvertWriter::kSlack);
    u8* p = start;
    const u8* s = data + i;
    const u8* const end = data + stop;
    while (u32(end - s) >= kWindowRead) {
        const u32 ahead = AsciiRuns::mask16(s);
        if ((ahead & 0xF) == 0) {
            // ASCII ahead: the run, many bytes at a time for as long as it lasts.
            const u32 k = AsciiRuns::widen(s, u32(end - s), p);
            s += k;
            p += 2 * k;
            continue;
        }
        const u64 high = ahead | u64(AsciiRuns::mask16(s + 16)) << 16 |
                         u64(AsciiRuns::mask16(s + 32)) << 32 |
                         u64(AsciiRuns::mask16(s + 48)) << 48;
        // The window. A start in the last place stands for any start past the marked bytes: a
        // character of the window ends before it, so one running out of them fails its test.
        u64 leads = u64(AsciiRuns::leads32(s)) | u64(AsciiRuns::leads32(s + 32)) << 32 |
                    u64(1) << (kWindowRead - 1);
        if ((leads & 1) == 0) goto careful;
        u32 at = 0;
        do {
            leads &= leads - 1;
            const u32 next = u32(__builtin_ctzll(leads));
            const LeadByte l = kLeads.lead[s[at]];
            const u8* const c = s + at;
            const u32 bytes = u32(c[0]) << 24 | u32(c[1]) << 16 | u32(c[2]) << 8 | c[3];
            const u32 second = c[1];
            if (at + l.length != next || u32(second - l.secondFirst) > l.secondSpan) {
                s = c;
                goto careful;
            }
            const u32 v = (bytes >> l.shift) & l.valueMask;
            const u32 cp =
                (v & 0x7F) | ((v >> 2) & 0xFC0) | ((v >> 4) & 0x3F000) | ((v >> 6) & 0x1C0000);
            p += putUtf16(cp, p);
            at = next;
            // On while characters that are not ASCII follow within a few bytes.
        } while (at < kWindow && ((high >> at) & 0xF) != 0);
        s += at;
    }
    // The last bytes before stop, one character at a time.
    while (s < end) {
        u32 cp = 0;
        const int r = EncodingUtf8::decodeReadAhead(s, &cp);
        if (r == 0) goto careful;
        p += putUtf16(cp, p);
        s += r;
    }
careful:
    w.advance(u32(p - start));
    return u32(s - data);
}

// Fast run from UTF-16LE units i .. stop (of count) to UTF-8; stops at a lone surrogate. A pair
// that starts before stop is taken whole.
u32 utf16ToUtf8Run(const u8* data, u32 i, u32 stop, u32 count, ConvertWriter& w)
{
    u8* const start = w.room(kUtf8PerUnit * (stop - i + 1) + ConvertWriter::kSlack);
    u8* p = start;
    const u8* s = data + 2 * i;
    const u8* const end = data + 2 * stop;
    const u8* const last = data + 2 * (count - 1); // a pair starts before it
    while (s < end) {
        u32 span = RunSpans::kSpan;
        if (Utf16::unitAt(s) < 0x80) {
            const u32 k = AsciiRuns::narrow(s, u32(end - s) / 2, p);
            s += 2 * k;
            p += k;
            span = RunSpans::after(k);
        }
        for (const u8* const spanEnd = RunSpans::endOf(s, end, span, 2); s < spanEnd;) {
            const u32 u = Utf16::unitAt(s);
            if (!Utf16::isSurrogate(u)) {
                p += EncodingUtf8::encodeBmpAhead(u, p);
                s += 2;
                continue;
            }
            if (!Utf16::isHigh(u) || s >= last || !Utf16::isLow(Utf16::unitAt(s + 2))) goto careful;
            p += EncodingUtf8::encode(Utf16::combine(u, Utf16::unitAt(s + 2)), p);
            s += 4;
        }
    }
careful:
    w.advance(u32(p - start));
    return u32(s - data) / 2;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Unicode forms

bool EncodingConvert::codecToUtf16(EncodingBase* codec, const u8* data, u32 n, DataBuffer& out)
{
    Utf16OutputScope utf16Output(*this);
    if (!codec) return false;
    if (!data || n == 0) return true;
    StableInput stable(out, data, n);
    bool ok = true;
    ConvertWriter w(out, u64(n) * 2);
    const bool fastUtf8 = codec == &utf8Codec();
    ConvertState state;
    u32 i = 0;
    while (i < n) {
        if (fastUtf8) {
            const u32 stop = ConvertWriter::blockStop(i, n, EncodingUtf8::kReadAhead - 1);
            const u32 at = utf8ToUtf16Run(data, i, stop, w);
            if (at != i && at >= stop) {
                i = at;
                continue;
            }
            i = at;
        }
        // Careful path: one sequence, near the end of the input or not well formed.
        u32 cp = 0;
        int r = fastUtf8 ? EncodingUtf8::decodeInline(data + i, n - i, &cp)
                         : codec->decodeCodePoint(&state, data + i,
                                                  int(std::min<u32>(n - i, 0x7FFFFFFF)), &cp);
        if (r > 0) {
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                w.putUnit(Utf16::highOf(cp));
                w.putUnit(Utf16::lowOf(cp));
            } else {
                w.putUnit(cp);
            }
            i += u32(r);
            continue;
        }
        if (r == 0 || r < EncodingBase::kIncomplete) {
            // A codec-specific skip: -2 - r bytes, nothing written.
            u32 skip = r == 0 ? 1 : u32(-2 - r);
            i += std::max<u32>(1, std::min(skip, n - i));
            continue;
        }
        // Malformed or cut off: the error action decides what is written, the result is false.
        ok = false;
        if (m_errorAction == kActionDrop) {
            ++i;
            continue;
        }
        w.commit();
        if (codec->usesUtf8Sequences())
            i += u32(std::max(1, unconvertibleSequence(data + i, n - i, out)));
        else {
            unconvertibleByte(data + i, out);
            ++i;
        }
        w.reload();
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::codecToCodec(EncodingBase* decoder, EncodingBase* encoder, const u8* data,
                                   u32 n, DataBuffer& out)
{
    if (!decoder || !encoder) return false;
    if (!data || n == 0) return true;
    // Two stages through UTF-16, like every other route: the decoder's substitutions are kept
    // beside the intermediate text and the encoder sees whole code points.
    if (decoder == &utf8Codec()) m_fromCodePage = kUtf8;
    if (encoder == &utf8Codec()) m_toCodePage = kUtf8;
    const Sink saved = m_sink;
    DataBuffer scratch;
    enterFirstStage();
    const bool first = codecToUtf16(decoder, data, n, scratch);
    enterSecondStage();
    const bool second =
        scratch.getSize() == 0 || utf16ToCodec(encoder, scratch.getData2(), scratch.getSize(), out);
    leaveStages(out);
    const bool ok = first && second;
    m_sink = saved;
    return ok;
}

bool EncodingConvert::utf16ToCodec(EncodingBase* codec, const u8* data, u32 n, DataBuffer& out)
{
    if (!codec) return false;
    if (!data || n == 0) return true;
    StableInput stable(out, data, n);
    if (codec == &utf8Codec()) return utf16ToUnicodeForm(kUtf8, data, n, out);
    bool ok = (n & 1) == 0;
    const u32 count = n / 2;
    if (count == 0) return false;
    ConvertState state;
    for (u32 i = 0; i < count; ++i) {
        flushSubstitutions(2 * i, out);
        u32 u = Utf16::unitAt(data + 2 * i);
        int unitBytes = 2;
        if (Utf16::pairAt(data, i, count)) {
            u = Utf16::combine(u, Utf16::unitAt(data + 2 * i + 2));
            unitBytes = 4;
        }
        if (codec->encodeCodePoint(&state, u, out) < 0) {
            ok = false;
            unitNotEncodable(data + 2 * i, unitBytes, out);
        }
        i += u32(unitBytes / 2 - 1);
    }
    return ok;
}

bool EncodingConvert::utf16ToUnicodeForm(int to, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    bool ok = (n & 1) == 0;
    const u32 count = n / 2;
    if (count == 0) return false;
    const Sink saved = m_sink;
    u64 expected = n;
    switch (to) {
    case kUtf16Be:
        m_sink = Sink::Utf16Be;
        break;
    case kUtf32Le:
        m_sink = Sink::Utf32Le;
        expected = u64(n) * 2;
        break;
    case kUtf32Be:
        m_sink = Sink::Utf32Be;
        expected = u64(n) * 2;
        break;
    default:
        m_sink = Sink::Bytes;
        expected = u64(n) + n / 2;
        break;
    }
    ConvertWriter w(out, expected);
    u32 nextSub = nextSubstitutionOffset();
    u32 i = 0;
    while (i < count) {
        const u32 off = 2 * i;
        if (off >= nextSub) {
            w.commit();
            flushSubstitutions(off, out);
            w.reload();
            nextSub = nextSubstitutionOffset();
        }
        if (to == kUtf8) {
            // No substitution falls inside the run: it ends at the first unit at or past nextSub.
            const u32 stop =
                std::min({count, nextSub / 2 + (nextSub & 1), i + ConvertWriter::kBlock});
            const u32 at = utf16ToUtf8Run(data, i, stop, count, w);
            if (at != i) {
                i = at;
                continue;
            }
        }
        // Careful path: a lone surrogate, or any unit of the other forms.
        u32 u = Utf16::unitAt(data + off);
        int unitBytes = 2;
        if (Utf16::pairAt(data, i, count)) {
            u = Utf16::combine(u, Utf16::unitAt(data + off + 2));
            unitBytes = 4;
        } else if (Utf16::isSurrogate(u)) {
            // A lone surrogate is no character; it is never written as if it were one.
            ok = false;
            w.commit();
            unitNotEncodable(data + off, 2, out);
            w.reload();
            ++i;
            continue;
        }
        i += u32(unitBytes / 2);
        switch (to) {
        case kUtf8: {
            u8* p = w.room(4);
            w.advance(u32(EncodingUtf8::encode(u, p)));
            break;
        }
        case kUtf16Be:
            w.put2(data[off + 1], data[off]);
            if (unitBytes == 4) w.put2(data[off + 3], data[off + 2]);
            break;
        case kUtf32Le:
            w.put2(u8(u), u8(u >> 8));
            w.put2(u8(u >> 16), 0);
            break;
        default:
            w.put2(0, u8(u >> 16));
            w.put2(u8(u >> 8), u8(u));
            break;
        }
    }
    w.commit();
    // What stands after the last unit; the writer takes the buffer back, or its final commit
    // would cut it off again.
    flushSubstitutions(n, out);
    w.reload();
    m_sink = saved;
    return outcome(ok, w.failed());
}

bool EncodingConvert::utf16ToUtf7(const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    bool ok = (n & 1) == 0;
    const u32 count = n / 2;
    if (count == 0) return false;
    const Sink saved = m_sink;
    Utf7Encoder* savedUtf7 = m_utf7;
    Utf7Encoder encoder(false, out);
    m_utf7 = &encoder;
    m_sink = Sink::Utf7;
    // A leading byte-order mark is not part of UTF-7 text.
    u32 i = Utf16::unitAt(data) == 0xFEFF ? 1 : 0;
    while (i < count) {
        const u32 off = 2 * i;
        flushSubstitutions(off, out);
        u16 u = Utf16::unitAt(data + off);
        if (Utf16::pairAt(data, i, count)) {
            encoder.putUnit(u);
            encoder.putUnit(Utf16::unitAt(data + off + 2));
            i += 2;
        } else if (Utf16::isSurrogate(u)) {
            ok = false;
            unitNotEncodable(data + off, 2, out);
            ++i;
        } else {
            encoder.putUnit(u);
            ++i;
        }
    }
    flushSubstitutions(n, out);
    encoder.finish();
    m_sink = saved;
    m_utf7 = savedUtf7;
    return ok;
}

bool EncodingConvert::utf16CheckedToUtf16(bool bigEndian, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    bool ok = (n & 1) == 0;
    const u32 count = n / 2;
    if (count == 0) return false;
    ConvertWriter w(out, n);
    const int hi = bigEndian ? 0 : 1;
    const int lo = 1 - hi;
    u32 i = 0;
    while (i < count) {
        const u8* p = data + 2 * i;
        u32 u = u32(p[lo]) | (u32(p[hi]) << 8);
        if (!Utf16::isSurrogate(u)) {
            w.put2(u8(u), u8(u >> 8));
            ++i;
            continue;
        }
        if (Utf16::isHigh(u) && i + 1 < count) {
            u32 v = u32(p[2 + lo]) | (u32(p[2 + hi]) << 8);
            if (Utf16::isLow(v)) {
                w.putUnit(u);
                w.putUnit(v);
                i += 2;
                continue;
            }
        }
        ok = false;
        w.commit();
        // A big-endian unit goes to the handlers as it stands and is read in its own order (as
        // little-endian, action 6 would turn the lone surrogate D800 into U+00D8).
        if (bigEndian)
            substitute(p, 2, kUtf16Be, true, out);
        else
            unconvertibleUnit(p, out);
        w.reload();
        ++i;
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::utf32ToUtf16(bool bigEndian, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    // A cut-off final value is malformed input.
    bool ok = (n & 3) == 0;
    ConvertWriter w(out, n);
    for (u32 i = 0; i + 4 <= n; i += 4) {
        const u8* p = data + i;
        u32 v = bigEndian ? (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]
                          : (u32(p[3]) << 24) | (u32(p[2]) << 16) | (u32(p[1]) << 8) | p[0];
        if (v > 0x10FFFF || Utf16::isSurrogate(v)) {
            ok = false;
            w.commit();
            substitute(p, 4, m_fromCodePage, !m_secondStage, out);
            w.reload();
            continue;
        }
        if (v >= 0x10000) {
            w.putUnit(Utf16::highOf(v));
            w.putUnit(Utf16::lowOf(v));
        } else {
            w.putUnit(v);
        }
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::utf7ToUtf16(const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    DataBuffer units;
    bool ok = Utf7::decodeBytes(data, n, units);
    // The decoded units still get the surrogate check of every UTF-16 text.
    return utf16CheckedToUtf16(false, units.getData2(), units.getSize(), out) && ok;
}

} // namespace varnock
