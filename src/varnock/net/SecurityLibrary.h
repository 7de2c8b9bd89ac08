#pragma once
// Our security library: the package list, credentials, contexts and token production that login
// code expects of a platform security interface, built into the library instead of loaded from
// the system (Linux has no such interface).
//
// The process-wide instance holds one package, "NTLM" (NtlmPackage, NTLMv2 only). Its operations
// keep the names, call order and statuses of the interface they stand in for: enumerate the
// packages, acquire credentials for a package by name, initialize a context token by token,
// complete a token, delete the context, free the credentials. Handles are owned objects; "free"
// and "delete" destroy them.
//
// Everything here is computation: it needs no operating-system service beyond the kernel's random
// generator and the clock, which the packages reach through the platform layer.

#include <varnock/net/SecurityStatus.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <vector>

namespace varnock {

class DataBuffer;
class LogBase;
class SecurityContext;
class SecurityCredentials;
class SecurityIdentity;
class SecurityPackage;

class SecurityLibrary {
public:
    // Credential use: the client side of a login.
    static constexpr u32 CRED_OUTBOUND = 2;

    // One entry of the package list.
    struct PackageInfo {
        u32 capabilities;
        u16 version;
        u16 rpcId;
        u32 maxToken;
        const char* name;    // valid while the library lives
        const char* comment; // the same
    };

    // A library of the given packages, in that order.
    explicit SecurityLibrary(std::vector<std::unique_ptr<SecurityPackage>> packages);
    virtual ~SecurityLibrary();
    SecurityLibrary(const SecurityLibrary&) = delete;
    SecurityLibrary& operator=(const SecurityLibrary&) = delete;

    // The process-wide library (built on first use, thread-safe, never freed).
    static const SecurityLibrary& instance();

    // Replaces out with the package list; SEC_E_OK.
    SecStatus enumerateSecurityPackages(std::vector<PackageInfo>& out) const;

    // Credentials of the named package (exact name) for outbound use from the identity.
    // SEC_E_SECPKG_NOT_FOUND for an unknown package, SEC_E_NO_CREDENTIALS without an identity,
    // SEC_E_UNSUPPORTED_FUNCTION for another use, else the package's status.
    SecStatus acquireCredentialsHandle(const char* packageName, u32 credentialUse,
                                       const SecurityIdentity* identity,
                                       std::unique_ptr<SecurityCredentials>& out,
                                       LogBase* log) const;

    // The next token of a login: with no context yet, one is made from the credentials and kept
    // in context when the call succeeds. Input is the server's last token (null for the first
    // call). Output is replaced by the token, at most maxToken bytes. SEC_E_NO_CREDENTIALS
    // without credentials, else the context's status.
    SecStatus initializeSecurityContext(const SecurityCredentials* credentials,
                                        std::unique_ptr<SecurityContext>& context,
                                        const DataBuffer* input, u32 requirements, u32 maxToken,
                                        DataBuffer& output, u32& attributes, LogBase* log) const;

    // Finishes a token after SEC_I_COMPLETE_NEEDED or SEC_I_COMPLETE_AND_CONTINUE.
    SecStatus completeAuthToken(SecurityContext* context, DataBuffer& token) const;

    void deleteSecurityContext(std::unique_ptr<SecurityContext>& context) const;
    void freeCredentialsHandle(std::unique_ptr<SecurityCredentials>& credentials) const;

private:
    const SecurityPackage* findPackage(const char* name) const;

    std::vector<std::unique_ptr<SecurityPackage>> m_packages;
};

} // namespace varnock
