#include <varnock/net/SecurityLibrary.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/net/NtlmPackage.h>
#include <varnock/net/SecurityContext.h>
#include <varnock/net/SecurityCredentials.h>
#include <varnock/net/SecurityIdentity.h>
#include <varnock/net/SecurityPackage.h>

#include <cstring>

namespace varnock {

SecurityLibrary::SecurityLibrary(std::vector<std::unique_ptr<SecurityPackage>> packages)
    : m_packages(std::move(packages))
{
}

SecurityLibrary::~SecurityLibrary() = default;

const SecurityLibrary& SecurityLibrary::instance()
{
    static const SecurityLibrary* library = [] {
        std::vector<std::unique_ptr<SecurityPackage>> packages;
        packages.push_back(std::make_unique<NtlmPackage>());
        return new SecurityLibrary(std::move(packages));
    }();
    return *library;
}

const SecurityPackage* SecurityLibrary::findPackage(const char* name) const
{
    if (!name) return nullptr;
    for (const auto& p : m_packages)
        if (std::strcmp(p->name(), name) == 0) return p.get();
    return nullptr;
}

SecStatus SecurityLibrary::enumerateSecurityPackages(std::vector<PackageInfo>& out) const
{
    out.clear();
    for (const auto& p : m_packages)
        out.push_back(PackageInfo{p->capabilities(), 1, 0, p->maxToken(), p->name(), p->comment()});
    return secstatus::SEC_E_OK;
}

SecStatus SecurityLibrary::acquireCredentialsHandle(const char* packageName, u32 credentialUse,
                                                    const SecurityIdentity* identity,
                                                    std::unique_ptr<SecurityCredentials>& out,
                                                    LogBase* log) const
{
    out.reset();
    const SecurityPackage* package = findPackage(packageName);
    if (!package) return secstatus::SEC_E_SECPKG_NOT_FOUND;
    if (credentialUse != CRED_OUTBOUND) return secstatus::SEC_E_UNSUPPORTED_FUNCTION;
    if (!identity) return secstatus::SEC_E_NO_CREDENTIALS;
    return package->acquireCredentials(*identity, out, log);
}

SecStatus SecurityLibrary::initializeSecurityContext(const SecurityCredentials* credentials,
                                                     std::unique_ptr<SecurityContext>& context,
                                                     const DataBuffer* input, u32 requirements,
                                                     u32 maxToken, DataBuffer& output,
                                                     u32& attributes, LogBase* log) const
{
    if (!credentials) return secstatus::SEC_E_NO_CREDENTIALS;
    std::unique_ptr<SecurityContext> fresh;
    SecurityContext* ctx = context.get();
    if (!ctx) {
        fresh = credentials->newContext();
        if (!fresh) return secstatus::SEC_E_INTERNAL_ERROR;
        ctx = fresh.get();
    }
    const SecStatus status =
        ctx->initialize(input, requirements, maxToken, output, attributes, log);
    const bool failed = (status & 0x80000000u) != 0;
    if (fresh && !failed) context = std::move(fresh);
    return status;
}

SecStatus SecurityLibrary::completeAuthToken(SecurityContext* context, DataBuffer& token) const
{
    if (!context) return secstatus::SEC_E_INVALID_HANDLE;
    return context->complete(token);
}

void SecurityLibrary::deleteSecurityContext(std::unique_ptr<SecurityContext>& context) const
{
    context.reset();
}

void SecurityLibrary::freeCredentialsHandle(std::unique_ptr<SecurityCredentials>& credentials) const
{
    credentials.reset();
}

} // namespace varnock
