#include <varnock/platform/PfxImport.h>

#include <varnock/platform/CertStoreFormat.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/KeyContainerStore.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/OpenSslLibrary.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace varnock {

namespace {

constexpr char kProviderName[] = "Microsoft Enhanced RSA and AES Cryptographic Provider";
constexpr char kContainerPrefix[] = "pfx-";
// Nesting of safe-contents bags that a real file never comes near.
constexpr int kMaxBagDepth = 8;

struct Pkcs12Deleter {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Deleter>;

struct ParsedKey {
    EVP_PKEY* key = nullptr;
    std::vector<u8> localKeyId;
};

struct ParsedCert {
    X509* cert = nullptr;
    std::vector<u8> localKeyId;
    std::string friendlyName;
};

// Everything a PFX holds, freed on every path.
struct ParsedPfx {
    std::vector<ParsedKey> keys;
    std::vector<ParsedCert> certs;
    ~ParsedPfx()
    {
        for (ParsedKey& k : keys)
            EVP_PKEY_free(k.key);
        for (ParsedCert& c : certs)
            X509_free(c.cert);
    }
};

Pkcs12Ptr decodePkcs12(const u8* data, size_t size)
{
    if (data == nullptr || size == 0 || size > kMaxCertStoreFileSize || !ensureOpenSsl())
        return nullptr;
    const unsigned char* p = data;
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(size)));
    ERR_clear_error();
    return p12;
}

std::vector<u8> localKeyIdOf(const PKCS12_SAFEBAG* bag)
{
    const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    if (id == nullptr || id->type != V_ASN1_OCTET_STRING) return {};
    const ASN1_OCTET_STRING* s = id->value.octet_string;
    return std::vector<u8>(s->data, s->data + s->length);
}

bool parseBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass, int depth, ParsedPfx* out);

bool parseBag(const PKCS12_SAFEBAG* bag, const char* pass, int depth, ParsedPfx* out)
{
    const int passLength = pass ? static_cast<int>(std::strlen(pass)) : 0;
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
    case NID_keyBag:
    case NID_pkcs8ShroudedKeyBag: {
        EVP_PKEY* key = nullptr;
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
            PKCS8_PRIV_KEY_INFO* p8 = PKCS12_decrypt_skey(bag, pass, passLength);
            if (p8 == nullptr) return false;
            key = EVP_PKCS82PKEY(p8);
            PKCS8_PRIV_KEY_INFO_free(p8);
        } else if (const PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_get0_p8inf(bag)) {
            key = EVP_PKCS82PKEY(p8);
        }
        if (key == nullptr) return false;
        out->keys.push_back(ParsedKey{key, localKeyIdOf(bag)});
        return true;
    }
    case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return true;
        X509* cert = PKCS12_SAFEBAG_get1_cert(bag);
        if (cert == nullptr) return false;
        ParsedCert parsed;
        parsed.cert = cert;
        parsed.localKeyId = localKeyIdOf(bag);
        if (char* name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag))) {
            parsed.friendlyName = name;
            OPENSSL_free(name);
        }
        out->certs.push_back(std::move(parsed));
        return true;
    }
    case NID_safeContentsBag:
        return depth < kMaxBagDepth &&
               parseBags(PKCS12_SAFEBAG_get0_safes(bag), pass, depth + 1, out);
    default:
        // CRL and secret bags carry nothing a certificate store keeps.
        return true;
    }
}

bool parseBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass, int depth, ParsedPfx* out)
{
    for (int i = 0; bags && i < sk_PKCS12_SAFEBAG_num(bags); ++i)
        if (!parseBag(sk_PKCS12_SAFEBAG_value(bags, i), pass, depth, out)) return false;
    return true;
}

