#include <varnock/net/VarnockSocket.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PlatformSocket.h>
#include <varnock/platform/Tick.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace varnock {

namespace {

const char kPeerClosed[] = "The peer has closed the socket (TCP) connection";
const char kNoSocketForSending[] = "No socket exists for sending";

struct SocketErrorText {
    int code;
    const char* text;
    const char* advice1;
    const char* advice2;
};

constexpr SocketErrorText kSocketErrorTexts[] = {
    {socketerr::kNotInitialised,
     "WSANOTINITIALISED A successful WSAStartup must occur before using this function.", nullptr,
     nullptr},
    {socketerr::kWouldBlock, "WSAEWOULDBLOCK The socket would block.",
     "Check to make sure the port is not blocked by a firewall.", nullptr},
    {socketerr::kConnAborted,
     "WSAECONNABORTED An established connection was aborted by the software in your host "
     "machine.",
     "This is commonly caused by anti-virus programs that may be running.",
     "Check Mcafee's port filtering. If enabled, add your app to the exclusion list."},
    {socketerr::kNetDown,
     "WSAENETDOWN The network subsystem or the associated service provider has failed.", nullptr,
     nullptr},
    {socketerr::kAfNoSupport, "WSAEAFNOSUPPORT The specified address family is not supported.",
     nullptr, nullptr},
    {socketerr::kInProgress,
     "WSAEINPROGRESS A blocking Windows Sockets 1.1 call is in progress, or the service provider "
     "is still processing a callback function.",
     nullptr, nullptr},
    {socketerr::kTooManyFiles, "WSAEMFILE No more socket descriptors are available.", nullptr,
     nullptr},
    {socketerr::kNoBuffers,
     "WSAENOBUFS No buffer space is available. The socket cannot be created.", nullptr, nullptr},
    {socketerr::kProtoNoSupport, "WSAEPROTONOSUPPORT The specified protocol is not supported.",
     nullptr, nullptr},
    {socketerr::kProtoType,
     "WSAEPROTOTYPE The specified protocol is the wrong type for this socket.", nullptr, nullptr},
    {socketerr::kSockTypeNoSupport,
     "WSAESOCKTNOSUPPORT The specified socket type is not supported in this address family.",
     nullptr, nullptr},
    {socketerr::kNetUnreach,
     "WSAENETUNREACH A socket operation was attempted to an unreachable network.", nullptr,
     nullptr},
    {socketerr::kTimedOut,
     "WSAETIMEDOUT A connection attempt failed because the connected party did not properly "
     "respond after a period of time, or established connection failed because connected host "
     "has failed to respond.",
     nullptr, nullptr},
    {socketerr::kConnRefused,
     "WSAECONNREFUSED No connection could be made because the target machine actively refused "
     "it.",
     nullptr, nullptr},
};

// Bytes a name may carry by mistake when it was cut out of a URL, an address or a quoted text.
constexpr char kStrayHostChars[] = {' ', '\t', '\r', '\n', '\'', '"', '<', '>', ':', '/', '@', '?'};

bool isBlank(const char* s)
{
    for (; s && *s; ++s) {
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    }
    return true;
}

bool abortedNow(ProgressMonitor* monitor)
{
    if (!monitor) return false;
    monitor->abortCheck();
    return monitor->isAborted();
}

// Reports n bytes to the monitor; true when the application asked to stop.
bool reportBytes(ProgressMonitor* monitor, u32 n)
{
    if (!monitor || n == 0) return false;
    bool abort = false;
    monitor->consumeProgress(n, abort);
    return abort || monitor->isAborted();
}

} // namespace

VarnockSocket::VarnockSocket() = default;

VarnockSocket::VarnockSocket(int connectedHandle)
    : m_connected(connectedHandle >= 0), m_handle(connectedHandle)
{
}

VarnockSocket::~VarnockSocket()
{
    close();
}

void VarnockSocket::setReadTimeoutMs(u32 ms)
{
    m_readTimeoutMs = ms == 0 ? 1 : std::min(ms, kMaxReadTimeoutMs);
}

