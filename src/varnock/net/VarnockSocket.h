#pragma once
// VarnockSocket: the one TCP connection of the library. Every protocol client (SMTP, POP3, IMAP,
// HTTP, FTP) and the TLS channel talk through it.
//
// Design
// - The socket is IPv4 or IPv6, whichever the host's name gives first that answers; a connect
//   tries the addresses in the resolver's order within one connect time-out.
// - Every wait is a poll on the caller's thread (platform/PlatformSocket.h): receives wait at most
//   the read time-out, sends wait at most the read time-out for room in the send buffer, so a
//   stalled or hostile peer never blocks a call for longer. With a progress monitor the waits run
//   in slices of 200 ms with an abort check between them.
// - The delimiter reader (receiveUntil) keeps what arrived beyond the reply it hands out in the
//   receive buffer; every other receive takes those bytes first, so mixing reading styles on one
//   connection never drops data.
// - A time-out is a failure everywhere, never a short but complete-looking reply; timedOut() tells
//   a caller that the last receive failed that way. A time-out does not close the socket.
// - A receive that finds the peer gone closes the handle, so later calls fail at once.
//
// Errors are logged with the Winsock texts of logSocketError, keyed by the codes of socketerr::,
// which the platform layer maps from errno.

#include <varnock/foundation/ParseBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class DataSource;
class ExtPtrArray;
class LogBase;
class Output;
class ProgressMonitor;
class StringBuffer;
struct HostLookup;
struct SocketAddress;

class VarnockSocket {
public:
    static constexpr u32 kDefaultReadTimeoutMs = 30000;
    static constexpr u32 kMaxReadTimeoutMs = 5000000;
    static constexpr u32 kDefaultConnectTimeoutSec = 7;
    // Largest piece handed to one send call (progress is reported and an abort noticed after
    // each).
    static constexpr u32 kSendPieceSize = 65536;
    // Block size of the whole-stream receives.
    static constexpr u32 kStreamBlockSize = 20000;
    // receiveN refuses more than this in one call and reads in pieces of kReceivePieceSize.
    static constexpr u32 kMaxReceiveN = 0xC000000;
    static constexpr u32 kReceivePieceSize = 2200000;
    // Length of one wait slice when a progress monitor is given.
    static constexpr int kWaitSliceMs = 200;

    // Not connected, default time-outs.
    VarnockSocket();
    // A connected socket over an accepted (or otherwise connected) descriptor, which it owns.
    explicit VarnockSocket(int connectedHandle);
    virtual ~VarnockSocket();
    VarnockSocket(const VarnockSocket&) = delete;
    VarnockSocket& operator=(const VarnockSocket&) = delete;

    // ---- Settings

    // The read time-out in ms: 0 becomes 1, more than 5,000,000 becomes 5,000,000.
    void setReadTimeoutMs(u32 ms);
    u32 getReadTimeoutMs() const { return m_readTimeoutMs; }
    // The connect time-out in seconds (0: wait as long as the system does).
    void setConnectTimeoutSec(u32 seconds) { m_connectTimeoutSec = seconds; }
    u32 getConnectTimeoutSec() const { return m_connectTimeoutSec; }
    // When set, a name with exactly one dot that does not resolve is tried again with "www."
    // in front (off by default: a name the user gave is never changed silently).
    void setRetryWithWwwPrefix(bool retry) { m_retryWithWww = retry; }
    bool getRetryWithWwwPrefix() const { return m_retryWithWww; }

    bool isConnected() const { return m_connected; }
    // True when the last receive failed because the read time-out passed.
    bool timedOut() const { return m_timedOut; }
    // The Winsock code of the last failed send (0 when the last send succeeded).
    int getLastSendError() const { return m_lastError; }
    // Bytes the delimiter reader holds that no caller has received yet.
    u32 getBufferedSize() const { return m_receiveBuffer.getSize(); }

    // Closes its own connection, then takes the other's connection, flags and time-outs; the other
    // is left without one. Bytes the other had buffered stay with it. Always true.
    bool takeOver(VarnockSocket& other);

    // ---- Connections

    // Connects to host:port. hostNotFound is set only when the name has no address. A null or
    // blank host fails without a message; "localhost" in any case means 127.0.0.1.
    bool connect(const char* host, int port, LogBase& log, bool& hostNotFound);
    // Shuts down and closes the connection, empties the receive buffer.
    void close();
    // Listens on a free port of bindAddress (numeric IPv4 or IPv6; null: every IPv4 interface)
    // with a backlog of 1.
    bool listenAnyPort(LogBase& log, const char* bindAddress = nullptr);
    // Waits up to the read time-out (with abort checks when a monitor is given) for the next
    // connection on a listening socket; a new connected socket owned by the caller, or null.
    VarnockSocket* acceptConnection(LogBase& log, ProgressMonitor* monitor = nullptr);
    // The local address, and the local port as its two bytes in network order read as one
    // little-endian number (port 21 gives 0x1500): value mod 256 is the port's high byte, value
    // / 256 its low byte, as an FTP PORT command splits it.
    bool getLocalAddress(StringBuffer& ip, int& port);
    // The local port in host order (0 without a handle).
    int getLocalPort() const;

