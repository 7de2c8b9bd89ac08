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
    m_pos += std::min(n, available());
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
    m_timedOut = false;
    if (m_tls) {
        DataBuffer plain;
        bool ended = false;
        bool ok = m_channel.receiveBytes(plain, ended, log);
        if (plain.getSize())
            m_pending.append(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
        if (ok && plain.getSize()) return true;
        m_timedOut = m_channel.getSocket().timedOut();
        if (ok)
            log.logError(ended ? "The server closed the TLS session in the middle of a reply."
                               : "No reply data arrived from the server.");
        return false;
    }
    const size_t old = m_pending.size();
    m_pending.resize(old + kReceiveBlock);
    u32 n = kReceiveBlock;
    bool timedOut = false;
    const bool ok = m_socket.receiveBytes(&m_pending[old], n, timedOut, log, monitor);
    m_pending.resize(old + (ok ? n : 0));
    if (ok && n) return true;
    m_timedOut = timedOut;
    log.logError(timedOut ? "No response data arrived within the read time-out."
                          : "The server closed the connection in the middle of a response.");
    return false;
}

bool MailLineReader::takeLine(StringBuffer& out, u64 maxLine, LogBase& log,
                              ProgressMonitor* monitor, bool& tooLong)
{
    out.clear();
    tooLong = false;
    size_t scanned = 0;
    for (;;) {
        const void* lf = std::memchr(data() + scanned, '\n', available() - scanned);
        if (lf) {
            const size_t n = static_cast<size_t>(static_cast<const char*>(lf) - data()) + 1;
            if (n > maxLine) break;
            out.appendN(data(), static_cast<int>(n));
            consume(n);
            return true;
        }
        scanned = available();
        if (scanned >= maxLine) break;
        if (!receiveMore(log, monitor)) {
            // What arrived of the line is handed out; the reply is incomplete all the same.
            out.appendN(data(), static_cast<int>(available()));
            discardPending();
            return false;
        }
    }
    tooLong = true;
    out.appendN(data(), static_cast<int>(std::min<size_t>(available(), 200)));
    discardPending();
    return false;
}

bool MailLineReader::readLine(StringBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    bool tooLong = false;
    if (takeLine(out, kMaxLine, log, monitor, tooLong)) return true;
    if (tooLong) log.logError("The server sent a reply line longer than 65536 bytes.");
    return false;
}

bool MailLineReader::readLine(StringBuffer& out, u64 maxLine, LogBase& log,
                              ProgressMonitor* monitor)
{
    bool tooLong = false;
    if (takeLine(out, maxLine, log, monitor, tooLong)) return true;
    if (tooLong) {
        log.logError("The server sent a line longer than the limit for one line.");
        log.logDataLong("maxLineLength", static_cast<s32>(std::min<u64>(maxLine, 0x7fffffff)));
    }
    return false;
}

template <class Sink>
bool MailLineReader::readDotTerminatedInto(Sink&& sink, LogBase& log, ProgressMonitor* monitor)
{
    // Invariant: m_pending[m_pos] starts a line. The complete lines found in what has arrived,
    // [m_pos, lineStart), go to the sink in one piece before more is received (or at the
    // terminator), so every byte is searched once and copied once. The terminator is CRLF "."
    // CRLF: a "." line ends the data only after a line that ended in CRLF (or as the first line).
    size_t scanned = m_pos;
    size_t lineStart = m_pos;
    bool afterCrLf = true;
    auto flush = [&] {
        if (lineStart > m_pos) {
            sink(m_pending.data() + m_pos, lineStart - m_pos);
            consume(lineStart - m_pos);
        }
        lineStart = m_pos;
    };
    for (;;) {
        const size_t lf = m_pending.find('\n', scanned);
        if (lf == std::string::npos) {
            flush();
            const size_t before = m_pending.size();
            if (!receiveMore(log, monitor)) {
                sink(m_pending.data() + m_pos, m_pending.size() - m_pos);
                discardPending();
                return false;
            }
            scanned = before;
            continue;
        }
        const size_t length = lf + 1 - lineStart;
        const bool terminator = afterCrLf && length == 3 && m_pending[lineStart] == '.' &&
                                m_pending[lineStart + 1] == '\r';
        afterCrLf = length >= 2 && m_pending[lf - 1] == '\r';
        lineStart = lf + 1;
        if (terminator) {
            flush();
            return true;
        }
        scanned = lineStart;
    }
}

bool MailLineReader::readDotTerminated(std::string& out, LogBase& log, ProgressMonitor* monitor)
{
    return readDotTerminatedInto([&](const char* p, size_t n) { out.append(p, n); }, log,
                                 monitor);
}

bool MailLineReader::readDotTerminated(StringBuffer& out, u32 maxSize, bool& tooLarge,
                                       LogBase& log, ProgressMonitor* monitor)
{
    tooLarge = false;
    return readDotTerminatedInto(
        [&](const char* p, size_t n) {
            if (n == 0) return;
            if (tooLarge || n > maxSize - std::min<u32>(out.getSize(), maxSize) ||
                !out.appendN(p, static_cast<int>(n)))
                tooLarge = true;
        },
        log, monitor);
}

} // namespace varnock
