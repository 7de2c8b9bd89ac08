/*
 * Encrypts, decrypts, signs and verifies PKCS #7 messages and picks the provider, algorithms and
 * certificate stores they need. Encryption and signing first make sure of m_provider, then turn
 * the chosen algorithm into an OID, then call the message functions. Decryption turns to
 * openSignedEnvelope when the message proves to be signed as well, and both verification entry
 * points end in verifySigners, which shares signerTrusted with that path. Failures travel through
 * the process's last-error value, so a step that fails has to be logged before other calls replace
 * it. A certificate set with setVerifyCert changes how signers are accepted on both the envelope
 * and the signature paths.
 */
#include <varnock/crypto/VN_Crypt.h>

#include <varnock/crypto/CertChain.h>
#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/CryptoSettings.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/platform/AccountName.h>
#include <varnock/platform/CertChainEngine.h>
#include <varnock/platform/CertInfo.h>
#include <varnock/platform/CertTrust.h>
#include <varnock/platform/CryptMessages.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/LastError.h>

#include <cstdio>
#include <cstring>

namespace varnock {

namespace {

constexpr char kRc2Oid[] = "1.2.840.113549.3.2";
constexpr char kRc4Oid[] = "1.2.840.113549.3.4";
constexpr char kMd2Oid[] = "1.2.840.113549.2.2";
constexpr char kMd4Oid[] = "1.2.840.113549.2.4";
constexpr char kKeyUsageOid[] = "2.5.29.15";
constexpr char kExtKeyUsageOid[] = "2.5.29.37";
constexpr char kEmailProtectionOid[] = "1.3.6.1.5.5.7.3.4";
// X.509 numbers key usage bits from the most significant bit of the first byte, so bit 0
// (digitalSignature) is 0x80 and bit 1 (nonRepudiation) is 0x40.
constexpr u8 kDigitalSignatureBit = 0x80;
constexpr u8 kNonRepudiationBit = 0x40;

// The caller supplies the LogNull from its own stack frame, so the returned pointer is valid just
// as long as that frame. Public methods run this first, and the private helpers then use log
// without a null test.
LogBase* orNull(LogBase* log, LogNull& nullLog)
{
    return log ? log : &nullLog;
}

// The error text is taken from the current last-error value, so call this directly after the
// failure. Any call in between that sets the value would make the log describe the wrong error.
void logLastError(LogBase* log, const char* prefix)
{
    StringBuffer text(prefix);
    text.appendLastErrorText();
    log->logError(text.getString());
}

// The format must consume exactly one unsigned value. With a last error of 5, "0x%x" gives "0x5"
// and "%x" gives "5"; both forms are used below.
std::string lastErrorCodeHex(const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(getLastError()));
    return text;
}

// The RFC 2268 version code of an RC2 effective key length.
int rc2Version(int bits)
{
    // Lengths other than 128, 64 and 56 fall to 160, which is the code for 40 bits. The result
    // feeds just the logged parameter size in chooseContentCipher; the encryption itself receives
    // the OID and the bit count.
    switch (bits) {
    case 128:
        return 58;
    case 64:
        return 120;
    case 56:
        return 52;
    default:
        return 160;
    }
}

// The Certificate is built over a duplicate of the context, so it can outlive the result structure
// that ref belongs to. An empty ref gives null, which callers must expect for a signer whose
// certificate was not found.
std::unique_ptr<Certificate> certificateOf(const CertContextRef& ref)
{
    if (!ref) return nullptr;
    return std::unique_ptr<Certificate>(new Certificate(ref.get()->duplicate(), nullptr));
}

// Hands a certificate to the caller's slot, or drops it when there is none.
void handOut(std::unique_ptr<Certificate> cert, std::unique_ptr<Certificate>* slot)
{
    if (slot) *slot = std::move(cert);
}

void describeSigner(const Certificate& cert, LogBase* log)
{
    StringBuffer subject, serial;
    cert.getSubjectDN(subject);
    cert.getSerialNumberHex(serial);
    log->logData("signer", subject.getString());
    log->logData("signerSerial", serial.getString());
}

} // namespace

// The account name is read once per object. Its IIS test then fixes which stores
// getStandardStoreSpecs lists for this object's whole life.
VN_Crypt::VN_Crypt()
{
    m_userName.setString(currentAccountName().c_str());
    m_iisAccount = isIisAccountName(m_userName.getString());
}

VN_Crypt::~VN_Crypt() {}

