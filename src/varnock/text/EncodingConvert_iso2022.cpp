#include <varnock/text/EncodingConvert.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/Iso2022.h>

#include <algorithm>
#include <vector>

// The ISO-2022 routes: the 7-bit forms are carried through their double-byte pages by the
// rewriters of Iso2022.h, the table stage judging every character on the carrier page.

namespace varnock {

using namespace codepage;

bool EncodingConvert::convertIso2022Source(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    DataBuffer scratch;
    int carrier;
    if (isIso2022Jp(from)) {
        Japanese().iso2022jpToShiftJis(data, n, scratch);
        carrier = kShiftJis;
    } else {
        // The rewriter keeps only the pairs EUC-KR defines; 949 reads those alike and also reads
        // stray 8-bit text, which the 7-bit form does not have, as leniently as it can.
        Korean().iso2022krToEucKr(data, n, scratch);
        carrier = kUhc;
    }
    if (scratch.getSize() == 0) return true;
    if (to == carrier) {
        // The carrier text is the result, but it is judged like any other: a code the page does
        // not define (or the FF FF of a set that is not carried) must not pass as converted.
        DataBuffer units;
        EncodingConvert judge;
        if (judge.convert(carrier, kUtf16Le, scratch.getData2(), scratch.getSize(), units))
            return out.append(scratch.getData2(), scratch.getSize()) ||
                   (fail(kTextNoMemory), false);
        m_secondStage = 0;
        m_fromCodePage = carrier;
        m_toCodePage = to;
        const bool ok = routeViaUnicode(carrier, to, scratch.getData2(), scratch.getSize(), out);
        if (!ok) fail(kTextUnconvertible);
        return ok;
    }
    return convert(carrier, to, scratch.getData2(), scratch.getSize(), out);
}

bool EncodingConvert::convertIso2022Target(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    DataBuffer scratch;
    const bool jp = isIso2022Jp(to);
    // ISO-2022-KR carries KS C 5601 only: EUC-KR, not the extended 949, so that a character it
    // lacks meets the error action here as it would for any other target.
    const int carrier = jp ? kShiftJis : kEucKr;
    // What the error action writes into the carrier text is kept apart (a reference text, being
    // ASCII, stays in line): those bytes are not carrier text and must not merge with it.
    DataBuffer* const outerCarrier = m_carrierOut;
    SubstitutionList outerSubs = std::move(m_carrierSubstitutions);
    m_carrierSubstitutions.clear();
    m_carrierOut = &scratch;
    bool ok = convertViaUnicode(from, carrier, data, n, scratch);
    m_carrierOut = outerCarrier;
    const SubstitutionList subs = std::move(m_carrierSubstitutions);
    m_carrierSubstitutions = std::move(outerSubs);
    // Default bytes are carrier text; the alternate page's text is when that page is the carrier
    // (or the bytes are 7-bit); a character's own bytes (action 7) cannot travel in a 7-bit form.
    std::vector<Iso2022Insert> inserts;
    const bool altIsCarrier = (m_altCodePage ? m_altCodePage : carrier) == carrier;
    for (const SubstitutionList::Entry& sub : subs.entries()) {
        const u8* bytes = subs.bytesOf(sub);
        if (m_errorAction == kActionPassBytes) continue;
        if (m_errorAction == kActionAltCodePage && !altIsCarrier &&
            std::any_of(bytes, bytes + sub.length, [](u8 b) { return b >= 0x80; }))
            continue;
        inserts.push_back({sub.offset, bytes, sub.length});
    }
    if (scratch.getSize() || !inserts.empty()) {
        // The rewriter hands a character the 7-bit form cannot carry to this converter's error
        // handlers, which read the caller's source page as for any other target.
        m_fromCodePage = from;
        m_toCodePage = to;
        m_secondStage = 0;
        const Sink saved = m_sink;
        m_sink = Sink::Bytes;
        const u32 count = u32(inserts.size());
        const Iso2022Insert* ins = inserts.empty() ? nullptr : inserts.data();
        bool carried = jp ? Japanese().shiftJisToIso2022jp(scratch.getData2(), scratch.getSize(),
                                                           out, this, ins, count)
                          : Korean().eucKrToIso2022kr(scratch.getData2(), scratch.getSize(), out,
                                                      this, ins, count);
        m_sink = saved;
        ok = ok && carried;
    }
    m_fromCodePage = from;
    m_toCodePage = to;
    if (!ok) fail(kTextUnconvertible);
    return ok;
}

} // namespace varnock
