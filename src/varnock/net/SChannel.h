#pragma once
// SChannel: the TLS client channel of every protocol client (SMTP over SSL and STARTTLS, POP3 and
// IMAP over SSL, HTTPS). It owns one VarnockSocket and runs TLS over it through the platform's
// TLS engine (platform/TlsClientSession.h, OpenSSL over memory BIOs), so every byte still goes
// through the socket with its time-outs, abort checks and log texts.
//
// - connect: TCP connect (directly or through an HTTP proxy tunnel), handshake, server check.
// - convertToTls: the STARTTLS upgrade of an open plain connection. Bytes the plain socket had
//   buffered beyond the server's go-ahead are not carried over: they were never protected.
// - The server check is on by default: the chain must lead to a trusted root (the system trust
//   store, or only the CAs of setTrustedCaFile) and the certificate must name the host. A failure
//   logs "WinVerifyTrustError" with the CERT_E_ name of what was wrong and ends the connection's
//   TLS state, so no data can be sent over a channel that failed its check. setVerifyServer(false)
//   turns the check off, and every connect says so in the log.
// - setProtocol keeps the protocol code and its bit mask as callers set and read them, but the
//   channel always negotiates TLS 1.2 or 1.3; logConnectionInfo tells what was negotiated.
// - A handshake leaves the socket's read time-out at 15,000 ms until the caller sets it again.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/net/VarnockSocket.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class DataBuffer;
class LogBase;
class ProgressMonitor;
class TlsClientSession;

class SChannel {
public:
    // Largest plaintext put into one record by sendBytes.
    static constexpr u32 kMaxRecordPlaintext = 16000;
    static constexpr u32 kHandshakeReadTimeoutMs = 15000;
    static constexpr u32 kHandshakeBufferSize = 65536;

    SChannel();
    virtual ~SChannel();
    SChannel(const SChannel&) = delete;
    SChannel& operator=(const SChannel&) = delete;

    // ---- Settings

    // The server's name or address: where connect goes and what the certificate must name.
    void setHostname(const char* host) { m_host.setString(host ? host : ""); }
    const char* getHostname() const { return m_host.getString(); }
    void setPort(int port) { m_port = port; }
    int getPort() const { return m_port; }
    // 1 PCT 1.0, 2 SSL 2.0, 3 SSL 3.0, 4 TLS 1.0 (bits 3, 12, 48, 192); any other code is 3.
    // Kept for callers; the channel negotiates TLS 1.2 or 1.3 whatever the code.
    void setProtocol(int code);
    int getProtocol() const { return m_protocolCode; }
    u32 getEnabledProtocols() const { return m_enabledProtocols; }
    // The socket's read time-out in seconds (0 becomes 1 ms).
    void setReadTimeout(u32 seconds);
    void setConnectTimeout(u32 seconds) { m_socket.setConnectTimeoutSec(seconds); }
    // Whether the server's chain and name are checked (default true).
    void setVerifyServer(bool verify) { m_verifyServer = verify; }
    bool getVerifyServer() const { return m_verifyServer; }
    // A PEM file whose CA certificates are the only ones trusted (empty: the system trust store).
    void setTrustedCaFile(const char* pemPath) { m_caFile.setString(pemPath ? pemPath : ""); }
    const char* getTrustedCaFile() const { return m_caFile.getString(); }
    // Connect through an HTTP proxy's CONNECT tunnel (an empty host turns it off).
    void setHttpProxy(const char* host, int port);

    bool isConnected() const { return m_socket.isConnected(); }
    VarnockSocket& getSocket() { return m_socket; }

    // ---- The connection

    // TCP connect to host:port, handshake, server check.
    bool connect(LogBase& log);
    // Takes over the open plain connection and runs the handshake on it.
    bool convertToTls(VarnockSocket& plain, LogBase& log);
    // Encrypts and sends n bytes in records of at most 16,000 plaintext bytes; 0 bytes is true.
    // The monitor is not used.
    bool sendBytes(const void* data, u32 n, LogBase& log, ProgressMonitor* monitor);
    // Replaces out with the plaintext of every complete record that arrived (waiting for one
    // when none has). sessionEnded is set, with true, when the server sent its close notification.
    bool receiveBytes(DataBuffer& out, bool& sessionEnded, LogBase& log);
    // Sends the close notification and ends the TLS state; the socket stays open.
    bool shutdown(LogBase& log);
    // Ends the TLS state without a notification.
    void releaseHandles();

    // Logs "WinVerifyTrustError" with the symbolic name of a trust error code.
    static void logWinVerifyTrustError(s32 code, LogBase& log);
    // Logs the negotiated protocol, cipher, hash and key exchange in a context "ConnectionInfo".
    void logConnectionInfo(LogBase& log);

private:
    bool startSession(LogBase& log);
    bool proxyConnect(LogBase& log);
    bool performHandshake(LogBase& log);
    bool encryptPiece(const u8* data, u32 n, LogBase& log);
    // Sends what the TLS engine produced.
    bool flushOutput(LogBase& log);
    bool verifyServerCertificate(LogBase& log);
    bool checkSession(const char* operation, LogBase& log);

    StringBuffer m_host;
    int m_port = 443;
    bool m_useProxy = false;
    StringBuffer m_proxyHost;
    int m_proxyPort = 80;
    int m_protocolCode = 3;
    u32 m_enabledProtocols = 48;
    bool m_verifyServer = true;
    StringBuffer m_caFile;
    VarnockSocket m_socket;
    std::unique_ptr<TlsClientSession> m_session;
};

} // namespace varnock
