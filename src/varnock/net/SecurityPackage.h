#pragma once
// One security package of our SecurityLibrary: its description and the making of credentials
// from an explicit identity.

#include <varnock/net/SecurityStatus.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class LogBase;
class SecurityCredentials;
class SecurityIdentity;

class SecurityPackage {
public:
    SecurityPackage() = default;
    virtual ~SecurityPackage();
    SecurityPackage(const SecurityPackage&) = delete;
    SecurityPackage& operator=(const SecurityPackage&) = delete;

    virtual const char* name() const = 0;
    virtual const char* comment() const = 0;
    // The largest token a context of the package produces.
    virtual u32 maxToken() const = 0;
    virtual u32 capabilities() const { return 0; }

    // Credentials for outbound use from the identity into out; SEC_E_OK, or a failure with the
    // reason logged (never the password).
    virtual SecStatus acquireCredentials(const SecurityIdentity& identity,
                                         std::unique_ptr<SecurityCredentials>& out,
                                         LogBase* log) const = 0;
};

} // namespace varnock
