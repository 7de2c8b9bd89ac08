/*
 * Resolves names one component at a time through directory descriptors, so the kernel is not
 * handed a longer path beneath the root. openDirectories is the walk the other operations share:
 * it returns a descriptor the caller must close, and the last component is then handled relative
 * to it. It takes components as they are, so they must already have passed the checks of
 * splitName. createFile hands the directory, the temporary file and both names over to a
 * BeneathFile, which is then written, given its times, and ended by commit or discard.
 */
#include <varnock/platform/BeneathDirectory.h>

#include <varnock/platform/AtomicFile.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixFile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnock {

namespace {

// Bounds two loops: the temporary names createFile tries, and the rounds commit makes when the
// name keeps changing under it.
constexpr int kTempAttempts = 32;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Reads errno, so it has to run before a close or another call that may overwrite it; callers
// convert first and clean up afterwards.
BeneathStatus systemError()
{
    setLastErrorFromErrno();
    return BeneathStatus::SystemError;
}

BeneathStatus systemError(int code)
{
    setLastError(code);
    return BeneathStatus::SystemError;
}

bool lstatAt(int dir, const std::string& name, struct stat* st)
{
    return fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Why a component could not be opened as a directory, from what it holds.
BeneathStatus classifyOpenFailure(int dir, const std::string& name, int openErrno)
{
    struct stat st {};
    // errno alone does not tell the cases apart: on Linux a link opened with these flags can give
    // ENOTDIR just as a plain file does. So the entry itself is looked at.
    if (lstatAt(dir, name, &st)) {
        if (S_ISLNK(st.st_mode)) return BeneathStatus::LinkInPath;
        if (!S_ISDIR(st.st_mode)) return BeneathStatus::NotDirectory;
    }
    // A real directory that would not open (EACCES, say) or an entry that has since gone reports
    // the error of the open, not that of the lstat.
    return systemError(openErrno);
}

void closeQuietly(int fd)
{
    if (fd >= 0) close(fd);
}

} // namespace

const char* beneathStatusText(BeneathStatus status)
{
    switch (status) {
    case BeneathStatus::Ok:
        return "Ok";
    case BeneathStatus::BadName:
        return "The name has an empty, \".\" or \"..\" component or a NUL byte";
    case BeneathStatus::LinkInPath:
        return "A directory of the name is a symbolic link, which is never followed";
    case BeneathStatus::NotDirectory:
        return "A directory of the name is not a directory";
    case BeneathStatus::NotRegularFile:
        return "The name holds something other than a regular file, which is never replaced";
    case BeneathStatus::SystemError:
        return "The system refused";
    }
    return "Unknown";
}

// ---- BeneathDirectory

BeneathDirectory::BeneathDirectory() = default;

BeneathDirectory::~BeneathDirectory()
{
    // Pending files are not affected: each BeneathFile holds a directory descriptor of its own.
    closeQuietly(m_root);
}

bool BeneathDirectory::open(const char* utf8Path)
{
    // The old root goes first, so a failed open leaves the object closed rather than still on the
    // previous directory.
    closeQuietly(m_root);
    m_root = -1;
    m_path = utf8Path ? utf8Path : "";
    const std::string os = m_path.empty() ? std::string(".") : posixOsPath(m_path.c_str());
    m_root = ::open(os.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_root < 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

BeneathStatus BeneathDirectory::splitName(const char* name, size_t length,
                                          std::vector<std::string>& out)
{
    out.clear();
    if (name == nullptr || length == 0) return BeneathStatus::BadName;
    // Components later reach the system through c_str(), where a NUL would cut the name short of
    // what was checked here.
    if (std::memchr(name, 0, length) != nullptr) return BeneathStatus::BadName;
    size_t start = 0;
    // The bound is <= so that a trailing slash is seen: "a/" (length 2) gives "a", then start is 2
    // and the empty part is refused. "a/b" (length 3) gives "a" and "b", and start 4 ends the
    // loop.
    while (start <= length) {
        const char* slash =
            static_cast<const char*>(std::memchr(name + start, '/', length - start));
        const size_t end = slash ? size_t(slash - name) : length;
        std::string part(name + start, end - start);
        if (part.empty() || part == "." || part == "..") {
            out.clear();
            return BeneathStatus::BadName;
        }
        out.push_back(std::move(part));
        start = end + 1;
    }
    return BeneathStatus::Ok;
}

BeneathStatus BeneathDirectory::openDirectories(const std::vector<std::string>& components,
                                                size_t count, bool create, int* fd,
                                                std::vector<size_t>* made)
{
    *fd = -1;
    if (m_root < 0) return systemError(EBADF);
    // The walk closes each directory once the next is open. Starting from a duplicate keeps m_root
    // out of that, and gives count 0 a descriptor the caller can own.
    int current = fcntl(m_root, F_DUPFD_CLOEXEC, 0);
    if (current < 0) return systemError();
    for (size_t i = 0; i < count; ++i) {
        const std::string& part = components[i];
        int next = openat(current, part.c_str(), kDirFlags);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST means someone else made the name since the open failed. That is no error, but
            // it is not recorded in made either.
            if (mkdirat(current, part.c_str(), 0777) == 0) {
                // Lengths, not indexes, as removeEmptyDirectory takes them: for a/b/c with only a
                // present, made receives 2, then 3. Directories made before a later failure stay,
                // and are listed.
                if (made != nullptr) made->push_back(i + 1);
            } else if (errno != EEXIST) {
                BeneathStatus s = systemError();
                close(current);
                return s;
            }
            // The same flags apply again, so a link that took the name in the meantime is still
            // refused.
            next = openat(current, part.c_str(), kDirFlags);
        }
        if (next < 0) {
            const int e = errno;
            // ENOENT leaves nothing to classify, and inspect relies on it arriving as SystemError
            // with that last error.
            BeneathStatus s = e == ENOENT ? systemError(e) : classifyOpenFailure(current, part, e);
            close(current);
            return s;
        }
        close(current);
        current = next;
    }
    *fd = current;
    return BeneathStatus::Ok;
}

BeneathStatus BeneathDirectory::makeDirectories(const std::vector<std::string>& components)
{
    if (components.empty()) return BeneathStatus::BadName;
    int fd = -1;
    BeneathStatus s = openDirectories(components, components.size(), true, &fd);
    closeQuietly(fd);
    return s;
}

BeneathStatus BeneathDirectory::inspect(const std::vector<std::string>& components,
                                        BeneathEntryInfo* out)
{
    *out = BeneathEntryInfo();
    if (components.empty()) return BeneathStatus::BadName;
    int dir = -1;
    BeneathStatus s = openDirectories(components, components.size() - 1, false, &dir);
    // A missing parent is an answer, not a failure: out still says None, and dir is -1, so there
    // is nothing to close.
    if (s == BeneathStatus::SystemError && getLastError() == ENOENT) return BeneathStatus::Ok;
    if (s != BeneathStatus::Ok) return s;
    struct stat st {};
    const bool found = lstatAt(dir, components.back(), &st);
    const int e = errno;
    close(dir);
    if (!found) return e == ENOENT ? BeneathStatus::Ok : systemError(e);
    if (S_ISREG(st.st_mode))
        out->kind = BeneathEntryInfo::Kind::RegularFile;
    else if (S_ISDIR(st.st_mode))
        out->kind = BeneathEntryInfo::Kind::Directory;
    else if (S_ISLNK(st.st_mode))
        out->kind = BeneathEntryInfo::Kind::Link;
    else
        out->kind = BeneathEntryInfo::Kind::Other;
    // A time the conversion rejects becomes zero; the entry is still reported.
    if (!unixSecondsToFileTime(s64(st.st_mtim.tv_sec), u32(st.st_mtim.tv_nsec),
                               &out->lastWriteTime))
        out->lastWriteTime = FILETIME{0, 0};
    return BeneathStatus::Ok;
}

BeneathStatus BeneathDirectory::createFile(const std::vector<std::string>& components, u32 mode,
                                           BeneathFile& out, std::vector<size_t>* made)
{
    out.discard();
    if (components.empty()) return BeneathStatus::BadName;
    int dir = -1;
    // The directories are made before the final name is examined, so made can be filled even when
    // the file is then refused.
    BeneathStatus s = openDirectories(components, components.size() - 1, true, &dir, made);
    if (s != BeneathStatus::Ok) return s;
    struct stat st {};
    if (lstatAt(dir, components.back(), &st)) {
        if (!S_ISREG(st.st_mode)) {
            close(dir);
            return BeneathStatus::NotRegularFile;
        }
        // A file the caller may not write keeps the protection an open for writing respects,
        // although the directory would let a rename replace it.
        if (faccessat(dir, components.back().c_str(), W_OK, AT_EACCESS) != 0) {
            s = systemError();
            close(dir);
            return s;
        }
    }
    // For example, 04755 becomes 0755.
    const mode_t perms = mode_t(mode & 0777);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        std::string temp = temporaryNameFor(components.back().c_str());
        int fd =
            openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms);
        if (fd >= 0) {
            // Both descriptors now belong to out, so dir is not closed here. m_pending is set only
            // once the temporary file exists, so discard removes no file that createFile did not
            // make.
            out.m_dir = dir;
            out.m_file = fd;
            out.m_pending = true;
            out.m_tempName = std::move(temp);
            out.m_finalName = components.back();
            return BeneathStatus::Ok;
        }
        // Only a taken temporary name is worth another try; other errors would not change with a
        // new one.
        if (errno != EEXIST) break;
    }
    s = systemError();
    close(dir);
    return s;
}

