/*
 * Checks how Charset maps between code pages and charset names, and how an object holds the pair
 * of them. One table of canonical names drives the round trip, and small case tables cover name
 * normalisation, pages without a canonical name, setting by name, copying and the CJK/Thai/Unicode
 * query. The static lookups and the object's setters are tested side by side because they differ
 * on purpose in places: a page that only has aliases can be set by name but not by number. The
 * system ANSI and OEM pages are state outside the object, so the test that reads them sets them
 * first.
 */
#include <varnock/text/Charset.h>

#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CodePages.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

// Every code page that has a canonical name, with that name.
struct Named {
    int codePage;
    const char* name;
};
// Read in both directions by the round-trip test. Names need not be unique: euc-jp stands for
// 20932 and 51932, and iso-2022-jp for 50220 and 50222, so a new row that shares a name also needs
// an entry in that test's readBack choice.
const Named kCanonical[] = {
    {37, "ibm037"},
    {437, "ibm437"},
    {500, "ibm500"},
    {708, "asmo-708"},
    {720, "dos-720"},
    {737, "ibm737"},
    {775, "ibm775"},
    {850, "ibm850"},
    {852, "ibm852"},
    {855, "ibm855"},
    {857, "ibm857"},
    {858, "ibm00858"},
    {860, "ibm860"},
    {861, "ibm861"},
    {862, "dos-862"},
    {863, "ibm863"},
    {864, "ibm864"},
    {865, "ibm865"},
    {866, "cp866"},
    {869, "ibm869"},
    {870, "ibm870"},
    {874, "windows-874"},
    {875, "cp875"},
    {932, "shift_jis"},
    {936, "gb2312"},
    {949, "ks_c_5601-1987"},
    {950, "big5"},
    {1026, "ibm1026"},
    {1047, "ibm01047"},
    {1140, "ibm01140"},
    {1141, "ibm01141"},
    {1142, "ibm01142"},
    {1143, "ibm01143"},
    {1144, "ibm01144"},
    {1145, "ibm01145"},
    {1146, "ibm01146"},
    {1147, "ibm01147"},
    {1148, "ibm01148"},
    {1149, "ibm01149"},
    {1200, "unicode"},
    {1201, "unicodefffe"},
    {1250, "windows-1250"},
    {1251, "windows-1251"},
    {1252, "windows-1252"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "windows-1255"},
    {1256, "windows-1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {1361, "johab"},
    {10000, "macintosh"},
    {10001, "x-mac-japanese"},
    {10002, "x-mac-chinesetrad"},
    {10003, "x-mac-korean"},
    {10004, "x-mac-arabic"},
    {10005, "x-mac-hebrew"},
    {10006, "x-mac-greek"},
    {10007, "x-mac-cyrillic"},
    {10008, "x-mac-chinesesimp"},
    {10010, "x-mac-romanian"},
    {10017, "x-mac-ukrainian"},
    {10021, "x-mac-thai"},
    {10029, "x-mac-ce"},
    {10079, "x-mac-icelandic"},
    {10081, "x-mac-turkish"},
    {10082, "x-mac-croatian"},
    {20000, "x-chinese-cns"},
    {20001, "x-cp20001"},
    {20002, "x-chinese-eten"},
    {20003, "x-cp20003"},
    {20004, "x-cp20004"},
    {20005, "x-cp20005"},
    {20105, "x-ia5"},
    {20106, "x-ia5-german"},
    {20107, "x-ia5-swedish"},
    {20108, "x-ia5-norwegian"},
    {20127, "us-ascii"},
    {20261, "x-cp20261"},
    {20269, "x-cp20269"},
    {20273, "ibm273"},
    {20277, "ibm277"},
    {20278, "ibm278"},
    {20280, "ibm280"},
    {20284, "ibm284"},
    {20285, "ibm285"},
    {20290, "ibm290"},
    {20297, "ibm297"},
    {20420, "ibm420"},
    {20423, "ibm423"},
    {20424, "ibm424"},
    {20833, "x-ebcdic-koreanextended"},
    {20838, "ibm-thai"},
    {20866, "koi8-r"},
    {20871, "ibm871"},
    {20880, "ibm880"},
    {20905, "ibm905"},
    {20924, "ibm00924"},
    {20932, "euc-jp"},
    {20936, "x-cp20936"},
    {20949, "x-cp20949"},
    {21025, "cp1025"},
    {21866, "koi8-u"},
    {28591, "iso-8859-1"},
    {28592, "iso-8859-2"},
    {28593, "iso-8859-3"},
    {28594, "iso-8859-4"},
    {28595, "iso-8859-5"},
    {28596, "iso-8859-6"},
    {28597, "iso-8859-7"},
    {28598, "iso-8859-8"},
    {28599, "iso-8859-9"},
    {28603, "iso-8859-13"},
    {28605, "iso-8859-15"},
    {29001, "x-europa"},
    {38598, "iso-8859-8-i"},
    {50220, "iso-2022-jp"},
    {50221, "csiso2022jp"},
    {50222, "iso-2022-jp"},
    {50225, "iso-2022-kr"},
    {50227, "x-cp50227"},
    {51932, "euc-jp"},
    {51936, "euc-cn"},
    {51949, "euc-kr"},
    {52936, "hz-gb-2312"},
    {54936, "gb18030"},
    {57002, "x-iscii-de"},
    {57003, "x-iscii-be"},
    {57004, "x-iscii-ta"},
    {57005, "x-iscii-te"},
    {57006, "x-iscii-as"},
    {57007, "x-iscii-or"},
    {57008, "x-iscii-ka"},
    {57009, "x-iscii-ma"},
    {57010, "x-iscii-gu"},
    {57011, "x-iscii-pa"},
    {65000, "utf-7"},
    {65001, "utf-8"},
    {65005, "utf-32"},
    {65006, "utf-32be"},
};

std::string nameOf(int codePage)
{
    // Starts with text in the buffer, so an empty result proves that codePageToName clears its
    // output for a page it has no name for, and does not merely leave it alone.
    StringBuffer out("stale");
    Charset::codePageToName(codePage, out);
    return out.getString();
}

} // namespace