// Matches the five-character prefix with its underscore, and case counts: "IUSR_WEB" is accepted,
// while "iusr_web", "IUSR" and null are not.
bool VN_Crypt::isIisAccountName(const char* userName)
{
    return userName != nullptr &&
           (std::strncmp(userName, "IWAM_", 5) == 0 || std::strncmp(userName, "IUSR_", 5) == 0);
}

// A certificate set here becomes the sole signer certificate offered to verification, and the
// usage and chain checks of signerTrusted are then skipped. Passing null goes back to looking
// signers up and checking their trust.
void VN_Crypt::setVerifyCert(std::unique_ptr<Certificate> cert)
{
    if (cert.get() != m_verifyCert.get()) m_verifyCert = std::move(cert);
}

// Null drops the current provider, and the next acquireUserProvider call gets the default one. The
// hash and encryption algorithms already chosen stay as they are.
void VN_Crypt::setProvider(std::unique_ptr<CryptoSP> provider)
{
    m_provider = std::move(provider);
}

// Null is ignored, so a choice can be replaced but not cleared through this method. The same holds
// for setEncryptAlgorithm.
void VN_Crypt::setHashAlgorithm(std::unique_ptr<CryptoAlg> alg)
{
    if (alg) m_hashAlg = std::move(alg);
}

void VN_Crypt::setEncryptAlgorithm(std::unique_ptr<CryptoAlg> alg)
{
    if (alg) m_encryptAlg = std::move(alg);
}

// ---- provider and algorithms

bool VN_Crypt::acquireUserProvider(LogBase* log)
{
    LogNull nullLog;
    log = orNull(log, nullLog);
    // A provider that is already present, from setProvider, setPreferences or an earlier call, is
    // reused. The default is acquired just for an object that has none.
    if (m_provider) return true;
    m_provider = CryptoSP::acquireDefault(m_userName.getString(), false, false, false, log);
    if (m_provider) return true;
    log->logData("logged_on_user", m_userName.getString());
    log->logError("Failed to get Cryptographic Service Provider");
    return false;
}

void VN_Crypt::setPreferences(const CryptoSettings& prefs, LogBase* log)
{
    LogNull nullLog;
    log = orNull(log, nullLog);
    if (prefs.providerName.getSize() == 0) {
        log->logError("VN_Crypt::setPreferences -- provider is missing");
        return;
    }
    // The new provider is held in a local until it is known to exist, so a failed acquisition
    // leaves the previous provider and algorithms in place.
    std::unique_ptr<CryptoSP> provider = CryptoSP::acquire(
        prefs.providerName.getString(), prefs.containerName.getString(), false, false, false, log);
    if (!provider) {
        logLastError(log, "");
        log->logError("Cannot create CSP according to preferences.");
        log->logData("provider", prefs.providerName.getString());
        log->logData("keyContainer", prefs.containerName.getString());
        log->logError("No CSP created.");
        return;
    }
    m_provider = std::move(provider);

    // The search goes from the named hash to the provider's default. If both are missing,
    // m_hashAlg keeps whatever it held before this call.
    std::unique_ptr<CryptoAlg> hash = m_provider->findHashAlgorithm(prefs.hashAlgName.getString());
    if (!hash) hash = m_provider->defaultHashAlgorithm();
    if (hash)
        m_hashAlg = std::move(hash);
    else
        log->logInfo("No hash algorithm found in requested CSP");

    // The record's bit length chooses among the entries of one name (AES of 128, 192 and 256
    // bits); without a match the first entry of the name is taken.
    std::unique_ptr<CryptoAlg> cipher;
    OwnedPtrArray<CryptoAlg> list;
    m_provider->enumAlgorithms(list);
    // A bit length of zero or less skips this search altogether and leaves the choice to the
    // lookup by name. With a length given, the first entry that matches both name and length ends
    // the loop.
    for (int i = 0; i < list.getSize() && !cipher && prefs.encryptNumBits > 0; ++i) {
        const CryptoAlg* a = list.elementAt(i);
        // The list owns its elements and dies with this function, so the match is rebuilt as a
        // separate CryptoAlg instead of keeping the pointer.
        if (a->isEncrypt() && a->getNumBits() == prefs.encryptNumBits &&
            StringBuffer(a->getName()).equalsIgnoreCase(prefs.encryptAlgName.getString()))
            cipher.reset(new CryptoAlg(a->getAlgId(), a->getNumBits(), a->getName()));
    }
    if (!cipher) cipher = m_provider->findEncryptAlgorithm(prefs.encryptAlgName.getString());
    if (!cipher) {
        log->logError("Failed to get requested encryption algorithm");
        log->logData("requested_algorithm", prefs.encryptAlgName.getString());
        cipher = m_provider->firstEncryptAlgorithm();
    }
    if (cipher) {
        log->logData("using_algorithm", cipher->getName());
        m_encryptAlg = std::move(cipher);
    } else {
        log->logInfo("No encryption algorithm found in requested CSP");
    }
}

