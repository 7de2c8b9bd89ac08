#include <varnock/mail/Imap.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/mail/CramMD5.h>
#include <varnock/mail/ImapResultSet.h>
#include <varnock/net/SecretWipe.h>
#include <varnock/net/VarnockSSPI.h>
#include <varnock/text/ContentCoding.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

constexpr int kPlainConnectTimeoutSec = 20;
constexpr int kMinTlsConnectTimeoutSec = 20;
constexpr int kMinReadTimeoutSec = 30;
constexpr u32 kPlainReadTimeoutMs = 30000;

bool beginsWithNoCase(const char* text, size_t n, const char* prefix)
{
    const size_t p = std::strlen(prefix);
    if (n < p) return false;
    for (size_t i = 0; i < p; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// "* OK", "* NO", "* BAD", "* BYE", "* PREAUTH": their text is free text, never a literal.
bool isUntaggedStatus(const StringBuffer& line)
{
    static const char* const kWords[] = {"* OK", "* NO", "* BAD", "* BYE", "* PREAUTH"};
    const char* s = line.getString();
    const size_t n = line.getSize();
    for (const char* w : kWords) {
        const size_t k = std::strlen(w);
        if (beginsWithNoCase(s, n, w) && (n == k || s[k] == ' ' || s[k] == '\r' || s[k] == '\n'))
            return true;
    }
    return false;
}

enum class LiteralKind { None, Counted, Malformed };

// A literal announcement "{n}" at the end of a line (before its CRLF or LF).
LiteralKind literalAnnouncement(const StringBuffer& line, u64& size)
{
    const char* s = line.getString();
    size_t end = line.getSize();
    if (end && s[end - 1] == '\n') --end;
    if (end && s[end - 1] == '\r') --end;
    if (end < 3 || s[end - 1] != '}') return LiteralKind::None;
    size_t i = end - 1;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
        --i;
    const size_t digits = end - 1 - i;
    bool negative = false;
    if (i > 0 && s[i - 1] == '-') {
        negative = true;
        --i;
    }
    if (i == 0 || s[i - 1] != '{' || digits == 0) return LiteralKind::None;
    if (negative || digits > 19) return LiteralKind::Malformed;
    size = 0;
    for (size_t k = end - 1 - digits; k < end - 1; ++k)
        size = size * 10 + static_cast<u64>(s[k] - '0');
    return LiteralKind::Counted;
}

// Appends bytes to the line that is still open (literal data that did not end in LF), else as
// a new line.
void appendPiece(std::vector<StringBuffer>& lines, const char* p, size_t n)
{
    if (!lines.empty() && lines.back().getSize() && lines.back().lastChar() != '\n')
        lines.back().appendN(p, static_cast<int>(n));
    else
        lines.emplace_back(p, static_cast<unsigned>(n));
}

bool holdsLineBreak(const char* value)
{
    return value && std::strpbrk(value, "\r\n") != nullptr;
}

void wipeBuffer(StringBuffer& text)
{
    if (text.getSize()) secureWipe(const_cast<char*>(text.getString()), text.getSize());
    text.clear();
}

std::string joined(const std::vector<StringBuffer>& lines)
{
    std::string out;
    for (const StringBuffer& l : lines)
        out.append(l.getString(), l.getSize());
    return out;
}

} // namespace

Imap::Imap()
{
    m_reader.switchToTls(false);
}

Imap::~Imap() = default;

// ---- Settings

void Imap::setReadTimeout(int seconds)
{
    const u32 s = seconds < 0 ? 0 : static_cast<u32>(seconds);
    m_socket.setReadTimeoutMs(s * 1000);
    m_tls.setReadTimeout(s);
}

void Imap::setConnectTimeout(int seconds)
{
    const u32 s = seconds < 0 ? 0 : static_cast<u32>(seconds);
    m_socket.setConnectTimeoutSec(s);
    m_tls.setConnectTimeout(s);
}

bool Imap::isConnected() const
{
    return m_onTls ? m_tls.isConnected() : m_socket.isConnected();
}

bool Imap::hasCapability(const char* name) const
{
    std::string n = name ? name : "";
    for (char& c : n)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::find(m_capabilities.begin(), m_capabilities.end(), n) != m_capabilities.end();
}

// ---- Connection

bool Imap::connectImap(const char* host, int port, StringBuffer& greeting, LogBase& log)
{
    if (port == 0) port = kDefaultPort;
    m_reader.discardPending();
    m_capabilities.clear();
    m_capabilitiesKnown = false;
    if (m_ssl) {
        if (getConnectTimeout() < kMinTlsConnectTimeoutSec)
            m_tls.setConnectTimeout(kMinTlsConnectTimeoutSec);
        const int readSec = std::max(getReadTimeout(), kMinReadTimeoutSec);
        m_tls.setReadTimeout(static_cast<u32>(readSec));
        m_tls.setHostname(host);
        m_tls.setPort(port);
        m_onTls = true;
        m_reader.switchToTls(true);
        if (!m_tls.connect(log)) return false;
        // The handshake leaves its own time-out on the socket.
        m_tls.getSocket().setReadTimeoutMs(static_cast<u32>(readSec) * 1000);
    } else {
        m_socket.setConnectTimeoutSec(kPlainConnectTimeoutSec);
        m_onTls = false;
        m_reader.switchToTls(false);
        bool hostNotFound = false;
        if (!m_socket.connect(host, port, log, hostNotFound)) return false;
        m_socket.setReadTimeoutMs(kPlainReadTimeoutMs);
    }
    if (!readResponseLine(greeting, log)) return false;
    noteCapabilities(greeting.getString(), greeting.getSize());
    if (m_ssl || !m_startTls) return true;
    if (!m_capabilitiesKnown && !queryCapabilities(log)) return false;
    if (!hasCapability("STARTTLS")) {
        log.logInfo("The IMAP server does not offer STARTTLS; the connection stays unencrypted.");
        return true;
    }
    return startTls(host, log);
}

bool Imap::adoptConnection(VarnockSocket& connected)
{
    if (!connected.isConnected() || !m_socket.takeOver(connected)) return false;
    m_onTls = false;
    m_reader.switchToTls(false);
    m_reader.discardPending();
    m_capabilities.clear();
    m_capabilitiesKnown = false;
    return m_socket.isConnected();
}

bool Imap::startTls(const char* host, LogBase& log)
{
    StringBuffer tag;
    nextTag(tag);
    std::vector<StringBuffer> lines;
    StringBuffer line(tag);
    line.append(" STARTTLS\r\n");
    if (!sendCommand(line, log)) {
        log.logError("Failed to send STARTTLS");
        return false;
    }
    if (!getCompleteResponse(tag.getString(), lines, log)) return false;
    ImapResultSet rs;
    rs.setTag(tag.getString());
    rs.getArray().swap(lines);
    if (!rs.isOK()) {
        log.logError("The IMAP server refused STARTTLS.");
        StringBuffer reply(*rs.getTaggedResponse());
        reply.trimWhitespace();
        log.logData("ImapResponse", reply.getString());
        closeConnection();
        return false;
    }
    // Whatever came after the go-ahead came in the clear: it is never read as TLS data.
    m_reader.discardPending();
    m_tls.setHostname(host);
    const u32 readMs = m_socket.getReadTimeoutMs();
    m_onTls = true;
    m_reader.switchToTls(true);
    if (!m_tls.convertToTls(m_socket, log)) {
        log.logError("Failed to establish TLS connection.");
        closeConnection();
        return false;
    }
    m_tls.getSocket().setReadTimeoutMs(readMs);
    // What the server announced before the upgrade is not trusted after it.
    m_capabilities.clear();
    m_capabilitiesKnown = false;
    return true;
}

bool Imap::disconnect()
{
    m_socket.close();
    LogNull quiet;
    m_tls.shutdown(quiet);
    m_reader.discardPending();
    return true;
}

// After a failed send or read the stream is out of step: the TCP connection under the channel
// is closed too, so the next command fails at once.
void Imap::closeConnection()
{
    disconnect();
    m_tls.getSocket().close();
}

// ---- Capabilities

void Imap::noteCapabilities(const char* text, size_t n)
{
    std::string s(text, n);
    std::string upper = s;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t at = upper.find("CAPABILITY ");
    if (at == std::string::npos) return;
    // "* CAPABILITY ..." or a "[CAPABILITY ...]" response code.
    const bool code = at > 0 && upper[at - 1] == '[';
    if (!code && upper.compare(0, 13, "* CAPABILITY ") != 0) return;
    size_t end = upper.find_first_of(code ? "]\r\n" : "\r\n", at);
    if (end == std::string::npos) end = upper.size();
    m_capabilities.clear();
    size_t pos = at + 11;
    while (pos < end) {
        size_t stop = upper.find(' ', pos);
        if (stop == std::string::npos || stop > end) stop = end;
        if (stop > pos) m_capabilities.push_back(upper.substr(pos, stop - pos));
        pos = stop + 1;
    }
    m_capabilitiesKnown = true;
}

bool Imap::queryCapabilities(LogBase& log)
{
    StringBuffer tag;
    nextTag(tag);
    StringBuffer line(tag);
    line.append(" CAPABILITY\r\n");
    if (!sendCommand(line, log)) {
        log.logError("Failed to send CAPABILITY command");
        return false;
    }
    std::vector<StringBuffer> lines;
    if (!getCompleteResponse(tag.getString(), lines, log)) return false;
    for (const StringBuffer& l : lines)
        noteCapabilities(l.getString(), l.getSize());
    m_capabilitiesKnown = true;
    return true;
}

// ---- Protocol machinery

void Imap::nextTag(StringBuffer& out)
{
    int i = 3;
    for (; i >= 0; --i) {
        if (m_tag[i] != 'z') {
            ++m_tag[i];
            break;
        }
        m_tag[i] = 'a';
    }
    out.setString(m_tag);
}

bool Imap::sendCommand(const StringBuffer& text, LogBase& log)
{
    const bool ok = m_onTls ? m_tls.sendBytes(text.getString(), text.getSize(), log, nullptr)
                            : m_socket.sendBytes(reinterpret_cast<const u8*>(text.getString()),
                                                 text.getSize(), log, nullptr);
    if (!ok) closeConnection();
    return ok;
}

bool Imap::readResponseLine(StringBuffer& out, LogBase& log)
{
    out.clear();
    if (m_reader.readLine(out, m_maxLiteral, log)) return true;
    closeConnection();
    return false;
}

bool Imap::readLiteral(u64 n, std::vector<StringBuffer>& lines, LogBase& log)
{
    u64 left = n;
    while (left) {
        if (m_reader.available() == 0 && !m_reader.receiveMore(log)) {
            log.logError("The IMAP response ended inside a literal.");
            log.logDataLong("literalBytesMissing",
                            static_cast<s32>(std::min<u64>(left, 0x7fffffff)));
            closeConnection();
            return false;
        }
        const size_t take = static_cast<size_t>(std::min<u64>(left, m_reader.available()));
        const char* p = m_reader.data();
        size_t i = 0;
        while (i < take) {
            const void* lf = std::memchr(p + i, '\n', take - i);
            const size_t end =
                lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) + 1 : take;
            appendPiece(lines, p + i, end - i);
            i = end;
        }
        m_reader.consume(take);
        left -= take;
    }
    return true;
}

