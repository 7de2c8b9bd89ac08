#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/TextLineBuffer.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

void feed(TextLineBuffer& lines, const std::string& bytes)
{
    DataBuffer data;
    data.append(bytes.data(), static_cast<u32>(bytes.size()));
    lines.appendData(data);
}

std::string text(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

} // namespace

TEST(TextLineBuffer, HandsOutCompleteLinesOnly)
{
    struct Case {
        bool includeCrlf;
        const char* first;
    } cases[] = {{false, "ab"}, {true, "ab\r\n"}};
    for (const Case& c : cases) {
        TextLineBuffer lines;
        feed(lines, "ab\r\ncd");
        StringBuffer out("stale");
        ASSERT_TRUE(lines.getLine(out, c.includeCrlf));
        EXPECT_EQ(text(out), c.first);
        EXPECT_FALSE(lines.getLine(out, c.includeCrlf));
        EXPECT_EQ(text(out), c.first);
        // A CR at the very end may be the first half of a CRLF still on its way.
        feed(lines, "\r");
        EXPECT_FALSE(lines.getLine(out, c.includeCrlf));
        feed(lines, "\nlone\rcr\r\n");
        ASSERT_TRUE(lines.getLine(out, false));
        EXPECT_EQ(text(out), "cd");
        ASSERT_TRUE(lines.getLine(out, false));
        EXPECT_EQ(text(out), "lone\rcr");
        EXPECT_EQ(lines.pendingSize(), 0u);
    }
}

TEST(TextLineBuffer, NulBytesNeitherEndNorHideLines)
{
    TextLineBuffer lines;
    feed(lines, std::string("a\0b\r\nnext\r\n", 11));
    StringBuffer out;
    ASSERT_TRUE(lines.getLine(out, true));
    EXPECT_EQ(text(out), std::string("a\0b\r\n", 5));
    ASSERT_TRUE(lines.getLine(out, false));
    EXPECT_EQ(text(out), "next");
}

TEST(TextLineBuffer, CompactsAfterManyLinesWithoutLosingAny)
{
    TextLineBuffer lines;
    std::string line(99, 'x');
    for (int i = 0; i < 600; ++i)
        feed(lines, line + std::to_string(i % 10) + "\r\n");
    feed(lines, "tail");
    StringBuffer out;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(lines.getLine(out, false)) << i;
        ASSERT_EQ(text(out), line + std::to_string(i % 10)) << i;
    }
    EXPECT_FALSE(lines.getLine(out, false));
    EXPECT_EQ(lines.pendingSize(), 4u);
    feed(lines, "\r\n");
    ASSERT_TRUE(lines.getLine(out, false));
    EXPECT_EQ(text(out), "tail");
}
