#pragma once
// Owners of the OpenSSL objects that the message services of this layer create, so that each is
// freed on every way out of the code that made it. For platform/ sources only: no layer above
// sees an OpenSSL type.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace varnock {

struct OpenSslDeleter {
    void operator()(BIO* p) const noexcept { BIO_free_all(p); }
    void operator()(CMS_ContentInfo* p) const noexcept { CMS_ContentInfo_free(p); }
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
    void operator()(EVP_CIPHER* p) const noexcept { EVP_CIPHER_free(p); }
    void operator()(EVP_MD* p) const noexcept { EVP_MD_free(p); }
    void operator()(PKCS7* p) const noexcept { PKCS7_free(p); }
    void operator()(X509* p) const noexcept { X509_free(p); }
    void operator()(X509_NAME* p) const noexcept { X509_NAME_free(p); }
    void operator()(ASN1_OBJECT* p) const noexcept { ASN1_OBJECT_free(p); }
    void operator()(ASN1_TIME* p) const noexcept { ASN1_TIME_free(p); }
    // A stack of certificates that belong to others (certificate contexts): only the stack goes.
    void operator()(STACK_OF(X509) * p) const noexcept { sk_X509_free(p); }
};

// A stack of certificates that holds a reference to each (CMS_get1_certs).
struct OwnedX509StackDeleter {
    void operator()(STACK_OF(X509) * p) const noexcept { sk_X509_pop_free(p, X509_free); }
};

using BioPtr = std::unique_ptr<BIO, OpenSslDeleter>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslDeleter>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, OpenSslDeleter>;
using MdPtr = std::unique_ptr<EVP_MD, OpenSslDeleter>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslDeleter>;
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter>;
using X509NamePtr = std::unique_ptr<X509_NAME, OpenSslDeleter>;
using Asn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, OpenSslDeleter>;
using Asn1TimePtr = std::unique_ptr<ASN1_TIME, OpenSslDeleter>;
using BorrowedX509Stack = std::unique_ptr<STACK_OF(X509), OpenSslDeleter>;
using OwnedX509Stack = std::unique_ptr<STACK_OF(X509), OwnedX509StackDeleter>;

// ---- The certificate, key-container and PFX services

struct OpenSslObjectDeleter {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const noexcept { PKCS8_PRIV_KEY_INFO_free(p); }
    void operator()(PKCS12* p) const noexcept { PKCS12_free(p); }
    // Bit strings, octet strings and the other string types are all ASN1_STRING.
    void operator()(ASN1_STRING* p) const noexcept { ASN1_STRING_free(p); }
    void operator()(GENERAL_NAMES* p) const noexcept { GENERAL_NAMES_free(p); }
    void operator()(EXTENDED_KEY_USAGE* p) const noexcept { EXTENDED_KEY_USAGE_free(p); }
    // Stacks that own their elements.
    void operator()(STACK_OF(PKCS7) * p) const noexcept { sk_PKCS7_pop_free(p, PKCS7_free); }
    void operator()(STACK_OF(PKCS12_SAFEBAG) * p) const noexcept
    {
        sk_PKCS12_SAFEBAG_pop_free(p, PKCS12_SAFEBAG_free);
    }
};

// Memory OpenSSL hands out to be freed with OPENSSL_free (the output of i2d_* and of the text
// conversions).
struct OpenSslFreeDeleter {
    void operator()(void* p) const noexcept { OPENSSL_free(p); }
};

// Memory that held key material: overwritten before it is freed.
struct OpenSslClearFreeDeleter {
    size_t size = 0;
    void operator()(unsigned char* p) const noexcept { OPENSSL_clear_free(p, size); }
};

using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslObjectDeleter>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OpenSslObjectDeleter>;
using Asn1StringPtr = std::unique_ptr<ASN1_STRING, OpenSslObjectDeleter>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, OpenSslObjectDeleter>;
using ExtendedKeyUsagePtr = std::unique_ptr<EXTENDED_KEY_USAGE, OpenSslObjectDeleter>;
using OwnedPkcs7Stack = std::unique_ptr<STACK_OF(PKCS7), OpenSslObjectDeleter>;
using OwnedSafeBagStack = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), OpenSslObjectDeleter>;
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslFreeDeleter>;
using OpenSslText = std::unique_ptr<char, OpenSslFreeDeleter>;
using SecretOpenSslBytes = std::unique_ptr<unsigned char, OpenSslClearFreeDeleter>;

// The DER encoding an i2d function makes of an object, owned: i2dOwned(i2d_X509, cert, &der)
// gives its length, <= 0 when the encoding failed.
template <class T, class I2d> int i2dOwned(I2d i2d, T* object, OpenSslBytes* out)
{
    unsigned char* der = nullptr;
    const int n = i2d(object, &der);
    out->reset(der);
    return n;
}

} // namespace varnock
