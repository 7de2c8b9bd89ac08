#pragma once
// UnicodeInfo: counts the UTF-16 units of a text by script and proposes the charset the text is
// best sent in: a single-byte ISO 8859 or Windows page when one script covers it, a CJK page for
// Japanese, Korean or Chinese text, UTF-8 for mixtures.
//
// A proposal is only ever a page that can encode every unit of the analysed text: analyze()
// checks the script-based candidate against the page's conversion maps (every unit must have a
// code there that reads back as the same unit) and falls back to UTF-8 otherwise, so a choice
// never loses or replaces characters.

#include <varnock/platform/Types.h>

namespace varnock {

class Charset;

class UnicodeInfo {
public:
    UnicodeInfo() = default;
    virtual ~UnicodeInfo() = default;

    // Sets the total to numUnits, zeroes every counter and, for a non-null text of at least one
    // unit, classifies each unit and settles the choice that chooseCharset reports.
    void analyze(const char16_t* text, int numUnits);
    void analyze(const u16* text, int numUnits)
    {
        analyze(reinterpret_cast<const char16_t*>(text), numUnits);
    }

    // Writes the choice into out (Charset::setByCodePage), or clears out when the text needs no
    // charset (empty or all ASCII).
    void chooseCharset(Charset& out) const;
    // The chosen code page, 0 for none.
    int chosenCodePage() const { return m_chosen; }

    int getTotalUnits() const { return m_totalUnits; }
    int getLatin1() const { return m_latin1; }
    int getGreek() const { return m_greek; }
    int getHebrew() const { return m_hebrew; }
    int getArabic() const { return m_arabic; }
    int getKana() const { return m_kana; }
    int getHangul() const { return m_hangul; }
    int getCjk() const { return m_cjk; }
    int getThai() const { return m_thai; }
    int getCyrillic() const { return m_cyrillic; }
    int getLatinExtended() const { return m_latinExtended; }
    int getAscii() const { return m_ascii; }
    int getOther() const { return m_other; }

private:
    void classify(char16_t unit);
    // The page the counters point to (0 none, 65001 for mixtures).
    int candidateByScript() const;
    static bool pageEncodesAll(int codePage, const char16_t* text, int numUnits);

    int m_totalUnits = 0;
    int m_latin1 = 0;
    int m_greek = 0;
    int m_hebrew = 0;
    int m_arabic = 0;
    int m_kana = 0;
    int m_hangul = 0;
    int m_cjk = 0;
    int m_thai = 0;
    int m_cyrillic = 0;
    int m_latinExtended = 0;
    int m_ascii = 0;
    int m_other = 0;
    int m_chosen = 0;
};

} // namespace varnock
