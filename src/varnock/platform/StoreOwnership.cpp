/*
 * Opens store directories and files, and hands out a descriptor only after its owner and mode
 * pass. Both openers run trustedStoreEntry on what they opened and, if it fails, turn the last
 * error into *error and close the descriptor.
 */
#include <varnock/platform/StoreOwnership.h>

#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/LastError.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnock {

namespace {

// Overwritten by each refusal and not cleared by a later success, so it describes the latest
// failure only when that gave kUntrustedStore.
thread_local std::string t_refusal;

bool refuse(const std::string& path, const struct stat& st, const char* what)
{
    t_refusal = path + " (owner uid " + std::to_string(st.st_uid) + ", mode " +
                std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
                std::to_string(st.st_mode & 7) + ") " + what;
    setCryptoError(cryptoerr::kUntrustedStore);
    return false;
}

} // namespace

bool trustedStoreEntry(int fd, const std::string& path)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return refuse(path, st, "belongs to another user");
    // Applies to root's entries too: 0644 passes, while 0664 leaves S_IWGRP set and is refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(path, st, "may be changed by its group or by others");
    return true;
}

int openTrustedStoreDirectory(const std::string& path, bool followLink, int* error)
{
    const int fd =
        open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (!trustedStoreEntry(fd, path)) {
        *error = getLastError();
        close(fd);
        return -1;
    }
    return fd;
}

int openTrustedStoreFile(int dirFd, const std::string& dirPath, const char* name, int flags,
                         int* error)
{
    // No mode argument is passed, so flags must not contain O_CREAT. dirPath serves only the
    // refusal text; dirFd decides where name is looked up.
    const int fd = openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (!trustedStoreEntry(fd, dirPath + "/" + name)) {
        *error = getLastError();
        close(fd);
        return -1;
    }
    return fd;
}

const std::string& untrustedStoreText()
{
    // The reference is to the thread's own string, which its next refusal rewrites; copy it to
    // keep the text.
    return t_refusal;
}

} // namespace varnock
