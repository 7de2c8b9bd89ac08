/*
 * Runs each public open or create member as one logged call that ends in a new ClsCertStore or
 * null. The members pass their name and a lambda to open, which runs the lambda inside a CallFrame
 * and wraps the store it returns through handOut. Registry and file members first pass through
 * registryStore and fileStore, which trim and check the arguments before CertificateStore is asked
 * for anything. The opening lambdas read m_readOnly when they run, so put_ReadOnly has to come
 * before the open it is meant for.
 */
#include <varnock/crypto/ClsCreateCS.h>

#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/ClsCertStore.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

namespace varnock {

namespace {

// Passed to CallFrame so that the log accumulates over calls, as the header promises; a frame
// built without it starts the log afresh.
constexpr bool kKeepEarlierCalls = true;
constexpr char kVersion[] = "1.0.0";
constexpr char kAddressBookPath[] = "Software/Microsoft/SystemCertificates/AddressBook";

// Takes ownership of the store. Null stays null, so a failed open reaches the caller as null and
// not as a ClsCertStore without a store.
ClsCertStore* handOut(std::unique_ptr<CertificateStore> store)
{
    if (!store) return nullptr;
    return new ClsCertStore(std::move(store));
}

} // namespace

ClsCreateCS::ClsCreateCS() {}

ClsCreateCS::~ClsCreateCS() {}

bool ClsCreateCS::get_ReadOnly()
{
    return m_readOnly;
}

void ClsCreateCS::put_ReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

// The opener runs inside the frame, so what it logs belongs to the named method. The cast gives
// the failure value the same pointer type as the lambda's result, which a bare nullptr would not
// have.
template <class Open> ClsCertStore* ClsCreateCS::open(const char* method, Open&& opener)
{
    CallFrame frame(*this, method, kKeepEarlierCalls);
    return frame.run(static_cast<ClsCertStore*>(nullptr),
                     [&]() -> ClsCertStore* { return handOut(opener()); });
}

ClsCertStore* ClsCreateCS::OpenCurrentUserStore()
{
    return open("OpenCurrentUserStore",
                [&] { return CertificateStore::openCurrentUserSystemStore(m_readOnly, &m_log); });
}

ClsCertStore* ClsCreateCS::OpenLocalSystemStore()
{
    return open("OpenLocalSystemStore",
                [&] { return CertificateStore::openLocalMachineSystemStore(m_readOnly, &m_log); });
}

ClsCertStore* ClsCreateCS::OpenOutlookStore()
{
    return open("OpenOutlookStore", [&] {
        return CertificateStore::openCurrentUserRegistryStore(kAddressBookPath, m_readOnly, &m_log);
    });
}

ClsCertStore* ClsCreateCS::OpenVarnockStore()
{
    return open("OpenVarnockStore",
                [&] { return CertificateStore::openVarnockStore(m_readOnly, &m_log); });
}

ClsCertStore* ClsCreateCS::CreateMemoryStore()
{
    return open("CreateMemoryStore", [&] { return CertificateStore::createMemoryStore(&m_log); });
}

// Trims local buffers, so the caller's strings keep their blanks. The path is checked before the
// hive: with both empty, the log names the path only.
ClsCertStore* ClsCreateCS::registryStore(const char* method, XString& regRoot, XString& regPath,
                                         bool create)
{
    return open(method, [&]() -> std::unique_ptr<CertificateStore> {
        StringBuffer hive(regRoot.getUtf8());
        StringBuffer path(regPath.getUtf8());
        hive.trimWhitespace();
        path.trimWhitespace();
        if (path.getSize() == 0) {
            m_log.logError("No registry path specified");
            return nullptr;
        }
        if (hive.getSize() == 0) {
            m_log.logError("No registry hive specified");
            return nullptr;
        }
        // Past the next check, false can only mean LocalMachine: " localmachine " is trimmed and
        // matches without regard to case, while "HKLM" is refused.
        const bool currentUser = hive.equalsIgnoreCase("CurrentUser");
        if (!currentUser && !hive.equalsIgnoreCase("LocalMachine")) {
            m_log.logError("Registry hive must be 'CurrentUser' or 'LocalMachine'");
            return nullptr;
        }
        const char* p = path.getString();
        // The creating pair takes no read-only flag, so m_readOnly has no effect on it.
        if (create)
            return currentUser ? CertificateStore::openRegistryStoreCurrentUser(p, &m_log)
                               : CertificateStore::openRegistryStore(p, &m_log);
        return currentUser ? CertificateStore::openCurrentUserRegistryStore(p, m_readOnly, &m_log)
                           : CertificateStore::openLocalMachineRegistryStore(p, m_readOnly, &m_log);
    });
}

ClsCertStore* ClsCreateCS::CreateRegistryStoreX(XString& regRoot, XString& regPath)
{
    return registryStore("CreateRegistryStore", regRoot, regPath, true);
}

ClsCertStore* ClsCreateCS::OpenRegistryStoreX(XString& regRoot, XString& regPath)
{
    return registryStore("OpenRegistryStore", regRoot, regPath, false);
}

// A blank name is refused before any file is touched. As with the registry, only the opening
// branch passes m_readOnly on.
ClsCertStore* ClsCreateCS::fileStore(const char* method, XString& filename, bool create)
{
    return open(method, [&]() -> std::unique_ptr<CertificateStore> {
        StringBuffer name(filename.getUtf8());
        name.trimWhitespace();
        if (name.getSize() == 0) {
            m_log.logError("No filename specified");
            return nullptr;
        }
        return create ? CertificateStore::createFileStore(name.getString(), &m_log)
                      : CertificateStore::openFileStore(name.getString(), m_readOnly, &m_log);
    });
}

ClsCertStore* ClsCreateCS::CreateFileStoreX(XString& filename)
{
    return fileStore("CreateFileStore", filename, true);
}

ClsCertStore* ClsCreateCS::OpenFileStoreX(XString& filename)
{
    return fileStore("OpenFileStore", filename, false);
}

void ClsCreateCS::get_VersionX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(kVersion); });
}

} // namespace varnock
