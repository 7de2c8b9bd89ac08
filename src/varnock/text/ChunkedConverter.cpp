#include <varnock/text/ChunkedConverter.h>

#include <varnock/platform/CodePageIds.h>
#include <varnock/text/EncodingConvert.h>

#include <cstring>

namespace varnock {

using namespace codepage;

namespace {

constexpr u8 kIso2022KrDesignator[] = {0x1B, '$', ')', 'C'};

// What goes before a later piece so that the engine treats it as the middle of the text: the
// byte-order mark it would take off the start of a conversion from the page, and for a UTF-7
// target, which drops a leading U+FEFF, one U+FEFF more in the source's form.
DataBuffer lead(int fromCodePage, int toCodePage)
{
    static const u8 kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
    static const u8 kLeMark[] = {0xFF, 0xFE};
    static const u8 kBeMark[] = {0xFE, 0xFF};
    static const u8 kUtf32LeMark[] = {0xFF, 0xFE, 0, 0};
    static const u8 kUtf32BeMark[] = {0, 0, 0xFE, 0xFF};
    const u8* mark = nullptr;
    u32 size = 0;
    bool stripped = true;
    switch (fromCodePage) {
    case kUtf8:
        mark = kUtf8Mark, size = sizeof kUtf8Mark;
        break;
    case kUtf16Le:
        mark = kLeMark, size = sizeof kLeMark;
        break;
    case kUtf16Be:
        mark = kBeMark, size = sizeof kBeMark;
        break;
    case kUtf32Le:
        mark = kUtf32LeMark, size = sizeof kUtf32LeMark, stripped = false;
        break;
    case kUtf32Be:
        mark = kUtf32BeMark, size = sizeof kUtf32BeMark, stripped = false;
        break;
    default:
        break;
    }
    DataBuffer out;
    if (!mark) return out;
    if (stripped) out.append(mark, size);
    if (toCodePage == kUtf7) out.append(mark, size);
    return out;
}

} // namespace

ChunkedConverter::ChunkedConverter(EncodingConvert& converter, int fromCodePage, int toCodePage)
    : m_converter(converter), m_from(fromCodePage), m_to(toCodePage), m_readAs(fromCodePage)
{
}

bool ChunkedConverter::convert(const u8* data, u32 n, bool last, DataBuffer& out)
{
    if (data && n && !m_pending.append(data, n)) return false;
    const u32 total = m_pending.getSize();
    if (!m_started && (m_from == kUtf16Le || m_from == kUtf16Be)) {
        // The text's own mark decides its byte order, for every piece.
        if (total < 2 && !last) return true;
        const u8* p = m_pending.getData2();
        if (total >= 2 && p[0] == 0xFE && p[1] == 0xFF) m_readAs = kUtf16Be;
        if (total >= 2 && p[0] == 0xFF && p[1] == 0xFE) m_readAs = kUtf16Le;
    }
    const u32 ready =
        last ? total : EncodingConvert::resumableLength(m_readAs, m_pending.getData2(), total);
    if (ready == 0) return true;

    // A copy (no target, or the source itself) takes off no mark.
    const bool copies = m_to == 0 || m_to == m_from;
    DataBuffer piece = m_started && !copies ? lead(m_readAs, m_to) : DataBuffer();
    piece.append(m_pending.getData2(), ready);
    m_pending.removeHead(ready);

    DataBuffer converted;
    const bool ok = m_converter.convert(m_from, m_to, piece.getData2(), piece.getSize(), converted);
    u32 skip = 0;
    if (m_started && m_to == kIso2022Kr && converted.getSize() >= sizeof kIso2022KrDesignator &&
        std::memcmp(converted.getData2(), kIso2022KrDesignator, sizeof kIso2022KrDesignator) == 0)
        skip = sizeof kIso2022KrDesignator;
    out.append(converted.getData2() + skip, converted.getSize() - skip);
    m_started = true;
    return ok;
}

} // namespace varnock
