/*
 * Checks that the ANSI and OEM code pages start from two environment variables, with 1252 and 437
 * as fallbacks, and can be replaced by setters. The values are process-wide and fixed at first
 * use, so the environment cases run in child processes while the setter test works in the test
 * process itself and has to put the defaults back.
 */
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/CodePages.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace varnock;
using namespace varnock::codepage;

TEST(CodePages, EnvironmentIsReadAtFirstUse)
{
    // Each case runs in a freshly started copy of this program, so the environment is what the
    // first call sees.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* ansiEnv;
        const char* oemEnv;
        int ansi;
        int oem;
    };
    // Blanks around a number are tolerated, but trailing letters, a sign, zero and values above
    // 65535 give the fallback. "12x" is not read as 12.
    const Case cases[] = {
        {"1250", "850", 1250, 850},           {"65001", "866", kUtf8, 866},
        {"", "", kWindows1252, kIbm437},      {"abc", "12x", kWindows1252, kIbm437},
        {"0", "-437", kWindows1252, kIbm437}, {"65536", "99999", kWindows1252, kIbm437},
        {" 1251", "850 ", 1251, 850},         {" ", "\t", kWindows1252, kIbm437}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("VARNOCK_ANSI_CODEPAGE", c.ansiEnv, 1);
                setenv("VARNOCK_OEM_CODEPAGE", c.oemEnv, 1);
                bool same = ansiCodePage() == c.ansi && oemCodePage() == c.oem;
                // Later changes of the environment no longer count.
                setenv("VARNOCK_ANSI_CODEPAGE", "1253", 1);
                same = same && ansiCodePage() == c.ansi;
                std::_Exit(same ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.ansiEnv << " / " << c.oemEnv;
    }
}

TEST(CodePages, SettersReplaceAndRejectOutOfRange)
{
    EXPECT_EQ(ansiCodePage(), kWindows1252); // the test main's environment
    EXPECT_EQ(oemCodePage(), kIbm437);
    setAnsiCodePage(kShiftJis);
    setOemCodePage(850);
    EXPECT_EQ(ansiCodePage(), kShiftJis);
    EXPECT_EQ(oemCodePage(), 850);
    for (int bad : {0, -1, 65536}) {
        setAnsiCodePage(bad);
        setOemCodePage(bad);
    }
    EXPECT_EQ(ansiCodePage(), kShiftJis);
    EXPECT_EQ(oemCodePage(), 850);
    // Later tests in this process expect the defaults again.
    setAnsiCodePage(kWindows1252);
    setOemCodePage(kIbm437);
}
