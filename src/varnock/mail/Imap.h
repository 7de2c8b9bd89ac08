#pragma once
// Imap: the IMAP4 client connection under the Imap facade. It owns one plain socket and one TLS
// channel and talks through exactly one of them: the channel when the Ssl setting was on at
// connect or after a STARTTLS upgrade, the socket otherwise. It takes the command tags, sends
// command lines, reads response lines, collects a command's whole response up to its tagged
// status line, runs the logins (LOGIN, AUTHENTICATE CRAM-MD5, AUTHENTICATE NTLM) and LOGOUT, and
// builds every command of the facade (Imap_commands.cpp).
//
// Reading. Responses are read from one MailLineReader over either transport. A line that ends in
// a literal announcement "{n}" is followed by exactly n bytes of literal data, counted, never
// searched for markers, and then by the rest of the line; only a line that begins a response
// (not literal data, not the rest of a line after a literal) can be the tagged status line.
// Responses are kept as the lines of the byte stream, each cut after its LF, so joining them
// gives the server's bytes unchanged; literal bytes that do not end in LF are joined with what
// follows them on the line. A literal or a line larger than the literal limit (setting, default
// 1 GiB), or a malformed size such as "{-5}", fails the collection; nothing is allocated from a
// size the server names. Data that follows the tagged line stays buffered for the next command.
// Every failed read (a time-out included) closes the connection: the stream is out of step.
//
// Security.
// - Every caller-supplied argument (names, criteria, flag lists, raw commands, user names,
//   passwords) holding CR or LF is refused with a log text before a tag is taken (arguments are
//   NUL-terminated, so a NUL can never reach the wire inside one).
//   Mailbox names and other strings go as quoted strings (backslash and double quote escaped),
//   or as literals when they hold 8-bit bytes.
// - STARTTLS: on a plain connection with the StartTls setting on (the default), the session is
//   upgraded when the server announces STARTTLS; bytes that came in the clear after the go-ahead
//   are dropped. Server certificates are checked (the channel's default; setTrustedCaFile names
//   the CAs to trust instead of the system's).
// - LOGIN sends the password only over TLS unless setAllowPlaintextLogin(true), and never when
//   the server announced LOGINDISABLED. CRAM-MD5 and NTLM never send the password itself.
// - A login succeeds only on the tagged OK of its own command; NO, BAD, BYE, a close or anything
//   else fails it. Passwords never enter a log, lastCommand or a response buffer.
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
class ImapResultSet;
class LogBase;

class Imap : public PackageExchange {
public:
    static constexpr u64 kDefaultMaxLiteralSize = 1ull << 30;
    // The largest limit that can be set: what one line buffer can hold.
    static constexpr u64 kMaxLiteralSizeCeiling = 0x7fff0000;
    static constexpr int kDefaultPort = 143;

    Imap();
    ~Imap() override;
    Imap(const Imap&) = delete;
    Imap& operator=(const Imap&) = delete;

    // ---- Settings
    void setSsl(bool on) { m_ssl = on; }
    bool getSsl() const { return m_ssl; }
    // Peek mode stays on while the mailbox is open by EXAMINE.
    void setPeekMode(bool on) { m_peekMode = m_examineMode ? true : on; }
    bool getPeekMode() const { return m_peekMode; }
    bool getExamineMode() const { return m_examineMode; }
    int getReadTimeout() const { return static_cast<int>(m_socket.getReadTimeoutMs() / 1000); }
    // Seconds; for the socket and the channel.
    void setReadTimeout(int seconds);
    int getConnectTimeout() const { return static_cast<int>(m_socket.getConnectTimeoutSec()); }
    void setConnectTimeout(int seconds);
    // Upgrade a plain connection with STARTTLS when the server offers it (default on).
    void setStartTls(bool on) { m_startTls = on; }
    bool getStartTls() const { return m_startTls; }
    // LOGIN over a connection that is not encrypted (default off).
    void setAllowPlaintextLogin(bool on) { m_allowPlaintextLogin = on; }
    bool getAllowPlaintextLogin() const { return m_allowPlaintextLogin; }
    // The server check of the TLS channel (default on) and the CAs it trusts (empty: the
    // system store).
    void setVerifyServer(bool on) { m_tls.setVerifyServer(on); }
    void setTrustedCaFile(const char* pemPath) { m_tls.setTrustedCaFile(pemPath); }
    // The largest literal, and the longest line, a response may hold (kept within
    // 0..kMaxLiteralSizeCeiling).
    void setMaxLiteralSize(u64 n)
    {
        m_maxLiteral = n < kMaxLiteralSizeCeiling ? n : kMaxLiteralSizeCeiling;
    }
    u64 getMaxLiteralSize() const { return m_maxLiteral; }

