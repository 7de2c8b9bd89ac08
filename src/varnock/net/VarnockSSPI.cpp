#include <varnock/net/VarnockSSPI.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/net/PackageExchange.h>
#include <varnock/net/SecurityContext.h>
#include <varnock/net/SecurityCredentials.h>
#include <varnock/net/SecurityStatus.h>

#include <string>

namespace varnock {

using namespace secstatus;

namespace {

void logError(LogBase* log, const char* text)
{
    if (log) log->logError(text);
}

// The statuses whose name prepareOutboundPackage logs when a token call returns them.
bool isNamedTokenStatus(SecStatus s)
{
    return s == SEC_E_INVALID_HANDLE || s == SEC_E_TARGET_UNKNOWN || s == SEC_E_INTERNAL_ERROR ||
           s == SEC_E_NO_CREDENTIALS || s == SEC_E_NO_AUTHENTICATING_AUTHORITY ||
           s == SEC_I_COMPLETE_NEEDED || s == SEC_I_COMPLETE_AND_CONTINUE;
}

// Package names are ASCII; they are compared without regard to the case of their letters.
bool sameNameIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

} // namespace

VarnockSSPI::VarnockSSPI() : VarnockSSPI(&SecurityLibrary::instance()) {}

VarnockSSPI::VarnockSSPI(const SecurityLibrary* library) : m_functionTable(library)
{
    if (m_functionTable) enumeratePackages();
}

VarnockSSPI::~VarnockSSPI()
{
    deleteContext();
    freeCredentials();
    m_identity.clear();
}

void VarnockSSPI::enumeratePackages()
{
    m_packages.clear();
    m_packageCount = 0;
    if (!m_functionTable || m_functionTable->enumerateSecurityPackages(m_packages) != SEC_E_OK) {
        m_packages.clear();
        return;
    }
    m_packageCount = int(m_packages.size());
}

int VarnockSSPI::findPackage(const char* name) const
{
    if (!name || m_packageCount < 1) return -1;
    for (int i = 0; i < m_packageCount; ++i)
        if (sameNameIgnoringCase(m_packages[size_t(i)].name, name)) return i;
    return -1;
}

void VarnockSSPI::deleteContext()
{
    if (m_context && m_functionTable) m_functionTable->deleteSecurityContext(m_context);
    m_context.reset();
}

void VarnockSSPI::freeCredentials()
{
    if (m_credentials && m_functionTable) m_functionTable->freeCredentialsHandle(m_credentials);
    m_credentials.reset();
}

bool VarnockSSPI::acquireAlternateCredentials(int packageIndex, const char* domain,
                                              const char* user, const char* password, LogBase* log)
{
    if (!user || !password) {
        logError(log, "Failed to acquire alternate credentials: no username and/or password");
        return false;
    }
    if (packageIndex < 0 || packageIndex >= m_packageCount) {
        logError(log, "Failed to acquire alternate credentials: package index out of range");
        if (log) {
            log->logDataLong("PackageIndex", packageIndex);
            log->logDataLong("NumPackages", m_packageCount);
        }
        return false;
    }
    freeCredentials();
    m_identity.set(user, domain, password);
    const SecStatus status = m_functionTable->acquireCredentialsHandle(
        m_packages[size_t(packageIndex)].name, SecurityLibrary::CRED_OUTBOUND, &m_identity,
        m_credentials, log);
    if (status == SEC_E_OK && m_credentials) return true;
    m_credentials.reset();
    if (log) {
        log->logError("Failed to acquire credentials handle");
        log->logData("username", user);
        log->logData("domain", domain ? domain : "NONE");
        const bool listed = status == SEC_E_UNKNOWN_CREDENTIALS || status == SEC_E_NO_CREDENTIALS ||
                            status == SEC_E_NOT_OWNER || status == SEC_E_INSUFFICIENT_MEMORY ||
                            status == SEC_E_INTERNAL_ERROR || status == SEC_E_SECPKG_NOT_FOUND;
        if (listed)
            log->logData("status_code", secStatusName(status));
        else
            log->logDataLong("status_code", s32(status));
    }
    return false;
}

bool VarnockSSPI::prepareOutboundPackage(int packageIndex, DataBuffer& out, DataBuffer* in,
                                         bool& done, bool& authenticated, LogBase* log)
{
    done = true;
    authenticated = false;
    if (packageIndex < 0 || packageIndex >= m_packageCount || !m_functionTable) {
        logError(log, "VarnockSSPI.prepareOutboundPackage: package index out of range");
        if (log) log->logDataLong("packageIndex", packageIndex);
        return false;
    }
    const u32 maxToken = m_packages[size_t(packageIndex)].maxToken;
    DataBuffer token;
    if (!token.ensureCapacity(maxToken)) {
        logError(log, "Out of memory.");
        return false;
    }
    u32 attributes = 0;
    const SecStatus status = m_functionTable->initializeSecurityContext(
        m_credentials.get(), m_context, in, m_contextRequirements, maxToken, token, attributes,
        log);
    m_contextRequirements = attributes;
    // A server token the package cannot read: the caller sends its last token again as the
    // final one, which closes the protocol's exchange; the login is not authenticated.
    if (status == SEC_E_INVALID_TOKEN) return true;

    if (isNamedTokenStatus(status) && log) {
        const std::string text =
            std::string("VarnockSSPI.prepareOutboundPackage: ") + secStatusName(status);
        log->logError(text.c_str());
    } else if (status == SEC_E_LOGON_DENIED) {
        logError(log, "LOGON_DENIED");
    }
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE)
        m_functionTable->completeAuthToken(m_context.get(), token);

