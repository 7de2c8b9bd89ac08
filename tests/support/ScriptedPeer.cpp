/*
 * Plays a list of steps against one client on a background thread. The builder calls append to
 * m_steps, start() launches run(), and run() accepts the client and hands the steps to runStep()
 * until one returns false. The received text and the failures are shared with the test's thread
 * under m_mutex, while atomics carry the stop flag, the done flag and the byte count. The script
 * must be complete before start(), since the thread walks m_steps without a lock.
 */
#include "support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace varnock_test {

namespace {

// Uses the steady clock, so a change of the system time cannot stretch or cut a deadline.
long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns a listening descriptor that the caller must close, and throws when host is not numeric.
// The port field stays zero from the initialisation, which makes bind pick a free port.
int listenOn(const std::string& host, int* port)
{
    sockaddr_storage ss{};
    socklen_t length = 0;
    int family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr) == 1) {
        reinterpret_cast<sockaddr_in*>(&ss)->sin_family = AF_INET;
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host.c_str(),
                         &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr) == 1) {
        reinterpret_cast<sockaddr_in6*>(&ss)->sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        throw std::runtime_error("ScriptedPeer: not a numeric address: " + host);
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("ScriptedPeer: socket failed");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), length) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        throw std::runtime_error("ScriptedPeer: cannot listen on " + host);
    }
    // getsockname takes the room available and writes back the size used, so length is first set
    // to the whole storage.
    length = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &length);
    *port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return fd;
}

} // namespace

ScriptedPeer::ScriptedPeer(const std::string& host) : m_host(host)
{
    m_listenFd = listenOn(host, &m_port);
}

ScriptedPeer::~ScriptedPeer()
{
    // The flag goes up before the join because the thread's wait loops look at it; the descriptors
    // are closed only after the join, when the thread can no longer use them.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_clientFd >= 0) ::close(m_clientFd);
    if (m_listenFd >= 0) ::close(m_listenFd);
}

ScriptedPeer& ScriptedPeer::add(Step step)
{
    m_steps.push_back(std::move(step));
    return *this;
}

ScriptedPeer& ScriptedPeer::expect(const std::string& text)
{
    return add({Step::Expect, text, 0, 0});
}

ScriptedPeer& ScriptedPeer::send(const std::string& bytes)
{
    return add({Step::Send, bytes, bytes.size() ? bytes.size() : 1, 0});
}

ScriptedPeer& ScriptedPeer::sendInPieces(const std::string& bytes, size_t piece, int pauseMs)
{
    // A piece of 0 becomes 1, as the send loop advances by this amount and would otherwise never
    // end.
    return add({Step::Send, bytes, piece ? piece : 1, pauseMs});
}

ScriptedPeer& ScriptedPeer::pause(int ms)
{
    return add({Step::Pause, {}, 0, ms});
}

ScriptedPeer& ScriptedPeer::shutdownWrite()
{
    return add({Step::ShutdownWrite, {}, 0, 0});
}

ScriptedPeer& ScriptedPeer::close()
{
    return add({Step::Close, {}, 0, 0});
}

ScriptedPeer& ScriptedPeer::reset()
{
    return add({Step::Reset, {}, 0, 0});
}

ScriptedPeer& ScriptedPeer::holdOpen()
{
    return add({Step::Hold, {}, 0, 0});
}

ScriptedPeer& ScriptedPeer::relayTo(int port)
{
    // The port travels in the step's ms field, and runStep() passes it on to relay().
    return add({Step::Relay, {}, 0, port});
}

ScriptedPeer& ScriptedPeer::drain()
{
    return add({Step::Drain, {}, 0, 0});
}

void ScriptedPeer::start()
{
    m_thread = std::thread([this] { run(); });
}

// Takes m_mutex, which is not recursive, so a caller must not hold it already.
void ScriptedPeer::fail(const std::string& why)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures += why + "\n";
}

// Only waits and reports; it does not stop the thread. A script that ends in holdOpen() is done
// only once the client closes, so calling this earlier runs into the timeout and adds a failure.
std::string ScriptedPeer::finish(int timeoutMs)
{
    const long long end = nowMs() + timeoutMs;
    while (!m_done && nowMs() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!m_done) fail("script did not finish in time");
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

std::string ScriptedPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void ScriptedPeer::run()
{
    if (acceptClient()) {
        for (const Step& step : m_steps) {
            if (m_stop || !runStep(step)) break;
        }
        // Close and Reset have already set the descriptor to -1, which keeps it from being closed
        // twice.
        if (m_clientFd >= 0) {
            ::close(m_clientFd);
            m_clientFd = -1;
        }
    }
    // Set last, so that once finish() sees it the failures are recorded and the client connection
    // is closed.
    m_done = true;
}

bool ScriptedPeer::acceptClient()
{
    const long long end = nowMs() + m_stepTimeoutMs;
    while (!m_stop && nowMs() < end) {
        pollfd p{m_listenFd, POLLIN, 0};
        // Waiting in slices of 50 ms lets the loop notice m_stop soon after the destructor sets
        // it.
        if (::poll(&p, 1, 50) <= 0) continue;
        m_clientFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_clientFd >= 0) return true;
    }
    // Being stopped from outside is not a failure of the script, so it is not recorded.
    if (!m_stop) fail("no client connected");
    return false;
}

