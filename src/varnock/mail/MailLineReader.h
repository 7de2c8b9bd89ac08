#pragma once
// MailLineReader: the receive side of a mail protocol session, one buffer of received bytes over
// whichever transport the session uses (the plain socket or the TLS channel), so that lines and
// counted data read the same over both and however the bytes were cut into reads or records.
//
// - Every wait is the transport's own: a receive waits at most the socket's read time-out, and a
//   time-out, a close or an error is a failure with the reason logged. There are no sleeps.
// - Bytes are taken out only as the caller consumes them; what arrived beyond a reply stays for
//   the next read. discard() drops it (at a STARTTLS upgrade, bytes that came in the clear must
//   never be read as if they had come over TLS).
// - Nothing is allocated from a size a server announces: the buffer grows only as bytes arrive,
//   and a line longer than the caller's limit fails.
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
    // Bytes asked of the plain socket in one receive.
    static constexpr u32 kReceiveBlock = 65536;

    MailLineReader() = default;
    MailLineReader(const MailLineReader&) = delete;
    MailLineReader& operator=(const MailLineReader&) = delete;

    // The transport to read from (borrowed): the channel when it is not null, else the socket.
    void setTransport(VarnockSocket* socket, SChannel* channel);
    // Drops every byte received and not yet consumed.
    void discard();

    // The received bytes not yet consumed.
    const char* data() const { return m_buffer.data() + m_start; }
    size_t available() const { return m_buffer.size() - m_start; }
    void consume(size_t n);
    // Receives at least one more byte. False, with the reason logged, when the read time-out
    // passed, the peer closed the connection or the transport failed. The monitor (plain socket
    // only) lets a wait be aborted.
    bool receiveMore(LogBase& log, ProgressMonitor* monitor = nullptr);
    // True when the last failed receive failed by the read time-out.
    bool timedOut() const { return m_timedOut; }

    // Appends to out the next line through its LF (CRLF lines keep both bytes). False when the
    // line is longer than maxLine bytes or the bytes stop coming; out then holds what arrived.
    bool readLine(StringBuffer& out, u64 maxLine, LogBase& log, ProgressMonitor* monitor = nullptr);

private:
    void compact();

    VarnockSocket* m_socket = nullptr;
    SChannel* m_channel = nullptr;
    std::string m_buffer;
    size_t m_start = 0;
    bool m_timedOut = false;
};

} // namespace varnock
