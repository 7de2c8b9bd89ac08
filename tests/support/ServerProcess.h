#pragma once
// ServerProcess: a server program that a test starts and always stops. The child runs in a process
// group of its own, with its output in a log file, and is stopped with its whole group (SIGTERM,
// then SIGKILL) by the destructor, by stop(), and at the test program's exit for any left running;
// should the test program die without running either, the child gets SIGKILL from the kernel
// (PR_SET_PDEATHSIG). Its standard input is a pipe the test may write to.
//
// Also here: a free loopback port, and the test PKI made fresh in a directory (see
// support/servers/make_test_pki.sh).

#include <string>
#include <sys/types.h>
#include <vector>

namespace varnock_test {

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts argv[0] (looked up on PATH) with its working directory dir and its output appended
    // to logPath; env entries ("NAME=value") are added to the environment. False when it could
    // not be started. With ownSession the child leads a session of its own (and so its process
    // group), for a server that insists on leading its session.
    bool start(const std::vector<std::string>& argv, const std::string& dir,
               const std::string& logPath, const std::vector<std::string>& env = {},
               bool ownSession = false);
    // Waits up to timeoutMs until host:port accepts a TCP connection; false when it does not or
    // the process ended first.
    bool waitForPort(const std::string& host, int port, int timeoutMs) const;
    // Writes to the child's standard input.
    bool writeInput(const std::string& bytes) const;
    // Stops the process group; safe to call twice.
    void stop();
    bool running() const;
    // The log file's content, for failure messages.
    std::string output() const;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    // The child has ended and was reaped (by running()).
    mutable bool m_reaped = false;
    int m_stdin = -1;
    std::string m_logPath;
};

// A port of host (127.0.0.1 or ::1) that nothing listens on at the time of the call.
int freeLoopbackPort(const std::string& host = "127.0.0.1");

// The directory of the server scripts and configuration templates (tests/support/servers).
std::string serverScriptsDir();

// Makes the test PKI in dir (ca.pem, server, expired, wronghost, selfsigned .pem/.key); false,
// with the script's output in *why, when openssl failed.
bool makeTestPki(const std::string& dir, std::string* why);

} // namespace varnock_test
