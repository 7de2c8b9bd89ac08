#pragma once
// The key containers of the provider services: named sets of private keys of one user or of the
// machine, kept on disk where a Windows program had the system's protected key store.
//
// Location: the user scope lives in $XDG_DATA_HOME/varnock/keys (else
// $HOME/.local/share/varnock/keys), the machine scope in $VARNOCK_MACHINE_KEYS_DIR (else
// /var/lib/varnock/keys); both are read on every call (platform/DataDirectories.h).
//
// Layout under a scope's root:
//     <id>/                 one directory per container, mode 0700
//     <id>/name             the container name as first written, mode 0600
//     <id>/exchange.p8      the key-exchange key (key spec 1), PKCS#8 PrivateKeyInfo DER, 0600
//     <id>/signature.p8     the signature key (key spec 2), the same form
// <id> is the lower-case hexadecimal SHA-256 of the name with its ASCII letters lower-cased, so a
// name matches without regard to case and no byte of a name ever reaches a path: "", ".", "..",
// separators and control bytes are all just names (an empty name or one holding NUL is refused).
// Files are written whole into a new temporary file of the container's directory (O_EXCL,
// O_NOFOLLOW, mode 0600), flushed and renamed into place, so a reader sees the old or the new key.
// Directories and files that are symbolic links are never followed: a container whose directory
// is a link does not exist. Key bytes are never logged; buffers that held them are wiped.
//
// Ownership: the root, every container directory and every file must belong to the caller or to
// root and be writable by their owner only (platform/StoreOwnership.h), checked on the open
// descriptor before anything is read or written; otherwise the call fails with kUntrustedStore
// and the last error's text names the path and its owner. Listing skips containers that fail
// the check.
//
// Every function returns 0 or a code of platform/CryptoErrors.h: kBadKeyset (no such container
// or key), kKeysetExists, kBadKeysetParam (a name that cannot name a container, a bad key spec),
// kUntrustedStore, kStoreFailure (the file system refused). Safe to call from several threads and
// processes.

#include <varnock/platform/Types.h>

#include <string>
#include <vector>

namespace varnock {

enum class KeyScope { User, Machine };

constexpr u32 kKeySpecExchange = 1;
constexpr u32 kKeySpecSignature = 2;

class KeyContainerStore {
public:
    // The root directory of a scope; empty when the environment gives none.
    static std::string rootDirectory(KeyScope scope);

    // Whether the container exists; *storedName (when given) receives its name as first written.
    static u32 openContainer(KeyScope scope, const std::string& name, std::string* storedName);
    // Creates an empty container (and the scope's root when missing); kKeysetExists when a
    // container of that name (in any letter case) is there.
    static u32 createContainer(KeyScope scope, const std::string& name);
    // Removes a container with its keys.
    static u32 deleteContainer(KeyScope scope, const std::string& name);
    // The names of the containers of a scope, sorted by their bytes; an absent root is an empty
    // list.
    static u32 listContainers(KeyScope scope, std::vector<std::string>* names);

    // Stores a private key (PKCS#8 PrivateKeyInfo DER, checked to parse as one) under the key
    // spec, replacing a key that was there.
    static u32 storePrivateKey(KeyScope scope, const std::string& name, u32 keySpec,
                               const u8* pkcs8Der, size_t size);
    // Reads the key stored under the key spec; kBadKeyset when the container or the key is
    // missing. The caller wipes *pkcs8Der after use (wipeKeyBytes).
    static u32 loadPrivateKey(KeyScope scope, const std::string& name, u32 keySpec,
                              std::vector<u8>* pkcs8Der);

    // Overwrites the bytes with zeros in a way the compiler keeps, then empties the vector.
    static void wipeKeyBytes(std::vector<u8>& bytes);

    // The directory name of a container name (exposed for tests and the fuzz target); empty for
    // a name that is refused.
    static std::string containerId(const std::string& name);
};

} // namespace varnock
