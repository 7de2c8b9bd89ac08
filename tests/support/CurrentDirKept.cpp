/*
 * Records the current directory in SetUp and compares it in TearDown, so a move that is undone in
 * between passes.
 */
#include "support/CurrentDirKept.h"

#include <varnock/platform/PosixFile.h>

namespace varnock_test {

void CurrentDirKeptTest::SetUp()
{
    ASSERT_TRUE(varnock::posixCurrentDir(m_cwd));
}

void CurrentDirKeptTest::TearDown()
{
    std::string now;
    ASSERT_TRUE(varnock::posixCurrentDir(now));
    EXPECT_EQ(now, m_cwd) << "the current directory moved";
}

} // namespace varnock_test
