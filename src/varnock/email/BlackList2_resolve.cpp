// Addresses of domains. Every name is looked up with a time limit, and one call resolves a bounded
// number of names, so that a message that links to many hosts, or to hosts whose name servers do
// not answer, cannot hold the caller for long.

#include <varnock/email/BlackList2.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/platform/TimedResolve.h>

#include <memory>

namespace varnock {

bool BlackList2::domainToIpAddress(const char* domain, StringBuffer& out, LogBase* log) const
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    out.clear();
    if (!domain) return false;
    StringBuffer name(domain);
    name.trimWhitespace();
    if (name.getSize() == 0) return false;
    if (name.equalsIgnoreCase("localhost")) name.setString("127.0.0.1");

    HostLookup lookup;
    int resolverError = 0;
    bool timedOut = false;
    if (resolveHostWithin(name.getString(), 0, true, static_cast<u32>(m_resolveTimeoutMs), lookup,
                          &resolverError, &timedOut)) {
        out.setString(lookup.addresses.front().text().c_str());
        return true;
    }
    l.logError(timedOut ? "The domain did not resolve in time." : "The domain did not resolve.");
    l.logData("domain", name.getString());
    if (timedOut)
        l.logDataLong("timeoutMs", m_resolveTimeoutMs);
    else
        l.logData("resolverError", resolverErrorText(resolverError).c_str());
    return false;
}

void BlackList2::resolveDomains(const ExtPtrArray& domains, ExtPtrArray& out, LogBase* log) const
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    const int count = domains.getSize();
    const int resolved = count < m_maxResolveNames ? count : m_maxResolveNames;
    for (int i = 0; i < resolved; ++i) {
        const StringBuffer* domain = static_cast<const StringBuffer*>(domains.objectAt(i));
        if (!domain) continue;
        auto address = std::make_unique<StringBuffer>();
        if (domainToIpAddress(domain->getString(), *address, &l) && out.appendObject(address.get()))
            address.release();
    }
    if (resolved < count) {
        l.logInfo("More domains than may be resolved in one call: the rest were not looked up.");
        l.logDataLong("maxResolveNames", m_maxResolveNames);
        l.logDataLong("domainsNotResolved", count - resolved);
    }
}

} // namespace varnock
