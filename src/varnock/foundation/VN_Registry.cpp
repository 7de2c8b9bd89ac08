#include <varnock/foundation/VN_Registry.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MallocBlock.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/LastError.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace varnock {

namespace {

constexpr u32 kReadWrite = kKeyRead | kKeyWrite; // 0x2001F
constexpr const char* kSoftware = "Software";

// The non-empty '/'-separated levels of a path.
std::vector<std::string> splitLevels(const char* path)
{
    std::vector<std::string> levels;
    std::string level;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (!level.empty()) levels.push_back(level);
            level.clear();
            if (*p == '\0') break;
        } else {
            level += *p;
        }
    }
    return levels;
}

// Restores the object's access rights when a call that narrowed them ends.
class AccessMaskScope {
public:
    AccessMaskScope(u32& mask, u32 narrowed) : m_mask(mask), m_saved(mask) { mask = narrowed; }
    ~AccessMaskScope() { m_mask = m_saved; }
    AccessMaskScope(const AccessMaskScope&) = delete;
    AccessMaskScope& operator=(const AccessMaskScope&) = delete;

private:
    u32& m_mask;
    u32 m_saved;
};

} // namespace

VN_Registry::VN_Registry() : m_accessMask(kKeyAllAccess) {}

VN_Registry::~VN_Registry() {}

void VN_Registry::closeKey(RegKey key)
{
    if (key != 0 && !RegistryStore::isPredefinedRoot(key)) RegistryStore::closeKey(key);
}

RegKey VN_Registry::walkKeyPath(RegKey root, const char* path, bool create, u32 access)
{
    if (path == nullptr || root == 0) return 0;
    std::vector<std::string> levels = splitLevels(path);
    if (levels.empty()) return 0;
    RegKey current = root;
    for (const std::string& level : levels) {
        RegKey next = 0;
        int rc = RegistryStore::openKey(current, level.c_str(), access, &next);
        if (rc != 0 && create)
            rc = RegistryStore::createKey(current, level.c_str(), kReadWrite, &next);
        // The caller's root stays open; keys opened on the way are closed behind us.
        if (current != root) closeKey(current);
        if (rc != 0) return 0;
        current = next;
    }
    return current;
}

RegKey VN_Registry::openKeyPath(RegKey root, const char* path, bool readOnly, LogBase*)
{
    return walkKeyPath(root, path, false, readOnly ? kKeyRead : m_accessMask);
}

RegKey VN_Registry::openLocalMachineKey(const char* path, bool readOnly, LogBase* log)
{
    return openKeyPath(kRegLocalMachine, path, readOnly, log);
}

RegKey VN_Registry::openCurrentUserKey(const char* path, bool readOnly, LogBase* log)
{
    return openKeyPath(kRegCurrentUser, path, readOnly, log);
}

RegKey VN_Registry::openOrCreateKeyPath(RegKey root, const char* path, LogBase* log)
{
    RegKey key = openKeyPath(root, path, false, log);
    if (key != 0) return key;
    return walkKeyPath(root, path, true, m_accessMask);
}

RegKey VN_Registry::openOrCreateLocalMachineKey(const char* path, LogBase* log)
{
    return openOrCreateKeyPath(kRegLocalMachine, path, log);
}

RegKey VN_Registry::openOrCreateCurrentUserKey(const char* path, LogBase* log)
{
    return openOrCreateKeyPath(kRegCurrentUser, path, log);
}

RegKey VN_Registry::openSubKey(RegKey parent, const char* name, LogBase*)
{
    RegKey key = 0;
    if (parent == 0 || name == nullptr) return 0;
    return RegistryStore::openKey(parent, name, m_accessMask, &key) == 0 ? key : 0;
}

RegKey VN_Registry::openOrCreateSubKey(RegKey parent, const char* name, LogBase* log)
{
    RegKey key = openSubKey(parent, name, log);
    if (key != 0 || parent == 0 || name == nullptr) return key;
    return RegistryStore::createKey(parent, name, kReadWrite, &key) == 0 ? key : 0;
}

RegKey VN_Registry::openCompanyKey(const char* company, LogBase* log)
{
    RegKey software = openSubKey(kRegLocalMachine, kSoftware, log);
    if (software == 0) {
        if (log) log->logError("Failed to open HKEY_LOCAL_MACHINE/Software");
        return 0;
    }
    RegKey key = openSubKey(software, company, log);
    closeKey(software);
    if (key == 0 && log) {
        log->logError("Failed to open company key");
        log->logData("companyName", company);
    }
    return key;
}

RegKey VN_Registry::openOrCreateCompanyKey(const char* company, LogBase* log)
{
    RegKey key = openCompanyKey(company, log);
    if (key != 0) return key;
    // The Software key is always present on the system this mirrors; a fresh store gets one.
    RegKey software = openOrCreateSubKey(kRegLocalMachine, kSoftware, nullptr);
    if (software == 0) return 0;
    if (company == nullptr || RegistryStore::createKey(software, company, kReadWrite, &key) != 0)
        key = 0;
    closeKey(software);
    return key;
}

RegKey VN_Registry::openOrCreateProductKey(const char* company, const char* product, LogBase* log)
{
    RegKey companyKey = openOrCreateCompanyKey(company, log);
    if (companyKey == 0) {
        if (log) log->logError("Failed to open or create Varnock company registry key");
        return 0;
    }
    RegKey key = openOrCreateSubKey(companyKey, product, log);
    closeKey(companyKey);
    if (key == 0 && log) {
        log->logError("Failed to open or create Varnock product registry key");
        log->logData("product", product);
    }
    return key;
}

int VN_Registry::setStringValue(RegKey key, const char* valueName, const char* text)
{
    if (text == nullptr) text = "";
    size_t n = std::strlen(text) + 1;
    if (n > 0xFFFFFFFFu) return -1;
    int rc = RegistryStore::setValue(key, valueName, kRegSz, text, static_cast<u32>(n));
    return rc == 0 ? 0 : -1;
}

u8* VN_Registry::queryValue(RegKey key, const char* valueName, LogBase* log, u32* size)
{
    if (size) *size = 0;
    std::vector<u8> data;
    int rc = RegistryStore::queryValue(key, valueName, nullptr, &data);
    if (rc != 0) {
        if (log) {
            log->logData("RegistryQueryError", lastErrorText(rc).c_str());
            log->logData("ValueName", valueName);
        }
        return nullptr;
    }
    if (data.empty()) return nullptr;
    u8* block = static_cast<u8*>(std::malloc(data.size() + 1));
    if (block == nullptr) return nullptr;
    std::memcpy(block, data.data(), data.size());
    block[data.size()] = 0;
    if (size) *size = static_cast<u32>(data.size());
    return block;
}

bool VN_Registry::readProductString(const char* company, const char* product, const char* valueName,
                                    StringBuffer& out, LogBase* log)
{
    MallocBlock<u8[]> value;
    u32 size = 0;
    {
        AccessMaskScope narrowed(m_accessMask, kKeyQueryValue);
        RegKey key = openOrCreateProductKey(company, product, log);
        if (key == 0) return false;
        value.reset(queryValue(key, valueName, log, &size));
        closeKey(key);
    }
    if (value == nullptr) return false;
    const void* nul = std::memchr(value.get(), 0, size);
    size_t textLength = nul ? static_cast<const u8*>(nul) - value.get() : size;
    out.appendN(value.get(), static_cast<int>(textLength));
    return true;
}

} // namespace varnock
