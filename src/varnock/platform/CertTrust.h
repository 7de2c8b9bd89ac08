#pragma once
// What the chain engine trusts and what time it checks against.
//
// Trust source: the chain engine asks one process-wide source for the certificates it trusts as
// roots, the certificates that may stand as intermediates, and the certificate revocation lists
// it may consult. Unless another source is installed, it is the system certificate stores
// (platform/StoreTrustSource.h: the ROOT stores as roots, the CA stores as intermediates), whose
// machine ROOT store starts empty, so nothing is trusted until roots are added. An application or
// a test may install a source of its own; MemoryTrustSource is one held in memory.
//
// Clock: every time-dependent check of the certificate services (validity periods, chain time
// validity, revocation lists) reads the certificate clock, which is the system clock unless a
// clock function was installed.
//
// Both settings are safe to change and read from several threads; a chain build uses the source
// and the time it read when it started.

#include <varnock/platform/CertContext.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <mutex>
#include <vector>

namespace varnock {

class CertTrustSource {
public:
    virtual ~CertTrustSource();
    // Each appends to out (it does not clear it).
    virtual void appendTrustedRoots(std::vector<CertContextRef>& out) = 0;
    virtual void appendIntermediates(std::vector<CertContextRef>& out) = 0;
    // DER bytes of certificate revocation lists.
    virtual void appendRevocationLists(std::vector<std::vector<u8>>& out) = 0;
};

class MemoryTrustSource : public CertTrustSource {
public:
    void addTrustedRoot(CertContext* cert);
    void addIntermediate(CertContext* cert);
    void addRevocationList(const u8* der, size_t size);
    void clear();

    void appendTrustedRoots(std::vector<CertContextRef>& out) override;
    void appendIntermediates(std::vector<CertContextRef>& out) override;
    void appendRevocationLists(std::vector<std::vector<u8>>& out) override;

private:
    std::mutex m_mutex;
    std::vector<CertContextRef> m_roots;
    std::vector<CertContextRef> m_intermediates;
    std::vector<std::vector<u8>> m_crls;
};

// Installs the process-wide trust source (null: the system stores again).
void setCertTrustSource(std::shared_ptr<CertTrustSource> source);
// The installed source; never null.
std::shared_ptr<CertTrustSource> certTrustSource();

// A clock in seconds since 1970 (UTC).
using CertClock = s64 (*)();
// Installs the clock (null: the system clock).
void setCertClock(CertClock clock);
// The current time by the installed clock.
s64 certClockNow();

} // namespace varnock