// Needs m_provider set when no algorithm has been chosen yet, since the fallback asks it directly;
// encryptForRecipients acquires the provider first. That fallback is stored in m_encryptAlg and so
// also serves later calls. keyBits is written just when the algorithm has a known OID and is not
// RC4.
bool VN_Crypt::chooseContentCipher(StringBuffer& oid, u32* keyBits, LogBase* log)
{
    if (!m_encryptAlg) m_encryptAlg = m_provider->firstEncryptAlgorithm();
    if (!m_encryptAlg) {
        log->logError("No encryption algorithm was specified.");
        return false;
    }
    const bool known = m_encryptAlg->getOid(oid);
    log->logData("alg_name", m_encryptAlg->getName());
    log->logDataLong("alg_bits", m_encryptAlg->getNumBits());
    if (!known) {
        log->logError("Unsupported encryption algorithm.  Please contact Varnock Software for "
                      "support.");
        return false;
    }
    if (oid.equals(kRc4Oid)) {
        log->logError("RC4 content encryption is refused: it is not safe.");
        return false;
    }
    *keyBits = static_cast<u32>(m_encryptAlg->getNumBits());
    if (oid.equals(kRc2Oid)) {
        log->logInfo("Adding RC2CBC parameter (1)");
        log->logDataLong("numBits", m_encryptAlg->getNumBits());
        // An INTEGER above 127 needs a leading zero byte to stay positive. For 128 bits the
        // version is 58, which takes 3 bytes, so the total is 2 + 3 + 10 = 15; for 40 bits it is
        // 160, which takes 4 bytes, giving 16.
        const int version = rc2Version(m_encryptAlg->getNumBits());
        // SEQUENCE { INTEGER version, OCTET STRING iv (8 bytes) }.
        log->logDataLong("sizeofParams", 2 + (version > 127 ? 4 : 3) + 10);
    }
    return true;
}

bool VN_Crypt::chooseDigest(StringBuffer& oid, LogBase* log)
{
    // The default hash is fetched once and kept in m_hashAlg. Unlike chooseContentCipher, this
    // method tolerates a missing provider and then fails with the message below.
    if (!m_hashAlg && m_provider) m_hashAlg = m_provider->defaultHashAlgorithm();
    if (!m_hashAlg) {
        log->logError("No hash algorithm was specified.");
        return false;
    }
    if (!m_hashAlg->getOid(oid)) {
        log->logError("Unsupported hash algorithm.  Please contact Varnock Software for support.");
        log->logData("alg_name", m_hashAlg->getName());
        return false;
    }
    log->logData("hash_alg", m_hashAlg->getName());
    log->logDataLong("alg_bits", m_hashAlg->getNumBits());
    log->logData("hashOid", oid.getString());
    if (oid.equals(kMd2Oid) || oid.equals(kMd4Oid)) {
        log->logError("MD2 and MD4 signatures are refused: they are not safe.");
        return false;
    }
    return true;
}

// ---- enveloped messages

bool VN_Crypt::encrypt(const u8* data, u32 size, DataBuffer& out, const Certificate& recipient,
                       LogBase* log)
{
    return encryptForRecipients(data, size, out, {&recipient}, log);
}

bool VN_Crypt::encryptForRecipients(const u8* data, u32 size, DataBuffer& out,
                                    const std::vector<const Certificate*>& recipients, LogBase* log)
{
    LogNull nullLog;
    log = orNull(log, nullLog);
    if (data == nullptr || size == 0) {
        log->logError("Nothing to encrypt, data size is zero");
        return false;
    }
    log->logData("logged_on_user", m_userName.getString());
    log->logTimestamp(5);
    if (!acquireUserProvider(log)) return false;
    log->logTimestamp(10);
    log->logData("csp", m_provider->getProviderName());

    StringBuffer oid;
    u32 keyBits = 0;
    if (!chooseContentCipher(oid, &keyBits, log)) return false;
    log->logData("encryptOid", oid.getString());

    // These are borrowed pointers into the caller's certificates, which must stay alive until
    // encryptMessage returns. One null recipient, or one without a context, fails the whole call,
    // so no message is made that a listed recipient could not open.
    std::vector<const CertContext*> contexts;
    for (const Certificate* r : recipients) {
        if (r == nullptr || r->getContext() == nullptr) {
            log->logError("A recipient certificate is missing.");
            return false;
        }
        contexts.push_back(r->getContext());
    }
    log->logTimestamp(20);
    std::vector<u8> message;
    if (!encryptMessage(contexts, oid.getString(), keyBits, data, size, &message)) {
        logLastError(log, "encryptData.1: ");
        return false;
    }
    log->logTimestamp(30);
    // out holds the new message only, whatever it held before.
    DataBuffer result;
    // DataBuffer sizes are u32, so the size is tested before the cast; a message of 0x100000000
    // bytes would otherwise be cut to 0.
    if (message.size() > 0xFFFFFFFFu || !result.append(message.data(), u32(message.size()))) {
        log->logError("encryptData.2: the message is too large for a buffer");
        out.clear();
        return false;
    }
    out.takeBuffer(result);
    log->logTimestamp(40);
    return true;
}