Imap::Unit Imap::readResponseUnit(const char* tag, std::vector<StringBuffer>& lines, LogBase& log)
{
    StringBuffer line;
    if (!readResponseLine(line, log)) return Unit::Failed;
    const size_t tagLen = std::strlen(tag);
    const bool tagged = tagLen && line.getSize() > tagLen &&
                        std::memcmp(line.getString(), tag, tagLen) == 0 &&
                        line.getString()[tagLen] == ' ';
    const bool goAhead = line.getString()[0] == '+';
    const bool freeText = tagged || goAhead || isUntaggedStatus(line);
    lines.push_back(line);
    if (tagged) return Unit::Tagged;
    if (goAhead) return Unit::Continuation;
    if (freeText) return Unit::Other;
    for (;;) {
        u64 size = 0;
        const LiteralKind kind = literalAnnouncement(line, size);
        if (kind == LiteralKind::None) return Unit::Other;
        if (kind == LiteralKind::Malformed || size > m_maxLiteral) {
            log.logError(kind == LiteralKind::Malformed
                             ? "The IMAP server announced a literal with a malformed size."
                             : "The IMAP server announced a literal larger than the limit.");
            StringBuffer shown;
            const char* s = line.getString();
            const char* brace = std::strrchr(s, '{');
            shown.append(brace ? brace : s);
            shown.trimWhitespace();
            log.logData("literal", shown.getString());
            log.logDataLong("maxLiteralSize",
                            static_cast<s32>(std::min<u64>(m_maxLiteral, 0x7fffffff)));
            closeConnection();
            return Unit::Failed;
        }
        if (!readLiteral(size, lines, log)) return Unit::Failed;
        // The rest of the line after the literal, which may announce the next one.
        line.clear();
        if (!m_reader.readLine(line, m_maxLiteral, log)) {
            closeConnection();
            return Unit::Failed;
        }
        appendPiece(lines, line.getString(), line.getSize());
    }
}

