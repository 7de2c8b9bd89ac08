/*
 * The tests pin down how XString holds one text in up to three forms (UTF-8, ANSI, UTF-16) and
 * which of them are valid at a given moment. Setting a non-empty text leaves one form valid,
 * reading another form converts it and keeps the result, and an edit that changes the text drops
 * the forms it did not touch. The helpers setForm() and flags() let table-driven cases set a form
 * and then look at the validity flags as a short string. Later tests cover the remembered ANSI
 * exactness verdict, arguments that alias the string, copies, comparison, charset output and BSTR
 * round trips. The expected ANSI bytes depend on the process code page, which one test changes and
 * puts back.
 */
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/Bstr.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/Charset.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock::codepage;

namespace {

// One text in its three forms. Every sample is representable in code page 1252, the ANSI page the
// tests run under.
struct Sample {
    const char* utf8;
    const char* ansi;
    std::u16string utf16;
};

// The literals are split before 'e' because it is a hex digit: written in one piece, \x9Fe would
// be read as a single, too large escape.
const Sample kGreeting = {"Gr\xC3\xBC\xC3\x9F"
                          "e \xE2\x82\xAC",
                          "Gr\xFC\xDF"
                          "e \x80",
                          u"Gr\u00FC\u00DFe \u20AC"};

const char16_t kAbc[] = u"abc";
// The 'x' behind the two zeros shows that a leading zero unit ends the text even when the count
// passed reaches further.
const char16_t kTwoZeros[] = {0, 0, u'x', 0};

// Utf16 and Utf16N hold the same kind of text; they differ in the setter used, one stopping at the
// terminator and the other taking a count of units.
enum class Form { Utf8, Ansi, Utf16, Utf16N };

// Reads just the member of the sample that belongs to the chosen form, so a case may leave the
// others empty.
void setForm(XString& x, Form form, const Sample& s)
{
    switch (form) {
    case Form::Utf8:
        x.setFromUtf8(s.utf8);
        break;
    case Form::Ansi:
        x.setFromAnsi(s.ansi);
        break;
    case Form::Utf16:
        x.setFromUnicode(s.utf16.c_str());
        break;
    case Form::Utf16N:
        x.setFromUnicode2(s.utf16.data(), static_cast<int>(s.utf16.size()));
        break;
    }
}

// Gives one character per form in the fixed order UTF-8, ANSI, UTF-16, with '-' for a form that is
// not valid. "8-U" means that UTF-8 and UTF-16 are there and ANSI would have to be converted. The
// queries themselves must not convert anything, or the checks would disturb what they measure.
std::string flags(const XString& x)
{
    std::string f;
    f += x.hasUtf8() ? '8' : '-';
    f += x.hasAnsi() ? 'A' : '-';
    f += x.hasUnicode() ? 'U' : '-';
    return f;
}

// Takes the length from the buffer, so zero bytes inside UTF-16 output survive the comparison.
std::string bytes(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

} // namespace

TEST(XString, SettingOneFormDropsTheOthersAndReadingCachesTheConversion)
{
    struct Case {
        Form set;
        Form read;
        const char* flagsAfterSet;
        const char* flagsAfterRead;
    };
    // The flags after the read also show that no third form is left behind: UTF-16 read as ANSI
    // gives "-AU", with no UTF-8 form built on the way.
    const Case cases[] = {
        {Form::Utf8, Form::Utf8, "8--", "8--"},    {Form::Utf8, Form::Ansi, "8--", "8A-"},
        {Form::Utf8, Form::Utf16, "8--", "8-U"},   {Form::Ansi, Form::Utf8, "-A-", "8A-"},
        {Form::Ansi, Form::Ansi, "-A-", "-A-"},    {Form::Ansi, Form::Utf16, "-A-", "-AU"},
        {Form::Utf16, Form::Utf8, "--U", "8-U"},   {Form::Utf16, Form::Ansi, "--U", "-AU"},
        {Form::Utf16N, Form::Utf16, "--U", "--U"}, {Form::Utf16N, Form::Utf8, "--U", "8-U"},
    };
    for (const Case& c : cases) {
        XString x;
        // Gives the setter something to replace; text left over from here would show up in the
        // comparisons below.
        x.appendUtf8("stale text");
        setForm(x, c.set, kGreeting);
        SCOPED_TRACE(std::string("set ") + std::to_string(int(c.set)) + " read " +
                     std::to_string(int(c.read)));
        // Has to come before the read, which may add a flag.
        EXPECT_EQ(flags(x), c.flagsAfterSet);
        switch (c.read) {
        case Form::Utf8:
            EXPECT_STREQ(x.getUtf8(), kGreeting.utf8);
            break;
        case Form::Ansi:
            EXPECT_STREQ(x.getAnsi(), kGreeting.ansi);
            break;
        // Stands for Form::Utf16; no case reads as Utf16N, which matters for setting alone.
        default:
            EXPECT_EQ(std::u16string(x.getUnicode()), kGreeting.utf16);
            break;
        }
        EXPECT_EQ(flags(x), c.flagsAfterRead);
        // Every form read afterwards agrees with the one converted first.
        EXPECT_STREQ(x.getUtf8(), kGreeting.utf8);
        EXPECT_STREQ(x.getAnsi(), kGreeting.ansi);
        EXPECT_EQ(std::u16string(x.getUnicode()), kGreeting.utf16);
        // By now each getter has been called, so the three conversions are all cached.
        EXPECT_EQ(flags(x), "8AU");
    }
}

TEST(XString, UnicodeFormsRoundTripExactlyIncludingSupplementaryCharacters)
{
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"plain ascii", u"plain ascii"},
        {"\xC3\xA9\xC3\xA8 \xD0\x96 \xE4\xB8\xAD\xE6\x96\x87", u"\u00E9\u00E8 \u0416 \u4E2D\u6587"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xF0\x90\x8D\x88z\xF4\x8F\xBF\xBD", u"a\U00010348z\U0010FFFD"},
        {"\xEF\xBF\xBD\xEE\x80\x80", u"\uFFFD\uE000"},
        // Leading characters that look like byte-order marks are text here and stay.
        {"\xEF\xBB\xBF"
         "abc",
         u"\uFEFFabc"},
        {"\xEF\xBF\xBE"
         "ab",
         u"\uFFFEab"},
        {"\xEF\xBB\xBF", u"\uFEFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        XString fromUtf8;
        fromUtf8.setFromUtf8(c.utf8);
        EXPECT_EQ(std::u16string(fromUtf8.getUnicode()), c.utf16);
        // The count is in UTF-16 units, not characters: U+1F600 alone counts as 2.
        EXPECT_EQ(fromUtf8.getNumChars(), static_cast<int>(c.utf16.size()));

        XString fromUtf16;
        fromUtf16.setFromUnicode2(c.utf16.data(), static_cast<int>(c.utf16.size()));
        EXPECT_STREQ(fromUtf16.getUtf8(), c.utf8);
        // The size is in bytes without the terminator, 4 for U+1F600.
        EXPECT_EQ(fromUtf16.getSizeUtf8(), std::string(c.utf8).size());
    }
}

TEST(XString, AnsiFormFollowsTheProcessCodePage)
{
    // U+00E9 and U+20AC are 0xE9 / 0x80 in 1252, but 0xE9 / 0x88 in 1251, where U+0416 is 0xC6.
    struct Case {
        int codePage;
        const char* utf8;
        const char* ansi;
    };
    const Case cases[] = {
        {kWindows1252, "\xC3\xA9\xE2\x82\xAC", "\xE9\x80"},
        {1251, "\xD0\x96\xE2\x82\xAC", "\xC6\x88"},
        {1253, "\xCE\xA9", "\xD9"},
    };
    // The code page is shared by the whole process. It is put back after the loop, and the checks
    // in between are EXPECTs, which do not leave the function, so a failed case cannot skip the
    // restore and upset later tests.
    const int saved = ansiCodePage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        setAnsiCodePage(c.codePage);
        XString x;
        x.setFromUtf8(c.utf8);
        EXPECT_STREQ(x.getAnsi(), c.ansi);
        // A second object is needed for the way back: x already holds the UTF-8 text it was set
        // from, so reading that would not exercise the ANSI conversion.
        XString back;
        back.setFromAnsi(c.ansi);
        EXPECT_STREQ(back.getUtf8(), c.utf8);
    }
    setAnsiCodePage(saved);
}