bool VarnockSocket::takeOver(VarnockSocket& other)
{
    if (&other == this) return true;
    close();
    m_connected = other.m_connected;
    m_handle = other.m_handle;
    m_lastError = other.m_lastError;
    m_readTimeoutMs = other.m_readTimeoutMs;
    m_connectTimeoutSec = other.m_connectTimeoutSec;
    other.m_handle = -1;
    other.m_connected = false;
    return true;
}

void VarnockSocket::close()
{
    if (m_handle >= 0) {
        socketShutdownAndClose(m_handle);
        m_handle = -1;
        m_receiveBuffer.clear();
        m_scanFrom = 0;
    }
    m_connected = false;
}

void VarnockSocket::peerClosed(LogBase& log)
{
    log.logError(kPeerClosed);
    socketShutdownAndClose(m_handle);
    m_handle = -1;
    m_connected = false;
}

void VarnockSocket::logSocketError(int code, LogBase& log)
{
    for (const SocketErrorText& e : kSocketErrorTexts) {
        if (e.code != code) continue;
        log.logData("SocketError", e.text);
        if (e.advice1) log.logError(e.advice1);
        if (e.advice2) log.logError(e.advice2);
        return;
    }
    char text[32];
    snprintf(text, sizeof text, "Error %x", static_cast<unsigned>(code));
    log.logData("SocketError", text);
    log.logError("Check to make sure the connection is not blocked by a firewall or anti-virus "
                 "port filtering.");
}

// ---- Names

// Host lookup: the name as given first. When it does not resolve, a cleaned copy (trimmed, the
// stray bytes of kStrayHostChars removed, lower case) is tried when it differs from the name;
// and only when the caller asked for it, a one-dot name is tried with "www." in front.
bool VarnockSocket::lookupHost(const char* host, int port, bool retryWithWww, HostLookup& out,
                               StringBuffer& nameUsed, LogBase& log)
{
    nameUsed.clear();
    if (!host) return false;
    int resolverError = 0;
    if (resolveHost(host, port, false, out, &resolverError)) {
        nameUsed.setString(host);
        return true;
    }
    StringBuffer cleaned(host);
    cleaned.trimWhitespace();
    for (char c : kStrayHostChars)
        cleaned.removeCharOccurrences(c);
    cleaned.toLowerCaseAscii();
    bool found = false;
    if (cleaned.getSize() != 0 && cleaned.getSize() != strlen(host)) {
        found = resolveHost(cleaned.getString(), port, false, out, &resolverError);
        if (found) nameUsed.setStringSb(cleaned);
    }
    if (!found && retryWithWww && cleaned.countCharOccurrences('.') == 1) {
        StringBuffer prefixed("www.");
        prefixed.appendSb(cleaned);
        found = resolveHost(prefixed.getString(), port, false, out, &resolverError);
        if (found) nameUsed.setStringSb(prefixed);
    }
    if (!found) {
        log.logData("resolverError", resolverErrorText(resolverError).c_str());
        return false;
    }
    log.logData("hostnameUsed", nameUsed.getString());
    return true;
}

bool VarnockSocket::getLocalHostName(StringBuffer& out, LogBase&)
{
    out.clear();
    std::string name;
    if (!localHostName(name)) return true;
    HostLookup lookup;
    int resolverError = 0;
    if (resolveHost(name.c_str(), 0, false, lookup, &resolverError) &&
        !lookup.canonicalName.empty())
        name = lookup.canonicalName.substr(0, 499);
    out.setString(name.c_str());
    return true;
}

bool VarnockSocket::resolveAllIPv4(const char* host, ExtPtrArray& out)
{
    StringBuffer name(host ? host : "");
    name.trimWhitespace();
    if (name.getSize() == 0 || name.equalsIgnoreCase("localhost")) name.setString("127.0.0.1");
    HostLookup lookup;
    int resolverError = 0;
    if (!resolveHost(name.getString(), 0, true, lookup, &resolverError)) return false;
    for (const SocketAddress& a : lookup.addresses) {
        auto text = std::make_unique<StringBuffer>(a.text().c_str());
        if (out.appendObject(text.get())) text.release();
    }
    return true;
}

// ---- Connecting

