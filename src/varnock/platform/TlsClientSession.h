#pragma once
// TlsClientSession: the TLS engine of the client channel, OpenSSL over a pair of memory BIOs. It
// never touches a socket: the channel feeds it the bytes that arrived (feedInput) and sends what
// it produced (pendingOutput / consumeOutput), so the channel's own socket, time-outs and log
// stay in charge of every wait.
//
// Policy, fixed here for every channel: TLS 1.2 or 1.3 with OpenSSL's default ciphers and groups
// (SSL 2/3, TLS 1.0/1.1 and fixed key exchanges are never offered); SNI with the server's name
// when it is a name, not an address. The server's chain is checked against the system trust
// store, or against only the certificates of a CA file when one is given, and its name (or IP
// address) against the certificate. The handshake always runs to its end; the outcome of the
// check is read afterwards (verifyOutcome) so the channel decides and logs, and no application
// data moves before it has.

#include <varnock/platform/Types.h>

#include <memory>
#include <string>

namespace varnock {

namespace trusterr {
// The codes the channel's server check reports (the names its log gives them).
constexpr u32 kExpired = 0x800B0101u;
constexpr u32 kValidityPeriodNesting = 0x800B0102u;
constexpr u32 kRole = 0x800B0103u;
constexpr u32 kPathLengthConstraint = 0x800B0104u;
constexpr u32 kCritical = 0x800B0105u;
constexpr u32 kPurpose = 0x800B0106u;
constexpr u32 kIssuerChaining = 0x800B0107u;
constexpr u32 kMalformed = 0x800B0108u;
constexpr u32 kUntrustedRoot = 0x800B0109u;
constexpr u32 kChaining = 0x800B010Au;
constexpr u32 kFail = 0x800B010Bu;
constexpr u32 kRevoked = 0x800B010Cu;
constexpr u32 kUntrustedTestRoot = 0x800B010Du;
constexpr u32 kRevocationFailure = 0x800B010Eu;
constexpr u32 kNameMismatch = 0x800B010Fu;
constexpr u32 kWrongUsage = 0x800B0110u;
} // namespace trusterr

struct TlsClientConfig {
    // The server's host name or numeric address.
    std::string serverName;
    bool verifyServer = true;
    // PEM file of the only CA certificates to trust; empty for the system trust store.
    std::string caFile;
};

struct TlsVerifyOutcome {
    bool hasPeerCertificate = false;
    // 0 when the chain and the name check out, else one of trusterr::.
    u32 trustError = 0;
    // OpenSSL's words for what failed.
    std::string detail;
    // The server certificate's subject, one line.
    std::string subject;
};

struct TlsConnectionInfo {
    std::string protocol; // "TLSv1.3"
    std::string cipher;   // "TLS_AES_256_GCM_SHA384"
    int cipherBits = 0;
    std::string hash; // the handshake digest, "SHA384"
    int hashBits = 0;
    std::string keyExchange; // "X25519", "ECDHE", ...
    int keyExchangeBits = 0;
};

class TlsClientSession {
public:
    enum class Status { Done, NeedInput, Failed };

    TlsClientSession();
    ~TlsClientSession();
    TlsClientSession(const TlsClientSession&) = delete;
    TlsClientSession& operator=(const TlsClientSession&) = delete;

    // Makes the OpenSSL objects for one connection; false with *error.
    bool start(const TlsClientConfig& config, std::string* error);
    bool isStarted() const { return m_impl != nullptr; }
    // Frees the connection's objects.
    void release();

    // Runs the handshake as far as the input allows; pendingOutput then holds what to send.
    Status handshake(std::string* error);
    // True once the first handshake has finished.
    bool handshakeDone() const;

    // Bytes that arrived from the server.
    bool feedInput(const u8* data, size_t n);
    // The bytes waiting to go to the server, valid until the next call on the session.
    const u8* pendingOutput(size_t* n) const;
    void consumeOutput();

    // Encrypts n bytes into the output; *written tells how many were taken. NeedInput when the
    // rest must wait for the server (a renegotiation in flight): send the output, feed what
    // arrives, and call again with the rest.
    Status encrypt(const u8* data, size_t n, size_t* written, std::string* error);
    // Decrypts what the input holds into buffer: the bytes written (0 when more input is
    // needed), with *closed set when the server sent its close notification; -1 with *error.
    long decrypt(u8* buffer, size_t n, bool* closed, std::string* error);
    // True when the input holds ciphertext not yet decrypted.
    bool hasBufferedInput() const;
    // Puts the close notification into the output.
    bool shutdown(std::string* error);

    TlsVerifyOutcome verifyOutcome() const;
    TlsConnectionInfo connectionInfo() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace varnock