bool VN_Crypt::decrypt(const u8* data, u32 size, DataBuffer& out,
                       const std::vector<CertificateStore*>* stores,
                       std::unique_ptr<Certificate>* outCert, LogBase* log)
{
    LogNull nullLog;
    log = orNull(log, nullLog);
    if (outCert) outCert->reset();
    if (data == nullptr || size == 0) {
        log->logError("No data to decrypt");
        return false;
    }
    // The flag takes effect just when the caller also passes a non-empty list. With null or an
    // empty list the personal store is still opened, so there is somewhere to look for a private
    // key.
    const bool givenOnly = m_useOnlyGivenStores && stores && !stores->empty();
    std::unique_ptr<CertificateStore> personal;
    // Holds raw handles of personal and of the caller's stores. personal is therefore declared
    // outside the block that opens it, so that it lives through decryptMessage and
    // openSignedEnvelope.
    std::vector<const CertStoreHandle*> handles;
    if (!givenOnly) {
        personal = CertificateStore::openCurrentUserSystemStore(true, log);
        if (!personal) {
            log->logError("Failed to open the current user's personal certificate store.");
            return false;
        }
        handles.push_back(personal->getHandle());
    }
    if (stores) {
        for (const CertificateStore* s : *stores)
            if (s && s->getHandle()) handles.push_back(s->getHandle());
    }

    std::vector<u8> plain;
    CertContextRef recipient;
    if (decryptMessage(handles, data, size, &plain, &recipient)) {
        if (plain.size() > 0xFFFFFFFFu) {
            log->logError("The decrypted content is too large for a buffer.");
            return false;
        }
        // out is first touched here, after decryption has succeeded, so a message that cannot be
        // decrypted leaves the caller's earlier content alone.
        out.clear();
        if (!out.append(plain.data(), u32(plain.size()))) return false;
        handOut(certificateOf(recipient), outCert);
        return true;
    }
    // Saved before pkcs7ContentType runs, because that call may change the last error. An invalid
    // message type is the one error that leads to a second look at the message; every other error
    // is reported as it came.
    const u32 error = static_cast<u32>(getLastError());
    Pkcs7ContentType type;
    std::string typeName;
    if (error == cryptoerr::kInvalidMessageType && pkcs7ContentType(data, size, &type, &typeName)) {
        if (type == Pkcs7ContentType::SignedAndEnveloped)
            return openSignedEnvelope(handles, data, size, out, outCert, log);
        log->logError("The message is not an enveloped (encrypted) message.");
        log->logData("messageType", typeName.c_str());
        return false;
    }
    // Puts the decryption error back so that logLastError describes it and the caller can still
    // read it.
    setLastError(static_cast<int>(error));
    logLastError(log, "decodeMessage.1: ");
    return false;
}

bool VN_Crypt::openSignedEnvelope(const std::vector<const CertStoreHandle*>& stores, const u8* data,
                                  u32 size, DataBuffer& out, std::unique_ptr<Certificate>* outCert,
                                  LogBase* log)
{
    // When only is set, it names the one acceptable signer certificate; otherwise lookup searches
    // the standard stores by issuer and serial number. The lambda captures this, so source must
    // not outlive the object; here it stays local.
    SignerCertSource source;
    source.only = m_verifyCert ? m_verifyCert->getContext() : nullptr;
    source.lookup = [this](const CertIssuerSerial& id) { return findSignerInStandardStores(id); };
    OpenedSignedEnvelope opened;
    if (!openSignedAndEnveloped(stores, data, size, source, &opened)) {
        logLastError(log, "decodeMessage.2: ");
        return false;
    }
    if (opened.signers.empty()) {
        log->logError("The signed-and-enveloped message holds no signer.");
        return false;
    }
    // Every signer must pass before any content reaches out. The first failure ends the call,
    // unlike verifySigners, which goes on to log the remaining ones.
    for (size_t i = 0; i < opened.signers.size(); ++i) {
        const OpenedSignedEnvelope::Signer& s = opened.signers[i];
        std::unique_ptr<Certificate> cert = certificateOf(s.result.certificate);
        // The signature verdict was reached earlier, inside openSignedAndEnveloped, so the stored
        // error of this signer is set again for logSignerFailure to report. A good signature
        // without a certificate from setVerifyCert must also pass signerTrusted.
        bool ok = s.verified;
        if (!ok)
            setCryptoError(s.error);
        else if (!m_verifyCert)
            ok = signerTrusted(*cert, opened.certificates, s.result.hasSigningTime,
                               s.result.signingTime, log);
        if (!ok) {
            logSignerFailure(int(i), cert.get(), "decodeMessage", log);
            return false;
        }
    }
    if (opened.content.size() > 0xFFFFFFFFu) {
        log->logError("The decrypted content is too large for a buffer.");
        return false;
    }
    out.clear();
    if (!out.append(opened.content.data(), u32(opened.content.size()))) return false;
    handOut(certificateOf(opened.recipient), outCert);
    return true;
}