bool Imap::getCompleteResponse(const char* tag, std::vector<StringBuffer>& lines, LogBase& log)
{
    if (!tag || !*tag) {
        log.logError("No tag to collect the IMAP response for.");
        return false;
    }
    for (;;) {
        switch (readResponseUnit(tag, lines, log)) {
        case Unit::Failed:
            return false;
        case Unit::Tagged:
            return true;
        default:
            break;
        }
    }
}

// ---- Commands as they go out

void Imap::CommandText::text(const std::string& t)
{
    Piece p;
    p.bytes = t;
    pieces.push_back(std::move(p));
}

void Imap::CommandText::literal(const std::string& bytes, bool shown)
{
    Piece p;
    p.bytes = bytes;
    p.literal = true;
    p.shown = shown;
    pieces.push_back(std::move(p));
}

void Imap::CommandText::astring(const char* value)
{
    const std::string v = value ? value : "";
    for (unsigned char c : v)
        if (c >= 0x80) {
            literal(v, true);
            return;
        }
    std::string q = "\"";
    for (char c : v) {
        if (c == '\\' || c == '"') q += '\\';
        q += c;
    }
    q += '"';
    text(q);
}

std::string Imap::CommandText::shownText() const
{
    std::string out;
    for (const Piece& p : pieces) {
        if (!p.literal) {
            out += p.bytes;
            continue;
        }
        out += "{" + std::to_string(p.bytes.size()) + "}";
        if (!p.shown) break;
        out += "\r\n" + p.bytes;
    }
    return out;
}

