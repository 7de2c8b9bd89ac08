#include <varnock/platform/StagedOutputFile.h>

#include <varnock/platform/AtomicFile.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixFile.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace varnock {

namespace {

constexpr int kTempAttempts = 16;
// The links followed before the kernel itself gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

int failWith(int code)
{
    errno = code;
    setLastErrorFromErrno();
    return code;
}

// The directory part of a path with its trailing '/' ("" for a bare name), and the name after it.
void splitPath(const std::string& path, std::string& dir, std::string& name)
{
    const size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The refusal of the first link of the chain that starts at path (st: its lstat) that another
// user may have planted; empty when there is none.
std::string plantedLinkIn(const std::string& path, struct stat st)
{
    // Each link of a chain is judged where it lies, as the kernel's protected_symlinks does; the
    // walk ends at the first name that is not a link (or that cannot be read: the resolution
    // after it reports that).
    std::string link = path;
    for (int hop = 0; hop < kMaxLinkHops && S_ISLNK(st.st_mode); ++hop) {
        std::string refusal = plantedByAnother(link, st, "a symbolic link");
        if (!refusal.empty()) return refusal;
        char target[PATH_MAX];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n < 0) return {};
        target[n] = '\0';
        std::string dir, name;
        splitPath(link, dir, name);
        link = target[0] == '/' ? std::string(target) : dir + target;
        if (lstat(link.c_str(), &st) != 0) return {};
    }
    return {};
}

} // namespace

StagedOutputFile::StagedOutputFile() = default;

StagedOutputFile::~StagedOutputFile()
{
    discard();
}

void StagedOutputFile::closeFd()
{
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

int StagedOutputFile::open(const char* utf8Path, bool mayReplace)
{
    discard();
    m_refusal.clear();
    m_mayReplace = mayReplace;
    m_replacing = false;
    const std::string path = posixOsPath(utf8Path);
    if (path.empty()) return failWith(ENOENT);

    struct stat st {};
    bool exists = lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return failWith(errno);
    m_targetPath = path;
    if (exists && S_ISLNK(st.st_mode)) {
        m_refusal = plantedLinkIn(path, st);
        if (!m_refusal.empty()) return failWith(EACCES);
        // The file the links lead to is the one written; a link that leads nowhere is refused
        // rather than replaced.
        char resolved[PATH_MAX];
        if (stat(path.c_str(), &st) != 0 || realpath(path.c_str(), resolved) == nullptr)
            return failWith(errno == 0 ? ENOENT : errno);
        m_targetPath = resolved;
    }
    if (exists && !mayReplace) return failWith(EEXIST);
    if (exists && S_ISDIR(st.st_mode)) return failWith(EISDIR);
    if (exists && S_ISSOCK(st.st_mode)) return failWith(ENXIO);
    if (exists && !S_ISREG(st.st_mode)) return openInPlace();
    if (exists) {
        // What the name holds is looked at through a descriptor of its own, so the file judged
        // is the file whose permission bits the replacement takes.
        const int probe = ::open(m_targetPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (probe < 0) return failWith(errno);
        const bool known = fstat(probe, &st) == 0;
        const int e = errno;
        close(probe);
        if (!known) return failWith(e);
        if (!S_ISREG(st.st_mode)) return failWith(EAGAIN);
        m_refusal = plantedByAnother(m_targetPath, st, "a file");
        if (!m_refusal.empty()) return failWith(EACCES);
        // A file the caller may not write is not replaced either, though the directory would
        // allow the rename: the name keeps the protection that a plain open for writing respects.
        if (faccessat(AT_FDCWD, m_targetPath.c_str(), W_OK, AT_EACCESS) != 0)
            return failWith(errno);
        m_replacing = true;
    }
    return createBeside(exists ? st.st_mode & 0777 : 0);
}

int StagedOutputFile::openInPlace()
{
    // Without O_NONBLOCK the open of a FIFO waits for a reader.
    m_fd = ::open(m_targetPath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) return failWith(errno);
    struct stat now {};
    if (fstat(m_fd, &now) != 0) {
        const int e = errno;
        closeFd();
        return failWith(e);
    }
    if (S_ISREG(now.st_mode) || S_ISDIR(now.st_mode)) {
        // The name was replaced by a file since it was looked at: it is not written in place.
        closeFd();
        return failWith(EAGAIN);
    }
    // Judged on what was opened, before a byte is written to it.
    m_refusal = plantedByAnother(m_targetPath, now, "a FIFO or device");
    if (!m_refusal.empty()) {
        closeFd();
        return failWith(EACCES);
    }
    const int flags = fcntl(m_fd, F_GETFL);
    if (flags < 0 || fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        closeFd();
        return failWith(e);
    }
    m_inPlace = true;
    return 0;
}

int StagedOutputFile::createBeside(unsigned replacedMode)
{
    std::string dir, name;
    splitPath(m_targetPath, dir, name);
    if (name.empty()) return failWith(EISDIR);
    // A new file gets what a plain create gives (the umask applies); a replacement the permission
    // bits of the file it replaces.
    const mode_t createMode = m_replacing ? 0600 : 0666;
    for (int attempt = 0; attempt < kTempAttempts && m_fd < 0; ++attempt) {
        m_tempPath = dir + temporaryNameFor(name.c_str());
        m_fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      createMode);
        if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
        const int e = errno;
        m_tempPath.clear();
        return failWith(e);
    }
    if (m_replacing && fchmod(m_fd, replacedMode) != 0) {
        const int e = errno;
        discard();
        return failWith(e);
    }
    return 0;
}

int StagedOutputFile::commit()
{
    if (m_fd < 0) return failWith(EBADF);
    // A file that replaces another reaches the device before it takes the name, so that a crash
    // leaves the old file or the new one, never a new name over data that was not written.
    const int syncError = m_replacing && fsync(m_fd) != 0 ? errno : 0;
    const bool closed = close(m_fd) == 0 || errno == EINTR;
    const int closeError = syncError != 0 ? syncError : errno;
    m_fd = -1;
    if (m_inPlace) {
        m_inPlace = false;
        return closed ? 0 : failWith(closeError);
    }
    int rc = closed && syncError == 0 ? 0 : closeError;
    if (rc == 0) {
        if (m_mayReplace) {
            if (rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) rc = errno;
        } else if (!posixMoveNoReplace(m_tempPath.c_str(), m_targetPath.c_str())) {
            rc = getLastError();
        }
    }
    if (rc != 0) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
        return failWith(rc);
    }
    m_tempPath.clear();
    return 0;
}

void StagedOutputFile::discard()
{
    closeFd();
    if (!m_inPlace && !m_tempPath.empty()) unlink(m_tempPath.c_str());
    m_tempPath.clear();
    m_inPlace = false;
    m_replacing = false;
}

} // namespace varnock
