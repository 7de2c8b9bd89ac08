#pragma once
// PopConnImpl: one POP3 session (RFC 1939) over a TCP connection, for the session cache
// PopCache. It connects, reads the greeting, upgrades with STLS (RFC 2595) when the server
// announces it, logs in with USER/PASS or AUTH NTLM, sends single commands and reads their
// replies; the destructor says QUIT (which commits the session's deletions) and closes.
//
// Rules it keeps
// - Replies are read by lines through one MailLineReader over the socket, or over the TLS
//   channel after STLS; what came in the clear after the STLS go-ahead is dropped.
// - A reply that does not arrive whole (a time-out, a close, a listing or message without its
//   terminating line) fails its command and closes the connection without QUIT: the session is
//   out of step, and no later reply may be taken for another command's. Deletions of such a
//   session are never committed.
// - Multi-line data (RETR, TOP) is handed on exactly as received after the status line, through
//   the terminating line: dot-stuffing is undone by the reader of the text, blank lines are kept.
// - USER/PASS goes out only over TLS unless setAllowPlaintextLogin(true); the refusal is logged.
//   AUTH NTLM sends no password and may run in the clear.
// - Arguments holding CR, LF or NUL are refused; passwords never enter the log.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/MailBox.h>
#include <varnock/mail/MailLineReader.h>
#include <varnock/net/PackageExchange.h>
#include <varnock/net/SChannel.h>
#include <varnock/net/VarnockSocket.h>
#include <varnock/platform/Types.h>

#include <string>

namespace varnock {

class DataBuffer;
class ExtIntArray;
class ExtPtrArray;
class LogBase;
class ProgressMonitor;

class PopConnImpl : public PackageExchange {
public:
    // Time-outs used when the caller gives 0.
    static constexpr int kDefaultConnectTimeoutSec = 120;
    static constexpr u32 kDefaultReadTimeoutMs = 120000;
    static constexpr int kMaxBodyLines = 10000;

    PopConnImpl();
    // QUIT (its reply read into a discarding log) and close.
    ~PopConnImpl() override;
    PopConnImpl(const PopConnImpl&) = delete;
    PopConnImpl& operator=(const PopConnImpl&) = delete;

    // ---- Settings (before connecting)
    // Ask for the server's capabilities and upgrade with STLS when it offers it (default on).
    void setStartTls(bool on) { m_startTls = on; }
    bool getStartTls() const { return m_startTls; }
    // USER/PASS over a connection that is not encrypted (default off).
    void setAllowPlaintextLogin(bool on) { m_allowPlaintextLogin = on; }
    bool getAllowPlaintextLogin() const { return m_allowPlaintextLogin; }
    // The only CAs trusted for the STLS server check (empty: the system store).
    void setTrustedCaFile(const char* pemPath) { m_channel.setTrustedCaFile(pemPath); }

    bool isConnected() const { return m_reader.isConnected(); }
    // True once STLS succeeded.
    bool isTls() const { return m_reader.isTls(); }

    // Runs the session over a connected socket opened elsewhere (taken over); connectAndLogin
    // then starts at the greeting. False when the socket is not connected.
    bool adoptConnection(VarnockSocket& connected);

    // ---- The session
    // Connect, greeting, (STLS,) login, STAT. With neither user nor password (both null or
    // empty) it stops after the greeting and closes: a reachability check.
    bool connectAndLogin(const char* host, const char* user, const char* password, bool useSpa,
                         int port, int readTimeoutSec, int connectTimeoutSec, LogBase& log);
    bool loginUserPass(const char* user, const char* password, LogBase& log);
    bool loginNtlm(const char* user, const char* password, LogBase& log);

    // ---- Commands (each false without sending when not connected)
    bool stat(LogBase& log, u32& count, u32& totalSize);
    // Appends each listed message's number and size.
    bool list(LogBase& log, ExtIntArray& numbers, ExtIntArray& sizes);
    // Appends each listed number and a new StringBuffer (owned by the caller) with its UIDL.
    bool uidl(LogBase& log, ExtIntArray& numbers, ExtPtrArray& uidls);
    // Replaces out with the header and bodyLines (1..10,000) lines of the body, as received.
    bool top(int number, int bodyLines, LogBase& log, StringBuffer& out, ProgressMonitor* monitor);
    // Replaces out with the whole message as received after the status line, terminator
    // included.
    bool retr(StringBuffer& out, int number, LogBase& log, ProgressMonitor* monitor);
    // True only when the server answered "+OK".
    bool dele(int number, LogBase& log);
    bool quit(LogBase& log);
    // Closes the connection without QUIT: the session's deletions are not committed.
    void closeConnection();

    // ---- The token exchange of an NTLM login
    bool exchangePackage(DataBuffer& challenge, const DataBuffer& token, LogBase* log) override;
    bool sendFinal(const DataBuffer& token, LogBase* log) override;

private:
    bool sendCommand(std::string& line, bool secret, LogBase& log, ProgressMonitor* monitor);
    bool readResponseLine(StringBuffer& line, LogBase& log, ProgressMonitor* monitor);
    // A status line that begins with "+OK"; otherwise the line is logged as an error.
    bool readOkResponse(LogBase& log, StringBuffer* lineOut = nullptr);
    bool readMultiLineResponse(StringBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool startTlsIfOffered(const char* host, LogBase& log);
    bool sendToken(const DataBuffer& token, LogBase& log);
    // The reply was not read whole: close without QUIT.
    void abandon();
    bool aborted(ProgressMonitor* monitor, u32 consume);

    VarnockSocket m_socket;
    SChannel m_channel;
    MailLineReader m_reader;
    MailBox m_mailBox;
    bool m_startTls = true;
    bool m_allowPlaintextLogin = false;
    bool m_adopted = false;
    u32 m_readTimeoutMs = kDefaultReadTimeoutMs;
};

} // namespace varnock
