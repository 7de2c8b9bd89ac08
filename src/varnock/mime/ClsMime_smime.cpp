// The Mime object's S/MIME members: the MIME shaped around the PKCS#7 data of a detached
// signature (multipart/signed), an opaque signature and an enveloped part, the unwrapping of all
// such layers, and the certificates remembered on the way.
//
// Algorithms: a new signature is made with SHA-256 and new encryption uses AES-256-CBC, unless
// a Csp object set with SetCSP names another hash or cipher; an older algorithm is used only
// when it is asked for by name. micalg is written after signing from the digest the engine
// actually used.
#include <varnock/mime/ClsMime.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/ClsCSP.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/CryptoAlg.h>
#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/MimeField.h>
#include <varnock/mime/MimeMessage2.h>
#include <varnock/platform/CryptoProviders.h>
#include <varnock/platform/PlatformRandom.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace varnock {

namespace {

// The RFC 5751 name of a digest for micalg; empty for one it does not name.
const char* micalgName(const char* hashName)
{
    // Several spellings lead to one name: "SHA", "SHA1" and "sha-1" all give "sha-1". A digest
    // missing here gives an empty string, which addDetachedSignature treats as a failed signature,
    // so a newly supported digest needs a row in this table.
    static const std::pair<const char*, const char*> kNames[] = {
        {"SHA-1", "sha-1"},     {"SHA", "sha-1"},       {"SHA1", "sha-1"}, {"SHA-256", "sha-256"},
        {"SHA-384", "sha-384"}, {"SHA-512", "sha-512"}, {"MD5", "md5"}};
    for (const auto& row : kNames)
        if (StringBuffer(hashName).equalsIgnoreCase(row.first)) return row.second;
    return "";
}

// "----=_NextPart_" and pieces of a new random UUID's text (41 characters in all).
void nextPartBoundary(StringBuffer& out)
{
    // Throws rather than returning an empty boundary, since a multipart without one could not be
    // split into its parts again.
    if (!MimeMessage2::makeBoundary("----=_NextPart_", out))
        throw std::runtime_error("no random bytes for a boundary");
}

// Holds its own copies of both strings, because the header fields they come from are dropped from
// the part before the values are used again.
struct SavedField {
    std::string name;
    std::string value;
};

// Decides which fields stay with the signed content. It has to agree with
// MimeMessage2::keepOnlyContentFields: a field dropped there but not saved here would be lost.
// Content-ID, for instance, is not in this list and so moves to the outer part.
bool isContentField(const char* name)
{
    const StringBuffer n(name);
    return n.equalsIgnoreCase("content-type") || n.equalsIgnoreCase("content-disposition") ||
           n.equalsIgnoreCase("content-transfer-encoding");
}

} // namespace

// ---- Common parts

const Certificate* ClsMime::certificateOf(ClsCert* cert, const char* nullText)
{
    // The pointer returned still belongs to the Cert object, so it may be used only while that
    // object lives. Both failures are logged here, and callers just pass on false.
    if (cert == nullptr) {
        m_log.logError(nullText);
        return nullptr;
    }
    if (!cert->m_cert) {
        m_log.logError("Certificate is empty.");
        return nullptr;
    }
    return cert->m_cert.get();
}

std::unique_ptr<VN_Crypt> ClsMime::makeCrypt()
{
    std::unique_ptr<VN_Crypt> crypt(new VN_Crypt());
    bool hashNamed = false;
    bool cipherNamed = false;
    // Settings count only when they name a provider. The two flags then decide separately: a Csp
    // object that names a hash but no cipher keeps its hash and still gets AES-256 below.
    if (m_cryptoSettings.providerName.getSize() != 0) {
        crypt->setPreferences(m_cryptoSettings, &m_log);
        hashNamed = m_cryptoSettings.hashAlgName.getSize() != 0;
        cipherNamed = m_cryptoSettings.encryptAlgName.getSize() != 0;
    }
    if (!hashNamed)
        crypt->setHashAlgorithm(
            std::unique_ptr<CryptoAlg>(new CryptoAlg(algid::kSha256, 256, "SHA-256")));
    if (!cipherNamed)
        crypt->setEncryptAlgorithm(
            std::unique_ptr<CryptoAlg>(new CryptoAlg(algid::kAes256, 256, "AES")));
    return crypt;
}

