// The charset names users type, beside the tools they learned them from: every alias Python's
// codecs know for a code page the library converts leads to that code page, and so does every
// name iconv lists for it. The Charset object refuses a name it does not know with a log text, and
// keeps its setting, so a later conversion is never silently run under another charset.
#include <varnock/text/Charset.h>
#include <varnock/text/ClsCharset.h>

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Python codec name -> the code page it stands for here.
struct Codec {
    const char* python;
    int codePage;
};
constexpr Codec kCodecs[] = {
    {"cp037", 37},       {"cp437", 437},   {"cp500", 500},   {"cp850", 850},    {"cp852", 852},
    {"cp855", 855},      {"cp857", 857},   {"cp858", 858},   {"cp860", 860},    {"cp861", 861},
    {"cp862", 862},      {"cp863", 863},   {"cp864", 864},   {"cp865", 865},    {"cp866", 866},
    {"cp869", 869},      {"cp874", 874},   {"cp875", 875},   {"cp932", 932},    {"cp949", 949},
    {"cp950", 950},      {"cp1026", 1026}, {"cp1140", 1140}, {"cp1250", 1250},  {"cp1251", 1251},
    {"cp1252", 1252},    {"cp1253", 1253}, {"cp1254", 1254}, {"cp1255", 1255},  {"cp1256", 1256},
    {"cp1257", 1257},    {"cp1258", 1258}, {"gbk", 936},     {"koi8_r", 20866}, {"utf_16_le", 1200},
    {"utf_16_be", 1201}, {"utf_7", 65000},
};

// Aliases Python has that no charset registry or other tool uses, left out on purpose: two-letter
// forms below the shortest accepted name, and bare words that name no single page.
const std::set<std::string> kNotTaken = {"u7", "u8", "utf", "8859", "latin", "iso8859"};

TEST(CharsetNamesPeer, EveryPythonAliasOfAPageTheLibraryConvertsLeadsToIt)
{
    ASSERT_TRUE(requirePeer("python3"));
    std::string listing;
    ASSERT_EQ(runCommand("python3 -c \"import encodings.aliases as a\n"
                         "for k, v in sorted(a.aliases.items()): print(v, k)\"",
                         &listing),
              0);
    int checked = 0;
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.python);
        EXPECT_EQ(Charset::nameToCodePage(codec.python), codec.codePage);
        std::istringstream lines(listing);
        std::string target, alias;
        while (lines >> target >> alias) {
            if (target != codec.python || kNotTaken.count(alias)) continue;
            EXPECT_EQ(Charset::nameToCodePage(alias.c_str()), codec.codePage) << alias;
            ++checked;
        }
    }
    EXPECT_GT(checked, 80) << "Python's alias table was not read";
}

// Names as iconv lists them, each with the page it converts.
struct IconvName {
    const char* name;
    int codePage;
};
constexpr IconvName kIconvNames[] = {
    {"CP1251", 1251},       {"WINDOWS-1251", 1251}, {"MS-CYRL", 1251},    {"CP1252", 1252},
    {"WINDOWS-1252", 1252}, {"MS-ANSI", 1252},      {"MS-EE", 1250},      {"MS-GREEK", 1253},
    {"MS-TURK", 1254},      {"MS-HEBR", 1255},      {"MS-ARAB", 1256},    {"WINDOWS-874", 874},
    {"CP932", 932},         {"MS932", 932},         {"WINDOWS-31J", 932}, {"CSWINDOWS31J", 932},
    {"MS_KANJI", 932},      {"SJIS-WIN", 932},      {"SJIS-OPEN", 932},   {"CP936", 936},
    {"MS936", 936},         {"WINDOWS-936", 936},   {"CP949", 949},       {"CP950", 950},
    {"IBM437", 437},        {"IBM850", 850},        {"IBM866", 866},      {"IBM037", 37},
    {"IBM1047", 1047},      {"CP1140", 1140},       {"IBM-1140", 1140},   {"CP819", 28591},
};

TEST(CharsetNamesPeer, TheNamesIconvListsForAPageLeadToIt)
{
    ASSERT_TRUE(requirePeer("iconv"));
    std::string listing;
    ASSERT_EQ(runCommand("iconv -l", &listing), 0);
    std::set<std::string> listed;
    std::string word;
    for (char c : listing + "\n") {
        if (c == ',' || c == ' ' || c == '\n' || c == '/') {
            if (!word.empty()) listed.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    for (const IconvName& n : kIconvNames) {
        SCOPED_TRACE(n.name);
        EXPECT_TRUE(listed.count(n.name)) << "iconv does not list this name";
        EXPECT_EQ(Charset::nameToCodePage(n.name), n.codePage);
    }
}

TEST(CharsetNames, NumberFormsTakeOnlyPagesTheTablesKnow)
{
    struct Case {
        const char* name;
        int codePage;
    } cases[] = {
        {"cp1251", 1251},
        {"win1251", 1251},
        {"Windows-1251", 1251},
        {"x-cp1250", 1250},
        {"ibm00858", 858},
        {"1252", 1252},
        {"cp65001", 65001},
        {"cp99999", 0},
        {"cp", 0},
        {"cp12a", 0},
        {"ms0", 0},
        {"win-1253", 1253},
        // A registered name keeps its meaning: "cp930" is the Japanese EBCDIC page 50930.
        {"cp930", 50930},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Charset::nameToCodePage(c.name), c.codePage) << c.name;
}

TEST(CharsetNames, TheObjectRefusesAnUnknownNameWithALogTextAndKeepsItsSetting)
{
    ClsCharset charset;
    XString cp1251 = xstr("cp1251"), utf8 = xstr("utf-8"), typo = xstr("windows-1215x");
    ASSERT_TRUE(charset.put_FromCharsetX(cp1251));
    ASSERT_TRUE(charset.put_ToCharsetX(utf8));
    for (bool to : {false, true}) {
        EXPECT_FALSE(to ? charset.put_ToCharsetX(typo) : charset.put_FromCharsetX(typo));
        XString log;
        charset.get_LastErrorText(log);
        EXPECT_NE(std::string(log.getUtf8()).find("Unknown charset"), std::string::npos)
            << log.getUtf8();
        EXPECT_NE(std::string(log.getUtf8()).find("windows-1215x"), std::string::npos);
    }
    XString from;
    charset.get_FromCharsetX(from);
    EXPECT_STREQ(from.getUtf8(), "cp1251");
    // The conversion that follows still runs from windows-1251, as set.
    DataBuffer in, out;
    in.append("\xC0\xE1", 2);
    ASSERT_TRUE(charset.ConvertData(in, out));
    XString convertLog;
    charset.get_LastErrorText(convertLog);
    EXPECT_NE(std::string(convertLog.getUtf8()).find("refusedCharset: windows-1215x"),
              std::string::npos)
        << convertLog.getUtf8();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()),
              "\xD0\x90\xD0\xB1"); // "Аб"
}

} // namespace
