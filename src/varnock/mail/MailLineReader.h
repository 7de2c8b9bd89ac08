#pragma once
// MailLineReader: the one place a line-oriented mail protocol (POP3) reads its server's replies,
// over the plain socket or the TLS channel alike.
//
// Design
// - Received bytes go into one pending buffer; a line is handed out when its LF has arrived. The
//   search for an LF starts where the previous search stopped, and consumed bytes are dropped
//   from the front only once they are more than half the buffer, so reading a reply costs time
//   linear in its size however the bytes were split over reads or TLS records.
// - A status line is at most kMaxLine bytes; a longer one fails the read ("no size from the
//   server decides an allocation": only bytes that arrived are ever held).
// - Dot-terminated data (RFC 1939 multi-line responses) is read through the line that is exactly
//   "." CRLF after a line that ended in CRLF, and handed out unchanged, terminator included:
//   neither dot-stuffing nor blank lines are touched here.
// - A time-out, a close, or a read cut short is always a failure, never a short reply.
// - switchToTls drops whatever is pending: bytes that came in the clear after a STLS go-ahead are
//   never read as if they had come over TLS.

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
    static constexpr u32 kMaxLine = 65536;
    static constexpr u32 kReceiveBlock = 16384;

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
    // Replaces out with the next line, its CRLF (or LF) included. False on a time-out, a close or
    // a line longer than kMaxLine; out then holds what arrived of the line (at most 200 bytes of
    // an over-long one).
    bool readLine(StringBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // Appends to out every byte through the terminating "." CRLF line, which is included. The
    // first byte read must start a line. False on a time-out or a close before the terminator;
    // out then holds what arrived.
    bool readDotTerminated(std::string& out, LogBase& log, ProgressMonitor* monitor);

private:
    bool receiveMore(LogBase& log, ProgressMonitor* monitor);
    void consume(size_t n);

    VarnockSocket& m_socket;
    SChannel& m_channel;
    bool m_tls = false;
    std::string m_pending;
    // Start of the bytes not yet handed out.
    size_t m_pos = 0;
};

} // namespace varnock
