#pragma once
// The certificate stores of this layer, standing where a Windows program opened a store of the
// system's certificate services. A handle names one store of one of four back ends:
//
//   memory    certificates held by the process; duplicates of a handle share them.
//   system    a named store ("MY", "ROOT", "CA", "AUTHROOT", "AddressBook", ...) of the user or
//             the machine: the file <root>/<NAME>/certificates (the serialized form of
//             platform/CertStoreFormat.h), root being $XDG_DATA_HOME/varnock/stores (else
//             $HOME/.local/share/varnock/stores) for the user and $VARNOCK_MACHINE_STORES_DIR
//             (else /var/lib/varnock/stores) for the machine, read on every open. NAME is the
//             name with ASCII letters upper-cased, so names match without regard to case. A
//             system store always exists: one never written is empty until the first add.
//   registry  a key of the file-backed registry (platform/RegistryStore.h) under a root key;
//             each certificate is one binary value of its sub-key "Certificates", named by the
//             upper-case hexadecimal SHA-1 of the certificate, holding one serialized entry.
//   file      a store file named by the application, read whole when opened; changes are held
//             in memory until save writes the file back. Duplicates share the certificates but
//             cannot save.
//
// Changes to memory, system and registry stores take effect at once and every handle (in any
// process) sees them; a system store is read again whenever its file changed. A system or file
// store is written whole to a temporary file and renamed into place under an exclusive flock of
// its directory, so a removed certificate is gone from the file and a shorter store leaves no
// old tail. A corrupt store file is never overwritten: opening it fails (kBadEncoding).
//
// Ownership: a store another user made or can change is neither read nor written. The system
// stores' root, each store's directory and file, a store file and the registry behind a registry
// store must belong to the caller or to root and be writable by their owner only (platform/
// StoreOwnership.h), checked on the open descriptor; otherwise the open or change fails with
// kUntrustedStore, whose last-error text names the path and its owner. A system store whose
// directory fails the check gives no trusted roots. For a store file only the file is judged,
// not the directory the application put it in.
//
// Names given by applications never leave the store root: a system store name is one component
// (letters, digits, blank, '_', '-', '.', not starting with '.'), a registry path is checked level
// by level ('/' or '\' between levels, "." and ".." refused). File store paths name a file of the
// application's choosing.
//
// Identity: two certificates are the same entry of a store when their issuer names and serial
// numbers are equal. Adding follows the add-newer rule: a certificate whose entry is present
// with the same or a later not-before time is refused with kExists (and gives the present entry
// any property it lacks, such as a key-container link); an older entry is replaced by the new
// certificate, which keeps the old entry's properties it does not carry itself. The store keeps
// its own copy of what is added.
//
// Failures return false or null with the calling thread's last error set: kAccessDenied (a
// change to a store opened read-only, or a file-store duplicate asked to save), kUntrustedStore,
// kExists,
// kNotFound, kBadEncoding (a corrupt store), kBadKeysetParam (a name that cannot name a store),
// or the errno of a file-system failure. Handles are used by one thread at a time; the stores
// behind them are safe to share between threads and processes.

#include <varnock/platform/CertContext.h>
#include <varnock/platform/KeyContainerStore.h>
#include <varnock/platform/RegistryStore.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <string>
#include <vector>

namespace varnock {

// The issuer and serial number that identify a certificate (the record a signed or enveloped
// message names its signer or recipient by).
struct CertIssuerSerial {
    std::vector<u8> issuer; // DER of the issuer Name
    std::vector<u8> serial; // content octets of the serial INTEGER, as encoded
};

// The issuer and serial of a certificate; false when they cannot be encoded.
bool certIssuerSerial(const CertContext& cert, CertIssuerSerial* out);
// The certificate has that issuer and serial (names compared in their canonical form).
bool certMatchesIssuerSerial(const CertContext& cert, const CertIssuerSerial& id);
// Upper-case hexadecimal SHA-1 of the DER bytes.
std::string certThumbprint(const CertContext& cert);

enum class CertStoreBackend { Memory, System, Registry, File };

class CertStoreHandle {
public:
    static std::unique_ptr<CertStoreHandle> openMemory();
    static std::unique_ptr<CertStoreHandle> openSystem(KeyScope scope, const std::string& name,
                                                       bool readOnly);
    // The key path under the root key (kRegCurrentUser, kRegLocalMachine) must exist unless
    // create is set, which creates its missing levels.
    static std::unique_ptr<CertStoreHandle> openRegistry(RegKey root, const std::string& path,
                                                         bool readOnly, bool create);
    // Read-only: the file must exist. Writable: a missing file is created as an empty store.
    static std::unique_ptr<CertStoreHandle> openFile(const std::string& path, bool readOnly);

    // The root directory of the system stores of a scope; empty when the environment gives none.
    static std::string systemStoreRoot(KeyScope scope);

    ~CertStoreHandle();
    CertStoreHandle(const CertStoreHandle&) = delete;
    CertStoreHandle& operator=(const CertStoreHandle&) = delete;

    // Another handle on the same store (a file store's duplicate cannot save).
    std::unique_ptr<CertStoreHandle> duplicate() const;

    CertStoreBackend backend() const;
    bool isReadOnly() const { return m_readOnly; }

    // The certificates in store order (the order they were first added). False when the store
    // cannot be read.
    bool certificates(std::vector<CertContextRef>* out) const;
    // Adds a copy of the certificate with its properties, by the add-newer rule.
    bool add(const CertContext& cert);
    // Adds each certificate by the add-newer rule in one change of the store; *added (when
    // given) counts those that were new or replaced an older entry.
    bool addAll(const std::vector<CertContextRef>& certs, size_t* added);
    // Removes the entry with the certificate's issuer and serial; kNotFound when there is none.
    bool remove(const CertContext& cert);
    // Writes a file store back; true at once for the other back ends.
    bool save();
    // The store's certificate with that issuer and serial; empty (kNotFound) when none.
    CertContextRef findByIssuerSerial(const CertIssuerSerial& id) const;

    class Backend;

private:
    CertStoreHandle(std::shared_ptr<Backend> backend, bool readOnly, bool canSave);

    std::shared_ptr<Backend> m_backend;
    bool m_readOnly;
    bool m_canSave;
};

// A certs-only PKCS#7 (signed data without signers) carrying the certificates, as DER, for other
// tools. False when it cannot be encoded.
bool encodeCertsOnlyPkcs7(const std::vector<CertContextRef>& certs, std::vector<u8>* out);

// The certificates of a PEM file (every "CERTIFICATE" block; other blocks are skipped), in file
// order. False (with the last error) when the file cannot be read; blocks that do not parse are
// skipped.
bool readPemCertificateFile(const std::string& path, std::vector<CertContextRef>* out);

} // namespace varnock
