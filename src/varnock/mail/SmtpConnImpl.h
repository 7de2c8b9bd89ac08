#pragma once
// SmtpConnImpl: one SMTP client session. The mail manager makes one per send (or one for a whole
// bundle), hands it the TLS, STARTTLS, all-or-none and delivery-status settings and calls
// SMTP_Connect: connect (plain or implicit TLS), read the greeting, upgrade with STARTTLS when
// asked, say EHLO (HELO when EHLO is refused), read the server's extensions and log in. The mail
// transfer then runs over the same session; the destructor says QUIT.
//
// Reading. Replies are read by lines through the mail line reader (MailLineReader) over whichever
// transport is in use, so
// a multi-line reply in one TLS record, or one line split over several reads or records, parses
// the same as over a plain socket. A line is at most kMaxReplyLine bytes and a reply at most
// kMaxReplyLines lines; a server that sends more fails the read ("no size from the server
// decides an allocation"). A time-out, a close or a cut reply is always a failure.
//
// Logging in. The password never goes where an eavesdropper reads it:
// - LOGIN and PLAIN are used only over TLS (implicit or STARTTLS) unless
//   setAllowPlaintextLogin(true) says otherwise; otherwise the login is refused with a log text.
// - Only mechanisms the server announced in its EHLO reply are tried. With no method named, the
//   strongest announced one wins: NTLM, then CRAM-MD5, then LOGIN, then PLAIN. A named method
//   ("LOGIN", "PLAIN", "CRAM-MD5", "NTLM", "MSN", "NONE", any case) is used only when announced.
// - A failed NTLM exchange falls back to LOGIN only when LOGIN was announced and may be used.
// - Passwords, AUTH commands and the server's answers during a login never enter the transcript
//   or the log.
//
// Commands. Every command is one line: text that holds CR, LF or NUL before its final CRLF, or
// that is longer than kMaxCommandLength, is refused with a log text and never sent.
//
// The transcript keeps what was sent with sendRaw (at most 2,500 bytes of each block, then
// "\n...\n") and every reply line read outside a login; it is logged as an information line when
// a login step fails.
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/MailLineReader.h>
#include <varnock/net/PackageExchange.h>
#include <varnock/net/SChannel.h>
#include <varnock/net/VarnockSocket.h>
#include <varnock/platform/Types.h>

#include <string>
#include <vector>

namespace varnock {

class DataBuffer;
class DistributionList;
class Email2;
class LogBase;
class ProgressMonitor;

class SmtpConnImpl : public PackageExchange {
public:
    static constexpr u32 kMaxReplyLine = 65536;
    static constexpr int kMaxReplyLines = 1000;
    // Longest command line, CRLF included.
    static constexpr u32 kMaxCommandLength = 1999;
    static constexpr u32 kTranscriptBlockLimit = 2500;
    static constexpr u32 kDefaultReadTimeoutMs = 30000;

    // Indexes of the announced login mechanisms.
    enum AuthMethod {
        kAuthCramMd5,
        kAuthAnonymous,
        kAuthPlain,
        kAuthLogin,
        kAuthDigestMd5,
        kAuthGssapi,
        kAuthKerberosV4,
        kAuthNtlm,
        kAuthMsn,
        kAuthMethodCount
    };

    SmtpConnImpl();
    ~SmtpConnImpl() override;
    SmtpConnImpl(const SmtpConnImpl&) = delete;
    SmtpConnImpl& operator=(const SmtpConnImpl&) = delete;

    // ---- Settings (before connecting)
    // Implicit TLS: the connection is TLS from its first byte.
    void setSsl(bool on)
    {
        m_tls = on;
        m_reader.switchToTls(on);
    }
    void setStartTls(bool on) { m_startTls = on; }
    void setAllOrNone(bool on) { m_allOrNone = on; }
    // Each value replaces its field, trimmed of white space.
    void setDsnSettings(const char* notify, const char* envid, const char* ret);
    // LOGIN and PLAIN over a connection that is not encrypted (off by default).
    void setAllowPlaintextLogin(bool on) { m_allowPlaintextLogin = on; }
    bool getAllowPlaintextLogin() const { return m_allowPlaintextLogin; }
    // The server check of the TLS channel (on by default) and the CAs it trusts (empty: the
    // system store).
    void setVerifyServer(bool on) { m_channel.setVerifyServer(on); }
    void setTrustedCaFile(const char* pemPath) { m_channel.setTrustedCaFile(pemPath); }

