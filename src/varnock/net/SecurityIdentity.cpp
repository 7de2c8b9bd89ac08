#include <varnock/net/SecurityIdentity.h>

#include <varnock/net/SecretWipe.h>

namespace varnock {

SecurityIdentity::~SecurityIdentity()
{
    clear();
}

void SecurityIdentity::clear()
{
    secureWipe(m_password);
    m_user.clear();
    m_domain.clear();
    m_hasDomain = false;
}

void SecurityIdentity::set(const char* user, const char* domain, const char* password)
{
    clear();
    m_user = user ? user : "";
    m_hasDomain = domain != nullptr;
    m_domain = domain ? domain : "";
    m_password = password ? password : "";
}

} // namespace varnock