void ClsMime::recordCertificate(const Certificate& cert, bool signer)
{
    // After UnwrapSecurity the lists describe what was unwrapped. The first signing or encryption
    // after it starts both lists afresh, and later ones add to them: with two signers found by
    // unwrapping, an Encrypt leaves no signer and one encryption certificate.
    if (m_unwrapped) {
        m_unwrapped = false;
        m_signerCerts.clear();
        m_encryptCerts.clear();
    }
    std::unique_ptr<Certificate> copy = cert.clone();
    // Only logged, because the part has already been converted by now; the operation itself still
    // counts as done.
    if (!copy) {
        m_log.logError("The certificate could not be copied for the object's list.");
        return;
    }
    (signer ? m_signerCerts : m_encryptCerts).append(std::move(copy));
}

// ---- Detached signature

bool ClsMime::addDetachedSignature(const Certificate& cert, bool transferHeaderFields)
{
    MimeMessage2& part = current();
    // A failed signature gives the part back exactly as it was, fields in their order.
    DataBuffer original;
    part.getMimeBytes(original);
    std::vector<SavedField> saved;
    if (transferHeaderFields) {
        const MimeHeader& header = part.getHeader();
        // The values must be copied before keepOnlyContentFields removes the fields. They are
        // collected in header order, and the loop near the end adds them to the outer part in that
        // same order.
        for (int i = 0; i < header.getNumFields(); ++i) {
            const MimeField* f = header.getFieldAt(i);
            if (f && !isContentField(f->getName()))
                saved.push_back({f->getName(), f->getValueSb().getString()});
        }
        part.keepOnlyContentFields();
    }
    // Rendered after the fields were taken away, so the signature covers the part as it will stand
    // inside the multipart.
    DataBuffer signedText;
    part.getMimeBytes(signedText);

    const auto restore = [&] {
        part.loadMimeBytes(original.getData2(), original.getSize(), &m_log);
    };
    std::unique_ptr<VN_Crypt> crypt = makeCrypt();
    std::unique_ptr<DataBuffer> signature =
        crypt->createDetachedSignature(&cert, signedText.getData2(), signedText.getSize(), &m_log);
    // Asked of the engine after signing, so a hash chosen through a Csp object is named correctly.
    // An engine without a hash gives an empty name and fails below.
    const char* micalg =
        crypt->getHashAlgorithm() ? micalgName(crypt->getHashAlgorithm()->getName()) : "";
    // A signature whose digest has no micalg name is discarded too, since a receiver reads from
    // micalg which digest to compute.
    if (!signature || *micalg == '\0') {
        if (signature) m_log.logError("The signature's digest has no micalg name.");
        m_log.logError("Failed to create detached signature");
        restore();
        return false;
    }

    std::unique_ptr<MimeMessage2> content(new MimeMessage2());
    content->setDecodeLimit(part.getDecodeLimit());
    content->loadMimeBytes(signedText.getData2(), signedText.getSize(), &m_log);
    // The raw text is replaced by the very bytes that were signed. A signature covers exact bytes,
    // so a rendering that only folded a header line differently would make it invalid.
    content->getRawText().clear();
    content->getRawText().appendN(signedText.getData2(), static_cast<int>(signedText.getSize()));

    std::unique_ptr<MimeMessage2> sigPart(new MimeMessage2());
    sigPart->setTransferEncoding("base64");
    sigPart->buildContentType("application/x-pkcs7-signature", "smime.p7s", "", "", "", "", "", "");
    sigPart->setContentDisposition("attachment", "smime.p7s");
    sigPart->setBodyExact(signature->getData2(), signature->getSize());

    StringBuffer boundary;
    nextPartBoundary(boundary);
    // From here on the old content exists only in the new content part and in signedText, so both
    // must be complete before the part is cleared.
    part.clear();
    part.buildContentType("multipart/signed", "", "application/x-pkcs7-signature", micalg, "",
                          boundary.getString(), "", "");
    for (const SavedField& f : saved)
        part.addHeaderField(f.name.c_str(), f.value.c_str());
    // The order is fixed by the multipart/signed format: the signed content is the first sub-part,
    // the signature the second.
    part.appendPart(std::move(content));
    part.appendPart(std::move(sigPart));
    recordCertificate(cert, true);
    return true;
}

