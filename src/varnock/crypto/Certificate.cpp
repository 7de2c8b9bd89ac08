/*
 * Turns DER, PEM, bare base64 or PKCS#7 input into a Certificate and answers questions about its
 * names, usages, validity and trust. The create functions peel off one wrapping at a time and meet
 * again in createFromBinary. Once a context exists, fillFromContext reads names, extensions and
 * times and runs the chain check, so most getters only return stored results. isExpired, isRevoked
 * and the private key queries may still consult the clock or the platform later. An object without
 * a context is possible, and the getters allow for it.
 */
#include <varnock/crypto/Certificate.h>

#include <varnock/crypto/CryptoMsg.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CertChainEngine.h>
#include <varnock/platform/CertInfo.h>
#include <varnock/platform/CertTrust.h>
#include <varnock/platform/KeyContainerStore.h>
#include <varnock/text/ContentCoding.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

constexpr char kNoCertificateData[] = "No certificate data: the input is empty.";
constexpr char kPemCertificate[] = "-----BEGIN CERTIFICATE-----";
constexpr char kPemPkcs7[] = "-----BEGIN PKCS7-----";
constexpr char kPemEnd[] = "-----END";
constexpr char kRsaOid[] = "1.2.840.113549.1.1.1";

// Key-usage bits of the first byte of the bit string.
constexpr u8 kUsageDigitalSignature = 0x80;
constexpr u8 kUsageNonRepudiation = 0x40;
constexpr u8 kUsageKeyEncipherment = 0x20;
constexpr u8 kUsageDataEncipherment = 0x10;
constexpr u8 kUsageKeyCertSign = 0x04;
constexpr u8 kUsageCrlSign = 0x02;

// Chain problems after which the chain cannot be said to end in a trusted root: a missing or
// untrusted root, and every broken link between the certificate and the root.
constexpr u32 kBreaksTrust = chaintrust::kUntrustedRoot | chaintrust::kPartialChain |
                             chaintrust::kInvalidBasicConstraints | chaintrust::kNotValidForUsage |
                             chaintrust::kInvalidExtension | chaintrust::kInvalidPolicy |
                             chaintrust::kInvalidNameConstraints | chaintrust::kOtherError;

bool beginsWith(const char* text, u32 size, const char* header)
{
    // The length is compared first, so the text needs no terminator and may be shorter than the
    // header.
    const size_t n = std::strlen(header);
    return text != nullptr && size >= n && std::memcmp(text, header, n) == 0;
}

// A block from the base64 decoder, freed on every path.
struct DecodedBytes {
    // Pass this by pointer or reference only: a copy would hold the same block and free it a
    // second time.
    u8* data = nullptr;
    u32 size = 0;
    ~DecodedBytes() { std::free(data); }
};

bool decodeLenientBase64(const char* text, u32 n, DecodedBytes* out)
{
    out->data = ContentCoding::decodeBase64(text, n, &out->size);
    return out->data != nullptr;
}

std::unique_ptr<Certificate> fromPemBody(const char* text, u32 size, const char* header,
                                         LogBase* log)
{
    // The header is skipped without a check, so callers must have matched it with beginsWith
    // first.
    const char* p = text + std::strlen(header);
    const char* end = text + size;
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
        ++p;
    // Without an end line the search returns end, and the body then runs to the end of the input.
    const char* stop = std::search(p, end, kPemEnd, kPemEnd + std::strlen(kPemEnd));
    DecodedBytes bytes;
    if (!decodeLenientBase64(p, static_cast<u32>(stop - p), &bytes) || bytes.size == 0) {
        if (log) log->logError("The PEM body holds no base64 data.");
        return nullptr;
    }
    // The header does not fix the type of the content: the decoded bytes go through the full
    // detection again, so a PKCS#7 body under a certificate header is accepted too.
    return Certificate::createFromBinary(bytes.data, bytes.size, log);
}

// Splits a piece of the name text at each " + " outside double quotes, the same grouping
// StringBuffer::split applies without escapes.
std::vector<std::string> splitValues(const char* piece)
{
    // The quotes themselves stay in the values. For example, CN=A + OU=B gives CN=A and OU=B,
    // while CN="A + B" stays in one piece.
    std::vector<std::string> values;
    std::string current;
    bool quoted = false;
    for (const char* p = piece; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        // Reading ahead cannot pass the terminator, since each comparison is made only if the
        // character before it matched.
        if (!quoted && p[0] == ' ' && p[1] == '+' && p[2] == ' ') {
            values.push_back(current);
            current.clear();
            // Skips two of the three separator characters; the loop's own increment skips the
            // third.
            p += 2;
            continue;
        }
        current += *p;
    }
    values.push_back(current);
    return values;
}