bool VarnockSocket::connect(const char* host, int port, LogBase& log, bool& hostNotFound)
{
    try {
        return connectImpl(host, port, log, hostNotFound);
    } catch (const std::bad_alloc&) {
        close();
        log.logError("Out of memory.");
        return false;
    }
}

bool VarnockSocket::connectImpl(const char* host, int port, LogBase& log, bool& hostNotFound)
{
    hostNotFound = false;
    if (!host || isBlank(host)) return false;
    close();
    StringBuffer name(host);
    name.trimWhitespace();
    if (name.equalsIgnoreCase("localhost")) name.setString("127.0.0.1");

    HostLookup lookup;
    SocketAddress numeric;
    if (parseNumericAddress(name.getString(), port, numeric)) {
        lookup.addresses.push_back(numeric);
    } else {
        StringBuffer nameUsed;
        if (!lookupHost(name.getString(), port, m_retryWithWww, lookup, nameUsed, log)) {
            hostNotFound = true;
            log.logError("Cannot get host by name.");
            log.logData("hostname", name.getString());
            return false;
        }
    }

    // One time-out covers every address tried.
    const u64 deadline = getTickCount64() + static_cast<u64>(m_connectTimeoutSec) * 1000;
    int lastCode = 0;
    for (const SocketAddress& address : lookup.addresses) {
        u32 leftMs = 0;
        if (m_connectTimeoutSec > 0) {
            const u64 now = getTickCount64();
            if (now >= deadline) break;
            leftMs = static_cast<u32>(deadline - now);
        }
        lastCode = connectOne(address, leftMs, log);
        if (lastCode == 0) {
            m_connected = true;
            m_receiveBuffer.clear();
            m_scanFrom = 0;
            return true;
        }
        if (lastCode == -1) return false;
        log.logData("ipAddress", address.text().c_str());
    }
    log.logError("Connect function failed.");
    logSocketError(lastCode ? lastCode : socketerr::kTimedOut, log);
    return false;
}

// Connects to one address with a socket of its own; a failed attempt closes that socket. -1 when
// no socket could be made (logged here).
int VarnockSocket::connectOne(const SocketAddress& address, u32 timeoutMs, LogBase& log)
{
    int error = 0;
    const int fd = socketCreateFor(address, &error);
    if (fd < 0) {
        logSocketError(error, log);
        log.logError("Cannot connect, invalid socket.");
        return -1;
    }
    m_handle = fd;
    const bool timed = m_connectTimeoutSec > 0;
    socketSetNonBlocking(fd, timed);
    int code = socketConnect(fd, address);
    if (code != 0 && code != socketerr::kWouldBlock) log.logDataLong("sockError", code);
    if (code == socketerr::kWouldBlock) {
        if (!timed) {
            // A blocking connect interrupted by a signal: it completes in the background.
            SocketWait w = socketWait(fd, true, 24 * 3600 * 1000, &error);
            code = w == SocketWait::Ready ? socketConnectOutcome(fd) : error;
        } else {
            const int seconds = static_cast<int>((timeoutMs + 999) / 1000);
            SocketWait w = socketWait(fd, true, static_cast<int>(timeoutMs), &error);
            if (w == SocketWait::Ready) {
                code = socketConnectOutcome(fd);
                if (code != 0) log.logDataLong("sockError", code);
            } else {
                log.logError(w == SocketWait::Failed ? "select returned a socket error"
                                                     : "socket is not ready for writing");
                log.logDataLong("connectTimeoutSec", seconds);
                code = w == SocketWait::Failed ? error : socketerr::kTimedOut;
            }
        }
    }
    if (timed) socketSetNonBlocking(fd, false);
    if (code != 0) {
        socketClose(fd);
        m_handle = -1;
    }
    return code;
}

// ---- Listening

bool VarnockSocket::listenAnyPort(LogBase& log, const char* bindAddress)
{
    close();
    SocketAddress address;
    if (bindAddress && !parseNumericAddress(bindAddress, 0, address)) {
        log.logError("The address to listen on is not a numeric IPv4 or IPv6 address.");
        log.logData("bindAddress", bindAddress);
        return false;
    }
    int error = 0;
    m_handle = socketListen(bindAddress ? &address : nullptr, 1, &error);
    if (m_handle < 0) {
        log.logError("Failed to listen on socket.");
        logSocketError(error, log);
        m_connected = false;
        return false;
    }
    return true;
}

