#include <varnock/mail/MailLineReader.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/net/SChannel.h>
#include <varnock/net/VarnockSocket.h>

#include <algorithm>
#include <cstring>

namespace varnock {

MailLineReader::MailLineReader(VarnockSocket& socket, SChannel& channel)
    : m_socket(socket), m_channel(channel)
{
}

void MailLineReader::switchToTls(bool on)
{
    m_tls = on;
    discardPending();
}

bool MailLineReader::isConnected() const
{
    return m_tls ? m_channel.isConnected() : m_socket.isConnected();
}

void MailLineReader::discardPending()
{
    m_pending.clear();
    m_pos = 0;
}

bool MailLineReader::send(const void* data, u32 n, LogBase& log, ProgressMonitor* monitor)
{
    if (m_tls) return m_channel.sendBytes(data, n, log, monitor);
    return m_socket.sendBytes(static_cast<const u8*>(data), n, log, monitor);
}

void MailLineReader::consume(size_t n)
{
    m_pos += n;
    if (m_pos == m_pending.size()) {
        discardPending();
    } else if (m_pos > kReceiveBlock && m_pos * 2 > m_pending.size()) {
        // Dropping the front only when it is the larger part keeps the copying linear overall.
        m_pending.erase(0, m_pos);
        m_pos = 0;
    }
}

bool MailLineReader::receiveMore(LogBase& log, ProgressMonitor* monitor)
{
    if (m_tls) {
        DataBuffer plain;
        bool ended = false;
        bool ok = m_channel.receiveBytes(plain, ended, log);
        if (plain.getSize())
            m_pending.append(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
        if (!ok) return false;
        if (plain.getSize() == 0) {
            log.logError(ended ? "The server closed the TLS session in the middle of a reply."
                               : "No reply data arrived from the server.");
            return false;
        }
        return true;
    }
    char block[kReceiveBlock];
    u32 n = sizeof block;
    bool timedOut = false;
    if (!m_socket.receiveBytes(block, n, timedOut, log, monitor)) return false;
    m_pending.append(block, n);
    return true;
}

bool MailLineReader::readLine(StringBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    out.clear();
    size_t scanned = m_pos;
    for (;;) {
        const size_t lf = m_pending.find('\n', scanned);
        if (lf != std::string::npos && lf - m_pos < kMaxLine) {
            out.appendN(m_pending.data() + m_pos, static_cast<int>(lf + 1 - m_pos));
            consume(lf + 1 - m_pos);
            return true;
        }
        if (m_pending.size() - m_pos >= kMaxLine) {
            log.logError("The server sent a reply line longer than 65536 bytes.");
            out.appendN(m_pending.data() + m_pos,
                        static_cast<int>(std::min<size_t>(m_pending.size() - m_pos, 200)));
            discardPending();
            return false;
        }
        const size_t before = m_pending.size();
        if (!receiveMore(log, monitor)) {
            // What arrived of the line is handed out; the reply is incomplete all the same.
            out.appendN(m_pending.data() + m_pos, static_cast<int>(m_pending.size() - m_pos));
            discardPending();
            return false;
        }
        scanned = before;
    }
}

bool MailLineReader::readDotTerminated(std::string& out, LogBase& log, ProgressMonitor* monitor)
{
    // Invariant: m_pending[m_pos] starts a line; lines are moved to out as soon as their LF is
    // there, so every byte is searched once and copied once. The terminator is CRLF "." CRLF: a
    // "." line ends the data only after a line that ended in CRLF (or as the first line).
    size_t scanned = m_pos;
    bool afterCrLf = true;
    for (;;) {
        const size_t lf = m_pending.find('\n', scanned);
        if (lf == std::string::npos) {
            const size_t before = m_pending.size();
            if (!receiveMore(log, monitor)) {
                out.append(m_pending, m_pos, std::string::npos);
                discardPending();
                return false;
            }
            scanned = before;
            continue;
        }
        const size_t length = lf + 1 - m_pos;
        const bool terminator = afterCrLf && length == 3 && m_pending[m_pos] == '.' &&
                                m_pending[m_pos + 1] == '\r';
        afterCrLf = length >= 2 && m_pending[lf - 1] == '\r';
        out.append(m_pending, m_pos, length);
        consume(length);
        if (terminator) return true;
        scanned = m_pos;
    }
}

} // namespace varnock
