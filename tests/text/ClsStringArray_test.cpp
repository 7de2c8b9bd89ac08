#include <varnock/text/ClsStringArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::readFileBytes;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

std::vector<std::string> elements(const ClsStringArray& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.get_Count(); ++i)
        out.push_back(a.getStringPtr(i));
    return out;
}

// One step of a script: 'A' Append, 'P' Prepend, 'I' InsertAt(n), 'G' GetString(n), 'R'
// RemoveAt(n), 'D' Remove, 'U' Unique = n, 'T' Trim = n, 'C' Crlf = n.
struct Step {
    char op;
    int n;
    const char* text;
};

void run(ClsStringArray& a, const Step& s)
{
    StringBuffer out;
    switch (s.op) {
    case 'A':
        a.Append(s.text);
        break;
    case 'P':
        a.Prepend(s.text);
        break;
    case 'I':
        a.InsertAt(s.n, s.text);
        break;
    case 'G':
        a.GetString(s.n, out);
        break;
    case 'R':
        a.RemoveAt(s.n);
        break;
    case 'D':
        a.Remove(s.text);
        break;
    case 'U':
        a.put_Unique(s.n != 0);
        break;
    case 'T':
        a.put_Trim(s.n != 0);
        break;
    case 'C':
        a.put_Crlf(s.n != 0);
        break;
    }
}

// Contains must answer exactly whether some element carries the text, for every text a script
// used and every element present.
void expectCountsFollowElements(const ClsStringArray& a, const std::vector<Step>& steps,
                                const std::string& where)
{
    std::set<std::string> probes;
    for (const Step& s : steps)
        if (s.text) probes.insert(s.text);
    for (const std::string& e : elements(a))
        probes.insert(e);
    for (const std::string& p : probes)
        EXPECT_EQ(a.Contains(p.c_str()), a.Find(p.c_str(), 0) >= 0)
            << where << " probe [" << p << "]";
}

TEST(ClsStringArrayTest, NewArrayDefaults)
{
    ClsStringArray a;
    EXPECT_EQ(a.get_Count(), 0);
    EXPECT_FALSE(a.get_Unique());
    EXPECT_FALSE(a.get_Trim());
    EXPECT_TRUE(a.get_Crlf());
    StringBuffer out("x");
    EXPECT_FALSE(a.Pop(out));
    EXPECT_FALSE(a.LastString(out));
    EXPECT_FALSE(a.GetString(0, out));
    EXPECT_STREQ(out.getString(), "");
    EXPECT_EQ(a.getStringPtr(0), nullptr);
    EXPECT_EQ(a.Find("x", 0), -1);
    EXPECT_EQ(a.Find(nullptr, 0), -1);
}

TEST(ClsStringArrayTest, ScriptsKeepElementsAndCountsTogether)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"unique keeps one", {{'U', 1, nullptr}, {'A', 0, "a"}, {'A', 0, "a"}}, {"a"}},
        {"duplicates counted", {{'A', 0, "a"}, {'A', 0, "a"}, {'R', 0, nullptr}}, {"a"}},
        {"remove takes all", {{'A', 0, "a"}, {'A', 0, "b"}, {'A', 0, "a"}, {'D', 0, "a"}}, {"b"}},
        {"remove is exact", {{'A', 0, "a"}, {'A', 0, "A"}, {'D', 0, "A"}}, {"a"}},
        {"prepend then unique append",
         {{'U', 1, nullptr}, {'P', 0, "x"}, {'A', 0, "x"}, {'A', 0, "y"}},
         {"x", "y"}},
        {"insert clamps",
         {{'A', 0, "m"}, {'I', -5, "first"}, {'I', 99, "last"}, {'I', 1, "mid"}},
         {"first", "mid", "m", "last"}},
        {"trim on append", {{'T', 1, nullptr}, {'A', 0, " a \r\n"}}, {"a"}},
        {"crlf on append", {{'A', 0, "a\nb\r\nc\rd"}}, {"a\r\nb\r\ncd"}},
        {"lf when crlf off", {{'C', 0, nullptr}, {'A', 0, "a\r\nb"}}, {"a\nb"}},
        {"get normalises in place", {{'P', 0, "a\r\nb"}, {'C', 0, nullptr}}, {"a\nb"}},
        {"prepend stored as given", {{'T', 1, nullptr}, {'P', 0, " p "}}, {" p "}},
        // Texts that differ only by trailing blanks or by CR LF against LF become equal when
        // normalised; the counts must follow.
        {"trailing blank merges",
         {{'A', 0, "a "}, {'A', 0, "a"}, {'T', 1, nullptr}, {'R', 0, nullptr}},
         {"a"}},
        {"trailing blank merges then gone",
         {{'A', 0, "a "}, {'A', 0, "a"}, {'T', 1, nullptr}, {'R', 0, nullptr}, {'R', 0, nullptr}},
         {}},
        {"lf prepend meets crlf append",
         {{'P', 0, "x\nb"}, {'A', 0, "x\nb"}, {'G', 0, nullptr}, {'D', 0, "x\r\nb"}},
         {}},
        {"unique sees normalised text",
         {{'U', 1, nullptr}, {'P', 0, "k\n"}, {'G', 0, nullptr}, {'A', 0, "k\n"}},
         {"k\r\n"}},
        {"crlf toggled back and forth",
         {{'A', 0, "a\nb"},
          {'A', 0, "a\r\nb"},
          {'C', 0, nullptr},
          {'C', 1, nullptr},
          {'R', 1, nullptr}},
         {"a\r\nb"}},
    };
    for (const Case& c : cases) {
        ClsStringArray a;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            run(a, c.steps[i]);
            expectCountsFollowElements(a, c.steps,
                                       std::string(c.name) + " step " + std::to_string(i));
        }
        EXPECT_EQ(elements(a), c.expected) << c.name;
        // The same script read only at its end: the counts are then built from the elements
        // after every change went by without them.
        ClsStringArray late;
        for (const Step& s : c.steps)
            run(late, s);
        expectCountsFollowElements(late, c.steps, std::string(c.name) + " read at the end");
        EXPECT_EQ(elements(late), c.expected) << c.name << " read at the end";
    }
}