    // The machine's host name, its canonical form when the resolver knows one.
    static bool getLocalHostName(StringBuffer& out, LogBase& log);
    static bool getHostName(StringBuffer& out, LogBase& log) { return getLocalHostName(out, log); }
    // Appends one new StringBuffer (owned by the caller) per IPv4 address of host; an empty name
    // or "localhost" means 127.0.0.1.
    static bool resolveAllIPv4(const char* host, ExtPtrArray& out);
    // Resolves host (see the cleaning rules in the source); nameUsed is the name that resolved,
    // logged as "hostnameUsed" when it is not the one given.
    static bool lookupHost(const char* host, int port, bool retryWithWww, HostLookup& out,
                           StringBuffer& nameUsed, LogBase& log);
    // Logs "SocketError" with the Winsock text of code, and the advice lines some codes carry.
    static void logSocketError(int code, LogBase& log);

    // ---- Sending (each false on failure, with the reason logged)

    bool sendBytes(const u8* data, u32 n, LogBase& log, ProgressMonitor* monitor);
    bool sendString(const StringBuffer& text, LogBase& log, ProgressMonitor* monitor);
    // Sends everything the source hands out.
    bool sendFromSource(DataSource& source, LogBase& log, ProgressMonitor* monitor);

    // ---- Waiting

    // True when a receive would not wait.
    bool pollReadable();
    bool waitForWritable(int timeoutSec, LogBase& log);
    // One wait for readability; closed is set when the socket turned out to be gone.
    bool selectReadable(int timeoutMs, ProgressMonitor* monitor, bool& closed, LogBase& log);
    // Waits for readability up to timeoutMs; with a monitor in 200 ms slices, consuming
    // unitsPerSlice units of progress per slice until maxUnits were consumed.
    bool waitForData(int timeoutMs, LogBase& log, ProgressMonitor* monitor, int unitsPerSlice,
                     int maxUnits);

    // ---- Receiving (each false on failure, time-out or close, with the reason logged)

    // Receives at least 1 and at most n bytes; n is set to the count.
    bool receiveBytes(void* buffer, u32& n, bool& timedOut, LogBase& log, ProgressMonitor* monitor);
    bool receiveExactly(u8* buffer, u32 n, LogBase& log, ProgressMonitor* monitor);
    // Replaces out with everything through the first occurrence of terminator (with tailOnly,
    // one that ends the data received so far), receiving bufSize bytes at a time; what arrived
    // beyond it stays buffered. A time-out fails and keeps the partial reply buffered.
    bool receiveUntil(StringBuffer& out, const char* terminator, int bufSize, bool tailOnly,
                      LogBase& log, ProgressMonitor* monitor);
    // Appends until the peer closes (or a receive fails); true when out is not empty.
    bool receiveUntilClosed(DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // Appends one receive of up to 20,000 bytes.
    bool receiveAvailable(DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // Writes received blocks of bufSize (1..1,000,000) bytes to out until a receive fails; true
    // when the output grew.
    bool receiveToOutput(int bufSize, ProgressMonitor* monitor, Output& out, LogBase& log);
    // Appends through the first empty line (CRLF CRLF or LF LF).
    bool receiveHeaderBlock(DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // Appends through the first CRLF (or an LF that starts a line).
    bool receiveCrlfLine(DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // Appends through the first LF; with addCr a CR is put before it when missing.
    bool receiveLine(DataBuffer& out, LogBase& log, ProgressMonitor* monitor, bool addCr);
    // Appends exactly n bytes (1..0xC000000).
    bool receiveN(u32 n, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);

private:
    bool connectImpl(const char* host, int port, LogBase& log, bool& hostNotFound);
    // One address: the Winsock code of the failure, 0 when connected.
    int connectOne(const SocketAddress& address, u32 timeoutMs, LogBase& log);
    // recv straight from the socket, bypassing the receive buffer.
    bool receiveFromSocket(void* buffer, u32& n, bool& timedOut, LogBase& log,
                           ProgressMonitor* monitor);
    bool sendPiece(const u8* data, u32 n, LogBase& log, ProgressMonitor* monitor);
    // Waits for room to send, up to the read time-out.
    bool waitForSendRoom(LogBase& log, ProgressMonitor* monitor);
    template <class StopRule>
    bool receiveBytewise(DataBuffer& out, LogBase& log, ProgressMonitor* monitor, StopRule stop);
    // The peer is gone: logs it, closes.
    void peerClosed(LogBase& log);

    bool m_connected = false;
    int m_handle = -1;
    ParseBuffer m_receiveBuffer;
    // Where the delimiter reader's next search starts in m_receiveBuffer.
    u32 m_scanFrom = 0;
    u32 m_readTimeoutMs = kDefaultReadTimeoutMs;
    u32 m_connectTimeoutSec = kDefaultConnectTimeoutSec;
    int m_lastError = 0;
    bool m_timedOut = false;
    bool m_retryWithWww = false;
};

} // namespace varnock