void Imap::CommandText::wipe()
{
    for (Piece& p : pieces)
        secureWipe(p.bytes);
}

bool Imap::sendCommandText(const CommandText& cmd, const char* tag,
                           std::vector<StringBuffer>& lines, bool& refused, LogBase& log)
{
    refused = false;
    m_readFailed = false;
    m_lastGoAhead.clear();
    std::string out;
    struct Wiper {
        std::string& s;
        ~Wiper() { secureWipe(s); }
    } wiper{out};
    for (const CommandText::Piece& p : cmd.pieces) {
        if (!p.literal) {
            out += p.bytes;
            continue;
        }
        out += "{" + std::to_string(p.bytes.size()) + "}\r\n";
        if (!sendBytes(out, log)) return false;
        secureWipe(out);
        out.clear();
        for (;;) {
            const Unit u = readResponseUnit(tag, lines, log);
            if (u == Unit::Failed) {
                m_readFailed = true;
                return false;
            }
            if (u == Unit::Tagged) {
                refused = true;
                return false;
            }
            if (u == Unit::Continuation) {
                m_lastGoAhead = lines.back();
                lines.pop_back();
                break;
            }
        }
        out += p.bytes;
    }
    out += "\r\n";
    return sendBytes(out, log);
}

bool Imap::sendBytes(const std::string& bytes, LogBase& log)
{
    const bool ok =
        m_onTls ? m_tls.sendBytes(bytes.data(), static_cast<u32>(bytes.size()), log, nullptr)
                : m_socket.sendBytes(reinterpret_cast<const u8*>(bytes.data()),
                                     static_cast<u32>(bytes.size()), log, nullptr);
    if (!ok) closeConnection();
    return ok;
}

// ---- Logins

bool Imap::loginStatusOk(const char* tag, const std::vector<StringBuffer>& lines, LogBase& log)
{
    ImapResultSet rs;
    rs.setTag(tag);
    if (!lines.empty()) rs.getArray().push_back(lines.back());
    const StringBuffer* tagged = rs.getTaggedResponse();
    if (!tagged) {
        log.logError("The IMAP server did not answer the login with its tagged status line.");
        return false;
    }
    if (rs.isOK()) return true;
    StringBuffer reply(*tagged);
    reply.trimWhitespace();
    const char* status = reply.getString() + std::strlen(tag) + 1;
    if (reply.containsNoCase("incorrect password"))
        log.logError("Received 'incorrect password' response from IMAP server");
    else if (beginsWithNoCase(status, std::strlen(status), "NO") &&
             (status[2] == ' ' || status[2] == '\0'))
        log.logError("Received failed login response from IMAP server");
    else
        log.logError("The IMAP server did not accept the login.");
    log.logData("ImapResponse", reply.getString());
    return false;
}