bool BeneathDirectory::removeEmptyDirectory(const std::vector<std::string>& components,
                                            size_t count)
{
    // A count of 0 would mean the root itself, which is not removed.
    if (count == 0 || count > components.size()) return false;
    int dir = -1;
    if (openDirectories(components, count - 1, false, &dir) != BeneathStatus::Ok) return false;
    // Removes a directory only, and only an empty one; a link under the name is not removed.
    const bool removed = unlinkat(dir, components[count - 1].c_str(), AT_REMOVEDIR) == 0;
    if (!removed) setLastErrorFromErrno();
    close(dir);
    return removed;
}

// ---- BeneathFile

BeneathFile::BeneathFile() = default;

BeneathFile::~BeneathFile()
{
    discard();
}

bool BeneathFile::write(const void* data, size_t n)
{
    size_t written = 0;
    if (m_file < 0) {
        setLastError(EBADF);
        return false;
    }
    return posixWriteFully(m_file, data, n, &written) && written == n;
}

bool BeneathFile::setTimes(const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    if (m_file < 0) {
        setLastError(EBADF);
        return false;
    }
    // Call this after the last write, since writing moves the modification time again.
    return posixSetTimesHandle(m_file, lastAccess, lastWrite);
}

bool BeneathFile::closeFile()
{
    if (m_file < 0) return true;
    const int rc = close(m_file);
    // Forgotten even when close fails: Linux has released the number by then, and a second close
    // could hit a descriptor opened since. EINTR counts as closed for the same reason.
    m_file = -1;
    if (rc != 0 && errno != EINTR) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

// Touches neither m_file nor the disk: commit calls it once the file has its name, discard after
// trying to remove it.
void BeneathFile::reset()
{
    closeQuietly(m_dir);
    m_dir = -1;
    m_pending = false;
    m_tempName.clear();
    m_finalName.clear();
}

BeneathStatus BeneathFile::commit()
{
    if (!m_pending) return systemError(EBADF);
    // Closing comes before the rename so that a write error reported only at close keeps the file
    // from taking the name.
    if (!closeFile()) return BeneathStatus::SystemError;
    const char* temp = m_tempName.c_str();
    const char* name = m_finalName.c_str();
    // If the name is taken between the look and the no-replace rename, EEXIST starts another
    // round, which then finds a regular file to replace or something else to refuse.
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        struct stat st {};
        if (lstatAt(m_dir, m_finalName, &st)) {
            if (!S_ISREG(st.st_mode)) return BeneathStatus::NotRegularFile;
            // renameat replaces the name itself: should a link or a directory have taken it
            // since the check, the link is replaced (not followed) or the rename fails.
            if (renameat(m_dir, temp, m_dir, name) != 0) return systemError();
            reset();
            return BeneathStatus::Ok;
        }
        if (renameat2(m_dir, temp, m_dir, name, RENAME_NOREPLACE) == 0) {
            reset();
            return BeneathStatus::Ok;
        }
        if (errno == EEXIST) continue;
        // These three are how a missing no-replace rename shows itself; anything else is a real
        // failure.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return systemError();
        // No atomic no-replace rename on this file system: a hard link takes the free name.
        if (linkat(m_dir, temp, m_dir, name, 0) == 0) {
            // The file has two names at this point, and the temporary one is dropped.
            unlinkat(m_dir, temp, 0);
            reset();
            return BeneathStatus::Ok;
        }
        if (errno == EEXIST) continue;
        return systemError();
    }
    return systemError(EEXIST);
}

bool BeneathFile::discard()
{
    // The result does not matter here, as the content is being thrown away.
    closeFile();
    bool clean = true;
    if (m_pending && m_dir >= 0 && unlinkat(m_dir, m_tempName.c_str(), 0) != 0 && errno != ENOENT) {
        setLastErrorFromErrno();
        clean = false;
    }
    // Runs even when the removal failed, so a later discard or the destructor does not try again.
    reset();
    return clean;
}

} // namespace varnock
