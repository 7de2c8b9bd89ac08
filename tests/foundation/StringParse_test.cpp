#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringParse.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

TEST(StringParse, WordWrap)
{
    struct Case {
        const char* text;
        int maxLength;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaa bbb ccc", 5, {"aaa ", "bbb ", "ccc"}},
        {"abcdefgh", 3, {"abc", "def", "gh"}},
        {"abcdefghi", 3, {"abc", "def", "ghi"}},
        {"short", 80, {"short"}},
        {"", 5, {}},
        {"a b", 1, {"a", " ", "b"}},
        {"one\ttwo\nthree four", 6, {"one\t", "two\n", "three ", "four"}},
        {"   x", 2, {"  ", " ", "x"}},
        {"word  next", 6, {"word  ", "next"}},
    };
    for (const Case& c : cases) {
        ExtPtrArray lines;
        StringParse::wordWrap(c.text, c.maxLength, &lines);
        std::vector<std::string> got;
        for (int i = 0; i < lines.getSize(); ++i) {
            got.emplace_back(static_cast<const char*>(lines.elementAt(i)));
            EXPECT_LE(got.back().size(), static_cast<size_t>(c.maxLength)) << c.text;
        }
        EXPECT_EQ(got, c.lines) << c.text << " / " << c.maxLength;
        lines.freeAll();
    }
}

TEST(StringParse, WordWrapIgnoresBadArguments)
{
    ExtPtrArray lines;
    StringParse::wordWrap(nullptr, 5, &lines);
    StringParse::wordWrap("abc", 0, &lines);
    StringParse::wordWrap("abc", -3, &lines);
    StringParse::wordWrap("abc", 5, nullptr);
    EXPECT_EQ(lines.getSize(), 0);
    // Lines are appended after what the array already holds.
    StringParse::wordWrap("ab cd", 3, &lines);
    StringParse::wordWrap("ef", 3, &lines);
    ASSERT_EQ(lines.getSize(), 3);
    EXPECT_STREQ(static_cast<const char*>(lines.elementAt(2)), "ef");
    lines.freeAll();
}