bool ClsMime::AddDetachedSignature(ClsCert* cert, bool transferHeaderFields)
{
    CallFrame frame(*this, "AddDetachedSignature");
    return frame.run(false, [&] {
        const Certificate* c = certificateOf(cert, "NULL passed to AddDetachedSignature");
        return c && addDetachedSignature(*c, transferHeaderFields);
    });
}

// ---- Opaque signature and encryption

bool ClsMime::convertToOpaque(const Certificate& cert, bool sign)
{
    // The whole part, header and sub-parts included, is rendered before anything is changed. If
    // signing or encryption fails, der is null and the part is still as it was.
    MimeMessage2& part = current();
    DataBuffer text;
    part.getMimeBytes(text);
    std::unique_ptr<VN_Crypt> crypt = makeCrypt();
    std::unique_ptr<DataBuffer> der;
    if (sign) {
        der = crypt->createAttachedSignature(&cert, text.getData2(), text.getSize(), &m_log);
    } else {
        der.reset(new DataBuffer());
        if (!crypt->encrypt(text.getData2(), text.getSize(), *der, cert, &m_log)) der.reset();
    }
    if (!der) return false;
    part.setContentDisposition("attachment", "smime.p7m");
    part.setTransferEncoding("base64");
    part.buildContentType("application/x-pkcs7-mime", "smime.p7m", "", "", "", "",
                          sign ? "signed-data" : "enveloped-data", "");
    part.setBodyExact(der->getData2(), der->getSize());
    // The sub-parts are already inside the PKCS#7 data; left in place, they would stand beside it
    // in readable form.
    part.deleteAllParts();
    recordCertificate(cert, sign);
    return true;
}

bool ClsMime::ConvertToSigned(ClsCert* cert)
{
    CallFrame frame(*this, "ConvertToSigned", true);
    return frame.run(false, [&] {
        const Certificate* c = certificateOf(cert, "NULL passed to ConvertToSigned");
        return c && convertToOpaque(*c, true);
    });
}

bool ClsMime::Encrypt(ClsCert* cert)
{
    CallFrame frame(*this, "Encrypt");
    return frame.run(false, [&] {
        const Certificate* c = certificateOf(cert, "NULL passed to Encrypt");
        return c && convertToOpaque(*c, false);
    });
}

// ---- Unwrapping

bool ClsMime::UnwrapSecurity()
{
    CallFrame frame(*this, "UnwrapSecurity");
    return frame.run(false, [&] {
        // Emptied before the work, so the lists hold only what this call finds, even when the part
        // turns out to have no security layer.
        m_signerCerts.clear();
        m_encryptCerts.clear();
        OwnedPtrArray<CertificateStore> opened;
        CertificateStore::openStandardStores(opened, true, &m_log);
        // These are plain pointers into opened, which must therefore live until unwrapSecurity has
        // returned.
        std::vector<CertificateStore*> stores;
        for (int i = 0; i < opened.getSize(); ++i)
            stores.push_back(opened.elementAt(i));

        bool any = false, valid = true, decrypted = true;
        int numSigned = 0, numEncrypted = 0;
        MimeMessage2& part = current();
        // Null when no certificate was set with SetVerifyCertificate.
        const Certificate* pinned = m_verifyCert ? m_verifyCert->m_cert.get() : nullptr;
        part.unwrapSecurity(any, valid, decrypted, numSigned, numEncrypted, nullptr, &stores,
                            m_signerCerts, m_encryptCerts, pinned, &m_log);
        // Set even when nothing was unwrapped, so that the next recordCertificate starts new
        // lists.
        m_unwrapped = true;
        if (!any) return true;

        // The results are written into the message itself, each pair only when its count is above
        // zero: two signed parts and no encrypted one add X-NumPartsSigned: 2 and
        // X-SignaturesValid, but neither encryption field.
        if (m_unwrapExtras) {
            if (numSigned > 0) {
                part.setHeaderField("X-NumPartsSigned", StringBuffer::intToStr(numSigned));
                part.setHeaderField("X-SignaturesValid", valid ? "yes" : "no");
            }
            if (numEncrypted > 0) {
                part.setHeaderField("X-NumPartsEncrypted", StringBuffer::intToStr(numEncrypted));
                part.setHeaderField("X-Decrypted", decrypted ? "yes" : "no");
            }
        }
        if (numSigned > 0 && numEncrypted > 0)
            m_log.logInfo("This message was signed and encrypted");
        else if (numSigned > 0)
            m_log.logInfo("This message was signed, but not encrypted");
        else if (numEncrypted > 0)
            m_log.logInfo("This message was encrypted, but not signed");
        if (!valid)
            m_log.logError("Not all signatures were valid");
        else if (numSigned > 0)
            m_log.logInfo("All signatures are valid");
        if (!decrypted)
            m_log.logError("Not all data was decrypted");
        else if (numEncrypted > 0)
            m_log.logInfo("All data successfully decrypted");
        if (numSigned) m_log.logDataLong("num_parts_signed", numSigned);
        if (numEncrypted) m_log.logDataLong("num_parts_encrypted", numEncrypted);
        // One bad signature or one layer that could not be decrypted makes the whole call false;
        // the log entries above tell which of the two it was.
        return valid && decrypted;
    });
}