TEST(ClsStringArrayTest, StaleTextsAreNoLongerContained)
{
    ClsStringArray a;
    a.Append("a ");
    a.put_Trim(true);
    EXPECT_FALSE(a.Contains("a "));
    EXPECT_TRUE(a.Contains("a"));
    a.put_Unique(true);
    EXPECT_FALSE(a.Append("a"));
    EXPECT_EQ(a.Find(" a ", 0), -1);
    EXPECT_EQ(a.Find("a", 0), 0);
}

TEST(ClsStringArrayTest, GetStringLastStringPopAndFind)
{
    ClsStringArray a;
    for (const char* s : {"one", "two", "one", "three"})
        a.Append(s);
    StringBuffer out;
    EXPECT_TRUE(a.GetString(1, out));
    EXPECT_STREQ(out.getString(), "two");
    EXPECT_FALSE(a.GetString(4, out));
    EXPECT_FALSE(a.GetString(-1, out));
    EXPECT_EQ(a.Find("one", 0), 0);
    EXPECT_EQ(a.Find("one", 1), 2);
    EXPECT_EQ(a.Find("one", 3), -1);
    XString x;
    x.setFromUtf8("three");
    EXPECT_EQ(a.FindStrX(x, -4), 3);
    EXPECT_TRUE(a.LastString(out));
    EXPECT_STREQ(out.getString(), "three");
    EXPECT_TRUE(a.Pop(out));
    EXPECT_STREQ(out.getString(), "three");
    EXPECT_EQ(a.get_Count(), 3);
    EXPECT_FALSE(a.Contains("three"));
    EXPECT_TRUE(a.Clear());
    EXPECT_EQ(a.get_Count(), 0);
    EXPECT_FALSE(a.Contains("one"));
}

TEST(ClsStringArrayTest, SortsByUnsignedBytes)
{
    struct Case {
        bool ascending;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, {"", "B", "a", "ab", "b", "\xc3\xa9"}},
        {false, {"\xc3\xa9", "b", "ab", "a", "B", ""}},
    };
    for (const Case& c : cases) {
        ClsStringArray a;
        for (const char* s : {"b", "B", "\xc3\xa9", "a", "", "ab"})
            a.Append(s);
        a.Sort(c.ascending);
        EXPECT_EQ(elements(a), c.expected);
    }
}

TEST(ClsStringArrayTest, SerializedFormRoundTrips)
{
    struct Case {
        std::vector<std::string> elements;
        const char* serialized; // null: only the round trip is checked
    };
    const std::string longText(100, 'x');
    const Case cases[] = {
        {{"abc", "", "d"}, "YWJj,,ZA=="},
        {{"a,b", "c"}, "YSxi,Yw=="},
        {{""}, ""},
        {{"", ""}, ","},
        {{longText, "tail"}, nullptr},
        {{"line\r\nend", "\xff\xfe"}, nullptr},
    };
    for (const Case& c : cases) {
        ClsStringArray a;
        for (const std::string& s : c.elements)
            a.Append(s.c_str());
        StringBuffer text;
        a.Serialize(text);
        if (c.serialized) {
            EXPECT_STREQ(text.getString(), c.serialized);
        }
        ClsStringArray b;
        EXPECT_TRUE(b.AppendSerialized(text.getString()));
        if (c.elements.size() == 1 && c.elements[0].empty()) {
            // An empty text cannot tell one empty element from none: it adds nothing.
            EXPECT_EQ(b.get_Count(), 0);
            continue;
        }
        EXPECT_EQ(elements(b), c.elements) << text.getString();
    }
    // A long element's encoding keeps its inner line breaks; the pieces still decode.
    ClsStringArray a;
    a.Append(longText.c_str());
    StringBuffer text;
    a.Serialize(text);
    EXPECT_TRUE(text.contains("\r\n"));
    EXPECT_FALSE(text.endsWith("\r\n"));
}

