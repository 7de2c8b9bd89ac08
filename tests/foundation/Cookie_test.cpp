/*
 * Checks how a Cookie stores name and value pairs, looks them up and returns to its empty state.
 */
#include <varnock/foundation/Cookie.h>

#include <gtest/gtest.h>

using namespace varnock;

TEST(Cookie, NameValueReplacesIgnoringCaseAndClearResetsAll)
{
    Cookie c;
    c.setNameValue("SID", "1");
    c.setNameValue("lang", "en");
    // This matches "SID" despite the case, so pair 0 keeps its name and place and only its value
    // becomes "2". Four calls thus leave three pairs.
    c.setNameValue("sid", "2");
    // A null value is stored as an empty string, whereas looking up an unknown name gives null.
    c.setNameValue("flag", nullptr);
    ASSERT_EQ(c.getNumPairs(), 3);
    EXPECT_STREQ(c.getPairName(0), "SID");
    EXPECT_STREQ(c.getPairValue(0), "2");
    EXPECT_STREQ(c.getValue("LANG"), "en");
    EXPECT_STREQ(c.getPairValue(2), "");
    EXPECT_EQ(c.getPairName(3), nullptr);
    EXPECT_EQ(c.getValue("none"), nullptr);

    c.setDomain(".example.org");
    c.setPath("/");
    c.setExpires("Wed, 09 Jun 2021 10:18:14 GMT");
    c.setVersion(1);
    c.setMaxAge(60);
    c.setSecure(true);
    c.setDiscard(true);
    c.clear();
    EXPECT_EQ(c.getNumPairs(), 0);
    EXPECT_STREQ(c.getDomain(), "");
    EXPECT_STREQ(c.getPath(), "");
    EXPECT_STREQ(c.getExpires(), "");
    EXPECT_EQ(c.getVersion(), 0);
    EXPECT_EQ(c.getMaxAge(), 0);
    EXPECT_FALSE(c.getSecure());
    EXPECT_FALSE(c.getDiscard());
}
