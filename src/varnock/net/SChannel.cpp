#include <varnock/net/SChannel.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogContextExitor.h>
#include <varnock/platform/TlsClientSession.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace varnock {

namespace {

struct TrustErrorName {
    u32 code;
    const char* name;
};

constexpr TrustErrorName kTrustErrorNames[] = {
    {trusterr::kExpired, "CERT_E_EXPIRED"},
    {trusterr::kValidityPeriodNesting, "CERT_E_VALIDITYPERIODNESTING"},
    {trusterr::kRole, "CERT_E_ROLE"},
    {trusterr::kPathLengthConstraint, "CERT_E_PATHLENCONST"},
    {trusterr::kCritical, "CERT_E_CRITICAL"},
    {trusterr::kPurpose, "CERT_E_PURPOSE"},
    {trusterr::kIssuerChaining, "CERT_E_ISSUERCHAINING"},
    {trusterr::kMalformed, "CERT_E_MALFORMED"},
    {trusterr::kUntrustedRoot, "CERT_E_UNTRUSTEDROOT"},
    {trusterr::kChaining, "CERT_E_CHAINING"},
    {trusterr::kFail, "TRUST_E_FAIL"},
    {trusterr::kRevoked, "CERT_E_REVOKED"},
    {trusterr::kUntrustedTestRoot, "CERT_E_UNTRUSTEDTESTROOT"},
    {trusterr::kRevocationFailure, "CERT_E_REVOCATION_FAILURE"},
    {trusterr::kNameMismatch, "CERT_E_CN_NO_MATCH"},
    {trusterr::kWrongUsage, "CERT_E_WRONG_USAGE"},
};

// A name that goes into the proxy's request line must not be able to end it or add to it.
bool isSafeTunnelHost(const StringBuffer& host)
{
    if (host.getSize() == 0) return false;
    for (u32 i = 0; i < host.getSize(); ++i) {
        const unsigned char c = static_cast<unsigned char>(host.charAt(static_cast<int>(i)));
        if (c <= ' ' || c == 0x7F) return false;
    }
    return true;
}

} // namespace

SChannel::SChannel() = default;

SChannel::~SChannel()
{
    releaseHandles();
}

void SChannel::setProtocol(int code)
{
    switch (code) {
    case 1:
        m_enabledProtocols = 3;
        break;
    case 2:
        m_enabledProtocols = 12;
        break;
    case 4:
        m_enabledProtocols = 192;
        break;
    case 3:
    default:
        code = 3;
        m_enabledProtocols = 48;
        break;
    }
    m_protocolCode = code;
}

void SChannel::setReadTimeout(u32 seconds)
{
    const u64 ms = static_cast<u64>(seconds) * 1000;
    m_socket.setReadTimeoutMs(
        static_cast<u32>(std::min<u64>(ms, VarnockSocket::kMaxReadTimeoutMs)));
}

void SChannel::setHttpProxy(const char* host, int port)
{
    m_proxyHost.setString(host ? host : "");
    m_proxyHost.trimWhitespace();
    m_proxyPort = port;
    m_useProxy = m_proxyHost.getSize() != 0;
}

void SChannel::releaseHandles()
{
    m_session.reset();
}

bool SChannel::startSession(LogBase& log)
{
    releaseHandles();
    TlsClientConfig config;
    config.serverName = m_host.getString();
    config.verifyServer = m_verifyServer;
    config.caFile = m_caFile.getString();
    m_session = std::make_unique<TlsClientSession>();
    std::string error;
    if (!m_session->start(config, &error)) {
        log.logData("tlsError", error.c_str());
        log.logError("Error creating credentials");
        releaseHandles();
        return false;
    }
    if (!m_verifyServer) log.logInfo("Server certificate verification is turned off.");
    return true;
}

bool SChannel::connect(LogBase& log)
{
    LogContextExitor ctx(&log, "SChannelConnect");
    m_socket.close();
    if (!startSession(log)) return false;
    bool hostNotFound = false;
    const bool connected =
        m_useProxy ? m_socket.connect(m_proxyHost.getString(), m_proxyPort, log, hostNotFound) &&
                         proxyConnect(log)
                   : m_socket.connect(m_host.getString(), m_port, log, hostNotFound);
    if (!connected) {
        releaseHandles();
        return false;
    }
    if (!performHandshake(log)) {
        log.logError("Error performing handshake");
        releaseHandles();
        return false;
    }
    if (!verifyServerCertificate(log)) {
        log.logError("Error authenticating server credentials.");
        releaseHandles();
        return false;
    }
    logConnectionInfo(log);
    log.logInfo("Secure Channel Established.");
    return true;
}

