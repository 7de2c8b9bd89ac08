/*
 * Records a store's kind, hive and path as plain values and opens the store only when openStore is
 * called. Every setter goes through set, so a spec can be reused without keeping anything from its
 * earlier description. No setter checks that the store exists; that shows only in the result of
 * openStore.
 */
#include <varnock/crypto/CertStoreSpec.h>

#include <varnock/crypto/CertificateStore.h>

namespace varnock {

CertStoreSpec::CertStoreSpec() {}

CertStoreSpec::~CertStoreSpec() {}

void CertStoreSpec::set(int kind, int hive, const char* path)
{
    m_kind = kind;
    m_hive = hive;
    // The path is appended, so the old one has to be cleared first; a null path then leaves it
    // empty.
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
        // Only the hive separates the two registry openers: any value other than kHiveCurrentUser
        // goes to the local machine. The registry setters store just these two hives.
        return m_hive == kHiveCurrentUser
                   ? CertificateStore::openCurrentUserRegistryStore(m_path.getString(), readOnly,
                                                                    log)
                   : CertificateStore::openLocalMachineRegistryStore(m_path.getString(), readOnly,
                                                                     log);
    // A spec on which no setter has run still has kind 0 and ends here, with nothing logged.
    default:
        return nullptr;
    }
}

} // namespace varnock