void appendPart(const StringBuffer& key, const StringBuffer& value, OwnedPtrArray<StringPair>& out)
{
    StringBuffer k(key);
    k.trimWhitespace();
    k.toUpperCaseAscii();
    StringBuffer v(value);
    v.trimWhitespace();
    out.append(std::unique_ptr<StringPair>(new StringPair(k.getString(), v.getString())));
}

void appendValuePart(const std::string& text, bool subjectRules, OwnedPtrArray<StringPair>& out)
{
    ExtPtrArray parts;
    StringBuffer(text.c_str()).split(parts, '=', true, false);
    const int n = parts.getSize();
    auto* key = static_cast<StringBuffer*>(parts.elementAt(0));
    auto* value = static_cast<StringBuffer*>(parts.elementAt(1));
    // Without an equals sign there is no value to read, so such a piece is dropped. A value with
    // another equals sign, such as CN=a=b, gives three pieces: subject rules keep CN with the
    // value a, and issuer rules drop the part.
    if (n == 2 || (n > 2 && subjectRules)) appendPart(*key, *value, out);
    parts.deleteAllAs<StringBuffer>();
}

const char* partValue(const OwnedPtrArray<StringPair>& parts, const char* key)
{
    // The first part with the key wins, so later repeats stay hidden. The comparison is
    // case-sensitive and appendPart stores keys in upper case, so callers must ask for CN and not
    // cn.
    for (int i = 0; i < parts.getSize(); ++i)
        if (std::strcmp(parts.elementAt(i)->getKey(), key) == 0)
            return parts.elementAt(i)->getValue();
    return nullptr;
}

} // namespace

Certificate::Certificate(CertContext* context, LogBase* log) : m_context(context)
{
    if (m_context) fillFromContext(log);
}

Certificate::Certificate(const char* base64, u32 n, LogBase* log)
{
    // A constructor cannot return null, so bad input leaves an object without a context. Callers
    // have to test hasContext, as clone does.
    if (base64 == nullptr || n == 0 || base64[0] == '\0') return;
    DecodedBytes bytes;
    decodeLenientBase64(base64, n, &bytes);
    m_context = CertContextRef(CertContext::createFromDer(bytes.data, bytes.size));
    if (!m_context) {
        if (log) {
            StringBuffer text("CertCreateCertificateContext: ");
            text.appendLastErrorText();
            log->logError(text.getString());
        }
        return;
    }
    fillFromContext(log);
}

Certificate::~Certificate() {}

void Certificate::fillFromContext(LogBase* log)
{
    const CertContext& ctx = *m_context.get();
    m_issuerDN.setString(certNameText(ctx, CertNameKind::Issuer, CertNameFormat::X500).c_str());
    m_subjectDN.setString(certNameText(ctx, CertNameKind::Subject, CertNameFormat::X500).c_str());
    splitNameParts(m_issuerDN.getString(), false, m_issuerParts);
    splitNameParts(m_subjectDN.getString(), true, m_subjectParts);
    readExtensions();
    readValidity(log);
    // The order matters: validateChain assigns m_expired from the chain result, so the correction
    // for unreadable times has to come after it, and that correction needs the flags set by
    // readValidity.
    validateChain();
    // A period that cannot be read is never taken for a valid one, whatever the chain build said.
    if (!m_hasNotBefore || !m_hasNotAfter) m_expired = true;
}

void Certificate::readValidity(LogBase* log)
{
    const CertValidityTimes times = certValidityTimes(*m_context.get());
    m_hasNotBefore = times.hasNotBefore;
    m_notBefore = times.notBefore;
    m_hasNotAfter = times.hasNotAfter;
    m_notAfter = times.notAfter;
    // The fields are already stored at this point; without a log only the messages are skipped.
    if (log == nullptr) return;
    if (!m_hasNotBefore)
        log->logError("The certificate's notBefore time is malformed: the certificate is treated "
                      "as not valid.");
    if (!m_hasNotAfter)
        log->logError("The certificate's notAfter time is malformed: the certificate is treated "
                      "as not valid.");
}

