#include <varnock/mail/PopConnImpl.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/mail/PopProtocol.h>
#include <varnock/net/SecretWipe.h>
#include <varnock/net/VarnockSSPI.h>
#include <varnock/text/ContentCoding.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

size_t lengthOf(const char* text)
{
    return text ? std::strlen(text) : 0;
}

// Calls f for each line of a listing (without its line end).
} // namespace

PopConnImpl::PopConnImpl() : m_reader(m_socket, m_channel) {}

PopConnImpl::~PopConnImpl()
{
    if (isConnected()) {
        LogNull quiet;
        quit(quiet);
    }
    closeConnection();
}

bool PopConnImpl::adoptConnection(VarnockSocket& connected)
{
    if (!connected.isConnected() || isConnected()) return false;
    m_socket.takeOver(connected);
    m_reader.switchToTls(false);
    m_adopted = true;
    return true;
}

void PopConnImpl::closeConnection()
{
    if (m_reader.isTls()) {
        m_channel.releaseHandles();
        m_channel.getSocket().close();
    }
    m_socket.close();
    m_reader.switchToTls(false);
}

void PopConnImpl::abandon()
{
    closeConnection();
}

bool PopConnImpl::aborted(ProgressMonitor* monitor, u32 consume)
{
    if (!monitor) return false;
    bool abort = false;
    if (consume) monitor->consumeProgress(consume, &abort);
    return abort || monitor->isAborted();
}

// ---- Reading and sending

bool PopConnImpl::sendCommand(std::string& line, bool secret, LogBase& log,
                              ProgressMonitor* monitor)
{
    return PopProtocol::sendLine(m_reader, line, secret, log, monitor);
}

bool PopConnImpl::readResponseLine(StringBuffer& line, LogBase& log, ProgressMonitor* monitor)
{
    if (m_reader.readLine(line, log, monitor)) return true;
    log.logError("Failed to get command response on socket");
    abandon();
    return false;
}

