#include <varnock/platform/PlatformHash.h>

#include <varnock/platform/Md2.h>
#include <varnock/platform/OpenSslLibrary.h>

#include <openssl/evp.h>

#include <atomic>
#include <mutex>

namespace varnock {

namespace {

// The digest implementations, fetched once per process and kept: a fetch looks the name up in the
// provider tables under a lock, which cost more than hashing a kilobyte. A fetched EVP_MD is
// immutable and may be shared by any number of contexts and threads. Null when the service has
// none (the next call asks again).
const EVP_MD* fetchedDigest(PlatformHashAlgorithm algorithm)
{
    struct Kept {
        std::atomic<EVP_MD*> md{nullptr};
        std::mutex fetching;
    };
    static Kept sha1, sha256;
    Kept& kept = algorithm == PlatformHashAlgorithm::Sha1 ? sha1 : sha256;
    if (EVP_MD* md = kept.md.load(std::memory_order_acquire)) return md;
    std::lock_guard<std::mutex> lock(kept.fetching);
    if (EVP_MD* md = kept.md.load(std::memory_order_acquire)) return md;
    EVP_MD* md = EVP_MD_fetch(nullptr, algorithm == PlatformHashAlgorithm::Sha1 ? "SHA1" : "SHA256",
                              nullptr);
    kept.md.store(md, std::memory_order_release);
    return md;
}

} // namespace

struct PlatformHash::Impl {
    PlatformHashAlgorithm algorithm;
    // Borrowed from fetchedDigest.
    const EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = nullptr;
    Md2 md2;

    explicit Impl(PlatformHashAlgorithm alg) : algorithm(alg) {}
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

PlatformHash::PlatformHash() = default;

PlatformHash::~PlatformHash() = default;

bool PlatformHash::create(PlatformHashAlgorithm algorithm)
{
    m_impl.reset();
    auto impl = std::make_unique<Impl>(algorithm);
    switch (algorithm) {
    case PlatformHashAlgorithm::Md2:
        break;
    case PlatformHashAlgorithm::Sha1:
    case PlatformHashAlgorithm::Sha256:
        if (!ensureOpenSsl()) return false;
        impl->md = fetchedDigest(algorithm);
        impl->ctx = EVP_MD_CTX_new();
        if (!impl->md || !impl->ctx || EVP_DigestInit_ex(impl->ctx, impl->md, nullptr) != 1)
            return false;
        break;
    default:
        return false;
    }
    m_impl = std::move(impl);
    return true;
}

bool PlatformHash::hashData(const void* data, size_t n)
{
    if (!m_impl) return false;
    if (n == 0) return true;
    if (!data) return false;
    if (m_impl->algorithm == PlatformHashAlgorithm::Md2) {
        m_impl->md2.update(data, n);
        return true;
    }
    return EVP_DigestUpdate(m_impl->ctx, data, n) == 1;
}

u32 PlatformHash::hashSize() const
{
    if (!m_impl) return 0;
    if (m_impl->algorithm == PlatformHashAlgorithm::Md2) return Md2::DIGEST_SIZE;
    const int size = EVP_MD_get_size(m_impl->md);
    return size > 0 ? u32(size) : 0;
}

bool PlatformHash::hashValue(u8* out, u32 capacity)
{
    const u32 size = hashSize();
    if (!m_impl || !out || size == 0 || capacity < size) return false;
    bool ok = true;
    if (m_impl->algorithm == PlatformHashAlgorithm::Md2) {
        m_impl->md2.finish(out);
    } else {
        unsigned int written = 0;
        ok = EVP_DigestFinal_ex(m_impl->ctx, out, &written) == 1 && written == size;
    }
    m_impl.reset();
    return ok;
}

} // namespace varnock
