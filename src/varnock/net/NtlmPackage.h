#pragma once
// The "NTLM" package of our SecurityLibrary: NTLMv2 client logins with an explicit identity.
// Credentials are NtlmCredentials, contexts NtlmClientContext.

#include <varnock/net/SecurityPackage.h>

namespace varnock {

class NtlmPackage : public SecurityPackage {
public:
    // Bounds every AUTHENTICATE fits in: the fixed header, the LMv2 response, the NTLMv2
    // response over the longest accepted target information plus the client's own pairs, the
    // names, the session key field.
    static constexpr u32 MAX_TOKEN = 12288;

    NtlmPackage() = default;
    ~NtlmPackage() override;

    const char* name() const override { return "NTLM"; }
    const char* comment() const override { return "NTLMv2 client authentication"; }
    u32 maxToken() const override { return MAX_TOKEN; }

    // Fails with SEC_E_UNKNOWN_CREDENTIALS for a user or domain longer than
    // NtlmCredentials::MAX_NAME_UNITS or text that does not convert from the ANSI code page.
    SecStatus acquireCredentials(const SecurityIdentity& identity,
                                 std::unique_ptr<SecurityCredentials>& out,
                                 LogBase* log) const override;
};

} // namespace varnock