// ---- Certificates and settings

int ClsMime::get_NumSignerCerts()
{
    return m_signerCerts.getSize();
}

int ClsMime::get_NumEncryptCerts()
{
    return m_encryptCerts.getSize();
}

namespace {

ClsCert* certAt(const OwnedPtrArray<Certificate>& list, int index, const char* countName,
                LogBase& log)
{
    // A null element stands for an index out of range. With one certificate in the list, index 1
    // logs index 1 and a count of 1 and returns null.
    const Certificate* c = list.elementAt(index);
    if (c == nullptr) {
        log.logError("No certificate at that index (first cert is at index 0)");
        log.logDataLong("index", index);
        log.logDataLong(countName, list.getSize());
        return nullptr;
    }
    std::unique_ptr<Certificate> copy = c->clone();
    if (!copy) return nullptr;
    // The new object receives the clone, not the list's entry, so it stays usable after the next
    // unwrapping empties the list.
    return new ClsCert(copy.release(), false);
}

} // namespace

ClsCert* ClsMime::GetSignerCert(int index)
{
    CallFrame frame(*this, "GetSignerCert");
    return frame.run<ClsCert*>(
        nullptr, [&] { return certAt(m_signerCerts, index, "num_signer_certs", m_log); });
}

ClsCert* ClsMime::GetEncryptCert(int index)
{
    CallFrame frame(*this, "GetEncryptCert");
    return frame.run<ClsCert*>(
        nullptr, [&] { return certAt(m_encryptCerts, index, "num_encrypt_certs", m_log); });
}

void ClsMime::SetVerifyCertificate(ClsCert* cert)
{
    CallFrame frame(*this, "SetVerifyCertificate");
    frame.run(false, [&] {
        // The earlier certificate goes first, so passing null or an empty Cert object removes the
        // setting, and the call still succeeds.
        m_verifyCert.reset();
        if (cert && cert->m_cert) m_verifyCert.reset(new ClsCert(cert->m_cert.get(), true));
        return true;
    });
}

bool ClsMime::SetCSP(ClsCSP* csp)
{
    CallFrame frame(*this, "SetCSP");
    return frame.run(false, [&] {
        if (csp == nullptr) {
            m_log.logError("Null parameter");
            return false;
        }
        // Read into a local first, so the object's settings change only once everything has been
        // taken from the Csp object. They take effect in makeCrypt, at the next signature or
        // encryption.
        CryptoSettings s;
        s.takeFromCsp(*csp);
        m_cryptoSettings.copyFrom(s);
        return true;
    });
}

bool ClsMime::get_UnwrapExtras()
{
    return m_unwrapExtras;
}

void ClsMime::put_UnwrapExtras(bool on)
{
    // Read only while UnwrapSecurity runs; switching it off later does not remove fields already
    // written into the message.
    m_unwrapExtras = on;
}

bool ClsMime::IsSigned()
{
    return runNoThrow(false, [&] {
        MimeMessage2& part = current();
        // Either form counts: a multipart/signed part with a detached signature, or a single part
        // holding opaque signed data.
        return part.isMultipartSigned() || part.isOpaqueSigned();
    });
}

bool ClsMime::IsEncrypted()
{
    return runNoThrow(false, [&] { return current().isEncrypted(); });
}

bool ClsMime::ContainsSignedParts()
{
    return runNoThrow(false, [&] { return current().containsSignedParts(); });
}

bool ClsMime::ContainsEncryptedParts()
{
    return runNoThrow(false, [&] { return current().containsEncryptedParts(); });
}

} // namespace varnock