bool Imap::login(const char* user, const char* password, StringBuffer& response, LogBase& log)
{
    response.clear();
    if (!user || !password) {
        log.logError("Username and/or password is missing");
        return false;
    }
    if (std::strpbrk(user, "\r\n") || std::strpbrk(password, "\r\n")) {
        log.logError("Refusing to send the IMAP login: the user name or password holds CR or LF.");
        return false;
    }
    if (!m_onTls && !m_allowPlaintextLogin) {
        log.logError("Refusing to send the password with LOGIN over an unencrypted connection: "
                     "connect with TLS or STARTTLS, or allow plaintext logins explicitly.");
        return false;
    }
    if (!m_capabilitiesKnown && !queryCapabilities(log)) return false;
    if (hasCapability("LOGINDISABLED")) {
        log.logError("The IMAP server announced LOGINDISABLED: LOGIN is not used.");
        return false;
    }
    StringBuffer tag;
    nextTag(tag);
    CommandText cmd;
    cmd.text(std::string(tag.getString()) + " LOGIN ");
    cmd.astring(user);
    cmd.text(" ");
    cmd.astring(password);
    std::vector<StringBuffer> lines;
    bool refused = false;
    const bool sent = sendCommandText(cmd, tag.getString(), lines, refused, log);
    cmd.wipe();
    if (!sent && !refused) {
        if (!m_readFailed)
            log.logError(m_onTls ? "Failed to send Login command on IMAP SSL socket."
                                 : "Failed to send Login command on IMAP socket.");
        else
            log.logError("Failed to get IMAP server response to Login command");
        return false;
    }
    if (sent && !getCompleteResponse(tag.getString(), lines, log)) {
        log.logError("Failed to get IMAP server response to Login command");
        response.append(joined(lines).c_str());
        return false;
    }
    const std::string all = joined(lines);
    response.appendN(all.data(), static_cast<int>(all.size()));
    if (!lines.empty()) noteCapabilities(lines.back().getString(), lines.back().getSize());
    return loginStatusOk(tag.getString(), lines, log);
}

bool Imap::readChallenge(DataBuffer& challenge, LogBase& log)
{
    std::vector<StringBuffer> lines;
    for (;;) {
        const Unit u = readResponseUnit(m_authTag.getString(), lines, log);
        if (u == Unit::Failed) return false;
        if (u == Unit::Tagged) {
            loginStatusOk(m_authTag.getString(), lines, log);
            m_authAwaitingAnswer = false;
            return false;
        }
        if (u == Unit::Continuation) break;
    }
    m_authAwaitingAnswer = true;
    StringBuffer text(lines.back());
    text.trimWhitespace();
    // The challenge follows the "+ " of the continuation line.
    if (text.getSize() > 2) {
        u32 n = 0;
        u8* bytes = ContentCoding::decodeBase64(text.getString() + 2, text.getSize() - 2, &n);
        if (bytes) {
            challenge.append(bytes, n);
            std::free(bytes);
        }
    }
    return true;
}

bool Imap::sendTokenLine(const DataBuffer& token, const char* tlsFailure, const char* plainFailure,
                         LogBase& log)
{
    ContentCoding coder;
    StringBuffer line;
    coder.encodeBase64NoCrLf(token.getData2(), token.getSize(), line);
    line.append("\r\n");
    m_authAwaitingAnswer = false;
    const bool ok = sendCommand(line, log);
    wipeBuffer(line);
    if (!ok) log.logError(m_onTls ? tlsFailure : plainFailure);
    return ok;
}

