#include <varnock/net/NtlmPackage.h>

#include <varnock/net/NtlmCredentials.h>
#include <varnock/net/SecurityIdentity.h>

namespace varnock {

NtlmPackage::~NtlmPackage() = default;

SecStatus NtlmPackage::acquireCredentials(const SecurityIdentity& identity,
                                          std::unique_ptr<SecurityCredentials>& out,
                                          LogBase* log) const
{
    auto credentials = std::make_unique<NtlmCredentials>();
    if (!credentials->setFromIdentity(identity, log)) return secstatus::SEC_E_UNKNOWN_CREDENTIALS;
    out = std::move(credentials);
    return secstatus::SEC_E_OK;
}

} // namespace varnock
