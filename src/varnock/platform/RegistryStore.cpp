/*
 * Keeps a registry of keys and values on disk: a key is a directory, its subkeys are directories
 * inside it, and its values share one file there. Calls turn a handle into a directory path and
 * access mask, through a mutex-guarded table or, for the predefined roots, from the environment,
 * then walk the sub-key path level by level without regard to ASCII case. Changes to values load
 * the whole file, edit it in memory and replace it by rename while holding the directory's lock;
 * reads take no lock. Results are 0 or an error code, mostly errno values. Directories are checked
 * for ownership before use.
 */
#include <varnock/platform/RegistryStore.h>

#include <varnock/platform/AtomicFile.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/DataDirectories.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixHandles.h>
#include <varnock/platform/StoreOwnership.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace varnock {

namespace {

// Cannot clash with a subkey's directory: "%va" is not an escape that unescapeName accepts, and a
// key really called "%values" is stored as "%25values".
constexpr char kValuesFileName[] = "%values";
// Starts with the same undecodable "%va", so a leftover temporary file is not listed as a subkey
// either. mkostemp fills in the six X characters.
constexpr char kTempPattern[] = "%values.tmp.XXXXXX";
// The first eight bytes of every values file; parseValues refuses a file that does not start with
// them.
constexpr char kMagic[8] = {'V', 'N', 'R', 'E', 'G', '0', '1', '\n'};
constexpr size_t kMagicSize = sizeof kMagic;
// Far above anything a registry holds; a larger file is refused rather than read into memory.
constexpr size_t kMaxValuesFileSize = size_t(64) << 20;
// The longest file name the file systems we run on accept.
constexpr size_t kMaxStoredNameBytes = 255;
constexpr mode_t kDirMode = 0700;
constexpr RegKey kFirstHandle = 0x1000;

// What a handle stands for. It holds a path and no descriptor, so a key deleted while open makes
// later calls through the handle fail when the directory is checked.
struct KeyState {
    std::string dir;
    // The rights asked for at open or create; resolveWithRight tests them on each use.
    u32 access;
};

// Guards s_handles and s_nextHandle. It is held only for the table access, not during file work.
std::mutex s_handleMutex;
std::unordered_map<RegKey, KeyState> s_handles;
RegKey s_nextHandle = kFirstHandle;

// One value in memory. The data is raw bytes and may contain zeros, so its length comes from
// size() and not from a terminator.
struct Value {
    std::string name;
    u32 type;
    std::string data;
};

// The returned text is also the name of the root's directory under rootDirectory(), so changing
// one would lose the keys stored there. Null tells callers that the key is an ordinary handle.
const char* rootKeyName(RegKey key)
{
    switch (key) {
    case kRegClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case kRegCurrentUser:
        return "HKEY_CURRENT_USER";
    case kRegLocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case kRegUsers:
        return "HKEY_USERS";
    case kRegCurrentConfig:
        return "HKEY_CURRENT_CONFIG";
    default:
        return nullptr;
    }
}

// ---- Names

char asciiLower(char c)
{
    // Independent of the locale; bytes of 0x80 and above stay as they are, so accented UTF-8
    // letters match only in the same case.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool equalsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// escapeName and unescapeName both rely on this one test. Adding a byte here would make existing
// directories with that byte in their names undecodable, and so invisible to listings.
bool needsEscape(unsigned char c)
{
    return c == '%' || c == '/' || c < 0x20 || c == 0x7F;
}

// Writes each special byte as '%' and two uppercase hex digits: "a/b" becomes "a%2Fb", as '/' is
// 0x2F. The stored name can therefore be up to three times as long as the original.
std::string escapeName(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (needsEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Accepts uppercase digits only, the ones escapeName writes; -1 for anything else, so "%2f" is not
// a second spelling of "%2F".
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses escapeName; false for a name escapeName cannot have written.
bool unescapeName(const std::string& stored, std::string* name)
{
    name->clear();
    for (size_t i = 0; i < stored.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(stored[i]);
        if (c != '%') {
            if (needsEscape(c)) return false;
            *name += static_cast<char>(c);
            continue;
        }
        // Both digits must be there: for "%2" at i = 0 the test is 2 >= 2 and the name is refused.
        if (i + 2 >= stored.size()) return false;
        int hi = hexValue(stored[i + 1]);
        int lo = hexValue(stored[i + 2]);
        if (hi < 0 || lo < 0) return false;
        unsigned char decoded = static_cast<unsigned char>(hi * 16 + lo);
        // An escape for a byte that needs none, such as "%41" for 'A', is refused. Each name thus
        // has exactly one stored form.
        if (!needsEscape(decoded)) return false;
        *name += static_cast<char>(decoded);
        i += 2;
    }
    return true;
}

// Splits a '\'-separated sub-key path into its non-empty levels.
int splitKeyPath(const char* subKey, std::vector<std::string>* parts)
{
    parts->clear();
    // A null path, like an empty one, leaves parts empty and means the parent key itself.
    if (subKey == nullptr) return 0;
    std::string level;
    // The terminator is handled as one more separator, so the last level is stored before the loop
    // ends. Repeated or trailing separators add nothing: "A\\B\" gives "A" and "B".
    for (const char* p = subKey;; ++p) {
        if (*p != '\\' && *p != '\0') {
            level += *p;
            continue;
        }
        if (!level.empty()) {
            // escapeName leaves dots alone, so these two would reach the file system as the
            // directory itself or its parent and lead out of the key.
            if (level == "." || level == "..") return EINVAL;
            // Measured after escaping, since that is the name on disk: 90 control characters
            // become 270 bytes and are too long.
            if (escapeName(level).size() > kMaxStoredNameBytes) return ENAMETOOLONG;
            parts->push_back(level);
            level.clear();
        }
        if (*p == '\0') break;
    }
    return 0;
}

// ---- Directories

// 0 when path is a directory, not a symbolic link, and the caller's own (platform/
// StoreOwnership.h: kUntrustedStore otherwise), judged on a descriptor of what the path holds.
int checkRealDirectory(const std::string& path)
{
    UniqueFd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A symbolic link gets the same code as any other entry that is not a directory.
    if (!fd.valid()) return errno == ELOOP ? ENOTDIR : errno;
    return trustedStoreEntry(fd.get(), path) ? 0 : getLastError();
}

// trustedStoreEntry's error comes from getLastError and travels through the int results next to
// errno values; the cast turns it back for the comparison.
bool isUntrusted(int rc)
{
    return static_cast<u32>(rc) == cryptoerr::kUntrustedStore;
}

// The stored names of the key directories directly inside dir, sorted.
int listKeyDirectories(const std::string& dir, std::vector<std::string>* stored)
{
    stored->clear();
    if (int rc = checkRealDirectory(dir)) return rc;
    DirStream d(opendir(dir.c_str()));
    if (d == nullptr) return errno;
    while (struct dirent* e = readdir(d.get())) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        std::string decoded;
        // Passes over the values file, temporary files and whatever else escapeName could not have
        // written.
        if (!unescapeName(entry, &decoded)) continue;
        // An entry that fails the check is left out without failing the whole listing.
        if (checkRealDirectory(dir + "/" + entry) == 0) stored->push_back(entry);
    }
    d.reset();
    // readdir gives no fixed order. Sorting makes findChildKey choose the same directory each time
    // if two names differ only in case.
    std::sort(stored->begin(), stored->end());
    return 0;
}

// Finds the key directory for name inside dir, matching without regard to case.
int findChildKey(const std::string& dir, const std::string& name, std::string* childPath)
{
    // The spelling as given is tried first, which saves reading the directory in the usual case. A
    // request for "SOFTWARE" when "Software" is stored goes on to the scan below.
    std::string exact = dir + "/" + escapeName(name);
    const int exactRc = checkRealDirectory(exact);
    if (exactRc == 0) {
        *childPath = exact;
        return 0;
    }
    // Must stop here: the listing drops such directories, so the scan would report the key as
    // missing instead of untrusted.
    if (isUntrusted(exactRc)) return exactRc;
    std::vector<std::string> stored;
    int rc = listKeyDirectories(dir, &stored);
    if (rc != 0) return rc;
    for (const std::string& entry : stored) {
        std::string decoded;
        if (unescapeName(entry, &decoded) && equalsNoCase(decoded, name)) {
            *childPath = dir + "/" + entry;
            return 0;
        }
    }
    return ENOENT;
}

// ---- Handles

int resolveHandle(RegKey key, KeyState* state)
{
    if (const char* root = rootKeyName(key)) {
        // Predefined roots have no table entry; their directory is worked out from the environment
        // on each call.
        std::string base = RegistryStore::rootDirectory();
        if (base.empty()) return ENOENT;
        // The registry's root (reached through links, as the environment names it) must be the
        // caller's before anything is read from it or made in it; a missing one is made later.
        UniqueFd fd(open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // A base that cannot be opened is let through here; the callers' later directory checks
        // report it, and createKey can make it first.
        if (fd.valid() && !trustedStoreEntry(fd.get(), base)) return getLastError();
        state->dir = base + "/" + root;
        state->access = kKeyAllAccess;
        return 0;
    }
    // The state is copied out under the lock, so a call already under way is not disturbed when
    // another thread closes the handle.
    std::lock_guard<std::mutex> lock(s_handleMutex);
    auto it = s_handles.find(key);
    if (it == s_handles.end()) return EBADF;
    *state = it->second;
    return 0;
}

// Each call gives a new number, even for a key that is already open, so each handle needs its own
// closeKey. Numbers count upwards, and a closed one is not handed to the next open.
RegKey newHandle(const std::string& dir, u32 access)
{
    std::lock_guard<std::mutex> lock(s_handleMutex);
    RegKey key = s_nextHandle++;
    s_handles[key] = KeyState{dir, access};
    return key;
}

// ---- Values file

void putU32(std::string& out, u32 v)
{
    // Lowest byte first on any machine: 0x1234 is written as 34 12 00 00.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads a u32 at pos when 4 bytes remain; advances pos.
bool getU32(const std::string& in, size_t& pos, u32* v)
{
    // pos never exceeds the size, so the subtraction cannot wrap. On failure pos stays where it
    // was.
    if (in.size() - pos < 4) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data() + pos);
    *v = u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
    pos += 4;
    return true;
}

// Compares n with what is left before copying, so a damaged length, however large, fails without
// an allocation of that size.
bool getBytes(const std::string& in, size_t& pos, u32 n, std::string* out)
{
    if (in.size() - pos < n) return false;
    out->assign(in, pos, n);
    pos += n;
    return true;
}

// Each record is name length, name, type, data length, data. Name "ab" with 4 data bytes takes 4 +
// 2 + 4 + 4 + 4 = 18 bytes, 26 with the header. A header alone is a valid empty set, but an empty
// file or a record cut short gives EBADMSG.
int parseValues(const std::string& file, std::vector<Value>* values)
{
    values->clear();
    if (file.size() < kMagicSize || std::memcmp(file.data(), kMagic, kMagicSize) != 0)
        return EBADMSG;
    size_t pos = kMagicSize;
    while (pos < file.size()) {
        Value v;
        u32 nameLen = 0, dataLen = 0;
        if (!getU32(file, pos, &nameLen) || !getBytes(file, pos, nameLen, &v.name) ||
            !getU32(file, pos, &v.type) || !getU32(file, pos, &dataLen) ||
            !getBytes(file, pos, dataLen, &v.data))
            return EBADMSG;
        values->push_back(std::move(v));
    }
    return 0;
}

int readWholeFile(int fd, std::string* out)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    // Refuses a FIFO or device before anything is read from it.
    if (!S_ISREG(st.st_mode)) return EBADMSG;
    if (static_cast<u64>(st.st_size) > kMaxValuesFileSize) return EFBIG;
    out->clear();
    char chunk[8192];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        // Checked again while reading, because the file may grow after fstat.
        if (out->size() + static_cast<size_t>(got) > kMaxValuesFileSize) return EFBIG;
        out->append(chunk, static_cast<size_t>(got));
    }
}

// The key's values; a key without a values file has none.
int loadValues(const std::string& dir, std::vector<Value>* values)
{
    values->clear();
    // The key itself may have gone, or not be the caller's.
    if (int rc = checkRealDirectory(dir)) return rc;
    std::string path = dir + "/" + kValuesFileName;
    // Non-blocking, so a FIFO in the file's place is opened at once and then refused as not a
    // regular file instead of waiting for a writer; reads of a regular file are unaffected.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // A missing file is success with values left empty; a new key has no file until its first
    // value is set.
    if (fd.get() < 0) return errno == ENOENT ? 0 : errno;
    // Judges the file that was opened, through its descriptor, so swapping the name afterwards
    // changes nothing.
    if (!trustedStoreEntry(fd.get(), path)) return getLastError();
    std::string content;
    int rc = readWholeFile(fd.get(), &content);
    if (rc != 0) return rc;
    return parseValues(content, values);
}

// write may take fewer bytes than asked; the loop goes on from done until all are out or an error
// other than EINTR comes.
int writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Replaces the values file through a temporary file and a rename.
int storeValues(const std::string& dir, const std::vector<Value>& values)
{
    std::string content(kMagic, kMagicSize);
    for (const Value& v : values) {
        putU32(content, static_cast<u32>(v.name.size()));
        content += v.name;
        putU32(content, v.type);
        putU32(content, static_cast<u32>(v.data.size()));
        content += v.data;
    }
    // In the key's own directory, so that the rename stays within one file system and swaps the
    // file in a single step. Readers take no lock and see either the old file or the new one,
    // whole.
    std::string temp = dir + "/" + kTempPattern;
    int fd = mkostemp(&temp[0], O_CLOEXEC); // mode 0600
    if (fd < 0) return errno;
    int rc = writeAll(fd, content);
    // The bytes must reach the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete file.
    if (rc == 0 && fsync(fd) != 0) rc = errno;
    // Closes in every case but keeps the earlier error when there is one.
    if (close(fd) != 0 && rc == 0) rc = errno;
    if (rc == 0) {
        std::string target = dir + "/" + kValuesFileName;
        if (rename(temp.c_str(), target.c_str()) != 0) rc = errno;
    }
    if (rc != 0) {
        unlink(temp.c_str());
        return rc;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        // Makes the rename itself last through a crash. Its result does not change the return
        // value, as the new file is already in place.
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

// Removes temporary values files that a writer which died left behind.
void removeStaleTempFiles(const std::string& dir)
{
    // 19 - 1 - 6 = 12, the length of "%values.tmp.".
    const size_t prefixLen = sizeof kTempPattern - 1 - 6; // without the XXXXXX
    DirStream d(opendir(dir.c_str()));
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d.get())) {
        if (std::strncmp(e->d_name, kTempPattern, prefixLen) == 0)
            unlink((dir + "/" + e->d_name).c_str());
    }
}

// A null name and an empty one mean the same value, the one stored with an empty name.
std::string valueName(const char* name)
{
    return name ? std::string(name) : std::string();
}

// Returns the first match, or end() when there is none.
std::vector<Value>::iterator findValue(std::vector<Value>& values, const std::string& name)
{
    return std::find_if(values.begin(), values.end(),
                        [&](const Value& v) { return equalsNoCase(v.name, name); });
}

// Every bit of right must be in the handle's mask; one missing bit gives EACCES.
int resolveWithRight(RegKey key, u32 right, KeyState* state)
{
    int rc = resolveHandle(key, state);
    if (rc != 0) return rc;
    return (state->access & right) == right ? 0 : EACCES;
}

// The values of a key opened with the right to query them.
int readValues(RegKey key, std::vector<Value>* values)
{
    KeyState state;
    int rc = resolveWithRight(key, kKeyQueryValue, &state);
    if (rc != 0) return rc;
    return loadValues(state.dir, values);
}

// The directory of an open key and the parts of a subkey path below it.
int resolveSubKey(RegKey parent, const char* subKey, std::string* dir,
                  std::vector<std::string>* parts)
{
    KeyState state;
    int rc = resolveHandle(parent, &state);
    if (rc != 0) return rc;
    rc = splitKeyPath(subKey, parts);
    if (rc != 0) return rc;
    *dir = state.dir;
    return 0;
}

// Descends from *dir through the existing subkeys named by parts; *dir becomes the last one.
int walkKeyPath(const std::vector<std::string>& parts, std::string* dir)
{
    for (const std::string& part : parts) {
        std::string child;
        int rc = findChildKey(*dir, part, &child);
        if (rc != 0) return rc;
        *dir = child;
    }
    return 0;
}

// Rewrites the key's values under its lock through edit, which returns 0 to store the result,
// or an error code to leave the file as it was.
template <class Edit> int editValues(RegKey key, Edit edit)
{
    KeyState state;
    int rc = resolveWithRight(key, kKeySetValue, &state);
    if (rc != 0) return rc;
    // Taken before the values are loaded and held until they are stored. Without it two writers
    // could start from the same file and the later rename would drop the other's change.
    DirectoryLock lock(state.dir);
    if (lock.error() != 0) return lock.error();
    if (!trustedStoreEntry(lock.fd(), state.dir)) return getLastError();
    std::vector<Value> values;
    rc = loadValues(state.dir, &values);
    // A file that cannot be read or parsed stops the edit, so it is not overwritten with a set
    // that lacks its old values.
    if (rc != 0) return rc;
    rc = edit(values);
    if (rc != 0) return rc;
    return storeValues(state.dir, values);
}

} // namespace

// The first usable variable wins. VARNOCK_REGISTRY_DIR is taken as it stands, even if relative;
// the other two count only when absolute, so XDG_CONFIG_HOME=/cfg gives /cfg/varnock/registry. An
// empty result makes resolveHandle return ENOENT for the predefined roots.
std::string RegistryStore::rootDirectory()
{
    const char* explicitDir = std::getenv("VARNOCK_REGISTRY_DIR");
    if (explicitDir != nullptr && *explicitDir != '\0') return explicitDir;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/varnock/registry";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/varnock/registry";
    return std::string();
}

bool RegistryStore::isPredefinedRoot(RegKey key)
{
    return rootKeyName(key) != nullptr;
}

// Creates nothing on disk. An empty sub-key path gives another handle to the parent key, with the
// access asked for here. *out stays 0 on failure.
int RegistryStore::openKey(RegKey parent, const char* subKey, u32 access, RegKey* out)
{
    *out = 0;
    std::string dir;
    std::vector<std::string> parts;
    int rc = resolveSubKey(parent, subKey, &dir, &parts);
    if (rc != 0) return rc;
    // With no parts the walk checks nothing, so this is the only test that the directory still
    // exists.
    rc = checkRealDirectory(dir);
    if (rc == 0) rc = walkKeyPath(parts, &dir);
    if (rc != 0) return rc;
    *out = newHandle(dir, access);
    return 0;
}

// Opens the levels that exist and makes the rest. When a level fails, those already made stay on
// disk and *out stays 0.
int RegistryStore::createKey(RegKey parent, const char* subKey, u32 access, RegKey* out,
                             bool* created)
{
    *out = 0;
    if (created) *created = false;
    std::string dir;
    std::vector<std::string> parts;
    int rc = resolveSubKey(parent, subKey, &dir, &parts);
    if (rc != 0) return rc;
    // Only a predefined root is made on demand. Under an ordinary handle the directory must still
    // be there, so a deleted key does not come back this way.
    rc = isPredefinedRoot(parent) ? makePrivateDirectories(dir) : 0;
    if (rc == 0) rc = checkRealDirectory(dir);
    if (rc != 0) return rc;
    bool madeLast = false;
    for (const std::string& part : parts) {
        std::string child;
        rc = findChildKey(dir, part, &child);
        // Reset at each level so that *created speaks of the last one only: for "A\B" it is false
        // when B was already there, even if A was not.
        madeLast = false;
        if (rc == ENOENT) {
            child = dir + "/" + escapeName(part);
            if (mkdir(child.c_str(), kDirMode) == 0) {
                madeLast = true;
                rc = 0;
            } else if (errno == EEXIST) {
                rc = findChildKey(dir, part, &child); // another writer was quicker
            } else {
                rc = errno;
            }
        }
        if (rc != 0) return rc;
        dir = child;
    }
    if (created) *created = madeLast;
    *out = newHandle(dir, access);
    return 0;
}

// The predefined roots are not in the table, so closing one succeeds and changes nothing. Closing
// an ordinary handle twice gives EBADF the second time.
int RegistryStore::closeKey(RegKey key)
{
    if (isPredefinedRoot(key)) return 0;
    std::lock_guard<std::mutex> lock(s_handleMutex);
    return s_handles.erase(key) == 1 ? 0 : EBADF;
}

int RegistryStore::keyAccess(RegKey key, u32* access)
{
    KeyState state;
    int rc = resolveHandle(key, &state);
    if (rc == 0) *access = state.access;
    return rc;
}

// Adds the value or replaces the type and data of the one whose name matches; the spelling of the
// name first stored is kept.
int RegistryStore::setValue(RegKey key, const char* name, u32 type, const void* data, u32 size)
{
    if (data == nullptr && size != 0) return EINVAL;
    std::string wanted = valueName(name);
    // Null data is allowed when size is 0, so the pointer is used only for a non-zero size.
    std::string bytes = size ? std::string(static_cast<const char*>(data), size) : std::string();
    return editValues(key, [&](std::vector<Value>& values) {
        auto it = findValue(values, wanted);
        if (it == values.end()) {
            values.push_back(Value{wanted, type, bytes});
        } else {
            it->type = type;
            it->data = bytes;
        }
        return 0;
    });
}

// Either output may be null when the caller does not want it. On failure neither is touched.
int RegistryStore::queryValue(RegKey key, const char* name, u32* type, std::vector<u8>* data)
{
    std::vector<Value> values;
    int rc = readValues(key, &values);
    if (rc != 0) return rc;
    auto it = findValue(values, valueName(name));
    if (it == values.end()) return ENOENT;
    if (type) *type = it->type;
    if (data) data->assign(it->data.begin(), it->data.end());
    return 0;
}

int RegistryStore::deleteValue(RegKey key, const char* name)
{
    std::string wanted = valueName(name);
    return editValues(key, [&](std::vector<Value>& values) {
        auto it = findValue(values, wanted);
        // Returned through editValues, this skips the store, so the file is not rewritten when
        // there is nothing to delete.
        if (it == values.end()) return ENOENT;
        values.erase(it);
        return 0;
    });
}

int RegistryStore::listValueNames(RegKey key, std::vector<std::string>* names)
{
    names->clear();
    std::vector<Value> values;
    int rc = readValues(key, &values);
    if (rc != 0) return rc;
    for (const Value& v : values)
        names->push_back(v.name);
    return 0;
}

int RegistryStore::listSubKeys(RegKey key, std::vector<std::string>* names)
{
    names->clear();
    KeyState state;
    int rc = resolveWithRight(key, kKeyEnumerateSubKeys, &state);
    if (rc != 0) return rc;
    std::vector<std::string> stored;
    rc = listKeyDirectories(state.dir, &stored);
    if (rc != 0) return rc;
    for (const std::string& entry : stored) {
        std::string decoded;
        // The result needs no test, because listKeyDirectories returns only names that decode.
        unescapeName(entry, &decoded);
        names->push_back(decoded);
    }
    return 0;
}

// Removes one key that has no subkeys, together with its values. Handles still open on it stay in
// the table until closeKey.
int RegistryStore::deleteKey(RegKey parent, const char* subKey)
{
    std::string dir;
    std::vector<std::string> parts;
    int rc = resolveSubKey(parent, subKey, &dir, &parts);
    if (rc != 0) return rc;
    // The path must name a level below parent, so neither a predefined root nor the key behind the
    // handle itself can be deleted.
    if (parts.empty()) return EINVAL;
    rc = walkKeyPath(parts, &dir);
    if (rc != 0) return rc;
    std::vector<std::string> children;
    rc = listKeyDirectories(dir, &children);
    if (rc != 0) return rc;
    // Decided before anything is removed, so a key refused here keeps its values.
    if (!children.empty()) return ENOTEMPTY;
    DirectoryLock lock(dir);
    if (lock.error() != 0) return lock.error();
    if (!trustedStoreEntry(lock.fd(), dir)) return getLastError();
    std::string values = dir + "/" + kValuesFileName;
    if (unlink(values.c_str()) != 0 && errno != ENOENT) return errno;
    // rmdir needs an empty directory. The lock is the one editValues takes, so no edit in progress
    // loses its temporary file here.
    removeStaleTempFiles(dir);
    if (rmdir(dir.c_str()) != 0) return errno;
    return 0;
}

} // namespace varnock
