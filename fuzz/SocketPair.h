#pragma once
// A connected pair of local stream sockets for the socket readers' fuzz targets: the input is
// written into one end, which is then shut for writing, and the reader under test reads the
// other end through a VarnockSocket, so the bytes take the path a server's reply takes.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

namespace fuzz_support {

// Writes as much of the n bytes into fd as its buffer takes without waiting; returns how many.
inline size_t sendWithoutWaiting(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    size_t at = 0;
    while (at < n) {
        const ssize_t sent = send(fd, p + at, n - at, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent <= 0) break;
        at += static_cast<size_t>(sent);
    }
    return at;
}

// Fills *reader with the end to read; false when the pair could not be made or the bytes did not
// fit into the socket's buffer.
inline bool socketPairWith(const void* data, size_t n, int* reader)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    const size_t at = sendWithoutWaiting(fds[0], data, n);
    close(fds[0]);
    if (at != n) {
        close(fds[1]);
        return false;
    }
    *reader = fds[1];
    return true;
}

// As socketPairWith, but the writing end is only shut for writing and handed back in *peer, so
// the reader under test can still send (into a buffer nobody reads) as a client does between
// replies. The caller closes both ends.
inline bool socketPairAnswering(const void* data, size_t n, int* reader, int* peer)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    int size = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const size_t at = sendWithoutWaiting(fds[0], data, n);
    shutdown(fds[0], SHUT_WR);
    if (at != n) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    *reader = fds[1];
    *peer = fds[0];
    return true;
}

} // namespace fuzz_support