bool SChannel::convertToTls(VarnockSocket& plain, LogBase& log)
{
    LogContextExitor ctx(&log, "ConvertToTls");
    if (!startSession(log)) return false;
    if (plain.getBufferedSize() != 0) {
        // Whatever followed the server's go-ahead in the same read came before any protection;
        // treating it as part of the TLS stream would let an attacker inject it.
        log.logDataLong("plaintextBytesDiscarded", static_cast<s32>(plain.getBufferedSize()));
    }
    m_socket.takeOver(plain);
    if (!performHandshake(log)) {
        log.logError("Error performing handshake.");
        releaseHandles();
        return false;
    }
    if (!verifyServerCertificate(log)) {
        log.logError("Error authenticating server credentials!");
        releaseHandles();
        return false;
    }
    logConnectionInfo(log);
    log.logInfo("Secure Channel Established.");
    return true;
}

bool SChannel::proxyConnect(LogBase& log)
{
    if (!m_useProxy) return true;
    if (!isSafeTunnelHost(m_host)) {
        log.logError("The host name cannot be sent to the proxy");
        return false;
    }
    StringBuffer request("CONNECT ");
    const bool ipv6Literal = m_host.containsChar(':');
    if (ipv6Literal) request.appendChar('[');
    request.appendSb(m_host);
    if (ipv6Literal) request.appendChar(']');
    request.appendChar(':');
    request.appendInt(m_port);
    request.append(" HTTP/1.0\r\nUser-Agent: Varnock\r\n\r\n");
    if (!m_socket.sendString(request, log, nullptr)) return false;
    StringBuffer reply;
    if (!m_socket.receiveUntil(reply, "\r\n\r\n", 4000, false, log, nullptr)) {
        log.logError("Error receiving message from proxy server");
        return false;
    }
    // "HTTP/1.x 2xx ..." opens the tunnel; anything else is the proxy's refusal.
    StringBuffer statusLine(reply.getString());
    statusLine.truncateAtFirstChar('\r');
    statusLine.truncateAtFirstChar('\n');
    const char* line = statusLine.getString();
    const char* space = strchr(line, ' ');
    const bool ok = statusLine.beginsWith("HTTP/") && space && space[1] == '2' && space[2] >= '0' &&
                    space[2] <= '9' && space[3] >= '0' && space[3] <= '9';
    if (!ok) {
        log.logError("The proxy server did not open the tunnel");
        log.logData("proxyReply", line);
        return false;
    }
    return true;
}

bool SChannel::flushOutput(LogBase& log)
{
    size_t n = 0;
    const u8* data = m_session->pendingOutput(&n);
    if (n == 0) return true;
    const bool sent = m_socket.sendBytes(data, static_cast<u32>(n), log, nullptr);
    m_session->consumeOutput();
    return sent;
}

bool SChannel::performHandshake(LogBase& log)
{
    m_socket.setReadTimeoutMs(kHandshakeReadTimeoutMs);
    std::unique_ptr<u8[]> buffer(new u8[kHandshakeBufferSize]);
    bool first = true;
    for (;;) {
        std::string error;
        const TlsClientSession::Status status = m_session->handshake(&error);
        // The alert that explains a failure goes out too, as far as the socket lets it.
        if (!flushOutput(log)) {
            log.logError(first ? "Error sending data to server in client handshake"
                               : "Error sending data to server (2) in handshake loop");
            return false;
        }
        first = false;
        if (status == TlsClientSession::Status::Done) return true;
        if (status == TlsClientSession::Status::Failed) {
            log.logData("tlsError", error.c_str());
            log.logError("Aborting because of fatal error");
            return false;
        }
        u32 got = kHandshakeBufferSize;
        bool timedOut = false;
        if (!m_socket.receiveBytes(buffer.get(), got, timedOut, log, nullptr)) {
            log.logError("Error reading data from server in handshake loop");
            return false;
        }
        m_session->feedInput(buffer.get(), got);
    }
}

bool SChannel::verifyServerCertificate(LogBase& log)
{
    const TlsVerifyOutcome outcome = m_session->verifyOutcome();
    if (!outcome.hasPeerCertificate) {
        log.logError("Certificate parameter is null in VerifyServerCertificate");
        return false;
    }
    log.logData("serverCertificate", outcome.subject.c_str());
    if (!m_verifyServer) {
        if (outcome.trustError != 0) log.logData("unverifiedProblem", outcome.detail.c_str());
        return true;
    }
    if (m_host.getSize() == 0) {
        log.logError("Server name is empty in VerifyServerCertificate");
        return false;
    }
    if (outcome.trustError == 0) return true;
    logWinVerifyTrustError(static_cast<s32>(outcome.trustError), log);
    log.logData("verifyDetail", outcome.detail.c_str());
    char status[32];
    snprintf(status, sizeof status, "Status = 0x%x", outcome.trustError);
    log.logError(status);
    return false;
}

void SChannel::logWinVerifyTrustError(s32 code, LogBase& log)
{
    for (const TrustErrorName& e : kTrustErrorNames) {
        if (e.code == static_cast<u32>(code)) {
            log.logData("WinVerifyTrustError", e.name);
            return;
        }
    }
    log.logData("WinVerifyTrustError", "(unknown)");
}

