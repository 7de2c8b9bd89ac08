#pragma once
// ClsCreateCS: the facade of the public CreateCS object, which opens or creates certificate
// stores (the user's and the machine's personal system stores, the address book, the library's
// own registry store, any registry store, file stores and memory stores) and hands each out as a
// new CertStore object that the caller owns, or null with the reason in the log.
//
// ReadOnly (true by default) decides whether the opened stores accept changes; the registry
// stores made by CreateRegistryStore and the memory stores are always writable. The log
// accumulates over calls. Registry paths use "/" between key names and never leave the registry
// root; the hive is "CurrentUser" or "LocalMachine" in any letter case.

#include <varnock/foundation/ClsBase.h>

#include <memory>

namespace varnock {

class CertificateStore;
class ClsCertStore;
class XString;

class ClsCreateCS : public ClsBase {
public:
    ClsCreateCS();
    ~ClsCreateCS() override;

    bool get_ReadOnly();
    void put_ReadOnly(bool readOnly);

    ClsCertStore* OpenCurrentUserStore();
    ClsCertStore* OpenLocalSystemStore();
    // The registry store Software/Microsoft/SystemCertificates/AddressBook of the current user,
    // which must exist.
    ClsCertStore* OpenOutlookStore();
    // HKEY_LOCAL_MACHINE/Software/Varnock/SystemCertificates, created when missing and ReadOnly
    // is false.
    ClsCertStore* OpenVarnockStore();
    ClsCertStore* CreateMemoryStore();
    ClsCertStore* CreateRegistryStoreX(XString& regRoot, XString& regPath);
    ClsCertStore* OpenRegistryStoreX(XString& regRoot, XString& regPath);
    ClsCertStore* CreateFileStoreX(XString& filename);
    ClsCertStore* OpenFileStoreX(XString& filename);

    void get_VersionX(XString& out);

private:
    template <class Open> ClsCertStore* open(const char* method, Open&& opener);
    ClsCertStore* registryStore(const char* method, XString& regRoot, XString& regPath,
                                bool create);
    ClsCertStore* fileStore(const char* method, XString& filename, bool create);

    bool m_readOnly = true;
};

} // namespace varnock
