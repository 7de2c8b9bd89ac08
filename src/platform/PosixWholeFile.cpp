/*
 * Opens the file, writes until no bytes remain and closes it, keeping the first error met.
 */
#include "platform/PosixWholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace varnock {

int posixWriteWholeFile(const char* utf8Path, const void* data, size_t n)
{
    if (utf8Path == nullptr || *utf8Path == '\0' || (data == nullptr && n != 0)) return EINVAL;
    std::string path(utf8Path);
    for (char& c : path)
        if (c == '\\') c = '/';
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    const char* p = static_cast<const char*>(data);
    int rc = 0;
    while (n > 0) {
        ssize_t written = write(fd, p, n);
        // Interrupted before anything was written, so the same range is tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            rc = errno;
            break;
        }
        p += written;
        n -= static_cast<size_t>(written);
    }
    // Closing can also report an error, but it must not replace an earlier one.
    if (close(fd) != 0 && rc == 0) rc = errno;
    return rc;
}

} // namespace varnock
