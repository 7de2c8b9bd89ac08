// Email2: the S/MIME forms an e-mail is sent in: opaque signed, detached (multipart/signed)
// signed and encrypted, each a new e-mail. The PKCS#7 work is VN_Crypt's.
//
// Encryption is for everyone who will receive the message: every To, Cc and Bcc recipient (and
// the sender, when asked), each of whom needs a certificate; a message that one of them could
// not open is not made.
//
// Algorithms, as the Mime object has them: a new signature is made with SHA-256 and new
// encryption uses AES-256-CBC, unless the crypto settings (from a Csp object) name another hash
// or cipher. micalg of a multipart/signed form names the digest the signature was made with.
#include <varnock/email/Email2.h>

#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/CryptoAlg.h>
#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/mime/MimeMessage2.h>
#include <varnock/platform/CertStoreHandle.h>
#include <varnock/platform/CryptoProviders.h>

#include <string>
#include <utility>

namespace varnock {

namespace {

void prepare(VN_Crypt& crypt, const Email2& e, bool embedCertChain, LogBase* log)
{
    if (embedCertChain) crypt.setIncludeCertChain(true);
    const CryptoSettings& prefs = e.getCryptoSettings();
    bool hashNamed = false;
    bool cipherNamed = false;
    if (prefs.providerName.getSize()) {
        crypt.setPreferences(prefs, log);
        hashNamed = prefs.hashAlgName.getSize() != 0;
        cipherNamed = prefs.encryptAlgName.getSize() != 0;
    }
    if (!hashNamed)
        crypt.setHashAlgorithm(
            std::unique_ptr<CryptoAlg>(new CryptoAlg(algid::kSha256, 256, "SHA-256")));
    if (!cipherNamed)
        crypt.setEncryptAlgorithm(
            std::unique_ptr<CryptoAlg>(new CryptoAlg(algid::kAes256, 256, "AES")));
}

// The signing certificate set on the e-mail. It is kept as the text of its DER form, which
// carries no link to the private key; the same certificate (issuer and serial) in the standard
// stores has that link, so it signs when it is there. Null when none is set.
std::unique_ptr<Certificate> signingCertOf(const Email2& e, LogBase* log)
{
    std::unique_ptr<Certificate> cert = e.getSigningCert(log);
    if (!cert || cert->hasPrivateKey() || !cert->getContext()) return cert;
    CertIssuerSerial id;
    if (!certIssuerSerial(*cert->getContext(), &id)) return cert;
    OwnedPtrArray<CertificateStore> stores;
    CertificateStore::openStandardStores(stores, true, nullptr);
    for (int i = 0; i < stores.getSize(); ++i) {
        CertContext* context = stores.elementAt(i)->findSubjectCertContext(id);
        if (!context) continue;
        std::unique_ptr<Certificate> stored(new Certificate(context, nullptr));
        if (stored->hasPrivateKey()) return stored;
    }
    return cert;
}

// The RFC 5751 name of a digest for micalg; empty for one it does not name.
const char* micalgName(const CryptoAlg* hash)
{
    static const std::pair<const char*, const char*> kNames[] = {
        {"SHA-1", "sha-1"},     {"SHA", "sha-1"},       {"SHA1", "sha-1"}, {"SHA-256", "sha-256"},
        {"SHA-384", "sha-384"}, {"SHA-512", "sha-512"}, {"MD5", "md5"}};
    if (!hash) return "";
    for (const auto& row : kNames)
        if (StringBuffer(hash->getName()).equalsIgnoreCase(row.first)) return row.second;
    return "";
}

void logCert(LogBase* log, const char* name, const Certificate& cert, const StringBuffer& store)
{
    if (!log) return;
    StringBuffer subject;
    cert.getSubjectSimpleName(subject);
    log->logData(name, subject.getString());
    log->logData("certificate_store", store.getString());
}

// The outer e-mail of an opaque form: this e-mail's header and addressing, a PKCS#7 body.
std::unique_ptr<Email2> opaqueForm(const Email2& e, const char* smimeType, const DataBuffer& der)
{
    std::unique_ptr<Email2> out = Email2::createNewEmail();
    out->copyHeaderAndFieldsFrom(e);
    out->setCryptoSettings(e.getCryptoSettings());
    out->setContentDisposition("attachment", "smime.p7m");
    out->setTransferEncoding("base64");
    const Charset none;
    out->setContentType("application/x-pkcs7-mime", "smime.p7m", nullptr, nullptr, &none, nullptr,
                        smimeType, nullptr);
    out->getBodyBuffer().copyFrom(der);
    out->setSigningCertText(e.getSigningCertText());
    out->setEncryptCertText(e.getEncryptCertText());
    return out;
}

} // namespace

void Email2::copyHeaderAndFieldsFrom(const Email2& other)
{
    m_header.copyFrom(other.m_header);
    m_header.setCodePage(other.m_header.getCodePage());
    m_contentType.setStringSb(other.m_contentType);
    m_disposition.setStringSb(other.m_disposition);
    m_transferEncoding.setStringSb(other.m_transferEncoding);
    m_contentId.setStringSb(other.m_contentId);
    m_name.setStringSb(other.m_name);
    m_protocol.setStringSb(other.m_protocol);
    m_micalg.setStringSb(other.m_micalg);
    m_charset.copyFrom(other.m_charset);
    m_boundary.setStringSb(other.m_boundary);
    m_smimeType.setStringSb(other.m_smimeType);
    m_filename.setStringSb(other.m_filename);
    m_typeParam.setStringSb(other.m_typeParam);
    m_formatFlowed = other.m_formatFlowed;
    m_from.reset(other.m_from ? other.m_from->clone().release() : nullptr);
    m_pendingFromName.setStringSb(other.m_pendingFromName);
    m_to.clear();
    m_cc.clear();
    m_bcc.clear();
    for (int i = 0; i < other.m_to.getSize(); ++i)
        m_to.append(other.m_to.elementAt(i)->clone());
    for (int i = 0; i < other.m_cc.getSize(); ++i)
        m_cc.append(other.m_cc.elementAt(i)->clone());
    for (int i = 0; i < other.m_bcc.getSize(); ++i)
        m_bcc.append(other.m_bcc.elementAt(i)->clone());
    m_date = other.m_date;
    m_popMsgNum = other.m_popMsgNum;
    m_sourceKind = other.m_sourceKind;
    m_messageIdDomainPending = false;
}

std::unique_ptr<Email2> Email2::createOpaqueSigned(bool embedCertChain, LogBase* log)
{
    StringBuffer mime;
    renderMime(this, mime, nullptr, log, 0, false);
    StringBuffer from;
    getFromAddress(from);
    VN_Crypt crypt;
    prepare(crypt, *this, embedCertChain, log);
    StringBuffer store;
    std::unique_ptr<Certificate> cert = signingCertOf(*this, log);
    if (!cert) cert = crypt.findCertForEmail(from.getString(), store, log);
    if (!cert) {
        if (log) {
            log->logError("Failed to find certificate for digital signature");
            log->logData("certificate_email_address", from.getString());
        }
        return nullptr;
    }
    logCert(log, "signature_certificate", *cert, store);
    std::unique_ptr<DataBuffer> der = crypt.createAttachedSignature(
        cert.get(), reinterpret_cast<const u8*>(mime.getString()), mime.getSize(), log);
    if (!der) {
        if (log) log->logError("Failed to create digitally signed message");
        return nullptr;
    }
    return opaqueForm(*this, "signed-data", *der);
}

std::unique_ptr<Email2> Email2::createEncrypted(LogBase* log)
{
    StringBuffer mime;
    renderMime(this, mime, nullptr, log, 0, false);
    VN_Crypt crypt;
    prepare(crypt, *this, false, log);
    OwnedPtrArray<Certificate> certs;
    if (std::unique_ptr<Certificate> explicitCert = getEncryptCert(log)) {
        if (log) log->logInfo("Using explicit certificate.");
        logCert(log, "encryption_certificate", *explicitCert, StringBuffer());
        certs.append(std::move(explicitCert));
    } else {
        if (log) log->logInfo("Searching for certificate based on recipient email address.");
        std::vector<std::string> addresses;
        getAllRecipientAddresses(addresses);
        if (m_encryptForSender && m_from && *m_from->getAddressStr())
            addresses.emplace_back(m_from->getAddressStr());
        if (addresses.empty()) addresses.emplace_back("");
        for (const std::string& a : addresses) {
            StringBuffer store;
            std::unique_ptr<Certificate> c =
                a.empty() ? nullptr : crypt.findCertForEmail(a.c_str(), store, log);
            if (!c) {
                if (log) {
                    log->logError("Failed to find certificate for encryption");
                    log->logData("certificate_email_address", a.c_str());
                }
                return nullptr;
            }
            logCert(log, "encryption_certificate", *c, store);
            certs.append(std::move(c));
        }
    }
    std::vector<const Certificate*> recipients;
    for (int i = 0; i < certs.getSize(); ++i)
        recipients.push_back(certs.elementAt(i));
    DataBuffer der;
    if (!crypt.encryptForRecipients(reinterpret_cast<const u8*>(mime.getString()), mime.getSize(),
                                    der, recipients, log)) {
        if (log) log->logError("Failed to encrypt message");
        return nullptr;
    }
    return opaqueForm(*this, nullptr, der);
}

namespace {

const char* const kOuterFields[] = {"to",
                                    "bcc",
                                    "cc",
                                    "subject",
                                    "received",
                                    "from",
                                    "date",
                                    "mime-version",
                                    "content-type",
                                    "message-id",
                                    "x-uidl",
                                    "reply-to",
                                    "return-path",
                                    "X-Priority",
                                    "Disposition-Notification-To",
                                    "content-transfer-encoding",
                                    "Content-Disposition",
                                    "Content-ID"};

const char* const kContentPartDrops[] = {
    "subject",      "to",          "cc",        "from",
    "date",         "return-path", "X-Mailer",  "Message-ID",
    "MIME-Version", "X-Priority",  "X-RCPT-TO", "Status",
    "X-UIDL",       "Importance",  "X-MimeOLE", "X-MSMail-Priority"};

bool isOuterField(const char* name)
{
    for (const char* f : kOuterFields)
        if (StringBuffer(name).equalsIgnoreCase(f)) return true;
    return false;
}

} // namespace

std::unique_ptr<Email2> Email2::createDetachedSigned(bool embedCertChain, LogBase* log)
{
    const bool hasAttachments = getNumAttachments() > 0;
    int cp = m_charset.getCodePage();
    if (isMultipartAlternative() && getNumParts() > 0 && getPart(0)->m_charset.getCodePage())
        cp = getPart(0)->m_charset.getCodePage();
    StringBuffer subject, fromAddr, fromFull;
    getSubject(subject);
    getFromAddress(fromAddr);
    getFrom(fromFull);
    const char* noted[] = {"Reply-To",   "Return-Path", "X-Priority",
                           "Message-ID", "X-Mailer",    "Disposition-Notification-To"};
    std::vector<StringBuffer> values(6);
    for (int i = 0; i < 6; ++i)
        getHeaderField(noted[i], values[static_cast<size_t>(i)]);

    StringBuffer mime;
    renderMime(this, mime, nullptr, log, 0, false);
    std::unique_ptr<Email2> content = createFromMimeText(mime, false, false, nullptr);
    if (!content) return nullptr;

    VN_Crypt crypt;
    prepare(crypt, *this, embedCertChain, log);
    // The digest chosen now is the one the signature is made with, unless the provider had to
    // choose one while signing; micalg is written again below in that case.
    std::string micalg = micalgName(crypt.getHashAlgorithm());

    std::unique_ptr<Email2> outer = createNewEmail();
    StringBuffer boundary;
    MimeMessage2::generateBoundary(boundary);
    Charset cs;
    cs.setByCodePage(cp);
    outer->setContentType("multipart/signed", nullptr, "application/x-pkcs7-signature",
                          micalg.c_str(), &cs, boundary.getString(), nullptr, nullptr);
    outer->setHeaderField("subject", subject.getString());
    outer->removeHeaderField("content-transfer-encoding");
    outer->copyRecipientsFrom(*this);
    if (fromFull.getSize()) outer->setFrom(fromFull.getString());
    for (int i = 0; i < 6; ++i)
        if (values[static_cast<size_t>(i)].getSize())
            outer->setHeaderField(noted[i], values[static_cast<size_t>(i)].getString());

    // Custom fields move to the outer header.
    std::vector<std::string> moved;
    for (int i = 0; i < m_header.getNumFields(); ++i) {
        const MimeField* f = m_header.getFieldAt(i);
        if (isOuterField(f->getName())) continue;
        if (f->getValueSb().getSize())
            outer->m_header.setField(f->getName(), f->getValueSb().getString());
        moved.emplace_back(f->getName());
    }
    for (const std::string& name : moved)
        m_header.removeField(name.c_str());

    for (const char* f : kContentPartDrops)
        content->removeFieldOnly(f);
    if (content->m_contentType.equalsIgnoreCase("text/plain") ||
        content->m_contentType.equalsIgnoreCase("text/html")) {
        // A text body keeps only its Content-Type and Content-Transfer-Encoding.
        content->m_header.keepOnlyContentFields();
        content->removeFieldOnly("Content-Disposition");
        content->m_disposition.clear();
        content->m_filename.clear();
        content->m_contentId.clear();
    }

    StringBuffer signedText;
    // Rendered as the outer message will render it, so the signed bytes are the ones sent.
    content->renderMime(outer.get(), signedText, nullptr, log, 1, false);
    std::unique_ptr<DataBuffer> signature;
    if (std::unique_ptr<Certificate> cert = signingCertOf(*this, log))
        signature = crypt.createDetachedSignature(
            cert.get(), reinterpret_cast<const u8*>(signedText.getString()), signedText.getSize(),
            log);
    else
        signature = crypt.createDetachedSignatureForEmail(
            fromAddr.getString(), reinterpret_cast<const u8*>(signedText.getString()),
            signedText.getSize(), log);
    const char* used = micalgName(crypt.getHashAlgorithm());
    if (!signature || *used == '\0') {
        if (log) {
            if (signature) log->logError("The signature's digest has no micalg name.");
            log->logError("Failed to create detached signature");
            log->logData("signer_address", fromAddr.getString());
        }
        return nullptr;
    }
    if (micalg != used) {
        micalg = used;
        outer->setContentType("multipart/signed", nullptr, "application/x-pkcs7-signature",
                              micalg.c_str(), &cs, boundary.getString(), nullptr, nullptr);
    }
    std::unique_ptr<Email2> sig = createChildNode();
    sig->removeHeaderField("content-type");
    sig->removeHeaderField("content-transfer-encoding");
    sig->setTransferEncoding("base64");
    const Charset none;
    sig->setContentType("application/x-pkcs7-signature", "smime.p7s", nullptr, nullptr, &none,
                        nullptr, nullptr, nullptr);
    sig->setContentDisposition("attachment", "smime.p7s");
    sig->m_body.takeBuffer(*signature);

    outer->appendPart(std::move(content));
    outer->appendPart(std::move(sig));
    outer->setSigningCertText(m_signingCert);
    outer->setEncryptCertText(m_encryptCert);
    if (hasAttachments) outer->setHeaderField("X-MS-Has-Attach", "yes");
    return outer;
}

} // namespace varnock
