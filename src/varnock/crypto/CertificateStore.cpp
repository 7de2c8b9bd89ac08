#include <varnock/crypto/CertificateStore.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogContextExitor.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/StoreTrustSource.h>

#include <cstring>

namespace varnock {

namespace {

constexpr char kHiveCurrentUser[] = "HKEY_CURRENT_USER";
constexpr char kHiveLocalMachine[] = "HKEY_LOCAL_MACHINE";
constexpr char kVarnockStorePath[] = "Software/Varnock/SystemCertificates";

void logSystemError(LogBase* log, const char* prefix)
{
    if (log == nullptr) return;
    StringBuffer text(prefix);
    text.appendLastErrorText();
    log->logError(text.getString());
}

StringBuffer trimmedPart(const Certificate& cert, const char* key)
{
    StringBuffer part;
    cert.getSubjectPart(key, part);
    part.trimWhitespace();
    return part;
}

bool partEquals(const Certificate& cert, const char* key, const char* text)
{
    StringBuffer part = trimmedPart(cert, key);
    return part.getSize() != 0 && part.equalsIgnoreCase(text);
}

// The CN, or the text between the double quotes a CN is rendered in.
bool commonNameMatches(const Certificate& cert, const char* text)
{
    StringBuffer cn = trimmedPart(cert, "CN");
    if (cn.getSize() == 0) return false;
    if (cn.equalsIgnoreCase(text)) return true;
    if (cn.getSize() > 2 && cn.beginsWith("\"") && cn.endsWith("\"")) {
        StringBuffer inner;
        inner.appendN(cn.getString() + 1, static_cast<int>(cn.getSize() - 2));
        return inner.equalsIgnoreCase(text);
    }
    return false;
}

bool emailPartMatches(const Certificate& cert, const char* text)
{
    if (partEquals(cert, "E", text)) return true;
    StringBuffer rfc822;
    cert.getRfc822Name(rfc822);
    return rfc822.getSize() != 0 && rfc822.equalsIgnoreCase(text);
}

} // namespace

CertificateStore::CertificateStore() {}

CertificateStore::~CertificateStore() {}

// ---- opening

std::unique_ptr<CertificateStore> CertificateStore::createMemoryStore(LogBase*)
{
    return wrapMemoryHandle(CertStoreHandle::openMemory());
}

std::unique_ptr<CertificateStore>
CertificateStore::wrapMemoryHandle(std::unique_ptr<CertStoreHandle> handle)
{
    if (!handle) return nullptr;
    std::unique_ptr<CertificateStore> store(new CertificateStore());
    store->m_store = std::move(handle);
    store->m_memoryStore = true;
    return store;
}

std::unique_ptr<CertificateStore> CertificateStore::openSystem(bool localMachine, const char* name,
                                                               const char* location, bool readOnly,
                                                               LogBase* log)
{
    std::unique_ptr<CertStoreHandle> handle = CertStoreHandle::openSystem(
        localMachine ? KeyScope::Machine : KeyScope::User, name ? name : "", readOnly);
    if (!handle) {
        logSystemError(log, "");
        if (log) log->logData("store", location);
        return nullptr;
    }
    std::unique_ptr<CertificateStore> store(new CertificateStore());
    store->m_store = std::move(handle);
    store->m_registryStore = true;
    store->m_location.setString(location);
    store->m_hive.setString(localMachine ? kHiveLocalMachine : kHiveCurrentUser);
    return store;
}

std::unique_ptr<CertificateStore> CertificateStore::openCurrentUserSystemStore(bool readOnly,
                                                                               LogBase* log)
{
    return openSystem(false, "MY", "[Current User Certificate Store]", readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openCurrentUserCaStore(bool readOnly,
                                                                           LogBase* log)
{
    return openSystem(false, "CA", "[CA Current User Certificate Store]", readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openCurrentUserRootStore(bool readOnly,
                                                                             LogBase* log)
{
    return openSystem(false, "ROOT", "[ROOT Current User Certificate Store]", readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openLocalMachineSystemStore(bool readOnly,
                                                                                LogBase* log)
{
    return openSystem(true, "MY", "[Local Machine Certificate Store]", readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openLocalMachineCaStore(bool readOnly,
                                                                            LogBase* log)
{
    return openSystem(true, "CA", "[CA Local Machine Certificate Store]", readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openLocalMachineRootStore(bool readOnly,
                                                                              LogBase* log)
{
    return openSystem(true, "ROOT", "[ROOT Local Machine Certificate Store]", readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openLocalMachineAuthRootStore(bool readOnly,
                                                                                  LogBase* log)
{
    return openSystem(true, "AUTHROOT", "[AuthRoot Local Machine Certificate Store]", readOnly,
                      log);
}

std::unique_ptr<CertificateStore>
CertificateStore::openSystemStore(bool localMachine, const char* name, bool readOnly, LogBase* log)
{
    StringBuffer location("[");
    location.append(name ? name : "");
    location.append(localMachine ? " Local Machine Certificate Store]"
                                 : " Current User Certificate Store]");
    return openSystem(localMachine, name, location.getString(), readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openRegistry(bool localMachine,
                                                                 const char* path, bool readOnly,
                                                                 bool create, LogBase* log)
{
    std::unique_ptr<CertStoreHandle> handle = CertStoreHandle::openRegistry(
        localMachine ? kRegLocalMachine : kRegCurrentUser, path ? path : "", readOnly, create);
    if (!handle) {
        logSystemError(log, "");
        if (log) log->logData("registryPath", path ? path : "");
        return nullptr;
    }
    std::unique_ptr<CertificateStore> store(new CertificateStore());
    store->m_store = std::move(handle);
    store->m_registryStore = true;
    store->m_location.setString(path);
    store->m_hive.setString(localMachine ? kHiveLocalMachine : kHiveCurrentUser);
    return store;
}

std::unique_ptr<CertificateStore>
CertificateStore::openLocalMachineRegistryStore(const char* path, bool readOnly, LogBase* log)
{
    return openRegistry(true, path, readOnly, false, log);
}

std::unique_ptr<CertificateStore>
CertificateStore::openCurrentUserRegistryStore(const char* path, bool readOnly, LogBase* log)
{
    return openRegistry(false, path, readOnly, false, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openRegistryStore(const char* path,
                                                                      LogBase* log)
{
    return openRegistry(true, path, false, true, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openRegistryStoreCurrentUser(const char* path,
                                                                                 LogBase* log)
{
    return openRegistry(false, path, false, true, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openFile(const char* utf8Path, bool readOnly,
                                                             LogBase* log)
{
    std::unique_ptr<CertStoreHandle> handle =
        CertStoreHandle::openFile(utf8Path ? utf8Path : "", readOnly);
    if (!handle) {
        logSystemError(log, "");
        if (log) log->logData("path", utf8Path ? utf8Path : "");
        return nullptr;
    }
    std::unique_ptr<CertificateStore> store(new CertificateStore());
    store->m_store = std::move(handle);
    store->m_fileStore = true;
    store->m_filePath.setString(utf8Path);
    return store;
}

std::unique_ptr<CertificateStore> CertificateStore::openFileStore(const char* utf8Path,
                                                                  bool readOnly, LogBase* log)
{
    return openFile(utf8Path, readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::createFileStore(const char* utf8Path,
                                                                    LogBase* log)
{
    return openFile(utf8Path, false, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openVarnockStore(bool readOnly, LogBase* log)
{
    // A writable open that finds no key creates it, so only the read-only attempt logs.
    std::unique_ptr<CertificateStore> store =
        openRegistry(true, kVarnockStorePath, readOnly, false, readOnly ? log : nullptr);
    if (store || readOnly) return store;
    return openRegistryStore(kVarnockStorePath, log);
}

void CertificateStore::openStandardStores(OwnedPtrArray<CertificateStore>& out, bool readOnly,
                                          LogBase* log)
{
    OwnedPtrArray<CertStoreSpec> specs;
    VN_Crypt().getStandardStoreSpecs(specs);
    for (int i = 0; i < specs.getSize(); ++i)
        if (std::unique_ptr<CertificateStore> store = specs.elementAt(i)->openStore(readOnly, log))
            out.append(std::move(store));
}

std::unique_ptr<CertificateStore> CertificateStore::clone(LogBase*) const
{
    if (!m_store) return nullptr;
    std::unique_ptr<CertificateStore> copy(new CertificateStore());
    copy->m_store = m_store->duplicate();
    copy->m_fileStore = m_fileStore;
    copy->m_filePath.setStringSb(m_filePath);
    copy->m_registryStore = m_registryStore;
    copy->m_location.setStringSb(m_location);
    copy->m_hive.setStringSb(m_hive);
    copy->m_memoryStore = m_memoryStore;
    return copy;
}

// ---- reading

bool CertificateStore::contexts(std::vector<CertContextRef>* out) const
{
    out->clear();
    return m_store && m_store->certificates(out);
}

int CertificateStore::getNumCertificates() const
{
    std::vector<CertContextRef> certs;
    contexts(&certs);
    return static_cast<int>(certs.size());
}

void CertificateStore::getAllCertificates(OwnedPtrArray<Certificate>& out) const
{
    std::vector<CertContextRef> certs;
    contexts(&certs);
    for (CertContextRef& ref : certs)
        out.append(std::unique_ptr<Certificate>(new Certificate(ref.detach(), nullptr)));
}

std::unique_ptr<Certificate> CertificateStore::getCertificate(int index) const
{
    std::vector<CertContextRef> certs;
    contexts(&certs);
    if (index < 0 || static_cast<size_t>(index) >= certs.size()) return nullptr;
    return std::unique_ptr<Certificate>(new Certificate(certs[index].detach(), nullptr));
}

std::unique_ptr<Certificate>
CertificateStore::findFirst(const std::function<bool(Certificate&)>& matches) const
{
    std::vector<CertContextRef> certs;
    contexts(&certs);
    for (CertContextRef& ref : certs) {
        std::unique_ptr<Certificate> cert(new Certificate(ref.detach(), nullptr));
        if (matches(*cert)) return cert;
    }
    return nullptr;
}

// ---- finds

std::unique_ptr<Certificate> CertificateStore::findBySerial(const char* hex) const
{
    if (hex == nullptr) return nullptr;
    return findFirst([&](Certificate& c) {
        StringBuffer serial;
        c.getSerialNumberHex(serial);
        return serial.equalsIgnoreCase(hex);
    });
}

std::unique_ptr<Certificate> CertificateStore::findBySubjectCN(const char* text) const
{
    if (text == nullptr) return nullptr;
    return findFirst([&](Certificate& c) { return !c.isExpired() && commonNameMatches(c, text); });
}

std::unique_ptr<Certificate> CertificateStore::findBySubjectE(const char* text) const
{
    if (text == nullptr) return nullptr;
    return findFirst([&](Certificate& c) { return !c.isExpired() && emailPartMatches(c, text); });
}

std::unique_ptr<Certificate> CertificateStore::findBySubjectO(const char* text) const
{
    if (text == nullptr) return nullptr;
    return findFirst([&](Certificate& c) { return !c.isExpired() && partEquals(c, "O", text); });
}

std::unique_ptr<Certificate> CertificateStore::findBySubject(const char* text) const
{
    if (text == nullptr) return nullptr;
    if (auto cert = findBySubjectCN(text)) return cert;
    if (auto cert = findBySubjectE(text)) return cert;
    if (auto cert = findBySubjectO(text)) return cert;
    return findFirst([&](Certificate& c) {
        if (c.isExpired()) return false;
        for (const char* key : {"OU", "L", "S", "C"})
            if (partEquals(c, key, text)) return true;
        return false;
    });
}

std::unique_ptr<Certificate> CertificateStore::findByEmail(const char* address,
                                                           bool includeExpired) const
{
    if (address == nullptr) return nullptr;
    return findFirst([&](Certificate& c) {
        return (includeExpired || !c.isExpired()) && c.matchesEmail(address);
    });
}

std::unique_ptr<Certificate> CertificateStore::findEmailCert(const char* address,
                                                             bool includeExpired) const
{
    if (address == nullptr) return nullptr;
    return findFirst([&](Certificate& c) {
        return (includeExpired || !c.isExpired()) && c.isForSecureEmail() &&
               c.matchesEmail(address);
    });
}

std::unique_ptr<Certificate> CertificateStore::findBySubjectDN(const char* dn,
                                                               bool includeExpired) const
{
    if (dn == nullptr) return nullptr;
    return findFirst([&](Certificate& c) {
        if (!includeExpired && c.isExpired()) return false;
        StringBuffer subject;
        c.getSubjectDN(subject);
        return subject.equals(dn);
    });
}

std::unique_ptr<Certificate> CertificateStore::findEmailCertForUse(const char* address,
                                                                   LogBase* log) const
{
    if (address == nullptr || address[0] == '\0') return nullptr;
    auto usable = [&](Certificate& c) {
        const char* reason = c.isExpired()      ? "expired or not yet valid"
                             : c.isRevoked(log) ? "revoked"
                                                : nullptr;
        if (reason && log) {
            StringBuffer subject;
            c.getSubjectDN(subject);
            log->logInfo("Skipping a certificate that cannot be used for signing or encrypting.");
            log->logData("cert_subject", subject.getString());
            log->logData("reason", reason);
        }
        return reason == nullptr;
    };
    if (auto cert = findFirst([&](Certificate& c) {
            return c.isForSecureEmail() && c.matchesEmail(address) && usable(c);
        }))
        return cert;
    return findFirst([&](Certificate& c) {
        return !c.isForSecureEmail() && c.matchesEmail(address) && usable(c);
    });
}

CertContext* CertificateStore::findSubjectCertContext(const CertIssuerSerial& id) const
{
    if (!m_store) return nullptr;
    return m_store->findByIssuerSerial(id).detach();
}

// ---- changes

bool CertificateStore::addCertificate(Certificate* cert, LogBase* log)
{
    if (cert == nullptr) {
        if (log) log->logError("NULL value passed to addCertificate");
        return false;
    }
    if (log) {
        StringBuffer name, location;
        cert->getSubjectSimpleName(name);
        getStoreLocation(location);
        log->logData("adding_cert", name.getString());
        log->logData("cert_store_location", location.getString());
    }
    if (!m_store || !cert->getContext()) {
        if (log) log->logError("addCertificate internal error");
        return false;
    }
    if (!m_store->add(*cert->getContext())) {
        if (getLastError() != static_cast<int>(cryptoerr::kExists)) {
            logSystemError(log, "(addCertificate) ");
            return false;
        }
        if (log) log->logInfo("Certificate already exists in store, no need to add.");
        // The present entry may have gained a property (a key-container link) a file must keep.
        return save(log);
    }
    if (!save(log)) {
        if (log) log->logError("Failed to save cert store");
        return false;
    }
    if (log) log->logInfo("Successfully added certificate to certificate store.");
    return true;
}

bool CertificateStore::removeCertificate(Certificate* cert, LogBase* log)
{
    if (cert == nullptr) return false;
    if (!m_store || !cert->getContext()) {
        if (log) log->logError("removeCertificate internal error");
        return false;
    }
    if (!m_store->remove(*cert->getContext())) {
        logSystemError(log, "");
        return false;
    }
    return save(log);
}

bool CertificateStore::save(LogBase* log)
{
    if (!m_store || !m_fileStore) return true;
    if (m_store->save()) return true;
    logSystemError(log, "(savingCertStore) ");
    return false;
}

bool CertificateStore::importSystemCaBundle(LogBase* log)
{
    const std::string path = systemCaBundlePath();
    if (log) log->logData("caBundle", path.c_str());
    std::vector<CertContextRef> certs;
    if (!readPemCertificateFile(path, &certs)) {
        logSystemError(log, "Failed to read the CA bundle: ");
        return false;
    }
    if (certs.empty()) {
        if (log) log->logError("The CA bundle holds no certificate.");
        return false;
    }
    size_t added = 0;
    if (!m_store || !m_store->addAll(certs, &added)) {
        logSystemError(log, "(addCertificate) ");
        return false;
    }
    if (log) {
        log->logDataLong("numCertsInBundle", static_cast<s32>(certs.size()));
        log->logDataLong("numAdded", static_cast<s32>(added));
    }
    return save(log);
}

// ---- other forms

bool CertificateStore::exportPkcs7(DataBuffer& out, LogBase* log) const
{
    out.clear();
    std::vector<CertContextRef> certs;
    std::vector<u8> der;
    if (!contexts(&certs) || !encodeCertsOnlyPkcs7(certs, &der)) {
        logSystemError(log, "Failed to export the store as PKCS#7: ");
        return false;
    }
    return out.append(der.data(), static_cast<u32>(der.size()));
}

void CertificateStore::getStoreLocation(StringBuffer& out) const
{
    if (m_fileStore) {
        out.append("(file) ");
        out.appendSb(m_filePath);
    } else if (m_registryStore) {
        out.append("(registry) ");
        out.appendSb(m_hive);
        out.append("/");
        out.appendSb(m_location);
    } else if (m_memoryStore) {
        out.append("[In-Memory Certificate Store]");
    } else {
        out.append("unknown");
    }
}

void CertificateStore::logCertsWithPrivateKeys(LogBase* log) const
{
    if (log == nullptr) return;
    LogContextExitor context(log, "certStore");
    StringBuffer location;
    getStoreLocation(location);
    log->logData("certStoreLocation", location.getString());
    OwnedPtrArray<Certificate> certs;
    getAllCertificates(certs);
    for (int i = 0; i < certs.getSize(); ++i) {
        Certificate* cert = certs.elementAt(i);
        if (cert->isExpired() || !cert->hasKeyExchangeKey()) continue;
        StringBuffer dn;
        cert->getSubjectDN(dn);
        log->logData("certDN", dn.getString());
    }
}

// ---- CertStoreSpec
CertStoreSpec::CertStoreSpec() {}

CertStoreSpec::~CertStoreSpec() {}

void CertStoreSpec::set(int kind, int hive, const char* path)
{
    m_kind = kind;
    m_hive = hive;
    m_path.clear();
    if (path) m_path.append(path);
}

void CertStoreSpec::setCurrentUserSystemStore()
{
    set(kCurrentUserSystem, kHiveCurrentUser, nullptr);
}

void CertStoreSpec::setLocalMachineSystemStore()
{
    set(kLocalMachineSystem, kHiveLocalMachine, nullptr);
}

void CertStoreSpec::setFileStore(const char* path)
{
    set(kFile, 0, path);
}

void CertStoreSpec::setCurrentUserRegistryStore(const char* path)
{
    set(kRegistry, kHiveCurrentUser, path);
}

void CertStoreSpec::setLocalMachineRegistryStore(const char* path)
{
    set(kRegistry, kHiveLocalMachine, path);
}

void CertStoreSpec::setVarnockStore()
{
    set(kRegistry, kHiveLocalMachine, "Software/Varnock/SystemCertificates");
}

void CertStoreSpec::setAddressBook()
{
    set(kRegistry, kHiveCurrentUser, "Software/Microsoft/SystemCertificates/AddressBook");
}

void CertStoreSpec::copyFrom(const CertStoreSpec& other)
{
    set(other.m_kind, other.m_hive, other.m_path.getString());
}

std::unique_ptr<CertificateStore> CertStoreSpec::openStore(bool readOnly, LogBase* log) const
{
    switch (m_kind) {
    case kCurrentUserSystem:
        return CertificateStore::openCurrentUserSystemStore(readOnly, log);
    case kLocalMachineSystem:
        return CertificateStore::openLocalMachineSystemStore(readOnly, log);
    case kFile:
        return CertificateStore::openFileStore(m_path.getString(), readOnly, log);
    case kRegistry:
        return m_hive == kHiveCurrentUser
                   ? CertificateStore::openCurrentUserRegistryStore(m_path.getString(), readOnly,
                                                                    log)
                   : CertificateStore::openLocalMachineRegistryStore(m_path.getString(), readOnly,
                                                                     log);
    default:
        return nullptr;
    }
}

} // namespace varnock
