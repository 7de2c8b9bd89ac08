#include <varnock/text/UnicodeInfo.h>

#include <varnock/text/Charset.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

int choose(const std::u16string& text)
{
    UnicodeInfo info;
    info.analyze(text.data(), static_cast<int>(text.size()));
    Charset cs;
    cs.setByName("koi8-r");
    info.chooseCharset(cs);
    EXPECT_EQ(cs.getCodePage(), info.chosenCodePage());
    return cs.getCodePage();
}

} // namespace

TEST(UnicodeInfo, ChoosesThePageOfTheScript)
{
    struct Case {
        const char* what;
        std::u16string text;
        int codePage;
    };
    const Case cases[] = {
        {"empty", u"", 0},
        {"ASCII", u"Hello, world\r\n", 0},
        {"Latin-1", u"Caf\u00E9 cr\u00E8me \u00E0 la fran\u00E7aise", 28591},
        {"Latin-2", u"Erd\u0151s P\u00E1l", 28592},
        {"Cyrillic", u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440!", 28595},
        {"Greek", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", 28597},
        {"Hebrew", u"\u05E9\u05DC\u05D5\u05DD", 28598},
        {"Arabic", u"\u0645\u0631\u062D\u0628\u0627", 28596},
        {"Thai", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", 874},
        {"Japanese kana and kanji", u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3002", 932},
        {"kanji alone", u"\u4E2D\u6587", 936},
        {"Korean with kanji", u"\uD55C\uAD6D\uC5B4 \u97D3\u570B", 949},
        // Mixtures and characters outside the single-script pages.
        {"Cyrillic with Greek", u"\u0414\u03B1", 65001},
        {"ASCII with the euro sign", u"price 5\u20AC", 65001},
        {"ideographic full stop only", u"abc\u3002", 65001},
        {"surrogate pair", u"emoji \xD83D\xDE00", 65001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(choose(c.text), c.codePage);
    }
}

TEST(UnicodeInfo, NeverChoosesAPageThatLosesCharacters)
{
    // The script counts alone point at a single-byte or CJK page, but a unit of the text has no
    // code there: the text goes as UTF-8.
    struct Case {
        const char* what;
        std::u16string text;
        int codePage;
    };
    const Case cases[] = {
        {"Cyrillic with e-acute", u"\u041F\u0440\u0438\u00E9", 65001},
        {"Cyrillic with the euro sign", u"\u0426\u0435\u043D\u0430 5\u20AC", 65001},
        {"Greek with the euro sign", u"\u03B1 5\u20AC", 28597},
        {"Latin-2 page lacks a-grave", u"\u00E0 \u0151", 65001},
        {"Latin-2 page lacks a-macron", u"\u0101", 65001},
        {"Hebrew with a combining mark", u"\u05E9\u0301", 65001},
        {"Japanese with e-acute", u"\u65E5\u672C\u3067 caf\u00E9", 65001},
        {"Japanese with a box symbol", u"\u65E5\u672C\u3067\u25A0", 932},
        {"Thai with Latin-1", u"\u0E2A\u00E9", 65001},
        // Shift_JIS writes the cent sign as its full-width form, which reads back differently.
        {"Japanese with the cent sign", u"\u65E5\u672C\u3067 5\u00A2", 65001},
        {"Japanese with the full-width cent sign", u"\u65E5\u672C\u3067 5\uFFE0", 932},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(choose(c.text), c.codePage);
    }
}

TEST(UnicodeInfo, CountsUnitsByScript)
{
    const std::u16string text = u"aZ\u00E9\u0151\u03B1\u0416\u05D0\u0627\u0E01\uAC00\u1100"
                                u"\u4E00\u3400\u3042\u2F00\u3000\uFF21\u0300\u20AC";
    UnicodeInfo info;
    info.analyze(text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(info.getTotalUnits(), 19);
    EXPECT_EQ(info.getAscii(), 2);
    EXPECT_EQ(info.getLatin1(), 1);
    EXPECT_EQ(info.getLatinExtended(), 1);
    EXPECT_EQ(info.getGreek(), 1);
    EXPECT_EQ(info.getCyrillic(), 1);
    EXPECT_EQ(info.getHebrew(), 1);
    EXPECT_EQ(info.getArabic(), 1);
    EXPECT_EQ(info.getThai(), 1);
    EXPECT_EQ(info.getHangul(), 2);
    EXPECT_EQ(info.getCjk(), 2);
    EXPECT_EQ(info.getKana(), 2);
    EXPECT_EQ(info.getOther(), 2);
    EXPECT_EQ(info.chosenCodePage(), 65001);

    // A new analysis starts from zero; a null text counts nothing.
    info.analyze(u"ab", 2);
    EXPECT_EQ(info.getAscii(), 2);
    EXPECT_EQ(info.getOther(), 0);
    EXPECT_EQ(info.chosenCodePage(), 0);
    info.analyze(static_cast<const char16_t*>(nullptr), 0);
    EXPECT_EQ(info.getTotalUnits(), 0);
    EXPECT_EQ(info.chosenCodePage(), 0);
}
