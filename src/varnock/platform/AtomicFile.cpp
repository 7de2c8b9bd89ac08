#include <varnock/platform/AtomicFile.h>

#include <varnock/platform/PlatformRandom.h>

#include <cerrno>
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

} // namespace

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