bool Imap::authenticateCramMd5(const char* user, const char* password, StringBuffer& response,
                               LogBase& log)
{
    if (!user || !password) {
        log.logError("Username and/or password is missing");
        return false;
    }
    if (holdsLineBreak(user)) {
        log.logError("Refusing to send the IMAP login: the user name holds CR or LF.");
        return false;
    }
    nextTag(m_authTag);
    StringBuffer line(m_authTag);
    line.append(" AUTHENTICATE CRAM-MD5\r\n");
    if (!sendCommand(line, log)) {
        log.logError("Failed to send AUTHENTICATE CRAM-MD5 command");
        return false;
    }
    DataBuffer challenge;
    if (!readChallenge(challenge, log)) return false;
    StringBuffer u(user), p(password), answer;
    CramMD5::computeResponse(u, p, challenge, answer);
    wipeBuffer(p);
    DataBuffer token;
    token.append(answer.getString(), answer.getSize());
    if (!sendTokenLine(token, "Failed to send CRAM-MD5 response",
                       "Failed to send CRAM-MD5 response", log))
        return false;
    std::vector<StringBuffer> lines;
    if (!getCompleteResponse(m_authTag.getString(), lines, log)) {
        log.logError("Failed to get IMAP server response to the CRAM-MD5 login");
        return false;
    }
    const std::string all = joined(lines);
    response.appendN(all.data(), static_cast<int>(all.size()));
    if (!lines.empty()) noteCapabilities(lines.back().getString(), lines.back().getSize());
    return loginStatusOk(m_authTag.getString(), lines, log);
}

bool Imap::authenticateNtlm(const char* user, const char* password, const char* domain,
                            LogBase& log, bool& notSupported)
{
    notSupported = false;
    if (!user || !password) {
        log.logError("Username and/or password is missing");
        return false;
    }
    if (holdsLineBreak(user) || holdsLineBreak(domain)) {
        log.logError("Refusing to send the IMAP login: the user name or domain holds CR or LF.");
        return false;
    }
    VarnockSSPI sspi;
    const int index = sspi.findPackage("NTLM");
    if (index < 0) {
        notSupported = true;
        return false;
    }
    nextTag(m_authTag);
    StringBuffer line(m_authTag);
    line.append(" AUTHENTICATE NTLM\r\n");
    if (!sendCommand(line, log)) {
        log.logError("Failed to send AUTHENTICATE NTLM command");
        return false;
    }
    // The first go-ahead carries no challenge.
    DataBuffer none;
    if (!readChallenge(none, log)) return false;
    sspi.setPackageExchange(this);
    const bool ok =
        sspi.authenticate(index, domain && *domain ? domain : nullptr, user, password, &log);
    if (!ok) {
        log.logError("NTLM authentication failed");
        // A login abandoned while the server waits for the next token is cancelled, so that the
        // server's answer to it is not read as the answer to a later command.
        if (m_authAwaitingAnswer && isConnected()) {
            LogNull quiet;
            m_authAwaitingAnswer = false;
            std::vector<StringBuffer> lines;
            if (sendCommand(StringBuffer("*\r\n"), quiet))
                getCompleteResponse(m_authTag.getString(), lines, quiet);
        }
    }
    return ok;
}

bool Imap::exchangePackage(DataBuffer& challenge, const DataBuffer& token, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!sendTokenLine(token, "exchangePackage: failed to send package on SSL socket",
                       "exchangePackage: failed to send package on socket", l))
        return false;
    return readChallenge(challenge, l);
}

bool Imap::sendFinal(const DataBuffer& token, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    if (!sendTokenLine(token, "sendFinal: failed to send package on SSL socket",
                       "sendFinal: failed to send package on socket", l))
        return false;
    std::vector<StringBuffer> lines;
    if (!getCompleteResponse(m_authTag.getString(), lines, l)) {
        l.logError("Failed to get IMAP server response to the NTLM login");
        return false;
    }
    if (!lines.empty()) noteCapabilities(lines.back().getString(), lines.back().getSize());
    return loginStatusOk(m_authTag.getString(), lines, l);
}

bool Imap::logout(StringBuffer& response)
{
    LogNull quiet;
    response.clear();
    StringBuffer tag;
    nextTag(tag);
    StringBuffer line(tag);
    line.append(" LOGOUT\r\n");
    if (!sendCommand(line, quiet)) return false;
    ImapResultSet rs;
    rs.setTag(tag.getString());
    const bool ok = getCompleteResponse(tag.getString(), rs.getArray(), quiet);
    const std::string all = joined(rs.getArray());
    response.appendN(all.data(), static_cast<int>(all.size()));
    return ok && rs.isOK();
}

} // namespace varnock
