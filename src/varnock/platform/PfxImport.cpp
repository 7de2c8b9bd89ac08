#include <varnock/platform/PfxImport.h>

#include <varnock/platform/CertStoreFormat.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/KeyContainerStore.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/OpenSslLibrary.h>
#include <varnock/platform/OpenSslOwners.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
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

struct ParsedKey {
    PkeyPtr key;
    std::vector<u8> localKeyId;
};

struct ParsedCert {
    X509Ptr cert;
    std::vector<u8> localKeyId;
    std::string friendlyName;
};

// Everything a PFX holds.
struct ParsedPfx {
    std::vector<ParsedKey> keys;
    std::vector<ParsedCert> certs;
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
        ParsedKey parsed;
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
            const Pkcs8Ptr p8(PKCS12_decrypt_skey(bag, pass, passLength));
            if (!p8) return false;
            parsed.key.reset(EVP_PKCS82PKEY(p8.get()));
        } else if (const PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_get0_p8inf(bag)) {
            parsed.key.reset(EVP_PKCS82PKEY(p8));
        }
        if (!parsed.key) return false;
        parsed.localKeyId = localKeyIdOf(bag);
        out->keys.push_back(std::move(parsed));
        return true;
    }
    case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return true;
        ParsedCert parsed;
        parsed.cert.reset(PKCS12_SAFEBAG_get1_cert(bag));
        if (!parsed.cert) return false;
        parsed.localKeyId = localKeyIdOf(bag);
        const OpenSslText name(PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag)));
        if (name) parsed.friendlyName = name.get();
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
    const OwnedPkcs7Stack safes(PKCS12_unpack_authsafes(p12));
    if (!safes) return false;
    const int passLength = pass ? static_cast<int>(std::strlen(pass)) : 0;
    bool ok = true;
    for (int i = 0; ok && i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        OwnedSafeBagStack bags;
        const int nid = OBJ_obj2nid(p7->type);
        if (nid == NID_pkcs7_data)
            bags.reset(PKCS12_unpack_p7data(p7));
        else if (nid == NID_pkcs7_encrypted)
            bags.reset(PKCS12_unpack_p7encdata(p7, pass, passLength));
        ok = bags && parseBags(bags.get(), pass, 0, out);
    }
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
    OpenSslBytes der;
    const int n = i2dOwned(i2d_PUBKEY, key, &der);
    if (n <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(der.get(), static_cast<size_t>(n), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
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
    const Pkcs8Ptr p8(EVP_PKEY2PKCS8(key));
    if (!p8) return cryptoerr::kBadEncoding;
    unsigned char* bytes = nullptr;
    const int n = i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &bytes);
    const SecretOpenSslBytes der(bytes,
                                 OpenSslClearFreeDeleter{n > 0 ? static_cast<size_t>(n) : 0});
    if (n <= 0) return cryptoerr::kBadEncoding;
    u32 rc = KeyContainerStore::createContainer(scope, info->containerName);
    if (rc == cryptoerr::kKeysetExists) rc = 0;
    if (rc == 0)
        rc = KeyContainerStore::storePrivateKey(scope, info->containerName, info->keySpec,
                                                der.get(), static_cast<size_t>(n));
    return rc;
}

// The key that belongs to the certificate: the one with its local key id, else the one that
// matches its public key.
const ParsedKey* keyOf(const ParsedPfx& pfx, const ParsedCert& cert)
{
    if (!cert.localKeyId.empty())
        for (const ParsedKey& k : pfx.keys)
            if (k.localKeyId == cert.localKeyId &&
                X509_check_private_key(cert.cert.get(), k.key.get()) == 1)
                return &k;
    for (const ParsedKey& k : pfx.keys)
        if (X509_check_private_key(cert.cert.get(), k.key.get()) == 1) return &k;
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
                                                    const char* password, u32 flags,
                                                    PfxImportReport* report)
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
    PfxImportReport done;
    std::vector<const ParsedKey*> linked;
    for (const ParsedCert& parsed : pfx.certs) {
        OpenSslBytes der;
        const int n = i2dOwned(i2d_X509, parsed.cert.get(), &der);
        CertContextRef cert(n > 0 ? CertContext::createFromDer(der.get(), static_cast<size_t>(n))
                                  : nullptr);
        if (!cert) {
            fail(cryptoerr::kBadEncoding);
            return nullptr;
        }
        if (const ParsedKey* key = keyOf(pfx, parsed)) {
            KeyProviderInfo info;
            if (u32 rc = storeKey(key->key.get(), scope, &info)) {
                fail(rc);
                return nullptr;
            }
            cert.get()->setKeyProviderInfo(&info);
            linked.push_back(key);
            ++done.certificatesWithKey;
        }
        if (!parsed.friendlyName.empty())
            cert.get()->setProperty(kCertFriendlyNameProp,
                                    reinterpret_cast<const u8*>(parsed.friendlyName.data()),
                                    parsed.friendlyName.size());
        if (!store->add(*cert.get()) && getLastError() != static_cast<int>(cryptoerr::kExists))
            return nullptr;
        ++done.certificates;
    }
    // A key without its certificate is kept in its container all the same.
    for (const ParsedKey& key : pfx.keys) {
        if (std::find(linked.begin(), linked.end(), &key) != linked.end()) continue;
        KeyProviderInfo info;
        if (u32 rc = storeKey(key.key.get(), scope, &info)) {
            fail(rc);
            return nullptr;
        }
        done.keysWithoutCertificate.push_back(info.containerName);
    }
    ERR_clear_error();
    if (report) *report = std::move(done);
    return store;
}

} // namespace varnock