void Certificate::readExtensions()
{
    for (const CertExtensionInfo& ext : certExtensions(*m_context.get())) {
        if (!ext.decoded) continue;
        if (ext.oid == "2.5.29.15") {
            // Each flag is combined with its old value, so a repeated extension can add usages but
            // never remove one. A first byte of 0xA0, for example, sets digital signature (0x80)
            // and key encipherment (0x20).
            const u8 bits = ext.keyUsageFirstByte;
            m_digitalSignature = m_digitalSignature || (bits & kUsageDigitalSignature);
            m_nonRepudiation = m_nonRepudiation || (bits & kUsageNonRepudiation);
            m_keyEncipherment = m_keyEncipherment || (bits & kUsageKeyEncipherment);
            m_dataEncipherment = m_dataEncipherment || (bits & kUsageDataEncipherment);
            m_keyCertSign = m_keyCertSign || (bits & kUsageKeyCertSign);
            m_crlSign = m_crlSign || (bits & kUsageCrlSign);
        } else if (ext.oid == "2.5.29.17") {
            // m_rfc822Names collects every address for matchesEmail, while m_rfc822Name is
            // overwritten each time and ends up with the last one.
            for (const std::string& name : ext.rfc822Names) {
                m_rfc822Names.push_back(name);
                m_rfc822Name.clear();
                m_rfc822Name.appendN(name.data(), static_cast<int>(name.size()));
            }
        } else if (ext.oid == "2.5.29.37") {
            // Set even when none of the purposes below is listed. isForSecureEmail depends on
            // this: once the extension is present, the subject's address no longer counts.
            m_hasExtendedKeyUsage = true;
            for (const std::string& oid : ext.purposeOids) {
                if (oid == "1.3.6.1.5.5.7.3.1") m_serverAuth = true;
                if (oid == "1.3.6.1.5.5.7.3.2") m_clientAuth = true;
                if (oid == "1.3.6.1.5.5.7.3.3") m_codeSigning = true;
                if (oid == "1.3.6.1.5.5.7.3.4") m_emailProtection = true;
                if (oid == "1.3.6.1.5.5.7.3.8") m_timeStamping = true;
            }
        }
    }
}

void Certificate::validateChain()
{
    CertChainResult chain;
    // When no chain can be built, the trust, signature and revocation fields keep the values they
    // had before the call.
    if (!buildCertChain(*m_context.get(), true, &chain)) return;
    const u32 bits = chain.trustErrors;
    m_signatureVerified = (bits & chaintrust::kSignatureInvalid) == 0;
    // kBreaksTrust lists neither the time nor the signature problem, so a certificate can have a
    // trusted root and still be expired or have a bad signature. Callers must look at each flag
    // separately.
    m_trustedRoot = (bits & kBreaksTrust) == 0;
    m_expired = (bits & chaintrust::kNotTimeValid) != 0;
    // An unknown status leaves m_revocationChecked unset, so that isRevoked asks again instead of
    // taking it for an answer.
    if (chain.revocation != RevocationStatus::Unknown) {
        m_revocationChecked = true;
        m_revoked = chain.revocation == RevocationStatus::Revoked;
    }
}

void Certificate::splitNameParts(const char* dn, bool subjectRules, OwnedPtrArray<StringPair>& out)
{
    if (dn == nullptr) return;
    // The text is cut in three stages: at commas, then at plus signs, then at the equals sign.
    // CN=A + OU=B, O=C therefore gives three pairs, with the space before O trimmed in appendPart.
    // New pairs are added to whatever out already holds.
    ExtPtrArray pieces;
    StringBuffer(dn).split(pieces, ',', true, false);
    for (int i = 0; i < pieces.getSize(); ++i) {
        const auto* piece = static_cast<const StringBuffer*>(pieces.elementAt(i));
        for (const std::string& value : splitValues(piece->getString()))
            appendValuePart(value, subjectRules, out);
    }
    pieces.deleteAllAs<StringBuffer>();
}

