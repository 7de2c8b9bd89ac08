#pragma once
// The credentials a package made from an identity, for outbound use: what it needs to answer a
// server's challenge. They may hold a password equivalent and wipe it when destroyed.

#include <memory>

namespace varnock {

class SecurityContext;

class SecurityCredentials {
public:
    SecurityCredentials() = default;
    virtual ~SecurityCredentials();
    SecurityCredentials(const SecurityCredentials&) = delete;
    SecurityCredentials& operator=(const SecurityCredentials&) = delete;

    // A new context for one login with these credentials (the caller owns it). The context keeps
    // a copy of what it needs, so it may outlive the credentials.
    virtual std::unique_ptr<SecurityContext> newContext() const = 0;
};

} // namespace varnock