TEST(Charset, EveryCanonicalNameRoundTrips)
{
    for (const Named& c : kCanonical) {
        SCOPED_TRACE(c.codePage);
        StringBuffer out;
        EXPECT_TRUE(Charset::codePageToName(c.codePage, out));
        EXPECT_STREQ(out.getString(), c.name);
        // Two code pages share a name with another page that owns it on reading.
        const int readBack = c.codePage == 20932 ? 51932 : c.codePage == 50222 ? 50220 : c.codePage;
        EXPECT_EQ(Charset::nameToCodePage(c.name), readBack);

        // Setting by number keeps the number even where the name belongs to another page: 20932
        // stays 20932 here, although its name euc-jp reads back as 51932 above.
        Charset cs;
        cs.setByCodePage(c.codePage);
        EXPECT_EQ(cs.getCodePage(), c.codePage);
        EXPECT_STREQ(cs.getName(), c.name);
    }
}

TEST(Charset, NamesAreNormalisedBeforeLookup)
{
    struct Case {
        const char* name;
        int codePage;
    };
    // Lookup ignores case, drops blanks at both ends and reads `_` as `-`: " \t UTF_8 \r\n"
    // becomes "utf-8" and gives 65001. Blanks inside a name count, so one space before "visual"
    // matches and two do not. The rejected rows cover two-letter names (also after trimming), the
    // empty string, trailing characters, a non-ASCII byte, a control character that is not
    // trimmed, and a very long name.
    const Case cases[] = {
        {" \t UTF_8 \r\n", 65001},
        {"Utf-16LE", 1200},
        {"ISO-8859-8 Visual", 28598},
        {"iso-8859-8  visual", 0}, // inner blanks are kept, not collapsed
        {"SHIFT_JIS", 932},
        {"shift-jis", 932},
        {"KS_C_5601-1987", 949},
        {"Latin1", 28591},
        {"ascii", 20127},
        {"ISO_646.IRV:1991", 20127},
        {"ebcdic-latin9--euro", 20924},
        {"EBCDIC-US-37+EURO", 1140},
        {"cp866", 866},
        {"csisolatin2", 28592},
        {"ccsid01140", 1140},
        {"x-ms-cp932", 932},
        {"macroman", 10000},
        {"gbk", 936},
        {"koi8", 20866},
        {"iso-2022-jp-2", 50222},
        {"euc-jp", 51932},
        {"iso-2022-jp", 50220},
        // Alias-only code pages.
        {"asmo-449+", 709},
        {"x-cp21027", 21027},
        {"X-User-Defined", 50000},
        {"cp930", 50930},
        {"x-ebcdic-japaneseanduscanada", 50931},
        {"euc-tw", 51950},
        // Everyday spellings that iconv and Python take.
        {"utf8", 65001},
        {"latin-1", 28591},
        {"CP1251", 1251},
        {"windows-31j", 932},
        // Rejected.
        {"us", 0},
        {"l1", 0},
        {"  ab  ", 0},
        {"", 0},
        {"iso-8859-16", 0},
        {"windows-1252x", 0},
        {"\xC9UC-JP", 0},
        {"utf-8\x01", 0},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Charset::nameToCodePage(c.name), c.codePage);
        // 0 is the answer for an unknown name, so isKnownName has to agree with a non-zero lookup
        // for every row.
        EXPECT_EQ(Charset::isKnownName(c.name), c.codePage != 0);
    }
    // A null name is allowed and counts as unknown.
    EXPECT_EQ(Charset::nameToCodePage(nullptr), 0);
    EXPECT_FALSE(Charset::isKnownName(nullptr));
}

TEST(Charset, CodePagesWithoutCanonicalName)
{
    // A mix of numbers that stand for no page here and pages that are reachable through an alias
    // only: 709 by "asmo-449+", 21027 by "x-cp21027", 50000 by "X-User-Defined", 50930 by "cp930"
    // and 51950 by "euc-tw".
    const int codePages[] = {0, -1, 1, 709, 12345, 21027, 50000, 50930, 51950, 65002};
    for (int cp : codePages) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(nameOf(cp), "");
        StringBuffer out;
        EXPECT_FALSE(Charset::codePageToName(cp, out));
        Charset cs;
        // Gives the object a valid setting first, so that page 0 and the empty name afterwards
        // show that the failed setter reset it and did not keep utf-8.
        cs.setByName("utf-8");
        cs.setByCodePage(cp);
        EXPECT_EQ(cs.getCodePage(), 0);
        EXPECT_STREQ(cs.getName(), "");
    }
}

