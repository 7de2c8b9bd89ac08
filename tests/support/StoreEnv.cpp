/*
 * Points the store and registry variables into the test's own directory and undoes this afterwards
 * from a list of saved values. The changes go through set, which records the old state first, so
 * TearDown needs no list of names.
 */
#include "support/StoreEnv.h"

#include <cstdlib>

namespace varnock_test {

void StoreEnvTest::set(const char* name, const char* value)
{
    const char* old = std::getenv(name);
    // Copies the old value, since setenv may invalidate what getenv returned; the name is kept as
    // a pointer and must live until TearDown.
    m_saved.push_back(Saved{name, old != nullptr, old ? old : ""});
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

void StoreEnvTest::SetUp()
{
    CryptoEnvTest::SetUp();
    m_machineStores = m_dir.file("machine-stores");
    m_registry = m_dir.file("registry");
    set("VARNOCK_MACHINE_STORES_DIR", m_machineStores.c_str());
    set("VARNOCK_REGISTRY_DIR", m_registry.c_str());
    set("VARNOCK_TRUST_SYSTEM_CA", nullptr);
    set("VARNOCK_SYSTEM_CA_FILE", nullptr);
    varnock::setCertTrustSource(nullptr);
}

void StoreEnvTest::TearDown()
{
    // Backwards, so that a variable set twice ends with its first value: A changed to B, then to
    // C, saves A, B and restores B, then A.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->had)
            setenv(it->name, it->value.c_str(), 1);
        else
            unsetenv(it->name);
    }
    m_saved.clear();
    CryptoEnvTest::TearDown();
}

std::unique_ptr<varnock::Certificate> StoreEnvTest::certOf(const std::string& der)
{
    return std::unique_ptr<varnock::Certificate>(new varnock::Certificate(contextOf(der), nullptr));
}

bool StoreEnvTest::addTo(varnock::CertificateStore& store, const std::string& der,
                         varnock::LogBase* log)
{
    std::unique_ptr<varnock::Certificate> cert = certOf(der);
    // certOf never returns null, so a missing context is tested for here.
    return cert->hasContext() && store.addCertificate(cert.get(), log);
}

std::vector<std::string> StoreEnvTest::serialsOf(const varnock::CertificateStore& store)
{
    std::vector<std::string> serials;
    varnock::OwnedPtrArray<varnock::Certificate> certs;
    store.getAllCertificates(certs);
    for (int i = 0; i < certs.getSize(); ++i) {
        varnock::StringBuffer s;
        certs.elementAt(i)->getSerialNumberHex(s);
        serials.push_back(s.getString());
    }
    return serials;
}

} // namespace varnock_test
