/*
 * Runs the client side of a TLS connection in memory, with OpenSSL reading from one BIO and
 * writing to another. After start, the caller alternates handshake with sending the pending output
 * and feeding what arrived, until the status is Done; encrypt and decrypt then use the same two
 * BIOs. Certificate problems do not fail the handshake but are translated into trust codes by
 * verifyOutcome. OpenSSL's error queue belongs to the thread, not to the session, so the calls
 * that report errors empty it before they begin.
 */
#include <varnock/platform/TlsClientSession.h>

#include <varnock/platform/OpenSslLibrary.h>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

namespace varnock {

namespace {

// OpenSSL's verification results and the trust error each is reported as.
struct VerifyMapping {
    long openssl;
    u32 trust;
};

// Several results share one code: expired and not yet valid both give kExpired, and only the
// detail text in the outcome tells them apart.
constexpr VerifyMapping kVerifyMappings[] = {
    {X509_V_ERR_CERT_HAS_EXPIRED, trusterr::kExpired},
    {X509_V_ERR_CERT_NOT_YET_VALID, trusterr::kExpired},
    {X509_V_ERR_CRL_HAS_EXPIRED, trusterr::kRevocationFailure},
    {X509_V_ERR_CRL_NOT_YET_VALID, trusterr::kRevocationFailure},
    {X509_V_ERR_UNABLE_TO_GET_CRL, trusterr::kRevocationFailure},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, trusterr::kUntrustedRoot},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, trusterr::kUntrustedRoot},
    {X509_V_ERR_CERT_UNTRUSTED, trusterr::kUntrustedRoot},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, trusterr::kChaining},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, trusterr::kChaining},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, trusterr::kChaining},
    {X509_V_ERR_CERT_CHAIN_TOO_LONG, trusterr::kChaining},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, trusterr::kFail},
    {X509_V_ERR_CERT_REJECTED, trusterr::kFail},
    {X509_V_ERR_CERT_REVOKED, trusterr::kRevoked},
    {X509_V_ERR_INVALID_CA, trusterr::kRole},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, trusterr::kPathLengthConstraint},
    {X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, trusterr::kCritical},
    {X509_V_ERR_INVALID_PURPOSE, trusterr::kWrongUsage},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, trusterr::kMalformed},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, trusterr::kMalformed},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, trusterr::kMalformed},
    {X509_V_ERR_INVALID_EXTENSION, trusterr::kMalformed},
    {X509_V_ERR_HOSTNAME_MISMATCH, trusterr::kNameMismatch},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, trusterr::kNameMismatch},
};

// A result missing from the table still counts as a failure, with the general code kFail.
u32 trustErrorFor(long verifyResult)
{
    for (const VerifyMapping& m : kVerifyMappings) {
        if (m.openssl == verifyResult) return m.trust;
    }
    return trusterr::kFail;
}

// OpenSSL's queued errors as one line (and the queue emptied).
std::string openSslErrors(const char* what)
{
    std::string text = what;
    unsigned long e;
    // ERR_get_error takes the oldest entry first, so the earliest error stands right after what;
    // with an empty queue the text is what alone.
    while ((e = ERR_get_error()) != 0) {
        char line[256];
        ERR_error_string_n(e, line, sizeof line);
        text += ": ";
        text += line;
    }
    return text;
}

bool isNumericAddress(const std::string& host)
{
    // Sized for an IPv6 address, the larger of the two; the bytes themselves are not used.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

// Impl owns the OpenSSL objects of one connection; its presence is what isStarted reports.
struct TlsClientSession::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    // Owned by ssl once attached.
    BIO* input = nullptr;
    BIO* output = nullptr;
    // The first handshake finished (a renegotiation later does not undo that).
    bool established = false;

    ~Impl()
    {
        // SSL_free also frees both attached BIOs, so they must not be freed again here.
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
    }
};

TlsClientSession::TlsClientSession() = default;

TlsClientSession::~TlsClientSession()
{
    release();
}

// This empties the thread's error queue, so a failing caller must build its message with
// openSslErrors before calling it.
void TlsClientSession::release()
{
    if (!m_impl) return;
    m_impl.reset();
    ERR_clear_error();
}

