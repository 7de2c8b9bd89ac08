/*
 * Keeps named sets of private keys as directories on disk and turns each request into a chain of
 * checked opens. A call finds the scope's root, opens it with its ownership check, hashes the name
 * to a directory id and opens that directory inside the root; key and name files are then reached
 * through that descriptor. Nothing is remembered between calls, so the disk is the sole record and
 * the environment can move the root from one call to the next. A container must be created before
 * a key can be stored in it. Helpers report 0 or a cryptoerr code, which callers pass on or remap.
 */
#include <varnock/platform/KeyContainerStore.h>

#include <varnock/platform/AtomicFile.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/DataDirectories.h>
#include <varnock/platform/OpenSslLibrary.h>
#include <varnock/platform/OpenSslOwners.h>
#include <varnock/platform/PosixHandles.h>
#include <varnock/platform/StoreOwnership.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnock {

namespace {

constexpr char kNameFile[] = "name";
constexpr char kExchangeFile[] = "exchange.p8";
constexpr char kSignatureFile[] = "signature.p8";
// A SHA-256 digest of 32 bytes, written as two hexadecimal digits each.
constexpr size_t kIdLength = 64;
// Far above any key or name; a larger file is refused rather than read into memory.
constexpr size_t kMaxFileSize = size_t(1) << 20;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirMode = 0700;

const char* scopeVariable()
{
    return "VARNOCK_MACHINE_KEYS_DIR";
}

const char* keyFileName(u32 keySpec)
{
    switch (keySpec) {
    case kKeySpecExchange:
        return kExchangeFile;
    case kKeySpecSignature:
        return kSignatureFile;
    default:
        return nullptr;
    }
}

bool nameIsUsable(const std::string& name)
{
    return !name.empty() && name.find('\0') == std::string::npos;
}

// Folds only A to Z, whatever the locale; other bytes pass unchanged. The result feeds
// containerId, so folding differently would give existing containers new ids and leave their
// directories unfound.
std::string lowerAscii(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool isContainerId(const char* entry)
{
    size_t n = 0;
    for (; entry[n]; ++n) {
        const char c = entry[n];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return n == kIdLength;
}

// The code of a failed open: the store's refusal, what stands for a missing container or key,
// or a failure of the store.
u32 codeOf(int err, u32 missing)
{
    // err can carry this store code in place of an errno, so it is tested first. Below, ELOOP and
    // ENOTDIR are what opening a symbolic link or a non-directory can yield, and both count as
    // missing.
    if (static_cast<u32>(err) == cryptoerr::kUntrustedStore) return cryptoerr::kUntrustedStore;
    return err == ENOENT || err == ENOTDIR || err == ELOOP ? missing : cryptoerr::kStoreFailure;
}

// Opens the scope's root directory, checked to be the caller's (platform/StoreOwnership.h).
u32 openRoot(KeyScope scope, std::string* root, UniqueFd* out)
{
    *root = KeyContainerStore::rootDirectory(scope);
    if (root->empty()) return cryptoerr::kBadKeyset;
    int err = 0;
    out->reset(openTrustedStoreDirectory(*root, true, &err));
    return out->valid() ? 0 : codeOf(err, cryptoerr::kBadKeyset);
}

// Opens a container's directory inside the open root (never through a symbolic link), checked.
u32 openIdDir(int rootFd, const std::string& root, const std::string& id, UniqueFd* out)
{
    int err = 0;
    out->reset(openTrustedStoreFile(rootFd, root, id.c_str(), O_RDONLY | O_DIRECTORY, &err));
    return out->valid() ? 0 : codeOf(err, cryptoerr::kBadKeyset);
}

// The path shared by opening, storing and loading. dirPath is set before the last open, so it
// names the directory even when that open fails.
u32 openContainerDir(KeyScope scope, const std::string& name, UniqueFd* out,
                     std::string* dirPath = nullptr)
{
    if (!nameIsUsable(name)) return cryptoerr::kBadKeysetParam;
    std::string root;
    UniqueFd rootFd;
    if (u32 rc = openRoot(scope, &root, &rootFd)) return rc;
    const std::string id = KeyContainerStore::containerId(name);
    if (dirPath) *dirPath = root + "/" + id;
    return openIdDir(rootFd.get(), root, id, out);
}

u32 readFileAt(int dirFd, const std::string& dirPath, const char* file, std::vector<u8>* out)
{
    int err = 0;
    UniqueFd fd(openTrustedStoreFile(dirFd, dirPath, file, O_RDONLY, &err));
    if (!fd.valid()) return codeOf(err, cryptoerr::kBadKeyset);
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return cryptoerr::kBadKeyset;
    if (static_cast<u64>(st.st_size) > kMaxFileSize) return cryptoerr::kStoreFailure;
    out->assign(static_cast<size_t>(st.st_size), 0);
    size_t got = 0;
    // read may return less than asked, so it repeats until the measured size is reached, and
    // retries after a signal. A file that shrank since fstat ends the loop early, and the resize
    // drops the unfilled zeros.
    while (got < out->size()) {
        ssize_t n = read(fd.get(), out->data() + got, out->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    out->resize(got);
    return 0;
}

// Writes the bytes into a new temporary file of the directory and renames it over the target.
u32 writeFileAt(int dirFd, const char* file, const u8* data, size_t size)
{
    return replaceFileAt(dirFd, file, data, size, kPrivateFileMode) == 0 ? 0
                                                                         : cryptoerr::kStoreFailure;
}

bool isPkcs8PrivateKey(const u8* der, size_t size)
{
    if (der == nullptr || size == 0 || size > kMaxFileSize) return false;
    const unsigned char* p = der;
    const Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(size)));
    // d2i moves p past what it parsed, so this refuses bytes trailing the key. The conversion that
    // follows refuses an algorithm OpenSSL cannot turn into a key.
    const bool whole = info && p == der + size;
    const PkeyPtr key(whole ? EVP_PKCS82PKEY(info.get()) : nullptr);
    // Takes a failed parse off the thread's OpenSSL error queue, where later calls could mistake
    // it for their own.
    ERR_clear_error();
    return key != nullptr;
}

} // namespace

std::string KeyContainerStore::rootDirectory(KeyScope scope)
{
    return scope == KeyScope::Machine ? machineDataDirectory("keys", scopeVariable())
                                      : userDataDirectory("keys");
}

std::string KeyContainerStore::containerId(const std::string& name)
{
    if (!nameIsUsable(name) || !ensureOpenSsl()) return {};
    const std::string folded = lowerAscii(name);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(folded.data(), folded.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned int i = 0; i < length; ++i) {
        id += hex[digest[i] >> 4];
        id += hex[digest[i] & 15];
    }
    return id;
}

u32 KeyContainerStore::openContainer(KeyScope scope, const std::string& name,
                                     std::string* storedName)
{
    UniqueFd dir;
    std::string dirPath;
    if (u32 rc = openContainerDir(scope, name, &dir, &dirPath)) return rc;
    if (storedName) {
        std::vector<u8> bytes;
        // A container whose name file was lost still answers to the name it was opened with.
        const u32 rc = readFileAt(dir.get(), dirPath, kNameFile, &bytes);
        // A refused name file fails the call; another read failure or an empty file falls back to
        // the caller's spelling.
        if (rc == cryptoerr::kUntrustedStore) return rc;
        if (rc == 0 && !bytes.empty())
            storedName->assign(bytes.begin(), bytes.end());
        else
            *storedName = name;
    }
    return 0;
}

u32 KeyContainerStore::createContainer(KeyScope scope, const std::string& name)
{
    if (!nameIsUsable(name)) return cryptoerr::kBadKeysetParam;
    const std::string root = rootDirectory(scope);
    if (root.empty()) return cryptoerr::kStoreFailure;
    if (makePrivateDirectories(root) != 0) return cryptoerr::kStoreFailure;
    // makePrivateDirectories leaves existing levels as they are, so the ownership check has to
    // come from this open. The root was just made, so a missing one now counts as a store failure,
    // not a bad keyset.
    std::string checkedRoot;
    UniqueFd rootFd;
    if (u32 rc = openRoot(scope, &checkedRoot, &rootFd))
        return rc == cryptoerr::kUntrustedStore ? rc : cryptoerr::kStoreFailure;
    const std::string id = containerId(name);
    // mkdirat itself decides who creates the container, with no lookup before it: of two callers
    // racing with the same name, one gets EEXIST. "Keys" and "KEYS" share an id and so collide
    // too.
    if (mkdirat(rootFd.get(), id.c_str(), kPrivateDirMode) != 0)
        return errno == EEXIST ? cryptoerr::kKeysetExists : cryptoerr::kStoreFailure;
    UniqueFd fd;
    if (u32 rc = openIdDir(rootFd.get(), checkedRoot, id, &fd)) return rc;
    return writeFileAt(fd.get(), kNameFile, reinterpret_cast<const u8*>(name.data()), name.size());
}

u32 KeyContainerStore::deleteContainer(KeyScope scope, const std::string& name)
{
    if (!nameIsUsable(name)) return cryptoerr::kBadKeysetParam;
    std::string root;
    UniqueFd rootFd;
    if (u32 rc = openRoot(scope, &root, &rootFd)) return rc;
    const std::string id = containerId(name);
    UniqueFd dir;
    if (u32 rc = openIdDir(rootFd.get(), root, id, &dir)) return rc;
    // fdopendir takes over the descriptor it gets and closedir closes it, while dir is still
    // needed for unlinkat; hence the copy. If fdopendir fails, the copy is still ours to close.
    int scanFd = dup(dir.get());
    if (scanFd < 0) return cryptoerr::kStoreFailure;
    DirStream scan(fdopendir(scanFd));
    if (scan == nullptr) {
        close(scanFd);
        return cryptoerr::kStoreFailure;
    }
    // Names are gathered before removal because POSIX leaves open whether readdir returns entries
    // removed during the scan.
    std::vector<std::string> entries;
    while (struct dirent* e = readdir(scan.get())) {
        const std::string entry = e->d_name;
        if (entry != "." && entry != "..") entries.push_back(entry);
    }
    scan.reset();
    // An entry already gone is fine, as another process may be deleting too. Flag 0 does not
    // remove subdirectories, so one inside ends the call with kStoreFailure and whatever remains
    // stays. The directory itself goes last, since AT_REMOVEDIR needs it empty.
    for (const std::string& entry : entries)
        if (unlinkat(dir.get(), entry.c_str(), 0) != 0 && errno != ENOENT)
            return cryptoerr::kStoreFailure;
    return unlinkat(rootFd.get(), id.c_str(), AT_REMOVEDIR) == 0 ? 0 : cryptoerr::kStoreFailure;
}

u32 KeyContainerStore::listContainers(KeyScope scope, std::vector<std::string>* names)
{
    names->clear();
    std::string root;
    UniqueFd rootFd;
    if (u32 rc = openRoot(scope, &root, &rootFd)) return rc == cryptoerr::kBadKeyset ? 0 : rc;
    const int scanFd = dup(rootFd.get());
    if (scanFd < 0) return cryptoerr::kStoreFailure;
    DirStream scan(fdopendir(scanFd));
    if (scan == nullptr) {
        close(scanFd);
        return cryptoerr::kStoreFailure;
    }
    // The ids are copied out because d_name belongs to the stream, which is closed before the
    // containers are opened.
    std::vector<std::string> ids;
    while (struct dirent* e = readdir(scan.get()))
        if (isContainerId(e->d_name)) ids.push_back(e->d_name);
    scan.reset();
    for (const std::string& id : ids) {
        // A container that is not the caller's own is not listed.
        UniqueFd dir;
        if (openIdDir(rootFd.get(), root, id, &dir) != 0) continue;
        std::vector<u8> bytes;
        if (readFileAt(dir.get(), root + "/" + id, kNameFile, &bytes) != 0) continue;
        std::string name(bytes.begin(), bytes.end());
        // A directory whose name file does not hash to it was not made here: skip it.
        if (containerId(name) == id) names->push_back(name);
    }
    std::sort(names->begin(), names->end());
    return 0;
}

u32 KeyContainerStore::storePrivateKey(KeyScope scope, const std::string& name, u32 keySpec,
                                       const u8* pkcs8Der, size_t size)
{
    const char* file = keyFileName(keySpec);
    // The key is checked before the store is touched, and ensureOpenSsl runs before the parse that
    // depends on it. The container is not created here, so a missing one gives kBadKeyset.
    if (file == nullptr || !ensureOpenSsl() || !isPkcs8PrivateKey(pkcs8Der, size))
        return cryptoerr::kBadKeysetParam;
    UniqueFd dir;
    if (u32 rc = openContainerDir(scope, name, &dir)) return rc;
    return writeFileAt(dir.get(), file, pkcs8Der, size);
}

u32 KeyContainerStore::loadPrivateKey(KeyScope scope, const std::string& name, u32 keySpec,
                                      std::vector<u8>* pkcs8Der)
{
    // Every failure below returns before readFileAt fills the vector, so the caller then gets an
    // empty one.
    pkcs8Der->clear();
    const char* file = keyFileName(keySpec);
    if (file == nullptr) return cryptoerr::kBadKeysetParam;
    UniqueFd dir;
    std::string dirPath;
    if (u32 rc = openContainerDir(scope, name, &dir, &dirPath)) return rc;
    return readFileAt(dir.get(), dirPath, file, pkcs8Der);
}

void KeyContainerStore::wipeKeyBytes(std::vector<u8>& bytes)
{
    // Wiping has to come before clear, after which the size is 0 and nothing would be overwritten.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace varnock
