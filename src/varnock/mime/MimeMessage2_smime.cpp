// S/MIME unwrapping: each signed or encrypted layer of a tree is verified or decrypted through
// the PKCS#7 engine (crypto/VN_Crypt) and replaced, in place, by the content it protects.
//
// Trust: VN_Crypt accepts a signature only when it verifies and its signer's chain reaches a
// trusted root (or the signer is the pinned verify certificate). On top of that a signature is
// reported valid only when the signer's certificate belongs to the sender: the bare address of
// the From field of the node unwrapping started at. Report fields that a message could carry
// itself are removed from every part before it is looked at.
//
// Depth: layers and parts are unwrapped to kMaxDepth levels; the recursion is bounded by it.
#include <varnock/mime/MimeMessage2.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/mime/Rfc822Address.h>

#include <cstring>

namespace varnock {

namespace {

// Limits how often unwrapNode may peel one node: passes 0 to 29 run, and at pass 30 it returns
// with the remaining layers in place and the node's parts unvisited. It is separate from the depth
// limit, since opaque and encrypted layers are peeled in place without going deeper.
constexpr int kMaxPasses = 30;

const char* const kReportFields[] = {"X-SignaturesValid", "X-Decrypted", "X-NumPartsSigned",
                                     "X-NumPartsEncrypted"};

bool isPkcs7Mime(const char* type)
{
    return equalsNoCase(type, "application/pkcs7-mime") ||
           equalsNoCase(type, "application/x-pkcs7-mime");
}

bool isSignatureType(const char* type)
{
    return equalsNoCase(type, "application/x-pkcs7-signature") ||
           equalsNoCase(type, "application/pkcs7-signature");
}

// Looks at the node's own header only, so a sub-part without an X-Mailer field does not count as
// GroupWise even when its parent does.
bool isGroupWiseNode(const MimeMessage2& node)
{
    StringBuffer mailer;
    node.getHeaderField("x-mailer", mailer);
    return mailer.containsNoCase("GroupWise");
}

void logCert(LogBase& log, const Certificate& cert, const char* issuerName, const char* subjectName)
{
    StringBuffer issuer;
    StringBuffer subject;
    cert.getIssuerSimpleName(issuer);
    cert.getSubjectSimpleName(subject);
    log.logData(issuerName, issuer.getString());
    log.logData(subjectName, subject.getString());
}

// Cleans this node's header only. Sub-parts keep their fields until unwrapNode reaches them and
// makes the same call.
void removeReportFields(MimeMessage2& node)
{
    for (const char* name : kReportFields)
        node.removeHeaderField(name);
}

} // namespace

bool MimeMessage2::isGroupWiseSignedBody() const
{
    // The size test must stand before the read of index 2, because a body may be empty or shorter
    // than that.
    return isGroupWiseNode(*this) && m_body.getSize() >= 4 && m_body.getData2()[2] == '2';
}

// Within the PKCS#7 MIME types encryption is the default: a node whose smime-type is missing
// counts as encrypted unless the GroupWise test claims it. This is the exact complement of
// isOpaqueSigned, so a PKCS#7 node satisfies one of the two and never both.
bool MimeMessage2::isEncrypted() const
{
    return isPkcs7Mime(m_contentType.getString()) && !m_smimeType.equalsIgnoreCase("signed-data") &&
           !isGroupWiseSignedBody();
}

bool MimeMessage2::isOpaqueSigned() const
{
    return isPkcs7Mime(m_contentType.getString()) &&
           (m_smimeType.equalsIgnoreCase("signed-data") || isGroupWiseSignedBody());
}

// Searches with an explicit stack instead of recursion, starting with this node itself. Visiting
// order does not matter because the first hit ends the search.
bool MimeMessage2::containsEncryptedParts() const
{
    std::vector<std::pair<const MimeMessage2*, int>> stack = {{this, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (node->isEncrypted()) return true;
        // A node at depth kMaxDepth is still tested, but its parts are not pushed, which matches
        // the deepest level unwrapNode handles.
        if (depth >= kMaxDepth) continue;
        for (int i = 0; i < node->getNumParts(); ++i)
            stack.push_back({node->getPart(i), depth + 1});
    }
    return false;
}

// Tells only that a signed layer is present, not that it verifies. It also looks inside
// multipart/mixed, where unwrapNode leaves layers alone, so it can still return true after a
// successful unwrapSecurity.
bool MimeMessage2::containsSignedParts() const
{
    std::vector<std::pair<const MimeMessage2*, int>> stack = {{this, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (node->isMultipartSigned() || node->isOpaqueSigned()) return true;
        if (depth >= kMaxDepth) continue;
        for (int i = 0; i < node->getNumParts(); ++i)
            stack.push_back({node->getPart(i), depth + 1});
    }
    return false;
}

// One unwrapping run over a tree, holding the report and the inputs every step shares.
class SmimeUnwrapper {
public:
    // The report arguments, certificate lists and log are kept as references, and the stores and
    // verify certificate as plain pointers, so all of them must outlive the run. The counters and
    // flags are not initialised here; unwrapSecurity does that first.
    SmimeUnwrapper(bool& anySecurity, bool& signaturesValid, bool& decryptedOk, int& numSigned,
                   int& numEncrypted, CertificateStore* verifyStore,
                   const std::vector<CertificateStore*>* decryptStores,
                   OwnedPtrArray<Certificate>& signerCerts,
                   OwnedPtrArray<Certificate>& decryptCerts, const Certificate* verifyCert,
                   LogBase& log, u64 decodeLimit)
        : m_any(anySecurity), m_sigOk(signaturesValid), m_decOk(decryptedOk),
          m_numSigned(numSigned), m_numEncrypted(numEncrypted), m_verifyStore(verifyStore),
          m_decryptStores(decryptStores), m_signerCerts(signerCerts), m_decryptCerts(decryptCerts),
          m_verifyCert(verifyCert), m_log(log), m_decodeLimit(decodeLimit)
    {
    }

    // Must run before unwrapNode. takeOver merges header fields of the protected content into the
    // node, so a From read later could come from inside a layer. When no address can be parsed
    // m_sender stays empty, and signerIsSender then refuses every signer.
    void setSender(const MimeMessage2& root)
    {
        StringBuffer from;
        root.getHeaderField("from", from);
        std::unique_ptr<Rfc822Address> a = Rfc822Address::createFromText(&from, nullptr);
        if (a) m_sender.setString(a->getAddressStr());
    }

    // Peels the layers of one node until none is left, then does the same for its parts. Each step
    // changes the node itself, so the caller's reference stays valid and the next pass tests the
    // new content type. For example, an encrypted multipart/signed is decrypted in pass 0,
    // verified in pass 1, and leaves the loop in pass 2.
    void unwrapNode(MimeMessage2& node, int depth)
    {
        if (depth > MimeMessage2::kMaxDepth) return;
        removeReportFields(node);
        // Read once before the loop, because a pass can replace header fields and the answer has
        // to hold for all layers of this node.
        const bool groupWise = isGroupWiseNode(node);
        bool decryptedBefore = false;
        for (int pass = 0;; ++pass) {
            if (pass >= kMaxPasses) return;
            if (node.isMultipartSigned()) {
                detachedSignature(node, depth);
                // The flag belongs to the whole run and is never set back to true. After a failure
                // in another part, this node therefore stops here after one signature layer, even
                // if that layer verified.
                if (!m_sigOk) return;
            } else if (node.isEncrypted() && !(groupWise && decryptedBefore)) {
                // A GroupWise node is decrypted at most once. If it still looks encrypted
                // afterwards, the next branch handles it as an opaque signature.
                decryption(node);
                decryptedBefore = true;
                if (!m_decOk) return;
            } else if (node.isOpaqueSigned() || (node.isEncrypted() && groupWise)) {
                opaqueSignature(node);
                if (!m_sigOk) return;
            } else {
                break;
            }
        }
        // Layers inside a multipart/mixed (a forwarded signed message) are the forwarded
        // message's own and stay as they are.
        if (node.isMultipartMixed()) return;
        for (int i = 0; i < node.getNumParts(); ++i)
            unwrapNode(*node.getPart(i), depth + 1);
    }

private:
    std::unique_ptr<VN_Crypt> newCrypt() const
    {
        auto crypt = std::make_unique<VN_Crypt>();
        // The engine is given its own clone, so the caller's certificate can serve every layer of
        // the run.
        if (m_verifyCert) crypt->setVerifyCert(m_verifyCert->clone());
        return crypt;
    }

    // Called before the verification result is checked, so the signer list can also hold
    // certificates from signatures that failed. An entry there is no proof of a valid signature.
    void keepSigner(std::unique_ptr<Certificate> cert)
    {
        if (!cert) return;
        logCert(m_log, *cert, "signature_cert_issuer", "signature_cert_subject");
        // The plain pointer has to be taken before the move, which empties cert. The object then
        // lives in m_signerCerts, and m_signer is usable only while that list keeps it.
        m_signer = cert.get();
        m_signerCerts.append(std::move(cert));
    }

    // The signer must be the sender: its certificate has to name the From address.
    bool signerIsSender()
    {
        if (m_sender.getSize() == 0) {
            m_log.logError("The message has no From address to bind the signer to");
            return false;
        }
        if (!m_signer || !m_signer->matchesEmail(m_sender.getString())) {
            m_log.logError("Signer certificate does not match the From address");
            m_log.logData("from", m_sender.getString());
            return false;
        }
        return true;
    }

    // Parses protected content; bytes with NUL bytes travel as placeholders.
    std::unique_ptr<MimeMessage2> parseContent(const DataBuffer& bytes)
    {
        auto content = std::make_unique<MimeMessage2>();
        // Hands the root's limit on to the new message before loading, as a fresh object does not
        // know it.
        content->setDecodeLimit(m_decodeLimit);
        content->loadMimeBytes(bytes.getData2(), bytes.getSize(), &m_log);
        removeReportFields(*content);
        return content;
    }

    // N takes C's place: C's parts, body and content fields; N keeps its other fields.
    static void takeOver(MimeMessage2& n, std::unique_ptr<MimeMessage2> c)
    {
        // The parts are added to those N already has, so a caller whose node still owns parts must
        // delete them first, as detachedSignature does.
        for (auto& part : c->m_parts)
            n.m_parts.push_back(std::move(part));
        c->m_parts.clear();
        n.m_body.takeBuffer(c->m_body);
        n.m_opaque = c->m_opaque;
        // The wrapper's content fields go first, because the content may lack some of them.
        // Otherwise a content-disposition naming the PKCS#7 attachment would survive and describe
        // the unwrapped body.
        n.m_header.removeField("content-disposition");
        n.m_header.removeField("content-type");
        n.m_header.removeField("content-transfer-encoding");
        n.m_header.replaceFieldsFrom(c->m_header);
        // Has to follow the header changes: the type tests in unwrapNode's next pass read the
        // parsed content members, not the header text.
        n.parseContentFields();
        n.m_modified = true;
    }

    void opaqueSignature(MimeMessage2& node)
    {
        m_any = true;
        ++m_numSigned;
        // Cleared for each signature, so that a layer yielding no certificate cannot be matched
        // against the signer of an earlier layer.
        m_signer = nullptr;
        std::unique_ptr<VN_Crypt> crypt = newCrypt();
        std::unique_ptr<DataBuffer> content;
        std::unique_ptr<Certificate> signer;
        const bool ok = crypt->verifySignature(node.m_body, &content, &signer, &m_log);
        keepSigner(std::move(signer));
        if (!ok || !content) {
            m_log.logError("Failed to verify signature (Unwrap Signed Data)");
            m_sigOk = false;
            return;
        }
        // Content that verified is authentic even when its signer is not the sender; it is
        // unwrapped, and the signature reported as not valid.
        if (!signerIsSender()) m_sigOk = false;
        takeOver(node, parseContent(*content));
    }

    void decryption(MimeMessage2& node)
    {
        m_any = true;
        ++m_numEncrypted;
        std::unique_ptr<VN_Crypt> crypt = newCrypt();
        DataBuffer plain;
        std::unique_ptr<Certificate> cert;
        const bool ok = crypt->decrypt(node.m_body.getData2(), node.m_body.getSize(), plain,
                                       m_decryptStores, &cert, &m_log);
        if (!ok) m_log.logError("Failed to decrypt message");
        // The certificate is logged and kept even when decryption failed, so decryptCerts may be
        // filled while decryptedOk is false. On failure the node keeps its encrypted body.
        if (cert) {
            logCert(m_log, *cert, "decrypt_cert_issuer", "decrypt_cert_subject");
            m_decryptCerts.append(std::move(cert));
        }
        if (!ok) {
            m_decOk = false;
            return;
        }
        std::unique_ptr<MimeMessage2> content = parseContent(plain);
        if (content->isOpaqueSigned()) opaqueSignature(*content);
        takeOver(node, std::move(content));
    }

    void detachedSignature(MimeMessage2& node, int depth)
    {
        m_any = true;
        ++m_numSigned;
        m_signer = nullptr;
        if (node.getNumParts() != 2) {
            m_log.logError("unwrap multipart/signed: number of parts is not equal to 2");
            m_log.logDataLong("num_parts", node.getNumParts());
            m_sigOk = false;
            return;
        }
        MimeMessage2* first = node.getPart(0);
        MimeMessage2* second = node.getPart(1);
        if (!first || !second) {
            m_log.logError("unwrap multipart/signed -- missing subparts");
            m_sigOk = false;
            return;
        }
        int contentIndex = 0;
        MimeMessage2* signature = second;
        MimeMessage2* content = first;
        // Either order of the two parts is accepted. With the signature in front, contentIndex
        // becomes 1, and that index later selects the part to detach.
        if (isSignatureType(first->getContentTypeStr())) {
            signature = first;
            content = second;
            contentIndex = 1;
        }
        if (!isSignatureType(signature->getContentTypeStr())) {
            m_log.logError("unwrap multipart/signed: unexpected content type");
            m_log.logData("content_type", signature->getContentTypeStr());
            m_sigOk = false;
            return;
        }
        // A detached signature covers the exact bytes of the part, so the raw text is used rather
        // than a rebuilt one, with NUL placeholders turned back into NUL bytes. Empty raw text
        // counts as a failure without calling the engine.
        const StringBuffer& raw = content->getRawText();
        DataBuffer data;
        MimeMessage2::restoreNulBytes(raw.getString(), raw.getSize(), data);
        std::unique_ptr<VN_Crypt> crypt = newCrypt();
        std::unique_ptr<Certificate> signer;
        const bool ok = raw.getSize() != 0 && crypt->verifyDetachedSignature(
                                                  signature->m_body, data.getData2(),
                                                  data.getSize(), m_verifyStore, &signer, &m_log);
        keepSigner(std::move(signer));
        if (!ok) {
            m_log.logError("Failed to verify detached digital signature");
            m_sigOk = false;
            return;
        }
        // Unlike opaqueSignature, a signer who is not the sender leaves the node here as
        // multipart/signed, with both parts in place.
        if (!signerIsSender()) {
            m_sigOk = false;
            return;
        }
        // Must come after the verification, since unwrapping alters the content. A failure in an
        // inner layer sets the flags but does not stop this layer from being replaced.
        unwrapNode(*content, depth + 1);
        // The content has to be detached before deleteAllParts, which would otherwise destroy it
        // with the signature part.
        std::unique_ptr<MimeMessage2> c = node.detachPart(contentIndex);
        node.deleteAllParts();
        takeOver(node, std::move(c));
    }

    bool& m_any;
    bool& m_sigOk;
    bool& m_decOk;
    int& m_numSigned;
    int& m_numEncrypted;
    // Consulted for detached signatures only; opaqueSignature passes no store to the engine.
    CertificateStore* m_verifyStore;
    const std::vector<CertificateStore*>* m_decryptStores;
    OwnedPtrArray<Certificate>& m_signerCerts;
    OwnedPtrArray<Certificate>& m_decryptCerts;
    const Certificate* m_verifyCert;
    LogBase& m_log;
    u64 m_decodeLimit;
    StringBuffer m_sender;
    const Certificate* m_signer = nullptr;
};

void MimeMessage2::unwrapSecurity(bool& anySecurity, bool& signaturesValid, bool& decryptedOk,
                                  int& numSigned, int& numEncrypted, CertificateStore* verifyStore,
                                  const std::vector<CertificateStore*>* decryptStores,
                                  OwnedPtrArray<Certificate>& signerCerts,
                                  OwnedPtrArray<Certificate>& decryptCerts,
                                  const Certificate* verifyCert, LogBase* log)
{
    // The flags start as true, so an unsigned, unencrypted message ends with both still true;
    // anySecurity and the counters tell whether there was anything to check. The certificate lists
    // are appended to and not cleared here.
    anySecurity = false;
    signaturesValid = true;
    decryptedOk = true;
    numSigned = 0;
    numEncrypted = 0;
    // Declared before run, which keeps a reference to it when the caller passes no log.
    LogNull discard;
    SmimeUnwrapper run(anySecurity, signaturesValid, decryptedOk, numSigned, numEncrypted,
                       verifyStore, decryptStores, signerCerts, decryptCerts, verifyCert,
                       log ? *log : discard, m_decodeLimit);
    run.setSender(*this);
    run.unwrapNode(*this, 0);
    m_modified = true;
}

} // namespace varnock
