#include <varnock/net/NtlmCredentials.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/net/NtlmClientContext.h>
#include <varnock/net/SecretWipe.h>
#include <varnock/net/SecurityIdentity.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/EncodingConvert.h>

#include <string>

namespace varnock {

namespace {

bool ansiToUtf16(const std::string& text, DataBuffer& out)
{
    out.clear();
    if (text.empty()) return true;
    if (text.size() > 0xFFFFFFFFu / 4) return false;
    EncodingConvert convert;
    return convert.convertFromAnsi(codepage::kUtf16Le, reinterpret_cast<const u8*>(text.data()),
                                   u32(text.size()), out);
}

} // namespace

NtlmCredentials::~NtlmCredentials()
{
    secureWipe(m_responseKey, sizeof m_responseKey);
}

bool NtlmCredentials::setFromIdentity(const SecurityIdentity& identity, LogBase* log)
{
    DataBuffer user, domain, password;
    const bool converted = ansiToUtf16(identity.user(), user) &&
                           ansiToUtf16(identity.domain(), domain) &&
                           ansiToUtf16(identity.password(), password);
    bool ok = false;
    if (!converted) {
        if (log)
            log->logError("NTLM credentials: the user, domain or password does not convert "
                          "from the ANSI code page");
    } else {
        ok = setFromUtf16(user, domain, password, log);
    }
    secureWipe(password);
    return ok;
}

bool NtlmCredentials::setFromUtf16(const DataBuffer& user, const DataBuffer& domain,
                                   const DataBuffer& password, LogBase* log)
{
    if (user.getSize() > 2 * MAX_NAME_UNITS || domain.getSize() > 2 * MAX_NAME_UNITS) {
        if (log)
            log->logError(
                "NTLM credentials: the user or domain name is longer than 512 characters");
        return false;
    }
    if (!m_user.copyFrom(user) || !m_domain.copyFrom(domain)) return false;
    NtlmV2::responseKeyNT(password.getData2(), password.getSize(), user.getData2(), user.getSize(),
                          domain.getData2(), domain.getSize(), m_responseKey);
    return true;
}

std::unique_ptr<SecurityContext> NtlmCredentials::newContext() const
{
    return std::make_unique<NtlmClientContext>(*this);
}

} // namespace varnock