// ---- signatures

std::unique_ptr<DataBuffer>
VN_Crypt::createAttachedSignature(const Certificate* signer, const u8* data, u32 size, LogBase* log)
{
    return createSignature(false, signer, data, size, log);
}

std::unique_ptr<DataBuffer>
VN_Crypt::createDetachedSignature(const Certificate* signer, const u8* data, u32 size, LogBase* log)
{
    return createSignature(true, signer, data, size, log);
}

std::unique_ptr<DataBuffer> VN_Crypt::createSignature(bool detached, const Certificate* signer,
                                                      const u8* data, u32 size, LogBase* log)
{
    LogNull nullLog;
    log = orNull(log, nullLog);
    const char* method = detached ? "createDetachedSignature" : "createAttachedSignature";
    // The suffix tells argument errors apart from signing errors. A null certificate on the
    // detached path logs "createDetachedSignature.3: certificate param is null", whereas a failed
    // signMessage there uses ".1: ". If both arguments are null, the certificate is the one named.
    const char* argPrefix = detached ? ".3: " : ".1: ";
    if (signer == nullptr || data == nullptr) {
        StringBuffer text(method);
        text.append(argPrefix);
        text.append(signer == nullptr ? "certificate param is null" : "data param is null");
        log->logError(text.getString());
        return nullptr;
    }
    log->logInfo(detached ? "creating detached digital signature"
                          : "creating attached digital signature");
    StringBuffer subject;
    signer->getSubjectDN(subject);
    log->logData("cert_subject", subject.getString());
    if (!acquireUserProvider(log)) {
        StringBuffer prefix(method);
        prefix.append(".csp: ");
        logLastError(log, prefix.getString());
        return nullptr;
    }
    log->logData("csp", m_provider->getProviderName());
    StringBuffer oid;
    if (!chooseDigest(oid, log)) return nullptr;
    if (signer->getContext() == nullptr) {
        log->logError("NULL Varnock cert handle!");
        return nullptr;
    }

    SignParams params;
    params.signer = signer->getContext();
    params.digestOid = oid.getString();
    params.detached = detached;
    params.signingTime = certClockNow();
    CertChain chain;
    if (m_includeChain) chain.buildChain(*signer);
    // A chain of one certificate or none, which is also the case when m_includeChain is off,
    // embeds just the signer's certificate. A longer chain is embedded from index 0 for at most
    // kMaxChainCerts entries, and entries without a context are left out. chain must stay in scope
    // until signMessage has used its pointers.
    if (chain.getNumCerts() > 1) {
        for (int i = 0; i < chain.getNumCerts() && i < kMaxChainCerts; ++i)
            if (CertContext* c = chain.getCertContext(i)) params.certificates.push_back(c);
    } else {
        params.certificates.push_back(signer->getContext());
    }
    if (detached) log->logDataLong("numberOfCerts", int(params.certificates.size()));

    std::vector<u8> message;
    if (!signMessage(params, data, size, &message)) {
        // Read before the StringBuffer and log calls that follow, so the missing-key test sees the
        // error of signMessage. That case gets its own message because the certificate itself may
        // be fine while its private key is not on this machine.
        const u32 error = static_cast<u32>(getLastError());
        StringBuffer prefix(method);
        prefix.append(detached ? ".1: " : ".2: ");
        if (error == cryptoerr::kNoKey) {
            log->logError(
                "The private key for this certificate does not exist or cannot be found.");
            log->logData("error_code", lastErrorCodeHex("0x%x").c_str());
        } else {
            logLastError(log, prefix.getString());
        }
        return nullptr;
    }
    std::unique_ptr<DataBuffer> result(new DataBuffer());
    if (message.size() > 0xFFFFFFFFu || !result->append(message.data(), u32(message.size()))) {
        log->logError("The signature is too large for a buffer.");
        return nullptr;
    }
    return result;
}