bool ScriptedPeer::sendAll(const char* data, size_t n)
{
    while (n > 0) {
        pollfd p{m_clientFd, POLLOUT, 0};
        if (m_stop) return false;
        if (::poll(&p, 1, 50) <= 0) continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // could end the whole test process.
        const ssize_t sent = ::send(m_clientFd, data, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            fail("send failed: " + std::string(strerror(errno)));
            return false;
        }
        data += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

bool ScriptedPeer::readSome(int waitMs, bool keep)
{
    pollfd p{m_clientFd, POLLIN, 0};
    const int rc = ::poll(&p, 1, waitMs);
    // A timeout returns true, because silence is not an end: the callers loop and check their own
    // deadline or m_stop.
    if (rc <= 0) return rc == 0;
    char block[65536];
    const ssize_t got = ::recv(m_clientFd, block, sizeof block, 0);
    if (got <= 0) return false;
    m_receivedCount += static_cast<size_t>(got);
    if (keep) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(block, static_cast<size_t>(got));
    }
    return true;
}

// Returns true to go on with the next step. False ends the script, which is a failure only if
// fail() was called: Close and Reset return false as their normal end.
bool ScriptedPeer::runStep(const Step& step)
{
    switch (step.kind) {
    case Step::Expect: {
        const long long end = nowMs() + m_stepTimeoutMs;
        for (;;) {
            {
                // The inner block releases the lock before fail(), received() and readSome()
                // below, which take it themselves.
                std::lock_guard<std::mutex> lock(m_mutex);
                const size_t at = m_received.find(step.bytes, m_expectFrom);
                if (at != std::string::npos) {
                    // The next expect starts right after this match, so text that came in the same
                    // read still counts. With "EHLO x\r\nNOOP\r\n" received, expecting "EHLO"
                    // moves the position to 4, and "NOOP" is then found at 8.
                    m_expectFrom = at + step.bytes.size();
                    return true;
                }
            }
            if (m_stop) return false;
            if (nowMs() >= end) {
                fail("expected \"" + step.bytes + "\", received \"" + received() + "\"");
                return false;
            }
            if (!readSome(50, true)) {
                fail("client closed while waiting for \"" + step.bytes + "\"");
                return false;
            }
        }
    }
    case Step::Send:
        for (size_t at = 0; at < step.bytes.size(); at += step.piece) {
            // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2.
            const size_t n = std::min(step.piece, step.bytes.size() - at);
            if (!sendAll(step.bytes.data() + at, n)) return false;
            if (step.ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        }
        return true;
    case Step::Pause: {
        const long long end = nowMs() + step.ms;
        while (!m_stop && nowMs() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !m_stop;
    }
    case Step::ShutdownWrite:
        ::shutdown(m_clientFd, SHUT_WR);
        return true;
    case Step::Close:
        ::close(m_clientFd);
        m_clientFd = -1;
        return false;
    case Step::Reset: {
        // Lingering switched on with a time of zero makes close drop unsent data and send a reset
        // instead of a normal end.
        linger l{1, 0};
        setsockopt(m_clientFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(m_clientFd);
        m_clientFd = -1;
        return false;
    }
    case Step::Hold:
    case Step::Drain:
        // No step timeout applies here. Hold adds the bytes to m_received, while Drain only counts
        // them, so a large transfer does not pile up in memory.
        while (!m_stop) {
            if (!readSome(50, step.kind == Step::Hold)) break;
        }
        return true;
    case Step::Relay:
        return relay(step.ms);
    }
    return false;
}

// Copies until either side ends, with no step timeout, and leaves the client open for later steps.
// Relayed bytes go neither into m_received nor into the count.
bool ScriptedPeer::relay(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        fail("relay: cannot connect to port " + std::to_string(port));
        if (fd >= 0) ::close(fd);
        return false;
    }
    char block[65536];
    while (!m_stop) {
        pollfd p[2] = {{m_clientFd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
            // Hang-ups and errors are also taken to recv, which hands over data still waiting
            // before it reports the end.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::recv(p[i].fd, block, sizeof block, 0);
            if (got <= 0) {
                ended = true;
                break;
            }
            const int other = i == 0 ? fd : m_clientFd;
            // send may take only part of the block, so the rest is offered again until all of it
            // is passed on.
            for (ssize_t at = 0; at < got;) {
                const ssize_t sent = ::send(other, block + at, got - at, MSG_NOSIGNAL);
                if (sent <= 0) {
                    ended = true;
                    break;
                }
                at += sent;
            }
        }
        if (ended) break;
    }
    ::close(fd);
    return true;
}

} // namespace varnock_test
