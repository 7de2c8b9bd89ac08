#pragma once
// VN_Crypt: the PKCS#7 engine of the Crypt object and of the S/MIME code. It makes enveloped
// messages for recipient certificates, opens enveloped messages with the private keys of the
// user's stores, signs with a signer's certificate (the content attached or detached, with the
// signing time and optionally the issuer chain), verifies signed messages and hands back the
// signer's certificate, and finds the certificate that belongs to an e-mail address in the
// standard stores. The messages themselves are made and read by platform/CryptMessages.h.
//
// An object lives for one operation of its caller: construction reads the account name, the
// caller may apply preferences (provider, hash and encryption algorithm), then runs one or a few
// operations. A provider or algorithm chosen during an operation is kept for the next.
//
// What is checked that a system of old did not:
// - Verification checks every signer; it succeeds only when all verify. A signer verifies when
//   its signature and content digest are right, its certificate's chain reaches a trusted root
//   (platform/CertTrust.h) at the signing time (the current time when the signer gives none) and
//   is not revoked, and its key usage allows signing (digitalSignature or nonRepudiation when the
//   certificate lists key usages, emailProtection when it lists extended ones). A verify
//   certificate set by the caller (setVerifyCert) pins the signer instead: the signature must
//   come from that certificate, and then only the signature and the digest are checked.
// - Decrypting a message that is not enveloped fails; the log names the type it is. A
//   signed-and-enveloped message opens only when every signer verifies as above.
// - Certificates for new messages found by address match it exactly and are never expired, not
//   yet valid or revoked (CertificateStore::findEmailCertForUse).
// - RC4 content encryption, and MD2 and MD4 (and SHA-0) signatures, are refused; old messages
//   under RC2-40 or DES still open. Keys and IVs of new messages come from the random generator.
// - A content or digest algorithm that names no known one, or none at all, fails the operation
//   (logged) instead of falling back to RC2 or SHA-1: a message under another algorithm than the
//   one asked for would be reported as made.
//
// Logs may be null (nothing is recorded then). Nothing here throws on bad input.

#include <varnock/crypto/CryptoAlg.h>
#include <varnock/crypto/CryptoSP.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CertContext.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <vector>

namespace varnock {

class Certificate;
class CertificateStore;
class CertStoreHandle;
class CertStoreSpec;
class CryptoSettings;
class DataBuffer;
class LogBase;
class SignedMessage;
struct CertIssuerSerial;

class VN_Crypt {
public:
    // At most this many certificates of the signer's chain go into a signature.
    static constexpr int kMaxChainCerts = 20;

    // Reads the account name; the IIS flag is set when it begins with "IWAM_" or "IUSR_".
    VN_Crypt();
    virtual ~VN_Crypt();
    VN_Crypt(const VN_Crypt&) = delete;
    VN_Crypt& operator=(const VN_Crypt&) = delete;

    // ---- Settings
    // Acquires the record's provider for its key container and chooses its hash and encryption
    // algorithms (the encryption algorithm by name and, when the record gives one, bit length).
    void setPreferences(const CryptoSettings& prefs, LogBase* log);
    void setIncludeCertChain(bool include) { m_includeChain = include; }
    // The personal store is not searched when stores are given to decrypt; there is no way back.
    void setUseOnlyGivenStores() { m_useOnlyGivenStores = true; }
    // Pins the signer of the messages to be verified (ownership passes; null clears).
    void setVerifyCert(std::unique_ptr<Certificate> cert);
    void setProvider(std::unique_ptr<CryptoSP> provider);
    // Null is ignored.
    void setHashAlgorithm(std::unique_ptr<CryptoAlg> alg);
    void setEncryptAlgorithm(std::unique_ptr<CryptoAlg> alg);
    // Makes sure a provider is held: the default one for the account's key container.
    bool acquireUserProvider(LogBase* log);

    // The digest the last signature was made with (null before one was chosen).
    const CryptoAlg* getHashAlgorithm() const { return m_hashAlg.get(); }
    const char* getUserName() const { return m_userName.getString(); }
    bool isIisAccount() const { return m_iisAccount; }
    static bool isIisAccountName(const char* userName);