    void getLastCommand(StringBuffer& out) const { out.setStringSb(m_lastCommand); }
    void getLastIntermediateResponse(StringBuffer& out) const
    {
        out.setStringSb(m_lastIntermediateResponse);
    }
    void getLastAppendedMime(StringBuffer& out) const { out.setStringSb(m_lastAppendedMime); }
    // The transport in use (the channel after an IMAPS connect or a STARTTLS upgrade).
    bool isConnected() const;
    bool isTlsActive() const { return m_onTls; }
    // The capabilities the server announced (upper case) since the connection or the last
    // upgrade; empty when none were learnt.
    const std::vector<std::string>& capabilities() const { return m_capabilities; }
    bool hasCapability(const char* name) const;

    // ---- Connection
    // Connects (port 0 is 143, also with TLS), reads the greeting into greeting and, on a plain
    // connection with StartTls on, upgrades when the server offers STARTTLS.
    bool connectImap(const char* host, int port, StringBuffer& greeting, LogBase& log);
    // Runs the session over a plain connection opened elsewhere (taken over); the greeting is
    // then read with readResponseLine. False when the socket is not connected.
    bool adoptConnection(VarnockSocket& connected);
    // Closes the socket and shuts the TLS channel down (its TCP connection stays open until the
    // next connect). Always true.
    bool disconnect();
    void closeConnection();

    // ---- Protocol machinery
    // Advances the tag (aaaa, aaab, ... zzzz, aaaa) and writes it into out.
    void nextTag(StringBuffer& out);
    // Sends text (which ends in CRLF) in one piece; a failure closes the connection.
    bool sendCommand(const StringBuffer& text, LogBase& log);
    // Replaces out with the next line through its LF; a failure closes the connection.
    bool readResponseLine(StringBuffer& out, LogBase& log);
    // Appends the lines of one command's response to lines, through the line that begins with
    // tag and a blank. False (connection closed) when the response did not arrive whole.
    bool getCompleteResponse(const char* tag, std::vector<StringBuffer>& lines, LogBase& log);

    // ---- Login and logout (response: the server's answer, appended)
    bool login(const char* user, const char* password, StringBuffer& response, LogBase& log);
    bool authenticateCramMd5(const char* user, const char* password, StringBuffer& response,
                             LogBase& log);
    // notSupported: no NTLM package here (nothing was sent).
    bool authenticateNtlm(const char* user, const char* password, const char* domain, LogBase& log,
                          bool& notSupported);
    // LOGOUT and its whole response; the connection stays open.
    bool logout(StringBuffer& response);
    bool exchangePackage(DataBuffer& challenge, const DataBuffer& token, LogBase* log) override;
    bool sendFinal(const DataBuffer& token, LogBase* log) override;

    // ---- Commands (Imap_commands.cpp). Each takes a tag, sends its line, collects the response
    // and returns the collection's result (a NO or BAD status is still true, except where
    // said). Ids and UIDs are written in decimal.
    bool fetchSingleComplete(u32 id, ImapResultSet& rs, LogBase& log);
    bool uidFetchSingleComplete(u32 uid, ImapResultSet& rs, LogBase& log);
    bool search(const char* criteria, ImapResultSet& rs, LogBase& log);
    bool uidSearch(const char* criteria, ImapResultSet& rs, LogBase& log);
    bool sendRawCommand(const char* text, ImapResultSet& rs, LogBase& log);
    bool listMailboxes(const char* reference, const char* pattern, std::vector<StringBuffer>& lines,
                       LogBase& log);
    // True only with the status OK; sets examine and peek mode off (SELECT) or on (EXAMINE).
    bool selectMailbox(const char* name, ImapResultSet& rs, LogBase& log);
    bool examineMailbox(const char* name, ImapResultSet& rs, LogBase& log);
    bool expunge(std::vector<StringBuffer>& lines, LogBase& log);
    bool closeMailbox(std::vector<StringBuffer>& lines, LogBase& log);
    bool createMailbox(const char* name, std::vector<StringBuffer>& lines, LogBase& log);
    bool deleteMailbox(const char* name, std::vector<StringBuffer>& lines, LogBase& log);
    bool renameMailbox(const char* oldName, const char* newName, std::vector<StringBuffer>& lines,
                       LogBase& log);
    bool fetchMultipleSummaries(const char* setText, bool byUid, ImapResultSet& rs, LogBase& log);
    bool fetchSummary(u32 id, bool byUid, ImapResultSet& rs, LogBase& log);
    bool fetchFlags(u32 id, bool byUid, ImapResultSet& rs, LogBase& log);
    bool fetchAllUids(ImapResultSet& rs, LogBase& log);
    bool copy(u32 id, bool byUid, const char* mailbox, std::vector<StringBuffer>& lines,
              LogBase& log);
    // STORE +FLAGS.SILENT (\flag) or -FLAGS.SILENT.
    bool setFlag(u32 id, bool byUid, bool on, const char* flag, std::vector<StringBuffer>& lines,
                 LogBase& log);
    // The caller's flag list inside the parentheses, unchanged.
    bool storeFlags(u32 id, bool byUid, bool on, const char* flags,
                    std::vector<StringBuffer>& lines, LogBase& log);
    // APPEND of the message's exact bytes as a literal of their exact size. False when the
    // server refuses the literal or the response does not arrive whole.
    bool appendMime(const char* mailbox, const StringBuffer& mime, bool seen, bool deleted,
                    bool flagged, bool answered, bool draft, ImapResultSet& rs, LogBase& log);

private:
    // One command as it goes out: text pieces, and literals that wait for the server's
    // go-ahead. shown is what lastCommand keeps of it.
    struct CommandText {
        struct Piece {
            std::string bytes;
            bool literal = false;
            bool shown = true;
        };
        std::vector<Piece> pieces;
        void text(const std::string& t);
        void literal(const std::string& bytes, bool shown);
        // A quoted string, or a literal when the value holds 8-bit bytes.
        void astring(const char* value);
        // What lastCommand keeps: everything but the final CRLF and the hidden literals.
        std::string shownText() const;
        // Zeroes every piece (a login line held a password).
        void wipe();
    };
    enum class Unit { Failed, Tagged, Continuation, Other };