    bool isSsl() const { return m_tls; }
    bool getAllOrNone() const { return m_allOrNone; }
    int getLastStatus() const { return m_lastStatus; }
    bool isDsnCapable() const { return m_dsnCapable; }
    const StringBuffer& getDsnEnvid() const { return m_dsnEnvid; }
    const StringBuffer& getDsnNotify() const { return m_dsnNotify; }
    const StringBuffer& getDsnRet() const { return m_dsnRet; }
    bool serverAnnounced(AuthMethod m) const { return m_serverAuth[m]; }
    // The EHLO keywords the server announced (upper case, parameters dropped), in order.
    const std::vector<std::string>& extensions() const { return m_extensions; }
    bool hasExtension(const char* keyword) const;
    const StringBuffer& transcript() const { return m_transcript; }
    bool isConnected();

    // Runs the session over a plain connection opened elsewhere (the socket is taken over);
    // SMTP_Connect then starts at the greeting. False when the socket is not connected.
    bool adoptConnection(VarnockSocket& connected);

    // ---- The session
    bool SMTP_Connect(const char* host, int port, const char* user, const char* password,
                      const char* domain, const char* authMethod, int connectTimeoutSec,
                      int readTimeoutMs, LogBase& log);
    // Connects and says EHLO only, to learn whether the server offers DSN.
    bool SMTP_Hello(const char* host, int port, int connectTimeoutSec, int readTimeoutMs,
                    LogBase& log);
    // Connects and reads the greeting.
    bool checkConnectivity(const char* host, int port, int connectTimeoutSec, LogBase& log);
    // "QUIT" and its 221 (whose result is ignored); quiet on a closed session.
    void quit(LogBase& log);
    void closeConnection();

