/*
 * Opens, reads and changes certificate stores held in memory, in checked directories, in the
 * registry or in single files. The open functions validate a name or path, load the store once so
 * that failures show at opening, and hand out a handle around a shared back end. Reads go through
 * the back end's load; changes are passed as a callback to its update, which runs it on a list of
 * entries and keeps the list when the callback reports a change. System and registry stores are
 * written within update, while a file store changes in memory and reaches disk through save. Inner
 * functions pass codes with 0 as success, and the public methods turn the others into the thread's
 * last error.
 */
#include <varnock/platform/CertStoreHandle.h>

#include <varnock/platform/AtomicFile.h>
#include <varnock/platform/CertInfo.h>
#include <varnock/platform/CertStoreFormat.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/DataDirectories.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/OpenSslLibrary.h>
#include <varnock/platform/OpenSslOwners.h>
#include <varnock/platform/PosixHandles.h>
#include <varnock/platform/StoreOwnership.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace varnock {

namespace {

constexpr char kSystemStoreFile[] = "certificates";
constexpr char kRegistryCertificatesKey[] = "Certificates";
constexpr char kMachineStoresVariable[] = "VARNOCK_MACHINE_STORES_DIR";
// The limit is inclusive: a name of 64 bytes is accepted, one of 65 is refused.
constexpr size_t kMaxStoreNameLength = 64;
// Used for system store files and for store files that do not exist yet; a file store saved over
// an existing file keeps that file's permission bits.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirMode = 0700;

using Certs = std::vector<CertContextRef>;
// A change to a store's content: returns 0 or an error code, sets *changed when the content must
// be written back (also together with an error code: a refused add may still complete the
// properties of the entry that is present).
using Change = std::function<u32(Certs&, bool* changed)>;

// Zero means success to the callers, so a failure that left errno at 0 is reported as EIO rather
// than passing for success.
u32 errnoCode(int err)
{
    return static_cast<u32>(err ? err : EIO);
}

// Returns false whatever the code, so that public methods can end in `rc == 0 || fail(rc)`: true
// on success, otherwise false with the last error set.
bool fail(u32 code)
{
    setLastError(static_cast<int>(code));
    return false;
}

// ---- identity and properties

s64 notBeforeOf(const CertContext& cert)
{
    // An unreadable validity counts as time 0, so such an entry gives way to a certificate with a
    // positive not-before time, and two unreadable ones count as equally old.
    s64 from = 0, to = 0;
    return certValidity(cert, &from, &to) ? from : 0;
}

// Compares issuer and serial number only, not the encoding, so certificates with different bytes
// can be the same entry. Adding and removing both rely on this one test.
bool sameEntry(const CertContext& a, const CertContext& b)
{
    return X509_issuer_and_serial_cmp(a.native(), b.native()) == 0;
}

// Copies to `to` every property of `from` that `to` lacks; true when one was copied.
bool completeProperties(CertContext& to, const CertContext& from)
{
    bool copied = false;
    KeyProviderInfo info;
    // The key provider link is read and set through its own pair of calls, so it is handled apart
    // from the numbered properties below. A link already on the target is kept.
    if (!to.getKeyProviderInfo(nullptr) && from.getKeyProviderInfo(&info)) {
        to.setKeyProviderInfo(&info);
        copied = true;
    }
    for (u32 id : from.propertyIds()) {
        std::vector<u8> value;
        // A property the target already has wins, even when the values differ.
        if (to.getProperty(id, nullptr) || !from.getProperty(id, &value)) continue;
        // data() of an empty vector may be null. Passing the address of a static byte with length
        // 0 hands over an empty value with a pointer that is not null.
        static const u8 kEmpty = 0;
        to.setProperty(id, value.empty() ? &kEmpty : value.data(), value.size());
        copied = true;
    }
    return copied;
}

// Puts a copy of the certificate into the list by the add-newer rule. With an entry whose
// not-before is 1000, a certificate from 1000 or 900 gives kExists, while one from 2000 takes the
// entry's place. *changed is only ever set to true, never reset, so one flag can collect the
// result of several calls, as addAll does.
u32 addNewer(Certs& certs, const CertContext& cert, bool* changed)
{
    // Copied before the search, so a certificate that cannot be copied gives kBadEncoding with the
    // list untouched, even if its entry is present.
    CertContextRef copy(cert.copyWithProperties());
    if (!copy) return cryptoerr::kBadEncoding;
    for (CertContextRef& present : certs) {
        if (!present || !sameEntry(*present.get(), cert)) continue;
        if (notBeforeOf(*present.get()) >= notBeforeOf(cert)) {
            // Entries already handed out keep the properties they had; the store's entry is a
            // fresh copy with the missing ones added.
            CertContextRef completed(present.get()->copyWithProperties());
            // If the copy fails or nothing was missing, the entry stays as it is and no write is
            // requested; the answer is kExists in either case.
            if (completed && completeProperties(*completed.get(), cert)) {
                present = completed;
                *changed = true;
            }
            return cryptoerr::kExists;
        }
        // The new certificate's own properties take precedence; the old entry only fills the gaps
        // before it is dropped.
        completeProperties(*copy.get(), *present.get());
        // Assigned in place, so the replacement keeps the old entry's position in store order.
        present = copy;
        *changed = true;
        return 0;
    }
    certs.push_back(copy);
    *changed = true;
    return 0;
}

// Removes at most one entry, the first that matches. The certificate passed in need not be the
// stored object or have the same bytes.
u32 removeEntry(Certs& certs, const CertContext& cert, bool* changed)
{
    for (auto it = certs.begin(); it != certs.end(); ++it) {
        if (*it && sameEntry(*it->get(), cert)) {
            // erase invalidates the iterator, so the loop has to be left at once.
            certs.erase(it);
            *changed = true;
            return 0;
        }
    }
    return cryptoerr::kNotFound;
}

// ---- files

u32 readStoreFile(int fd, Certs* out)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return errnoCode(errno);
    if (!S_ISREG(st.st_mode)) return errnoCode(EISDIR);
    // Tested before the buffer is allocated, so an oversized file costs no memory. The cast is to
    // an unsigned type to match the limit.
    if (static_cast<u64>(st.st_size) > kMaxCertStoreFileSize) return cryptoerr::kBadEncoding;
    std::vector<u8> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read may return fewer bytes than asked for, so it is repeated until the size seen by fstat
    // is reached. Bytes appended after the fstat are not read.
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoCode(errno);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    // If the file shrank while being read, got is below the allocated size; without the cut, the
    // zero-filled rest of the buffer would be decoded as content.
    bytes.resize(got);
    return decodeCertStore(bytes.data(), bytes.size(), out) ? 0 : cryptoerr::kBadEncoding;
}

