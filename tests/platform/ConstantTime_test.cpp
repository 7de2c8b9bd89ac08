// The constant-time comparison of secrets: the answer only (its timing is the library's promise,
// which no unit test can observe).

#include <varnock/platform/ConstantTime.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

TEST(ConstantTime, EqualOnlyWhenEveryByteIs)
{
    const std::string mac = "0123456789abcdefghij";
    struct Case {
        const char* what;
        std::string other;
        bool equal;
    } cases[] = {
        {"the same bytes", mac, true},
        {"first byte differs", "x123456789abcdefghij", false},
        {"last byte differs", "0123456789abcdefghiX", false},
        {"one bit in the middle", "0123456789abcdEfghij", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(constantTimeEquals(mac.data(), c.other.data(), mac.size()), c.equal) << c.what;
    EXPECT_TRUE(constantTimeEquals(nullptr, nullptr, 0));
    // Bytes past the length do not count.
    EXPECT_TRUE(constantTimeEquals("abcX", "abcY", 3));
}
