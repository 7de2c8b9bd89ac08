#pragma once
// A fixture base for the certificate-store tests: the key containers, the system stores of both
// scopes and the registry live in fresh directories for each test, the chain engine trusts what
// the stores say (nothing until a test adds roots), and the operating system's CA bundle is not
// trusted; all of it put back after the test.

#include "support/CryptoEnv.h"

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CertificateStore.h>

#include <memory>
#include <string>
#include <vector>

namespace varnock_test {

class StoreEnvTest : public CryptoEnvTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A Certificate of DER bytes.
    static std::unique_ptr<varnock::Certificate> certOf(const std::string& der);
    // Adds the DER certificate to the store; the result of addCertificate.
    static bool addTo(varnock::CertificateStore& store, const std::string& der,
                      varnock::LogBase* log = nullptr);
    // The serial texts of the store's certificates, in store order.
    static std::vector<std::string> serialsOf(const varnock::CertificateStore& store);

    std::string m_machineStores; // VARNOCK_MACHINE_STORES_DIR
    std::string m_registry;      // VARNOCK_REGISTRY_DIR

private:
    struct Saved {
        const char* name;
        bool had;
        std::string value;
    };
    std::vector<Saved> m_saved;
    void set(const char* name, const char* value);
};

} // namespace varnock_test
