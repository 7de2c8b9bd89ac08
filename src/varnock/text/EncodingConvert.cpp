/*
 * Converts text between code pages by choosing a route for each pair and handing the bytes to the
 * matching decode and encode loops. Charset names are resolved to page numbers first, then
 * ISO-2022 sources and targets branch off, and what remains goes through Unicode, either directly
 * or in two stages with UTF-16LE in between. The stages share member state: the sink, the
 * substitution list and the stage flags must be switched in order around each loop. The failure
 * text is shared as well and keeps the first reason recorded during a conversion.
 */
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/StableInput.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/Charset.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/EncodingUtf8.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace varnock {

using namespace codepage;

namespace {

bool isIso2022(int cp)
{
    return isIso2022Jp(cp) || cp == kIso2022Kr;
}

bool isUnicodeForm(int cp)
{
    return cp == kUtf16Le || cp == kUtf16Be || cp == kUtf7 || cp == kUtf8 || cp == kUtf32Le ||
           cp == kUtf32Be;
}

// Mac Arabic keeps right-to-left forms of spaces, digits and punctuation in its upper half. Runs
// of them are stored in visual order; reversing such runs and folding the forms to ASCII gives
// the logical text the table expects.
bool isMacArabicRtlForm(u8 b)
{
    return b == 0x81 || b == 0x8C || b == 0x93 || b == 0x98 || b == 0x9B ||
           (b >= 0xA0 && b <= 0xA4) || (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) ||
           (b >= 0xBC && b <= 0xBE) || b == 0xC0 || (b >= 0xDB && b <= 0xDF) ||
           (b >= 0xFB && b <= 0xFD);
}

// Works in place in two passes. Reversal has to come first, because folding turns the forms into
// ASCII and the runs could no longer be recognised. For example, B1 B2 B3 is reversed to B3 B2 B1
// and then folded to 33 32 31, the digits "321".
void rewriteMacArabic(u8* p, u32 n)
{
    u32 i = 0;
    while (i < n) {
        if (!isMacArabicRtlForm(p[i])) {
            ++i;
            continue;
        }
        u32 j = i;
        while (j < n && isMacArabicRtlForm(p[j]))
            ++j;
        if (j - i >= 2) std::reverse(p + i, p + j);
        i = j;
    }
    for (u32 k = 0; k < n; ++k) {
        u8 b = p[k];
        bool lower = (b >= 0xB0 && b <= 0xB9) ||
                     (b >= 0xA0 && b <= 0xAF && b != 0xA5 && b != 0xAC) || b == 0xBA || b == 0xBC ||
                     b == 0xBD || b == 0xBE || (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD);
        // Forms outside this set, such as 0x8C or 0xC0, take part in the reversal but keep their
        // value.
        if (lower)
            p[k] = u8(b - 0x80);
        else if (b == 0x81)
            p[k] = 0xA0;
    }
}

} // namespace

const char EncodingConvert::kTextUnsupported[] = "Unsupported code page";
const char EncodingConvert::kTextUnknownName[] = "Unknown charset name";
const char EncodingConvert::kTextUnconvertible[] = "Some characters could not be converted";
const char EncodingConvert::kTextNoMemory[] = "Out of memory while converting";

EncodingConvert::EncodingConvert() = default;

EncodingConvert::~EncodingConvert() = default;

void EncodingConvert::setDefaultBytes(const u8* bytes, int n)
{
    // The count is cleared first, so a null pointer or a length below 1 removes the earlier
    // default. Longer input is cut to kMaxDefaultBytes.
    m_defaultByteCount = 0;
    if (!bytes || n < 1) return;
    m_defaultByteCount = std::min(n, kMaxDefaultBytes);
    std::memcpy(m_defaultBytes, bytes, size_t(m_defaultByteCount));
}

bool EncodingConvert::isSupportedCodePage(int codePage)
{
    if (isUnicodeForm(codePage) || CodePageTables::isTableDriven(codePage)) return true;
    return isIso2022(codePage);
}

bool EncodingConvert::lastFailureIsUnconvertible() const
{
    // Compares addresses, not characters, so the failure text must be set from the shared constant
    // and not from an equal literal.
    return m_failureText == kTextUnconvertible;
}

void EncodingConvert::fail(const char* text)
{
    // The first reason stays. A specific cause recorded deep in a loop is therefore not replaced
    // by the general one its caller adds later.
    if (!*m_failureText) m_failureText = text;
}

bool EncodingConvert::outcome(bool ok, bool outOfMemory)
{
    // Running out of memory turns even a successful result into a failure.
    if (!outOfMemory) return ok;
    fail(kTextNoMemory);
    return false;
}
void EncodingConvert::enterFirstStage()
{
    // Entries left from an earlier run would otherwise be placed into this run's output.
    m_substitutions.clear();
    m_sink = Sink::Intermediate;
    m_markUnconvertible = 1;
    m_secondStage = 0;
}

void EncodingConvert::enterSecondStage()
{
    m_sink = Sink::Bytes;
    m_markUnconvertible = 0;
    m_secondStage = 1;
}

void EncodingConvert::leaveStages(DataBuffer& out)
{
    // Flushing has to precede the clear, which would drop substitutions still waiting at the end
    // of the text.
    flushSubstitutions(SubstitutionList::kNone, out);
    m_secondStage = 0;
    m_substitutions.clear();
}

// ---------------------------------------------------------------------------------------------
// Entry points

bool EncodingConvert::convert(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    m_failureText = "";
    StableInput stable(out, data, n);
    // This copy comes before the support check and checks nothing: equal pages succeed even when
    // unsupported, malformed bytes pass through, and a byte-order mark is kept.
    if (to == 0 || to == from) {
        if (data && n && !out.append(data, n)) {
            fail(kTextNoMemory);
            return false;
        }
        return true;
    }
    if (!isSupportedCodePage(from) || !isSupportedCodePage(to)) {
        fail(kTextUnsupported);
        return false;
    }
    std::vector<u8> arabic;
    if (from == kMacArabic && data && n) {
        // The rewrite is done on a copy, leaving the caller's bytes unchanged. The vector is
        // declared outside this block because data points into it until the conversion ends.
        arabic.assign(data, data + n);
        rewriteMacArabic(arabic.data(), n);
        data = arabic.data();
    }
    // The source is tested before the target, so a conversion between two ISO-2022 pages takes
    // this path.
    if (isIso2022(from)) return convertIso2022Source(from, to, data, n, out);
    m_secondStage = 0;
    m_fromCodePage = from;
    m_toCodePage = to;
    if (isIso2022(to)) return convertIso2022Target(from, to, data, n, out);
    bool ok = convertViaUnicode(from, to, data, n, out);
    // Takes effect only if no more specific reason was recorded on the way.
    if (!ok) fail(kTextUnconvertible);
    return ok;
}

bool EncodingConvert::convertFromAnsi(int to, const u8* data, u32 n, DataBuffer& out)
{
    return convert(ansiCodePage(), to, data, n, out);
}

bool EncodingConvert::convertToAnsi(int from, const u8* data, u32 n, DataBuffer& out)
{
    return convert(from, ansiCodePage(), data, n, out);
}

bool EncodingConvert::convertCharsets(const char* fromCharset, const char* toCharset,
                                      const u8* data, u32 n, DataBuffer& out)
{
    m_secondStage = 0;
    int from = Charset::nameToCodePage(fromCharset);
    int to = Charset::nameToCodePage(toCharset);
    // An unresolved name must stop here, since convert reads a target of 0 as a request to copy
    // the bytes unchanged.
    if (from == 0 || to == 0) {
        // Assigned directly because convert has not yet reset the text, and fail would keep a
        // reason left from an earlier call.
        m_failureText = kTextUnknownName;
        return false;
    }
    return convert(from, to, data, n, out);
}

bool EncodingConvert::convertFromCharset(const char* fromCharset, int to, const u8* data, u32 n,
                                         DataBuffer& out)
{
    m_secondStage = 0;
    int from = Charset::nameToCodePage(fromCharset);
    if (from == 0) {
        m_failureText = kTextUnknownName;
        return false;
    }
    return convert(from, to, data, n, out);
}

bool EncodingConvert::convertToCharset(int from, const char* toCharset, const u8* data, u32 n,
                                       DataBuffer& out)
{
    m_secondStage = 0;
    int to = Charset::nameToCodePage(toCharset);
    if (to == 0) {
        m_failureText = kTextUnknownName;
        return false;
    }
    return convert(from, to, data, n, out);
}
bool EncodingConvert::convertViaUnicode(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    StableInput stable(out, data, n);
    if (!isUnicodeForm(from) && !CodePageTables::isTableDriven(from)) {
        fail(kTextUnsupported);
        return false;
    }
    if (!isUnicodeForm(to) && !CodePageTables::isTableDriven(to)) {
        fail(kTextUnsupported);
        return false;
    }
    // Byte-order marks: UTF-8's is dropped; UTF-16's is dropped and decides the byte order.
    if (from == kUtf8 && n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        n -= 3;
    } else if ((from == kUtf16Le || from == kUtf16Be) && n >= 2) {
        // The mark overrides the caller's byte order: data announced as UTF-16LE that starts with
        // FE FF is read as big-endian.
        if (data[0] == 0xFE && data[1] == 0xFF) {
            from = kUtf16Be;
            data += 2;
            n -= 2;
        } else if (data[0] == 0xFF && data[1] == 0xFE) {
            from = kUtf16Le;
            data += 2;
            n -= 2;
        }
    }
    // Input that was nothing but a mark succeeds with no output.
    if (n == 0) return true;
    // Tested again because the mark may have changed the source. UTF-16LE with an FE FF mark going
    // to UTF-16BE is now a plain copy without the mark.
    if (from == to) return out.append(data, n) || (fail(kTextNoMemory), false);
    // Stored again for the same reason: the values set by convert may name the wrong byte order.
    m_fromCodePage = from;
    m_toCodePage = to;
    return routeViaUnicode(from, to, data, n, out);
}

bool EncodingConvert::routeViaUnicode(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    // Every route below sets the sink for its own loops, so the caller's value is put back at the
    // end.
    const Sink saved = m_sink;
    bool ok;
    if (from == kUtf16Le) {
        m_sink = Sink::Bytes;
        ok = encodeFromUtf16(to, data, n, out);
    } else if (to == kUtf16Le) {
        m_sink = Sink::Utf16Le;
        ok = decodeToUtf16(from, data, n, out);
    } else if (to == kUtf8 && CodePageTables::isTableDriven(from)) {
        m_sink = Sink::Bytes;
        ok = codePageToUtf8(from, data, n, out);
    } else if (from == kUtf8 && CodePageTables::isTableDriven(to) && to != kIsoArabic &&
               to != kWindowsArabic) {
        m_sink = Sink::Bytes;
        ok = utf8ToCodePage(to, data, n, out);
    } else {
        // Two stages through UTF-16LE. Substitutions of the decode stage are recorded beside the
        // intermediate text and put into the output by the encode stage at their place.
        DataBuffer scratch;
        // Reserves two bytes per source byte plus four, so 1000 bytes reserve 2004. The sum is
        // checked in 64 bits because it could wrap in 32, and larger input skips the reservation.
        if (u64(n) * 2 + 4 <= 0xFFFFFFFFu) scratch.ensureCapacity(n * 2 + 4);
        enterFirstStage();
        const bool first = decodeToUtf16(from, data, n, scratch);
        enterSecondStage();
        // Runs even if decoding reported a failure, so the text that was decoded still reaches the
        // output. The result is true only when both stages succeed.
        const bool second = encodeFromUtf16(to, scratch.getData2(), scratch.getSize(), out);
        leaveStages(out);
        ok = first && second;
    }
    m_sink = saved;
    return ok;
}

bool EncodingConvert::decodeToUtf16(int from, const u8* data, u32 n, DataBuffer& out)
{
    switch (from) {
    case kUtf16Le:
        return utf16CheckedToUtf16(false, data, n, out);
    case kUtf16Be:
        return utf16CheckedToUtf16(true, data, n, out);
    case kUtf8:
        return codecToUtf16(&utf8Codec(), data, n, out);
    case kUtf32Le:
        return utf32ToUtf16(false, data, n, out);
    case kUtf32Be:
        return utf32ToUtf16(true, data, n, out);
    case kUtf7:
        return utf7ToUtf16(data, n, out);
    default:
        return codePageToUtf16(from, data, n, out);
    }
}

bool EncodingConvert::encodeFromUtf16(int to, const u8* data, u32 n, DataBuffer& out)
{
    if (to == kUtf16Le) {
        // The caller may have chosen the byte sink, which does not match UTF-16LE output, so it is
        // swapped for this call alone.
        const Sink saved = m_sink;
        m_sink = Sink::Utf16Le;
        bool ok = utf16CheckedToUtf16(false, data, n, out);
        m_sink = saved;
        return ok;
    }
    // Has to come before the next test, which also accepts UTF-7 and would send it to the general
    // Unicode writer.
    if (to == kUtf7) return utf16ToUtf7(data, n, out);
    if (isUnicodeForm(to)) return utf16ToUnicodeForm(to, data, n, out);
    return utf16ToCodePage(to, data, n, out);
}

} // namespace varnock
