#pragma once
// A small certificate factory over OpenSSL for the tests: roots, intermediates and leaves with
// chosen names, serials, validity periods and extensions, revocation lists and certs-only PKCS#7
// bags, all made at test time so that nothing checked in can expire.

#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;
struct x509_st;

namespace varnock_test {

// One attribute of a name. joinPrevious puts it into the same relative distinguished name as
// the attribute before it (a multi-valued name).
struct NameAttr {
    std::string field; // "CN", "O", "emailAddress", or a dotted OID
    std::string value; // UTF-8
    bool joinPrevious = false;
};

struct CertSpec {
    std::vector<NameAttr> subject;
    // Magnitude of the serial, most significant byte first.
    std::vector<unsigned char> serial = {0x01};
    // Seconds since 1970; by default from a day ago to a year ahead.
    long long notBefore = 0;
    long long notAfter = 0;
    bool ca = false;
    // OpenSSL configuration values, empty for no extension: "digitalSignature,keyEncipherment",
    // "serverAuth,emailProtection".
    std::string keyUsage;
    std::string extKeyUsage;
    std::vector<std::string> sanEmails;
    bool rsaKey = false;
    // Flips a byte of the signature after signing.
    bool corruptSignature = false;
};

class MadeCert {
public:
    ~MadeCert();
    std::string der;
    std::string pem;
    // The private key as PKCS#8 PrivateKeyInfo DER.
    std::string keyPkcs8;
    x509_st* cert = nullptr;
    evp_pkey_st* key = nullptr;
};

using CertPtr = std::shared_ptr<MadeCert>;

// Makes a certificate signed by issuer (self-signed for null).
CertPtr makeCert(const CertSpec& spec, const MadeCert* issuer = nullptr);
// A quick spec: the given common name, a CA or not.
CertSpec simpleSpec(const std::string& commonName, bool ca = false);

// A revocation list by issuer naming the serials (magnitudes), valid from thisUpdate to
// nextUpdate (seconds since 1970), as DER.
std::string makeCrl(const MadeCert& issuer, const std::vector<std::vector<unsigned char>>& revoked,
                    long long thisUpdate, long long nextUpdate);

// A certs-only PKCS#7 (signed data without signers) carrying the certificates, as DER.
std::string makeCertsOnlyPkcs7(const std::vector<const MadeCert*>& certs);

// PEM armour of DER bytes under the label ("CERTIFICATE", "PKCS7", "X509 CRL"), 64 columns.
std::string pemArmour(const std::string& der, const std::string& label);

// Seconds since 1970 now.
long long nowSeconds();

} // namespace varnock_test
