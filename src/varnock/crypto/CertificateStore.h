#pragma once
// CertificateStore: one certificate store of the certificate services (platform/CertStoreHandle.h)
// — a system store of the current user or of the local machine ("MY", "CA", "ROOT", "AUTHROOT",
// or any other name), a store kept in a registry key, a store file, or a store in memory. It
// enumerates, counts, finds, adds and removes certificates and writes file stores back.
//
// Locations: a system store is named by its display text ("[Current User Certificate Store]")
// under its hive ("HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"); a registry store by its key
// path under its hive; a file store by its path. Registry paths use "/" between key names and are
// checked level by level, so no path leaves the registry root.
//
// Finds enumerate the store from the start and build a Certificate for each candidate; the first
// match is returned (the caller owns it). The subject finds never return a certificate outside
// its validity period; findBySerial and the finds with include-expired set do. For signing and
// encrypting, findEmailCertForUse is the finder to use: it never chooses a certificate that is
// expired, not yet valid or revoked. Texts compare without case where the finds say so; search
// texts arrive as given (the facades trim them).
//
// Changes: addCertificate adds by the add-newer rule (issuer and serial decide which entry is the
// same certificate; one already present counts as added), removeCertificate removes the entry
// with the certificate's issuer and serial from this store; both then save the store. Saving a
// file store replaces the file with exactly the store's content (written to a temporary file and
// renamed over it), so a removed certificate is gone from the file. A store opened read-only
// refuses every change with the platform's error.
//
// Certificates handed out keep their own references and stay valid after the store is deleted.
//
// CertStoreSpec, below, describes where a store lives, for lists of stores opened on demand.

#include <varnock/crypto/Certificate.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/CertStoreHandle.h>

#include <functional>
#include <memory>

namespace varnock {

class DataBuffer;
class LogBase;

class CertificateStore : public VarnockObject {
public:
    ~CertificateStore() override;
    CertificateStore(const CertificateStore&) = delete;
    CertificateStore& operator=(const CertificateStore&) = delete;

    // ---- Opening: each returns a new store (the caller owns it) or null, the system error
    // text logged as an error when a log is given.
    static std::unique_ptr<CertificateStore> createMemoryStore(LogBase* log);
    static std::unique_ptr<CertificateStore> openCurrentUserSystemStore(bool readOnly,
                                                                        LogBase* log);
    static std::unique_ptr<CertificateStore> openCurrentUserCaStore(bool readOnly, LogBase* log);
    static std::unique_ptr<CertificateStore> openCurrentUserRootStore(bool readOnly, LogBase* log);
    static std::unique_ptr<CertificateStore> openLocalMachineSystemStore(bool readOnly,
                                                                         LogBase* log);
    static std::unique_ptr<CertificateStore> openLocalMachineCaStore(bool readOnly, LogBase* log);
    static std::unique_ptr<CertificateStore> openLocalMachineRootStore(bool readOnly, LogBase* log);
    static std::unique_ptr<CertificateStore> openLocalMachineAuthRootStore(bool readOnly,
                                                                           LogBase* log);
    // Any system store by name ("AddressBook", "TrustedPeople", ...) of the user or the machine.
    static std::unique_ptr<CertificateStore> openSystemStore(bool localMachine, const char* name,
                                                             bool readOnly, LogBase* log);
    // The registry store over the existing key path under the hive.
    static std::unique_ptr<CertificateStore>
    openLocalMachineRegistryStore(const char* path, bool readOnly, LogBase* log);
    static std::unique_ptr<CertificateStore>
    openCurrentUserRegistryStore(const char* path, bool readOnly, LogBase* log);
    // Writable; the key is created when it does not exist.
    static std::unique_ptr<CertificateStore> openRegistryStore(const char* path, LogBase* log);
    static std::unique_ptr<CertificateStore> openRegistryStoreCurrentUser(const char* path,
                                                                          LogBase* log);
    // Read-only: the file must exist. Writable: created (as an empty store) when missing.
    static std::unique_ptr<CertificateStore> openFileStore(const char* utf8Path, bool readOnly,
                                                           LogBase* log);
    // Writable, created when missing; an existing store file is read.
    static std::unique_ptr<CertificateStore> createFileStore(const char* utf8Path, LogBase* log);
    // HKEY_LOCAL_MACHINE/Software/Varnock/SystemCertificates; when it cannot be opened and
    // readOnly is false, openRegistryStore on the same path.
    static std::unique_ptr<CertificateStore> openVarnockStore(bool readOnly, LogBase* log);
    // Opens the standard stores of the PKCS#7 services (VN_Crypt::getStandardStoreSpecs, so the
    // IIS-account rule applies) in their order with the read-only flag and the log, and appends
    // every store that opened (the caller owns them).
    static void openStandardStores(OwnedPtrArray<CertificateStore>& out, bool readOnly,
                                   LogBase* log);
    // A memory store around a platform handle (the temporary store of a PFX import).
    static std::unique_ptr<CertificateStore> wrapMemoryHandle(std::unique_ptr<CertStoreHandle> h);

    // Another store object on the same store; a file store's clone cannot save.
    std::unique_ptr<CertificateStore> clone(LogBase* log) const;

    // ---- Reading
    int getNumCertificates() const;
    // Appends a new Certificate for every certificate, in store order.
    void getAllCertificates(OwnedPtrArray<Certificate>& out) const;
    // The index-th certificate (0-based); null past the end.
    std::unique_ptr<Certificate> getCertificate(int index) const;