bool TlsClientSession::start(const TlsClientConfig& config, std::string* error)
{
    // Starting again drops the previous connection, whatever its state.
    release();
    if (!ensureOpenSsl()) {
        *error = "The cryptography library could not be started";
        return false;
    }
    ERR_clear_error();
    m_impl = std::make_unique<Impl>();
    Impl& s = *m_impl;
    s.ctx = SSL_CTX_new(TLS_client_method());
    if (!s.ctx) {
        *error = openSslErrors("Cannot create the TLS context");
        release();
        return false;
    }
    SSL_CTX_set_min_proto_version(s.ctx, TLS1_2_VERSION);
    // Partial writes let SSL_write_ex return after one record, and a moving buffer lets encrypt be
    // retried with the remaining bytes at another address.
    SSL_CTX_set_mode(s.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_options(s.ctx, SSL_OP_NO_COMPRESSION);
    const bool loaded =
        config.caFile.empty()
            ? SSL_CTX_set_default_verify_paths(s.ctx) == 1
            : SSL_CTX_load_verify_locations(s.ctx, config.caFile.c_str(), nullptr) == 1;
    // Without verifyServer, a trust store that does not load is tolerated and the connection goes
    // on.
    if (!loaded && config.verifyServer) {
        *error = openSslErrors(config.caFile.empty() ? "Cannot load the system trust store"
                                                     : "Cannot load the CA certificate file");
        release();
        return false;
    }
    // The check's outcome is read after the handshake (verifyOutcome); the channel decides.
    SSL_CTX_set_verify(s.ctx, SSL_VERIFY_NONE, nullptr);
    s.ssl = SSL_new(s.ctx);
    s.input = BIO_new(BIO_s_mem());
    s.output = BIO_new(BIO_s_mem());
    if (!s.ssl || !s.input || !s.output) {
        // The BIOs are not attached yet, so neither SSL_free nor ~Impl would free them. BIO_free
        // accepts null, which covers whichever one was not created.
        BIO_free(s.input);
        BIO_free(s.output);
        s.input = s.output = nullptr;
        *error = openSslErrors("Cannot create the TLS connection");
        release();
        return false;
    }
    // An empty memory BIO reports "retry", not the end of the stream.
    BIO_set_mem_eof_return(s.input, -1);
    SSL_set_bio(s.ssl, s.input, s.output);
    SSL_set_connect_state(s.ssl);
    if (!config.serverName.empty()) {
        // An address is matched against the certificate's IP entries and sent without SNI, which
        // carries host names only; a name sets both SNI and the name check.
        if (isNumericAddress(config.serverName)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), config.serverName.c_str());
        } else {
            SSL_set_tlsext_host_name(s.ssl, config.serverName.c_str());
            SSL_set1_host(s.ssl, config.serverName.c_str());
        }
    }
    return true;
}

// The first call has no input to read: it writes the client's opening message to the output and
// returns NeedInput. Call again after each feedInput until Done or Failed.
TlsClientSession::Status TlsClientSession::handshake(std::string* error)
{
    if (!m_impl) {
        *error = "No TLS connection";
        return Status::Failed;
    }
    // SSL_get_error also looks at the thread's error queue, so a leftover entry would turn a plain
    // wait for input into a failure.
    ERR_clear_error();
    const int rc = SSL_do_handshake(m_impl->ssl);
    if (rc == 1) {
        m_impl->established = true;
        return Status::Done;
    }
    const int reason = SSL_get_error(m_impl->ssl, rc);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) return Status::NeedInput;
    *error = openSslErrors("TLS handshake failed");
    return Status::Failed;
}

bool TlsClientSession::handshakeDone() const
{
    return m_impl && m_impl->established;
}

