#pragma once
// MailLineReader: the one place the mail protocol sessions (SMTP, POP3, IMAP) read their server's
// bytes, over the plain socket or the TLS channel alike, so that lines, dot-terminated data and
// counted literals read the same over both and however the bytes were cut into reads or records.
//
// Design
// - Received bytes go into one pending buffer; a line is handed out when its LF has arrived. The
//   search for an LF starts where the previous search stopped, and consumed bytes are dropped
//   from the front only once they are the larger part of the buffer, so reading a reply costs
//   time linear in its size.
// - Every wait is the transport's own: a receive waits at most the socket's read time-out, and a
//   time-out, a close or an error is a failure with the reason logged. There are no sleeps.
// - Nothing is allocated from a size a server announces: the buffer grows only as bytes arrive,
//   and a line longer than its limit fails.
// - Dot-terminated data (RFC 1939 multi-line responses) is read through the line that is exactly
//   "." CRLF after a line that ended in CRLF, and handed out unchanged, terminator included.
// - switchToTls drops whatever is pending: bytes that came in the clear after a STARTTLS/STLS
//   go-ahead are never read as if they had come over TLS.

#include <varnock/platform/Types.h>

#include <string>

namespace varnock {

class LogBase;
class ProgressMonitor;
class SChannel;
class StringBuffer;
class VarnockSocket;

class MailLineReader {
public:
    // The longest line readLine without a limit takes.
    static constexpr u32 kMaxLine = 65536;
    static constexpr u32 kReceiveBlock = 65536;

    // Reads from socket until switchToTls, then from channel; both are borrowed.
    MailLineReader(VarnockSocket& socket, SChannel& channel);
    MailLineReader(const MailLineReader&) = delete;
    MailLineReader& operator=(const MailLineReader&) = delete;

    // Reads from the channel from now on (or from the socket again); pending bytes are dropped.
    void switchToTls(bool on);
    bool isTls() const { return m_tls; }
    bool isConnected() const;
    // Drops every byte received but not yet handed out.
    void discardPending();
    u32 pendingSize() const { return static_cast<u32>(m_pending.size() - m_pos); }

    // Sends through the transport in use.
    bool send(const void* data, u32 n, LogBase& log, ProgressMonitor* monitor);

    // The received bytes not yet consumed, for callers that take counted data (literals).
    const char* data() const { return m_pending.data() + m_pos; }
    size_t available() const { return m_pending.size() - m_pos; }
    void consume(size_t n);
    // Receives at least one more byte. False, with the reason logged, when the read time-out
    // passed, the peer closed the connection or the transport failed.
    bool receiveMore(LogBase& log, ProgressMonitor* monitor = nullptr);
    // True when the last failed receive failed by the read time-out.
    bool timedOut() const { return m_timedOut; }

    // Replaces out with the next line, its CRLF (or LF) included. False on a time-out, a close or
    // a line longer than kMaxLine; out then holds what arrived of the line (at most 200 bytes of
    // an over-long one).
    bool readLine(StringBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // The same with a limit of the caller's (a line of any length up to maxLine).
    bool readLine(StringBuffer& out, u64 maxLine, LogBase& log, ProgressMonitor* monitor = nullptr);
    // Appends to out every byte through the terminating "." CRLF line, which is included. The
    // first byte read must start a line. False on a time-out or a close before the terminator;
    // out then holds what arrived.
    bool readDotTerminated(std::string& out, LogBase& log, ProgressMonitor* monitor);
    // The same into a StringBuffer, so that a large message lands in its final buffer with one
    // copy. The data is read through the terminator in any case; bytes past maxSize are not kept
    // and set tooLarge (out then holds the first bytes).
    bool readDotTerminated(StringBuffer& out, u32 maxSize, bool& tooLarge, LogBase& log,
                           ProgressMonitor* monitor);

private:
    // The loop of both readDotTerminated forms: each piece of data goes to sink(bytes, n).
    template <class Sink> bool readDotTerminatedInto(Sink&& sink, LogBase& log,
                                                     ProgressMonitor* monitor);
    // Through the next LF; tooLong tells a line past maxLine from a transport failure.
    bool takeLine(StringBuffer& out, u64 maxLine, LogBase& log, ProgressMonitor* monitor,
                  bool& tooLong);

    VarnockSocket& m_socket;
    SChannel& m_channel;
    bool m_tls = false;
    bool m_timedOut = false;
    std::string m_pending;
    // Start of the bytes not yet handed out.
    size_t m_pos = 0;
};

} // namespace varnock
