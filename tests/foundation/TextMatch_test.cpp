#include <varnock/foundation/TextMatch.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

TEST(TextMatch, WildcardTable)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool caseSensitive;
        bool expected;
    };
    const Case cases[] = {
        {"abcabc", "*bc", true, true},
        {"abcabc", "a*c*c", true, true},
        {"abcabc", "a*b", true, false}, // the last part must end the text
        {"", "**", true, true},
        {"", "", true, true},
        {"", "*a", true, false},
        {"a", "", true, false},
        {"File.TXT", "*.txt", false, true},
        {"File.TXT", "*.txt", true, false},
        {"abc", "abc", true, true},
        {"abc", "ab", true, false},
        {"abc", "abcd", true, false},
        {"abc", "a?c", true, false}, // '?' is an ordinary byte
        {"a?c", "a?c", true, true},
        {"abc", "*", true, true},
        {"abc", "a***c", true, true},
        {"abc", "abc*", true, true},
        {"abc", "*abc*", true, true},
        {"ab", "a*b*", true, true},
        {"aXbXc", "*X*X*", true, true},
        {"aXb", "*X*X*", true, false},
        {"mississippi", "m*iss*ppi", true, true},
        {"mississippi", "m*iss*iss*ppi", true, true},
        {"mississippi", "m*ss*ss*ss*", true, false},
        {"aaa", "a*aa", true, true}, // the tail may reuse bytes the middle did not take
        {"aa", "a*aa", true, false}, // but never bytes the head already took
        {"abcd", "a*bc*cd", true, false},
        {"\xC9T\xC9", "\xE9t\xE9", false, false}, // bytes above 127 do not fold
        {"\xC9T\xC9", "\xC9t*", false, true},
        {"HELLO.world", "hello.*", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
        EXPECT_EQ(wildcardMatch(c.text, c.pattern, c.caseSensitive), c.expected);
    }
    EXPECT_FALSE(wildcardMatch(nullptr, "*", true));
    EXPECT_FALSE(wildcardMatch("a", nullptr, false));
}

TEST(TextMatch, CaseInsensitiveSearch)
{
    struct Case {
        const char* haystack;
        const char* needle;
        int position; // -1: not found
    };
    const Case cases[] = {
        {"SOME TEXT WITH TEXT", "text", 5},
        {"abc", "ABC", 0},
        {"abc", "abcd", -1},
        {"abcabd", "ABD", 3},
        {"aab", "ab", 1},
        {"abc", "", -1},
        {"", "a", -1},
        {"", "", -1},
        {"x\xC9y", "\xE9", -1}, // only ASCII letters fold
        {"x\xC9y", "\xC9Y", 1},
        {"[a]", "{A}", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
        const char* hit = stristr(c.haystack, c.needle);
        if (c.position < 0)
            EXPECT_EQ(hit, nullptr);
        else
            EXPECT_EQ(hit, c.haystack + c.position);
    }
    EXPECT_EQ(stristr(static_cast<const char*>(nullptr), "a"), nullptr);
    EXPECT_EQ(stristr("a", nullptr), nullptr);
    char mutableText[] = "Path/To/File";
    char* hit = stristr(mutableText, "to/");
    ASSERT_NE(hit, nullptr);
    *hit = 't';
    EXPECT_STREQ(mutableText, "Path/to/File");
}

TEST(TextMatch, UpperAsciiFoldsOnlyLowerCaseLetters)
{
    struct Case {
        char in;
        int out;
    };
    const Case cases[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'},    {'{', '{'},
                          {'`', '`'}, {'0', '0'}, {'\xE9', -23}, {'\xFF', -1}};
    for (const Case& c : cases)
        EXPECT_EQ(toUpperAscii(c.in), c.out) << static_cast<int>(c.in);
}

namespace {

// Plain dynamic-programming reading of the rule: '*' matches any run, every other byte itself.
bool referenceMatch(const std::string& text, const std::string& pattern)
{
    std::vector<std::vector<bool>> m(text.size() + 1, std::vector<bool>(pattern.size() + 1));
    m[0][0] = true;
    for (size_t j = 1; j <= pattern.size(); ++j)
        m[0][j] = m[0][j - 1] && pattern[j - 1] == '*';
    for (size_t i = 1; i <= text.size(); ++i) {
        for (size_t j = 1; j <= pattern.size(); ++j) {
            if (pattern[j - 1] == '*')
                m[i][j] = m[i][j - 1] || m[i - 1][j];
            else
                m[i][j] = m[i - 1][j - 1] && pattern[j - 1] == text[i - 1];
        }
    }
    return m[text.size()][pattern.size()];
}

std::vector<std::string> allStrings(const std::string& alphabet, size_t maxLength)
{
    std::vector<std::string> out{""};
    for (size_t start = 0; start < out.size(); ++start) {
        if (out[start].size() == maxLength) continue;
        for (char c : alphabet)
            out.push_back(out[start] + c);
    }
    return out;
}

} // namespace

TEST(TextMatch, WildcardAgreesWithExhaustiveReference)
{
    // Every text over {a, b} up to 6 bytes against every pattern over {a, b, *} up to 5 bytes.
    const auto texts = allStrings("ab", 6);
    const auto patterns = allStrings("ab*", 5);
    for (const auto& pattern : patterns) {
        for (const auto& text : texts) {
            ASSERT_EQ(wildcardMatch(text.c_str(), pattern.c_str(), true),
                      referenceMatch(text, pattern))
                << "text '" << text << "' pattern '" << pattern << "'";
        }
    }
}
