/*
 * Keeps two process-wide settings, the trust source and the clock, and implements the in-memory
 * source. The source sits behind a mutex as a shared pointer, so a reader leaves with its own
 * reference and a later replacement cannot destroy the source under it. The clock is a bare
 * function pointer, for which an atomic is enough.
 */
#include <varnock/platform/CertTrust.h>

#include <varnock/platform/FileTime.h>
#include <varnock/platform/StoreTrustSource.h>

#include <atomic>

namespace varnock {

namespace {

std::mutex& sourceMutex()
{
    static std::mutex m;
    return m;
}

// Call with sourceMutex() held: the mutex guards the pointer returned by reference. The
// system-store source is created on the first call.
std::shared_ptr<CertTrustSource>& installedSource()
{
    static std::shared_ptr<CertTrustSource> source = std::make_shared<StoreTrustSource>();
    return source;
}

std::atomic<CertClock> g_clock{nullptr};

void appendRefs(const std::vector<CertContextRef>& from, std::vector<CertContextRef>& out)
{
    out.insert(out.end(), from.begin(), from.end());
}

} // namespace

CertTrustSource::~CertTrustSource() {}

void MemoryTrustSource::addTrustedRoot(CertContext* cert)
{
    if (cert == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The list keeps what duplicate() returns, not the pointer the caller passed in.
    m_roots.emplace_back(cert->duplicate());
}

void MemoryTrustSource::addIntermediate(CertContext* cert)
{
    if (cert == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_intermediates.emplace_back(cert->duplicate());
}

void MemoryTrustSource::addRevocationList(const u8* der, size_t size)
{
    if (der == nullptr || size == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_crls.emplace_back(der, der + size);
}

void MemoryTrustSource::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_roots.clear();
    m_intermediates.clear();
    m_crls.clear();
}

void MemoryTrustSource::appendTrustedRoots(std::vector<CertContextRef>& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    appendRefs(m_roots, out);
}

void MemoryTrustSource::appendIntermediates(std::vector<CertContextRef>& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    appendRefs(m_intermediates, out);
}

void MemoryTrustSource::appendRevocationLists(std::vector<std::vector<u8>>& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    out.insert(out.end(), m_crls.begin(), m_crls.end());
}

void setCertTrustSource(std::shared_ptr<CertTrustSource> source)
{
    // The default is built before the lock is taken, which keeps its construction out of the
    // critical section.
    if (!source) source = std::make_shared<StoreTrustSource>();
    std::lock_guard<std::mutex> lock(sourceMutex());
    installedSource() = std::move(source);
}

std::shared_ptr<CertTrustSource> certTrustSource()
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    return installedSource();
}

void setCertClock(CertClock clock)
{
    g_clock.store(clock);
}

s64 certClockNow()
{
    // Loaded once, so the pointer tested is the pointer called even if setCertClock runs in
    // between.
    CertClock clock = g_clock.load();
    return clock ? clock() : currentUnixTime();
}

} // namespace varnock
