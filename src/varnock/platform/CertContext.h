#pragma once
// One X.509 certificate held by the certificate services of this layer, standing where a Windows
// program held a certificate context: the DER bytes, their parsed form (OpenSSL's, kept inside
// platform/) and the properties attached to the certificate, such as the link to the key
// container of its private key.
//
// Ownership: a context is reference counted. createFromDer hands out the first reference;
// duplicate adds one, release drops one, and the last release frees the context. Several owners
// (a certificate object, a store, a chain) may hold references to one context, and the properties
// are shared between them. The count and the properties are safe to use from several threads.
// CertContextRef holds one reference for code that wants it released on every path.

#include <varnock/platform/Types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct x509_st;

namespace varnock {

// Property identifiers as stores write them.
constexpr u32 kCertKeyProviderProp = 2;
constexpr u32 kCertFriendlyNameProp = 11;

// Where the private key of a certificate lives: the property a store or a key import attaches.
struct KeyProviderInfo {
    std::string containerName;
    std::string providerName;
    u32 providerType = 1;
    bool machineKeyset = false;
    // 1 key exchange, 2 signature (platform/KeyContainerStore.h).
    u32 keySpec = 1;
};

class CertContext {
public:
    // Parses one DER certificate; the bytes after it (if any) are not part of it. Null with the
    // last error set to cryptoerr::kBadEncoding when the bytes do not hold a certificate.
    static CertContext* createFromDer(const u8* der, size_t size);

    // Adds a reference and returns this context.
    CertContext* duplicate();
    // Drops a reference; the last one frees the context. Null is allowed.
    static void release(CertContext* context);

    // The DER bytes of the certificate, exactly as they were parsed.
    const std::vector<u8>& encoded() const { return m_der; }
    // The parsed certificate, for the other certificate services of platform/.
    x509_st* native() const { return m_cert.get(); }

    // The key-provider property; false when none is attached.
    bool getKeyProviderInfo(KeyProviderInfo* out) const;
    // Attaches (or, for null, removes) the key-provider property.
    void setKeyProviderInfo(const KeyProviderInfo* info);

    // Every other property (the friendly name, kCertFriendlyNameProp, as UTF-8 bytes; properties
    // a store read but does not interpret), by its identifier. False when it is not attached.
    bool getProperty(u32 id, std::vector<u8>* out) const;
    // Attaches the bytes under the identifier (replacing them); null removes the property.
    void setProperty(u32 id, const u8* data, size_t size);
    // The identifiers of the properties getProperty serves, in the order first attached.
    std::vector<u32> propertyIds() const;

    // A new context of the same DER bytes carrying copies of every property (null with the last
    // error set when it cannot be made).
    CertContext* copyWithProperties() const;

    CertContext(const CertContext&) = delete;
    CertContext& operator=(const CertContext&) = delete;

private:
    // Frees the parsed certificate (defined where OpenSSL is seen).
    struct X509Release {
        void operator()(x509_st* cert) const noexcept;
    };
    using ParsedCert = std::unique_ptr<x509_st, X509Release>;

    CertContext(std::vector<u8> der, ParsedCert cert);
    ~CertContext();

    std::atomic<int> m_refs{1};
    std::vector<u8> m_der;
    ParsedCert m_cert;
    mutable std::mutex m_propertyMutex;
    std::unique_ptr<KeyProviderInfo> m_keyProvider;
    std::vector<std::pair<u32, std::vector<u8>>> m_properties;
};

// Holds one reference to a context (or none); copying duplicates it.
class CertContextRef {
public:
    CertContextRef() = default;
    // Takes over a reference the caller holds.
    explicit CertContextRef(CertContext* adopted) : m_context(adopted) {}
    CertContextRef(const CertContextRef& other)
        : m_context(other.m_context ? other.m_context->duplicate() : nullptr)
    {
    }
    CertContextRef(CertContextRef&& other) noexcept : m_context(other.m_context)
    {
        other.m_context = nullptr;
    }
    CertContextRef& operator=(CertContextRef other) noexcept
    {
        std::swap(m_context, other.m_context);
        return *this;
    }
    ~CertContextRef() { CertContext::release(m_context); }

    CertContext* get() const { return m_context; }
    explicit operator bool() const { return m_context != nullptr; }
    // Gives up the reference without releasing it: the caller (or whoever the reference belongs
    // to) keeps it.
    CertContext* detach()
    {
        CertContext* c = m_context;
        m_context = nullptr;
        return c;
    }

private:
    CertContext* m_context = nullptr;
};

} // namespace varnock
