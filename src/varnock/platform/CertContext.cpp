#include <varnock/platform/CertContext.h>

#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/OpenSslLibrary.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <climits>

namespace varnock {

void CertContext::X509Release::operator()(x509_st* cert) const noexcept
{
    X509_free(cert);
}

CertContext::CertContext(std::vector<u8> der, ParsedCert cert)
    : m_der(std::move(der)), m_cert(std::move(cert))
{
}

CertContext::~CertContext() {}

CertContext* CertContext::createFromDer(const u8* der, size_t size)
{
    if (der == nullptr || size == 0 || size > static_cast<size_t>(LONG_MAX) || !ensureOpenSsl()) {
        setCryptoError(cryptoerr::kBadEncoding);
        return nullptr;
    }
    const unsigned char* p = der;
    ParsedCert cert(d2i_X509(nullptr, &p, static_cast<long>(size)));
    ERR_clear_error();
    if (!cert) {
        setCryptoError(cryptoerr::kBadEncoding);
        return nullptr;
    }
    std::vector<u8> bytes(der, p);
    return new CertContext(std::move(bytes), std::move(cert));
}

CertContext* CertContext::duplicate()
{
    m_refs.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void CertContext::release(CertContext* context)
{
    if (context && context->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete context;
}

bool CertContext::getKeyProviderInfo(KeyProviderInfo* out) const
{
    std::lock_guard<std::mutex> lock(m_propertyMutex);
    if (!m_keyProvider) return false;
    if (out) *out = *m_keyProvider;
    return true;
}

void CertContext::setKeyProviderInfo(const KeyProviderInfo* info)
{
    std::unique_ptr<KeyProviderInfo> copy(info ? new KeyProviderInfo(*info) : nullptr);
    std::lock_guard<std::mutex> lock(m_propertyMutex);
    m_keyProvider = std::move(copy);
}

bool CertContext::getProperty(u32 id, std::vector<u8>* out) const
{
    std::lock_guard<std::mutex> lock(m_propertyMutex);
    for (const auto& p : m_properties)
        if (p.first == id) {
            if (out) *out = p.second;
            return true;
        }
    return false;
}

void CertContext::setProperty(u32 id, const u8* data, size_t size)
{
    std::vector<u8> bytes;
    if (data) bytes.assign(data, data + size);
    std::lock_guard<std::mutex> lock(m_propertyMutex);
    for (auto it = m_properties.begin(); it != m_properties.end(); ++it)
        if (it->first == id) {
            if (data)
                it->second = std::move(bytes);
            else
                m_properties.erase(it);
            return;
        }
    if (data) m_properties.emplace_back(id, std::move(bytes));
}

std::vector<u32> CertContext::propertyIds() const
{
    std::lock_guard<std::mutex> lock(m_propertyMutex);
    std::vector<u32> ids;
    for (const auto& p : m_properties)
        ids.push_back(p.first);
    return ids;
}

CertContext* CertContext::copyWithProperties() const
{
    CertContextRef copy(createFromDer(m_der.data(), m_der.size()));
    if (!copy) return nullptr;
    std::lock_guard<std::mutex> lock(m_propertyMutex);
    if (m_keyProvider) copy.get()->m_keyProvider.reset(new KeyProviderInfo(*m_keyProvider));
    copy.get()->m_properties = m_properties;
    return copy.detach();
}

} // namespace varnock
