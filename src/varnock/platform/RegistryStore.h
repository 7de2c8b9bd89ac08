#pragma once
// A registry of keys and values kept in files, standing where a Windows program had the system
// registry.
//
// Location: the root directory is $VARNOCK_REGISTRY_DIR, else $XDG_CONFIG_HOME/varnock/registry,
// else $HOME/.config/varnock/registry, read each time a predefined root key is opened. Under it
// the predefined roots are the directories HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE, HKEY_USERS and HKEY_CURRENT_CONFIG.
//
// Keys: one directory per key, nested as the keys are. A sub-key path separates its levels with
// '\'; empty levels are skipped. A level named "." or "..", or one whose stored name would not
// fit a file name, is refused (EINVAL, ENAMETOOLONG), so no key path leaves the root. Key names
// are matched without regard to ASCII letter case and stored with the letters first written. On
// disk a key name is written with every '%', '/' and control byte as "%XX" (two upper-case hex
// digits), so any byte but NUL and '\' may appear in a key name, and no key's directory can be
// mistaken for the values file. Key directories are real directories, never symbolic links, and
// are created with mode 0700.
//
// Values: all values of a key live in the file "%values" inside its directory, mode 0600,
// replaced as a whole (written to a new temporary file in the same directory, flushed, then
// renamed over the old one) under an exclusive lock on the key's directory, so readers see either
// the old or the new set and concurrent writers do not lose each other's changes. Value names
// (empty for the default value) are matched without regard to ASCII case and stored as first
// written. Layout of the file, every number little-endian:
//     magic      8 bytes  "VNREG01\n"
//     then for each value, in the order first written:
//     nameLen    u32      length of the name in bytes
//     name       nameLen bytes, any values
//     type       u32      value type (kRegSz, kRegBinary, ...)
//     dataLen    u32      length of the data in bytes
//     data       dataLen bytes, any values
// The file ends exactly after the last value; anything else makes it corrupt (EBADMSG). A
// corrupt file is never overwritten: writes to that key fail until it is repaired or removed.
//
// Ownership: the registry holds certificate stores the caller trusts, so the root directory, every
// key directory and every values file must belong to the caller or to root and be writable by
// their owner only (platform/StoreOwnership.h). The root is checked whenever a predefined root
// key is used, a key directory whenever a key is opened, created or used, a values file on the
// descriptor it is read through; anything else fails with kUntrustedStore (platform/
// CryptoErrors.h), whose last-error text names the path and its owner.
//
// Handles: a key handle stands for an open key until closeKey. The predefined roots are fixed
// handles that never need closing. Every function returns 0 on success or an errno-style code:
// ENOENT (no such key or value), EACCES (the handle lacks the access right), EBADF (not an open
// handle), EINVAL (bad name), EBADMSG (corrupt values file), kUntrustedStore (see above), or what
// the file system reported.
// Safe to use from several threads.

#include <varnock/platform/Types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnock {

// A key handle; 0 stands for no key.
using RegKey = std::uintptr_t;

// The predefined root keys.
constexpr RegKey kRegClassesRoot = 0x80000000u;
constexpr RegKey kRegCurrentUser = 0x80000001u;
constexpr RegKey kRegLocalMachine = 0x80000002u;
constexpr RegKey kRegUsers = 0x80000003u;
constexpr RegKey kRegCurrentConfig = 0x80000005u;

// Access rights a key is opened with.
constexpr u32 kKeyQueryValue = 0x0001;
constexpr u32 kKeySetValue = 0x0002;
constexpr u32 kKeyCreateSubKey = 0x0004;
constexpr u32 kKeyEnumerateSubKeys = 0x0008;
constexpr u32 kKeyRead = 0x20019;
constexpr u32 kKeyWrite = 0x20006;
constexpr u32 kKeyAllAccess = 0xF003F;

// Value types.
constexpr u32 kRegNone = 0;
constexpr u32 kRegSz = 1;
constexpr u32 kRegExpandSz = 2;
constexpr u32 kRegBinary = 3;
constexpr u32 kRegDword = 4;
constexpr u32 kRegMultiSz = 7;

class RegistryStore {
public:
    // The directory holding the predefined roots, from the environment (see above); empty when
    // neither variable nor HOME is set.
    static std::string rootDirectory();

    // True for the predefined root handles.
    static bool isPredefinedRoot(RegKey key);

    // Opens the existing key subKey ('\'-separated, null or empty for parent itself) under an
    // open key with the given access.
    static int openKey(RegKey parent, const char* subKey, u32 access, RegKey* out);
    // Opens the key, creating every missing level (and the root directories). *created, when
    // given, tells whether the last level was new.
    static int createKey(RegKey parent, const char* subKey, u32 access, RegKey* out,
                         bool* created = nullptr);
    // Closes a handle; a predefined root is left open and gives 0.
    static int closeKey(RegKey key);
    // The access rights the handle was opened with.
    static int keyAccess(RegKey key, u32* access);

    // Sets a value (null or "" names the default value); needs kKeySetValue.
    static int setValue(RegKey key, const char* name, u32 type, const void* data, u32 size);
    // Reads a value's type and data; needs kKeyQueryValue.
    static int queryValue(RegKey key, const char* name, u32* type, std::vector<u8>* data);
    // Removes a value; needs kKeySetValue.
    static int deleteValue(RegKey key, const char* name);
    // The value names, in the order first written; needs kKeyQueryValue.
    static int listValueNames(RegKey key, std::vector<std::string>* names);
    // The names of the direct sub-keys, sorted by their stored bytes; needs kKeyEnumerateSubKeys.
    static int listSubKeys(RegKey key, std::vector<std::string>* names);
    // Deletes the key subKey under parent with its values; a key that still has sub-keys is
    // refused (ENOTEMPTY). A predefined root cannot be deleted.
    static int deleteKey(RegKey parent, const char* subKey);
};

} // namespace varnock