std::unique_ptr<Certificate> Certificate::createFromBinary(const u8* data, u32 size, LogBase* log)
{
    if (data == nullptr || size == 0) {
        if (log) log->logError(kNoCertificateData);
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(data);
    if (beginsWith(text, size, kPemCertificate)) return createFromPem(text, size, log);
    if (beginsWith(text, size, kPemPkcs7)) return createFromPemPkcs7(text, size, log);
    // DER is tried before PKCS#7, so the PKCS#7 parser sees only data that no certificate context
    // could be made from. The detour through the PEM branches comes to an end because each pass
    // removes a header and the decoded bytes are shorter than their base64 text.
    if (CertContext* context = CertContext::createFromDer(data, size))
        return std::unique_ptr<Certificate>(new Certificate(context, log));
    return createFromPkcs7(data, size, log);
}

std::unique_ptr<Certificate> Certificate::createFromText(const char* text, u32 size, LogBase* log)
{
    if (text == nullptr || size == 0) {
        if (log) log->logError(kNoCertificateData);
        return nullptr;
    }
    if (beginsWith(text, size, kPemCertificate)) return createFromPem(text, size, log);
    if (beginsWith(text, size, kPemPkcs7)) return createFromPemPkcs7(text, size, log);
    // Text without a known header is taken as bare base64. The result goes back to
    // createFromBinary, so base64 around a PEM text or a PKCS#7 message is unwrapped as well.
    DecodedBytes bytes;
    if (!decodeLenientBase64(text, size, &bytes) || bytes.size == 0) {
        if (log) log->logError("The text holds no base64 data.");
        return nullptr;
    }
    return createFromBinary(bytes.data, bytes.size, log);
}

std::unique_ptr<Certificate> Certificate::createFromPem(const char* text, u32 size, LogBase* log)
{
    if (!beginsWith(text, size, kPemCertificate)) return nullptr;
    return fromPemBody(text, size, kPemCertificate, log);
}

std::unique_ptr<Certificate> Certificate::createFromPemPkcs7(const char* text, u32 size,
                                                             LogBase* log)
{
    if (!beginsWith(text, size, kPemPkcs7)) return nullptr;
    return fromPemBody(text, size, kPemPkcs7, log);
}

std::unique_ptr<Certificate> Certificate::createFromPkcs7(const u8* data, u32 size, LogBase* log)
{
    CryptoMsg message;
    if (!message.setMessage(data, size, log)) return nullptr;
    if (message.getNumCerts() < 1) {
        if (log) log->logError("The PKCS#7 message carries no certificate.");
        return nullptr;
    }
    // Only the first certificate in the message is returned, in the order CryptoMsg lists them;
    // any others are ignored.
    return message.getCertificate(0, log);
}

std::unique_ptr<Certificate> Certificate::clone() const
{
    // The copy is made by encoding the DER as base64 and parsing it again, so it gets its own
    // context and runs its own chain check. That makes a clone much dearer than a field copy, and
    // a revocation answer that isRevoked fetched later is not carried over.
    const std::vector<u8>* der = getEncoded();
    if (der == nullptr || der->empty()) return nullptr;
    StringBuffer base64;
    ContentCoding().encodeBase64NoCrLf(der->data(), static_cast<u32>(der->size()), base64);
    std::unique_ptr<Certificate> copy(
        new Certificate(base64.getString(), base64.getSize(), nullptr));
    if (!copy->hasContext()) return nullptr;
    return copy;
}

void Certificate::getIssuerSimpleName(StringBuffer& out) const
{
    if (m_context)
        out.append(
            certNameText(*m_context.get(), CertNameKind::Issuer, CertNameFormat::Simple).c_str());
}

void Certificate::getSubjectSimpleName(StringBuffer& out) const
{
    if (m_context)
        out.append(
            certNameText(*m_context.get(), CertNameKind::Subject, CertNameFormat::Simple).c_str());
}

bool Certificate::getIssuerPart(const char* key, StringBuffer& out) const
{
    const char* value = key ? partValue(m_issuerParts, key) : nullptr;
    if (value == nullptr) return false;
    // The value is added to what out already holds, and out is untouched when the key is missing.
    // getRfc822Name differs: it clears out first.
    out.append(value);
    return true;
}

bool Certificate::getSubjectPart(const char* key, StringBuffer& out) const
{
    const char* value = key ? partValue(m_subjectParts, key) : nullptr;
    if (value == nullptr) return false;
    out.append(value);
    return true;
}

void Certificate::getRfc822Name(StringBuffer& out) const
{
    out.clear();
    out.appendSb(m_rfc822Name);
}

void Certificate::getSerialNumberHex(StringBuffer& out) const
{
    std::vector<u8> serial;
    if (!m_context || !certSerialBytes(*m_context.get(), &serial)) return;
    static const char hex[] = "0123456789abcdef";
    // Every byte gives two lower-case digits, so leading zeros are kept: the bytes 0x0A and 0x1F
    // become 0a1f.
    for (u8 b : serial) {
        out.appendChar(hex[b >> 4]);
        out.appendChar(hex[b & 15]);
    }
}

void Certificate::getPublicKeyAlgorithm(StringBuffer& out) const
{
    if (!m_context) return;
    const std::string oid = certPublicKeyAlgorithmOid(*m_context.get());
    // Only RSA gets a name; any other algorithm is reported as its dotted OID.
    out.append(oid == kRsaOid ? "RSA" : oid.c_str());
}

namespace {

// A readable time as a FILETIME, a malformed one as the zero time.
void validityTime(bool readable, s64 seconds, FILETIME& out)
{
    // There are three outcomes: a malformed time gives zero, a converted one gives its value, and
    // a failed conversion leaves out as the caller set it. The getters below also leave out alone
    // when there is no context.
    FILETIME ft;
    if (!readable)
        out = FILETIME{0, 0};
    else if (unixSecondsToFileTime(seconds, 0, &ft))
        out = ft;
}

} // namespace

void Certificate::getValidFrom(FILETIME& out) const
{
    if (m_context) validityTime(m_hasNotBefore, m_notBefore, out);
}

void Certificate::getValidTo(FILETIME& out) const
{
    if (m_context) validityTime(m_hasNotAfter, m_notAfter, out);
}

const std::vector<u8>* Certificate::getEncoded() const
{
    // The pointer leads into the context, so it must not be used after this certificate is gone.
    return m_context ? &m_context.get()->encoded() : nullptr;
}

bool Certificate::getEncodedBase64(StringBuffer& out, LogBase* log) const
{
    if (!m_context) {
        if (log) log->logError("Failed to get encoded certificate: no cert context found");
        return false;
    }
    const std::vector<u8>& der = m_context.get()->encoded();
    if (der.empty()) {
        if (log)
            log->logError("Failed to get encoded certificate: no encoded data found within cert "
                          "context");
        return false;
    }
    ContentCoding().encodeBase64NoCrLf(der.data(), static_cast<u32>(der.size()), out);
    return true;
}

bool Certificate::saveDerFile(XString& path, LogBase* log) const
{
    StringBuffer unused;
    // Called only for its failure path: both conditions tested here make getEncodedBase64 log the
    // matching message and return false, so the unused buffer stays empty.
    if (!m_context || m_context.get()->encoded().empty()) return getEncodedBase64(unused, log);
    const std::vector<u8>& der = m_context.get()->encoded();
    DataBuffer bytes;
    bytes.append(der.data(), static_cast<u32>(der.size()));
    return FileSys::writeDataBufferUtf8(path.getUtf8(), bytes, log);
}

bool Certificate::isExpired() const
{
    if (!m_context || !m_hasNotBefore || !m_hasNotAfter) return true;
    const s64 now = certClockNow();
    // Both ends count as valid: at exactly m_notAfter the certificate has not expired, one second
    // later it has. A certificate whose period has not begun also counts as expired. The clock is
    // read on each call, whereas m_expired keeps the result from construction.
    return now < m_notBefore || now > m_notAfter;
}

bool Certificate::isForSecureEmail() const
{
    if (m_hasExtendedKeyUsage) return m_emailProtection;
    // Without an extended key usage extension, the first E part of the subject decides: it must
    // contain an at sign. Alternative names are not consulted here.
    StringBuffer e;
    if (!getSubjectPart("E", e)) return false;
    e.trimWhitespace();
    return e.getSize() != 0 && e.containsChar('@');
}

bool Certificate::matchesEmail(const char* address) const
{
    if (address == nullptr || address[0] == '\0') return false;
    for (const std::string& name : m_rfc822Names)
        if (StringBuffer(name.c_str()).equalsIgnoreCase(address)) return true;
    // Goes through the parts directly because getSubjectPart would return only the first E, and
    // any of several addresses may match.
    for (int i = 0; i < m_subjectParts.getSize(); ++i) {
        const StringPair* part = m_subjectParts.elementAt(i);
        if (std::strcmp(part->getKey(), "E") != 0) continue;
        StringBuffer e(part->getValue());
        e.trimWhitespace();
        if (e.equalsIgnoreCase(address)) return true;
    }
    return false;
}

bool Certificate::isRevoked(LogBase* log)
{
    if (!m_context) return false;
    // A definite answer, from the chain check or from here, is kept for the life of the object and
    // not asked for again.
    if (!m_revocationChecked) {
        std::string reason;
        const RevocationStatus status = checkCertRevocation(*m_context.get(), &reason);
        if (status == RevocationStatus::Unknown) {
            if (log) {
                log->logInfo("The revocation status of the certificate is unknown.");
                log->logData("reason", reason.c_str());
            }
            // False covers both not revoked and unknown; only the log tells them apart. Nothing is
            // stored, so the next call tries again.
            return false;
        }
        m_revocationChecked = true;
        m_revoked = status == RevocationStatus::Revoked;
    }
    return m_revoked;
}

bool Certificate::hasPrivateKey() const
{
    return m_context && certPrivateKeyMatches(*m_context.get());
}

bool Certificate::hasKeyExchangeKey() const
{
    KeyProviderInfo info;
    // Looks only at the key spec recorded with the context, without the matching step that
    // hasPrivateKey uses.
    return m_context && m_context.get()->getKeyProviderInfo(&info) &&
           info.keySpec == kKeySpecExchange;
}

} // namespace varnock
