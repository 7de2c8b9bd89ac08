// The Crypt object's digests, fixed encodings, detached signatures, certificates, search stores,
// Csp hand-over and whole-file reads and writes.

#include <varnock/crypto/ClsCrypt.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/ClsCSP.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/ClsCertStore.h>
#include <varnock/crypto/CryptoSettings.h>
#include <varnock/crypto/Hashing.h>
#include <varnock/crypto/Haval.h>
#include <varnock/crypto/Sha2.h>
#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/DigestMD5.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>

#include <cstdlib>

namespace varnock {

// ---- digests

bool ClsCrypt::hashBytes(const DataBuffer& in, DataBuffer& out)
{
    // Emptying out comes before the input is read, so in and out must be different buffers here.
    // HashBytes goes through withSeparateInput for that reason; the string and encoded forms pass
    // a local buffer.
    out.clear();
    switch (m_hashAlgorithm) {
    case kSha256:
        return Hashing::sha256Digest(in, out, m_log);
    case kSha384:
        sha384Digest(in, out);
        return true;
    case kSha512:
        sha512Digest(in, out);
        return true;
    case kMd2:
        return Hashing::md2Digest(in, out, m_log);
    case kMd5: {
        u8 digest[16];
        DigestMD5::digestData(in, digest);
        return out.append(digest, sizeof digest);
    }
    case kHaval: {
        Haval haval;
        // The digest width follows the object's key length, so changing that setting changes the
        // hash of the same data. The array has room for the largest digest and only
        // getOutputBits() / 8 bytes are copied: 256 bits give 32 bytes, 128 bits give 16.
        haval.setOutputBits(Haval::outputBitsForKeyLength(m_keyLength));
        u8 digest[Haval::MAX_DIGEST_SIZE];
        haval.hashData(in.getData2(), in.getSize(), digest);
        return out.append(digest, u32(haval.getOutputBits() / 8));
    }
    default:
        // A setting without a case of its own is hashed with SHA-1 rather than refused, so the
        // caller gets 20 bytes and no error.
        return Hashing::sha1Digest(in, out, m_log);
    }
}

bool ClsCrypt::HashBytes(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "HashBytes");
    return frame.run(false, [&] {
        // hashBytes empties out before it reads its source. Called directly with one buffer as
        // both arguments, it would hash zero bytes.
        return withSeparateInput(in, out,
                                 [&](const DataBuffer& src) { return hashBytes(src, out); });
    });
}

bool ClsCrypt::HashStringX(XString& text, DataBuffer& out)
{
    CallFrame frame(*this, "HashString");
    return frame.run(false, [&] {
        DataBuffer bytes;
        // The digest covers the bytes textToBytes produces, not the text as such, so equal text
        // gives equal digests only under the same conversion.
        textToBytes(text, bytes);
        return hashBytes(bytes, out);
    });
}

bool ClsCrypt::HashBytesENCX(const DataBuffer& in, XString& out)
{
    CallFrame frame(*this, "HashBytesENC");
    return frame.run(false, [&] {
        // Clearing first means a failed hash leaves empty text instead of an earlier result; the
        // && below then skips the encoding.
        out.clear();
        DataBuffer digest;
        return hashBytes(in, digest) && encodeByEncodingMode(digest, out);
    });
}

bool ClsCrypt::HashStringENCX(XString& text, XString& out)
{
    CallFrame frame(*this, "HashStringENC");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer bytes, digest;
        textToBytes(text, bytes);
        return hashBytes(bytes, digest) && encodeByEncodingMode(digest, out);
    });
}

// The fixed digests have no frame of their own: they log into the object's log as it stands.
bool ClsCrypt::HashSHA1(const DataBuffer& in, DataBuffer& out)
{
    return runNoThrow(false, [&] {
        return withSeparateInput(
            in, out, [&](const DataBuffer& src) { return Hashing::sha1Digest(src, out, m_log); });
    });
}

bool ClsCrypt::HashSHA1StrX(XString& text, DataBuffer& out)
{
    return runNoThrow(false, [&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        return Hashing::sha1Digest(bytes, out, m_log);
    });
}

