/*
 * Runs POP3 sessions over a channel that is TLS from its first byte. A command goes out as one
 * CRLF line and is answered by one status line; LIST, UIDL, TOP and RETR then read a multi-line
 * body through the same reader. A reply that breaks off closes the connection, because its
 * remainder could be taken for the answer to the next command, whereas a complete refusal only
 * fails the call. The order is connect, readOkResponse for the greeting, login, and then the
 * mailbox commands.
 */
#include <varnock/mail/SPopConnImpl.h>

#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/mail/PopProtocol.h>
#include <varnock/net/SecretWipe.h>

#include <algorithm>
#include <cstring>

namespace varnock {

namespace {

// A null pointer counts as length 0, since strlen may not be given one.
size_t lengthOf(const char* text)
{
    return text ? std::strlen(text) : 0;
}

std::string lineText(const StringBuffer& line)
{
    return PopProtocol::withoutLineEnd(line.getString(), line.getSize());
}

} // namespace

SPopConnImpl::SPopConnImpl() : m_reader(m_unusedPlain, m_channel)
{
    // Selected before any connect, so that isConnected, which asks the reader, goes by the channel
    // and not by the plain socket.
    m_reader.switchToTls(true);
}

SPopConnImpl::~SPopConnImpl()
{
    // QUIT is more than a courtesy: a POP3 server removes the messages marked by DELE only when
    // the session ends with it.
    if (isConnected()) {
        LogNull quiet;
        quit(quiet);
    }
    closeConnection();
}

// Zero and negative values both select the defaults. The read time-out is kept in milliseconds as
// well, because connect sets it on the socket again after the handshake.
void SPopConnImpl::setTimeouts(int readTimeoutSec, int connectTimeoutSec)
{
    const int readSec = readTimeoutSec > 0 ? readTimeoutSec : kDefaultReadTimeoutSec;
    // Multiplied in 64 bits and capped before narrowing: 5,000,000 s is 5,000,000,000 ms, which
    // would wrap in 32 bits.
    m_readTimeoutMs = static_cast<u32>(
        std::min<u64>(static_cast<u64>(readSec) * 1000u, VarnockSocket::kMaxReadTimeoutMs));
    m_channel.setReadTimeout(static_cast<u32>(readSec));
    m_channel.setConnectTimeout(
        static_cast<u32>(connectTimeoutSec > 0 ? connectTimeoutSec : kDefaultConnectTimeoutSec));
}

// May be called with nothing open; connect begins with it. The TLS shutdown comes first because it
// still needs the security handles and the open socket.
void SPopConnImpl::closeConnection()
{
    if (m_channel.isConnected()) {
        LogNull quiet;
        m_channel.shutdown(quiet);
    }
    m_channel.releaseHandles();
    m_channel.getSocket().close();
    // Bytes buffered from the old session would otherwise be read as the greeting of the next one.
    m_reader.discardPending();
}

// Success leaves the server's greeting unread; the caller takes it with readOkResponse before
// login.
bool SPopConnImpl::connect(const char* host, int port, LogBase& log)
{
    closeConnection();
    m_channel.setHostname(host);
    m_channel.setPort(port);
    if (!m_channel.connect(log)) {
        log.logError("Failed to establish channel to Secure POP3 server");
        return false;
    }
    // The handshake leaves the socket at its own time-out; replies wait as long as asked.
    m_channel.getSocket().setReadTimeoutMs(m_readTimeoutMs);
    m_reader.switchToTls(true);
    return true;
}

bool SPopConnImpl::sendCommand(std::string& line, bool secret, LogBase& log,
                               ProgressMonitor* monitor)
{
    return PopProtocol::sendLine(m_reader, line, secret, log, monitor);
}

// True means that a whole line arrived, not that it says "+OK". Callers test that separately, so a
// refused command keeps the session while a broken reply ends it.
bool SPopConnImpl::readStatus(StringBuffer& line, LogBase& log, ProgressMonitor* monitor)
{
    if (m_reader.readLine(line, log, monitor)) return true;
    abandon();
    return false;
}

bool SPopConnImpl::readData(StringBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    if (PopProtocol::readData(m_reader, out, log, monitor)) return true;
    // What arrived before the failure is dropped, so a caller cannot take a truncated message for
    // a whole one.
    out.clear();
    abandon();
    return false;
}

bool SPopConnImpl::readOkResponse(LogBase& log)
{
    StringBuffer line;
    const bool got = readStatus(line, log, nullptr);
    if (got && PopProtocol::isOk(line.getString(), line.getSize())) return true;
    // An empty line is reported like a missing reply; otherwise the server's own text is logged as
    // the reason.
    if (!got || line.getSize() == 0)
        log.logError("No command response was returned");
    else
        log.logError(lineText(line).c_str());
    return false;
}

bool SPopConnImpl::login(const char* user, const char* password, LogBase& log)
{
    if (!isConnected()) return false;
    // An empty user name is refused here, while an empty password is let through and reaches
    // buildCommand as a null argument of length 0.
    if (!user || !password || !*user) {
        log.logError("Cannot login to secure POP3 server, login and/or password is null");
        return false;
    }
    // Both lines are built before anything is sent, so a password that buildCommand refuses does
    // not leave the server waiting between USER and PASS.
    std::string userLine, passLine;
    if (!PopProtocol::buildCommand("USER", user, lengthOf(user), "user name", userLine, log))
        return false;
    const size_t passwordLength = lengthOf(password);
    if (!PopProtocol::buildCommand("PASS", passwordLength ? password : nullptr, passwordLength,
                                   "password", passLine, log))
        return false;
    if (!sendCommand(userLine, false, log, nullptr) || !readOkResponse(log)) {
        // The PASS line was built but never sent on this path, so it is wiped here.
        secureWipe(passLine);
        return false;
    }
    if (!sendCommand(passLine, true, log, nullptr)) return false;
    return readOkResponse(log);
}

bool SPopConnImpl::stat(LogBase& log, u32& count, u32& totalSize)
{
    // Zeroed first, so that a return before the parse does not leave old figures in place.
    count = totalSize = 0;
    if (!isConnected()) return false;
    std::string command = "STAT\r\n";
    StringBuffer line;
    if (!sendCommand(command, false, log, nullptr) || !readStatus(line, log, nullptr)) return false;
    if (PopProtocol::parseStat(line.getString(), line.getSize(), count, totalSize)) return true;
    log.logError("Error response for STAT command");
    log.logData("response", lineText(line).c_str());
    return false;
}

bool SPopConnImpl::list(LogBase& log, ExtIntArray& numbers, ExtIntArray& sizes)
{
    if (!isConnected()) return false;
    std::string command = "LIST\r\n";
    StringBuffer line;
    if (!sendCommand(command, false, log, nullptr)) return false;
    if (!readStatus(line, log, nullptr)) {
        log.logError("Failed to get LIST response 2 (SSL)");
        return false;
    }
    // No listing follows a refusal; reading on would wait for lines that never come.
    if (!PopProtocol::isOk(line.getString(), line.getSize())) {
        log.logData("LIST_response", lineText(line).c_str());
        return false;
    }
    // The listing is collected whole before it is parsed, so numbers and sizes stay untouched when
    // the reading fails midway.
    std::string lines;
    if (!PopProtocol::readListing(m_reader, lines, log, nullptr)) {
        log.logError("Failed to get LIST response 2 (SSL)");
        abandon();
        return false;
    }
    PopProtocol::parseListListing(lines, numbers, sizes);
    return true;
}

// Follows the same course as list: both arrays are filled only after the whole listing has
// arrived.
bool SPopConnImpl::uidl(LogBase& log, ExtIntArray& numbers, ExtPtrArray& uidls)
{
    if (!isConnected()) {
        log.logError("Cannot get UIDLs, not connected");
        return false;
    }
    std::string command = "UIDL\r\n";
    StringBuffer line;
    if (!sendCommand(command, false, log, nullptr)) {
        log.logError("Cannot get UIDLs, failed to send UIDL command");
        return false;
    }
    if (!readStatus(line, log, nullptr)) {
        log.logError("Cannot get UIDLs, failed to get UIDL response 1 (SSL)");
        return false;
    }
    if (!PopProtocol::isOk(line.getString(), line.getSize())) {
        log.logData("UIDL_response", lineText(line).c_str());
        return false;
    }
    std::string lines;
    if (!PopProtocol::readListing(m_reader, lines, log, nullptr)) {
        log.logError("Cannot get UIDLs, failed to get UIDL response 1 (SSL)");
        abandon();
        return false;
    }
    PopProtocol::parseUidlListing(lines, true, numbers, uidls);
    return true;
}

bool SPopConnImpl::top(int number, int bodyLines, LogBase& log, StringBuffer& out,
                       ProgressMonitor* monitor)
{
    if (!isConnected()) return false;
    if (number < 1) {
        log.logError("Invalid POP3 message number");
        return false;
    }
    // Kept within 1 to kMaxBodyLines: 0 becomes 1 and 20000 becomes 10000.
    bodyLines = std::min(std::max(bodyLines, 1), kMaxBodyLines);
    std::string command =
        "TOP " + std::to_string(number) + " " + std::to_string(bodyLines) + "\r\n";
    if (!sendCommand(command, false, log, monitor)) {
        log.logError("Cannot fetch mail message, failed to send TOP command");
        return false;
    }
    StringBuffer line;
    if (!readStatus(line, log, monitor)) {
        log.logError("Failed to get TOP response 2 (SSL)");
        return false;
    }
    if (!PopProtocol::isOk(line.getString(), line.getSize())) {
        log.logError("Failed to retrieve email headers");
        log.logData("PopResponse", lineText(line).c_str());
        return false;
    }
    if (!readData(out, log, monitor)) {
        log.logError("Failed to get TOP response 2 (SSL)");
        return false;
    }
    return true;
}

bool SPopConnImpl::retr(StringBuffer& out, int number, LogBase& log, ProgressMonitor* monitor)
{
    if (!isConnected()) return false;
    // POP3 numbers messages from 1, so a smaller number is refused without asking the server.
    if (number < 1) {
        log.logError("Invalid POP3 message number");
        return false;
    }
    std::string command = "RETR " + std::to_string(number) + "\r\n";
    if (!sendCommand(command, false, log, monitor)) {
        log.logError("Cannot fetch mail message, failed to send RETR command");
        return false;
    }
    bool abort = false;
    if (monitor) monitor->consumeProgress(200, &abort);
    StringBuffer line;
    if (!readStatus(line, log, monitor)) {
        log.logError("Failed to get RETR response 1 (SSL)");
        return false;
    }
    if (monitor) monitor->consumeProgress(200, &abort);
    if (!PopProtocol::isOk(line.getString(), line.getSize())) {
        log.logData("RETR_response", lineText(line).c_str());
        return false;
    }
    if (!readData(out, log, monitor)) {
        log.logError("Failed to get RETR response 2 (SSL)");
        return false;
    }
    return true;
}

// The server only marks the message. If the connection is lost or abandoned before QUIT, the
// message stays in the mailbox.
bool SPopConnImpl::dele(int number, LogBase& log)
{
    if (!isConnected()) return false;
    if (number < 1) {
        log.logError("Invalid POP3 message number");
        return false;
    }
    std::string command = "DELE " + std::to_string(number) + "\r\n";
    if (!sendCommand(command, false, log, nullptr)) {
        log.logError("Failed to send DELE command");
        return false;
    }
    StringBuffer line;
    if (!readStatus(line, log, nullptr)) return false;
    if (PopProtocol::isOk(line.getString(), line.getSize())) return true;
    log.logError("Failed to delete email");
    log.logData("PopResponse", lineText(line).c_str());
    return false;
}

// A complete reply leaves the channel open, whatever it says; closing it is up to closeConnection.
bool SPopConnImpl::quit(LogBase& log)
{
    if (!isConnected()) return false;
    std::string command = "QUIT\r\n";
    if (!sendCommand(command, false, log, nullptr)) return false;
    return readOkResponse(log);
}

} // namespace varnock
