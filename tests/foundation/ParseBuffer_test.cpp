#include <varnock/foundation/ParseBuffer.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varnock;

namespace {

std::string contents(const ParseBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.getData()), buffer.getSize());
}

std::string text(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

} // namespace

TEST(ParseBuffer, ExtractThroughMatch)
{
    struct Case {
        const char* buffered;
        const char* terminator;
        bool tailOnly;
        bool found;
        const char* piece;
        const char* rest;
    } cases[] = {
        {"abc\r\ndef", "\r\n", false, true, "abc\r\n", "def"},
        {"abc\r\ndef\r\n", "\r\n", true, true, "abc\r\ndef\r\n", ""},
        {"+OK\r\n.\r\nmore", "\r\n.\r\n", true, false, "", "+OK\r\n.\r\nmore"},
        {"+OK\r\nbody\r\n.\r\n", "\r\n.\r\n", true, true, "+OK\r\nbody\r\n.\r\n", ""},
        {".\r\n", "\r\n.\r\n", true, false, "", ".\r\n"},
        {"no terminator", "\r\n", false, false, "", "no terminator"},
        {"", "\r\n", false, false, "", ""},
        {"abc", "", false, false, "", "abc"},
    };
    for (const Case& c : cases) {
        ParseBuffer buffer;
        buffer.append(c.buffered, static_cast<u32>(std::strlen(c.buffered)));
        StringBuffer out("stale");
        u32 n = static_cast<u32>(std::strlen(c.terminator));
        EXPECT_EQ(buffer.extractThroughMatch(c.terminator, n ? n : 1, c.tailOnly, out), c.found)
            << c.buffered;
        EXPECT_EQ(text(out), c.piece) << c.buffered;
        EXPECT_EQ(contents(buffer), c.rest) << c.buffered;
        EXPECT_EQ(buffer.getData()[buffer.getSize()], 0) << c.buffered;
    }
}

TEST(ParseBuffer, BinaryBytesAndNullTerminatorAreHandled)
{
    ParseBuffer buffer;
    const char data[] = {'a', 0, 'b', '\r', '\n', 'c'};
    buffer.append(data, sizeof data);
    StringBuffer out;
    EXPECT_FALSE(buffer.extractThroughMatch(static_cast<const char*>(nullptr), 2, false, out));
    EXPECT_FALSE(buffer.extractThroughMatch("\r\n", 0, false, out));
    ASSERT_TRUE(buffer.extractThroughMatch("\r\n", 2, false, out));
    EXPECT_EQ(text(out), std::string("a\0b\r\n", 5));
    buffer.extractAll(out);
    EXPECT_EQ(text(out), "c");
    EXPECT_EQ(buffer.getSize(), 0u);
}

TEST(ParseBuffer, GrowthFollowsTheStepRule)
{
    ParseBuffer buffer;
    EXPECT_EQ(buffer.getCapacity(), 32000);
    std::string block(40000, 'x');
    ASSERT_TRUE(buffer.append(block.data(), static_cast<u32>(block.size())));
    EXPECT_EQ(buffer.getCapacity(), 132000);
    EXPECT_EQ(buffer.getGrowthStep(), 400000);

    std::string more(100000, 'y');
    ASSERT_TRUE(buffer.append(more.data(), static_cast<u32>(more.size())));
    EXPECT_EQ(buffer.getCapacity(), 532000);
    // A single append larger than the step takes the step plus its own size.
    std::string huge(1000000, 'z');
    ASSERT_TRUE(buffer.append(huge.data(), static_cast<u32>(huge.size())));
    EXPECT_EQ(buffer.getCapacity(), 532000 + 400000 + 1000000);
    EXPECT_EQ(buffer.getSize(), 1140000u);
    EXPECT_EQ(buffer.getData()[buffer.getSize()], 0);
    EXPECT_EQ(buffer.getData()[39999], 'x');
    EXPECT_EQ(buffer.getData()[40000], 'y');
}

TEST(ParseBuffer, DiscardLeadingAndSearches)
{
    ParseBuffer buffer;
    buffer.append("0123456789", 10);
    const u8* base = buffer.getData();
    EXPECT_EQ(buffer.findSubstring(base, "345"), base + 3);
    EXPECT_EQ(buffer.findSubstring(base + 4, "345"), nullptr);
    EXPECT_EQ(buffer.findSubstring(base, "89A"), nullptr);
    EXPECT_EQ(buffer.findSubstring(base + 10, "9"), nullptr);
    EXPECT_EQ(ParseBuffer::findInRange(base, "34", base + 5), base + 3);
    // The whole occurrence must lie in the range.
    EXPECT_EQ(ParseBuffer::findInRange(base, "34", base + 4), nullptr);
    EXPECT_EQ(ParseBuffer::findInRange(base + 5, "1", base + 5), nullptr);

    buffer.discardLeading(4);
    EXPECT_EQ(contents(buffer), "456789");
    buffer.discardLeading(100);
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(buffer.getData()[0], 0);
}
