#pragma once
// The socket services of the platform layer: TCP over IPv4 and IPv6 with POSIX sockets, names
// through getaddrinfo, every wait through poll (so a descriptor's number never matters, unlike an
// FD_SETSIZE-bounded select).
//
// Rules every function here keeps:
// - Descriptors are created close-on-exec, so a program the application starts inherits none.
// - Sends use MSG_NOSIGNAL: a peer that is gone gives an error code, never SIGPIPE.
// - Failures come back as the Winsock error codes (socketerr::...) that the network layer's
//   texts are keyed by, mapped from errno by one table (winsockErrorFromErrno).
// - A call interrupted by a signal is restarted; a poll is restarted with what remains of its
//   time-out.

#include <varnock/platform/Types.h>

#include <string>
#include <vector>

struct addrinfo;

namespace varnock {

namespace socketerr {
constexpr int kInterrupted = 10004;       // WSAEINTR
constexpr int kBadHandle = 10009;         // WSAEBADF
constexpr int kAccess = 10013;            // WSAEACCES
constexpr int kFault = 10014;             // WSAEFAULT
constexpr int kInvalid = 10022;           // WSAEINVAL
constexpr int kTooManyFiles = 10024;      // WSAEMFILE
constexpr int kWouldBlock = 10035;        // WSAEWOULDBLOCK
constexpr int kInProgress = 10036;        // WSAEINPROGRESS
constexpr int kAlready = 10037;           // WSAEALREADY
constexpr int kNotSocket = 10038;         // WSAENOTSOCK
constexpr int kMessageSize = 10040;       // WSAEMSGSIZE
constexpr int kProtoType = 10041;         // WSAEPROTOTYPE
constexpr int kProtoNoSupport = 10043;    // WSAEPROTONOSUPPORT
constexpr int kSockTypeNoSupport = 10044; // WSAESOCKTNOSUPPORT
constexpr int kOpNotSupported = 10045;    // WSAEOPNOTSUPP
constexpr int kAfNoSupport = 10047;       // WSAEAFNOSUPPORT
constexpr int kAddrInUse = 10048;         // WSAEADDRINUSE
constexpr int kAddrNotAvail = 10049;      // WSAEADDRNOTAVAIL
constexpr int kNetDown = 10050;           // WSAENETDOWN
constexpr int kNetUnreach = 10051;        // WSAENETUNREACH
constexpr int kNetReset = 10052;          // WSAENETRESET
constexpr int kConnAborted = 10053;       // WSAECONNABORTED
constexpr int kConnReset = 10054;         // WSAECONNRESET
constexpr int kNoBuffers = 10055;         // WSAENOBUFS
constexpr int kIsConnected = 10056;       // WSAEISCONN
constexpr int kNotConnected = 10057;      // WSAENOTCONN
constexpr int kShutdown = 10058;          // WSAESHUTDOWN
constexpr int kTimedOut = 10060;          // WSAETIMEDOUT
constexpr int kConnRefused = 10061;       // WSAECONNREFUSED
constexpr int kHostDown = 10064;          // WSAEHOSTDOWN
constexpr int kHostUnreach = 10065;       // WSAEHOSTUNREACH
constexpr int kNotInitialised = 10093;    // WSANOTINITIALISED
} // namespace socketerr

// The Winsock code for an errno value; an errno without a counterpart is returned as it is.
int winsockErrorFromErrno(int errnoValue);

// One address of a host, IPv4 or IPv6, with a port; opaque to the layers above.
struct SocketAddress {
    // Room for a sockaddr_storage.
    alignas(8) u8 storage[128] = {};
    u32 length = 0;

    // 4 for IPv4, 6 for IPv6, 0 for none.
    int ipVersion() const;
    // The numeric text of the address without the port ("127.0.0.1", "::1").
    std::string text() const;
    int port() const;
};

// Fills out with host when it is a numeric IPv4 or IPv6 address; false for a name.
bool parseNumericAddress(const char* host, int port, SocketAddress& out);

struct HostLookup {
    std::vector<SocketAddress> addresses;
    // The canonical name the resolver reported (empty when it gave none).
    std::string canonicalName;
};

// Looks host up (A and AAAA records, or A only with ipv4Only) and fills out with its addresses in
// the resolver's order, each with the port. False when the name has no address; *resolverError
// then holds the getaddrinfo code, whose text resolverErrorText gives.
bool resolveHost(const char* host, int port, bool ipv4Only, HostLookup& out, int* resolverError);
std::string resolverErrorText(int resolverError);

// Adds the IPv4 and IPv6 addresses of a getaddrinfo result list to out in the list's order, each
// with the port and each only once, and takes the first canonical name the list carries. The one
// reading of a resolver's answer, for resolveHost and the timed lookup alike.
void appendResolvedAddresses(const ::addrinfo* list, int port, HostLookup& out);

// The machine's host name; false when the system gives none.
bool localHostName(std::string& out);

// A new TCP socket for the address family of address; -1 with *error set on failure.
int socketCreateFor(const SocketAddress& address, int* error);
bool socketSetNonBlocking(int fd, bool nonBlocking);
// Starts connecting: 0 when connected at once, socketerr::kWouldBlock while a non-blocking connect
// is under way, another code on failure.
int socketConnect(int fd, const SocketAddress& address);
// The outcome of a non-blocking connect that poll reported writable: 0 connected, else its code.
int socketConnectOutcome(int fd);

enum class SocketWait { Ready, TimedOut, Failed };
// Waits up to timeoutMs (0: just looks) for fd to become readable (or writable with forWrite).
// A peer's hang-up counts as readable, so the next receive sees the close. Failed (with *error)
// for a descriptor that is not open or a poll error.
SocketWait socketWait(int fd, bool forWrite, int timeoutMs, int* error);

// Sends without blocking: the bytes taken (>= 0), or -1 with *error (kWouldBlock when the send
// buffer is full).
long socketSend(int fd, const void* data, size_t n, int* error);
// Receives without blocking: the bytes received, 0 for the peer's orderly close, -1 with *error
// (kWouldBlock when nothing is there yet). *errnoValue (when given) keeps errno for its text.
long socketReceive(int fd, void* buffer, size_t n, int* error, int* errnoValue = nullptr);

// Shuts both directions down and closes; a closed descriptor (-1) is left alone.
void socketShutdownAndClose(int fd);
void socketClose(int fd);

// A listening socket bound to bindAddress (its port may be 0 for any free one), or, without a
// bind address, to every IPv4 interface on a free port; -1 with *error on failure.
int socketListen(const SocketAddress* bindAddress, int backlog, int* error);
// Accepts one connection without blocking: the new descriptor, or -1 with *error.
int socketAccept(int listeningFd, int* error);

// The local address and port (host order) of fd; false when it has none.
bool socketLocalAddress(int fd, std::string& ip, int& port);
// The same for the remote end.
bool socketPeerAddress(int fd, std::string& ip, int& port);

} // namespace varnock