void SChannel::logConnectionInfo(LogBase& log)
{
    if (!m_session || !m_session->handshakeDone()) {
        log.logError("Error querying context attributes");
        return;
    }
    const TlsConnectionInfo info = m_session->connectionInfo();
    LogContextExitor ctx(&log, "ConnectionInfo");
    log.logData("protocol", info.protocol.c_str());
    log.logData("cipher", info.cipher.c_str());
    log.logDataLong("cipherStrength", info.cipherBits);
    log.logData("hash", info.hash.c_str());
    log.logDataLong("hashStrength", info.hashBits);
    log.logData("keyExchange", info.keyExchange.c_str());
    log.logDataLong("keyExchangeStrength", info.keyExchangeBits);
}

bool SChannel::checkSession(const char* operation, LogBase& log)
{
    if (m_session && m_session->handshakeDone()) return true;
    StringBuffer text("Cannot ");
    text.append(operation);
    text.append(", no context exists");
    log.logError(text.getString());
    return false;
}

bool SChannel::sendBytes(const void* data, u32 n, LogBase& log, ProgressMonitor*)
{
    if (n == 0) return true;
    if (!checkSession("send data", log)) return false;
    const u8* p = static_cast<const u8*>(data);
    // Records are gathered and handed to the socket about 64 KB at a time.
    constexpr size_t kFlushAt = 65536;
    for (u32 at = 0; at < n; at += kMaxRecordPlaintext) {
        const u32 piece = std::min(kMaxRecordPlaintext, n - at);
        if (!encryptPiece(p + at, piece, log)) return false;
        size_t pending = 0;
        m_session->pendingOutput(&pending);
        if ((pending >= kFlushAt || at + piece >= n) && !flushOutput(log)) {
            log.logError("Failed to send secure");
            return false;
        }
    }
    return true;
}

// One piece into records. While the server renegotiates, what it sends is taken in (its
// handshake messages, and application data that OpenSSL keeps for the next receive) until the
// piece can go.
bool SChannel::encryptPiece(const u8* data, u32 n, LogBase& log)
{
    size_t done = 0;
    for (;;) {
        size_t written = 0;
        std::string error;
        const TlsClientSession::Status status =
            m_session->encrypt(data + done, n - done, &written, &error);
        done += written;
        if (status == TlsClientSession::Status::Done) return true;
        if (status == TlsClientSession::Status::Failed) {
            log.logData("tlsError", error.c_str());
            log.logError("Failed to encrypt secure send request");
            return false;
        }
        DataBuffer incoming;
        if (!flushOutput(log) || !m_socket.receiveAvailable(incoming, log, nullptr) ||
            incoming.getSize() == 0) {
            log.logError("Failed to send secure");
            return false;
        }
        m_session->feedInput(incoming.getData2(), incoming.getSize());
    }
}

bool SChannel::receiveBytes(DataBuffer& out, bool& sessionEnded, LogBase& log)
{
    sessionEnded = false;
    out.clear();
    if (!checkSession("receive data", log)) return false;
    u8 block[32768];
    for (;;) {
        // Every complete record that has arrived is decrypted before the call returns.
        for (;;) {
            bool closed = false;
            std::string error;
            const long got = m_session->decrypt(block, sizeof block, &closed, &error);
            if (got < 0) {
                log.logData("tlsError", error.c_str());
                log.logError("Error in DecryptMessage");
                return false;
            }
            if (got > 0 && !out.append(block, static_cast<u32>(got))) {
                log.logError("Out of memory.");
                return false;
            }
            // Reading may have produced handshake messages to answer (a key update, a
            // renegotiation).
            if (!flushOutput(log)) {
                log.logError("Failed to send secure");
                return false;
            }
            if (closed) {
                log.logError("End of session has been signalled.");
                sessionEnded = true;
                return true;
            }
            if (got == 0) break;
        }
        if (out.getSize() != 0) return true;
        DataBuffer incoming;
        if (!m_socket.receiveAvailable(incoming, log, nullptr)) {
            log.logError("Failed to read SChannel response (3)");
            return false;
        }
        if (incoming.getSize() == 0) {
            log.logError("Failed to read SChannel response (4)");
            return false;
        }
        m_session->feedInput(incoming.getData2(), incoming.getSize());
    }
}

bool SChannel::shutdown(LogBase& log)
{
    if (!m_session || !m_session->isStarted()) {
        log.logError("Cannot shutdown channel, no context exists");
        return false;
    }
    std::string error;
    if (!m_session->shutdown(&error)) {
        log.logData("tlsError", error.c_str());
        log.logError("Error in ApplyControlToken");
        releaseHandles();
        return false;
    }
    if (!flushOutput(log)) {
        log.logError("Error sending close notify");
        releaseHandles();
        return false;
    }
    releaseHandles();
    log.logInfo("Secure Channel Shutdown.");
    return true;
}

} // namespace varnock
