#pragma once
// A fixture base for the provider and certificate tests: the user and machine key containers
// live in fresh directories for each test, nothing is trusted, and the certificate clock is the
// system clock, all put back after the test.

#include "support/TestEnv.h"

#include <varnock/platform/CertContext.h>
#include <varnock/platform/CertTrust.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace varnock_test {

class CryptoEnvTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Trusts the certificate as a root / offers it as an intermediate (DER bytes).
    void trustRoot(const std::string& der);
    void addIntermediate(const std::string& der);
    void addCrl(const std::string& der);
    // Fixes the certificate clock at the time (seconds since 1970) until the test ends.
    static void fixClock(long long seconds);

    TempDir m_dir;
    std::string m_userData;    // XDG_DATA_HOME
    std::string m_machineKeys; // VARNOCK_MACHINE_KEYS_DIR
    std::shared_ptr<varnock::MemoryTrustSource> m_trust;

private:
    struct Saved {
        bool had;
        std::string value;
    };
    Saved m_savedXdg{}, m_savedMachine{};
};

// A context of DER bytes (the caller releases it, or hands it on).
varnock::CertContext* contextOf(const std::string& der);

} // namespace varnock_test
