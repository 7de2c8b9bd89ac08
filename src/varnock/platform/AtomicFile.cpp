#include <varnock/platform/AtomicFile.h>

#include <varnock/platform/PlatformRandom.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnock {

namespace {

constexpr int kTempAttempts = 16;
// The part of the target's name a temporary name repeats: with the dot, ".tmp-" and 16 random
// digits it stays within the 255 bytes a file name may have, whatever the target's length.
constexpr size_t kTempStemLength = 200;

} // namespace

std::string temporaryNameFor(const char* target)
{
    u8 random[8];
    secureRandomBytes(random, sizeof random);
    static const char hex[] = "0123456789abcdef";
    std::string name = ".";
    name.append(target, strnlen(target, kTempStemLength));
    name += ".tmp-";
    for (u8 b : random) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

namespace {

int writeAll(int fd, const u8* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The process's umask, read without changing it (umask() would, for every thread).
mode_t currentUmask()
{
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 022;
    char text[4096];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 022;
    text[n] = 0;
    const char* line = strstr(text, "\nUmask:");
    if (line == nullptr) return 022;
    return static_cast<mode_t>(strtoul(line + 7, nullptr, 8) & 0777);
}

int syncAndClose(int fd, bool sync)
{
    int rc = sync && fsync(fd) != 0 ? errno : 0;
    if (close(fd) != 0 && rc == 0) rc = errno;
    return rc;
}

// Copies the rest of in into out.
int copyAll(int in, int out)
{
    for (;;) {
        u8 buffer[1 << 16];
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (int rc = writeAll(out, buffer, static_cast<size_t>(n))) return rc;
    }
}

// The directory part of a path ("." when it has none) and the name after it.
void splitPath(const char* path, std::string& dir, std::string& name)
{
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        dir = ".";
        name = path;
    } else {
        dir.assign(path, slash == path ? 1 : static_cast<size_t>(slash - path));
        name = slash + 1;
    }
}

// The copy across file systems: src (open, at its start) into a temporary file beside the
// target, renamed over it.
int copyIntoPlace(int src, const char* toPath, mode_t mode, bool sync)
{
    std::string dir, name;
    splitPath(toPath, dir, name);
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return errno;
    std::string temp;
    int fd = -1;
    int rc = EEXIST;
    for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
        temp = temporaryNameFor(name.c_str());
        fd =
            openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            rc = errno;
            break;
        }
    }
    if (fd < 0) {
        close(dirFd);
        return rc;
    }
    rc = copyAll(src, fd);
    if (rc == 0 && fchmod(fd, mode) != 0) rc = errno;
    const int closed = syncAndClose(fd, sync);
    if (rc == 0) rc = closed;
    if (rc == 0 && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) rc = errno;
    if (rc != 0)
        unlinkat(dirFd, temp.c_str(), 0);
    else if (sync)
        fsync(dirFd);
    close(dirFd);
    return rc;
}

} // namespace

std::string plantedByAnother(const std::string& path, const struct stat& st, const char* what)
{
    std::string dir, name;
    splitPath(path.c_str(), dir, name);
    struct stat parent {};
    if (stat(dir.c_str(), &parent) != 0) return {};
    const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
    if (!shared || st.st_uid == geteuid() || st.st_uid == parent.st_uid) return {};
    return "Refused: " + path + " is " + what + " of another user (uid " +
           std::to_string(st.st_uid) +
           ") in a sticky, world-writable directory, where anyone may plant a name";
}

int moveFileIntoPlace(const char* fromPath, const char* toPath)
{
    struct stat target;
    bool replacing = false;
    mode_t mode = 0666 & ~currentUmask();
    if (lstat(toPath, &target) == 0) {
        if (S_ISDIR(target.st_mode)) return EISDIR;
        if (S_ISREG(target.st_mode)) {
            // A file its owner made read-only keeps that protection: an open for writing would
            // be refused, though the directory would let the rename through.
            if (faccessat(AT_FDCWD, toPath, W_OK, AT_EACCESS) != 0) return errno;
            // Nor is a file another user planted in a shared directory replaced: the new file
            // would take its permission bits (a planted 0666 file made the archive writable by
            // everyone).
            if (!plantedByAnother(toPath, target, "a file").empty()) return EACCES;
            replacing = true;
            mode = target.st_mode & 0777;
        }
    } else if (errno != ENOENT) {
        return errno;
    }
    int src = open(fromPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (src < 0) return errno;
    int rc = fchmod(src, mode) == 0 ? 0 : errno;
    // The old file's name goes to the new content only once that content is on the device.
    if (rc == 0 && replacing && fsync(src) != 0) rc = errno;
    if (rc == 0 && rename(fromPath, toPath) != 0) {
        rc = errno;
        if (rc == EXDEV) {
            rc = copyIntoPlace(src, toPath, mode, replacing);
            if (rc == 0) unlink(fromPath);
        }
    } else if (rc == 0 && replacing) {
        std::string dir, name;
        splitPath(toPath, dir, name);
        int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
    }
    close(src);
    return rc;
}

DirectoryLock::DirectoryLock(const std::string& dir)
    : m_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
{
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    while (flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_error = errno;
            break;
        }
    }
}

DirectoryLock::~DirectoryLock()
{
    if (m_fd >= 0) close(m_fd); // releases the lock
}

int replaceFileAt(int dirFd, const char* name, const u8* data, size_t size, mode_t mode)
{
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
        temp = temporaryNameFor(name);
        fd =
            openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int rc = fchmod(fd, mode) == 0 ? 0 : errno;
    if (rc == 0) rc = writeAll(fd, data, size);
    if (rc == 0 && fsync(fd) != 0) rc = errno;
    if (close(fd) != 0 && rc == 0) rc = errno;
    if (rc == 0 && renameat(dirFd, temp.c_str(), dirFd, name) != 0) rc = errno;
    if (rc != 0) {
        unlinkat(dirFd, temp.c_str(), 0);
        return rc;
    }
    fsync(dirFd);
    return 0;
}

} // namespace varnock