VarnockSocket* VarnockSocket::acceptConnection(LogBase& log, ProgressMonitor* monitor)
{
    if (m_handle < 0) {
        log.logError("No socket for accepting next connection");
        return nullptr;
    }
    const u64 deadline = getTickCount64() + m_readTimeoutMs;
    for (;;) {
        if (abortedNow(monitor)) {
            log.logError("Accepting a connection aborted by application");
            return nullptr;
        }
        const u64 now = getTickCount64();
        if (now >= deadline) {
            log.logError("Timed out waiting for an incoming connection");
            log.logDataLong("timeoutMs", static_cast<s32>(m_readTimeoutMs));
            return nullptr;
        }
        int wait = static_cast<int>(deadline - now);
        if (monitor) wait = std::min(wait, kWaitSliceMs);
        int error = 0;
        SocketWait w = socketWait(m_handle, false, wait, &error);
        if (w == SocketWait::Failed) {
            logSocketError(error, log);
            return nullptr;
        }
        if (w == SocketWait::TimedOut) continue;
        const int fd = socketAccept(m_handle, &error);
        if (fd >= 0) {
            auto accepted = std::make_unique<VarnockSocket>(fd);
            accepted->setReadTimeoutMs(m_readTimeoutMs);
            return accepted.release();
        }
        if (error == socketerr::kWouldBlock) continue;
        logSocketError(error, log);
        return nullptr;
    }
}

bool VarnockSocket::getLocalAddress(StringBuffer& ip, int& port)
{
    ip.clear();
    port = 0;
    std::string text;
    int hostPort = 0;
    if (!socketLocalAddress(m_handle, text, hostPort)) return false;
    ip.setString(text.c_str());
    port = ((hostPort & 0xFF) << 8) | ((hostPort >> 8) & 0xFF);
    return true;
}

int VarnockSocket::getLocalPort() const
{
    std::string text;
    int port = 0;
    return socketLocalAddress(m_handle, text, port) ? port : 0;
}

// ---- Sending

bool VarnockSocket::waitForSendRoom(LogBase& log, ProgressMonitor* monitor)
{
    const u64 deadline = getTickCount64() + m_readTimeoutMs;
    for (;;) {
        if (monitor && abortedNow(monitor)) {
            log.logError("Socket send aborted by application");
            return false;
        }
        const u64 now = getTickCount64();
        if (now >= deadline) {
            m_lastError = socketerr::kTimedOut;
            log.logError("Timed out waiting to send on socket");
            log.logDataLong("timeoutMs", static_cast<s32>(m_readTimeoutMs));
            return false;
        }
        int wait = static_cast<int>(deadline - now);
        if (monitor) wait = std::min(wait, kWaitSliceMs);
        int error = 0;
        SocketWait w = socketWait(m_handle, true, wait, &error);
        if (w == SocketWait::Ready) return true;
        if (w == SocketWait::Failed) {
            m_lastError = error;
            logSocketError(error, log);
            log.logError("Error sending on socket");
            return false;
        }
    }
}

bool VarnockSocket::sendPiece(const u8* data, u32 n, LogBase& log, ProgressMonitor* monitor)
{
    u32 done = 0;
    while (done < n) {
        int error = 0;
        const long sent = socketSend(m_handle, data + done, n - done, &error);
        if (sent < 0 && error == socketerr::kWouldBlock) {
            if (!waitForSendRoom(log, monitor)) return false;
            continue;
        }
        if (sent < 0) {
            m_lastError = error;
            logSocketError(error, log);
            log.logError("Error sending on socket");
            log.logDataLong("send_size", static_cast<s32>(n - done));
            return false;
        }
        done += static_cast<u32>(sent);
        if (reportBytes(monitor, static_cast<u32>(sent))) {
            log.logError("Socket send aborted by application");
            return false;
        }
    }
    return true;
}

