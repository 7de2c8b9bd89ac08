/*
 * Gives each test its own key directories, a fresh trust source and the default clock, by way of
 * two environment variables and the library's certificate hooks. trustRoot, addIntermediate and
 * addCrl feed the source that SetUp installs, so a derived SetUp must call this one before using
 * them. TearDown resets the hooks and restores the variables.
 */
#include "support/CryptoEnv.h"

#include <atomic>
#include <cstdlib>

namespace varnock_test {

namespace {

std::atomic<long long> g_fixedTime{0};

// The clock hook is a plain function without arguments, so the fixed time reaches it through the
// atomic global.
varnock::s64 fixedClock()
{
    return g_fixedTime.load();
}

void saveAndSet(const char* variable, const std::string& value, bool* had, std::string* old)
{
    const char* current = std::getenv(variable);
    *had = current != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (current) *old = current;
    setenv(variable, value.c_str(), 1);
}

void restore(const char* variable, bool had, const std::string& old)
{
    // An unset variable and one set to an empty string are different states, so the flag decides
    // and not the old text.
    if (had)
        setenv(variable, old.c_str(), 1);
    else
        unsetenv(variable);
}

} // namespace

void CryptoEnvTest::SetUp()
{
    m_userData = m_dir.file("data");
    m_machineKeys = m_dir.file("machine-keys");
    saveAndSet("XDG_DATA_HOME", m_userData, &m_savedXdg.had, &m_savedXdg.value);
    saveAndSet("VARNOCK_MACHINE_KEYS_DIR", m_machineKeys, &m_savedMachine.had,
               &m_savedMachine.value);
    m_trust = std::make_shared<varnock::MemoryTrustSource>();
    varnock::setCertTrustSource(m_trust);
    varnock::setCertClock(nullptr);
}

void CryptoEnvTest::TearDown()
{
    varnock::setCertTrustSource(nullptr);
    varnock::setCertClock(nullptr);
    restore("XDG_DATA_HOME", m_savedXdg.had, m_savedXdg.value);
    restore("VARNOCK_MACHINE_KEYS_DIR", m_savedMachine.had, m_savedMachine.value);
}

void CryptoEnvTest::trustRoot(const std::string& der)
{
    varnock::CertContextRef ref(contextOf(der));
    // A fatal assertion leaves only this helper; the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(ref);
    m_trust->addTrustedRoot(ref.get());
}

void CryptoEnvTest::addIntermediate(const std::string& der)
{
    varnock::CertContextRef ref(contextOf(der));
    ASSERT_TRUE(ref);
    m_trust->addIntermediate(ref.get());
}

void CryptoEnvTest::addCrl(const std::string& der)
{
    m_trust->addRevocationList(reinterpret_cast<const varnock::u8*>(der.data()), der.size());
}

void CryptoEnvTest::fixClock(long long seconds)
{
    // The time is stored before the clock is installed, so the clock never reports an earlier
    // test's value.
    g_fixedTime.store(seconds);
    varnock::setCertClock(fixedClock);
}

varnock::CertContext* contextOf(const std::string& der)
{
    return varnock::CertContext::createFromDer(reinterpret_cast<const varnock::u8*>(der.data()),
                                               der.size());
}

} // namespace varnock_test
