#include <varnock/text/EncodingConvert.h>

#include <varnock/platform/CodePageIds.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/Utf16.h>

// Where a text may be cut into pieces that convert one after another as the whole would: after a
// whole character, with the source in its initial state. Each rule looks only at the end of the
// data, except those of the double-byte pages, whose character boundaries can only be found from
// the start.

namespace varnock {

using namespace codepage;

namespace {

// The trailing bytes a UTF-8 lead byte announces (utf8SequenceLength's rule), 0 for others.
u32 announcedTrail(u8 b)
{
    return b >= 0xFC ? 5 : b >= 0xF8 ? 4 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
}

// UTF-8: the reader measures a sequence by the bytes its lead announces, and one that runs past
// the end of the data by the rest of the data. So a cut is safe where no lead byte before it
// announces bytes beyond it; leads lie at most 5 bytes before the bytes they announce.
u32 utf8Resumable(const u8* p, u32 n)
{
    for (u32 cut = n; cut > 0; --cut) {
        bool safe = true;
        for (u32 i = cut > 5 ? cut - 5 : 0; i < cut && safe; ++i)
            safe = i + announcedTrail(p[i]) < cut;
        if (safe) return cut;
    }
    return 0;
}

// UTF-16: whole units, and not between the two halves of a pair.
u32 utf16Resumable(bool bigEndian, const u8* p, u32 n)
{
    u32 m = n & ~1u;
    if (m >= 2) {
        const u8* last = p + m - 2;
        const u32 unit = bigEndian ? u32(last[0] << 8 | last[1]) : Utf16::unitAt(last);
        if (Utf16::isHigh(unit)) m -= 2;
    }
    return m;
}

bool isUtf7Base64(u8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// UTF-7: not inside a base64 run that is still open at the end (its bits run on).
u32 utf7Resumable(const u8* p, u32 n)
{
    bool inRun = false;
    u32 runStart = 0;
    for (u32 i = 0; i < n; ++i) {
        if (!inRun) {
            if (p[i] == '+') {
                inRun = true;
                runStart = i;
            }
        } else if (!isUtf7Base64(p[i])) {
            inRun = false;
        }
    }
    return inRun ? runStart : n;
}

// ISO-2022: after a line break, where the readers return to one-byte text.
u32 afterLastLineBreak(const u8* p, u32 n)
{
    for (u32 i = n; i > 0; --i)
        if (p[i - 1] == '\n' || p[i - 1] == '\r') return i;
    return 0;
}

// Mac Arabic: after an ASCII byte, which no run of right-to-left forms contains.
u32 afterLastAscii(const u8* p, u32 n)
{
    for (u32 i = n; i > 0; --i)
        if (p[i - 1] < 0x80) return i;
    return 0;
}

} // namespace

u32 EncodingConvert::resumableLength(int codePage, const u8* data, u32 n)
{
    if (!data || n == 0) return 0;
    switch (codePage) {
    case kUtf8:
        return utf8Resumable(data, n);
    case kUtf16Le:
    case kUtf16Be:
        return utf16Resumable(codePage == kUtf16Be, data, n);
    case kUtf32Le:
    case kUtf32Be:
        return n & ~3u;
    case kUtf7:
        return utf7Resumable(data, n);
    case kMacArabic:
        return afterLastAscii(data, n);
    default:
        break;
    }
    if (isIso2022Jp(codePage) || codePage == kIso2022Kr) return afterLastLineBreak(data, n);
    if (CodePageTables::isDoubleByte(codePage)) return doubleByteResumableLength(codePage, data, n);
    return n;
}

} // namespace varnock
