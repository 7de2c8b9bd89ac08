/*
 * Runs a server program as a child in a process group of its own, with a pipe as its input and a
 * log file for its output. start() forks and returns at once, waitForPort() tells when the server
 * accepts connections, and stop() ends the whole group and reaps the child. m_pid and m_reaped
 * carry the state between them: once the child is reaped its pid may belong to another process, so
 * it must not be waited for or signalled singly again. The free functions at the end find a port
 * and prepare certificates for such servers.
 */
#include "support/ServerProcess.h"

#include "support/TestEnv.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnock_test {

namespace {

std::mutex g_liveMutex;
std::set<pid_t>& liveGroups()
{
    static std::set<pid_t> groups;
    return groups;
}

// unreaped: the group leader is our child and not yet reaped, so its pid cannot belong to
// another process.
void killGroup(pid_t pgid, int signal, bool unreaped)
{
    // A pid of 0 would signal the caller's own group, and -1 negated would name process 1.
    if (pgid <= 0) return;
    // A child that makes its own session may not have done so yet: then the signal goes to it.
    if (::kill(-pgid, signal) != 0 && errno == ESRCH && unreaped) ::kill(pgid, signal);
}

// At exit, stops whatever a test left running (its group only: the child may have been reaped
// already, and PR_SET_PDEATHSIG covers one that has not made its group yet).
void stopLeftovers()
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    for (pid_t pgid : liveGroups())
        killGroup(pgid, SIGKILL, false);
    liveGroups().clear();
}

void registerGroup(pid_t pgid)
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(stopLeftovers); });
    std::lock_guard<std::mutex> lock(g_liveMutex);
    liveGroups().insert(pgid);
}

void unregisterGroup(pid_t pgid)
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    liveGroups().erase(pgid);
}

// Accepts numeric addresses only and does no name lookup. length is set to the size for the family
// found, as bind and connect expect; port 0 is allowed and lets bind choose.
bool fillAddress(const std::string& host, int port, sockaddr_storage& ss, socklen_t& length)
{
    ss = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
        return true;
    }
    return false;
}

} // namespace

ServerProcess::~ServerProcess()
{
    stop();
}

// True means only that the fork worked. If chdir or execve fails, the child exits with 127, which
// shows up later as running() being false, so callers need waitForPort() to know the server is up.
bool ServerProcess::start(const std::vector<std::string>& argv, const std::string& dir,
                          const std::string& logPath, const std::vector<std::string>& env,
                          bool ownSession)
{
    // An object can be started again; the earlier process is gone even if this start then fails.
    stop();
    if (argv.empty()) return false;
    const std::string program =
        argv[0].find('/') != std::string::npos ? argv[0] : findPeer(argv[0]);
    if (program.empty()) return false;
    m_logPath = logPath;
    int input[2];
    // Close-on-exec keeps the write end out of other children. One that held a copy would stop
    // this server from seeing the end of its input when stop() closes the pipe.
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) {
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child's environment is put together before fork: after it, only exec may follow.
    std::vector<std::string> envAll;
    for (char** e = environ; *e; ++e)
        envAll.emplace_back(*e);
    envAll.insert(envAll.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (const std::string& e : envAll)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Taken before the fork, so the child can tell whether its parent has already died.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (ownSession)
            setsid();
        else
            setpgid(0, 0);
        // Linux sends this signal when the thread that forked ends, so start() must be called from
        // a thread that outlives the server.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the prctl call would never trigger the signal, so the child
        // checks for that itself.
        if (getppid() != parent) _exit(127);
        // The copies made by dup2 do not carry the close-on-exec flag, so they survive execve
        // while the originals are closed.
        dup2(input[0], 0);
        dup2(logFd, 1);
        dup2(logFd, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execve(program.c_str(), args.data(), envp.data());
        // _exit skips the exit handlers and stream buffers inherited from the test process, which
        // must run and be flushed only there.
        _exit(127);
    }
    ::close(input[0]);
    ::close(logFd);
    if (pid < 0) {
        ::close(input[1]);
        return false;
    }
    // Set from both sides so that a kill straight after fork reaches the group (a session
    // leader-to-be must not be made a group leader first: setsid would fail).
    if (!ownSession) setpgid(pid, pid);
    m_pid = pid;
    m_reaped = false;
    m_stdin = input[1];
    registerGroup(pid);
    return true;
}

// Also reaps: when the child has ended, waitpid collects it and m_reaped records that, so later
// calls and stop() do not wait for that pid again.
bool ServerProcess::running() const
{
    if (m_pid <= 0 || m_reaped) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == 0) return true;
    m_reaped = true;
    return false;
}

bool ServerProcess::waitForPort(const std::string& host, int port, int timeoutMs) const
{
    sockaddr_storage ss;
    socklen_t length = 0;
    if (!fillAddress(host, port, ss, length)) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Checked in each round, so a server that dies while starting ends the wait at once
        // instead of using up the timeout.
        if (!running()) return false;
        const int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), length) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Blocks while the pipe is full, and carries on after a partial write. False means there is no
// open pipe or the write failed, possibly after part of the bytes went through.
bool ServerProcess::writeInput(const std::string& bytes) const
{
    if (m_stdin < 0) return false;
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(m_stdin, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

void ServerProcess::stop()
{
    // Closing the pipe first gives a server that reads its input the end of it, before any signal
    // arrives.
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0) return;
    killGroup(m_pid, SIGTERM, !m_reaped);
    int status = 0;
    bool reaped = m_reaped;
    // Allows 100 rounds of 20 ms, about 2 seconds, for an orderly end before SIGKILL.
    for (int i = 0; i < 100 && !reaped; ++i) {
        reaped = waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whatever of the group is still there (the master gone, a helper not) goes now.
    killGroup(m_pid, SIGKILL, !reaped);
    // SIGKILL cannot be caught, so this wait may block; it keeps the child from staying behind as
    // a zombie.
    if (!reaped) waitpid(m_pid, &status, 0);
    unregisterGroup(m_pid);
    // With the pid cleared a second stop() does nothing. m_logPath stays, so output() still works
    // afterwards.
    m_pid = -1;
    m_reaped = false;
}

std::string ServerProcess::output() const
{
    std::ifstream in(m_logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binds to port 0, reads back the number chosen and closes the socket; 0 means failure. Nothing
// reserves the port after the return, so the server should bind it soon.
int freeLoopbackPort(const std::string& host)
{
    sockaddr_storage ss;
    socklen_t length = 0;
    if (!fillAddress(host, 0, ss, length)) return 0;
    const int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &length) == 0) {
        port = ss.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                                       : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    }
    ::close(fd);
    return port;
}

std::string serverScriptsDir()
{
    return std::string(VARNOCK_TEST_DATA_DIR) + "/../support/servers";
}

bool makeTestPki(const std::string& dir, std::string* why)
{
    std::string out;
    // Error output is merged into out, so *why holds the script's messages on failure. The single
    // quotes let dir contain blanks, but it must not contain a single quote itself.
    const int rc =
        runCommand("bash '" + serverScriptsDir() + "/make_test_pki.sh' '" + dir + "' 2>&1", &out);
    if (rc != 0 && why) *why = out;
    return rc == 0;
}

} // namespace varnock_test