    // Reads one response line with its literals onto lines: Tagged when it begins with tag and a
    // blank, Continuation when it begins with '+'.
    Unit readResponseUnit(const char* tag, std::vector<StringBuffer>& lines, LogBase& log);
    bool readLiteral(u64 n, std::vector<StringBuffer>& lines, LogBase& log);
    // Sends the command; a literal waits for the go-ahead (lines gets the other lines read
    // meanwhile). refused: the server answered a literal with its tagged line instead.
    bool sendCommandText(const CommandText& cmd, const char* tag, std::vector<StringBuffer>& lines,
                         bool& refused, LogBase& log);
    // The common steps of the commands: tag, line, lastCommand, send (logging failure on
    // failure with "ImapCommand"), collection.
    bool runCommand(const std::string& text, const char* commandName, ImapResultSet* rs,
                    std::vector<StringBuffer>& lines, const char* failure, LogBase& log);
    bool runCommandText(CommandText& cmd, const char* commandName, ImapResultSet* rs,
                        std::vector<StringBuffer>& lines, const char* failure, LogBase& log);
    bool selectOrExamine(const char* name, bool examine, ImapResultSet& rs, LogBase& log);
    bool queryCapabilities(LogBase& log);
    void noteCapabilities(const char* text, size_t n);
    bool startTls(const char* host, LogBase& log);
    // True on the tagged OK of a login's response; logs why not otherwise.
    bool loginStatusOk(const char* tag, const std::vector<StringBuffer>& lines, LogBase& log);
    bool sendTokenLine(const DataBuffer& token, const char* tlsFailure, const char* plainFailure,
                       LogBase& log);
    bool readChallenge(DataBuffer& challenge, LogBase& log);
    // Sends bytes over the transport in use; a failure closes the connection.
    bool sendBytes(const std::string& bytes, LogBase& log);

    StringBuffer m_lastCommand;
    StringBuffer m_lastIntermediateResponse;
    StringBuffer m_lastAppendedMime;
    VarnockSocket m_socket;
    bool m_ssl = false;
    SChannel m_tls;
    bool m_examineMode = false;
    bool m_peekMode = false;
    char m_tag[5] = {'a', 'a', 'a', 'a', '\0'};

    // The transport of the present connection is the channel.
    bool m_onTls = false;
    bool m_startTls = true;
    bool m_allowPlaintextLogin = false;
    u64 m_maxLiteral = kDefaultMaxLiteralSize;
    MailLineReader m_reader{m_socket, m_tls};
    std::vector<std::string> m_capabilities;
    bool m_capabilitiesKnown = false;
    // The tag of the AUTHENTICATE command under way (for the NTLM callbacks).
    StringBuffer m_authTag;
    // A login's go-ahead was read and not yet answered.
    bool m_authAwaitingAnswer = false;
    // The last go-ahead ('+' line) a literal of sendCommandText waited for.
    StringBuffer m_lastGoAhead;
    // sendCommandText failed while reading, not while sending.
    bool m_readFailed = false;
};

} // namespace varnock