TEST(XString, NullAndEmptyArgumentsGiveTheEmptyString)
{
    struct Case {
        const char* name;
        void (*set)(XString&);
    };
    // Null, zero and negative counts and a leading zero unit all have to end in the same state as
    // clear().
    const Case cases[] = {
        {"utf8 null", [](XString& x) { x.setFromUtf8(nullptr); }},
        {"utf8 empty", [](XString& x) { x.setFromUtf8(""); }},
        {"ansi null", [](XString& x) { x.setFromAnsi(nullptr); }},
        {"ansi empty", [](XString& x) { x.setFromAnsi(""); }},
        {"unicode null", [](XString& x) { x.setFromUnicode(nullptr); }},
        {"unicode empty", [](XString& x) { x.setFromUnicode(u""); }},
        {"unicode2 n=0", [](XString& x) { x.setFromUnicode2(kAbc, 0); }},
        {"unicode2 negative n", [](XString& x) { x.setFromUnicode2(kAbc, -3); }},
        {"unicode2 two zero units", [](XString& x) { x.setFromUnicode2(kTwoZeros, 3); }},
        {"unicode2 one zero unit", [](XString& x) { x.setFromUnicode2(kTwoZeros, 1); }},
        {"clear", [](XString& x) { x.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        // Non-empty text first, so a setter that merely returned early on null would be caught.
        x.setFromUtf8("previous");
        c.set(x);
        // The empty string is the one value for which the three forms are valid right after
        // setting, since there is nothing to convert.
        EXPECT_EQ(flags(x), "8AU");
        EXPECT_TRUE(x.isEmpty());
        EXPECT_EQ(x.getNumChars(), 0);
        EXPECT_STREQ(x.getUtf8(), "");
        EXPECT_STREQ(x.getAnsi(), "");
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(x.getUnicode(), nullptr);
        EXPECT_EQ(x.getUnicode()[0], 0);
        EXPECT_TRUE(x.isAnsiExact());
    }
    // A new object must be in the same state as one that was cleared.
    XString fresh;
    EXPECT_EQ(flags(fresh), "8AU");
    EXPECT_EQ(fresh.getNumChars(), 0);
    EXPECT_STREQ(fresh.getUtf8(), "");
}

TEST(XString, AnsiExactnessIsDecidedOnceAndRemembered)
{
    struct Case {
        Form set;
        Sample text;
        bool exact;
    };
    // The last two samples fill in just the form that setForm() will read. U+4E2D and U+1F600 have
    // no place in code page 1252, so their verdict is false.
    const Case cases[] = {
        {Form::Ansi, kGreeting, true},
        {Form::Utf8, kGreeting, true},
        {Form::Utf16, kGreeting, true},
        {Form::Utf8, {"\xE4\xB8\xAD", "", u"\u4E2D"}, false},
        {Form::Utf16N, {"", "", u"x\U0001F600"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.utf8);
        XString x;
        setForm(x, c.set, c.text);
        EXPECT_EQ(x.isAnsiExact(), c.exact);
        EXPECT_TRUE(x.hasAnsi()) << "deciding leaves the ANSI form built";
        // Text set as ANSI is exact by definition, so the verdict needs neither of the other
        // forms.
        if (c.set == Form::Ansi) {
            EXPECT_EQ(flags(x), "-A-") << "nothing converted";
        }
        // Editing keeps the verdict.
        x.appendAnsi("!");
        // For the inexact cases this means that the verdict stays false although the ANSI form now
        // holds nothing but representable bytes: the loss happened earlier and must not be
        // forgotten.
        EXPECT_EQ(x.isAnsiExact(), c.exact);
    }
}

TEST(XString, UnicodeEditsDecideExactnessAgain)
{
    struct Case {
        const char* name;
        void (*build)(XString&);
        bool exact;
    };
    // Unlike appendAnsi(), edits made in UTF-8 can bring in or take away a character the code page
    // lacks, so a verdict from before the edit no longer counts.
    const Case cases[] = {
        {"ANSI text, then a character outside the page appended",
         [](XString& x) {
             x.setFromAnsi("a");
             x.appendUtf8("\xE4\xB8\xAD");
         },
         false},
        {"ANSI text, then replaced by a character outside the page",
         [](XString& x) {
             x.setFromAnsi("a");
             x.replaceAllUtf8("a", "\xE4\xB8\xAD");
         },
         false},
        {"inexact text whose only misfit is replaced away",
         [](XString& x) {
             x.setFromUtf8("b\xE4\xB8\xAD");
             // Called for its side effect: it fixes the verdict as false, which the replacement on
             // the next line then has to discard.
             x.isAnsiExact();
             x.replaceAllUtf8("\xE4\xB8\xAD", "c");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        c.build(x);
        EXPECT_EQ(x.isAnsiExact(), c.exact);
    }
}

TEST(XString, NumCharsCountsAnsiBytesOrUtf16Units)
{
    XString ansi;
    ansi.setFromAnsi("\xE9t\xE9");
    EXPECT_EQ(ansi.getNumChars(), 3);

    XString utf8;
    utf8.setFromUtf8("\xC3\xA9t\xC3\xA9");
    // Five UTF-8 bytes but three UTF-16 units, so the byte count is not what is returned.
    EXPECT_EQ(utf8.getNumChars(), 3);
    utf8.setFromUtf8("\xF0\x9F\x98\x80!");
    EXPECT_EQ(utf8.getNumChars(), 3) << "a supplementary character is two units";
}

// The steps build on each other, and the getters between them matter as well: each one adds a
// cached form that the next edit has to drop.
TEST(XString, EditsLeaveOnlyTheEditedFormValid)
{
    XString x;
    x.setFromUnicode(u"  caf\u00E9 \t\r\n");
    x.trim();
    // Trimming works on the UTF-8 form, so the UTF-16 form the text was set from is no longer
    // valid.
    EXPECT_EQ(flags(x), "8--");
    EXPECT_STREQ(x.getAnsi(), "caf\xE9");

    x.appendUtf8(" \xE2\x82\xAC");
    EXPECT_EQ(flags(x), "8--");
    EXPECT_EQ(std::u16string(x.getUnicode()), u"caf\u00E9 \u20AC");

    x.appendAnsi("\xFC");
    // The append converts the whole text to ANSI first and adds the byte there, which leaves ANSI
    // as the valid form.
    EXPECT_EQ(flags(x), "-A-");
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9 \xE2\x82\xAC\xC3\xBC");

    // Completes the set of forms, ANSI and UTF-8 being valid already, so that the replacement
    // without a match has all three to preserve.
    x.getUnicode();
    EXPECT_EQ(x.replaceAllUtf8("zzz", "y"), 0);
    EXPECT_EQ(flags(x), "8AU") << "replacing nothing keeps the other forms";
    EXPECT_EQ(x.replaceAllUtf8("\xC3\xA9", "e"), 1);
    EXPECT_EQ(flags(x), "8--");
    EXPECT_STREQ(x.getAnsi(), "cafe \x80\xFC");

    // The getAnsi() call above had cached a second form; minimizing drops it and keeps UTF-8.
    x.minimizeMemory();
    EXPECT_EQ(flags(x), "8--");
    EXPECT_STREQ(x.getUtf8(), "cafe \xE2\x82\xAC\xC3\xBC");

    XString unicodeOnly;
    unicodeOnly.setFromUnicode(u"\u00E9");
    // With a single valid form there is nothing to drop: the text must stay, even though it is not
    // held as UTF-8.
    unicodeOnly.minimizeMemory();
    EXPECT_EQ(flags(unicodeOnly), "--U");
    EXPECT_STREQ(unicodeOnly.getUtf8(), "\xC3\xA9");
}

// A setter that released or overwrote its buffer before reading the argument would fail here,
// since each pointer leads into the object being changed.
TEST(XString, ArgumentsMayPointIntoTheStringItself)
{
    XString x;
    x.setFromUtf8("\xC3\xA9t\xC3\xA9");
    // Skips the two bytes of the first U+00E9 and leaves "t\xC3\xA9".
    x.setFromUtf8(x.getUtf8() + 2);
    EXPECT_STREQ(x.getUtf8(), "t\xC3\xA9");
    x.setFromAnsi(x.getAnsi());
    EXPECT_STREQ(x.getUtf8(), "t\xC3\xA9");
    // Unit 1 of the two-unit text is U+00E9, so the 't' is dropped.
    x.setFromUnicode2(x.getUnicode() + 1, 1);
    EXPECT_STREQ(x.getUtf8(), "\xC3\xA9");
    // Growing the buffer may move it while the argument still points at the old place.
    x.appendUtf8(x.getUtf8());
    EXPECT_STREQ(x.getUtf8(), "\xC3\xA9\xC3\xA9");
}

TEST(XString, CopiesCarryFormsFlagsAndExactness)
{
    XString original;
    original.setFromUtf8("\xE4\xB8\xAD");
    // Decides the verdict before copying, so there is one to carry over.
    EXPECT_FALSE(original.isAnsiExact());
    XString copy(original);
    EXPECT_EQ(flags(copy), flags(original));
    EXPECT_FALSE(copy.isAnsiExact());
    EXPECT_STREQ(copy.getUtf8(), "\xE4\xB8\xAD");
    XString assigned;
    assigned = copy;
    EXPECT_EQ(std::u16string(assigned.getUnicode()), u"\u4E2D");
    // The serial belongs to the object and not to its value, so assignment must not copy it.
    EXPECT_NE(assigned.getSerial(), copy.getSerial());
}

TEST(XString, EqualsIgnoreCaseComparesTheUnicodeText)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Hello", "hELLO", true},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true}, // Été / éTÉ
        {"\xD0\x96", "\xD0\xB6", true},                   // Cyrillic Zhe
        {"\xC4\x80\xC5\xB8", "\xC4\x81\xC3\xBF", true},   // A macron, Y diaeresis
        {"\xC4\xB0", "\xC4\xB1", false},                  // dotted capital I, dotless i
        {"Hello", "Hell", false},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false},
        {"", nullptr, true},
        {"a", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        XString x;
        x.setFromUtf8(c.a);
        EXPECT_EQ(x.equalsIgnoreCaseUtf8(c.b), c.equal);
    }
}

TEST(XString, GetConvertedWritesTheCharsetsBytes)
{
    struct Case {
        const char* charset;
        bool fromUnicode;
        std::string expected;
        bool complete;
    };
    // UTF-16 comes out low byte first and without a byte-order mark: U+20AC is AC 20. A character
    // the charset lacks is left out and the call returns false, so 1252 yields E9 80 without the
    // emoji. An unknown name falls back to the ANSI bytes, also with false.
    const Case cases[] = {
        {"utf-8", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"utf-16", false, std::string("\xE9\x00\xAC\x20\x3D\xD8\x00\xDE", 8), true},
        {"windows-1252", false, "\xE9\x80", false},
        {"unknown-charset", true, "\xE9\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        XString x;
        if (c.fromUnicode)
            x.setFromUnicode(u"\u00E9\u20AC\U0001F600");
        else
            x.setFromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
        Charset cs;
        cs.setByName(c.charset);
        DataBuffer out;
        EXPECT_EQ(x.getConverted(cs, out), c.complete);
        EXPECT_EQ(bytes(out), c.expected);
    }
    XString empty;
    Charset utf8;
    utf8.setByName("utf-8");
    DataBuffer out;
    EXPECT_TRUE(empty.getConverted(utf8, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(XString, AutomationStringRoundTrip)
{
    // The empty text is included because it must still give a real, non-null BSTR of length 0.
    const std::u16string texts[] = {u"plain", u"\u00E9\u20AC \u4E2D", u"\U0001F600 x \U00010348",
                                    u""};
    for (const std::u16string& text : texts) {
        XString x;
        x.setFromUnicode2(text.data(), static_cast<int>(text.size()));
        BSTR b = sysAllocStringLen(x.getUnicode(), static_cast<u32>(x.getNumChars()));
        ASSERT_NE(b, nullptr);
        // The length is counted in bytes and leaves out the terminator checked next: five units of
        // "plain" give 10.
        EXPECT_EQ(sysStringByteLen(b), text.size() * 2);
        EXPECT_EQ(b[text.size()], 0);
        XString back;
        // Uses the length stored with the BSTR instead of looking for a terminator.
        back.setFromUnicode2(b, static_cast<int>(sysStringLen(b)));
        EXPECT_STREQ(back.getUtf8(), x.getUtf8());
        EXPECT_EQ(std::u16string(back.getUnicode()), text);
        sysFreeString(b);
    }
    // A null BSTR counts as an empty string, and freeing it does nothing.
    EXPECT_EQ(sysStringByteLen(nullptr), 0u);
    sysFreeString(nullptr);
}