TEST(ClsStringArrayTest, SerializedBytesAfterANulSurvive)
{
    ClsStringArray a;
    EXPECT_TRUE(a.AppendSerialized("AGE=,Yg=="));
    ASSERT_EQ(a.get_Count(), 2);
    EXPECT_EQ(a.getStringBuffer(0)->getSize(), 2u);
    StringBuffer text;
    a.Serialize(text);
    EXPECT_STREQ(text.getString(), "AGE=,Yg==");
}

TEST(ClsStringArrayTest, EnginesAddThroughTheNativeForms)
{
    ClsStringArray a;
    a.put_Unique(true);
    StringConsumer& consumer = a;
    consumer.consumeString("c\n");
    EXPECT_TRUE(a.appendString("d"));
    EXPECT_FALSE(a.appendString(nullptr));
    EXPECT_FALSE(a.addStringBuffer(nullptr));
    EXPECT_FALSE(a.addStringBuffer(new StringBuffer("d")));
    EXPECT_TRUE(a.addStringBuffer(new StringBuffer("e")));
    EXPECT_EQ(elements(a), (std::vector<std::string>{"c\r\n", "d", "e"}));
    EXPECT_EQ(a.getStringBuffer(3), nullptr);
    EXPECT_EQ(a.getStringPtr(-1), nullptr);
}

TEST(ClsStringArrayTest, LoadsTheLinesOfATextFile)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool trim;
        bool unique;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty lines dropped", "one\r\n\r\ntwo", false, false, {"one", "two"}},
        {"blanks kept", " a \n\n b", false, false, {" a ", " b"}},
        {"trimmed", " a \n \t\n b\n", true, false, {"a", "b"}},
        {"unique", "a\na\nb\na", false, true, {"a", "b"}},
        {"bare CR removed", "x\ry\r\n", false, false, {"xy"}},
        {"utf-8 mark", "\xEF\xBB\xBFx\ny", false, false, {"x", "y"}},
        {"utf-16 mark", std::string("\xFF\xFEx\0\n\0\xE9\0", 8), false, false, {"x", "\xC3\xA9"}},
        {"empty file", "", false, false, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeFileBytes(dir.file("list.txt"), c.bytes);
        ClsStringArray a;
        a.put_Trim(c.trim);
        a.put_Unique(c.unique);
        EXPECT_TRUE(a.LoadFromFile(dir.file("list.txt").c_str())) << c.name;
        EXPECT_EQ(elements(a), c.expected) << c.name;
    }
    ClsStringArray a;
    a.Append("kept");
    EXPECT_FALSE(a.LoadFromFile(dir.file("missing.txt").c_str()));
    EXPECT_FALSE(a.LoadFromFile(nullptr));
    EXPECT_EQ(elements(a), (std::vector<std::string>{"kept"}));
}

TEST(ClsStringArrayTest, SavesEveryElementWithALineEnd)
{
    struct Case {
        std::vector<std::string> elements;
        std::string bytes;
        std::vector<std::string> reloaded;
    };
    const Case cases[] = {
        {{"a", "b c"}, "a\r\nb c\r\n", {"a", "b c"}},
        {{"a", "", "b"}, "a\r\n\r\nb\r\n", {"a", "b"}},
        {{"two\nlines"}, "two\r\nlines\r\n", {"two", "lines"}},
        {{}, "", {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ClsStringArray a;
        for (const std::string& s : c.elements)
            a.Append(s.c_str());
        std::string path = dir.file("saved.txt");
        ASSERT_TRUE(a.SaveToFile(path.c_str()));
        EXPECT_EQ(readFileBytes(path), c.bytes);
        ClsStringArray b;
        ASSERT_TRUE(b.LoadFromFile(path.c_str()));
        EXPECT_EQ(elements(b), c.reloaded);
    }
    ClsStringArray a;
    a.Append("x");
    EXPECT_FALSE(a.SaveToFile(dir.file("no/such/dir.txt").c_str()));
    EXPECT_FALSE(a.SaveToFile(""));
}

} // namespace
