#pragma once
// The message services of this layer: PKCS#7 (CMS, RFC 5652) enveloped and signed messages, made
// and opened with OpenSSL's CMS routines, standing where a Windows program asked the system's
// message services to encrypt, decrypt, sign and verify.
//
// Enveloped data: one recipient per certificate (key transport for RSA, key agreement for EC keys,
// named by issuer and serial), the content enciphered under a fresh key of OpenSSL's generator
// (seeded from the kernel's getrandom) by the cipher its object identifier names: AES-128/192/256-
// CBC, 3DES-CBC, RC2-CBC (effective key bits 40, 64 or 128) and DES-CBC. RC4 is refused
// (kUnknownAlgorithm). Decrypting takes the recipients in message order and, for each, the
// certificates of the given stores in store order that the recipient names (by issuer and serial
// or subject key identifier); the first whose private key (the key-provider property,
// platform/CertInfo.h) opens the content decrypts.
// Old messages under RC2-40 or DES open through OpenSSL's legacy provider.
//
// Signed data: one signer named by issuer and serial, the signed attributes content type, message
// digest and signing time, the certificates the caller lists, the content inside (attached) or
// left out (detached). Digests SHA-1, SHA-256, SHA-384, SHA-512 and MD5; MD2, MD4 and SHA (SHA-0)
// are refused for new signatures (kUnknownAlgorithm).
//
// Verifying (SignedMessage) checks one signer at a time: the signature over the signed attributes
// and the content digest. Whether the signer's certificate is trusted is the caller's question
// (platform/CertChainEngine.h), asked with the certificates and the signing time the message gives.
//
// Failures return false with the calling thread's last error set to a code of
// platform/CryptoErrors.h: kBadEncoding (not a PKCS#7 message), kInvalidMessageType (a message of
// another type), kUnknownAlgorithm, kNoKey (the signer's private key is missing), kNoDecryptCert,
// kBadData (the key does not open the content), kNotFound (the signer's certificate is not at
// hand), kNoSigner (an index past the last signer), kBadSignature, kHashValue. Nothing here keeps
// state between calls; the functions are safe to call from several threads.

#include <varnock/platform/CertContext.h>
#include <varnock/platform/CertStoreHandle.h>
#include <varnock/platform/Types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnock {

enum class Pkcs7ContentType {
    Data,
    Signed,
    Enveloped,
    SignedAndEnveloped,
    Digested,
    Encrypted,
    AuthEnveloped,
    Other
};

// The outer content type of a DER message and its name ("signedData", "envelopedData", ... or the
// dotted identifier of another type). False (kBadEncoding) when the bytes are not a ContentInfo.
bool pkcs7ContentType(const u8* der, size_t size, Pkcs7ContentType* type, std::string* name);

// Enveloped data of the bytes for the recipients. contentOid names the cipher; keyBits is read
// for RC2 only (its effective key bits). out receives the DER message.
bool encryptMessage(const std::vector<const CertContext*>& recipients, const char* contentOid,
                    u32 keyBits, const u8* data, size_t size, std::vector<u8>* out);

// Opens an enveloped message with a private key of a certificate of the stores (see above). out
// receives the content; *recipient (when given) the certificate whose key opened it.
bool decryptMessage(const std::vector<const CertStoreHandle*>& stores, const u8* der, size_t size,
                    std::vector<u8>* out, CertContextRef* recipient);

struct SignParams {
    const CertContext* signer = nullptr;
    // The digest's dotted object identifier.
    std::string digestOid;
    // The certificates the message carries, in this order (duplicates are left out).
    std::vector<const CertContext*> certificates;
    // The signing time, seconds since 1970 (UTC).
    s64 signingTime = 0;
    bool detached = false;
};

// A signed message of the bytes; out receives the DER message.
bool signMessage(const SignParams& params, const u8* data, size_t size, std::vector<u8>* out);

// The certificate of a signer the message does not carry, found by its issuer and serial; an
// empty reference when there is none.
using SignerCertLookup = std::function<CertContextRef(const CertIssuerSerial&)>;

// Where the certificate of a signer comes from.
struct SignerCertSource {
    // When set, the signer's certificate must be this one (it must match the signer's
    // identifier); neither the message's certificates nor the lookup are consulted.
    const CertContext* only = nullptr;
    // Asked when no certificate of the message matches; may be empty.
    SignerCertLookup lookup;
};

struct SignerResult {
    // The signer's certificate when it was found (also when the signature does not verify).
    CertContextRef certificate;
    // The signing-time attribute, seconds since 1970 (UTC), when the signer gives one.
    bool hasSigningTime = false;
    s64 signingTime = 0;
};

// A signed-and-enveloped message (the PKCS#7 type that CMS dropped) once opened.
struct OpenedSignedEnvelope {
    std::vector<u8> content;
    // The certificate whose key opened it.
    CertContextRef recipient;
    // The certificates the message carries.
    std::vector<CertContextRef> certificates;
    struct Signer {
        bool verified = false;
        // Why it did not verify (kNotFound, kBadSignature).
        u32 error = 0;
        SignerResult result;
    };
    // One entry per signer, in message order.
    std::vector<Signer> signers;
};

// Opens a signed-and-enveloped message with a key of the stores, as decryptMessage opens
// enveloped data, and checks every signer's signature over the content (the signer's certificate
// from the source, else the message's, else the lookup). False only when the content cannot be
// had (kBadEncoding, kInvalidMessageType, kNoDecryptCert, kBadData); how the signers fared is in
// *out.
bool openSignedAndEnveloped(const std::vector<const CertStoreHandle*>& stores, const u8* der,
                            size_t size, const SignerCertSource& source, OpenedSignedEnvelope* out);

// A signed message decoded for verification.
class SignedMessage {
public:
    SignedMessage();
    ~SignedMessage();
    SignedMessage(const SignedMessage&) = delete;
    SignedMessage& operator=(const SignedMessage&) = delete;

    // Decodes the message and reads its content through the digests of every signer. With
    // detached set, the content is the bytes given (a detached signature); otherwise the content
    // the message carries (kInvalidMessageType when it carries none). False (kBadEncoding,
    // kInvalidMessageType) when it is not a signed message.
    bool decode(const u8* der, size_t size, bool detached, const u8* content, size_t contentSize);

    int signerCount() const;
    // The content that was verified (the message's own, or the bytes given).
    const std::vector<u8>& content() const { return m_content; }
    // The certificates the message carries.
    std::vector<CertContextRef> certificates() const;
    // The issuer and serial that name the signer; false when it is named by a key identifier.
    bool signerId(int index, CertIssuerSerial* out) const;

    // Verifies the index-th signer: its certificate (from the source, else the message's, else
    // the lookup), the signature over its signed attributes and the digest of the content.
    bool verifySigner(int index, const SignerCertSource& source, SignerResult* result) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<u8> m_content;
};

} // namespace varnock
