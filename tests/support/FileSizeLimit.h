#pragma once
// Lowers the process's file-size limit for as long as the object lives, with SIGXFSZ ignored, so
// that every write past the limit fails with EFBIG: the tests' way of making a disk look full.

#include <csignal>
#include <sys/resource.h>

namespace varnock_test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_held = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        if (!m_held) return;
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_held = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_held) setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit is in force.
    bool held() const { return m_held; }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_held = false;
};

} // namespace varnock_test
