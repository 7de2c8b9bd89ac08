/*
 * Builds X.509 objects in memory with OpenSSL and hands them out as DER and PEM strings. A
 * CertSpec goes into makeCert, which generates a key, fills in the fields, signs with the issuer's
 * key or its own, and returns a MadeCert that keeps the live certificate and key. That result can
 * then serve as issuer for further certificates or for makeCrl, or be packed by
 * makeCertsOnlyPkcs7, so an issuer has to be made before what it signs. Failed checks surface as
 * exceptions.
 */
#include "support/CertFactory.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

namespace varnock_test {

namespace {

void check(bool ok, const char* what)
{
    // An exception works in helpers that return a value, where gtest's ASSERT macros cannot be
    // used.
    if (!ok) throw std::runtime_error(std::string("certificate factory: ") + what);
}

std::string toDer(X509* x)
{
    unsigned char* out = nullptr;
    // Given a null output pointer, OpenSSL allocates the buffer itself, so it has to go back
    // through OPENSSL_free once copied.
    int n = i2d_X509(x, &out);
    check(n > 0, "i2d_X509");
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    return der;
}

EVP_PKEY* newKey(bool rsa)
{
    EVP_PKEY* key = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

void addName(X509_NAME* name, const std::vector<NameAttr>& attrs)
{
    for (const NameAttr& a : attrs) {
        // Location -1 appends; set 0 opens a new name component, -1 joins the one before.
        const bool ok = X509_NAME_add_entry_by_txt(
                            name, a.field.c_str(), MBSTRING_UTF8,
                            reinterpret_cast<const unsigned char*>(a.value.data()),
                            static_cast<int>(a.value.size()), -1, a.joinPrevious ? -1 : 0) == 1;
        check(ok, "name attribute");
    }
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies the certificates behind computed values: "hash" digests the public key
    // of cert, and "keyid" copies the subject key identifier of issuer. Both must already be in
    // place when this runs.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // The certificate takes its own copy, appended at the end, so ext is still freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Built by hand rather than from a configuration text, so that an address may hold any byte.
void addSanEmails(X509* cert, const std::vector<std::string>& emails)
{
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    check(names != nullptr, "subject alternative names");
    for (const std::string& e : emails) {
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        check(text != nullptr && ASN1_STRING_set(text, e.data(), static_cast<int>(e.size())) == 1,
              "rfc822 name");
        GENERAL_NAME* name = GENERAL_NAME_new();
        check(name != nullptr, "general name");
        // Ownership moves along: the name takes the text, the list takes the name, and freeing the
        // list at the end releases them all.
        GENERAL_NAME_set0_value(name, GEN_EMAIL, text);
        sk_GENERAL_NAME_push(names, name);
    }
    // The list is encoded into the certificate rather than adopted. X509V3_ADD_DEFAULT fails if
    // the extension is already there.
    check(X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1,
          "subject alternative name");
    GENERAL_NAMES_free(names);
}

ASN1_INTEGER* serialOf(const std::vector<unsigned char>& magnitude)
{
    // The bytes are read as an unsigned big-endian number, so a high top bit does not make the
    // serial negative: {0x80} is 128 and encodes with a leading zero byte as 00 80.
    BIGNUM* bn = BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr);
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, nullptr);
    BN_free(bn);
    check(serial != nullptr, "serial");
    return serial;
}

} // namespace

MadeCert::~MadeCert()
{
    // Both calls accept null, so an object abandoned by an exception partway through makeCert is
    // cleaned up too.
    X509_free(cert);
    EVP_PKEY_free(key);
}

long long nowSeconds()
{
    return static_cast<long long>(std::time(nullptr));
}

CertSpec simpleSpec(const std::string& commonName, bool ca)
{
    CertSpec spec;
    spec.subject = {{"CN", commonName}};
    spec.ca = ca;
    // Verifiers that honour key usage accept certificates and revocation lists only from an issuer
    // with these two bits.
    if (ca) spec.keyUsage = "critical,keyCertSign,cRLSign";
    return spec;
}

CertPtr makeCert(const CertSpec& spec, const MadeCert* issuer)
{
    auto made = std::make_shared<MadeCert>();
    made->key = newKey(spec.rsaKey);
    X509* x = X509_new();
    made->cert = x;
    // The version field counts from zero: 2 means v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER* serial = serialOf(spec.serial);
    X509_set_serialNumber(x, serial);
    ASN1_INTEGER_free(serial);
    const long long now = nowSeconds();
    // Zero stands for "not given", so the epoch itself cannot be requested; the defaults are one
    // day back and 365 days ahead.
    const long long from = spec.notBefore ? spec.notBefore : now - 86400;
    const long long to = spec.notAfter ? spec.notAfter : now + 365LL * 86400;
    check(ASN1_TIME_set(X509_getm_notBefore(x), static_cast<time_t>(from)) != nullptr, "time");
    check(ASN1_TIME_set(X509_getm_notAfter(x), static_cast<time_t>(to)) != nullptr, "time");
    addName(X509_get_subject_name(x), spec.subject);
    // The name is copied, so for a self-signed certificate the subject has to be filled in first.
    X509_set_issuer_name(x,
                         issuer ? X509_get_subject_name(issuer->cert) : X509_get_subject_name(x));
    // Must come before the extensions, because the subject key identifier is computed from this
    // key.
    X509_set_pubkey(x, made->key);
    X509* signerCert = issuer ? issuer->cert : x;
    addExtension(x, signerCert, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(x, signerCert, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(x, signerCert, NID_authority_key_identifier, "keyid");
    if (!spec.keyUsage.empty()) addExtension(x, signerCert, NID_key_usage, spec.keyUsage);
    if (!spec.extKeyUsage.empty()) addExtension(x, signerCert, NID_ext_key_usage, spec.extKeyUsage);
    if (!spec.sanEmails.empty()) addSanEmails(x, spec.sanEmails);
    EVP_PKEY* signKey = issuer ? issuer->key : made->key;
    // The signature covers every field and extension, so nothing may be changed after this.
    check(X509_sign(x, signKey, EVP_sha256()) > 0, "sign");
    made->der = toDer(x);
    if (spec.corruptSignature) {
        // The signature is the last field in the DER, so the third byte from the end lies inside
        // it. Changing only its value keeps all lengths intact and the result still parses. XOR
        // with a nonzero mask always alters the byte.
        made->der[made->der.size() - 3] ^= 0x5A;
        X509_free(made->cert);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(made->der.data());
        // Parsed again so that cert carries the same damaged signature as der and the PEM made
        // below. The parser advances p, hence a separate pointer.
        made->cert = d2i_X509(nullptr, &p, static_cast<long>(made->der.size()));
        check(made->cert != nullptr, "reparse");
    }
    made->pem = pemArmour(made->der, "CERTIFICATE");
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(made->key);
    unsigned char* out = nullptr;
    int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &out);
    check(n > 0, "pkcs8");
    made->keyPkcs8.assign(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return made;
}

// Unlike in makeCert, zero times get no default here and mean 1970. An empty revoked list gives a
// valid list that revokes nothing.
std::string makeCrl(const MadeCert& issuer, const std::vector<std::vector<unsigned char>>& revoked,
                    long long thisUpdate, long long nextUpdate)
{
    X509_CRL* crl = X509_CRL_new();
    // Also counted from zero: 1 means a v2 list.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert));
    ASN1_TIME* t = ASN1_TIME_set(nullptr, static_cast<time_t>(thisUpdate));
    // The set1 call copies the time, which lets t be reused for the next update and each
    // revocation date.
    X509_CRL_set1_lastUpdate(crl, t);
    ASN1_TIME_set(t, static_cast<time_t>(nextUpdate));
    X509_CRL_set1_nextUpdate(crl, t);
    for (const auto& serial : revoked) {
        X509_REVOKED* r = X509_REVOKED_new();
        ASN1_INTEGER* s = serialOf(serial);
        X509_REVOKED_set_serialNumber(r, s);
        ASN1_INTEGER_free(s);
        ASN1_TIME_set(t, static_cast<time_t>(thisUpdate));
        X509_REVOKED_set_revocationDate(r, t);
        // The list takes ownership of r, so it is not freed here, while the serial was copied and
        // is.
        X509_CRL_add0_revoked(crl, r);
    }
    ASN1_TIME_free(t);
    // Puts the entries in serial order, which has to happen before the signature fixes their
    // encoding.
    X509_CRL_sort(crl);
    check(X509_CRL_sign(crl, issuer.key, EVP_sha256()) > 0, "crl sign");
    unsigned char* out = nullptr;
    int n = i2d_X509_CRL(crl, &out);
    check(n > 0, "crl der");
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    X509_CRL_free(crl);
    return der;
}

std::string makeCertsOnlyPkcs7(const std::vector<const MadeCert*>& certs)
{
    PKCS7* p7 = PKCS7_new();
    // The type comes first because the content and certificate calls act on the structure it
    // creates. No signer is ever added.
    check(PKCS7_set_type(p7, NID_pkcs7_signed) == 1, "pkcs7 type");
    PKCS7_content_new(p7, NID_pkcs7_data);
    for (const MadeCert* c : certs)
        PKCS7_add_certificate(p7, c->cert);
    unsigned char* out = nullptr;
    int n = i2d_PKCS7(p7, &out);
    check(n > 0, "pkcs7 der");
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    PKCS7_free(p7);
    return der;
}

std::string pemArmour(const std::string& der, const std::string& label)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    size_t i = 0;
    // Written as i + 2 < size, since size - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < der.size(); i += 3) {
        // Three bytes become four 6-bit indexes, highest first: "Man" is 0x4D616E, giving 19, 22,
        // 5, 46 and so "TWFu".
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        for (int k = 18; k >= 0; k -= 6)
            b64 += alphabet[(v >> k) & 63];
    }
    // One or two bytes remain, padded to four characters: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < der.size()) {
        unsigned v = p[i] << 16;
        if (i + 1 < der.size()) v |= p[i + 1] << 8;
        b64 += alphabet[(v >> 18) & 63];
        b64 += alphabet[(v >> 12) & 63];
        b64 += i + 1 < der.size() ? alphabet[(v >> 6) & 63] : '=';
        b64 += '=';
    }
    std::string out = "-----BEGIN " + label + "-----\n";
    // 100 characters make lines of 64 and 36; empty input leaves just the two marker lines.
    for (size_t k = 0; k < b64.size(); k += 64)
        out += b64.substr(k, 64) + "\n";
    out += "-----END " + label + "-----\n";
    return out;
}

} // namespace varnock_test