bool VarnockSocket::sendBytes(const u8* data, u32 n, LogBase& log, ProgressMonitor* monitor)
{
    m_lastError = 0;
    if (n == 0 || !data) return false;
    if (m_handle < 0) {
        log.logError(kNoSocketForSending);
        return false;
    }
    for (u32 at = 0; at < n; at += kSendPieceSize) {
        if (!sendPiece(data + at, std::min(kSendPieceSize, n - at), log, monitor)) return false;
    }
    return true;
}

bool VarnockSocket::sendString(const StringBuffer& text, LogBase& log, ProgressMonitor* monitor)
{
    return sendBytes(reinterpret_cast<const u8*>(text.getString()), text.getSize(), log, monitor);
}

bool VarnockSocket::sendFromSource(DataSource& source, LogBase& log, ProgressMonitor* monitor)
{
    m_lastError = 0;
    if (m_handle < 0) {
        log.logError(kNoSocketForSending);
        return false;
    }
    std::unique_ptr<u8[]> block(new u8[kSendPieceSize]);
    while (!source.endOfData()) {
        u32 got = 0;
        if (!source.readBytes(block.get(), kSendPieceSize, &got)) {
            log.logError("Failed to read the data to send");
            return false;
        }
        if (got == 0) return true;
        if (!sendPiece(block.get(), got, log, monitor)) return false;
    }
    return true;
}

// ---- Waiting

bool VarnockSocket::pollReadable()
{
    int error = 0;
    return m_handle >= 0 && socketWait(m_handle, false, 0, &error) == SocketWait::Ready;
}

bool VarnockSocket::waitForWritable(int timeoutSec, LogBase& log)
{
    if (m_handle < 0) {
        log.logError("invalid socket, not ready for writing.");
        return false;
    }
    int error = 0;
    SocketWait w = socketWait(m_handle, true, std::max(timeoutSec, 0) * 1000, &error);
    if (w == SocketWait::Ready) return true;
    log.logError(w == SocketWait::Failed ? "select returned a socket error"
                                         : "socket is not ready for writing");
    return false;
}

bool VarnockSocket::selectReadable(int timeoutMs, ProgressMonitor* monitor, bool& closed,
                                   LogBase& log)
{
    closed = false;
    if (abortedNow(monitor)) return false;
    if (m_handle < 0) {
        closed = true;
        return false;
    }
    int error = 0;
    SocketWait w = socketWait(m_handle, false, std::max(timeoutMs, 1), &error);
    if (w == SocketWait::Failed) {
        peerClosed(log);
        closed = true;
        return false;
    }
    return w == SocketWait::Ready;
}

bool VarnockSocket::waitForData(int timeoutMs, LogBase& log, ProgressMonitor* monitor,
                                int unitsPerSlice, int maxUnits)
{
    bool closed = false;
    if (!monitor) return selectReadable(timeoutMs, nullptr, closed, log);
    if (timeoutMs <= 0) return false;
    int waited = 0;
    int unitsConsumed = 0;
    while (waited < timeoutMs) {
        int slice = std::min(kWaitSliceMs, timeoutMs - waited);
        if (slice < 10) slice = 10;
        if (unitsPerSlice > 0 && unitsConsumed < maxUnits) {
            bool abort = false;
            monitor->consumeProgress(static_cast<u32>(unitsPerSlice), abort);
            unitsConsumed += unitsPerSlice;
        }
        const bool readable = selectReadable(slice, monitor, closed, log);
        if (closed || monitor->isAborted()) return false;
        if (readable) return true;
        waited += slice;
    }
    return false;
}

// ---- Receiving

