#pragma once
// Whole-file replacement for the library's own stores: the new content goes into a fresh
// temporary file beside the target (O_CREAT|O_EXCL|O_NOFOLLOW, never an existing name), is
// flushed, and is renamed over the target, so a reader sees the old file or the new one, never a
// mix, and a shorter content never leaves the old tail behind. Writers that read, change and
// write a file hold a DirectoryLock on its directory for the whole sequence, so concurrent
// writers (threads or processes) do not lose each other's changes.

#include <varnock/platform/Types.h>

#include <string>
#include <sys/types.h>

struct stat;

namespace varnock {

// An exclusive flock on a directory, held from construction to destruction.
class DirectoryLock {
public:
    // Opens the directory (never through a symbolic link) and waits for the lock.
    explicit DirectoryLock(const std::string& dir);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // 0 when the lock is held, else the errno of the failure.
    int error() const { return m_error; }
    // The open directory, for the *at calls of the writer.
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    int m_error = 0;
};

// A fresh name for a temporary file beside the file name (a leading '.', at most 200 bytes of the
// name, ".tmp-" and 16 random hexadecimal digits), within the 255 bytes a file name may have.
std::string temporaryNameFor(const char* name);

// Replaces the file name inside the open directory dirFd with the bytes, the new file having the
// permission bits mode. 0, or the errno of the step that failed (the target is then untouched
// and no temporary file is left).
int replaceFileAt(int dirFd, const char* name, const u8* data, size_t size, mode_t mode);

// Puts the finished file at fromPath in the place of toPath, so that toPath names the old file or
// the new one, never a part of either. The new file gets the permission bits of the regular file
// it replaces, else those a plain create gives (0666 less the umask); a replaced file's new
// content is flushed to the device first. Within one file system this is one rename; across file
// systems the bytes are copied into a fresh temporary file beside toPath (O_CREAT|O_EXCL|
// O_NOFOLLOW), flushed, renamed over toPath, and only then is fromPath removed. 0, or the errno of
// the step that failed: toPath is then as it was, no temporary file of this call is left, and
// fromPath is still there for the caller. A directory at toPath is refused (EISDIR), and so is a
// file the caller may not write (EACCES).
// A regular file that another user may have planted (see plantedByAnother) is refused (EACCES).
int moveFileIntoPlace(const char* fromPath, const char* toPath);

// Why the object st describes, found at path, is refused as a name another user may have planted:
// it lies in a sticky, world-writable directory and belongs neither to the caller nor to the
// directory's owner (the rule the kernel applies to FIFOs and files opened with O_CREAT there).
// what names its kind in the text ("a file", "a FIFO or device"). Empty when it is not refused.
std::string plantedByAnother(const std::string& path, const struct stat& st, const char* what);

} // namespace varnock
