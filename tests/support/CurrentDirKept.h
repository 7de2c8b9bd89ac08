#pragma once
// A fixture for file tests: a fresh temporary directory, and a check after every test that the
// process's current directory has not moved (nothing in the library may change it).

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

namespace varnock_test {

class CurrentDirKeptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir dir;

private:
    std::string m_cwd;
};

} // namespace varnock_test