bool PopConnImpl::readOkResponse(LogBase& log, StringBuffer* lineOut)
{
    StringBuffer line;
    const bool got = readResponseLine(line, log, nullptr);
    if (lineOut) lineOut->setStringSb(line);
    if (got && PopProtocol::isOk(line.getString(), line.getSize())) return true;
    if (!got || line.getSize() == 0) {
        log.logError("No command response was returned");
    } else {
        log.logError(PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
    }
    return false;
}

bool PopConnImpl::readMultiLineResponse(StringBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    if (PopProtocol::readData(m_reader, out, log, monitor)) return true;
    abandon();
    return false;
}

// ---- Connecting and logging in

bool PopConnImpl::connectAndLogin(const char* host, const char* user, const char* password,
                                  bool useSpa, int port, int readTimeoutSec, int connectTimeoutSec,
                                  LogBase& log)
{
    const u64 readMs =
        readTimeoutSec > 0 ? static_cast<u64>(readTimeoutSec) * 1000u : kDefaultReadTimeoutMs;
    m_readTimeoutMs = static_cast<u32>(std::min<u64>(readMs, VarnockSocket::kMaxReadTimeoutMs));
    if (m_adopted) {
        m_adopted = false;
    } else {
        closeConnection();
        m_socket.setConnectTimeoutSec(static_cast<u32>(
            connectTimeoutSec > 0 ? connectTimeoutSec : kDefaultConnectTimeoutSec));
        m_socket.setReadTimeoutMs(m_readTimeoutMs);
        bool hostNotFound = false;
        if (!m_socket.connect(host, port, log, hostNotFound)) {
            log.logError("Failed to connect to POP3 server");
            return false;
        }
    }
    m_socket.setReadTimeoutMs(m_readTimeoutMs);
    if (!readOkResponse(log)) {
        log.logError("Failed to get POP server's hello");
        closeConnection();
        return false;
    }
    if (!lengthOf(user) && !lengthOf(password)) {
        closeConnection();
        return true;
    }
    if (m_startTls && !startTlsIfOffered(host, log)) return false;
    if (useSpa) {
        if (!loginNtlm(user, password, log)) {
            log.logError("Secure Password Authentication login to POP3 server failed.");
            return false;
        }
    } else if (!loginUserPass(user, password, log)) {
        log.logError("Failed to login to POP3 server: login name and/or password is invalid");
        return false;
    }
    u32 count = 0, size = 0;
    if (!stat(log, count, size)) {
        log.logError("Failed to get POP3 server status");
        return false;
    }
    return true;
}

bool PopConnImpl::startTlsIfOffered(const char* host, LogBase& log)
{
    std::string command = "CAPA\r\n";
    if (!sendCommand(command, false, log, nullptr)) return false;
    StringBuffer line;
    if (!readResponseLine(line, log, nullptr)) return false;
    if (!PopProtocol::isOk(line.getString(), line.getSize())) {
        log.logInfo("The server does not list its capabilities (CAPA); STLS is not used.");
        return true;
    }
    std::string caps;
    if (!PopProtocol::readListing(m_reader, caps, log, nullptr)) {
        log.logError("The CAPA listing ended before its terminating line.");
        abandon();
        return false;
    }
    bool offered = false;
    PopProtocol::forEachLine(caps, [&](const char* p, u32 n) {
        std::string word = PopProtocol::withoutLineEnd(p, n);
        word = word.substr(0, word.find_first_of(" \t"));
        for (char& c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (word == "STLS") offered = true;
    });
    if (!offered) {
        log.logInfo("The server does not offer STLS.");
        return true;
    }
    command = "STLS\r\n";
    if (!sendCommand(command, false, log, nullptr)) return false;
    if (!readOkResponse(log)) {
        log.logError("The server refused STLS.");
        return false;
    }
    // Whatever the server sent after its go-ahead came in the clear: it is dropped, never read
    // as if it had come over TLS.
    m_reader.discardPending();
    m_channel.setHostname(host);
    if (!m_channel.convertToTls(m_socket, log)) {
        log.logError("Failed to establish TLS connection.");
        abandon();
        return false;
    }
    m_channel.getSocket().setReadTimeoutMs(m_readTimeoutMs);
    m_reader.switchToTls(true);
    log.logInfo("The connection was upgraded to TLS with STLS.");
    return true;
}

bool PopConnImpl::loginUserPass(const char* user, const char* password, LogBase& log)
{
    if (!isConnected()) return false;
    if (!user || !password) {
        log.logError("A user name and a password are needed for a USER/PASS login.");
        return false;
    }
    std::string userLine, passLine;
    if (!PopProtocol::buildCommand("USER", user, lengthOf(user), "user name", userLine, log))
        return false;
    const size_t passwordLength = lengthOf(password);
    if (!PopProtocol::buildCommand("PASS", passwordLength ? password : nullptr, passwordLength,
                                   "password", passLine, log))
        return false;
    if (!isTls() && !m_allowPlaintextLogin) {
        secureWipe(passLine);
        log.logError("Refusing to send the password with USER/PASS over a connection that is not "
                     "encrypted: the server did not offer STLS. Use POP3 over SSL/TLS, or allow "
                     "plaintext logins explicitly.");
        return false;
    }
    if (!sendCommand(userLine, false, log, nullptr) || !readOkResponse(log)) {
        secureWipe(passLine);
        return false;
    }
    if (!sendCommand(passLine, true, log, nullptr)) return false;
    return readOkResponse(log);
}

bool PopConnImpl::loginNtlm(const char* user, const char* password, LogBase& log)
{
    if (!isConnected()) return false;
    if (!PopProtocol::argumentAllowed(user ? user : "", lengthOf(user)) ||
        !PopProtocol::argumentAllowed(password ? password : "", lengthOf(password))) {
        log.logError("Refusing an NTLM login: the user name or password holds CR, LF or NUL, or "
                     "is longer than 1000 bytes.");
        return false;
    }
    VarnockSSPI sspi;
    const int package = sspi.findPackage("NTLM");
    if (package < 0) return false;
    std::string command = "AUTH NTLM\r\n";
    if (!sendCommand(command, false, log, nullptr)) return false;
    StringBuffer line;
    if (!readResponseLine(line, log, nullptr)) return false;
    // "+OK" as older servers answer, or the RFC 5034 continuation "+ ".
    if (!PopProtocol::isContinuation(line.getString(), line.getSize())) {
        log.logError(PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
        return false;
    }
    sspi.setPackageExchange(this);
    if (!sspi.authenticate(package, nullptr, user ? user : "", password ? password : "", &log)) {
        log.logError("NTLM authentication failed");
        return false;
    }
    return true;
}

bool PopConnImpl::sendToken(const DataBuffer& token, LogBase& log)
{
    StringBuffer encoded;
    ContentCoding coding;
    coding.encodeBase64NoCrLf(token.getData2(), token.getSize(), encoded);
    std::string line(encoded.getString(), encoded.getSize());
    line.append("\r\n");
    return sendCommand(line, true, log, nullptr);
}

bool PopConnImpl::exchangePackage(DataBuffer& challenge, const DataBuffer& token, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!isConnected() || !sendToken(token, l)) return false;
    StringBuffer line;
    if (!readResponseLine(line, l, nullptr) || line.getSize() == 0) {
        l.logError("No command response was returned");
        return false;
    }
    if (line.getString()[0] != '+') {
        l.logError("POP3 SPA login failed.");
        l.logData("serverResponse",
                  PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
        return false;
    }
    std::string payload = PopProtocol::continuationPayload(line.getString(), line.getSize());
    u32 n = 0;
    u8* bytes = ContentCoding::decodeBase64(payload.data(), static_cast<u32>(payload.size()), &n);
    if (bytes) {
        challenge.append(bytes, n);
        std::free(bytes);
    }
    return true;
}

bool PopConnImpl::sendFinal(const DataBuffer& token, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!isConnected() || !sendToken(token, l)) return false;
    StringBuffer line;
    if (!readResponseLine(line, l, nullptr) || line.getSize() == 0) {
        l.logError("No command response was returned");
        return false;
    }
    if (line.beginsWith("+OK")) return true;
    l.logError("POP3 SPA login failed!");
    l.logData("serverResponse",
              PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
    return false;
}

// ---- Commands

bool PopConnImpl::stat(LogBase& log, u32& count, u32& totalSize)
{
    count = totalSize = 0;
    if (!isConnected()) return false;
    std::string command = "STAT\r\n";
    if (!sendCommand(command, false, log, nullptr)) return false;
    StringBuffer line;
    if (!readResponseLine(line, log, nullptr)) return false;
    if (PopProtocol::parseStat(line.getString(), line.getSize(), count, totalSize)) return true;
    log.logData("STAT_response",
                PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
    return false;
}

bool PopConnImpl::list(LogBase& log, ExtIntArray& numbers, ExtIntArray& sizes)
{
    if (!isConnected()) return false;
    std::string command = "LIST\r\n";
    if (!sendCommand(command, false, log, nullptr)) return false;
    StringBuffer line;
    if (!readResponseLine(line, log, nullptr)) return false;
    if (!PopProtocol::isOk(line.getString(), line.getSize())) {
        log.logData("LIST_response",
                    PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
        return false;
    }
    std::string lines;
    if (!PopProtocol::readListing(m_reader, lines, log, nullptr)) {
        log.logError("The LIST listing ended before its terminating line.");
        abandon();
        return false;
    }
    PopProtocol::parseListListing(lines, numbers, sizes);
    return true;
}

bool PopConnImpl::uidl(LogBase& log, ExtIntArray& numbers, ExtPtrArray& uidls)
{
    if (!isConnected()) {
        log.logError("Cannot get UIDLs, not connected");
        return false;
    }
    std::string command = "UIDL\r\n";
    if (!sendCommand(command, false, log, nullptr)) {
        log.logError("Cannot get UIDLs, failed to send UIDL command");
        return false;
    }
    StringBuffer line;
    if (!readResponseLine(line, log, nullptr)) {
        log.logError("Cannot get UIDLs, failed to get UIDL response");
        return false;
    }
    if (!PopProtocol::isOk(line.getString(), line.getSize())) {
        log.logData("UIDL_response",
                    PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
        return false;
    }
    std::string lines;
    if (!PopProtocol::readListing(m_reader, lines, log, nullptr)) {
        log.logError("The UIDL listing ended before its terminating line.");
        abandon();
        return false;
    }
    PopProtocol::parseUidlListing(lines, false, numbers, uidls);
    return true;
}

bool PopConnImpl::top(int number, int bodyLines, LogBase& log, StringBuffer& out,
                      ProgressMonitor* monitor)
{
    if (!isConnected()) return false;
    if (number < 1) {
        log.logError("Invalid POP3 message number");
        return false;
    }
    bodyLines = std::min(std::max(bodyLines, 1), kMaxBodyLines);
    std::string command =
        "TOP " + std::to_string(number) + " " + std::to_string(bodyLines) + "\r\n";
    if (!sendCommand(command, false, log, monitor)) {
        if (aborted(monitor, 0)) {
            closeConnection();
            log.logError("POP3 TOP cmd aborted by application.");
        } else {
            log.logError("Failed to send TOP command");
        }
        return false;
    }
    StringBuffer line;
    if (!m_reader.readLine(line, log, monitor)) {
        abandon();
        log.logError(aborted(monitor, 0) ? "POP3 TOP cmd aborted by application.."
                                         : "Failed to get TOP response");
        return false;
    }
    if (!PopProtocol::isOk(line.getString(), line.getSize())) {
        log.logData("TOP_response",
                    PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
        return false;
    }
    if (!readMultiLineResponse(out, log, monitor)) {
        out.clear();
        log.logError(aborted(monitor, 0) ? "POP3 TOP cmd aborted by application..."
                                         : "Failed to fetch TOP message data.");
        return false;
    }
    return true;
}

bool PopConnImpl::retr(StringBuffer& out, int number, LogBase& log, ProgressMonitor* monitor)
{
    if (!isConnected()) return false;
    if (number < 1) {
        log.logError("Invalid POP3 message number");
        return false;
    }
    std::string command = "RETR " + std::to_string(number) + "\r\n";
    if (!sendCommand(command, false, log, monitor)) {
        if (aborted(monitor, 0)) {
            closeConnection();
            log.logError("POP3 fetch aborted by application.");
        } else {
            log.logError("Failed to send RETR command");
            log.logDataLong("msgID", number);
        }
        return false;
    }
    auto abortAt = [&](u32 consume, const char* text) {
        if (!aborted(monitor, consume)) return false;
        closeConnection();
        log.logError(text);
        return true;
    };
    if (abortAt(200, "POP3 fetch aborted by application..")) return false;
    StringBuffer line;
    const bool gotLine = m_reader.readLine(line, log, monitor);
    if (abortAt(0, "POP3 fetch aborted by application ...")) return false;
    if (!gotLine) {
        abandon();
        log.logError("Failed to get RETR response");
        return false;
    }
    if (abortAt(200, "POP3 fetch aborted by application...")) return false;
    if (!PopProtocol::isOk(line.getString(), line.getSize())) {
        log.logData("RETR_response",
                    PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
        return false;
    }
    const bool gotData = readMultiLineResponse(out, log, monitor);
    if (!gotData || aborted(monitor, 0)) out.clear();
    if (abortAt(0, "POP3 fetch aborted by application....")) return false;
    if (!gotData) {
        log.logError("Failed to fetch message data.");
        return false;
    }
    return true;
}

bool PopConnImpl::dele(int number, LogBase& log)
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
    if (!readResponseLine(line, log, nullptr)) return false;
    if (PopProtocol::isOk(line.getString(), line.getSize())) return true;
    log.logData("DELE_response",
                PopProtocol::withoutLineEnd(line.getString(), line.getSize()).c_str());
    log.logError("The server refused to delete the message.");
    return false;
}

bool PopConnImpl::quit(LogBase& log)
{
    if (!isConnected()) return false;
    std::string command = "QUIT\r\n";
    if (!sendCommand(command, false, log, nullptr)) return false;
    return readOkResponse(log);
}

} // namespace varnock
