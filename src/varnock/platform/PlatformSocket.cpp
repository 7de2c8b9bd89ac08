#include <varnock/platform/PlatformSocket.h>

#include <varnock/platform/Tick.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnock {

namespace {

struct ErrnoMapping {
    int errnoValue;
    int winsock;
};

constexpr ErrnoMapping kErrnoTable[] = {
    {EINTR, socketerr::kInterrupted},
    {EBADF, socketerr::kBadHandle},
    {EACCES, socketerr::kAccess},
    {EPERM, socketerr::kAccess},
    {EFAULT, socketerr::kFault},
    {EINVAL, socketerr::kInvalid},
    {EMFILE, socketerr::kTooManyFiles},
    {ENFILE, socketerr::kTooManyFiles},
    {EAGAIN, socketerr::kWouldBlock},
    {EINPROGRESS, socketerr::kWouldBlock},
    {EALREADY, socketerr::kAlready},
    {ENOTSOCK, socketerr::kNotSocket},
    {EMSGSIZE, socketerr::kMessageSize},
    {EPROTOTYPE, socketerr::kProtoType},
    {EPROTONOSUPPORT, socketerr::kProtoNoSupport},
    {ESOCKTNOSUPPORT, socketerr::kSockTypeNoSupport},
    {EOPNOTSUPP, socketerr::kOpNotSupported},
    {EAFNOSUPPORT, socketerr::kAfNoSupport},
    {EADDRINUSE, socketerr::kAddrInUse},
    {EADDRNOTAVAIL, socketerr::kAddrNotAvail},
    {ENETDOWN, socketerr::kNetDown},
    {ENETUNREACH, socketerr::kNetUnreach},
    {ENETRESET, socketerr::kNetReset},
    {ECONNABORTED, socketerr::kConnAborted},
    {ECONNRESET, socketerr::kConnReset},
    {ENOBUFS, socketerr::kNoBuffers},
    {ENOMEM, socketerr::kNoBuffers},
    {EISCONN, socketerr::kIsConnected},
    {ENOTCONN, socketerr::kNotConnected},
    {EPIPE, socketerr::kShutdown},
    {ESHUTDOWN, socketerr::kShutdown},
    {ETIMEDOUT, socketerr::kTimedOut},
    {ECONNREFUSED, socketerr::kConnRefused},
    {EHOSTDOWN, socketerr::kHostDown},
    {EHOSTUNREACH, socketerr::kHostUnreach},
};

const sockaddr* asSockaddr(const SocketAddress& a)
{
    return reinterpret_cast<const sockaddr*>(a.storage);
}

void copyAddress(const sockaddr* sa, socklen_t length, SocketAddress& out)
{
    if (length > sizeof out.storage) length = sizeof out.storage;
    std::memcpy(out.storage, sa, length);
    out.length = length;
}

std::string addressText(const sockaddr* sa)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    } else if (sa->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

int addressPort(const sockaddr* sa)
{
    if (sa->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
    if (sa->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
    return 0;
}

int lastWinsockError()
{
    return winsockErrorFromErrno(errno);
}

} // namespace

int winsockErrorFromErrno(int errnoValue)
{
    if (errnoValue == EWOULDBLOCK) return socketerr::kWouldBlock;
    for (const ErrnoMapping& m : kErrnoTable) {
        if (m.errnoValue == errnoValue) return m.winsock;
    }
    return errnoValue;
}

int SocketAddress::ipVersion() const
{
    if (length == 0) return 0;
    const int family = asSockaddr(*this)->sa_family;
    return family == AF_INET ? 4 : family == AF_INET6 ? 6 : 0;
}

std::string SocketAddress::text() const
{
    return length ? addressText(asSockaddr(*this)) : std::string();
}

int SocketAddress::port() const
{
    return length ? addressPort(asSockaddr(*this)) : 0;
}

bool parseNumericAddress(const char* host, int port, SocketAddress& out)
{
    if (!host) return false;
    sockaddr_in v4{};
    if (inet_pton(AF_INET, host, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<u16>(port));
        copyAddress(reinterpret_cast<sockaddr*>(&v4), sizeof v4, out);
        return true;
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, host, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<u16>(port));
        copyAddress(reinterpret_cast<sockaddr*>(&v6), sizeof v6, out);
        return true;
    }
    return false;
}

void appendResolvedAddresses(const addrinfo* list, int port, HostLookup& out)
{
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_canonname && out.canonicalName.empty()) out.canonicalName = ai->ai_canonname;
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        SocketAddress a;
        copyAddress(ai->ai_addr, ai->ai_addrlen, a);
        if (ai->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(a.storage)->sin_port = htons(static_cast<u16>(port));
        else
            reinterpret_cast<sockaddr_in6*>(a.storage)->sin6_port = htons(static_cast<u16>(port));
        bool duplicate = false;
        for (const SocketAddress& seen : out.addresses) {
            if (seen.length == a.length && std::memcmp(seen.storage, a.storage, a.length) == 0)
                duplicate = true;
        }
        if (!duplicate) out.addresses.push_back(a);
    }
}