bool ClsCrypt::DigestMD5(const DataBuffer& in, DataBuffer& out)
{
    return runNoThrow(false, [&] {
        u8 digest[16];
        DigestMD5::digestData(in, digest);
        // The digest is already complete in the local array when out is cleared, so in and out may
        // be the same buffer without the help of withSeparateInput.
        out.clear();
        return out.append(digest, sizeof digest);
    });
}

bool ClsCrypt::DigestMD5StrX(XString& text, DataBuffer& out)
{
    return runNoThrow(false, [&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        return DigestMD5(bytes, out);
    });
}

bool ClsCrypt::DigestMD2(const DataBuffer& in, DataBuffer& out)
{
    return runNoThrow(false, [&] {
        return withSeparateInput(
            in, out, [&](const DataBuffer& src) { return Hashing::md2Digest(src, out, m_log); });
    });
}

bool ClsCrypt::DigestMD2StrX(XString& text, DataBuffer& out)
{
    return runNoThrow(false, [&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        return Hashing::md2Digest(bytes, out, m_log);
    });
}

// ---- fixed encodings

void ClsCrypt::EncodeBase64X(const DataBuffer& in, XString& out)
{
    runNoThrowVoid([&] {
        StringBuffer text;
        // The result is one unbroken line however long the input is: 100 bytes become 136
        // characters with no line break among them.
        ContentCoding().encodeBase64NoCrLf(in.getData2(), in.getSize(), text);
        // The text is built in a local buffer and assigned last, so an encoder that throws leaves
        // out as it was.
        out.setFromUtf8(text.getString());
    });
}

void ClsCrypt::EncodeBase64StrX(XString& text, XString& out)
{
    runNoThrowVoid([&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        EncodeBase64X(bytes, out);
    });
}