TEST(Charset, SetByName)
{
    // Fixes the system pages so that the "ansi" and "oem" rows do not depend on the machine that
    // runs the test.
    setAnsiCodePage(1252);
    setOemCodePage(437);
    struct Case {
        const char* name;
        int codePage;
        const char* canonical;
    };
    // setByName is stricter than the plain lookup for some names: "x-user-defined" in lower case
    // gives 0, while "X-User-Defined" gives 50000. A page known by alias only, such as 50930 from
    // "cp930", is kept with an empty name, so an empty getName does not mean that no charset is
    // set.
    const Case cases[] = {
        {"LATIN1", 28591, "iso-8859-1"},
        {"Shift_JIS", 932, "shift_jis"},
        {"  utf_8\n", 65001, "utf-8"},
        {"ansi", 1252, "windows-1252"},
        {"ANSI", 1252, "windows-1252"},
        {"Oem", 437, "ibm437"},
        {" ansi", 0, ""}, // the system names are not trimmed
        {"x-user-defined", 0, ""},
        {"X-User-Defined", 50000, ""},
        {"default", 0, ""},
        {"Default", 0, ""},
        {"cp930", 50930, ""},
        {"no-such-charset", 0, ""},
        {"euc-jp", 51932, "euc-jp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Charset cs;
        // Starts from another page, so a row that expects 0 proves that an unknown name clears the
        // old setting.
        cs.setByCodePage(1251);
        cs.setByName(c.name);
        EXPECT_EQ(cs.getCodePage(), c.codePage);
        EXPECT_STREQ(cs.getName(), c.canonical);
    }

    Charset cs;
    cs.setByName("koi8-r");
    // Null is the exception to that: it leaves the setting as it was, here koi8-r, page 20866.
    cs.setByName(nullptr);
    EXPECT_EQ(cs.getCodePage(), 20866);

    // 20932 writes a name that reads back as another page.
    cs.setByCodePage(20932);
    cs.setByName(cs.getName());
    EXPECT_EQ(cs.getCodePage(), 51932);

    // A system page without a canonical name gives no charset.
    setAnsiCodePage(709);
    // 709 has an alias, but "ansi" leads to it by its number, and so the result is 0 as with
    // setByCodePage, not 709 with an empty name.
    cs.setByName("ansi");
    EXPECT_EQ(cs.getCodePage(), 0);
    // Puts back the value set at the start, because the system page outlives this test's objects.
    setAnsiCodePage(1252);
}

TEST(Charset, CopyAndClear)
{
    Charset a;
    a.setByName("big5");
    Charset b(a);
    Charset c;
    c = a;
    Charset d;
    d.copyFrom(a);
    // The copy constructor, assignment and copyFrom must each carry over both the page and the
    // name.
    for (const Charset* cs : {&b, &c, &d}) {
        EXPECT_EQ(cs->getCodePage(), 950);
        EXPECT_STREQ(cs->getName(), "big5");
    }
    // Copying an object onto itself must not lose the name, as it would if the target were cleared
    // before the source is read.
    a.copyFrom(a);
    EXPECT_STREQ(a.getName(), "big5");
    a.clear();
    EXPECT_EQ(a.getCodePage(), 0);
    EXPECT_STREQ(a.getName(), "");
    // The copy keeps its name after the source is cleared, so the two do not share their state.
    EXPECT_STREQ(b.getName(), "big5");
}

TEST(Charset, CjkThaiOrUnicode)
{
    struct Case {
        const char* name;
        bool expected;
    };
    // The expected values pin what the method answers, which is wider than its name: koi8-u and
    // ibm00924 give true, ibm273 gives false. "cp930" gives true although its canonical name is
    // empty, so the answer cannot rest on that name. The empty name leaves page 0, which is false.
    const Case cases[] = {
        {"utf-8", true},         {"gb2312", true},      {"ks_c_5601-1987", true}, {"big5", true},
        {"windows-874", true},   {"unicode", true},     {"unicodefffe", true},    {"johab", true},
        {"x-cp20949", true},     {"x-mac-thai", true},  {"x-mac-korean", true},   {"cp930", true},
        {"windows-1252", false}, {"iso-8859-1", false}, {"macintosh", false},     {"ibm437", false},
        {"koi8-u", true},        {"ibm00924", true},    {"ibm273", false},        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Charset cs;
        cs.setByName(c.name);
        EXPECT_EQ(cs.isCjkThaiOrUnicode(), c.expected);
    }
    Charset cs;
    // Set by number because the name euc-jp would select 51932 instead.
    cs.setByCodePage(20932);
    EXPECT_TRUE(cs.isCjkThaiOrUnicode());
}