    // ---- Sending and reading
    // Through the channel when TLS, else the socket; not recorded.
    bool sendBytes(const u8* data, u32 n, LogBase& log, ProgressMonitor* monitor);
    // Records in the transcript, then sends as sendBytes.
    bool sendRaw(const u8* data, u32 n, LogBase& log, ProgressMonitor* monitor);
    // Sends one command line (which must end in CRLF) and reads its reply; sent tells whether
    // the command went out.
    bool sendCommand(const char* text, int expected, LogBase& log, ProgressMonitor* monitor,
                     bool& sent);
    // Replaces out with the next line (its CRLF or LF included). False on a time-out, a close or
    // an over-long line; out then holds what arrived of the line.
    bool readLine(StringBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // Reads one whole reply silently; line is its final line and lastStatus its code. True when
    // the code is the expected one.
    bool readReplyCode(int expected, StringBuffer& line, LogBase& log, ProgressMonitor* monitor);
    // Reads one whole reply; logs the final line when its code is not the expected one.
    bool readReply(int expected, LogBase& log, ProgressMonitor* monitor);
    // readReply that also notes a DSN line.
    bool readHeloReply(int expected, LogBase& log, ProgressMonitor* monitor);
    // Reads one whole reply into reply; logs all of it when the code is not the expected one.
    bool readMultiLineReply(int expected, StringBuffer& reply, LogBase& log,
                            ProgressMonitor* monitor);

    // ---- Logins (each needs a user and a password)
    bool authLogin(const char* user, const char* password, LogBase& log);
    bool authCramMd5(const char* user, const char* password, LogBase& log);
    bool authPlain(const char* user, const char* password, LogBase& log);
    bool authNtlm(const char* domain, const char* user, const char* password, LogBase& log,
                  bool& tryAlternative);
    bool authMsn(const char* domain, const char* user, const char* password, LogBase& log,
                 bool& tryAlternative);

    // ---- Mail transfer (SmtpConnImpl_transfer.cpp). accepted counts the recipients the server
    // took for a message that then went out (0 when it did not), tried those RCPT TO was sent
    // for; fatal tells that the session cannot carry another message. An envelope abandoned
    // (no recipient accepted, or one refused under all-or-none) is cleared with RSET so the next
    // message can use the session.

    // One e-mail: to the distribution-list file its "VNX-FileDistList" field names, else to its
    // own To, Cc and Bcc recipients. With newMessageId it gets a new Message-ID first.
    bool sendEmail(Email2* email, const StringBuffer* mime, const char* logFile, LogBase& log,
                   ProgressMonitor* monitor, int& accepted, int& tried, bool& fatal,
                   DistributionList* badAddresses, bool sendIndividual, bool newMessageId);
    // One message to the e-mail's recipients: its own rendering (without the "VNX-" fields) or
    // mime when given. True only when every recipient tried took it.
    bool sendMessage(Email2* email, const StringBuffer* mime, const char* logFile, LogBase& log,
                     ProgressMonitor* monitor, int& accepted, int& tried, bool& fatal,
                     DistributionList* badAddresses);
    // The e-mail to every address of the list: one message per address (sendIndividual) or in
    // messages of 100 Bcc recipients. The e-mail's own recipients are removed first. delivered,
    // when given, receives the number of messages that went out to at least one recipient.
    bool sendToDistributionList(DistributionList& list, Email2* email, const StringBuffer* mime,
                                const char* logFile, LogBase& log, ProgressMonitor* monitor,
                                int& accepted, int& tried, bool& fatal,
                                DistributionList* badAddresses, bool sendIndividual,
                                int* delivered = nullptr);
    // Ready MIME text from one address to a comma-separated recipient list.
    bool sendMime(const StringBuffer& from, const StringBuffer& recipients,
                  const StringBuffer& mimeText, LogBase& log, ProgressMonitor* monitor);
    // Ready MIME text to the list's addresses, 100 recipients per envelope; delivered, when
    // given, receives the number of envelopes that went out.
    bool sendMimeToList(DistributionList& list, const StringBuffer& from,
                        const StringBuffer& mimeText, LogBase& log, ProgressMonitor* monitor,
                        int* delivered = nullptr);
    // Appends the text as DATA carries it: line ends as CR LF, a "." that starts a line doubled.
    // False (out then holds part of it) when out cannot grow.
    static bool dotStuff(const char* text, u32 n, StringBuffer& out);

    // ---- The token exchange of an NTLM login
    bool exchangePackage(DataBuffer& challenge, const DataBuffer& token, LogBase* log) override;
    bool sendFinal(const DataBuffer& token, LogBase* log) override;

    // The three-digit code at the start of a reply line; -1 when it has none.
    static int replyCode(const char* line, u32 n);

private:
    // The transcript's record of a block sent (see sendRaw).
    void recordSent(const u8* data, u32 n);
    bool connectTransport(const char* host, int port, int connectTimeoutSec, int readTimeoutMs,
                          const char* tlsFailure, const char* plainFailure, LogBase& log);
    // Reads the lines of one reply (through the line whose fourth character is not '-'); lines
    // gets each line as read. False on a read failure, a line too short to carry a code, or a
    // line whose code differs from the first line's.
    bool readReplyLines(std::vector<std::string>& lines, bool logShortLine, LogBase& log,
                        ProgressMonitor* monitor);
    // The code of a reply's last line becomes the last status; a code other than expected logs
    // that line and gives false.
    bool lastLineHasCode(int expected, const std::string& last, LogBase& log);
    bool startTls(const char* host, int connectTimeoutSec, int readTimeoutMs, LogBase& log);
    // EHLO and its reply; false when the server did not answer it with a final 250 line.
    bool sayEhlo(const char* hostName, bool& sendFailed, LogBase& log);
    void examineEhloLine(const std::string& line);
    bool login(const char* user, const char* password, const char* domain,
               const char* authMethod, LogBase& log);
    bool mayUseCleartextMechanism(const char* name, LogBase& log) const;
    bool sendAuthLine(const StringBuffer& base64, const char* failure, LogBase& log);
    // The reply that ends a login step; when its code is not expected, logs failure, with
    // checkLogin the advice to check the login, and the transcript.
    bool readAuthReply(int expected, const char* failure, bool checkLogin, LogBase& log);
    bool authSspi(const char* package, const char* domain, const char* user,
                  const char* password, LogBase& log, bool& tryAlternative);
    void logTranscript(LogBase& log);
    bool checkDsnSettings(LogBase& log) const;
    // MAIL FROM with the DSN parameters, and BODY=8BITMIME for 8-bit text when the server
    // announced 8BITMIME.
    bool sendMailFrom(const std::string& sender, bool eightBit, LogBase& log,
                      ProgressMonitor* monitor);
    bool sendRcptTo(const std::string& address, LogBase& log, ProgressMonitor* monitor);
    bool resetEnvelope(LogBase& log);
    bool abortEnding(int& accepted, LogBase& log);
    // DATA, the text (stuffed piece by piece as it goes out) and the end of data.
    bool sendData(const char* text, u32 n, bool& fatal, int& accepted, LogBase& log,
                  ProgressMonitor* monitor, bool& wasAborted);
    // One record of the sent-mail log: the text as it was sent (stuffed).
    static void appendToSentLog(const char* logFile, const char* text, u32 n, LogBase& log);
    static void localHostName(StringBuffer& out, LogBase& log);

    StringBuffer m_transcript;
    bool m_tls = false;
    bool m_startTls = false;
    VarnockSocket m_socket;
    SChannel m_channel;
    bool m_allOrNone = false;
    int m_lastStatus = 0;
    bool m_dsnCapable = false;
    StringBuffer m_dsnEnvid;
    StringBuffer m_dsnNotify;
    StringBuffer m_dsnRet;
    bool m_serverAuth[kAuthMethodCount] = {};
    bool m_allowPlaintextLogin = false;
    std::vector<std::string> m_extensions;
    // Received bytes not yet handed out as lines, over the socket or the channel.
    MailLineReader m_reader{m_socket, m_channel};
    // Reply lines go into the transcript (off during a login).
    bool m_recordReads = true;
    // The plain connection was handed over by adoptConnection.
    bool m_adopted = false;
};

} // namespace varnock