void ClsCrypt::DecodeBase64X(XString& encoded, DataBuffer& out)
{
    // The second lambda handles an exception that leaves the first one. It clears out again, so a
    // caller never sees a partly decoded result.
    runNoThrowVoid(
        [&] {
            out.clear();
            StringBuffer text(encoded.getUtf8());
            u32 n = 0;
            u8* block = ContentCoding::decodeBase64(text.getString(), text.getSize(), &n);
            // The decoder returns a block with its length in n, and takeData hands that block over
            // to out, which is why nothing is freed here. A null block leaves out empty; as the
            // method returns nothing, that emptiness is the only sign of failure, and it looks the
            // same as decoding empty text.
            if (block) out.takeData(block, n);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

void ClsCrypt::EncodeQuotedPrintableX(const DataBuffer& in, XString& out)
{
    runNoThrowVoid([&] {
        StringBuffer text;
        ContentCoding().encodeQuotedPrintable(in.getData2(), in.getSize(), text);
        out.setFromUtf8(text.getString());
    });
}

void ClsCrypt::EncodeQuotedPrintableStrX(XString& text, XString& out)
{
    runNoThrowVoid([&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        EncodeQuotedPrintableX(bytes, out);
    });
}

void ClsCrypt::DecodeQuotedPrintableX(XString& encoded, DataBuffer& out)
{
    runNoThrowVoid(
        [&] {
            out.clear();
            StringBuffer text(encoded.getUtf8());
            // The decoder writes straight into out, so an exception midway could leave some bytes
            // there; the handler below removes them.
            ContentCoding::decodeQuotedPrintableToDataBuffer(text.getString(), text.getSize(), out);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

void ClsCrypt::EncodeHexX(const DataBuffer& in, XString& out)
{
    runNoThrowVoid([&] {
        StringBuffer text;
        in.toHexString(text);
        out.setFromUtf8(text.getString());
    });
}

void ClsCrypt::DecodeHexX(XString& hex, DataBuffer& out)
{
    runNoThrowVoid(
        [&] {
            out.clear();
            StringBuffer(hex.getUtf8()).hexStringToBinary(out);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

// ---- signatures

void ClsCrypt::applyCsp(VN_Crypt& crypt)
{
    // The settings reach the signing object only when they name a provider. Algorithm choices made
    // through SetCSP with an empty provider name are stored but not passed on here.
    if (m_cspSettings.providerName.getSize() != 0) crypt.setPreferences(m_cspSettings, &m_log);
}

// Records the subject and key algorithm of the certificate just used. Each field is cleared before
// its getter runs, so a getter that finds nothing leaves an empty value and not that of an earlier
// certificate.
void ClsCrypt::noteCertificateUsed(const Certificate& cert)
{
    m_lastCertSubject.clear();
    cert.getSubjectSimpleName(m_lastCertSubject);
    m_lastAlgorithm.clear();
    cert.getPublicKeyAlgorithm(m_lastAlgorithm);
}

// Takes ownership: the released pointer goes into a new wrapper, and reset destroys the previous
// one. LastCert gives out clones, so objects callers already hold are not affected.
void ClsCrypt::setLastCert(std::unique_ptr<Certificate> cert)
{
    m_lastCert.reset(new ClsCert(cert.release(), false));
}

// Chooses the signer, signs, and records the certificate used. A certificate held in m_signingCert
// wins; only without one is the subject text looked up in the stores. The input must not be the
// same buffer as out, which is emptied first.
bool ClsCrypt::createSignature(const DataBuffer& in, DataBuffer& out)
{
    out.clear();
    // found owns a certificate that came from the search, while signer is a borrowed pointer in
    // both branches. found has to live until noteCertificateUsed has read the certificate at the
    // end.
    std::unique_ptr<Certificate> found;
    const Certificate* signer = nullptr;
    if (m_signingCert) {
        signer = m_signingCert->m_cert.get();
        // A wrapper can be present with no certificate inside. That is an error and does not fall
        // back to the subject search.
        if (signer == nullptr) {
            m_log.logError("No signing certificate has been set. (2)");
            return false;
        }
    } else {
        m_log.logInfo("Locating certificate by subject..");
        // With no subject set, the search returns null at once, so an object that was given
        // neither a certificate nor a subject fails here with the search failure in its log.
        found = findCertBySubject(m_signingCertSubject.getString());
        if (!found) {
            logSearchFailure(m_signingCertSubject.getString());
            return false;
        }
        signer = found.get();
    }
    // Empty input is tested after the signer is chosen, so when both are missing the log names the
    // certificate problem.
    if (in.getSize() == 0) {
        m_log.logError("There is no data to sign");
        return false;
    }
    VN_Crypt crypt;
    applyCsp(crypt);
    std::unique_ptr<DataBuffer> sig =
        crypt.createDetachedSignature(signer, in.getData2(), in.getSize(), &m_log);
    // The record of the last certificate is updated only after the signature has been copied out;
    // a failed signing keeps the values from before.
    if (!sig || !out.copyFrom(*sig)) return false;
    noteCertificateUsed(*signer);
    return true;
}

bool ClsCrypt::CreateSignature(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "CreateSignature");
    return frame.run(false, [&] {
        return withSeparateInput(in, out,
                                 [&](const DataBuffer& src) { return createSignature(src, out); });
    });
}

bool ClsCrypt::CreateSignatureStrX(XString& text, DataBuffer& out)
{
    // The frame carries the same name as the byte form, so the log does not tell the two apart.
    // The encoded forms below do likewise.
    CallFrame frame(*this, "CreateSignature");
    return frame.run(false, [&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        return createSignature(bytes, out);
    });
}

bool ClsCrypt::SignBytes(const DataBuffer& in, DataBuffer& out)
{
    // CreateSignature opens the frame itself; a second one here would nest.
    return CreateSignature(in, out);
}

bool ClsCrypt::SignStringX(XString& text, DataBuffer& out)
{
    return CreateSignatureStrX(text, out);
}

bool ClsCrypt::SignBytesENCX(const DataBuffer& in, XString& out)
{
    CallFrame frame(*this, "CreateSignature");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer sig;
        // The outcome is stored rather than tested at once because the encoding has to run either
        // way; the call returns true only if both steps succeed. HashBytesENCX differs: there a
        // failed hash skips the encoding.
        const bool signedOk = createSignature(in, sig);
        // A failed signing gives the encoding of nothing.
        return encodeByEncodingMode(sig, out) && signedOk;
    });
}

bool ClsCrypt::SignStringENCX(XString& text, XString& out)
{
    CallFrame frame(*this, "CreateSignature");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer bytes, sig;
        textToBytes(text, bytes);
        const bool signedOk = createSignature(bytes, sig);
        return encodeByEncodingMode(sig, out) && signedOk;
    });
}

bool ClsCrypt::verifySignature(const DataBuffer& data, const DataBuffer& signature)
{
    // The signature is checked before the data, so if both are empty the log reports the
    // signature.
    if (signature.getSize() == 0) {
        m_log.logError("Signature is empty");
        return false;
    }
    if (data.getSize() == 0) {
        m_log.logError("No input data to verify");
        return false;
    }
    VN_Crypt crypt;
    applyCsp(crypt);
    // The signing object receives a clone, so m_verifyCert stays with this object and serves later
    // calls too.
    if (m_verifyCert && m_verifyCert->m_cert) crypt.setVerifyCert(m_verifyCert->m_cert->clone());
    std::unique_ptr<Certificate> signer;
    const bool ok = crypt.verifyDetachedSignature(signature, data.getData2(), data.getSize(),
                                                  nullptr, &signer, &m_log);
    // The signer is recorded whenever one was found, even if ok is false, so LastCert returning a
    // certificate does not mean the signature verified. With no signer found, the earlier record
    // stays. noteCertificateUsed must come first, because the move leaves signer null.
    if (signer) {
        noteCertificateUsed(*signer);
        setLastCert(std::move(signer));
    }
    return ok;
}

bool ClsCrypt::VerifySignature(const DataBuffer& data, const DataBuffer& signature)
{
    CallFrame frame(*this, "VerifySignature");
    return frame.run(false, [&] { return verifySignature(data, signature); });
}

bool ClsCrypt::VerifySignatureStrX(XString& text, const DataBuffer& signature)
{
    CallFrame frame(*this, "VerifySignature");
    return frame.run(false, [&] {
        DataBuffer bytes;
        // A signature covers bytes, so the text has to convert to the same bytes as when it was
        // signed; under another conversion unchanged text can fail.
        textToBytes(text, bytes);
        return verifySignature(bytes, signature);
    });
}

bool ClsCrypt::VerifyBytes(const DataBuffer& data, const DataBuffer& signature)
{
    return VerifySignature(data, signature);
}

bool ClsCrypt::VerifyStringX(XString& text, const DataBuffer& signature)
{
    return VerifySignatureStrX(text, signature);
}

bool ClsCrypt::VerifyBytesENCX(const DataBuffer& data, XString& encodedSignature)
{
    CallFrame frame(*this, "VerifySignature");
    return frame.run(false, [&] {
        DataBuffer sig;
        // Text that cannot be decoded ends the call before any verification. Text that decodes to
        // zero bytes gets through and is refused by verifySignature as an empty signature.
        return decodeByEncodingMode(encodedSignature, sig) && verifySignature(data, sig);
    });
}

bool ClsCrypt::VerifyStringENCX(XString& text, XString& encodedSignature)
{
    CallFrame frame(*this, "VerifySignature");
    return frame.run(false, [&] {
        DataBuffer bytes, sig;
        textToBytes(text, bytes);
        return decodeByEncodingMode(encodedSignature, sig) && verifySignature(bytes, sig);
    });
}

// ---- certificates and stores

std::vector<CertificateStore*> ClsCrypt::searchStores()
{
    // The standard stores are opened on first need and once only. The flag is set whatever the
    // opening found, so later searches do not try again.
    if (m_useStandardStores && !m_standardStoresOpened) {
        CertificateStore::openStandardStores(m_standardStores, true, &m_log);
        m_standardStoresOpened = true;
    }
    // The two lists are alternatives and are not merged: stores from AddSearchCertStore are
    // searched only while m_useStandardStores is off.
    const OwnedPtrArray<CertificateStore>& list =
        m_useStandardStores ? m_standardStores : m_addedStores;
    // These are borrowed pointers. The arrays keep ownership, so the vector must not be kept
    // across a change to either list.
    std::vector<CertificateStore*> stores;
    for (int i = 0; i < list.getSize(); ++i)
        stores.push_back(list.elementAt(i));
    return stores;
}

// Exact matches only, and never a certificate that is expired, not yet valid or revoked: the
// result encrypts or signs a new message.
std::unique_ptr<Certificate> ClsCrypt::findCertBySubject(const char* text)
{
    // An empty subject matches nothing, so assigning an empty subject property simply leaves its
    // certificate slot empty.
    if (text == nullptr || text[0] == '\0') return nullptr;
    const std::vector<CertificateStore*> stores = searchStores();
    // The subject is tried in all stores before the e-mail search starts in any. With stores A and
    // B, a subject match in B therefore wins over an e-mail match in A. A revoked match is logged
    // and dropped, and the loop goes on to the next store.
    for (CertificateStore* store : stores) {
        std::unique_ptr<Certificate> cert = store->findBySubject(text);
        if (!cert) continue;
        if (!cert->isRevoked(&m_log)) return cert;
        StringBuffer subject;
        cert->getSubjectDN(subject);
        m_log.logInfo("Skipping a certificate that cannot be used for signing or encrypting.");
        m_log.logData("cert_subject", subject.getString());
        m_log.logData("reason", "revoked");
    }
    for (CertificateStore* store : stores)
        if (std::unique_ptr<Certificate> cert = store->findEmailCertForUse(text, &m_log))
            return cert;
    return nullptr;
}

void ClsCrypt::logSearchFailure(const char* text)
{
    m_log.logError("Failed to find certificate in certificate stores");
    m_log.logData("searchingForCert", text ? text : "");
    // searchStores reuses the list that is already open, so the locations logged are those of the
    // stores just searched.
    for (CertificateStore* store : searchStores()) {
        StringBuffer location;
        store->getStoreLocation(location);
        m_log.logData("certStore", location.getString());
    }
}

// A copy that keeps the key-container link: a certificate handed over for signing or decrypting
// must still find its private key.
bool ClsCrypt::setCertFrom(std::unique_ptr<ClsCert>& slot, ClsCert& cert)
{
    // The slot is emptied before the new certificate is examined, so a failed call leaves no
    // certificate set instead of silently keeping the old one.
    slot.reset();
    if (!cert.m_cert || !cert.m_cert->getContext()) return false;
    CertContext* copy = cert.m_cert->getContext()->copyWithProperties();
    if (copy == nullptr) return false;
    std::unique_ptr<Certificate> held(new Certificate(copy, &m_log));
    if (!held->hasContext()) return false;
    slot.reset(new ClsCert(held.release(), false));
    return true;
}

bool ClsCrypt::SetEncryptCertificate(ClsCert& cert)
{
    CallFrame frame(*this, "SetEncryptCertificate");
    return frame.run(false, [&] { return setCertFrom(m_encryptCert, cert); });
}

bool ClsCrypt::SetSigningCertificate(ClsCert& cert)
{
    CallFrame frame(*this, "SetSigningCertificate");
    // The certificate set here takes precedence over the signing subject in createSignature; the
    // subject text itself is not changed.
    return frame.run(false, [&] { return setCertFrom(m_signingCert, cert); });
}

bool ClsCrypt::SetVerifyCert(ClsCert& cert)
{
    CallFrame frame(*this, "SetVerifyCertificate");
    return frame.run(false, [&] { return setCertFrom(m_verifyCert, cert); });
}

void ClsCrypt::put_EncryptCertSubjectX(XString& subject)
{
    runNoThrowVoid([&] {
        m_encryptCertSubject.setString(subject.getUtf8());
        // The old certificate is dropped before the search, so the slot cannot hold one that
        // belongs to an earlier subject.
        m_encryptCert.reset();
        if (std::unique_ptr<Certificate> found =
                findCertBySubject(m_encryptCertSubject.getString()))
            m_encryptCert.reset(new ClsCert(found.release(), false));
    });
}

// Stores the subject and searches at once, without reporting a miss. If nothing is found, the slot
// stays empty and createSignature repeats the search by subject, so a certificate that becomes
// available later can still be used.
void ClsCrypt::put_SigningCertSubjectX(XString& subject)
{
    runNoThrowVoid([&] {
        m_signingCertSubject.setString(subject.getUtf8());
        m_signingCert.reset();
        if (std::unique_ptr<Certificate> found =
                findCertBySubject(m_signingCertSubject.getString()))
            m_signingCert.reset(new ClsCert(found.release(), false));
    });
}

// Returns a new object around a clone, which the caller owns and which outlasts the next
// verification. It is null when no signer has been recorded or the clone fails. Signing updates
// the subject and algorithm record but not this certificate.
ClsCert* ClsCrypt::LastCert()
{
    return runNoThrow(static_cast<ClsCert*>(nullptr), [&]() -> ClsCert* {
        if (!m_lastCert || !m_lastCert->m_cert) return nullptr;
        std::unique_ptr<Certificate> copy = m_lastCert->m_cert->clone();
        if (!copy) return nullptr;
        return new ClsCert(copy.release(), false);
    });
}

bool ClsCrypt::AddSearchCertStore(ClsCertStore* store)
{
    CallFrame frame(*this, "AddSearchCertStore");
    return frame.run(false, [&] {
        if (store == nullptr) {
            m_log.logError("Input parameter is NULL");
            return false;
        }
        if (!store->m_store) {
            m_log.logError("Certificate store is missing");
            return false;
        }
        // A clone is kept, so the search list does not depend on how long the caller's store
        // object lives. A null clone makes the call return false.
        std::unique_ptr<CertificateStore> copy = store->m_store->clone(&m_log);
        return copy && m_addedStores.append(std::move(copy));
    });
}

bool ClsCrypt::SetCSP(ClsCSP* csp)
{
    CallFrame frame(*this, "SetCSP");
    return frame.run(false, [&] {
        if (csp == nullptr) {
            m_log.logError("Input parameter is NULL");
            return false;
        }
        // The settings are copied out of csp one by one, so later changes to that object have no
        // effect until SetCSP is called again. The numbered timestamps set the numeric reads apart
        // from the text reads in the log.
        m_log.logTimestamp(1);
        m_cspSettings.inUse = 1;
        m_cspSettings.hashAlgId = u32(csp->get_HashAlgorithmID());
        m_cspSettings.hashNumBits = csp->get_HashNumBits();
        m_cspSettings.encryptAlgId = u32(csp->get_EncryptAlgorithmID());
        m_cspSettings.encryptNumBits = csp->get_EncryptNumBits();
        m_log.logTimestamp(2);
        // The getters fill XString objects while the settings hold UTF-8 text, so each name passes
        // through a local first.
        XString hash, cipher, provider, container;
        csp->get_HashAlgorithmX(hash);
        csp->get_EncryptAlgorithmX(cipher);
        csp->get_ProviderNameX(provider);
        csp->get_KeyContainerNameX(container);
        m_cspSettings.hashAlgName.setString(hash.getUtf8());
        m_cspSettings.encryptAlgName.setString(cipher.getUtf8());
        // This name decides in applyCsp whether the settings are used at all.
        m_cspSettings.providerName.setString(provider.getUtf8());
        m_cspSettings.containerName.setString(container.getUtf8());
        m_log.logTimestamp(3);
        m_log.logData("EncryptAlgorithm", m_cspSettings.encryptAlgName.getString());
        m_log.logDataLong("EncryptNumBits", m_cspSettings.encryptNumBits);
        m_log.logData("HashAlgorithm", m_cspSettings.hashAlgName.getString());
        m_log.logData("ProviderName", m_cspSettings.providerName.getString());
        m_log.logData("KeyContainerName", m_cspSettings.containerName.getString());
        return true;
    });
}

// ---- files as bytes

bool ClsCrypt::ReadFileX(XString& path, DataBuffer& out)
{
    return readFileMember(path, out);
}

bool ClsCrypt::WriteFileX(XString& path, const DataBuffer& data)
{
    return writeFileMember(path, data);
}

} // namespace varnock
