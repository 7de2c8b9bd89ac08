// The process-wide acquisition preferences, walked in order in one process: a machine key set
// that fails leaves the preference alone, one that succeeds makes every later acquisition try
// the machine key set first; the default provider follows the one that succeeded last.

#include "support/CryptoEnv.h"
#include "support/RecordingLog.h"
#include <varnock/crypto/CryptoSP.h>
#include <varnock/platform/KeyContainerStore.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace varnock;
using namespace varnock_test;

namespace {

class CryptoSPPreferenceTest : public CryptoEnvTest {};

TEST_F(CryptoSPPreferenceTest, MachineKeysetPreferenceIsSetOnlyBySuccess)
{
    ASSERT_FALSE(CryptoSP::machineKeysetPreferred());
    // The machine scope cannot be used: its root is a file.
    writeFileBytes(m_dir.file("blocked"), "x");
    setenv("VARNOCK_MACHINE_KEYS_DIR", m_dir.file("blocked").c_str(), 1);
    RecordingLog log;
    std::unique_ptr<CryptoSP> sp =
        CryptoSP::acquire(CryptoSP::kEnhancedProvider, "one", false, true, false, &log);
    ASSERT_NE(nullptr, sp) << log.all();
    EXPECT_EQ(0u, KeyContainerStore::openContainer(KeyScope::User, "one", nullptr));
    EXPECT_TRUE(
        log.has(std::string("AcquireCSP=") + CryptoSP::kEnhancedProvider + ",one,MACHINE_KEYSET,"));
    EXPECT_FALSE(CryptoSP::machineKeysetPreferred());

    // Now the user scope is blocked and the machine scope works.
    setenv("VARNOCK_MACHINE_KEYS_DIR", m_machineKeys.c_str(), 1);
    setenv("XDG_DATA_HOME", m_dir.file("blocked").c_str(), 1);
    sp = CryptoSP::acquire(CryptoSP::kEnhancedProvider, "two", false, false, false, &log);
    ASSERT_NE(nullptr, sp) << log.all();
    EXPECT_TRUE(CryptoSP::machineKeysetPreferred());

    // With both usable, the machine key set comes first from now on.
    setenv("XDG_DATA_HOME", m_userData.c_str(), 1);
    RecordingLog later;
    sp = CryptoSP::acquire(CryptoSP::kEnhancedProvider, "three", false, false, false, &later);
    ASSERT_NE(nullptr, sp);
    EXPECT_EQ(std::string("AcquireCSP=") + CryptoSP::kEnhancedProvider + ",three,MACHINE_KEYSET,",
              later.lines.front());
    EXPECT_EQ(0u, KeyContainerStore::openContainer(KeyScope::Machine, "three", nullptr));
    EXPECT_NE(0u, KeyContainerStore::openContainer(KeyScope::User, "three", nullptr));
}

TEST_F(CryptoSPPreferenceTest, DefaultProviderIsEnhancedWhileItWorks)
{
    RecordingLog log;
    std::unique_ptr<CryptoSP> sp = CryptoSP::acquireDefault(nullptr, true, false, true, &log);
    ASSERT_NE(nullptr, sp);
    EXPECT_STREQ(CryptoSP::kEnhancedProvider, sp->getProviderName());
    EXPECT_FALSE(CryptoSP::baseProviderPreferred());
}

} // namespace
