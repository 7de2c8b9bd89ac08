#pragma once
// SPopConnImpl: one POP3 session over a TLS channel opened from the start (POP3 over SSL, port
// 995), for the session cache PopCache. USER/PASS login only. The same rules as PopConnImpl hold:
// replies are read by lines through one MailLineReader over the channel; a reply that does not
// arrive whole fails its command and ends the connection without QUIT; message data is handed
// on as received; arguments with CR, LF or NUL are refused; passwords are never logged. The
// server's certificate is checked (SChannel's default); the read and connect time-outs are the
// caller's, also after the handshake.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/MailBox.h>
#include <varnock/mail/MailLineReader.h>
#include <varnock/net/SChannel.h>
#include <varnock/net/VarnockSocket.h>
#include <varnock/platform/Types.h>

#include <string>

namespace varnock {

class ExtIntArray;
class ExtPtrArray;
class LogBase;
class ProgressMonitor;

class SPopConnImpl {
public:
    static constexpr int kDefaultConnectTimeoutSec = 120;
    static constexpr int kDefaultReadTimeoutSec = 120;
    static constexpr int kMaxBodyLines = 10000;

    SPopConnImpl();
    // QUIT (into a discarding log), then the channel is closed.
    virtual ~SPopConnImpl();
    SPopConnImpl(const SPopConnImpl&) = delete;
    SPopConnImpl& operator=(const SPopConnImpl&) = delete;

    // Read and connect time-outs in seconds (0: 120 s each).
    void setTimeouts(int readTimeoutSec, int connectTimeoutSec);
    // The only CAs trusted for the server check (empty: the system store).
    void setTrustedCaFile(const char* pemPath) { m_channel.setTrustedCaFile(pemPath); }
    bool isConnected() const { return m_reader.isConnected(); }

    // TCP connect, handshake and server check.
    bool connect(const char* host, int port, LogBase& log);
    // One status line beginning with "+OK" (the greeting).
    bool readOkResponse(LogBase& log);
    bool login(const char* user, const char* password, LogBase& log);

    bool stat(LogBase& log, u32& count, u32& totalSize);
    bool list(LogBase& log, ExtIntArray& numbers, ExtIntArray& sizes);
    // A listed UIDL that holds ",S=" is cut at its first ','.
    bool uidl(LogBase& log, ExtIntArray& numbers, ExtPtrArray& uidls);
    bool top(int number, int bodyLines, LogBase& log, StringBuffer& out, ProgressMonitor* monitor);
    bool retr(StringBuffer& out, int number, LogBase& log, ProgressMonitor* monitor);
    bool dele(int number, LogBase& log);
    bool quit(LogBase& log);
    void closeConnection();

private:
    bool sendCommand(std::string& line, bool secret, LogBase& log, ProgressMonitor* monitor);
    bool readStatus(StringBuffer& line, LogBase& log, ProgressMonitor* monitor);
    bool readData(StringBuffer& out, LogBase& log, ProgressMonitor* monitor);
    void abandon() { closeConnection(); }

    SChannel m_channel;
    // Unused: the reader needs a plain socket, and this session is TLS from its first byte.
    VarnockSocket m_unusedPlain;
    MailLineReader m_reader;
    MailBox m_mailBox;
    u32 m_readTimeoutMs = static_cast<u32>(kDefaultReadTimeoutSec) * 1000;
};

} // namespace varnock
