#include <varnock/mail/MailLineReader.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/net/SChannel.h>
#include <varnock/net/VarnockSocket.h>

#include <algorithm>
#include <cstring>

namespace varnock {

void MailLineReader::setTransport(VarnockSocket* socket, SChannel* channel)
{
    m_socket = socket;
    m_channel = channel;
}

void MailLineReader::discard()
{
    m_buffer.clear();
    m_start = 0;
}

void MailLineReader::consume(size_t n)
{
    m_start += std::min(n, available());
    if (m_start == m_buffer.size()) discard();
}

// Consumed bytes are dropped from the front only when they are at least half the buffer, so a
// reply of many lines costs linear time overall.
void MailLineReader::compact()
{
    if (m_start != 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
}

bool MailLineReader::receiveMore(LogBase& log, ProgressMonitor* monitor)
{
    m_timedOut = false;
    compact();
    if (m_channel) {
        DataBuffer plain;
        bool ended = false;
        const bool ok = m_channel->receiveBytes(plain, ended, log);
        if (plain.getSize())
            m_buffer.append(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
        if (ok && plain.getSize()) return true;
        m_timedOut = m_channel->getSocket().timedOut();
        log.logError(ended        ? "The server ended the TLS session in the middle of a response."
                     : m_timedOut ? "No response data arrived within the read time-out."
                                  : "Failed to receive the server's response.");
        return false;
    }
    if (!m_socket) {
        log.logError("Not connected.");
        return false;
    }
    const size_t old = m_buffer.size();
    m_buffer.resize(old + kReceiveBlock);
    u32 n = kReceiveBlock;
    bool timedOut = false;
    const bool ok = m_socket->receiveBytes(&m_buffer[old], n, timedOut, log, monitor);
    m_buffer.resize(old + (ok ? n : 0));
    if (ok && n) return true;
    m_timedOut = timedOut;
    log.logError(timedOut ? "No response data arrived within the read time-out."
                          : "The server closed the connection in the middle of a response.");
    return false;
}

bool MailLineReader::readLine(StringBuffer& out, u64 maxLine, LogBase& log,
                              ProgressMonitor* monitor)
{
    size_t scanned = 0;
    for (;;) {
        const char* lf =
            static_cast<const char*>(std::memchr(data() + scanned, '\n', available() - scanned));
        if (lf) {
            const size_t n = static_cast<size_t>(lf - data()) + 1;
            if (n > maxLine) break;
            out.appendN(data(), static_cast<int>(n));
            consume(n);
            return true;
        }
        scanned = available();
        if (scanned > maxLine) break;
        if (!receiveMore(log, monitor)) {
            out.appendN(data(), static_cast<int>(available()));
            discard();
            return false;
        }
    }
    log.logError("The server sent a line longer than the limit for one line.");
    log.logDataLong("maxLineLength", static_cast<s32>(std::min<u64>(maxLine, 0x7fffffff)));
    discard();
    return false;
}

} // namespace varnock