bool resolveHost(const char* host, int port, bool ipv4Only, HostLookup& out, int* resolverError)
{
    out.addresses.clear();
    out.canonicalName.clear();
    *resolverError = 0;
    addrinfo hints{};
    hints.ai_family = ipv4Only ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &list);
    if (rc == EAI_BADFLAGS || (rc != 0 && rc != EAI_NONAME)) {
        // AI_ADDRCONFIG refuses loopback names on a machine with no other interface up.
        hints.ai_flags = AI_CANONNAME;
        rc = getaddrinfo(host, nullptr, &hints, &list);
    }
    if (rc != 0) {
        *resolverError = rc;
        return false;
    }
    appendResolvedAddresses(list, port, out);
    freeaddrinfo(list);
    if (out.addresses.empty()) *resolverError = EAI_NONAME;
    return !out.addresses.empty();
}

std::string resolverErrorText(int resolverError)
{
    return resolverError ? gai_strerror(resolverError) : "";
}

bool localHostName(std::string& out)
{
    char name[512] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    out = name;
    return true;
}

int socketCreateFor(const SocketAddress& address, int* error)
{
    const int family = address.ipVersion() == 6 ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        *error = lastWinsockError();
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool socketSetNonBlocking(int fd, bool nonBlocking)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

int socketConnect(int fd, const SocketAddress& address)
{
    if (::connect(fd, asSockaddr(address), address.length) == 0) return 0;
    // A connect interrupted by a signal goes on in the background, like a non-blocking one.
    if (errno == EINTR) return socketerr::kWouldBlock;
    return lastWinsockError();
}

int socketConnectOutcome(int fd)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return lastWinsockError();
    return value ? winsockErrorFromErrno(value) : 0;
}

SocketWait socketWait(int fd, bool forWrite, int timeoutMs, int* error)
{
    if (fd < 0) {
        *error = socketerr::kNotSocket;
        return SocketWait::Failed;
    }
    if (timeoutMs < 0) timeoutMs = 0;
    const u64 deadline = getTickCount64() + static_cast<u64>(timeoutMs);
    for (;;) {
        pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const u64 now = getTickCount64();
        const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
        const int rc = ::poll(&p, 1, left);
        if (rc < 0) {
            if (errno == EINTR) continue;
            *error = lastWinsockError();
            return SocketWait::Failed;
        }
        if (rc == 0) return SocketWait::TimedOut;
        if (p.revents & POLLNVAL) {
            *error = socketerr::kNotSocket;
            return SocketWait::Failed;
        }
        // POLLHUP and POLLERR are reported as ready: the call that follows meets the close or
        // the error and says which.
        return SocketWait::Ready;
    }
}

long socketSend(int fd, const void* data, size_t n, int* error)
{
    for (;;) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return static_cast<long>(sent);
        if (errno == EINTR) continue;
        *error = lastWinsockError();
        return -1;
    }
}

long socketReceive(int fd, void* buffer, size_t n, int* error, int* errnoValue)
{
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, n, MSG_DONTWAIT);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        if (errnoValue) *errnoValue = errno;
        *error = lastWinsockError();
        return -1;
    }
}

void socketShutdownAndClose(int fd)
{
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void socketClose(int fd)
{
    if (fd >= 0) ::close(fd);
}

int socketListen(const SocketAddress* bindAddress, int backlog, int* error)
{
    SocketAddress any;
    if (!bindAddress) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
        copyAddress(reinterpret_cast<sockaddr*>(&v4), sizeof v4, any);
        bindAddress = &any;
    }
    const int fd = socketCreateFor(*bindAddress, error);
    if (fd < 0) return -1;
    if (::bind(fd, asSockaddr(*bindAddress), bindAddress->length) != 0 ||
        ::listen(fd, backlog) != 0) {
        *error = lastWinsockError();
        ::close(fd);
        return -1;
    }
    return fd;
}

int socketAccept(int listeningFd, int* error)
{
    for (;;) {
        const int fd = ::accept4(listeningFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // The accepted socket is used like a connected one: blocking mode, no Nagle delay.
            socketSetNonBlocking(fd, false);
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        *error = lastWinsockError();
        return -1;
    }
}

bool socketLocalAddress(int fd, std::string& ip, int& port)
{
    sockaddr_storage ss{};
    socklen_t length = sizeof ss;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &length) != 0) return false;
    ip = addressText(reinterpret_cast<sockaddr*>(&ss));
    port = addressPort(reinterpret_cast<sockaddr*>(&ss));
    return true;
}

bool socketPeerAddress(int fd, std::string& ip, int& port)
{
    sockaddr_storage ss{};
    socklen_t length = sizeof ss;
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &length) != 0) return false;
    ip = addressText(reinterpret_cast<sockaddr*>(&ss));
    port = addressPort(reinterpret_cast<sockaddr*>(&ss));
    return true;
}

} // namespace varnock