// Reads the store file at path, checked to be the caller's (platform/StoreOwnership.h); a
// missing file is an empty store when missingIsEmpty. Non-blocking, so a FIFO in the file's place
// is refused as not a regular file instead of waiting for a writer.
u32 readStorePath(const std::string& path, bool missingIsEmpty, Certs* out)
{
    out->clear();
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT && missingIsEmpty ? 0 : errnoCode(errno);
    // The check runs on the open descriptor, and the same descriptor is read afterwards, so a file
    // swapped in at the path between the two steps has no effect. The check leaves its reason in
    // the last error, which is passed on as the code.
    if (!trustedStoreEntry(fd.get(), path)) return errnoCode(getLastError());
    return readStoreFile(fd.get(), out);
}

// Reads the store file name inside the open store directory dirFd (dirPath), checked; a missing
// file is an empty store.
u32 readStoreAt(int dirFd, const std::string& dirPath, const char* name, Certs* out)
{
    out->clear();
    int err = 0;
    UniqueFd fd(openTrustedStoreFile(dirFd, dirPath, name, O_RDONLY | O_NONBLOCK, &err));
    if (!fd.valid()) return err == ENOENT ? 0 : errnoCode(err);
    return readStoreFile(fd.get(), out);
}

// Encodes the whole list and replaces the named file in the directory behind dirFd. Callers hold
// the DirectoryLock of that directory, and its descriptor is the one they pass.
u32 writeStore(int dirFd, const char* name, const Certs& certs, mode_t mode)
{
    std::vector<u8> bytes;
    encodeCertStore(certs, &bytes);
    const int rc = replaceFileAt(dirFd, name, bytes.data(), bytes.size(), mode);
    return rc ? errnoCode(rc) : 0;
}

// ---- names from applications

