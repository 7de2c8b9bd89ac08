// Script counts decide a candidate page; the page's maps then confirm that every unit has a code
// there that reads back as the same unit. A unit without one would be lost or replaced on
// sending: such a text goes out as UTF-8 instead.
#include <varnock/text/UnicodeInfo.h>

#include <varnock/platform/CodePageIds.h>

#include <varnock/text/Charset.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/HashConvert.h>
#include <varnock/text/UnicodeLookup.h>

namespace varnock {

using namespace codepage;

namespace {


bool inRange(char16_t u, char16_t low, char16_t high)
{
    return u >= low && u <= high;
}

} // namespace

// The ranges don't overlap where it matters except for order at the bottom end, where each test
// relies on the ones above having failed: U+0100 reaches the 0x2FF test only because it is over
// 0xFF. Units in no range count as other, and so do both halves of a surrogate pair, so one
// supplementary character adds 2 there.
void UnicodeInfo::classify(char16_t u)
{
    if (u < 0x80)
        ++m_ascii;
    else if (u <= 0xFF)
        ++m_latin1;
    else if (u <= 0x2FF)
        ++m_latinExtended;
    else if (inRange(u, 0x370, 0x3FF))
        ++m_greek;
    else if (inRange(u, 0x400, 0x4FF))
        ++m_cyrillic;
    else if (inRange(u, 0x590, 0x5FF))
        ++m_hebrew;
    else if (inRange(u, 0x600, 0x6FF))
        ++m_arabic;
    else if (inRange(u, 0xE00, 0xE7F))
        ++m_thai;
    else if (inRange(u, 0xAC00, 0xD7AF))
        ++m_hangul;
    else if (inRange(u, 0x4E00, 0x9FAF))
        ++m_cjk;
    else if (inRange(u, 0x3040, 0x30FF) || inRange(u, 0x2F00, 0x2FDF))
        ++m_kana;
    else if (inRange(u, 0x3000, 0x303F) || inRange(u, 0x3200, 0x32FF) ||
             inRange(u, 0x25A0, 0x26FF) || inRange(u, 0xFE20, 0xFE6F) || inRange(u, 0xFF00, 0xFFEF))
        return; // punctuation and symbols shared by the CJK pages: in the total only
    else if (inRange(u, 0x3400, 0x4DBF))
        ++m_cjk;
    else if (inRange(u, 0x1100, 0x11FF))
        ++m_hangul;
    else
        ++m_other;
}

int UnicodeInfo::candidateByScript() const
{
    // A result of 0 means no charset is needed, for an empty text or a pure ASCII one. The tests
    // below widen step by step, so the narrower Latin page is picked whenever Latin-1 units are
    // all there is beyond ASCII.
    if (m_totalUnits == 0 || m_ascii == m_totalUnits) return 0;
    if (m_ascii + m_latin1 == m_totalUnits) return 28591;
    if (m_ascii + m_latin1 + m_latinExtended == m_totalUnits) return 28592;

    // m_cjk is left out on purpose of the count: ideographs occur beside kana or hangul, and
    // counting them would turn such texts into mixtures. Latin and other units are left out too;
    // whether the page holds them is settled by pageEncodesAll.
    const int scripts[] = {m_greek, m_hebrew, m_arabic, m_kana, m_hangul, m_thai, m_cyrillic};
    int present = 0;
    for (int count : scripts)
        present += count != 0;
    if (present <= 1) {
        struct Choice {
            int count;
            int codePage;
        };
        // The order decides when ideographs come with another script. 10 kana and 5 ideographs
        // give present = 1 and stop at 932; 5 ideographs alone reach 936. 3 Greek and 2 Cyrillic
        // units give present = 2 and never get here.
        const Choice order[] = {{m_kana, 932},     {m_hangul, 949},   {m_cjk, 936},
                                {m_hebrew, 28598}, {m_arabic, 28596}, {m_cyrillic, 28595},
                                {m_greek, 28597},  {m_thai, 874}};
        for (const Choice& c : order) {
            if (c.count) return c.codePage;
        }
    }
    // Also reached when no script counter is set, as for a text of nothing but shared CJK
    // punctuation.
    return kUtf8;
}

bool UnicodeInfo::pageEncodesAll(int codePage, const char16_t* text, int numUnits)
{
    // A page whose maps can't be loaded counts as unable to encode the text, which sends analyze
    // to UTF-8.
    const HashConvert* fromUnicode = CodePageTables::loadFromUnicodeMap(codePage);
    if (!fromUnicode) return false;
    const bool doubleByte = CodePageTables::isDoubleByte(codePage);
    const UnicodeLookup* toUnicodeSingle =
        doubleByte ? nullptr : CodePageTables::loadToUnicodeLookup(codePage);
    const HashConvert* toUnicodeDouble =
        doubleByte ? CodePageTables::loadToUnicodeMap(codePage) : nullptr;
    if (!toUnicodeSingle && !toUnicodeDouble) return false;

    const bool passAscii = fromUnicode->getPassAscii();
    for (int i = 0; i < numUnits; ++i) {
        const char16_t u = text[i];
        // Zero has no lookup, and ASCII needs none when the map passes it through unchanged.
        if (u == 0 || (passAscii && u < 0x80)) continue;
        // The map is keyed by the unit's bytes, low byte first: U+0416 is looked up as 16 04.
        const u8 key[2] = {static_cast<u8>(u & 0xFF), static_cast<u8>(u >> 8)};
        u32 codeLength = 0;
        const u8* code = fromUnicode->find(key, 2, &codeLength);
        if (!code) return false;
        // The code must read back as the same unit: a substitute (the full-width cent sign
        // for U+00A2, say) would change the text.
        char16_t back = 0;
        if (toUnicodeSingle) {
            // When the code has an unexpected length or no way back, back stays 0. That can't
            // equal u, since zero units were skipped above, so the page is rejected.
            if (codeLength == 1) back = toUnicodeSingle->toUnicode[code[0]];
        } else {
            u32 unitLength = 0;
            const u8* unit = toUnicodeDouble->find(code, static_cast<int>(codeLength), &unitLength);
            if (unit && unitLength == 2) back = static_cast<char16_t>(unit[0] | (unit[1] << 8));
        }
        if (back != u) return false;
    }
    return true;
}

void UnicodeInfo::analyze(const char16_t* text, int numUnits)
{
    m_totalUnits = numUnits;
    // Counters start from zero on every call, so one object can analyze several texts in turn.
    m_latin1 = m_greek = m_hebrew = m_arabic = m_kana = m_hangul = m_cjk = m_thai = m_cyrillic =
        m_latinExtended = m_ascii = m_other = 0;
    if (text) {
        for (int i = 0; i < numUnits; ++i)
            classify(text[i]);
    }
    m_chosen = candidateByScript();
    // Only a real page needs the check; 0 and UTF-8 stand as they are. The check reads the text a
    // second time, and one failing unit is enough to drop the page.
    if (text && m_chosen != 0 && m_chosen != kUtf8 && !pageEncodesAll(m_chosen, text, numUnits))
        m_chosen = kUtf8;
}

void UnicodeInfo::chooseCharset(Charset& out) const
{
    if (m_chosen == 0)
        out.clear();
    else
        out.setByCodePage(m_chosen);
}

} // namespace varnock
