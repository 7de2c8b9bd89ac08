/*
 * Collects certificates for chain building from the system stores and, on request, from the
 * operating system's CA bundle. Roots and intermediates go through appendStore, which adds one
 * named store to the caller's vector. The bundle joins only the roots, through appendBundle, whose
 * parsed copy is shared by the whole process under a mutex.
 */
#include <varnock/platform/StoreTrustSource.h>

#include <varnock/platform/CertStoreHandle.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace varnock {

namespace {

constexpr char kDefaultBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// A store that cannot be opened or read adds nothing; certs is local, so a failed read leaves out
// untouched.
void appendStore(KeyScope scope, const char* name, std::vector<CertContextRef>& out)
{
    std::unique_ptr<CertStoreHandle> store = CertStoreHandle::openSystem(scope, name, true);
    std::vector<CertContextRef> certs;
    if (store && store->certificates(&certs)) out.insert(out.end(), certs.begin(), certs.end());
}

// The bundle's certificates, read again only when the file changed.
void appendBundle(std::vector<CertContextRef>& out)
{
    static std::mutex mutex;
    static std::string cachedPath;
    static struct stat cachedStat;
    static std::vector<CertContextRef> cached;
    const std::string path = systemCaBundlePath();
    struct stat st;
    // Without a file nothing is added, even if an earlier copy is cached.
    if (stat(path.c_str(), &st) != 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    // A file put in place by rename has another inode, so it is noticed even with equal size and
    // time.
    const bool same = path == cachedPath && st.st_ino == cachedStat.st_ino &&
                      st.st_size == cachedStat.st_size &&
                      st.st_mtim.tv_sec == cachedStat.st_mtim.tv_sec &&
                      st.st_mtim.tv_nsec == cachedStat.st_mtim.tv_nsec;
    if (!same) {
        std::vector<CertContextRef> certs;
        readPemCertificateFile(path, &certs);
        cached.swap(certs);
        cachedPath = path;
        cachedStat = st;
    }
    out.insert(out.end(), cached.begin(), cached.end());
}

} // namespace

std::string systemCaBundlePath()
{
    const char* path = std::getenv("VARNOCK_SYSTEM_CA_FILE");
    // A variable set to nothing counts as unset.
    return path && path[0] ? path : kDefaultBundle;
}

bool systemCaBundleTrusted()
{
    const char* value = std::getenv("VARNOCK_TRUST_SYSTEM_CA");
    // Exactly "1" is needed; "true" or "yes" leaves the bundle out.
    return value && std::strcmp(value, "1") == 0;
}

void StoreTrustSource::appendTrustedRoots(std::vector<CertContextRef>& out)
{
    appendStore(KeyScope::Machine, "ROOT", out);
    appendStore(KeyScope::Machine, "AUTHROOT", out);
    appendStore(KeyScope::User, "ROOT", out);
    if (systemCaBundleTrusted()) appendBundle(out);
}

void StoreTrustSource::appendIntermediates(std::vector<CertContextRef>& out)
{
    appendStore(KeyScope::User, "CA", out);
    appendStore(KeyScope::Machine, "CA", out);
}

void StoreTrustSource::appendRevocationLists(std::vector<std::vector<u8>>&) {}

} // namespace varnock
