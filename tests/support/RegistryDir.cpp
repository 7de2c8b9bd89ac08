/*
 * SetUp saves VARNOCK_REGISTRY_DIR before overwriting it, and TearDown puts it back.
 */
#include "support/RegistryDir.h"

#include <cstdlib>

namespace varnock_test {

void RegistryDirTest::SetUp()
{
    const char* old = std::getenv("VARNOCK_REGISTRY_DIR");
    // Kept apart from m_old because an empty variable differs from an unset one.
    m_hadOld = old != nullptr;
    if (old) m_old = old;
    m_root = m_dir.file("registry");
    setenv("VARNOCK_REGISTRY_DIR", m_root.c_str(), 1);
}

void RegistryDirTest::TearDown()
{
    if (m_hadOld)
        setenv("VARNOCK_REGISTRY_DIR", m_old.c_str(), 1);
    else
        unsetenv("VARNOCK_REGISTRY_DIR");
}

} // namespace varnock_test