std::unique_ptr<DataBuffer> VN_Crypt::createDetachedSignatureForEmail(const char* address,
                                                                      const u8* data, u32 size,
                                                                      LogBase* log)
{
    LogNull nullLog;
    log = orNull(log, nullLog);
    if (data == nullptr) {
        log->logError("createDetachedSignature.10: data param is null");
        return nullptr;
    }
    if (address == nullptr) {
        log->logError("createDetachedSignature.1: Email address is NULL");
        return nullptr;
    }
    if (address[0] == '\0') {
        log->logError("createDetachedSignature.2: Email address is empty");
        return nullptr;
    }
    OwnedPtrArray<CertStoreSpec> specs;
    getStandardStoreSpecs(specs);
    // The stores are tried in the order of appendStandardStoreSpecs. A certificate that is found
    // but fails to sign does not end the search; the next store gets its turn, and the first
    // signature made is returned.
    for (int i = 0; i < specs.getSize(); ++i) {
        std::unique_ptr<CertificateStore> store = specs.elementAt(i)->openStore(true, nullptr);
        if (!store) continue;
        std::unique_ptr<Certificate> cert = store->findEmailCertForUse(address, log);
        if (!cert) continue;
        if (std::unique_ptr<DataBuffer> sig = createDetachedSignature(cert.get(), data, size, log))
            return sig;
    }
    log->logError("No certificates for signing could be located");
    return nullptr;
}

// ---- verification

CertContextRef VN_Crypt::findSignerInStandardStores(const CertIssuerSerial& id) const
{
    // The stores close when this function returns, so the found context is handed over in a
    // CertContextRef. The first store with a match wins, and an empty ref means that no store had
    // one.
    OwnedPtrArray<CertificateStore> stores;
    CertificateStore::openStandardStores(stores, true, nullptr);
    for (int i = 0; i < stores.getSize(); ++i)
        if (CertContext* c = stores.elementAt(i)->findSubjectCertContext(id))
            return CertContextRef(c);
    return CertContextRef();
}

// Called just for signers whose signature has already verified, when no certificate was set with
// setVerifyCert. Each refusal logs its reason and sets the error code, which logSignerFailure
// reads next.
bool VN_Crypt::signerTrusted(const Certificate& cert, const std::vector<CertContextRef>& carried,
                             bool hasTime, s64 signingTime, LogBase* log) const
{
    // Usages first: a certificate that may not sign mail does not make a signature trusted.
    for (const CertExtensionInfo& ext : certExtensions(*cert.getContext())) {
        // One of the two signing bits is enough. A first byte of 0xA0 gives 0xA0 & 0xC0 = 0x80 and
        // passes; 0x20 gives 0 and is refused. A certificate without this extension, or with one
        // that did not decode, is not refused here.
        if (ext.oid == kKeyUsageOid && ext.decoded &&
            !(ext.keyUsageFirstByte & (kDigitalSignatureBit | kNonRepudiationBit))) {
            log->logError("The signer's certificate is not for digital signatures (key usage).");
            setCryptoError(cryptoerr::kWrongUsage);
            return false;
        }
        if (ext.oid == kExtKeyUsageOid && ext.decoded) {
            // A decoded purpose list must name e-mail protection explicitly, so an empty list is
            // refused too. Without the extension there is no limit on purpose.
            bool email = false;
            for (const std::string& p : ext.purposeOids)
                email = email || p == kEmailProtectionOid;
            if (!email) {
                log->logError("The signer's certificate is not for e-mail protection (extended "
                              "key usage).");
                setCryptoError(cryptoerr::kWrongUsage);
                return false;
            }
        }
    }
    CertChainOptions options;
    options.atTime = true;
    // The chain is judged at the signing time when the message carries one, so a certificate that
    // has expired since then can still pass. Without it the current time is used.
    options.time = hasTime ? signingTime : certClockNow();
    options.untrusted = carried;
    options.checkRevocation = true;
    CertChainResult chain;
    if (!buildCertChainWith(*cert.getContext(), options, &chain)) {
        log->logError("The chain of the signer's certificate could not be built.");
        setCryptoError(cryptoerr::kChaining);
        return false;
    }
    if (chain.revocation == RevocationStatus::Unknown && !chain.revocationNote.empty())
        log->logData("revocation", chain.revocationNote.c_str());
    // An unknown revocation state is noted in the log above but does not by itself refuse the
    // signer. A certificate known to be revoked has its own bit, which stays in errors.
    const u32 errors = chain.trustErrors & ~chaintrust::kRevocationUnknown;
    if (errors == 0) return true;
    const char* why = nullptr;
    u32 code = cryptoerr::kChaining;
    // Several bits can be set at once and the first match decides the message and code. A chain
    // that is both revoked and ends in an untrusted root is reported as revoked, while trustErrors
    // still logs both bits. The last two branches keep the general kChaining code.
    if (errors & chaintrust::kRevoked) {
        why = "The signer's certificate is revoked.";
        code = cryptoerr::kRevoked;
    } else if (errors & chaintrust::kNotTimeValid) {
        why = "The signer's certificate (or one of its chain) was not valid at the signing time.";
        code = cryptoerr::kCertExpired;
    } else if (errors & chaintrust::kUntrustedRoot) {
        why = "The signer's certificate chain ends in a root that is not trusted.";
        code = cryptoerr::kUntrustedRoot;
    } else if (errors & chaintrust::kPartialChain) {
        why = "The signer's certificate chain cannot be completed to a trusted root.";
    } else {
        why = "The signer's certificate chain is not valid.";
    }
    log->logError(why);
    char bits[16];
    std::snprintf(bits, sizeof bits, "0x%x", static_cast<unsigned>(errors));
    log->logData("trustErrors", bits);
    setCryptoError(code);
    return false;
}

