#pragma once
// CertStoreSpec: where a certificate store lives, so that a list of stores can be opened on
// demand (the standard stores of the PKCS#7 services are such a list).
//
// Kinds: 1 the current user's "MY" system store, 2 the local machine's "MY" system store, 3 a
// file store, 4 a registry store. Hive: 1 current user, 2 local machine (registry stores; the
// same numbers as the kind for kinds 1 and 2; 0 for files). Each setter fills all three fields,
// clearing the path where none applies.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>

#include <memory>

namespace varnock {

class CertificateStore;
class LogBase;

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