    // ---- Enveloped messages
    // out is replaced by the DER message for the recipient (emptied when the message does not fit
    // a buffer, left alone on the other failures).
    bool encrypt(const u8* data, u32 size, DataBuffer& out, const Certificate& recipient,
                 LogBase* log);
    // The same for several recipients, each able to open it (out replaced likewise).
    bool encryptForRecipients(const u8* data, u32 size, DataBuffer& out,
                              const std::vector<const Certificate*>& recipients, LogBase* log);
    // Opens an enveloped message with a key of the current user's "MY" store (unless only the
    // given stores are to be used and some are given) or of the given stores. *outCert (when
    // given) receives the certificate whose key opened it.
    bool decrypt(const u8* data, u32 size, DataBuffer& out,
                 const std::vector<CertificateStore*>* stores,
                 std::unique_ptr<Certificate>* outCert, LogBase* log);

    // ---- Signatures (null on failure)
    std::unique_ptr<DataBuffer> createAttachedSignature(const Certificate* signer, const u8* data,
                                                        u32 size, LogBase* log);
    std::unique_ptr<DataBuffer> createDetachedSignature(const Certificate* signer, const u8* data,
                                                        u32 size, LogBase* log);
    // Signs detached with the first usable certificate for the address in the standard stores.
    std::unique_ptr<DataBuffer> createDetachedSignatureForEmail(const char* address, const u8* data,
                                                                u32 size, LogBase* log);
    // Verifies a message that carries its content; *content receives it on success. *signer
    // (when given) receives the signer's certificate, also when the verification failed.
    bool verifySignature(const DataBuffer& message, std::unique_ptr<DataBuffer>* content,
                         std::unique_ptr<Certificate>* signer, LogBase* log);
    // Verifies a detached signature over the data. Each verified signer's certificate is added to
    // the receiving store when one is given.
    bool verifyDetachedSignature(const DataBuffer& signature, const u8* data, u32 size,
                                 CertificateStore* receivingStore,
                                 std::unique_ptr<Certificate>* signer, LogBase* log);

    // ---- Certificates and stores
    // The usable certificate for the address in the standard stores; location receives the
    // store's location text.
    std::unique_ptr<Certificate> findCertForEmail(const char* address, StringBuffer& location,
                                                  LogBase* log);
    // Appends the descriptions of the standard stores: the local machine's "MY"; unless the
    // process runs under an IIS account, the library's registry store and the address book; then
    // the current user's "MY".
    void getStandardStoreSpecs(OwnedPtrArray<CertStoreSpec>& out) const;
    static void appendStandardStoreSpecs(bool iisAccount, OwnedPtrArray<CertStoreSpec>& out);

private:
    std::unique_ptr<DataBuffer> createSignature(bool detached, const Certificate* signer,
                                                const u8* data, u32 size, LogBase* log);
    bool chooseContentCipher(StringBuffer& oid, u32* keyBits, LogBase* log);
    bool chooseDigest(StringBuffer& oid, LogBase* log);
    bool verifySigners(const SignedMessage& message, const char* method,
                       CertificateStore* receivingStore, std::unique_ptr<Certificate>* signer,
                       LogBase* log);
    bool signerTrusted(const Certificate& cert, const std::vector<CertContextRef>& carried,
                       bool hasTime, s64 signingTime, LogBase* log) const;
    bool openSignedEnvelope(const std::vector<const CertStoreHandle*>& stores, const u8* data,
                            u32 size, DataBuffer& out, std::unique_ptr<Certificate>* outCert,
                            LogBase* log);
    void logSignerFailure(int index, const Certificate* cert, const char* method, LogBase* log);
    CertContextRef findSignerInStandardStores(const CertIssuerSerial& id) const;

    StringBuffer m_userName;
    bool m_iisAccount = false;
    bool m_includeChain = false;
    std::unique_ptr<Certificate> m_verifyCert;
    std::unique_ptr<CryptoSP> m_provider;
    std::unique_ptr<CryptoAlg> m_hashAlg;
    std::unique_ptr<CryptoAlg> m_encryptAlg;
    bool m_useOnlyGivenStores = false;
};

} // namespace varnock