// Must be called while the last error still belongs to this signer. cert may be null when the
// signer's certificate was not found, and the signer is then identified by its zero-based index
// alone. A not-found error ends the method name with ".3: ", any other with ".2: ".
void VN_Crypt::logSignerFailure(int index, const Certificate* cert, const char* method,
                                LogBase* log)
{
    const u32 error = static_cast<u32>(getLastError());
    log->logError("Failed to verify signature;");
    log->logDataLong("signerIndex", index);
    if (cert) describeSigner(*cert, log);
    log->logData("dwErrorCode", lastErrorCodeHex("%x").c_str());
    StringBuffer text(method);
    text.append(error == cryptoerr::kNotFound ? ".3: " : ".2: ");
    text.appendLastErrorText();
    log->logError(text.getString());
}

// Returns true just when there is at least one signer and all of them pass. The loop goes on after
// a failure so that each bad signer is logged. The signer slot gets the last good certificate,
// unless one fails: the first failing certificate available then stays there. With signers good,
// bad, good, the slot holds the second. A filled slot is thus no sign of success; the return value
// is.
bool VN_Crypt::verifySigners(const SignedMessage& message, const char* method,
                             CertificateStore* receivingStore, std::unique_ptr<Certificate>* signer,
                             LogBase* log)
{
    const int count = message.signerCount();
    if (count == 0) {
        setCryptoError(cryptoerr::kNoSigner);
        StringBuffer text(method);
        text.append(".2: ");
        text.appendLastErrorText();
        log->logError("Failed to verify signature;");
        log->logError(text.getString());
        return false;
    }
    SignerCertSource source;
    source.only = m_verifyCert ? m_verifyCert->getContext() : nullptr;
    source.lookup = [this](const CertIssuerSerial& id) { return findSignerInStandardStores(id); };
    bool allVerified = true;
    bool failedCertHandedOut = false;
    for (int n = 0; n < count; ++n) {
        SignerResult result;
        bool ok = message.verifySigner(n, source, &result);
        std::unique_ptr<Certificate> cert = certificateOf(result.certificate);
        if (ok && !m_verifyCert)
            ok = signerTrusted(*cert, message.certificates(), result.hasSigningTime,
                               result.signingTime, log);
        if (ok) {
            // The store has to receive the certificate before handOut, which moves it away and
            // leaves cert empty. Signers that pass are added even if another signer makes the
            // whole call fail.
            if (receivingStore) receivingStore->addCertificate(cert.get(), log);
            if (!failedCertHandedOut) handOut(std::move(cert), signer);
            continue;
        }
        allVerified = false;
        logSignerFailure(n, cert.get(), method, log);
        if (cert && !failedCertHandedOut) {
            handOut(std::move(cert), signer);
            failedCertHandedOut = true;
        }
    }
    return allVerified;
}

