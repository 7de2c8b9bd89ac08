// Email2: loading from MIME text, POP3 text, a parsed MimeMessage2 and the XML form; copies made
// by rendering and parsing again; the received S/MIME results.
//
// What a loaded message may not do:
//  - carry the control fields that ask the mail manager to act ("VNX-FileDistList", "VNX-Bcc",
//    "VNX-ReturnReceipt"): they are removed from every node on load;
//  - claim security results: the MIME layer removes its own result fields and reports only what
//    it verified;
//  - put certificates into the program's store: a signer's certificate is stored only when every
//    signature verified, its chain is trusted and it belongs to the sender (what the MIME layer
//    calls a valid signature);
//  - nest without end: an attached message is normalised only down to kMaxAttachedDepth.
// The X-Mailer of a loaded message is kept as it came.
#include <varnock/email/Email2.h>
#include <varnock/email/EmailTextHelp.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CertificateStore.h>
#include <varnock/foundation/DateParser.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/mime/MimeMessage2.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/Uu.h>

#include <cstring>

namespace varnock {

using emailtext::beginsNoCase;

namespace {

constexpr int kMaxAttachedDepth = 8;
thread_local int t_attachedDepth = 0;

const char* const kControlFields[] = {"VNX-FileDistList", "VNX-Bcc", "VNX-ReturnReceipt"};

struct AttachedDepth {
    AttachedDepth() { ++t_attachedDepth; }
    ~AttachedDepth() { --t_attachedDepth; }
    AttachedDepth(const AttachedDepth&) = delete;
    AttachedDepth& operator=(const AttachedDepth&) = delete;
};

bool isTextOrMessage(const StringBuffer& type)
{
    return beginsNoCase(type, "text") || beginsNoCase(type, "message");
}

} // namespace

// ---- Entry points

std::unique_ptr<Email2> Email2::createFromMimeText(const StringBuffer& text, bool unwrapSecurity,
                                                   bool saveCertsToRegistry, LogBase* log)
{
    MimeMessage2 message;
    message.loadMimeBytes(text.getString(), text.getSize(), log);
    normalizeParsedMime(message);
    return createFromMimeMessage(message, unwrapSecurity, saveCertsToRegistry, log);
}

void Email2::undoDotStuffing(const StringBuffer& text, bool dropFinalLineBreak, StringBuffer& out)
{
    out.clear();
    out.reserve(text.getSize() < 2000 ? 2000 : text.getSize());
    const char* p = text.getString();
    const u32 n = text.getSize();
    u32 i = 0;
    u32 lineStart = 0;
    while (i < n) {
        if (i == lineStart && p[i] == '.') {
            if (i + 1 < n && p[i + 1] == '.') {
                ++i;
            } else if ((i + 1 < n && p[i + 1] == '\r') || (i + 1 < n && p[i + 1] == '\n') ||
                       i + 1 == n) {
                break;
            }
        }
        // Copy the rest of this line in one go.
        const char* lf = static_cast<const char*>(memchr(p + i, '\n', n - i));
        const u32 end = lf ? static_cast<u32>(lf - p) + 1 : n;
        out.appendN(p + i, static_cast<int>(end - i));
        i = end;
        lineStart = end;
    }
    if (dropFinalLineBreak && out.lastChar() == '\n') {
        out.shorten(1);
        if (out.lastChar() == '\r') out.shorten(1);
    }
}

std::unique_ptr<Email2> Email2::createFromPop3Text(const StringBuffer& text,
                                                   bool dropFinalLineBreak,
                                                   bool saveCertsToRegistry, bool unwrapSecurity,
                                                   LogBase* log)
{
    StringBuffer plain;
    undoDotStuffing(text, dropFinalLineBreak, plain);
    MimeMessage2 message;
    message.loadMimeBytes(plain.getString(), plain.getSize(), log);
    message.removeAttachmentPaths();
    return createFromMimeMessage(message, unwrapSecurity, saveCertsToRegistry, log);
}

std::unique_ptr<Email2> Email2::createFromXml(const StringBuffer& xml, LogBase* log)
{
    std::unique_ptr<MimeMessage2> m = MimeMessage2::createFromXml(xml, "mime_message", true, log);
    if (!m) return nullptr;
    return createFromMimeMessage(*m, false, false, log);
}

// ---- Preparing a parsed message

void Email2::normalizeParsedMime(MimeMessage2& message)
{
    message.mergeDuplicateHeaderFields("to");
    message.mergeDuplicateHeaderFields("cc");

    StringBuffer disp, type;
    message.getDisposition(disp);
    message.getContentType(type);
    StringBuffer lower(type);
    lower.toLowerCaseAscii();
    if (disp.equals("attachment") && !lower.beginsWith("multipart") && !lower.contains("pkcs7")) {
        std::unique_ptr<MimeMessage2> text(new MimeMessage2());
        text->buildContentType("text/plain", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
        std::unique_ptr<MimeMessage2> att(new MimeMessage2());
        StringBuffer name, filename, cte, charset;
        message.getName(name);
        message.getFilename(filename);
        message.getTransferEncoding(cte);
        if (isTextOrMessage(type)) charset.setString(message.getCharsetName());
        att->buildContentType(type.getString(), name.getSize() ? name.getString() : nullptr,
                              nullptr, nullptr, charset.getSize() ? charset.getString() : nullptr,
                              nullptr, nullptr, nullptr);
        att->setContentDisposition("attachment",
                                   filename.getSize() ? filename.getString() : nullptr);
        if (cte.getSize()) att->setTransferEncoding(cte.getString());
        const DataBuffer& body = message.getBodyData();
        att->setBodyFromRaw(body.getData2(), body.getSize());

        StringBuffer boundary;
        MimeMessage2::generateBoundary(boundary);
        boundary.append("_.MIX");
        message.clearBody();
        message.removeHeaderField("content-transfer-encoding");
        message.removeHeaderField("content-disposition");
        message.buildContentType("multipart/mixed", nullptr, nullptr, nullptr, nullptr,
                                 boundary.getString(), nullptr, nullptr);
        message.deleteAllParts();
        message.appendPart(std::move(text));
        message.appendPart(std::move(att));
    }

    if (!message.isMultipartMixed()) return;
    bool plain = false, html = false;
    for (int i = 0; i < message.getNumParts(); ++i) {
        const MimeMessage2* c = message.getPart(i);
        if (c->isAttachment() || c->isMultipart()) continue;
        const StringBuffer t(c->getContentTypeStr());
        plain = plain || t.equalsIgnoreCase("text/plain");
        html = html || t.equalsIgnoreCase("text/html");
    }
    if (plain && html) groupTextAlternatives(message);
}

void Email2::groupTextAlternatives(MimeMessage2& message)
{
    if (message.getNumParts() == 2) {
        StringBuffer boundary;
        message.getBoundary(boundary);
        message.buildContentType("multipart/alternative", nullptr, nullptr, nullptr, nullptr,
                                 boundary.getString(), nullptr, nullptr);
        return;
    }
    int plainAt = -1, htmlAt = -1;
    for (int i = 0; i < message.getNumParts(); ++i) {
        const MimeMessage2* c = message.getPart(i);
        if (c->isAttachment() || c->isMultipart()) continue;
        const StringBuffer t(c->getContentTypeStr());
        if (plainAt < 0 && t.equalsIgnoreCase("text/plain")) plainAt = i;
        if (htmlAt < 0 && t.equalsIgnoreCase("text/html")) htmlAt = i;
    }
    if (plainAt < 0 || htmlAt < 0) return;
    std::unique_ptr<MimeMessage2> alt(new MimeMessage2());
    alt->newMultipartAlternative();
    const int first = plainAt < htmlAt ? plainAt : htmlAt;
    const int second = plainAt < htmlAt ? htmlAt : plainAt;
    std::unique_ptr<MimeMessage2> b = message.detachPart(second);
    std::unique_ptr<MimeMessage2> a = message.detachPart(first);
    alt->appendPart(std::move(a));
    alt->appendPart(std::move(b));
    message.prependPart(std::move(alt));
}

// ---- Mapping a parsed message onto a tree

namespace {

void logSecurityOutcome(LogBase* log, bool decrypted, bool valid, int numSigned, int numEncrypted,
                        const OwnedPtrArray<CertificateStore>& stores)
{
    if (!log) return;
    if (numEncrypted > 0 && !decrypted) {
        log->enterContext("certsWithPrivateKeys", true);
        for (int i = 0; i < stores.getSize(); ++i)
            stores.elementAt(i)->logCertsWithPrivateKeys(log);
        log->leaveContext();
    }
    if (numEncrypted > 0 && numSigned > 0)
        log->logInfo("A signed and encrypted email was received");
    else if (numEncrypted > 0)
        log->logInfo("An encrypted email was received");
    else if (numSigned > 0)
        log->logInfo("A digitally signed email was received");
    if (numSigned > 0 || !valid) {
        if (valid)
            log->logInfo("All signatures are valid");
        else
            log->logError("Not all signatures were valid");
    }
    if (numEncrypted > 0 || !decrypted) {
        if (decrypted)
            log->logInfo("All data successfully decrypted");
        else
            log->logError("Not all data was decrypted");
    }
    if (numSigned) log->logDataLong("num_parts_signed", numSigned);
    if (numEncrypted) log->logDataLong("num_parts_encrypted", numEncrypted);
}

} // namespace

class Email2Loader {
public:
    static void unwrap(Email2& e, MimeMessage2& message, bool saveCerts, LogBase* log)
    {
        OwnedPtrArray<CertificateStore> stores;
        std::unique_ptr<CertificateStore> registry;
        // The stores serve only signed or encrypted parts; a plain message (the usual case)
        // is unwrapped without opening any.
        const bool secured = message.containsSignedParts() || message.containsEncryptedParts();
        if (saveCerts && secured)
            registry =
                CertificateStore::openRegistryStore("Software/Varnock/SystemCertificates", log);
        // A standard store that does not exist yet is no fault of the message: opened quietly.
        if (secured) CertificateStore::openStandardStores(stores, true, nullptr);
        std::vector<CertificateStore*> decryptStores;
        for (int i = 0; i < stores.getSize(); ++i)
            decryptStores.push_back(stores.elementAt(i));

        bool any = false, valid = true, decrypted = true;
        int numSigned = 0, numEncrypted = 0;
        OwnedPtrArray<Certificate> signers, encrypters;
        message.unwrapSecurity(any, valid, decrypted, numSigned, numEncrypted, nullptr,
                               &decryptStores, signers, encrypters, nullptr, log);
        // A certificate is kept for later only when its signature verified, its chain is
        // trusted and it belongs to the sender; one invalid signature stores none.
        if (registry && any && numSigned > 0 && valid) {
            bool added = false;
            for (int i = 0; i < signers.getSize(); ++i)
                if (Certificate* c = signers.elementAt(i))
                    added = registry->addCertificate(c, log) || added;
            if (added) registry->save(log);
        }
        e.setSecurityResults(any, valid, decrypted, numSigned, numEncrypted);
        e.setSecurityCerts(signers, encrypters);
        if (any) logSecurityOutcome(log, decrypted, valid, numSigned, numEncrypted, stores);
    }

    static void copyContentFields(Email2& e, const MimeMessage2& m)
    {
        m.getDisposition(e.m_disposition);
        m.getTransferEncoding(e.m_transferEncoding);
        m.getContentId(e.m_contentId);
        m.getName(e.m_name);
        m.getProtocol(e.m_protocol);
        m.getMicalg(e.m_micalg);
        const StringBuffer cs(m.getCharsetName());
        if (isTextOrMessage(e.m_contentType) && !cs.equalsIgnoreCase("default") &&
            !cs.equalsIgnoreCase("x-user-defined"))
            e.m_charset.copyFrom(m.getCharset());
        m.getBoundary(e.m_boundary);
        m.getSmimeType(e.m_smimeType);
        m.getFilename(e.m_filename);
        m.getHeader().getFieldAttribute("Content-Type", "type", e.m_typeParam);
        e.m_formatFlowed = m.getFormatFlowed();
    }

    static bool findUuencoded(const Email2& e, const MimeMessage2& m)
    {
        const StringBuffer body(reinterpret_cast<const char*>(m.getBodyData().getData2()),
                                m.getBodyData().getSize());
        const bool std4 = body.contains("begin 666") || body.contains("begin 664") ||
                          body.contains("begin 600") || body.contains("begin 644");
        if (e.m_contentType.getSize()) return std4;
        StringBuffer hasAttach;
        e.m_header.getFieldValue("X-MS-Has-Attach", hasAttach);
        if (hasAttach.equalsIgnoreCase("yes"))
            return body.contains("begin 6") && body.contains("<<");
        return std4;
    }

    static std::unique_ptr<Email2> map(MimeMessage2& message, bool unwrapSecurity, bool saveCerts,
                                       LogBase* log)
    {
        // Step 1: an attached message is held as normalised MIME text.
        if (StringBuffer(message.getContentTypeStr()).equalsIgnoreCase("message/rfc822") &&
            t_attachedDepth < kMaxAttachedDepth) {
            AttachedDepth depth;
            StringBuffer inner;
            inner.appendData(message.getBodyData());
            std::unique_ptr<Email2> e = Email2::createFromMimeText(inner, false, false, nullptr);
            if (e) {
                StringBuffer again;
                e->renderMime(e.get(), again, nullptr, nullptr, 0, false);
                message.setBodyFromRaw(again.getString(), again.getSize());
                message.setTransferEncoding("7bit");
                message.setCharsetName("us-ascii");
            }
        }

        std::unique_ptr<Email2> e(new Email2());
        if (unwrapSecurity) {
            if (log) log->enterContext("security", true);
            unwrap(*e, message, saveCerts, log);
        }

        StringBuffer from;
        message.getHeaderField("From", from);
        if (from.getSize()) {
            std::unique_ptr<Rfc822Address> a = Rfc822Address::createFromText(&from, log);
            if (a)
                e->m_from = std::move(a);
            else
                e->m_pendingFromName.setStringSb(from);
            if (log && e->m_receivedSecurity) {
                StringBuffer shown;
                if (e->m_from)
                    e->m_from->getAddress(shown);
                else
                    shown.setStringSb(from);
                log->logData("from", shown.getString());
                StringBuffer mid;
                message.getHeaderField("Message-ID", mid);
                mid.removeCharOccurrences('<');
                mid.removeCharOccurrences('>');
                mid.trimWhitespace();
                log->logData("message_id", mid.getString());
            }
        }
        if (unwrapSecurity && log) log->leaveContext();

        message.getToAddresses(e->m_to);
        message.getCcAddresses(e->m_cc);
        message.getBccAddresses(e->m_bcc);
        message.removeHeaderField("Bcc");

        StringBuffer date;
        message.getHeaderField("Date", date);
        if (date.getSize()) {
            SYSTEMTIME parsed{};
            if (DateParser::parseRfc822Date(date.getString(), &parsed)) e->m_date = parsed;
        }

        e->m_header.copyFrom(message.getHeader());
        e->m_header.setCodePage(message.getHeader().getCodePage());
        for (const char* f : kControlFields)
            e->m_header.removeField(f);

        message.getContentType(e->m_contentType);
        const bool childUnwrap = unwrapSecurity && !e->isMultipartMixed();

        const bool uu = findUuencoded(*e, message);
        std::vector<DataBuffer> uuData;
        std::vector<StringBuffer> uuNames;
        if (uu) {
            const StringBuffer body(reinterpret_cast<const char*>(message.getBodyData().getData2()),
                                    message.getBodyData().getSize());
            Uu().decodeWithHeader(body, uuData, uuNames);
        }

        copyContentFields(*e, message);

        StringBuffer hasAttach;
        e->m_header.getFieldValue("X-MS-Has-Attach", hasAttach);
        if (uuData.empty() && hasAttach.equalsIgnoreCase("yes") &&
            e->m_disposition.equals("attachment") && e->m_filename.getSize()) {
            const DataBuffer& body = message.getBodyData();
            std::unique_ptr<Email2> att = Email2::createDataAttachment(
                e->m_filename.getString(), nullptr, body.getData2(), body.getSize());
            message.clearBody();
            e->removeHeaderField("content-disposition");
            e->removeHeaderField("content-transfer-encoding");
            const Charset none;
            e->setContentType("text/plain", nullptr, nullptr, nullptr, &none, nullptr, nullptr,
                              nullptr);
            StringBuffer ignored;
            e->addAttachmentPart(std::move(att), ignored);
        }

        e->m_sendSigned = false;
        e->m_sendEncrypted = false;
        e->m_popMsgNum = -1;
        e->m_header.removeEmptyFields();

        for (int i = 0; i < message.getNumParts(); ++i) {
            MimeMessage2* child = message.getPart(i);
            std::unique_ptr<MimeMessage2> apple;
            if (StringBuffer(child->getContentTypeStr())
                    .equalsIgnoreCase("multipart/appledouble")) {
                apple = child->extractAppleDoubleDataPart();
                if (apple) {
                    apple->setDisposition("attachment");
                    child = apple.get();
                }
            }
            if (StringBuffer(child->getTransferEncodingStr()).equalsIgnoreCase("X-UUencode"))
                child->convertUuencodedBody();
            e->appendPart(map(*child, childUnwrap, saveCerts, log));
        }

        if (!uuData.empty()) {
            const StringBuffer body(reinterpret_cast<const char*>(message.getBodyData().getData2()),
                                    message.getBodyData().getSize());
            const char* begin = strstr(body.getString(), "begin 6");
            const u32 textLen = begin ? static_cast<u32>(begin - body.getString()) : 0;
            for (size_t i = 0; i < uuData.size(); ++i) {
                // The name on a "begin" line comes from the message: no directory of it is kept.
                uuNames[i].stripDirectory();
                std::unique_ptr<Email2> att = Email2::createDataAttachment(
                    uuNames[i].getString(), nullptr, uuData[i].getData2(), uuData[i].getSize());
                StringBuffer ignored;
                e->addAttachmentPart(std::move(att), ignored);
            }
            if (textLen) {
                DataBuffer text;
                text.append(body.getString(), textLen);
                e->setBody(text, false);
            }
        } else if (e->getNumParts() == 0 || !e->isMultipart()) {
            e->m_body.copyFrom(message.getBodyData());
        }

        if (e->m_contentType.equals("text/html") && e->m_charset.getCodePage() == 0 &&
            e->m_body.containsChar('\0')) {
            DataBuffer utf8;
            EncodingConvert conv;
            conv.convert(codepage::kUtf16Le, codepage::kUtf8, e->m_body.getData2(),
                         e->m_body.getSize(), utf8);
            e->m_body.takeBuffer(utf8);
            Charset cs;
            cs.setByCodePage(codepage::kUtf8);
            e->setCharset(cs);
        }
        return e;
    }
};

std::unique_ptr<Email2> Email2::createFromMimeMessage(MimeMessage2& message, bool unwrapSecurity,
                                                      bool saveCertsToRegistry, LogBase* log)
{
    return Email2Loader::map(message, unwrapSecurity, saveCertsToRegistry, log);
}

// ---- Copies

std::unique_ptr<Email2> Email2::clone(LogBase* log)
{
    StringBuffer mime;
    renderMime(this, mime, nullptr, log, 0, false);
    std::unique_ptr<Email2> copy = createFromMimeText(mime, false, false, nullptr);
    if (!copy) return nullptr;
    copy->m_sendSigned = m_sendSigned;
    copy->m_sendEncrypted = m_sendEncrypted;
    copy->m_encryptForSender = m_encryptForSender;
    copy->setSecurityResults(m_receivedSecurity, m_signaturesValid, m_decrypted, m_numPartsSigned,
                             m_numPartsEncrypted);
    for (int i = 0; i < m_signerCerts.getSize(); ++i)
        if (std::unique_ptr<Certificate> c = m_signerCerts.elementAt(i)->clone())
            copy->m_signerCerts.append(std::move(c));
    for (int i = 0; i < m_encrypterCerts.getSize(); ++i)
        if (std::unique_ptr<Certificate> c = m_encrypterCerts.elementAt(i)->clone())
            copy->m_encrypterCerts.append(std::move(c));
    copy->m_signingCert.setStringSb(m_signingCert);
    copy->m_encryptCert.setStringSb(m_encryptCert);
    for (int i = 0; i < m_bcc.getSize(); ++i)
        if (std::unique_ptr<Rfc822Address> a = m_bcc.elementAt(i)->clone())
            copy->m_bcc.append(std::move(a));
    copy->m_cryptoSettings.copyFrom(m_cryptoSettings);
    // Control fields are the application's own settings on this e-mail: a copy keeps them.
    for (int i = 0; i < m_header.getNumFields(); ++i) {
        const MimeField* f = m_header.getFieldAt(i);
        for (const char* name : kControlFields)
            if (f->nameEquals(name))
                copy->m_header.addField(f->getName(), f->getValueSb().getString());
    }
    return copy;
}

std::unique_ptr<Email2> Email2::getAttachedMessage(int index, LogBase* log)
{
    // The search of getAttachedMessageFilename, returning the node.
    Email2* node = this;
    bool viaContainer = false;
    Email2* found = nullptr;
    std::vector<Email2*> todo{node};
    int remaining = index;
    while (!todo.empty() && !found) {
        Email2* n = todo.back();
        todo.pop_back();
        // Each message passed over counts against the index, so that every position below
        // getNumAttachedMessages names one message, also in containers such as multipart/digest.
        if (n->m_contentType.equalsIgnoreCase("message/rfc822")) {
            if (remaining-- == 0) found = n;
            continue;
        }
        if (n->isMultipartMixed() || n->isMultipartReport()) {
            int seen = 0;
            for (int i = 0; i < n->getNumParts() && !found; ++i) {
                Email2* c = n->getPart(i);
                if (!c->m_contentType.equalsIgnoreCase("message/rfc822")) continue;
                if (seen++ == remaining) {
                    found = c;
                    viaContainer = true;
                }
            }
            remaining -= seen;
            continue;
        }
        for (int i = n->getNumParts() - 1; i >= 0; --i)
            todo.push_back(n->getPart(i));
    }
    if (!found) return nullptr;
    StringBuffer text;
    text.appendData(*found->getFirstLeafBody());
    return createFromMimeText(text, viaContainer, false, log);
}

} // namespace varnock
