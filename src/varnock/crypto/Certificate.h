#pragma once
// Certificate: one X.509 certificate held by the certificate services (platform/CertContext.h),
// with what the rest of the library asks of it computed once when it is made: the issuer and
// subject names as text and split into parts, the RFC 822 names, the key-usage and
// extended-key-usage flags, the validity period and the result of a chain build (signature,
// trusted root, time validity, revocation). It also reads certificates from DER, PEM and PKCS#7
// data and writes the DER form.
//
// Texts: names, parts and RFC 822 names are UTF-8 (rendered as platform/CertInfo.h says), so a
// name in any script survives and compares with the UTF-8 search texts of the stores.
//
// Name parts: the X.500 text is split at "," (double quotes group text and stay), each piece at
// " + " (outside quotes) into the values of a multi-valued name, and each value at "="; a value
// of exactly two parts adds the pair (key trimmed and upper-cased, value trimmed). A value of
// three or more parts ("CN=a=b") adds nothing to the issuer parts and adds the key with the
// second part to the subject parts. A backslash is an ordinary byte: the name text quotes a value
// by doubling its inner quotes and never escapes, so reading a backslash as an escape would let a
// value that ends its quotes early ("\"", E=...") forge parts the certificate does not have.
//
// Time: the validity tests read the certificate clock (platform/CertTrust.h). A certificate is
// valid only inside its period: isExpired is also true before the not-before time. The two times
// are read each on its own: one that is malformed is logged when the certificate is made (when a
// log is given), reads as the zero time (1601-01-01), and makes the certificate count as not
// valid (isExpired and getExpired true); the other time is kept.
//
// Invariant: a Certificate handed to a caller has a context; one whose context could not be made
// (the base64 constructor after a failure) is only asked hasContext and then deleted. The
// encoding, validity and public-key queries accept an object without a context.

#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringPair.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/CertContext.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <string>
#include <vector>

namespace varnock {

class LogBase;
class XString;

class Certificate : public VarnockObject {
public:
    // Takes over one reference to the context (null gives an empty object) and fills every
    // field; a malformed validity time is logged into log when one is given.
    Certificate(CertContext* context, LogBase* log);
    // From base64 text of DER bytes (lenient: stops at '=' or NUL, skips white space). A failure
    // logs "CertCreateCertificateContext: " and the reason when a log is given; the object then
    // has no context. Empty or null text gives an empty object without a log entry.
    Certificate(const char* base64, u32 n, LogBase* log);
    ~Certificate() override;
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    // ---- Reading. Each returns a new certificate (the caller owns it) or null; empty input logs
    // "No certificate data: the input is empty." when a log is given.
    // PEM certificate, PEM PKCS#7, a DER certificate, or the first certificate of a DER PKCS#7.
    static std::unique_ptr<Certificate> createFromBinary(const u8* data, u32 size, LogBase* log);
    // The PEM forms as above, else base64 text of any form createFromBinary reads.
    static std::unique_ptr<Certificate> createFromText(const char* text, u32 size, LogBase* log);
    // The header must stand at the very start; the base64 body runs to the first "-----END" or
    // the end of the data, and its bytes go to createFromBinary.
    static std::unique_ptr<Certificate> createFromPem(const char* text, u32 size, LogBase* log);
    static std::unique_ptr<Certificate> createFromPemPkcs7(const char* text, u32 size,
                                                           LogBase* log);
    // The first certificate a DER PKCS#7 message carries.
    static std::unique_ptr<Certificate> createFromPkcs7(const u8* data, u32 size, LogBase* log);
    // An independent copy built from this one's DER bytes; null without them.
    std::unique_ptr<Certificate> clone() const;

    bool hasContext() const { return static_cast<bool>(m_context); }
    // The context (still owned by this object), null when there is none.
    CertContext* getContext() const { return m_context.get(); }
    // Forgets the context without releasing the reference (it stays with whoever lent it).
    CertContext* detachContext() { return m_context.detach(); }