bool VN_Crypt::verifySignature(const DataBuffer& message, std::unique_ptr<DataBuffer>* content,
                               std::unique_ptr<Certificate>* signer, LogBase* log)
{
    LogNull nullLog;
    log = orNull(log, nullLog);
    // Both slots are emptied first, so nothing from an earlier call survives a failure. After a
    // failed check, content stays null, while signer may hold a certificate from verifySigners.
    if (content) content->reset();
    if (signer) signer->reset();
    if (message.getSize() == 0) return false;
    SignedMessage decoded;
    if (!decoded.decode(message.getData2(), message.getSize(), false, nullptr, 0)) {
        logLastError(log, "verifySignature.1: ");
        log->logDataLong("messageSize", static_cast<s32>(message.getSize()));
        const size_t decodedSize = decoded.content().size();
        // The logged number is signed 32-bit, so larger sizes are shown as 0x7FFFFFFF instead of
        // turning negative.
        log->logDataLong("cbDecoded",
                         static_cast<s32>(decodedSize > 0x7FFFFFFF ? 0x7FFFFFFF : decodedSize));
        return false;
    }
    if (!verifySigners(decoded, "verifySignature", nullptr, signer, log)) return false;
    const std::vector<u8>& bytes = decoded.content();
    // The copy is made even when the caller passes no content slot, so content too large for a
    // buffer fails the call in either case.
    std::unique_ptr<DataBuffer> result(new DataBuffer());
    if (bytes.size() > 0xFFFFFFFFu || !result->append(bytes.data(), u32(bytes.size()))) {
        log->logError("The signed content is too large for a buffer.");
        return false;
    }
    if (content) *content = std::move(result);
    return true;
}

bool VN_Crypt::verifyDetachedSignature(const DataBuffer& signature, const u8* data, u32 size,
                                       CertificateStore* receivingStore,
                                       std::unique_ptr<Certificate>* signer, LogBase* log)
{
    LogNull nullLog;
    log = orNull(log, nullLog);
    if (signer) signer->reset();
    if (data == nullptr || size == 0) {
        log->logError("verifyDetachedSignature.1: invalid parameters");
        if (data == nullptr) log->logError("signed data is null");
        if (size == 0) log->logError("length of signed data is 0");
        return false;
    }
    if (signature.getSize() == 0) {
        log->logError("verifyDetachedSignature.4: signature is empty");
        return false;
    }
    // The signature carries no content of its own, so the caller's data is passed to decode, and
    // it must stay unchanged until verifySigners has finished.
    SignedMessage decoded;
    if (!decoded.decode(signature.getData2(), signature.getSize(), true, data, size)) {
        log->logError("Failed to verify signature;");
        log->logData("dwErrorCode", lastErrorCodeHex("%x").c_str());
        logLastError(log, "verifyDetachedSignature.2: ");
        return false;
    }
    return verifySigners(decoded, "verifyDetachedSignature", receivingStore, signer, log);
}

// ---- certificates and stores

std::unique_ptr<Certificate> VN_Crypt::findCertForEmail(const char* address, StringBuffer& location,
                                                        LogBase* log)
{
    if (address == nullptr || address[0] == '\0') return nullptr;
    OwnedPtrArray<CertStoreSpec> specs;
    getStandardStoreSpecs(specs);
    for (int i = 0; i < specs.getSize(); ++i) {
        std::unique_ptr<CertificateStore> store = specs.elementAt(i)->openStore(true, nullptr);
        if (!store) continue;
        if (std::unique_ptr<Certificate> cert = store->findEmailCertForUse(address, log)) {
            // location is cleared just on a hit, so a search that finds nothing leaves the
            // caller's text as it was.
            location.clear();
            store->getStoreLocation(location);
            return cert;
        }
    }
    return nullptr;
}

void VN_Crypt::getStandardStoreSpecs(OwnedPtrArray<CertStoreSpec>& out) const
{
    appendStandardStoreSpecs(m_iisAccount, out);
}

// The order matters: the callers that search for an e-mail certificate stop at the first store
// that serves. An ordinary account gets four entries and an IIS account two, the local machine
// store and then the current user's. Entries are appended, so whatever out already holds stays in
// front.
void VN_Crypt::appendStandardStoreSpecs(bool iisAccount, OwnedPtrArray<CertStoreSpec>& out)
{
    // Takes a pointer to one of the CertStoreSpec setters, so each call makes a fresh spec,
    // configures it and passes its ownership to out.
    auto add = [&](void (CertStoreSpec::*set)()) {
        std::unique_ptr<CertStoreSpec> spec(new CertStoreSpec());
        ((*spec).*set)();
        out.append(std::move(spec));
    };
    add(&CertStoreSpec::setLocalMachineSystemStore);
    if (!iisAccount) {
        add(&CertStoreSpec::setVarnockStore);
        add(&CertStoreSpec::setAddressBook);
    }
    add(&CertStoreSpec::setCurrentUserSystemStore);
}

} // namespace varnock