    // ---- Finds
    std::unique_ptr<Certificate> findBySerial(const char* hex) const;
    std::unique_ptr<Certificate> findBySubjectCN(const char* text) const;
    std::unique_ptr<Certificate> findBySubjectE(const char* text) const;
    std::unique_ptr<Certificate> findBySubjectO(const char* text) const;
    // CN, then E, then O, then OU, L, S and C of each certificate.
    std::unique_ptr<Certificate> findBySubject(const char* text) const;
    // Certificate::matchesEmail; expired ones only with includeExpired.
    std::unique_ptr<Certificate> findByEmail(const char* address, bool includeExpired) const;
    // For secure e-mail and matchesEmail; expired ones only with includeExpired.
    std::unique_ptr<Certificate> findEmailCert(const char* address, bool includeExpired) const;
    // The subject DN text equals dn exactly.
    std::unique_ptr<Certificate> findBySubjectDN(const char* dn, bool includeExpired) const;
    // The certificate to sign or encrypt with for the address: first one for secure e-mail, else
    // any that matches the address; never one that is expired, not yet valid or revoked (the
    // log, when given, names each one skipped and why).
    std::unique_ptr<Certificate> findEmailCertForUse(const char* address, LogBase* log) const;
    // The store's context with the issuer and serial (a new reference the caller releases), or
    // null.
    CertContext* findSubjectCertContext(const CertIssuerSerial& id) const;

    // ---- Changes
    bool addCertificate(Certificate* cert, LogBase* log);
    bool removeCertificate(Certificate* cert, LogBase* log);
    // Writes a file store back; other stores succeed at once.
    bool save(LogBase* log);
    // Adds every certificate of the operating system's CA bundle (platform/StoreTrustSource.h)
    // to this store: the explicit way to trust it. False when the bundle cannot be read or holds
    // no certificate.
    bool importSystemCaBundle(LogBase* log);

    // ---- Other forms and diagnostics
    // A certs-only PKCS#7 (DER) of the store's certificates, for other tools.
    bool exportPkcs7(DataBuffer& out, LogBase* log) const;
    // "(file) path", "(registry) hive/location", "[In-Memory Certificate Store]" or "unknown".
    void getStoreLocation(StringBuffer& out) const;
    // Context "certStore": the location, then the subject DN of every certificate that is not
    // expired and has a key-exchange key.
    void logCertsWithPrivateKeys(LogBase* log) const;

    bool isFileStore() const { return m_fileStore; }
    bool isRegistryStore() const { return m_registryStore; }
    bool isMemoryStore() const { return m_memoryStore; }
    // The platform handle (null when none), for the PKCS#7 services.
    CertStoreHandle* getHandle() const { return m_store.get(); }

private:
    CertificateStore();
    static std::unique_ptr<CertificateStore> openSystem(bool localMachine, const char* name,
                                                        const char* location, bool readOnly,
                                                        LogBase* log);
    static std::unique_ptr<CertificateStore> openRegistry(bool localMachine, const char* path,
                                                          bool readOnly, bool create, LogBase* log);
    static std::unique_ptr<CertificateStore> openFile(const char* utf8Path, bool readOnly,
                                                      LogBase* log);
    bool contexts(std::vector<CertContextRef>* out) const;
    std::unique_ptr<Certificate> findFirst(const std::function<bool(Certificate&)>& matches) const;

    std::unique_ptr<CertStoreHandle> m_store;
    bool m_fileStore = false;
    StringBuffer m_filePath;
    bool m_registryStore = false;
    StringBuffer m_location;
    StringBuffer m_hive;
    bool m_memoryStore = false;
};

// CertStoreSpec: where a certificate store lives, so that a list of stores can be opened on
// demand (the standard stores of the PKCS#7 services are such a list).
//
// Kinds: 1 the current user's "MY" system store, 2 the local machine's "MY" system store, 3 a
// file store, 4 a registry store. Hive: 1 current user, 2 local machine (registry stores; the
// same numbers as the kind for kinds 1 and 2; 0 for files). Each setter fills all three fields,
// clearing the path where none applies.
class CertStoreSpec : public VarnockObject {
public:
    static constexpr int kCurrentUserSystem = 1;
    static constexpr int kLocalMachineSystem = 2;
    static constexpr int kFile = 3;
    static constexpr int kRegistry = 4;
    static constexpr int kHiveCurrentUser = 1;
    static constexpr int kHiveLocalMachine = 2;

    CertStoreSpec();
    ~CertStoreSpec() override;

    void setCurrentUserSystemStore();
    void setLocalMachineSystemStore();
    void setFileStore(const char* path);
    void setCurrentUserRegistryStore(const char* path);
    void setLocalMachineRegistryStore(const char* path);
    // The library's own store: HKEY_LOCAL_MACHINE, "Software/Varnock/SystemCertificates".
    void setVarnockStore();
    // The address book: HKEY_CURRENT_USER, "Software/Microsoft/SystemCertificates/AddressBook".
    void setAddressBook();
    void copyFrom(const CertStoreSpec& other);

    int getKind() const { return m_kind; }
    int getHive() const { return m_hive; }
    const StringBuffer& getPath() const { return m_path; }

    // Opens the store described (the caller owns it); null for an unknown kind or when the
    // opener fails.
    std::unique_ptr<CertificateStore> openStore(bool readOnly, LogBase* log) const;

private:
    void set(int kind, int hive, const char* path);

    int m_kind = 0;
    int m_hive = 0;
    StringBuffer m_path;
};

} // namespace varnock
