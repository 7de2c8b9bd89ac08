#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringPair.h>

#include <gtest/gtest.h>

using namespace varnock;

TEST(StringPair, UnsetTextsReadEmptyAndBuffersAppearOnDemand)
{
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{nullptr, nullptr}, {"", ""}, {"name", ""}, {"", "value"}, {"k", "v"}};
    for (const Case& c : cases) {
        StringPair pair(c.key, c.value);
        EXPECT_STREQ(pair.getKey(), c.key ? c.key : "");
        EXPECT_STREQ(pair.getValue(), c.value ? c.value : "");
        pair.getKeyBuf().append("+");
        pair.getValueBuf().append("+");
        EXPECT_EQ(std::string(pair.getKey()), std::string(c.key ? c.key : "") + "+");
        EXPECT_EQ(std::string(pair.getValue()), std::string(c.value ? c.value : "") + "+");
    }
    StringPair empty;
    EXPECT_STREQ(empty.getKey(), "");
    EXPECT_EQ(empty.getKeyBuf().getCapacity(), 50);
    EXPECT_EQ(empty.getValueBuf().getCapacity(), 100);
}
