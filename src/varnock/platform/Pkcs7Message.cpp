#include <varnock/platform/Pkcs7Message.h>

#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/OpenSslLibrary.h>
#include <varnock/platform/OpenSslOwners.h>

#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>

namespace varnock {

namespace {

STACK_OF(X509) * certificatesOf(PKCS7* p7)
{
    if (p7 == nullptr || p7->d.ptr == nullptr) return nullptr;
    if (PKCS7_type_is_signed(p7)) return p7->d.sign->cert;
    if (PKCS7_type_is_signedAndEnveloped(p7)) return p7->d.signed_and_enveloped->cert;
    return nullptr;
}

} // namespace

void Pkcs7Message::Pkcs7Release::operator()(pkcs7_st* message) const noexcept
{
    PKCS7_free(message);
}

Pkcs7Message::Pkcs7Message() {}

Pkcs7Message::~Pkcs7Message() {}

bool Pkcs7Message::decode(const u8* der, size_t size)
{
    m_message.reset();
    if (der == nullptr || size == 0 || size > static_cast<size_t>(LONG_MAX) || !ensureOpenSsl()) {
        setCryptoError(cryptoerr::kBadEncoding);
        return false;
    }
    const unsigned char* p = der;
    m_message.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(size)));
    ERR_clear_error();
    if (!m_message) {
        setCryptoError(cryptoerr::kBadEncoding);
        return false;
    }
    return true;
}

int Pkcs7Message::certificateCount() const
{
    STACK_OF(X509)* certs = certificatesOf(m_message.get());
    return certs ? sk_X509_num(certs) : 0;
}

bool Pkcs7Message::certificateDer(int index, std::vector<u8>* out) const
{
    out->clear();
    STACK_OF(X509)* certs = certificatesOf(m_message.get());
    X509* cert =
        certs && index >= 0 && index < sk_X509_num(certs) ? sk_X509_value(certs, index) : nullptr;
    if (cert == nullptr) {
        setCryptoError(cryptoerr::kNotFound);
        return false;
    }
    OpenSslBytes der;
    const int n = i2dOwned(i2d_X509, cert, &der);
    if (n <= 0) {
        setCryptoError(cryptoerr::kBadEncoding);
        return false;
    }
    out->assign(der.get(), der.get() + n);
    return true;
}

} // namespace varnock
