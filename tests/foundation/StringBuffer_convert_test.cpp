#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Bstr.h>
#include <varnock/platform/CodePageIds.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock::codepage;

namespace {

std::string str(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

StringBuffer sbOf(const std::string& bytes)
{
    return StringBuffer(bytes.data(), static_cast<unsigned>(bytes.size()));
}

std::u16string bstrText(const char16_t* b)
{
    return std::u16string(b, sysStringLen(b));
}

} // namespace

TEST(StringBufferEntities, DecodingRunsInOnePass)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a &lt;b&gt; &amp;copy; &eacute;&#233;&#xE9;", "a <b> &copy; \xE9\xE9\xE9"},
        // Text escaped once comes back exactly once.
        {"&amp;amp;", "&amp;"},
        {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
        {"&amp;nbsp;", "&nbsp;"},
        {"&amp;#65;", "&#65;"},
        {"&#38;lt;", "&lt;"},
        {"&#x26;#x41;", "&#x41;"},
        {"&&lt;", "&<"},
        {"&quot;&apos;", "\"'"},
        // Named entities: case-sensitive, one Windows-1252 byte each.
        {"&nbsp;|&ensp;|&rlm;", " | | "},
        {"&euro;&trade;&hellip;&OElig;&Yuml;", "\x80\x99\x85\x8C\x9F"},
        {"&Eacute;&eacute;&EACUTE;", "\xC9\xE9&EACUTE;"},
        {"&times;&divide;&yuml;&szlig;&THORN;", "\xD7\xF7\xFF\xDF\xDE"},
        {"&laquo;&raquo;&frac34;&iquest;", "\xAB\xBB\xBE\xBF"},
        {"&bogus; &lt &amp", "&bogus; &lt &amp"},
        {"&verylongentityname;", "&verylongentityname;"},
        // Numeric references are read whole and nothing after them is lost.
        {"&#8364;&#x20AC;&#8482;&#8211;&#x2014;", "\x80\x80\x99\x96\x97"},
        {"&#8194;&#8207;", "  "},
        {"&#x41;&#X42;&#67;", "ABC"},
        {"&#x4;", "\x04"},
        {"&#0000065;&#x00000041;", "AA"},
        {"&#65", "A"},
        {"&#65x", "Ax"},
        {"&#x41BC", "&#x41BC"},
        {"&#x41;BC", "ABC"},
        {"&#0;&#300;&#x100;", "&#0;&#300;&#x100;"},
        {"&#99999999999999999999;&#xFFFFFFFFFFFF;", "&#99999999999999999999;&#xFFFFFFFFFFFF;"},
        {"&#;&#x;&#xG;&#-1;", "&#;&#x;&#xG;&#-1;"},
        {"&", "&"},
        {"&#", "&#"},
        {std::string("a\0&lt;", 6), std::string("a\0<", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        StringBuffer sb = sbOf(c.in);
        sb.decodeHtmlEntities();
        EXPECT_EQ(str(sb), c.out);
    }
}

TEST(StringBufferEntities, CharacterReferenceDecodersCountWhatTheyRead)
{
    struct Case {
        bool hex;
        std::string in;
        std::string out;
        int count;
    };
    const Case cases[] = {
        {true, "x&#x41;y", "xAy", 1},
        {true, "&#65;&#x4a;", "&#65;J", 1},
        {true, "&#x41BC;z", "&#x41BC;z", 1},
        {true, "&#x4", "\x04", 1},
        {true, "ab", "ab", 0},
        {false, "&#65;&#66;", "AB", 2},
        {false, "&#300;&#0;&#x41;", "&#300;&#0;&#x41;", 2},
        {false, "&#1234567;7", "&#1234567;7", 1},
        {false, "&#65!", "A!", 1},
        {false, std::string("A\0&#65;", 7), "A", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        StringBuffer out("prefix:");
        const u32 n = static_cast<u32>(c.in.size());
        const int count = c.hex ? StringBuffer::decodeHexCharRefs(c.in.data(), n, out)
                                : StringBuffer::decodeDecimalCharRefs(c.in.data(), n, out);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(str(out), "prefix:" + c.out);
    }
    StringBuffer out;
    EXPECT_EQ(StringBuffer::decodeHexCharRefs(nullptr, 5, out), 0);
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(StringBufferEntities, XmlEscaping)
{
    struct Case {
        std::string in;
        std::string special;
        std::string keepEntities;
        std::string appended;
    };
    const Case cases[] = {
        {"<b>&</b>", "&lt;b&gt;&amp;&lt;/b&gt;", "&lt;b&gt;&amp;&lt;/b&gt;",
         "&lt;b&gt;&amp;&lt;/b&gt;"},
        {"say \"hi\" 'x'", "say &quot;hi&quot; 'x'", "say \"hi\" 'x'",
         "say &quot;hi&quot; &apos;x&apos;"},
        {"Tom & Jerry <x>", "Tom &amp; Jerry &lt;x&gt;", "Tom &amp; Jerry &lt;x&gt;",
         "Tom &amp; Jerry &lt;x&gt;"},
        {"&amp;&#233;&#xE9;", "&amp;amp;&amp;#233;&amp;#xE9;", "&amp;&#233;&#xE9;",
         "&amp;amp;&amp;#233;&amp;#xE9;"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        StringBuffer special = sbOf(c.in);
        special.encodeXmlSpecial();
        EXPECT_EQ(str(special), c.special);
        StringBuffer keep = sbOf(c.in);
        keep.encodeXmlSpecialKeepEntities();
        EXPECT_EQ(str(keep), c.keepEntities);
        StringBuffer appended("x:");
        EXPECT_TRUE(appended.appendXmlEscaped(c.in.c_str()));
        EXPECT_EQ(str(appended), "x:" + c.appended);
        // The HTML form escapes what encodeXmlSpecial does, appended to what is there.
        StringBuffer html("x:");
        EXPECT_TRUE(html.appendHtmlEscaped(c.in.c_str()));
        EXPECT_EQ(str(html), "x:" + c.special);
    }
    StringBuffer untouched("x");
    EXPECT_TRUE(untouched.appendXmlEscaped(nullptr));
    EXPECT_TRUE(untouched.appendHtmlEscaped(nullptr));
    EXPECT_EQ(str(untouched), "x");
}

TEST(StringBufferEntities, KeepEntitiesKnowsItsNamesAndCompleteReferences)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"&Eacute;&eacute;&divide;&nbsp;&szlig;", "&Eacute;&eacute;&divide;&nbsp;&szlig;"},
        {"&Aelig;&aElig;&OElig;&Eth;&tHORN;&Yuml;", "&Aelig;&aElig;&OElig;&Eth;&tHORN;&Yuml;"},
        {"&EACUTE;", "&amp;EACUTE;"},
        {"&laquo;&macr;&euro;&Ntilde;", "&amp;laquo;&amp;macr;&amp;euro;&amp;Ntilde;"},
        {"&amp &lt", "&amp;amp &amp;lt"},
        // Only a complete numeric reference keeps its ampersand; anything else would leave the
        // XML ill-formed.
        {"&#65;&#x41;&#x1F600;&#9;", "&#65;&#x41;&#x1F600;&#9;"},
        {"&#zz;&#65&#;", "&amp;#zz;&amp;#65&amp;#;"},
        // XML writes the hexadecimal form with a lower-case x and refers to no NUL, control,
        // surrogate or value past U+10FFFF.
        {"&#X41;&#0;&#1;&#xD800;&#x110000;&#99999999999;",
         "&amp;#X41;&amp;#0;&amp;#1;&amp;#xD800;&amp;#x110000;&amp;#99999999999;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        StringBuffer sb(c.in);
        sb.encodeXmlSpecialKeepEntities();
        EXPECT_STREQ(sb.getString(), c.out);
    }
}

TEST(StringBufferEntities, EscapingThenDecodingGivesTheTextBack)
{
    const char* texts[] = {"&amp;", "&lt;tag&gt;", "5 < 6 & 7 > 3", "&#65; &#x41;",
                           "\"'",   "&&&;;;",      "caf\xE9 \x80"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        StringBuffer sb;
        sb.appendXmlEscaped(text);
        sb.decodeHtmlEntities();
        EXPECT_STREQ(sb.getString(), text);
    }
}

// Expected bytes were produced with python3's codecs (str.encode with the named codec).
TEST(StringBufferConvert, CodePagesMatchPythonCodecs)
{
    struct Case {
        int codePage;
        const char* utf8;
        const char* encoded;
    };
    const Case cases[] = {
        {kWindows1252,
         "\x43\x61\x66\xC3\xA9\x20\xE2\x82\xAC\x35\x20\xE2\x80\x93\x20\x6E\x61\xC3\xAF\x76\x65\x20"
         "\xC5\x92\x75\x76\x72\x65\x20\xE2\x84\xA2",
         "\x43\x61\x66\xE9\x20\x80\x35\x20\x96\x20\x6E\x61\xEF\x76\x65\x20\x8C\x75\x76\x72\x65\x20"
         "\x99"},
        {1251,
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\x2C\x20\xD0\xBC\xD0\xB8\xD1\x80\x21\x20"
         "\xD0\x81\xD1\x91\x20\xE2\x84\x96",
         "\xCF\xF0\xE8\xE2\xE5\xF2\x2C\x20\xEC\xE8\xF0\x21\x20\xA8\xB8\x20\xB9"},
        {1253,
         "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1\x20\xCF\x83\xCE\xB1\xCF"
         "\x82",
         "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1\x20\xF3\xE1\xF2"},
        {kIbm437,
         "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\x20\xC3\x87\x61\x20\xC3\xA7\xC3\xA0\x20\xC2\xB1\xC2"
         "\xBD",
         "\xC9\xCD\xBB\x20\x80\x61\x20\x87\x85\x20\xF1\xAB"},
        {28605, "\xE2\x82\xAC\x20\xC5\xA0\xC5\xA1\xC5\xBD\xC5\xBE\xC5\x92\xC5\x93\xC5\xB8",
         "\xA4\x20\xA6\xA8\xB4\xB8\xBC\xBD\xBE"},
        {kShiftJis,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\x20"
         "\x61\x62\x63\x20\xEF\xBD\xB1",
         "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67\x20\x61\x62\x63\x20\xB1"},
        {kUhc, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\x20\xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8",
         "\xC7\xD1\xB1\xB9\xBE\xEE\x20\xC5\xD8\xBD\xBA\xC6\xAE"},
        {kGb2312, "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC",
         "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        StringBuffer sb(c.utf8);
        sb.convertEncoding(kUtf8, c.codePage);
        EXPECT_STREQ(sb.getString(), c.encoded);
        sb.convertEncoding(c.codePage, kUtf8);
        EXPECT_STREQ(sb.getString(), c.utf8);
    }
}

TEST(StringBufferConvert, AnsiConversionsUseTheProcessCodePage)
{
    // The tests run with ANSI code page 1252.
    StringBuffer sb("caf\xC3\xA9 \xE2\x82\xAC");
    sb.convertUtf8ToAnsi();
    EXPECT_STREQ(sb.getString(), "caf\xE9 \x80");
    sb.convertFromAnsi(kUtf8);
    EXPECT_STREQ(sb.getString(), "caf\xC3\xA9 \xE2\x82\xAC");

    StringBuffer latin9("\xA4\x20\xA6\xA8\xB4\xB8\xBC\xBD\xBE");
    latin9.convertToAnsi(28605);
    EXPECT_STREQ(latin9.getString(), "\x80\x20\x8A\x9A\x8E\x9E\x8C\x9C\x9F");

    // Unconvertible characters are dropped by the engine's default action, and the text still
    // becomes the engine's output.
    StringBuffer cjk("a\xE4\xB8\xADz");
    cjk.convertUtf8ToAnsi();
    EXPECT_STREQ(cjk.getString(), "az");
}

TEST(StringBufferConvert, Utf16ConversionsKeepSupplementaryCharacters)
{
    const std::string utf8 = "a\xF0\x9F\x98\x80\xC3\xA9\xF4\x8F\xBF\xBD";
    const std::string utf16("a\x00\x3D\xD8\x00\xDE\xE9\x00\xFF\xDB\xFD\xDF", 12);
    StringBuffer sb(utf8.c_str());
    sb.convertEncoding(kUtf8, kUtf16Le);
    EXPECT_EQ(str(sb), utf16);
    sb.convertEncoding(kUtf16Le, kUtf8);
    EXPECT_EQ(str(sb), utf8);

    DataBuffer db;
    db.append(utf16.data(), static_cast<u32>(utf16.size()));
    StringBuffer out("old");
    db.utf16ToUtf8(out);
    EXPECT_EQ(str(out), utf8);

    // A lone surrogate is never written out as if it were a character.
    DataBuffer lone;
    lone.append("\x3D\xD8\x41\x00", 4);
    lone.utf16ToUtf8(out);
    EXPECT_EQ(str(out), "A");

    DataBuffer empty;
    empty.utf16ToUtf8(out);
    EXPECT_EQ(out.getSize(), 0u);

    StringBuffer nothing;
    nothing.convertEncoding(kWindows1252, kUtf16Le);
    EXPECT_EQ(nothing.getSize(), 0u);
    StringBuffer copied("\x81\xFF");
    copied.convertEncoding(kWindows1252, 0);
    EXPECT_STREQ(copied.getString(), "\x81\xFF");
}

TEST(StringBufferConvert, AutomationStrings)
{
    BSTR text = sysAllocString(u"caf\u00E9 \u20AC \u4E2D");
    StringBuffer fromBstr(text);
    EXPECT_STREQ(fromBstr.getString(), "caf\xE9 \x80 ");
    EXPECT_EQ(fromBstr.getCapacity(), static_cast<int>(fromBstr.getSize()) + 5);
    fromBstr.appendBstr(text);
    EXPECT_STREQ(fromBstr.getString(), "caf\xE9 \x80 caf\xE9 \x80 ");
    fromBstr.appendBstr(nullptr);
    EXPECT_STREQ(fromBstr.getString(), "caf\xE9 \x80 caf\xE9 \x80 ");

    BSTR back = fromBstr.toBstr();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(bstrText(back), u"caf\u00E9 \u20AC caf\u00E9 \u20AC ");
    EXPECT_EQ(back[sysStringLen(back)], 0);

    BSTR empty = sysAllocString(u"");
    const StringBuffer fromNull(static_cast<const char16_t*>(nullptr));
    const StringBuffer fromEmpty(empty);
    for (const StringBuffer* sb : {&fromNull, &fromEmpty}) {
        EXPECT_EQ(sb->getSize(), 0u);
        EXPECT_EQ(sb->getCapacity(), 4);
        BSTR b = sb->toBstr();
        ASSERT_NE(b, nullptr) << "an empty text gives an empty, not a null, string";
        EXPECT_EQ(sysStringByteLen(b), 0u);
        EXPECT_EQ(b[0], 0);
        sysFreeString(b);
    }
    sysFreeString(empty);
    sysFreeString(back);
    sysFreeString(text);
}