bool usableStoreName(const std::string& name)
{
    // Refusing a leading dot rules out "." and "..", and the character set below has no path
    // separator, so an accepted name is exactly one directory level.
    if (name.empty() || name.size() > kMaxStoreNameLength || name[0] == '.') return false;
    for (char c : name) {
        // Explicit ranges instead of isalnum, whose answer depends on the locale and which must
        // not be given a negative char.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Changes only a to z, by the fixed distance of 32 in ASCII ('m' is 109, 'M' is 77), so the
// directory name does not vary with the locale.
std::string upperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The registry key path ('\' between levels) of an application's path; false when a level is
// "." or ".." or there is no level at all.
bool registryKeyPath(const std::string& path, std::string* out)
{
    out->clear();
    size_t start = 0;
    // Empty levels are dropped, so "/A//B\" gives "A\B". The bound is <= because a trailing
    // separator leaves start equal to size(), where substr still yields an empty string; the next
    // step goes past the end and stops the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        const std::string level = path.substr(start, end - start);
        if (level == "." || level == "..") return false;
        if (!level.empty()) {
            if (!out->empty()) *out += '\\';
            *out += level;
        }
        start = end + 1;
    }
    return !out->empty();
}

} // namespace

// ---- back ends

class CertStoreHandle::Backend {
public:
    // The contract of a back end: load fills the list with the present certificates; update runs a
    // Change on them and keeps the result if it reports one, even when it also returns an error;
    // save matters only where update does not store durably, hence the default that succeeds.
    virtual ~Backend() {}
    virtual CertStoreBackend kind() const = 0;
    virtual u32 load(Certs* out) = 0;
    virtual u32 update(const Change& change) = 0;
    virtual u32 save() { return 0; }
};

namespace {

// Certificates held in memory, shared by the handles of one store.
class MemoryBackend : public CertStoreHandle::Backend {
public:
    explicit MemoryBackend(CertStoreBackend kind = CertStoreBackend::Memory) : m_kind(kind) {}
    CertStoreBackend kind() const override { return m_kind; }
    u32 load(Certs* out) override
    {
        // Copies the list of references under the lock, so the caller can walk its copy while
        // another thread changes the store.
        std::lock_guard<std::mutex> lock(m_mutex);
        *out = m_certs;
        return 0;
    }
    u32 update(const Change& change) override
    {
        // Held while the callback runs. The mutex is not recursive, so a Change must not call back
        // into the same store.
        std::lock_guard<std::mutex> lock(m_mutex);
        // The change works on a copy, so a callback that fails or throws halfway leaves the
        // store's list as it was, unless it reported a change.
        Certs next = m_certs;
        bool changed = false;
        const u32 rc = change(next, &changed);
        if (changed) m_certs.swap(next);
        return rc;
    }
    // Sets the content without a Change; openFile uses it to hand over what it read, before a
    // handle exists that could share the back end.
    void replaceAll(Certs certs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_certs.swap(certs);
    }

private:
    CertStoreBackend m_kind;
    std::mutex m_mutex;
    Certs m_certs;
};

// A file store: the file's certificates in memory, written back by save.
class FileBackend : public MemoryBackend {
public:
    FileBackend(std::string dir, std::string name)
        : MemoryBackend(CertStoreBackend::File), m_dir(std::move(dir)), m_name(std::move(name))
    {
    }
    u32 save() override
    {
        // A snapshot taken before the directory lock, so the list's mutex is not held during file
        // work. Changes made after this point wait for the next save. The file's present content
        // is not read or merged; the snapshot replaces it.
        Certs certs;
        load(&certs);
        DirectoryLock lock(m_dir);
        if (lock.error()) return errnoCode(lock.error());
        // The file replaced must be the caller's own: its permission bits go to the new file.
        mode_t mode = kPrivateFileMode;
        int err = 0;
        // O_PATH is enough for the checks and fstat and needs no read permission on the file. A
        // missing file is fine and is created with the private mode; any other failure ends the
        // save before anything is written.
        UniqueFd present(openTrustedStoreFile(lock.fd(), m_dir, m_name.c_str(), O_PATH, &err));
        if (!present.valid() && err != ENOENT) return errnoCode(err);
        struct stat st;
        // Only the nine permission bits are carried over: a file with mode 0640 is replaced by one
        // with 0640, while set-id and sticky bits are dropped.
        if (present.valid() && fstat(present.get(), &st) == 0 && S_ISREG(st.st_mode))
            mode = st.st_mode & 0777;
        return writeStore(lock.fd(), m_name.c_str(), certs, mode);
    }

private:
    std::string m_dir;
    std::string m_name;
};

// What a system store's file held when it was last read, so that a file that did not change is
// not parsed again (every certificate built checks its chain against the ROOT and CA stores).
struct CachedStore {
    // The first four fields identify the state of the file that certs was parsed from; all of them
    // must match for the entry to be used.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};
    Certs certs;
};

// Guards the map returned by storeCache. Both accessors keep their object in a function-local
// static, which is built on first use and so does not depend on the initialisation order of other
// globals.
std::mutex& cacheMutex()
{
    static std::mutex m;
    return m;
}

// Keyed by the full path of the store file and shared by all system stores of the process. Hold
// cacheMutex for as long as the map or an iterator into it is in use.
std::map<std::string, CachedStore>& storeCache()
{
    static std::map<std::string, CachedStore> cache;
    return cache;
}

// A store replaced by renaming a new file into place normally shows as another inode; size and the
// nanosecond modification time also catch a file rewritten in place.
bool sameFile(const CachedStore& c, const struct stat& st)
{
    return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
           c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// A system store: the file "certificates" in the store's directory under the scope's root, every
// level checked to be the caller's before it is read or written (platform/StoreOwnership.h).
class SystemBackend : public CertStoreHandle::Backend {
public:
    SystemBackend(std::string root, std::string name)
        : m_root(std::move(root)), m_name(std::move(name)), m_dir(m_root + "/" + m_name),
          m_file(m_dir + "/" + kSystemStoreFile)
    {
    }
    CertStoreBackend kind() const override { return CertStoreBackend::System; }

    u32 load(Certs* out) override
    {
        out->clear();
        int err = 0;
        UniqueFd root(openTrustedStoreDirectory(m_root, true, &err));
        // ENOENT at the root, the store's directory or the file means a store that was never
        // written, which is an empty store and no error. Nothing is created by reading.
        if (!root.valid()) return err == ENOENT ? 0 : errnoCode(err);
        // Each level is opened relative to the descriptor of the level already checked, so
        // renaming a parent directory meanwhile cannot lead the walk elsewhere.
        UniqueFd dir(
            openTrustedStoreFile(root.get(), m_root, m_name.c_str(), O_RDONLY | O_DIRECTORY, &err));
        if (!dir.valid()) return err == ENOENT ? 0 : errnoCode(err);
        UniqueFd fd(
            openTrustedStoreFile(dir.get(), m_dir, kSystemStoreFile, O_RDONLY | O_NONBLOCK, &err));
        if (!fd.valid()) return err == ENOENT ? 0 : errnoCode(err);
        struct stat st;
        // Taken before the content is read. If the file changes during the read, the cache holds
        // the older stamp, the next load sees a mismatch and the file is read again.
        if (fstat(fd.get(), &st) != 0) return errnoCode(errno);
        {
            // The lock covers the lookup and the copy but not the parsing below. Two threads may
            // therefore parse the same file at once; the later one simply overwrites the cache
            // entry.
            std::lock_guard<std::mutex> lock(cacheMutex());
            auto it = storeCache().find(m_file);
            if (it != storeCache().end() && sameFile(it->second, st)) {
                *out = it->second.certs;
                return 0;
            }
        }
        if (u32 rc = readStoreFile(fd.get(), out)) return rc;
        CachedStore entry;
        entry.dev = st.st_dev;
        entry.ino = st.st_ino;
        entry.size = st.st_size;
        entry.mtime = st.st_mtim;
        entry.certs = *out;
        std::lock_guard<std::mutex> lock(cacheMutex());
        storeCache()[m_file] = std::move(entry);
        return 0;
    }

    u32 update(const Change& change) override
    {
        // The root is checked before anything is made inside it.
        if (int err = makePrivateDirectories(m_root)) return errnoCode(err);
        int err = 0;
        UniqueFd root(openTrustedStoreDirectory(m_root, true, &err));
        if (!root.valid()) return errnoCode(err);
        // EEXIST is the normal case after the first change. What already stands there is checked
        // below, once it is open and locked.
        if (mkdirat(root.get(), m_name.c_str(), kPrivateDirMode) != 0 && errno != EEXIST)
            return errnoCode(errno);
        // Held until the function returns, so reading, changing and writing form one step. Without
        // it, two processes adding at the same time could each write a list that lacks the other's
        // certificate.
        DirectoryLock lock(m_dir);
        if (lock.error()) return errnoCode(lock.error());
        if (!trustedStoreEntry(lock.fd(), m_dir)) return errnoCode(getLastError());
        Certs certs;
        // Reads the file itself rather than the cache. A file that does not decode returns here,
        // before the change runs, and so is never overwritten.
        if (u32 rc = readStoreAt(lock.fd(), m_dir, kSystemStoreFile, &certs)) return rc;
        bool changed = false;
        const u32 rc = change(certs, &changed);
        // Written even if the change returned an error: a refused add that completed the present
        // entry's properties is stored and still answers kExists. A failed write takes precedence
        // over the change's own code.
        if (changed)
            if (u32 w = writeStore(lock.fd(), kSystemStoreFile, certs, kPrivateFileMode)) return w;
        return rc;
    }

private:
    std::string m_root;
    std::string m_name;
    std::string m_dir;
    std::string m_file;
};

// Keeps one binary value per certificate under the store's "Certificates" sub-key. No certificates
// or open keys are held between calls: load and update open the key anew, and update rewrites only
// the values that differ.
class RegistryBackend : public CertStoreHandle::Backend {
public:
    // For the key path "A\B" the values live under "A\B\Certificates". The root key is kept as
    // given and used for each later call.
    RegistryBackend(RegKey root, std::string keyPath)
        : m_root(root), m_certsKey(std::move(keyPath) + "\\" + kRegistryCertificatesKey)
    {
    }
    CertStoreBackend kind() const override { return CertStoreBackend::Registry; }

    u32 load(Certs* out) override
    {
        std::vector<std::string> names;
        std::vector<std::vector<u8>> encodings;
        return read(out, &names, &encodings);
    }

    u32 update(const Change& change) override
    {
        Certs certs;
        std::vector<std::string> names;
        std::vector<std::vector<u8>> encodings;
        // names and encodings record what the registry held before the change, so that write can
        // tell which values to set and which to delete.
        if (u32 rc = read(&certs, &names, &encodings)) return rc;
        bool changed = false;
        const u32 rc = change(certs, &changed);
        if (!changed) return rc;
        if (u32 w = write(certs, names, encodings)) return w;
        return rc;
    }

private:
    // The values that decode, with their names and bytes, in the order first written.
    u32 read(Certs* out, std::vector<std::string>* names, std::vector<std::vector<u8>>* encodings)
    {
        out->clear();
        RegKey key = 0;
        int rc = RegistryStore::openKey(m_root, m_certsKey.c_str(), kKeyRead, &key);
        // A store key without the sub-key has had nothing written to it, so it reads as empty;
        // write creates the sub-key on the first change.
        if (rc == ENOENT) return 0;
        if (rc) return errnoCode(rc);
        std::vector<std::string> all;
        rc = RegistryStore::listValueNames(key, &all);
        for (size_t i = 0; rc == 0 && i < all.size(); ++i) {
            u32 type = 0;
            std::vector<u8> data;
            // Values that cannot be queried, have another type or do not decode are passed over.
            // They are also missing from names, so write never deletes them on the ground that no
            // certificate matches.
            if (RegistryStore::queryValue(key, all[i].c_str(), &type, &data) != 0 ||
                type != kRegBinary)
                continue;
            CertContextRef cert(decodeCertEntry(data.data(), data.size()));
            if (!cert) continue;
            // The three lists grow together: index i in names and encodings belongs to the same
            // certificate. out is cleared above but the other two are not, so callers pass empty
            // ones.
            out->push_back(std::move(cert));
            names->push_back(all[i]);
            encodings->push_back(std::move(data));
        }
        RegistryStore::closeKey(key);
        return rc ? errnoCode(rc) : 0;
    }

    // Brings the values in line with certs: values of entries that are gone are deleted, new
    // and changed entries written.
    u32 write(const Certs& certs, const std::vector<std::string>& oldNames,
              const std::vector<std::vector<u8>>& oldEncodings)
    {
        RegKey key = 0;
        int rc = RegistryStore::createKey(m_root, m_certsKey.c_str(), kKeyAllAccess, &key);
        if (rc) return errnoCode(rc);
        std::vector<std::string> keep;
        for (const CertContextRef& cert : certs) {
            // The value name follows from the certificate's bytes. Replacing an entry by a newer
            // certificate therefore gives a new name, and the old value is deleted below;
            // completing properties keeps the name and overwrites the value.
            const std::string name = certThumbprint(*cert.get());
            std::vector<u8> entry;
            encodeCertEntry(*cert.get(), &entry);
            keep.push_back(name);
            bool same = false;
            // Skips the write only when both name and bytes are unchanged. A certificate found
            // under some other name is written again under its thumbprint, and the value with the
            // other name then goes.
            for (size_t i = 0; i < oldNames.size() && !same; ++i)
                same = oldNames[i] == name && oldEncodings[i] == entry;
            if (!same && rc == 0)
                rc = RegistryStore::setValue(key, name.c_str(), kRegBinary, entry.data(),
                                             static_cast<u32>(entry.size()));
        }
        // Deletions come after the writes and are skipped once a write has failed, so an older
        // entry is not deleted when its replacement could not be stored.
        for (const std::string& old : oldNames) {
            bool kept = false;
            for (const std::string& k : keep)
                kept = kept || k == old;
            if (!kept && rc == 0) rc = RegistryStore::deleteValue(key, old.c_str());
        }
        // Reached after failures too: the loops above stop calling the registry once rc is set but
        // do not return, so the key is closed on each path from here.
        RegistryStore::closeKey(key);
        return rc ? errnoCode(rc) : 0;
    }

    RegKey m_root;
    std::string m_certsKey;
};

} // namespace

// ---- identity helpers

bool certIssuerSerial(const CertContext& cert, CertIssuerSerial* out)
{
    out->issuer.clear();
    OpenSslBytes der;
    // i2dOwned returns the length of the DER it leaves in der, or a value of 0 or less on failure;
    // der frees the OpenSSL buffer after the bytes are copied.
    const int n = i2dOwned(i2d_X509_NAME, X509_get_issuer_name(cert.native()), &der);
    if (n <= 0) return false;
    out->issuer.assign(der.get(), der.get() + n);
    return certSerialBytes(cert, &out->serial);
}

bool certMatchesIssuerSerial(const CertContext& cert, const CertIssuerSerial& id)
{
    // d2i_X509_NAME takes the length as a long, so a size that would not fit is refused before the
    // cast.
    if (id.issuer.empty() || id.issuer.size() > static_cast<size_t>(LONG_MAX)) return false;
    std::vector<u8> serial;
    // The serial is compared first, byte for byte, which spares decoding the issuer for most
    // certificates that do not match.
    if (!certSerialBytes(cert, &serial) || serial != id.serial) return false;
    // d2i_X509_NAME advances the pointer it is given, hence the separate variable.
    const unsigned char* p = id.issuer.data();
    const X509NamePtr issuer(d2i_X509_NAME(nullptr, &p, static_cast<long>(id.issuer.size())));
    // A malformed issuer leaves entries in OpenSSL's per-thread error queue, where a later
    // unrelated call could mistake them for its own. Here it just means no match.
    ERR_clear_error();
    return issuer && X509_NAME_cmp(issuer.get(), X509_get_issuer_name(cert.native())) == 0;
}

// Hashes the encoded certificate only, so properties do not affect the result: 20 digest bytes
// give 40 digits. Returns an empty string when OpenSSL is not available or the digest fails.
std::string certThumbprint(const CertContext& cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const std::vector<u8>& der = cert.encoded();
    if (!ensureOpenSsl() ||
        EVP_Digest(der.data(), der.size(), digest, &n, EVP_sha1(), nullptr) != 1)
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        // High half first: the byte 0xA7 gives "A" and then "7".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// ---- opening

CertStoreHandle::CertStoreHandle(std::shared_ptr<Backend> backend, bool readOnly, bool canSave)
    : m_backend(std::move(backend)), m_readOnly(readOnly), m_canSave(canSave)
{
}

// The back end lives until the last handle sharing it is gone. Nothing is saved here, so changes
// to a file store that were not saved are lost with it.
CertStoreHandle::~CertStoreHandle() {}

std::string CertStoreHandle::systemStoreRoot(KeyScope scope)
{
    return scope == KeyScope::Machine ? machineDataDirectory("stores", kMachineStoresVariable)
                                      : userDataDirectory("stores");
}

std::unique_ptr<CertStoreHandle> CertStoreHandle::openMemory()
{
    return std::unique_ptr<CertStoreHandle>(
        new CertStoreHandle(std::make_shared<MemoryBackend>(), false, true));
}

// Makes a new back end on each call; handles opened separately on one store meet through its file,
// not through shared memory. Opening creates nothing on disk, even for a store that does not exist
// yet.
std::unique_ptr<CertStoreHandle> CertStoreHandle::openSystem(KeyScope scope,
                                                             const std::string& name, bool readOnly)
{
    if (!usableStoreName(name)) {
        fail(cryptoerr::kBadKeysetParam);
        return nullptr;
    }
    const std::string root = systemStoreRoot(scope);
    if (root.empty()) {
        fail(errnoCode(ENOENT));
        return nullptr;
    }
    auto backend = std::make_shared<SystemBackend>(root, upperAscii(name));
    // The loaded list is discarded. The load is there to report an unreadable or refused store at
    // opening, and it fills the cache for the first real read.
    Certs probe;
    if (u32 rc = backend->load(&probe)) {
        fail(rc);
        return nullptr;
    }
    return std::unique_ptr<CertStoreHandle>(new CertStoreHandle(backend, readOnly, true));
}

std::unique_ptr<CertStoreHandle> CertStoreHandle::openRegistry(RegKey root, const std::string& path,
                                                               bool readOnly, bool create)
{
    std::string keyPath;
    if (!registryKeyPath(path, &keyPath)) {
        fail(cryptoerr::kBadKeysetParam);
        return nullptr;
    }
    RegKey key = 0;
    // Asking for the access the handle will need makes a missing permission fail here instead of
    // at the first change.
    const u32 access = readOnly ? kKeyRead : kKeyAllAccess;
    const int rc = create ? RegistryStore::createKey(root, keyPath.c_str(), access, &key)
                          : RegistryStore::openKey(root, keyPath.c_str(), access, &key);
    if (rc) {
        fail(errnoCode(rc));
        return nullptr;
    }
    // The key was opened only to prove that it exists and is accessible, or to create it; the back
    // end opens its sub-key by path for each operation.
    RegistryStore::closeKey(key);
    auto backend = std::make_shared<RegistryBackend>(root, keyPath);
    Certs probe;
    if (u32 r = backend->load(&probe)) {
        fail(r);
        return nullptr;
    }
    return std::unique_ptr<CertStoreHandle>(new CertStoreHandle(backend, readOnly, true));
}

// Reads the whole file into a memory list at opening, creating the file first when it is missing
// and the handle is writable. Later changes stay in that list until save.
std::unique_ptr<CertStoreHandle> CertStoreHandle::openFile(const std::string& path, bool readOnly)
{
    if (path.empty()) {
        fail(errnoCode(ENOENT));
        return nullptr;
    }
    // A store file reached through a symbolic link is written where the link points.
    std::string target = path;
    struct stat st;
    // When the link cannot be resolved, target stays the link itself. A link to a missing file
    // then fails with ENOENT: the first read finds nothing, but the check under the lock sees the
    // link and reads again, this time insisting on a file.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (real) {
            target = real;
            std::free(real);
        }
    }
    const size_t slash = target.rfind('/');
    // Splits the path for calls relative to a directory: "a" gives "." and "a", "/a" gives "/" and
    // "a", "/d/a" gives "/d" and "a". A path ending in a slash leaves an empty name, refused
    // below.
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        fail(errnoCode(EISDIR));
        return nullptr;
    }
    Certs certs;
    u32 rc = readStorePath(target, !readOnly, &certs);
    if (rc == 0 && !readOnly && access(target.c_str(), F_OK) != 0) {
        // Created when missing, as an empty store, unless someone else made it meanwhile.
        DirectoryLock lock(dir);
        rc = lock.error() ? errnoCode(lock.error()) : 0;
        // Asked again under the lock, since the first look was made without it.
        // AT_SYMLINK_NOFOLLOW makes a link count as present even if its target is missing, so the
        // link is not replaced by a new store.
        if (rc == 0 && faccessat(lock.fd(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0)
            rc = writeStore(lock.fd(), name.c_str(), certs, kPrivateFileMode);
        else if (rc == 0)
            rc = readStorePath(target, false, &certs);
    }
    if (rc) {
        fail(rc);
        return nullptr;
    }
    auto backend = std::make_shared<FileBackend>(dir, name);
    backend->replaceAll(std::move(certs));
    return std::unique_ptr<CertStoreHandle>(new CertStoreHandle(backend, readOnly, true));
}

// The back end is shared, so a change through a duplicate is visible in the original handle and is
// written by the original's save. Only file stores lose the right to save, and a duplicate of a
// duplicate lacks it as well.
std::unique_ptr<CertStoreHandle> CertStoreHandle::duplicate() const
{
    const bool canSave = m_canSave && m_backend->kind() != CertStoreBackend::File;
    return std::unique_ptr<CertStoreHandle>(new CertStoreHandle(m_backend, m_readOnly, canSave));
}

CertStoreBackend CertStoreHandle::backend() const
{
    return m_backend->kind();
}

// ---- reading and changing

bool CertStoreHandle::certificates(std::vector<CertContextRef>* out) const
{
    // The references copied into out are the caller's own list; later changes to the store do not
    // alter which entries it holds.
    const u32 rc = m_backend->load(out);
    return rc == 0 || fail(rc);
}

bool CertStoreHandle::add(const CertContext& cert)
{
    if (m_readOnly) return fail(cryptoerr::kAccessDenied);
    // One encoding larger than half the biggest store file that can be read back is refused before
    // the store is touched. addAll applies the same limit but skips such a certificate.
    if (cert.encoded().size() > kMaxCertStoreFileSize / 2) return fail(cryptoerr::kBadEncoding);
    const u32 rc = m_backend->update(
        [&](Certs& certs, bool* changed) { return addNewer(certs, cert, changed); });
    return rc == 0 || fail(rc);
}

// Runs all additions inside one update, so a system store is locked, read and written once however
// long the list is. Given three certificates of which one is already present and current, the
// result is true with *added at 2.
bool CertStoreHandle::addAll(const std::vector<CertContextRef>& certs, size_t* added)
{
    if (added) *added = 0;
    if (m_readOnly) return fail(cryptoerr::kAccessDenied);
    size_t count = 0;
    const u32 rc = m_backend->update([&](Certs& present, bool* changed) -> u32 {
        for (const CertContextRef& cert : certs) {
            if (!cert || cert.get()->encoded().size() > kMaxCertStoreFileSize / 2) continue;
            const u32 r = addNewer(present, *cert.get(), changed);
            if (r == 0) ++count;
            // kExists is an expected outcome in a batch and does not stop it. Another code does,
            // yet certificates added before it are kept, because *changed is already set and the
            // back ends act on it regardless of the code.
            if (r != 0 && r != cryptoerr::kExists) return r;
        }
        return 0;
    });
    if (added) *added = count;
    return rc == 0 || fail(rc);
}

bool CertStoreHandle::remove(const CertContext& cert)
{
    if (m_readOnly) return fail(cryptoerr::kAccessDenied);
    const u32 rc = m_backend->update(
        [&](Certs& certs, bool* changed) { return removeEntry(certs, cert, changed); });
    return rc == 0 || fail(rc);
}

bool CertStoreHandle::save()
{
    // Tested before the read-only flag, so saving a read-only handle of another kind succeeds
    // without doing anything, while a read-only file store is refused.
    if (m_backend->kind() != CertStoreBackend::File) return true;
    if (m_readOnly || !m_canSave) return fail(cryptoerr::kAccessDenied);
    const u32 rc = m_backend->save();
    return rc == 0 || fail(rc);
}

// Searches a fresh load of the store in store order. The last error tells the two empty results
// apart: a store that could not be read keeps the code set by certificates, a search without a
// match sets kNotFound.
CertContextRef CertStoreHandle::findByIssuerSerial(const CertIssuerSerial& id) const
{
    Certs certs;
    if (!certificates(&certs)) return CertContextRef();
    for (const CertContextRef& cert : certs)
        if (cert && certMatchesIssuerSerial(*cert.get(), id)) return cert;
    setCryptoError(cryptoerr::kNotFound);
    return CertContextRef();
}

// ---- other forms

bool encodeCertsOnlyPkcs7(const std::vector<CertContextRef>& certs, std::vector<u8>* out)
{
    out->clear();
    if (!ensureOpenSsl()) return fail(cryptoerr::kBadEncoding);
    const Pkcs7Ptr p7(PKCS7_new());
    // ok carries the first failure through the remaining steps: once it is false, no further
    // certificate is added and the encoding is skipped, leaving n at 0.
    bool ok = p7 && PKCS7_set_type(p7.get(), NID_pkcs7_signed) == 1 &&
              PKCS7_content_new(p7.get(), NID_pkcs7_data) == 1;
    // Empty references are skipped. PKCS7_add_certificate takes its own reference to the
    // certificate, so freeing p7 does not affect the caller's objects.
    for (size_t i = 0; ok && i < certs.size(); ++i)
        if (certs[i]) ok = PKCS7_add_certificate(p7.get(), certs[i].get()->native()) == 1;
    OpenSslBytes der;
    const int n = ok ? i2dOwned(i2d_PKCS7, p7.get(), &der) : 0;
    ERR_clear_error();
    if (n <= 0) return fail(cryptoerr::kBadEncoding);
    out->assign(der.get(), der.get() + n);
    return true;
}

bool readPemCertificateFile(const std::string& path, std::vector<CertContextRef>* out)
{
    out->clear();
    if (!ensureOpenSsl()) return fail(cryptoerr::kBadEncoding);
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(errnoCode(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<u64>(st.st_size) > kMaxCertStoreFileSize)
        return fail(errnoCode(EINVAL));
    // BIO_NOCLOSE leaves the descriptor to fd, which would otherwise be closed twice. bio is
    // declared later and is therefore destroyed first, while the descriptor is still open.
    const BioPtr bio(BIO_new_fd(fd.get(), BIO_NOCLOSE));
    if (!bio) return fail(errnoCode(ENOMEM));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long size = 0;
    while (PEM_read_bio(bio.get(), &name, &header, &data, &size) == 1) {
        // PEM_read_bio allocates all three buffers anew for each block. Taking ownership at the
        // top of the loop body frees them on every turn, including for blocks that are not used.
        const OpenSslText nameOwner(name), headerOwner(header);
        const OpenSslBytes dataOwner(data);
        // The label has to match exactly, so private keys and blocks such as "TRUSTED CERTIFICATE"
        // are passed over. An encoding that createFromDer rejects is left out without failing the
        // read.
        if (std::string(name) == "CERTIFICATE" && size > 0)
            if (CertContextRef cert{CertContext::createFromDer(data, static_cast<size_t>(size))})
                out->push_back(std::move(cert));
    }
    // Reaching the end of the file makes PEM_read_bio record a "no start line" error; it is the
    // normal end of the loop and is cleared. A file without certificates thus gives true and an
    // empty list.
    ERR_clear_error();
    return true;
}

} // namespace varnock