bool VarnockSocket::receiveFromSocket(void* buffer, u32& n, bool& timedOut, LogBase& log,
                                      ProgressMonitor* monitor)
{
    timedOut = false;
    m_timedOut = false;
    const u32 wanted = n;
    n = 0;
    if (m_handle < 0) {
        log.logError("This socket is not connected");
        return false;
    }
    const u64 deadline = getTickCount64() + m_readTimeoutMs;
    for (;;) {
        const u64 now = getTickCount64();
        const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
        if (left == 0 || !waitForData(left, log, monitor, 0, 0)) {
            if (m_handle >= 0) {
                log.logError(monitor && monitor->isAborted() ? "Socket read aborted by application"
                                                             : "WaitForData timed out.");
                timedOut = true;
                m_timedOut = !(monitor && monitor->isAborted());
            }
            return false;
        }
        int error = 0;
        int errnoValue = 0;
        const long got = socketReceive(m_handle, buffer, wanted, &error, &errnoValue);
        if (got == 0) {
            peerClosed(log);
            return false;
        }
        if (got < 0 && error == socketerr::kWouldBlock) continue;
        if (got < 0) {
            setLastError(errnoValue);
            log.logError(lastErrorText(errnoValue).c_str());
            log.logError("Failed to receive on the TCP socket");
            return false;
        }
        n = static_cast<u32>(got);
        reportBytes(monitor, n);
        return true;
    }
}

bool VarnockSocket::receiveBytes(void* buffer, u32& n, bool& timedOut, LogBase& log,
                                 ProgressMonitor* monitor)
{
    timedOut = false;
    m_timedOut = false;
    // A receive into no room would read as the peer's close.
    if (n == 0) return false;
    const u32 buffered = m_receiveBuffer.getSize();
    if (buffered == 0) return receiveFromSocket(buffer, n, timedOut, log, monitor);
    n = std::min(n, buffered);
    std::memcpy(buffer, m_receiveBuffer.getData(), n);
    m_receiveBuffer.discardLeading(n);
    m_scanFrom = 0;
    return true;
}

bool VarnockSocket::receiveExactly(u8* buffer, u32 n, LogBase& log, ProgressMonitor* monitor)
{
    u32 done = 0;
    while (done < n) {
        if (abortedNow(monitor)) return false;
        u32 got = n - done;
        bool timedOut = false;
        if (!receiveBytes(buffer + done, got, timedOut, log, monitor)) return false;
        done += got;
    }
    return true;
}

bool VarnockSocket::receiveUntil(StringBuffer& out, const char* terminator, int bufSize,
                                 bool tailOnly, LogBase& log, ProgressMonitor* monitor)
{
    out.clear();
    const u32 termLength = terminator ? static_cast<u32>(strlen(terminator)) : 0;
    if (termLength == 0) return false;
    const u32 blockSize = static_cast<u32>(std::clamp(bufSize, 1, 1000000));
    u8 stackBlock[4000];
    std::unique_ptr<u8[]> heapBlock;
    u8* block = stackBlock;
    if (blockSize > sizeof stackBlock) {
        heapBlock.reset(new u8[blockSize]);
        block = heapBlock.get();
    }
    for (;;) {
        if (abortedNow(monitor)) return false;
        // Only the bytes that arrived since the last search can complete a match, so each byte is
        // searched about once however long the reply grows.
        const u8* data = m_receiveBuffer.getData();
        const u32 size = m_receiveBuffer.getSize();
        const u8* match = nullptr;
        if (size >= termLength) {
            if (tailOnly) {
                if (std::memcmp(data + size - termLength, terminator, termLength) == 0)
                    match = data + size - termLength;
            } else {
                const u32 from = m_scanFrom > termLength - 1 ? m_scanFrom - (termLength - 1) : 0;
                match = ParseBuffer::findInRange(data + from, terminator, data + size);
            }
        }
        if (match) {
            const u32 through = static_cast<u32>(match - data) + termLength;
            out.appendN(data, static_cast<int>(through));
            m_receiveBuffer.discardLeading(through);
            m_scanFrom = 0;
            return true;
        }
        m_scanFrom = size;
        u32 got = blockSize;
        bool timedOut = false;
        if (!receiveFromSocket(block, got, timedOut, log, monitor)) {
            if (timedOut) {
                // A reply cut short by a stall is not a reply: the bytes stay buffered for a
                // caller that waits again, and the call fails.
                log.logError("Timed out before the end of the reply arrived");
                log.logDataLong("bytesBuffered", static_cast<s32>(m_receiveBuffer.getSize()));
                return false;
            }
            log.logError(pollReadable() ? "Failed to read data from socket"
                                        : "Socket is no longer readable");
            return false;
        }
        if (reportBytes(monitor, got)) {
            log.logError("Socket read aborted by application");
            return false;
        }
        if (!m_receiveBuffer.append(block, got)) {
            log.logError("The reply is too large to buffer");
            return false;
        }
    }
}

