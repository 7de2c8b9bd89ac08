#pragma once
// Opening and creating registry keys by '/'-separated paths under a root key, the maker's company
// and product keys under HKEY_LOCAL_MACHINE/Software, and reading and writing string values.
// Keys are handles of the registry store (platform/RegistryStore.h); a key returned here belongs
// to the caller, who closes it with closeKey. 0 stands for no key.

#include <varnock/platform/RegistryStore.h>
#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;
class StringBuffer;

class VN_Registry {
public:
    // Keys are opened with all access rights unless a call says otherwise.
    VN_Registry();
    virtual ~VN_Registry();
    VN_Registry(const VN_Registry&) = delete;
    VN_Registry& operator=(const VN_Registry&) = delete;

    // Closes the key unless it is 0 or a predefined root.
    static void closeKey(RegKey key);

    // Opens each non-empty '/'-separated level of path under root in turn, with read access
    // when readOnly, else with the object's access rights; 0 when a level is missing or the path
    // has no levels. Only the keys opened on the way are closed, never root.
    RegKey openKeyPath(RegKey root, const char* path, bool readOnly, LogBase* log);
    RegKey openLocalMachineKey(const char* path, bool readOnly, LogBase* log);
    RegKey openCurrentUserKey(const char* path, bool readOnly, LogBase* log);

    // As openKeyPath, creating the levels that are missing.
    RegKey openOrCreateKeyPath(RegKey root, const char* path, LogBase* log);
    RegKey openOrCreateLocalMachineKey(const char* path, LogBase* log);
    RegKey openOrCreateCurrentUserKey(const char* path, LogBase* log);

    // Opens the sub-key name of parent with the object's access rights.
    RegKey openSubKey(RegKey parent, const char* name, LogBase* log);
    // Opens the sub-key, or creates it with read and write access.
    RegKey openOrCreateSubKey(RegKey parent, const char* name, LogBase* log);

    // HKEY_LOCAL_MACHINE/Software/company, logged when it cannot be opened.
    RegKey openCompanyKey(const char* company, LogBase* log);
    // The company key, created when missing.
    RegKey openOrCreateCompanyKey(const char* company, LogBase* log);
    // HKEY_LOCAL_MACHINE/Software/company/product, opened or created; logged when it fails.
    RegKey openOrCreateProductKey(const char* company, const char* product, LogBase* log);

    // Stores text with its terminating NUL as a string value; 0 on success, -1 on failure.
    static int setStringValue(RegKey key, const char* valueName, const char* text);
    // The value's bytes, whatever its type, in a new block the caller frees with free() (a NUL
    // follows the bytes); *size, when given, receives their number. Null for a value of size 0
    // or one that cannot be read, which a given log explains.
    static u8* queryValue(RegKey key, const char* valueName, LogBase* log, u32* size = nullptr);
    // Appends the text of value valueName of the product key (up to its NUL, never past its
    // size) to out; the key levels are opened for query, or created when missing. False, with
    // log entries and out unchanged, when the key or value cannot be had.
    bool readProductString(const char* company, const char* product, const char* valueName,
                           StringBuffer& out, LogBase* log);

    u32 getAccessMask() const { return m_accessMask; }

private:
    RegKey walkKeyPath(RegKey root, const char* path, bool create, u32 access);

    u32 m_accessMask;
};

} // namespace varnock