    switch (status) {
    case SEC_E_OK:
    case SEC_I_COMPLETE_NEEDED:
        authenticated = true;
        break;
    case SEC_I_CONTINUE_NEEDED:
    case SEC_I_COMPLETE_AND_CONTINUE:
        done = false;
        break;
    case SEC_E_LOGON_DENIED:
        break;
    default:
        logError(log, "Finished and NOT authenticated");
        return false;
    }
    out.takeBuffer(token);
    return true;
}

bool VarnockSSPI::authenticate(int packageIndex, const char* domain, const char* user,
                               const char* password, LogBase* log)
{
    if (!user || !password) return false;
    if (!m_peer) {
        logError(log, "VarnockSSPI.authenticate: no package exchange object");
        return false;
    }
    if (!acquireAlternateCredentials(packageIndex, domain, user, password, log)) {
        logError(log, "VarnockSSPI.authenticate: cannot acquire alternate credentials");
        return false;
    }
    // A login starts from a fresh context, so a context a finished login left behind does not
    // take the first token.
    deleteContext();
    m_contextRequirements = ISC_REQ_REPLAY_DETECT;
    DataBuffer token, challenge;
    bool done = false, authenticated = false;
    if (!prepareOutboundPackage(packageIndex, token, nullptr, done, authenticated, log)) {
        logError(log, "VarnockSSPI.authenticate: failed to prepare 1st outbound package");
        return false;
    }
    if (!m_peer->exchangePackage(challenge, token, log)) {
        logError(log, "VarnockSSPI.authenticate: exchange failed");
        return false;
    }
    for (int exchanges = 1;; ++exchanges) {
        if (!prepareOutboundPackage(packageIndex, token, &challenge, done, authenticated, log)) {
            logError(log, "VarnockSSPI.authenticate: failed to prepare next package");
            return false;
        }
        if (done) break;
        if (exchanges == MAX_EXCHANGES) {
            logError(log, "VarnockSSPI.authenticate: the package asked for too many exchanges");
            return false;
        }
        // The peer appends the server's answer: each round reads only this round's bytes.
        challenge.clear();
        if (!m_peer->exchangePackage(challenge, token, log)) {
            logError(log, "VarnockSSPI.authenticate: exchange failed");
            return false;
        }
    }
    const bool accepted = m_peer->sendFinal(token, log);
    if (accepted && !authenticated) {
        // The server took a final token that the package did not produce as a completed login
        // (its challenge was unreadable, or the logon was denied): that is no login.
        logError(log, "VarnockSSPI.authenticate: the server accepted a login the package did not "
                      "complete");
        return false;
    }
    return accepted;
}

} // namespace varnock
