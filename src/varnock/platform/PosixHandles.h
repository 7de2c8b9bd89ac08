#pragma once
// Owners of the POSIX handles that the platform layer opens, so that a handle is closed on every
// way out of the code that opened it, an exception (std::bad_alloc from a growing string or
// vector) included. For the platform's own sources: the layers above never see a system handle.

#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace varnock {

struct DirCloser {
    void operator()(DIR* d) const noexcept { closedir(d); }
};

// A directory stream from opendir or fdopendir; null for none.
using DirStream = std::unique_ptr<DIR, DirCloser>;

// An open file descriptor, closed when the owner goes; -1 for none.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    // Closes the descriptor held and holds fd instead.
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    // Hands the descriptor to the caller, who closes it from then on.
    int release() noexcept
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

} // namespace varnock