    // ---- Names and values (each appends to out unless stated)
    void getIssuerDN(StringBuffer& out) const { out.appendSb(m_issuerDN); }
    void getSubjectDN(StringBuffer& out) const { out.appendSb(m_subjectDN); }
    void getIssuerSimpleName(StringBuffer& out) const;
    void getSubjectSimpleName(StringBuffer& out) const;
    // The value of the first part whose key equals key exactly; false when none.
    bool getIssuerPart(const char* key, StringBuffer& out) const;
    bool getSubjectPart(const char* key, StringBuffer& out) const;
    // Replaces out with the last RFC 822 name of the subject alternative names.
    void getRfc822Name(StringBuffer& out) const;
    // Lower-case hexadecimal of the serial's content octets, the sign byte kept.
    void getSerialNumberHex(StringBuffer& out) const;
    // "RSA" for an RSA key, else the algorithm's object identifier.
    void getPublicKeyAlgorithm(StringBuffer& out) const;
    // The not-before and not-after times (UTC); out unchanged without a context, the zero time for
    // a time the certificate holds malformed.
    void getValidFrom(FILETIME& out) const;
    void getValidTo(FILETIME& out) const;
    // Appends one line of base64 of the DER bytes; false with a log text without them.
    bool getEncodedBase64(StringBuffer& out, LogBase* log) const;
    // Writes the DER bytes to the file (UTF-8 path), replacing it.
    bool saveDerFile(XString& path, LogBase* log) const;
    const std::vector<u8>* getEncoded() const;

    // ---- Tests
    // The issuer and subject texts are the same bytes.
    bool isSelfIssued() const { return m_issuerDN.equalsSb(m_subjectDN); }
    // True without a context, with a malformed validity time, or when the certificate clock lies
    // outside the validity period.
    bool isExpired() const;
    // True without an extended-key-usage extension, else the purpose's flag.
    bool isForServerAuth() const { return !m_hasExtendedKeyUsage || m_serverAuth; }
    bool isForClientAuth() const { return !m_hasExtendedKeyUsage || m_clientAuth; }
    bool isForCodeSigning() const { return !m_hasExtendedKeyUsage || m_codeSigning; }
    bool isForTimeStamping() const { return !m_hasExtendedKeyUsage || m_timeStamping; }
    // With an extended-key-usage extension its e-mail flag; without one, whether the subject's
    // "E" part holds an "@".
    bool isForSecureEmail() const;
    // The address equals (without case) one of the RFC 822 names or a subject "E" part; an
    // address that only occurs inside one of them does not match.
    bool matchesEmail(const char* address) const;
    // The chain-validation flags.
    bool getSignatureVerified() const { return m_signatureVerified; }
    bool getTrustedRoot() const { return m_trustedRoot; }
    bool getExpired() const { return m_expired; }
    // Revoked only when a revocation list says so; computed on first use unless the chain
    // build already knew. An unknown answer counts as not revoked and is said in the log.
    bool isRevoked(LogBase* log = nullptr);
    // A private key that matches the public key is in the key container the certificate's
    // key-provider property names.
    bool hasPrivateKey() const;
    // The key-provider property names a key-exchange key.
    bool hasKeyExchangeKey() const;

    // The key-usage flags.
    bool hasDigitalSignature() const { return m_digitalSignature; }
    bool hasNonRepudiation() const { return m_nonRepudiation; }
    bool hasKeyEncipherment() const { return m_keyEncipherment; }
    bool hasDataEncipherment() const { return m_dataEncipherment; }
    bool hasKeyCertSign() const { return m_keyCertSign; }
    bool hasCrlSign() const { return m_crlSign; }

    // Splits a name's X.500 text into parts by the rules above (subject or issuer rules),
    // appending pairs to out.
    static void splitNameParts(const char* dn, bool subjectRules, OwnedPtrArray<StringPair>& out);

private:
    void fillFromContext(LogBase* log);
    void readExtensions();
    // The two validity times, each on its own; a malformed one is logged.
    void readValidity(LogBase* log);
    void validateChain();

    CertContextRef m_context;
    StringBuffer m_issuerDN;
    StringBuffer m_subjectDN;
    StringBuffer m_rfc822Name;
    std::vector<std::string> m_rfc822Names;
    OwnedPtrArray<StringPair> m_issuerParts;
    OwnedPtrArray<StringPair> m_subjectParts;
    s64 m_notBefore = 0;
    s64 m_notAfter = 0;
    bool m_hasNotBefore = false;
    bool m_hasNotAfter = false;

    bool m_digitalSignature = false;
    bool m_nonRepudiation = false;
    bool m_keyEncipherment = false;
    bool m_dataEncipherment = false;
    bool m_keyCertSign = false;
    bool m_crlSign = false;
    bool m_hasExtendedKeyUsage = false;
    bool m_emailProtection = false;
    bool m_serverAuth = false;
    bool m_clientAuth = false;
    bool m_codeSigning = false;
    bool m_timeStamping = false;
    bool m_signatureVerified = false;
    bool m_trustedRoot = false;
    bool m_expired = false;
    bool m_revocationChecked = false;
    bool m_revoked = false;
};

} // namespace varnock