// Decrypts and reads every part; false when one does not open with the password.
bool parsePkcs12(PKCS12* p12, const char* pass, ParsedPfx* out)
{
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    if (safes == nullptr) return false;
    const int passLength = pass ? static_cast<int>(std::strlen(pass)) : 0;
    bool ok = true;
    for (int i = 0; ok && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
        const int nid = OBJ_obj2nid(p7->type);
        if (nid == NID_pkcs7_data)
            bags = PKCS12_unpack_p7data(p7);
        else if (nid == NID_pkcs7_encrypted)
            bags = PKCS12_unpack_p7encdata(p7, pass, passLength);
        ok = bags != nullptr && parseBags(bags, pass, 0, out);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    ERR_clear_error();
    return ok;
}

bool passwordOpens(PKCS12* p12, const char* pass)
{
    if (PKCS12_mac_present(p12)) {
        const bool ok = PKCS12_verify_mac(p12, pass, pass ? -1 : 0) == 1;
        ERR_clear_error();
        return ok;
    }
    ParsedPfx probe;
    return parsePkcs12(p12, pass, &probe);
}

// The password form that opens the data: as given, or for an empty one also the absent one.
bool openingPassword(PKCS12* p12, const char* password, const char** out)
{
    const char* given = password ? password : "";
    if (passwordOpens(p12, given)) {
        *out = given;
        return true;
    }
    if (given[0] == '\0' && passwordOpens(p12, nullptr)) {
        *out = nullptr;
        return true;
    }
    return false;
}

std::string containerNameFor(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    const int n = i2d_PUBKEY(key, &der);
    if (n <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok =
        EVP_Digest(der, static_cast<size_t>(n), digest, &length, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok) return {};
    static const char hex[] = "0123456789abcdef";
    std::string name = kContainerPrefix;
    for (unsigned int i = 0; i < length; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name;
}

// Stores the key in its container; fills *info. 0 or an error code.
u32 storeKey(EVP_PKEY* key, KeyScope scope, KeyProviderInfo* info)
{
    info->containerName = containerNameFor(key);
    if (info->containerName.empty()) return cryptoerr::kBadEncoding;
    info->providerName = kProviderName;
    info->machineKeyset = scope == KeyScope::Machine;
    info->keySpec =
        EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA ? kKeySpecExchange : kKeySpecSignature;
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
    if (p8 == nullptr) return cryptoerr::kBadEncoding;
    unsigned char* der = nullptr;
    const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (n <= 0) return cryptoerr::kBadEncoding;
    u32 rc = KeyContainerStore::createContainer(scope, info->containerName);
    if (rc == cryptoerr::kKeysetExists) rc = 0;
    if (rc == 0)
        rc = KeyContainerStore::storePrivateKey(scope, info->containerName, info->keySpec, der,
                                                static_cast<size_t>(n));
    OPENSSL_clear_free(der, static_cast<size_t>(n));
    return rc;
}

// The key that belongs to the certificate: the one with its local key id, else the one that
// matches its public key.
const ParsedKey* keyOf(const ParsedPfx& pfx, const ParsedCert& cert)
{
    if (!cert.localKeyId.empty())
        for (const ParsedKey& k : pfx.keys)
            if (k.localKeyId == cert.localKeyId && X509_check_private_key(cert.cert, k.key) == 1)
                return &k;
    for (const ParsedKey& k : pfx.keys)
        if (X509_check_private_key(cert.cert, k.key) == 1) return &k;
    return nullptr;
}

bool fail(u32 code)
{
    setCryptoError(code);
    return false;
}

} // namespace

bool pfxVerifyPassword(const u8* data, size_t size, const char* password)
{
    Pkcs12Ptr p12 = decodePkcs12(data, size);
    if (!p12) return fail(cryptoerr::kBadEncoding);
    const char* opening = nullptr;
    return openingPassword(p12.get(), password, &opening) || fail(cryptoerr::kInvalidPassword);
}

std::unique_ptr<CertStoreHandle> pfxImportCertStore(const u8* data, size_t size,
                                                    const char* password, u32 flags)
{
    if (flags & kPfxUserProtected) {
        fail(cryptoerr::kAccessDenied);
        return nullptr;
    }
    Pkcs12Ptr p12 = decodePkcs12(data, size);
    const char* opening = nullptr;
    if (!p12) {
        fail(cryptoerr::kBadEncoding);
        return nullptr;
    }
    if (!openingPassword(p12.get(), password, &opening)) {
        fail(cryptoerr::kInvalidPassword);
        return nullptr;
    }
    ParsedPfx pfx;
    if (!parsePkcs12(p12.get(), opening, &pfx)) {
        fail(cryptoerr::kBadEncoding);
        return nullptr;
    }
    const KeyScope scope = (flags & kPfxMachineKeyset) ? KeyScope::Machine : KeyScope::User;
    std::unique_ptr<CertStoreHandle> store = CertStoreHandle::openMemory();
    for (const ParsedCert& parsed : pfx.certs) {
        unsigned char* der = nullptr;
        const int n = i2d_X509(parsed.cert, &der);
        CertContextRef cert(n > 0 ? CertContext::createFromDer(der, static_cast<size_t>(n))
                                  : nullptr);
        OPENSSL_free(der);
        if (!cert) {
            fail(cryptoerr::kBadEncoding);
            return nullptr;
        }
        if (const ParsedKey* key = keyOf(pfx, parsed)) {
            KeyProviderInfo info;
            if (u32 rc = storeKey(key->key, scope, &info)) {
                fail(rc);
                return nullptr;
            }
            cert.get()->setKeyProviderInfo(&info);
        }
        if (!parsed.friendlyName.empty())
            cert.get()->setProperty(kCertFriendlyNameProp,
                                    reinterpret_cast<const u8*>(parsed.friendlyName.data()),
                                    parsed.friendlyName.size());
        if (!store->add(*cert.get()) && getLastError() != static_cast<int>(cryptoerr::kExists))
            return nullptr;
    }
    ERR_clear_error();
    return store;
}

} // namespace varnock
