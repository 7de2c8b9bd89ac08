#pragma once
// A fixture base that points the file-backed registry at a fresh directory for one test and
// restores the environment after it.

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

namespace varnock_test {

class RegistryDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir m_dir;
    // The registry's root: "registry" inside m_dir, not yet created.
    std::string m_root;

private:
    bool m_hadOld = false;
    std::string m_old;
};

} // namespace varnock_test