bool TlsClientSession::feedInput(const u8* data, size_t n)
{
    if (!m_impl) return false;
    while (n > 0) {
        // BIO_write takes an int length, so large input goes in pieces of at most 1 GiB:
        // 0x50000000 bytes are written as 0x40000000 and then 0x10000000.
        const int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
        const int written = BIO_write(m_impl->input, data, chunk);
        if (written <= 0) return false;
        data += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

// The pointer leads into the BIO's own memory, not to a copy. Output that is not consumed stays
// there, and later calls append to it.
const u8* TlsClientSession::pendingOutput(size_t* n) const
{
    *n = 0;
    if (!m_impl) return nullptr;
    char* data = nullptr;
    const long size = BIO_get_mem_data(m_impl->output, &data);
    if (size <= 0) return nullptr;
    *n = static_cast<size_t>(size);
    return reinterpret_cast<const u8*>(data);
}

void TlsClientSession::consumeOutput()
{
    // The reset drops the whole output, not just a part already sent, so call it only once every
    // pending byte has gone out.
    if (m_impl) (void)BIO_reset(m_impl->output);
}

TlsClientSession::Status TlsClientSession::encrypt(const u8* data, size_t n, size_t* written,
                                                   std::string* error)
{
    *written = 0;
    if (!m_impl) {
        *error = "No TLS connection";
        return Status::Failed;
    }
    ERR_clear_error();
    // Each round may take only one record of at most 16384 bytes: 40000 bytes go as 16384, 16384
    // and 7232. On NeedInput or Failed, *written keeps the count of the finished rounds.
    while (*written < n) {
        size_t now = 0;
        if (SSL_write_ex(m_impl->ssl, data + *written, n - *written, &now) != 1) {
            const int reason = SSL_get_error(m_impl->ssl, 0);
            if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE)
                return Status::NeedInput;
            *error = openSslErrors("Encrypting failed");
            return Status::Failed;
        }
        *written += now;
    }
    return Status::Done;
}

long TlsClientSession::decrypt(u8* buffer, size_t n, bool* closed, std::string* error)
{
    *closed = false;
    if (!m_impl) {
        *error = "No TLS connection";
        return -1;
    }
    ERR_clear_error();
    size_t got = 0;
    // One call returns at most the rest of one record, so a 16384-byte record read through a
    // 4096-byte buffer takes four calls.
    if (SSL_read_ex(m_impl->ssl, buffer, n, &got) == 1) return static_cast<long>(got);
    switch (SSL_get_error(m_impl->ssl, 0)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return 0;
    // The server's close notification also returns 0; only *closed tells it from a wait for more
    // input.
    case SSL_ERROR_ZERO_RETURN:
        *closed = true;
        return 0;
    default:
        *error = openSslErrors("Decrypting failed");
        return -1;
    }
}

bool TlsClientSession::hasBufferedInput() const
{
    // The BIO counts bytes OpenSSL has not taken yet; SSL_pending counts decrypted bytes left over
    // when decrypt's buffer was smaller than the record.
    return m_impl && (BIO_ctrl_pending(m_impl->input) > 0 || SSL_pending(m_impl->ssl) > 0);
}

// The notification only reaches the output BIO; the caller still has to send it.
bool TlsClientSession::shutdown(std::string* error)
{
    if (!m_impl) {
        *error = "No TLS connection";
        return false;
    }
    ERR_clear_error();
    // 0 means our notification is out and the server's is still to come, which a client that
    // closes next does not wait for.
    if (SSL_shutdown(m_impl->ssl) < 0) {
        *error = openSslErrors("Sending the close notification failed");
        return false;
    }
    return true;
}

TlsVerifyOutcome TlsClientSession::verifyOutcome() const
{
    TlsVerifyOutcome out;
    // Without a session or a peer certificate, trustError stays 0, so check hasPeerCertificate
    // before taking 0 as success.
    if (!m_impl) return out;
    // The get0 form lends the certificate without a new reference, so it is not freed here.
    X509* peer = SSL_get0_peer_certificate(m_impl->ssl);
    out.hasPeerCertificate = peer != nullptr;
    if (!peer) return out;
    char subject[512] = {};
    // A subject longer than 511 characters is cut to fit, with its terminating NUL.
    X509_NAME_oneline(X509_get_subject_name(peer), subject, sizeof subject);
    out.subject = subject;
    const long result = SSL_get_verify_result(m_impl->ssl);
    if (result != X509_V_OK) {
        out.trustError = trustErrorFor(result);
        out.detail = X509_verify_cert_error_string(result);
    }
    return out;
}

TlsConnectionInfo TlsClientSession::connectionInfo() const
{
    TlsConnectionInfo info;
    if (!m_impl) return info;
    SSL* ssl = m_impl->ssl;
    info.protocol = SSL_get_version(ssl);
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl)) {
        info.cipher = SSL_CIPHER_get_name(cipher);
        info.cipherBits = SSL_CIPHER_get_bits(cipher, nullptr);
        if (const EVP_MD* md = SSL_CIPHER_get_handshake_digest(cipher)) {
            info.hash = OBJ_nid2sn(EVP_MD_get_type(md));
            // The digest size is in bytes: 48 for SHA-384 gives 384 bits.
            info.hashBits = EVP_MD_get_size(md) * 8;
        }
        const int kx = SSL_CIPHER_get_kx_nid(cipher);
        // TLS 1.3 suites name no key exchange (NID_kx_any), so there the group found below
        // supplies the whole name; in TLS 1.2 the group is added after a space.
        if (kx != NID_undef && kx != NID_kx_any) info.keyExchange = OBJ_nid2sn(kx);
    }
    const int group = SSL_get_negotiated_group(ssl);
    if (group != NID_undef) {
        const char* name = SSL_group_to_name(ssl, group);
        if (name)
            info.keyExchange = info.keyExchange.empty() ? name : info.keyExchange + " " + name;
    }
    EVP_PKEY* key = nullptr;
    // This call hands over a reference, which must be freed. The size is that of the server's
    // temporary key, for example 253 bits for X25519.
    if (SSL_get_peer_tmp_key(ssl, &key) == 1 && key) {
        info.keyExchangeBits = EVP_PKEY_get_bits(key);
        EVP_PKEY_free(key);
    }
    return info;
}

} // namespace varnock
