#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringTable.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

namespace {

std::vector<std::string> allStrings(const StringTable& table)
{
    std::vector<std::string> out;
    StringBuffer sb;
    for (int i = 0; i < table.getCount(); ++i) {
        EXPECT_TRUE(table.getStringAt(i, sb));
        out.emplace_back(sb.getString(), sb.getSize());
    }
    return out;
}

using Strings = std::vector<std::string>;

} // namespace

TEST(StringTable, SplitStoresOnlyNonEmptyPieces)
{
    struct Case {
        const char* text;
        char delimiter;
        bool quotes;
        bool escapes;
        Strings pieces;
    } cases[] = {
        {"a,,b,", ',', false, false, {"a", "b"}},
        {"", ',', false, false, {}},
        {",,,", ',', false, false, {}},
        {"x,\"y,z\",w", ',', true, false, {"x", "\"y,z\"", "w"}},
        {"x,\"y,z\",w", ',', false, false, {"x", "\"y", "z\"", "w"}},
        {"a\\,b,c", ',', false, true, {"a\\,b", "c"}},
        {"a\\\"b,\"c,d\"", ',', true, true, {"a\\\"b", "\"c,d\""}},
        {"a\xE9"
         "b",
         '\xE9',
         false,
         false,
         {"a\xE9"
          "b"}},
        {"one two", ' ', false, false, {"one", "two"}},
    };
    for (const Case& c : cases) {
        StringTable table;
        table.split(c.text, c.delimiter, c.quotes, c.escapes);
        EXPECT_EQ(allStrings(table), c.pieces) << c.text;
    }
}

TEST(StringTable, AppendAndIndexBounds)
{
    StringTable table;
    table.append("");
    table.append(nullptr);
    table.appendN("abc", 0);
    table.appendN("\0bc", 3);
    EXPECT_EQ(table.getCount(), 0);

    table.append("xy");
    table.appendN("abcdef", 3);
    EXPECT_EQ(allStrings(table), (Strings{"xy", "abc"}));

    StringBuffer out("stale");
    EXPECT_FALSE(table.getStringAt(2, out));
    EXPECT_STREQ(out.getString(), "");
    EXPECT_FALSE(table.getStringAt(-1, out));
    EXPECT_TRUE(table.getStringAt(0, out));
    EXPECT_STREQ(out.getString(), "xy");
}

TEST(StringTable, AppendFileLinesTrimsDropsEmptyAndKeepsLongLinesWhole)
{
    varnock_test::TempDir dir;
    std::string longLine(10000, 'L');
    longLine[4000] = ' ';
    std::string content = "  first \r\n\r\n\t\n" + longLine + "\r\nsecond\tpart\n  last";
    varnock_test::writeFileBytes(dir.file("lines.txt"), content);
    varnock_test::writeFileBytes(dir.file("empty.txt"), "");

    StringTable table;
    ASSERT_TRUE(table.appendFileLines(dir.file("lines.txt").c_str()));
    EXPECT_EQ(allStrings(table), (Strings{"first", longLine, "second\tpart", "last"}));

    ASSERT_TRUE(table.appendFileLines(dir.file("empty.txt").c_str()));
    EXPECT_EQ(table.getCount(), 4);

    EXPECT_FALSE(table.appendFileLines(dir.file("missing.txt").c_str()));
    EXPECT_FALSE(table.appendFileLines(nullptr));
    EXPECT_EQ(table.getCount(), 4);
}

TEST(StringTable, LineLongerThanAReadChunkStaysWhole)
{
    varnock_test::TempDir dir;
    std::string huge(200000, 'h');
    varnock_test::writeFileBytes(dir.file("huge.txt"), "a\n" + huge + "\nb");
    StringTable table;
    ASSERT_TRUE(table.appendFileLines(dir.file("huge.txt").c_str()));
    EXPECT_EQ(allStrings(table), (Strings{"a", huge, "b"}));
}