bool VarnockSocket::receiveUntilClosed(DataBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    std::unique_ptr<u8[]> block(new u8[kStreamBlockSize]);
    for (;;) {
        u32 got = kStreamBlockSize;
        bool timedOut = false;
        if (!receiveBytes(block.get(), got, timedOut, log, monitor)) break;
        if (!out.append(block.get(), got)) {
            log.logError("Out of memory.");
            return false;
        }
    }
    return out.getSize() != 0;
}

bool VarnockSocket::receiveAvailable(DataBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    u8 block[kStreamBlockSize];
    u32 got = kStreamBlockSize;
    bool timedOut = false;
    const bool ok = receiveBytes(block, got, timedOut, log, monitor);
    if (ok && !out.append(block, got)) {
        log.logError("Out of memory.");
        return false;
    }
    return ok || out.getSize() != 0;
}

bool VarnockSocket::receiveToOutput(int bufSize, ProgressMonitor* monitor, Output& out,
                                    LogBase& log)
{
    const u32 blockSize = static_cast<u32>(std::clamp(bufSize, 1, 1000000));
    std::unique_ptr<u8[]> block(new u8[blockSize]);
    const u32 before = out.tell();
    for (;;) {
        u32 got = blockSize;
        bool timedOut = false;
        if (!receiveBytes(block.get(), got, timedOut, log, monitor)) break;
        if (out.write(block.get(), got, 1) == 0) {
            log.logError("Failed to write received data to output");
            break;
        }
    }
    return out.tell() > before;
}

template <class StopRule>
bool VarnockSocket::receiveBytewise(DataBuffer& out, LogBase& log, ProgressMonitor* monitor,
                                    StopRule stop)
{
    for (;;) {
        if (abortedNow(monitor)) return false;
        u8 c = 0;
        if (!receiveExactly(&c, 1, log, monitor)) return false;
        if (stop(c, out)) return true;
    }
}

bool VarnockSocket::receiveHeaderBlock(DataBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    int lineLength = 0;
    return receiveBytewise(out, log, monitor, [&lineLength](u8 c, DataBuffer& o) {
        o.appendChar(static_cast<char>(c));
        if (c == '\n') {
            if (lineLength == 0) return true;
            lineLength = 0;
        } else if (c != '\r') {
            ++lineLength;
        }
        return false;
    });
}

bool VarnockSocket::receiveCrlfLine(DataBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    int lineLength = 0;
    return receiveBytewise(out, log, monitor, [&lineLength](u8 c, DataBuffer& o) {
        o.appendChar(static_cast<char>(c));
        if (c == '\n') {
            if (lineLength == 0) return true;
            lineLength = 0;
        } else if (c == '\r') {
            lineLength = 0;
        } else {
            ++lineLength;
        }
        return false;
    });
}

bool VarnockSocket::receiveLine(DataBuffer& out, LogBase& log, ProgressMonitor* monitor, bool addCr)
{
    return receiveBytewise(out, log, monitor, [addCr](u8 c, DataBuffer& o) {
        if (c == '\n') {
            if (addCr && o.lastByte() != '\r') o.appendChar('\r');
            o.appendChar('\n');
            return true;
        }
        o.appendChar(static_cast<char>(c));
        return false;
    });
}

bool VarnockSocket::receiveN(u32 n, DataBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    if (n == 0 || n > kMaxReceiveN) return false;
    for (u32 done = 0; done < n;) {
        if (done != 0 && abortedNow(monitor)) return false;
        const u32 piece = std::min(kReceivePieceSize, n - done);
        std::unique_ptr<u8[]> block(new u8[piece]);
        if (!receiveExactly(block.get(), piece, log, monitor)) return false;
        if (!out.append(block.get(), piece)) {
            log.logError("Out of memory.");
            return false;
        }
        done += piece;
    }
    return true;
}

} // namespace varnock
