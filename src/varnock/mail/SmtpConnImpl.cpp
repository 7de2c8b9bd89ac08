/*
 * Opens SMTP sessions over a plain socket, over TLS from the start or after STARTTLS, and logs in
 * by a method the server announced. SMTP_Connect runs the whole path: transport, 220 greeting,
 * optional STARTTLS, EHLO and login, with HELO as the fallback. Replies pass through
 * readReplyLines, which accepts only a complete reply with one code; its callers compare that code
 * with the expected one and keep it in m_lastStatus. m_tls decides which transport is used, and
 * m_serverAuth, filled from EHLO, limits the logins. Data sent through sendRaw is also recorded in
 * m_transcript, while login secrets go through sendBytes and stay out.
 */
#include <varnock/mail/SmtpConnImpl.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/CramMD5.h>
#include <varnock/net/SecretWipe.h>
#include <varnock/net/VarnockSSPI.h>
#include <varnock/text/ContentCoding.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace varnock {

namespace {

// The EHLO AUTH keywords, in the order of the AuthMethod indexes.
constexpr const char* kMechanismNames[SmtpConnImpl::kAuthMethodCount] = {
    "CRAM-MD5", "ANONYMOUS", "PLAIN", "LOGIN", "DIGEST-MD5", "GSSAPI", "KERBEROS_V4", "NTLM",
    "MSN"};

// Leaves a log context on every way out of a scope.
class ContextScope {
public:
    // Entering in the constructor and leaving in the destructor spares the many early returns of
    // SMTP_Connect and SMTP_Hello a leave call of their own. Copying is barred because a copy
    // would leave the context twice.
    ContextScope(LogBase& log, const char* name) : m_log(log) { m_log.enterContext(name, true); }
    ~ContextScope() { m_log.leaveContext(); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    LogBase& m_log;
};

// Clears a flag for the length of a scope (the transcript during a login).
class FlagOff {
public:
    // The value found is put back, not simply true, so a flag that was already off stays off after
    // the scope.
    explicit FlagOff(bool& flag) : m_flag(flag), m_old(flag) { m_flag = false; }
    ~FlagOff() { m_flag = m_old; }
    FlagOff(const FlagOff&) = delete;
    FlagOff& operator=(const FlagOff&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

// Null gives an empty string, and so does text of nothing but blanks. The cast to unsigned char is
// needed because toupper is undefined for negative values, which a plain char above 127 can have.
std::string upperTrimmed(const char* text)
{
    std::string s = text ? text : "";
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& line)
{
    size_t b = line.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = line.find_last_not_of(" \t\r\n");
    return line.substr(b, e - b + 1);
}

// Scans for CR or LF up to the terminating NUL. A null pointer counts as free of line breaks, so
// an absent domain passes.
bool hasLineBreakOrNul(const char* text)
{
    for (const char* p = text; p && *p; ++p)
        if (*p == '\r' || *p == '\n') return true;
    return false;
}

// The keyword of an EHLO line ("250-AUTH LOGIN" gives "AUTH"), upper case.
std::string ehloKeyword(const std::string& line)
{
    // Starting at index 4 skips the code and its separator, so "250-SIZE 1000" gives "SIZE" and a
    // line of four characters or fewer gives an empty word. '=' ends the word too, so
    // "250-AUTH=LOGIN" is also recognised as AUTH.
    std::string word;
    for (size_t i = 4; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=') break;
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
}

// The Base64 text must hold no line breaks, since a CRLF inside it would end the SMTP line early.
// The text is added to what out already holds: authPlain relies on this for its command prefix,
// and authLogin clears its buffer between the user name and the password.
void base64OneLine(const void* data, u32 n, StringBuffer& out)
{
    ContentCoding coding;
    coding.encodeBase64NoCrLf(data, n, out);
}

// The Base64 text after the code of a "334 ..." line, decoded.
void decodeChallenge(const std::string& line, DataBuffer& out)
{
    // Skips the code and the separator: "334 VXNlcg==" leaves "VXNlcg==", which decodes to "User".
    // A bare "334" leaves an empty text.
    std::string text = line.size() > 4 ? trimmed(line.substr(4)) : std::string();
    u32 n = 0;
    u8* bytes = ContentCoding::decodeBase64(text.c_str(), static_cast<u32>(text.size()), &n);
    if (bytes) {
        out.append(bytes, n);
        // The decoded buffer belongs to this function and is released with free once its bytes
        // have been appended.
        std::free(bytes);
    }
}

// Zeroes text that held a secret (a password, a login line) and empties it.
void wipe(StringBuffer& text)
{
    // Overwriting has to come before clear: afterwards the size is 0 and nothing would be left to
    // overwrite.
    if (text.getSize()) secureWipe(const_cast<char*>(text.getString()), text.getSize());
    text.clear();
}

// A login needs both a user name and a password.
bool credentialsGiven(const char* user, const char* password, LogBase& log)
{
    if (user && *user && password && *password) return true;
    log.logError("Username and/or password is empty");
    return false;
}

// "<action> SMTP server host:port" and the pairs smtp_host and smtp_port.
void logServer(LogBase& log, const char* action, const char* host, int port)
{
    // The precision in %.300s makes the text fit: the longest action used here has 24 characters,
    // " SMTP server " has 13, and the host, the colon and a port of at most 11 characters bring it
    // to 349. The smtp_host pair below still gets the host name in full.
    char text[400];
    std::snprintf(text, sizeof text, "%s SMTP server %.300s:%d", action, host, port);
    log.logInfo(text);
    log.logData("smtp_host", host);
    log.logDataLong("smtp_port", port);
}

// A server that sent no 220 greeting.
void logNoGreeting(LogBase& log)
{
    log.logError("Failed to get initial response");
    log.logError("The SMTP server may be denying access for this domain.");
}

} // namespace

SmtpConnImpl::SmtpConnImpl() = default;

SmtpConnImpl::~SmtpConnImpl()
{
    // quit logs any answer other than 221 as an error, which nobody needs at this point. It still
    // waits for that answer, so destroying a connected object can block for a while.
    LogNull quiet;
    quit(quiet);
}

// Each call replaces all three settings; a null argument empties its setting instead of leaving
// the former value.
void SmtpConnImpl::setDsnSettings(const char* notify, const char* envid, const char* ret)
{
    m_dsnNotify.setString(notify ? notify : "");
    m_dsnNotify.trimWhitespace();
    m_dsnEnvid.setString(envid ? envid : "");
    m_dsnEnvid.trimWhitespace();
    m_dsnRet.setString(ret ? ret : "");
    m_dsnRet.trimWhitespace();
}

bool SmtpConnImpl::hasExtension(const char* keyword) const
{
    // The stored keywords are upper case already, so only the question has to be folded:
    // "starttls" finds STARTTLS. Parameters are not stored with the keyword, so asking for "AUTH
    // LOGIN" finds nothing.
    std::string want = upperTrimmed(keyword);
    return std::find(m_extensions.begin(), m_extensions.end(), want) != m_extensions.end();
}

bool SmtpConnImpl::isConnected()
{
    // Once startTls has succeeded, the session lives in m_channel and the plain socket no longer
    // tells its state.
    return m_tls ? m_channel.isConnected() : m_socket.isConnected();
}

// Looks at the first three characters only: "250-SIZE" gives 250, while "25" and "2x0" give -1.
// What follows the code is left to readReplyLines to judge.
int SmtpConnImpl::replyCode(const char* line, u32 n)
{
    if (!line || n < 3) return -1;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

// ---- Sending

bool SmtpConnImpl::sendBytes(const u8* data, u32 n, LogBase& log, ProgressMonitor* monitor)
{
    // This is the one place where sending divides between TLS and plain. It does not touch the
    // transcript, which is why the login lines call it directly instead of going through sendRaw.
    if (m_tls) return m_channel.sendBytes(data, n, log, monitor);
    return m_socket.sendBytes(data, n, log, monitor);
}

// A block above the limit is cut to its first kTranscriptBlockLimit bytes and marked with "...",
// so a large message does not fill the transcript.
void SmtpConnImpl::recordSent(const u8* data, u32 n)
{
    if (data && n) {
        m_transcript.appendN(reinterpret_cast<const char*>(data),
                             std::min(n, kTranscriptBlockLimit));
        if (n > kTranscriptBlockLimit) m_transcript.append("\n...\n");
    }
}

bool SmtpConnImpl::sendRaw(const u8* data, u32 n, LogBase& log, ProgressMonitor* monitor)
{
    // Recorded before sending, so the transcript also shows data whose sending failed.
    recordSent(data, n);
    return sendBytes(data, n, log, monitor);
}

// sent separates two kinds of failure. False means the command was refused here or could not be
// sent; true together with a false result means it went out but the expected reply did not come.
// authSspi uses this to decide whether another login method may be tried.
bool SmtpConnImpl::sendCommand(const char* text, int expected, LogBase& log,
                               ProgressMonitor* monitor, bool& sent)
{
    sent = false;
    size_t n = text ? std::strlen(text) : 0;
    // The test for n < 2 comes first because it keeps text[n - 2] inside the string; a null text
    // has length 0 and fails here as well.
    if (n < 2 || text[n - 2] != '\r' || text[n - 1] != '\n') {
        log.logError("An SMTP command must be one line ending in CRLF.");
        return false;
    }
    // The loop stops short of the closing CRLF. A break further in would split the line: "MAIL
    // FROM:<a>\r\nDATA\r\n" would reach the server as two commands, and the replies would no
    // longer match the commands sent.
    for (size_t i = 0; i + 2 < n; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            log.logError("Refusing to send an SMTP command with a line break inside it: a value "
                         "holds CR or LF.");
            return false;
        }
    }
    if (n > kMaxCommandLength) {
        log.logError("Refusing to send an SMTP command longer than 1999 characters.");
        log.logDataLong("commandLength", static_cast<s32>(std::min<size_t>(n, 0x7fffffff)));
        return false;
    }
    if (!sendRaw(reinterpret_cast<const u8*>(text), static_cast<u32>(n), log, monitor))
        return false;
    sent = true;
    if (monitor && !m_tls) m_socket.waitForData(3000, log, monitor, 1000, 15000);
    return readReply(expected, log, monitor);
}

// ---- Reading

bool SmtpConnImpl::readLine(StringBuffer& out, LogBase& log, ProgressMonitor* monitor)
{
    // On a failure out holds what arrived of the line; the reply is incomplete all the same.
    const bool ok = m_reader.readLine(out, log, monitor);
    // Recorded even after a failure, so the transcript shows how far the server got. During a
    // login FlagOff switches this off.
    if (m_recordReads) m_transcript.appendSb(out);
    return ok;
}

// A line whose fourth character is '-' continues the reply: "250-SIZE" goes on, "250 HELP" ends
// it. Success guarantees at least one line, which lets callers use lines.back() unchecked. On
// failure lines keeps what was read before it, and some callers still show that. logShortLine
// decides whether a line without a proper code is logged here.
bool SmtpConnImpl::readReplyLines(std::vector<std::string>& lines, bool logShortLine,
                                  LogBase& log, ProgressMonitor* monitor)
{
    lines.clear();
    StringBuffer line;
    // The bound stops a server that keeps sending continuation lines from holding the caller and
    // growing the list without end.
    for (int count = 0; count < kMaxReplyLines; ++count) {
        if (!readLine(line, log, monitor)) return false;
        lines.emplace_back(line.getString(), line.getSize());
        const std::string& s = lines.back();
        if (s.size() < 4 || replyCode(s.data(), static_cast<u32>(s.size())) < 0) {
            // "250\r\n" is a complete final line; anything else without a code ends the reply
            // as a mismatch.
            std::string t = trimmed(s);
            // A bare code ends the reply only if it stands alone or repeats the first line's code:
            // after "250-A", a "250" completes the reply and a "251" fails it.
            if (t.size() == 3 && replyCode(t.data(), 3) >= 0 &&
                (lines.size() == 1 || replyCode(t.data(), 3) == replyCode(lines.front().data(), 3)))
                return true;
            if (logShortLine) log.logError(t.c_str());
            return false;
        }
        // Every line of one reply carries the same code (RFC 5321); a reply that changes its
        // code midway is not a reply to trust.
        if (lines.size() > 1 &&
            replyCode(s.data(), 3) != replyCode(lines.front().data(), 3)) {
            log.logError("The server's reply changes its reply code from one line to the next.");
            return false;
        }
        // The line has at least four characters by now, so s[3] exists. Anything but '-' ends the
        // reply, including the CR of "250\r\n".
        if (s[3] != '-') return true;
    }
    log.logError("The server's reply has more than 1000 lines.");
    return false;
}

// Hands the last line to the caller, even from an incomplete reply, and does not log a wrong code.
// It suits callers that need the text, such as the challenge in authCramMd5, or that react to the
// code themselves, as startTls does to 503. An m_lastStatus of 0 afterwards means that no complete
// reply arrived.
bool SmtpConnImpl::readReplyCode(int expected, StringBuffer& line, LogBase& log,
                                 ProgressMonitor* monitor)
{
    m_lastStatus = 0;
    line.clear();
    std::vector<std::string> lines;
    bool complete = readReplyLines(lines, false, log, monitor);
    if (!lines.empty()) line.appendN(lines.back().data(), static_cast<u32>(lines.back().size()));
    if (!complete) return false;
    m_lastStatus = replyCode(line.getString(), line.getSize());
    return m_lastStatus == expected;
}

// For callers that need only yes or no: unlike readReplyCode, it logs the server's last line when
// the code is not the expected one.
bool SmtpConnImpl::readReply(int expected, LogBase& log, ProgressMonitor* monitor)
{
    m_lastStatus = 0;
    std::vector<std::string> lines;
    if (!readReplyLines(lines, true, log, monitor)) return false;
    return lastLineHasCode(expected, lines.back(), log);
}

// Works as readReply does, but also looks for a DSN line, since a reply to HELO does not go
// through examineEhloLine.
bool SmtpConnImpl::readHeloReply(int expected, LogBase& log, ProgressMonitor* monitor)
{
    m_lastStatus = 0;
    std::vector<std::string> lines;
    if (!readReplyLines(lines, true, log, monitor)) return false;
    for (const std::string& l : lines)
        if (ehloKeyword(l) == "DSN") m_dsnCapable = true;
    return lastLineHasCode(expected, lines.back(), log);
}

bool SmtpConnImpl::lastLineHasCode(int expected, const std::string& last, LogBase& log)
{
    // The last line can speak for the whole reply because readReplyLines has already refused one
    // whose code changes.
    m_lastStatus = replyCode(last.data(), static_cast<u32>(last.size()));
    if (m_lastStatus == expected) return true;
    log.logError(trimmed(last).c_str());
    return false;
}

// Joins the lines as received, also when the reply is incomplete, so that SMTP_Connect can log a
// greeting before it judges it.
bool SmtpConnImpl::readMultiLineReply(int expected, StringBuffer& reply, LogBase& log,
                                      ProgressMonitor* monitor)
{
    m_lastStatus = 0;
    reply.clear();
    std::vector<std::string> lines;
    bool complete = readReplyLines(lines, false, log, monitor);
    for (const std::string& l : lines)
        reply.appendN(l.data(), static_cast<u32>(l.size()));
    if (!complete) return false;
    m_lastStatus = replyCode(lines.back().data(), static_cast<u32>(lines.back().size()));
    if (m_lastStatus != expected) {
        std::string all(reply.getString(), reply.getSize());
        log.logError(trimmed(all).c_str());
        return false;
    }
    return true;
}

// ---- Connecting

void SmtpConnImpl::localHostName(StringBuffer& out, LogBase& log)
{
    // A failed lookup is not reported, because the name has a fallback: whatever leaves out empty
    // ends as "localhost".
    out.clear();
    LogNull quiet;
    VarnockSocket::getHostName(out, quiet);
    (void)log;
    // Only a name a server can take in EHLO: letters, digits, '-', '.'.
    for (u32 i = 0; i < out.getSize(); ++i) {
        // One unsuitable character drops the whole name rather than being repaired: "my_pc" is
        // given up for its underscore, and "localhost" is sent instead. The check also keeps
        // blanks and line breaks out of the EHLO and HELO lines built from this name.
        char c = out.getString()[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
            out.clear();
            break;
        }
    }
    if (out.getSize() == 0) out.setString("localhost");
}

// Takes over a plain socket that the caller has already connected, and is refused once the session
// uses TLS. m_adopted makes the next SMTP_Connect skip its own connecting. The server's greeting
// must still be unread at that point, since SMTP_Connect waits for it.
bool SmtpConnImpl::adoptConnection(VarnockSocket& connected)
{
    if (m_tls || !connected.isConnected() || !m_socket.takeOver(connected)) return false;
    m_reader.discardPending();
    m_adopted = true;
    return true;
}

bool SmtpConnImpl::connectTransport(const char* host, int port, int connectTimeoutSec,
                                    int readTimeoutMs, const char* tlsFailure,
                                    const char* plainFailure, LogBase& log)
{
    // Bytes left over from an earlier connection would otherwise be read as the new server's
    // greeting.
    m_reader.discardPending();
    if (m_tls) {
        // A connect time-out of 0 or less leaves the channel's present setting alone.
        if (connectTimeoutSec > 0) m_channel.setConnectTimeout(static_cast<u32>(connectTimeoutSec));
        // The channel counts whole seconds, so 2500 ms becomes 2, and 500 ms becomes 1 instead of
        // 0. The exact milliseconds are set on the socket after the handshake.
        m_channel.setReadTimeout(static_cast<u32>(std::max(readTimeoutMs / 1000, 1)));
        m_channel.setPort(port);
        m_channel.setHostname(host);
        if (!m_channel.connect(log)) {
            log.logError(tlsFailure);
            return false;
        }
        // The handshake leaves the socket at its own time-out; replies wait as long as asked.
        m_channel.getSocket().setReadTimeoutMs(static_cast<u32>(readTimeoutMs));
        return true;
    }
    if (connectTimeoutSec > 0) m_socket.setConnectTimeoutSec(static_cast<u32>(connectTimeoutSec));
    m_socket.setReadTimeoutMs(static_cast<u32>(readTimeoutMs));
    bool hostNotFound = false;
    if (!m_socket.connect(host, port, log, hostNotFound)) {
        log.logError(plainFailure);
        return false;
    }
    return true;
}

// Belongs after the greeting and before the login. On success the caller has to say EHLO again,
// because the upgrade empties everything learned from the server so far. On failure m_tls stays
// false.
bool SmtpConnImpl::startTls(const char* host, int connectTimeoutSec, int readTimeoutMs,
                            LogBase& log)
{
    static const char kStartTls[] = "STARTTLS\r\n";
    StringBuffer line;
    // The length 10 is eight letters and CRLF; sizeof would count the closing NUL as well.
    if (!sendRaw(reinterpret_cast<const u8*>(kStartTls), 10, log, nullptr)) {
        log.logError("Failed to send STARTTLS");
        return false;
    }
    bool ok = readReplyCode(220, line, log, nullptr);
    // STARTTLS is first tried without an EHLO before it. A server that insists on one answers 503,
    // bad sequence of commands; it then gets its EHLO and a second STARTTLS. Any other refusal is
    // final.
    if (!ok && m_lastStatus == 503) {
        StringBuffer name;
        localHostName(name, log);
        bool sendFailed = false;
        if (!sayEhlo(name.getString(), sendFailed, log)) {
            if (!sendFailed) log.logError("Failed to get EHLO response (2)");
            return false;
        }
        if (!sendRaw(reinterpret_cast<const u8*>(kStartTls), 10, log, nullptr)) {
            log.logError("Failed to send STARTTLS (2)");
            return false;
        }
        if (!readReplyCode(220, line, log, nullptr)) {
            log.logError("Failed to receive STARTTLS response (2)");
            return false;
        }
    } else if (!ok) {
        // The server's line is logged only if there is one; it is empty when the connection broke
        // before a line arrived.
        log.logError("Failed to receive STARTTLS response");
        if (line.getSize()) log.logData("response", line.getString());
        return false;
    }
    if (connectTimeoutSec > 0) m_channel.setConnectTimeout(static_cast<u32>(connectTimeoutSec));
    m_channel.setReadTimeout(static_cast<u32>(std::max(readTimeoutMs / 1000, 1)));
    m_channel.setHostname(host);
    m_channel.setProtocol(4);
    // Whatever the server sent after its go-ahead came in the clear: it is dropped, never read
    // as if it had come over TLS.
    m_reader.discardPending();
    if (!m_channel.convertToTls(m_socket, log)) {
        log.logError("Failed to establish TLS connection.");
        return false;
    }
    m_channel.getSocket().setReadTimeoutMs(static_cast<u32>(readTimeoutMs));
    // Set only after the handshake has succeeded. From here on sendBytes, isConnected and the
    // cleartext check of the login go by it, so the reader has to be switched along with it;
    // otherwise commands and replies would use different transports.
    m_tls = true;
    m_reader.switchToTls(true);
    // What the server announced before the upgrade is forgotten; EHLO is said again.
    m_extensions.clear();
    // login chooses its method by these flags, and only an announcement made under TLS may steer
    // that choice.
    std::fill(std::begin(m_serverAuth), std::end(m_serverAuth), false);
    m_dsnCapable = false;
    return true;
}

void SmtpConnImpl::examineEhloLine(const std::string& line)
{
    std::string keyword = ehloKeyword(line);
    if (keyword.empty()) return;
    m_extensions.push_back(keyword);
    if (keyword == "DSN") {
        m_dsnCapable = true;
        return;
    }
    // For AUTH the mechanisms begin at index 9, after the code, the separator, the keyword and one
    // more separator: "250-AUTH LOGIN PLAIN" leaves "LOGIN PLAIN" and sets two flags. The std::min
    // below keeps the offset inside a line as short as "250-AUTH", which then announces nothing.
    if (keyword != "AUTH") return;
    // The mechanisms, each a whole word after the keyword.
    std::string rest = upperTrimmed(line.c_str() + std::min<size_t>(line.size(), 9));
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t end = rest.find_first_of(" \t", pos);
        if (end == std::string::npos) end = rest.size();
        std::string word = rest.substr(pos, end - pos);
        for (int m = 0; m < kAuthMethodCount; ++m)
            if (word == kMechanismNames[m]) m_serverAuth[m] = true;
        // Steps over one blank. Two blanks in a row give an empty word, which matches no mechanism
        // name; names not in the table are passed over in the same way.
        pos = end + 1;
    }
}

// sendFailed tells a link that no longer takes data from a server that does not accept EHLO. Only
// the second case is worth a HELO, and SMTP_Connect decides by this flag.
bool SmtpConnImpl::sayEhlo(const char* hostName, bool& sendFailed, LogBase& log)
{
    sendFailed = false;
    std::string command = std::string("EHLO ") + hostName + "\r\n";
    if (!sendBytes(reinterpret_cast<const u8*>(command.data()), static_cast<u32>(command.size()),
                   log, nullptr)) {
        log.logError("Failed to send Hello (EHLO)");
        log.logData("hostname", hostName);
        sendFailed = true;
        return false;
    }
    m_lastStatus = 0;
    std::vector<std::string> lines;
    if (!readReplyLines(lines, false, log, nullptr)) return false;
    for (const std::string& l : lines)
        if (replyCode(l.data(), static_cast<u32>(l.size())) != 250) {
            // A refusal such as "502 not implemented" ends here: its code is kept in m_lastStatus
            // and its text is logged.
            m_lastStatus = replyCode(lines.back().data(), static_cast<u32>(lines.back().size()));
            log.logError(trimmed(lines.back()).c_str());
            return false;
        }
    m_lastStatus = 250;
    // Emptied only after the new answer has been accepted, so a refused EHLO leaves the earlier
    // list standing.
    m_extensions.clear();
    // The first line is the greeting of the server's name, the rest its extensions.
    for (size_t i = 1; i < lines.size(); ++i)
        examineEhloLine(lines[i]);
    return true;
}

// Base64 is an encoding and hides nothing, so AUTH LOGIN and AUTH PLAIN show the password to
// whoever can read the connection. They are therefore allowed only under TLS or when
// m_allowPlaintextLogin has been set.
bool SmtpConnImpl::mayUseCleartextMechanism(const char* name, LogBase& log) const
{
    if (m_tls || m_allowPlaintextLogin) return true;
    std::string text = std::string("Refusing to send the password with AUTH ") + name +
                       " over a connection that is not encrypted: use STARTTLS or SSL/TLS, or "
                       "allow plaintext logins explicitly.";
    log.logError(text.c_str());
    return false;
}

// Copies the announced methods into use, narrows them by authMethod, and tries the first that
// remains in the order NTLM, CRAM-MD5, LOGIN, PLAIN, MSN. A server that offers "PLAIN LOGIN
// CRAM-MD5" thus gets CRAM-MD5. A failed method is not followed by the next in that order; only
// NTLM and MSN can fall back, and then to LOGIN alone.
bool SmtpConnImpl::login(const char* user, const char* password, const char* domain,
                         const char* authMethod, LogBase& log)
{
    const bool haveCredentials = user && *user && password && *password;
    // A missing user name or password counts as "NONE", whatever method was asked for, and the
    // session goes on without a login.
    std::string forced = haveCredentials ? upperTrimmed(authMethod) : std::string("NONE");
    bool use[kAuthMethodCount];
    std::copy(std::begin(m_serverAuth), std::end(m_serverAuth), use);
    int forcedIndex = -1;
    if (forced == "NONE") {
        std::fill(std::begin(use), std::end(use), false);
    } else if (!forced.empty()) {
        for (int m = 0; m < kAuthMethodCount; ++m)
            if (forced == kMechanismNames[m]) forcedIndex = m;
        // The spelling with an underscore, which the log also uses for this method, is accepted
        // beside the announced "CRAM-MD5".
        if (forced == "CRAM_MD5") forcedIndex = kAuthCramMd5;
        // Only these five can be forced. Any other name leaves the announced set as it was, and
        // the fixed order below decides.
        if (forcedIndex == kAuthLogin || forcedIndex == kAuthPlain ||
            forcedIndex == kAuthCramMd5 || forcedIndex == kAuthNtlm || forcedIndex == kAuthMsn) {
            if (!m_serverAuth[forcedIndex]) {
                std::string text = std::string("The server does not offer the login method ") +
                                   kMechanismNames[forcedIndex] +
                                   "; a method the server did not announce is not tried.";
                log.logError(text.c_str());
                log.logData("login_method", kMechanismNames[forcedIndex]);
                return false;
            }
            std::fill(std::begin(use), std::end(use), false);
            use[forcedIndex] = true;
        }
    }
    if (!haveCredentials) std::fill(std::begin(use), std::end(use), false);

    // Needs three things: the server announced LOGIN, the password may travel over this
    // connection, and the caller did not force a method. A caller who asked for NTLM must not have
    // the password sent by LOGIN instead.
    auto loginFallback = [&](const char* failedText) {
        if (m_serverAuth[kAuthLogin] && (m_tls || m_allowPlaintextLogin) && forcedIndex < 0) {
            log.logData("alt_login_method", "LOGIN");
            if (authLogin(user, password, log)) return true;
            log.logInfo("Failed to login using LOGIN method");
            return false;
        }
        log.logInfo(failedText);
        return false;
    };

    // NTLM and MSN run a security package, which may ask for another method: then LOGIN.
    using PackageAuth =
        bool (SmtpConnImpl::*)(const char*, const char*, const char*, LogBase&, bool&);
    // The member pointer lets NTLM and MSN share one course. tryAlternative comes back true when
    // the package is not available or when its AUTH command went out but the login still failed.
    auto tryPackage = [&](const char* name, PackageAuth auth, const char* failedText) {
        log.logData("login_method", name);
        bool tryAlternative = false;
        if ((this->*auth)(domain, user, password, log, tryAlternative)) return true;
        if (tryAlternative) return loginFallback(failedText);
        log.logInfo(failedText);
        return false;
    };
    // LOGIN and PLAIN send the password itself.
    using CleartextAuth = bool (SmtpConnImpl::*)(const char*, const char*, LogBase&);
    auto tryCleartext = [&](const char* name, CleartextAuth auth, const char* failedText) {
        log.logData("login_method", name);
        // Checked before the method runs, so that a refusal sends nothing to the server, not even
        // the AUTH command.
        if (!mayUseCleartextMechanism(name, log)) return false;
        if ((this->*auth)(user, password, log)) return true;
        log.logInfo(failedText);
        return false;
    };

    if (use[kAuthNtlm])
        return tryPackage("NTLM", &SmtpConnImpl::authNtlm, "Failed to login using NTLM method");
    if (use[kAuthCramMd5]) {
        log.logData("login_method", "CRAM_MD5");
        if (authCramMd5(user, password, log)) return true;
        log.logInfo("Failed to login using CRAM-MD5 method");
        return false;
    }
    if (use[kAuthLogin])
        return tryCleartext("LOGIN", &SmtpConnImpl::authLogin,
                            "Failed to login using LOGIN method");
    if (use[kAuthPlain])
        return tryCleartext("PLAIN", &SmtpConnImpl::authPlain,
                            "Failed to login using PLAIN method");
    if (use[kAuthMsn])
        return tryPackage("MSN", &SmtpConnImpl::authMsn, "Failed to login using MSN method");
    if (use[kAuthDigestMd5]) {
        log.logData("login_method", "DIGEST-MD5");
        log.logError("DIGEST-MD5 login method not supported");
    } else if (use[kAuthGssapi]) {
        log.logData("login_method", "GSSAPI");
        log.logError("GSSAPI login method not supported");
    } else if (use[kAuthKerberosV4]) {
        log.logData("login_method", "Kerberos-V4");
        log.logError("Kerberos v4 login method not supported");
    } else if (use[kAuthAnonymous]) {
        log.logData("login_method", "anonymous");
        log.logError("Anonymous login method not supported");
    } else {
        log.logData("login_method", "NONE or already authenticated");
    }
    return true;
}

// Returns true once the session stands, logged in or deliberately without a login. A failure after
// connecting does not close the connection here; closeConnection does that. A readTimeoutMs of 0
// or less selects the default.
bool SmtpConnImpl::SMTP_Connect(const char* host, int port, const char* user,
                                const char* password, const char* domain, const char* authMethod,
                                int connectTimeoutSec, int readTimeoutMs, LogBase& log)
{
    ContextScope context(log, "SMTP_Connect");
    m_lastStatus = 0;
    if (readTimeoutMs <= 0) readTimeoutMs = static_cast<int>(kDefaultReadTimeoutMs);
    // One credential without the other counts as neither. Both are set to null, so that the login
    // and the HELO branch further down see the same state.
    if (!user || !*user || !password || !*password) {
        user = nullptr;
        password = nullptr;
        authMethod = "NONE";
    }
    if (!host || !*host) {
        log.logError("No hostname");
        return false;
    }
    // The host name can end up in a HELO line further down, where a line break would begin a new
    // command.
    if (hasLineBreakOrNul(host) || hasLineBreakOrNul(domain)) {
        log.logError("The host name or domain holds a line break.");
        return false;
    }
    logServer(log, "Connecting to", host, port);
    if (domain && *domain) log.logData("domain", domain);
    log.logData("smtp_user", user ? user : "NULL");
    if (authMethod && *authMethod) log.logData("trying_auth_method", authMethod);

    if (m_adopted) {
        // An adopted socket serves one call; the next SMTP_Connect opens a connection of its own.
        // Only the read time-out remains to be set, as the connecting is already done.
        m_adopted = false;
        m_socket.setReadTimeoutMs(static_cast<u32>(readTimeoutMs));
    } else if (!connectTransport(host, port, connectTimeoutSec, readTimeoutMs,
                                 "Failed to connect to secure SMTP (1)", "Failed to connect (1)",
                                 log)) {
        return false;
    }

    StringBuffer greeting;
    bool greeted = readMultiLineReply(220, greeting, log, nullptr);
    // Logged before the result is tested, so the words of a server that refuses with another code
    // are in the log as well.
    log.logData("InitialResponse", greeting.getString());
    if (!greeted) {
        logNoGreeting(log);
        return false;
    }

    // Skipped if the channel has been TLS from the start. It has to come before the EHLO below,
    // whose answer decides the login.
    if (m_startTls && !m_tls && !startTls(host, connectTimeoutSec, readTimeoutMs, log))
        return false;

    char text[400];
    StringBuffer name;
    localHostName(name, log);
    bool sendFailed = false;
    if (sayEhlo(name.getString(), sendFailed, log)) {
        if (!login(user, password, domain, authMethod, log)) return false;
        std::snprintf(text, sizeof text, "CONNECTED to ESMTP server %.300s:%d", host, port);
        log.logInfo(text);
        return true;
    }
    // HELO makes sense only over a working connection: not if EHLO could not be sent, nor if the
    // server hung up after it.
    if (sendFailed) return false;
    if (!isConnected()) return false;

    // HELO, for servers that do not speak ESMTP.
    log.logError("EHLO failed, sending HELO...");
    auto sendHelo = [&](const char* helloName) {
        const std::string helo = std::string("HELO ") + helloName + "\r\n";
        if (sendRaw(reinterpret_cast<const u8*>(helo.data()), static_cast<u32>(helo.size()), log,
                    nullptr))
            return true;
        log.logError("Failed to send Hello");
        return false;
    };
    if (!sendHelo(name.getString())) return false;
    StringBuffer heloReply;
    if (!readReplyCode(250, heloReply, log, nullptr)) {
        log.logError("Failed to get response to Hello (HELO)");
        // The second try uses the server's own host name, for a server that did not accept the
        // local one. A second refusal ends the attempt.
        if (!sendHelo(host)) return false;
        if (!readHeloReply(250, log, nullptr)) {
            log.logError("Failed to get response to 2nd-try Hello (HELO)");
            return false;
        }
    }
    log.logData("HeloResponse", heloReply.getString());
    // A server that speaks only HELO announces no login method, and none is tried.
    if (user && password) {
        log.logData("login_method", "NONE");
        log.logInfo("The server announced no login method (HELO); continuing without logging in.");
    } else {
        log.logData("login_method", "NONE");
    }
    std::snprintf(text, sizeof text, "CONNECTED to SMTP server %.300s:%d", host, port);
    log.logInfo(text);
    return true;
}

// Connects and says EHLO just to learn what the server offers; there is no STARTTLS and no login.
// The connection stays open, and hasExtension can be asked afterwards.
bool SmtpConnImpl::SMTP_Hello(const char* host, int port, int connectTimeoutSec,
                              int readTimeoutMs, LogBase& log)
{
    ContextScope context(log, "SMTP_Hello");
    m_dsnCapable = false;
    m_lastStatus = 0;
    if (readTimeoutMs <= 0) readTimeoutMs = static_cast<int>(kDefaultReadTimeoutMs);
    if (!host || !*host) {
        log.logError("No hostname");
        return false;
    }
    logServer(log, "Connecting to", host, port);
    if (!connectTransport(host, port, connectTimeoutSec, readTimeoutMs,
                          "Failed to connect to secure SMTP (1)", "Failed to connect (1A)", log))
        return false;
    if (!readReply(220, log, nullptr)) {
        logNoGreeting(log);
        return false;
    }
    StringBuffer name;
    localHostName(name, log);
    bool sendFailed = false;
    bool ok = sayEhlo(name.getString(), sendFailed, log);
    // One keyword to a line, so a server with SIZE and DSN is logged as "SIZE\nDSN\n".
    std::string collected;
    for (const std::string& e : m_extensions)
        collected += e + "\n";
    log.logData("HelloResponse", collected.c_str());
    return ok;
}

// Reachable means that a 220 greeting arrived, not merely that the connection was accepted. The
// read time-out is a fixed 10000 ms here, and the connection is left open afterwards.
bool SmtpConnImpl::checkConnectivity(const char* host, int port, int connectTimeoutSec,
                                     LogBase& log)
{
    if (!host || !*host) {
        log.logError("No hostname");
        return false;
    }
    logServer(log, "Checking connectivity to", host, port);
    if (!connectTransport(host, port, connectTimeoutSec, 10000,
                          "Failed to connect to secure SMTP (2)", "Failed to connect (2)", log))
        return false;
    if (!readReply(220, log, nullptr)) {
        logNoGreeting(log);
        return false;
    }
    char text[400];
    std::snprintf(text, sizeof text, "ESMTP server %.300s:%d is reachable", host, port);
    log.logInfo(text);
    return true;
}

// Ends the SMTP dialogue but does not close the transport, which is left to closeConnection. The
// answer is read and a wrong one logged, but the caller learns nothing of it. The length 6 is
// "QUIT" and CRLF without the closing NUL.
void SmtpConnImpl::quit(LogBase& log)
{
    if (!isConnected()) return;
    static const char kQuit[] = "QUIT\r\n";
    if (sendRaw(reinterpret_cast<const u8*>(kQuit), 6, log, nullptr)) readReply(221, log, nullptr);
}

// Sends no QUIT; call quit first for an orderly end. Discarding the reader's pending bytes keeps
// them out of a later session.
void SmtpConnImpl::closeConnection()
{
    m_lastStatus = 0;
    m_reader.discardPending();
    if (m_tls) {
        LogNull quiet;
        m_channel.shutdown(quiet);
    } else {
        m_socket.close();
    }
}

// ---- Logins

void SmtpConnImpl::logTranscript(LogBase& log)
{
    log.logInfo(m_transcript.getString());
}

bool SmtpConnImpl::sendAuthLine(const StringBuffer& base64, const char* failure, LogBase& log)
{
    StringBuffer line;
    line.appendSb(base64);
    line.append("\r\n");
    // Uses sendBytes, not sendRaw, because the line may carry a password and must not enter the
    // transcript. The copy made here is wiped whether or not the sending worked; the caller's
    // base64 stays the caller's to wipe.
    bool ok = sendBytes(reinterpret_cast<const u8*>(line.getString()), line.getSize(), log,
                        nullptr);
    wipe(line);
    if (!ok) log.logError(failure);
    return ok;
}

// readReply has already logged a wrong answer from the server; this adds the step that failed and
// then the transcript. checkLogin adds the hint about the credentials.
bool SmtpConnImpl::readAuthReply(int expected, const char* failure, bool checkLogin, LogBase& log)
{
    if (readReply(expected, log, nullptr)) return true;
    log.logError(failure);
    if (checkLogin)
        log.logError("Check your username/password or your SMTP server's auth settings");
    logTranscript(log);
    return false;
}

// Three exchanges: the command and the user name are each answered by 334, the password by 235.
// Only the codes are checked; the prompts in the 334 lines are not decoded.
bool SmtpConnImpl::authLogin(const char* user, const char* password, LogBase& log)
{
    if (!credentialsGiven(user, password, log)) return false;
    // Keeps the server's replies out of the transcript until the function returns, on whichever
    // path.
    FlagOff quietReads(m_recordReads);
    bool sent = false;
    if (!sendCommand("AUTH LOGIN\r\n", 334, log, nullptr, sent)) {
        log.logError("Failed to send AUTH LOGIN");
        logTranscript(log);
        return false;
    }
    StringBuffer encoded;
    base64OneLine(user, static_cast<u32>(std::strlen(user)), encoded);
    if (!sendAuthLine(encoded, "Failed to send login name", log)) return false;
    if (!readAuthReply(334, "Failed to get response to login name", true, log)) return false;
    encoded.clear();
    base64OneLine(password, static_cast<u32>(std::strlen(password)), encoded);
    bool ok = sendAuthLine(encoded, "Failed to send login password", log);
    // Wiped before the result is tested, so a failed send does not leave the encoded password
    // behind either.
    wipe(encoded);
    if (!ok) return false;
    return readAuthReply(235, "Failed to get response to login password", false, log);
}

// The password is not sent: the answer is computed from it and from the server's challenge, which
// is why login lets this method run without TLS.
bool SmtpConnImpl::authCramMd5(const char* user, const char* password, LogBase& log)
{
    if (!credentialsGiven(user, password, log)) return false;
    FlagOff quietReads(m_recordReads);
    static const char kCommand[] = "AUTH CRAM-MD5\r\n";
    if (!sendRaw(reinterpret_cast<const u8*>(kCommand), sizeof kCommand - 1, log, nullptr))
        return false;
    StringBuffer line;
    // readReplyCode is used because the line itself is needed: the text after its 334 is the
    // challenge.
    if (!readReplyCode(334, line, log, nullptr)) {
        if (line.getSize()) log.logError(line.getString());
        return false;
    }
    DataBuffer challenge;
    decodeChallenge(std::string(line.getString(), line.getSize()), challenge);
    StringBuffer u, p, response, encoded;
    u.setString(user);
    p.setString(password);
    CramMD5::computeResponse(u, p, challenge, response);
    wipe(p);
    base64OneLine(response.getString(), response.getSize(), encoded);
    if (!sendAuthLine(encoded, "Failed to send CRAM-MD5 response", log)) return false;
    return readAuthReply(235, "Failed to get CRAM-MD5 response", true, log);
}

bool SmtpConnImpl::authPlain(const char* user, const char* password, LogBase& log)
{
    if (!credentialsGiven(user, password, log)) return false;
    FlagOff quietReads(m_recordReads);
    // authzid NUL authcid NUL password (RFC 4616), the user name as both identities.
    StringBuffer message;
    // User "ann" with password "pw" gives the ten bytes "ann", NUL, "ann", NUL, "pw". The encoding
    // below has to take its length from getSize, since strlen would stop at the first NUL.
    message.append(user);
    message.appendChar('\0');
    message.append(user);
    message.appendChar('\0');
    message.append(password);
    StringBuffer line;
    line.append("AUTH PLAIN ");
    base64OneLine(message.getString(), message.getSize(), line);
    wipe(message);
    line.append("\r\n");
    // The credentials travel in the same line as the command, so there is a single exchange and
    // 235 is expected at once. The raw message and the encoded line are both wiped before the
    // reply is read.
    bool sent = sendBytes(reinterpret_cast<const u8*>(line.getString()), line.getSize(), log,
                          nullptr);
    wipe(line);
    if (!sent || !readReply(235, log, nullptr)) {
        logTranscript(log);
        return false;
    }
    return true;
}

// The package name serves both to find the security package and as the AUTH keyword. The token
// exchange runs through this object's exchangePackage and sendFinal, which authenticate is given
// by way of setPackageExchange.
bool SmtpConnImpl::authSspi(const char* package, const char* domain, const char* user,
                            const char* password, LogBase& log, bool& tryAlternative)
{
    tryAlternative = false;
    if (!user || !password) return false;
    VarnockSSPI sspi;
    int index = sspi.findPackage(package);
    if (index < 0) {
        // Without the package nothing has been sent yet, so the server is still free to take
        // another AUTH command.
        tryAlternative = true;
        return false;
    }
    FlagOff quietReads(m_recordReads);
    std::string command = std::string("AUTH ") + package + "\r\n";
    bool sent = false;
    bool ok = sendCommand(command.c_str(), 334, log, nullptr, sent);
    // Once the command went out, another method may be tried, whether the refusal comes now or
    // during the exchange. If the sending itself failed, LOGIN would fail over the same link.
    tryAlternative = sent;
    if (!ok) {
        log.logError((std::string("Failed to send AUTH ") + package).c_str());
        logTranscript(log);
        return false;
    }
    sspi.setPackageExchange(this);
    if (!sspi.authenticate(index, domain && *domain ? domain : nullptr, user, password, &log)) {
        log.logError((std::string(package) + " authentication failed").c_str());
        return false;
    }
    return true;
}

bool SmtpConnImpl::authNtlm(const char* domain, const char* user, const char* password,
                            LogBase& log, bool& tryAlternative)
{
    return authSspi("NTLM", domain, user, password, log, tryAlternative);
}

bool SmtpConnImpl::authMsn(const char* domain, const char* user, const char* password,
                           LogBase& log, bool& tryAlternative)
{
    return authSspi("MSN", domain, user, password, log, tryAlternative);
}

// One round in the middle of a package login: the token goes out in Base64 and the server's 334
// line brings the next challenge. Its decoded bytes are appended to challenge, not put in place of
// what it holds. A null log is replaced by one that discards.
bool SmtpConnImpl::exchangePackage(DataBuffer& challenge, const DataBuffer& token, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    StringBuffer encoded;
    base64OneLine(token.getData2(), token.getSize(), encoded);
    if (!sendAuthLine(encoded, "exchangePackage: failed to send package on socket", l))
        return false;
    StringBuffer line;
    if (!readReplyCode(334, line, l, nullptr)) {
        l.logError("exchangePackage: failed to get success response");
        return false;
    }
    decodeChallenge(std::string(line.getString(), line.getSize()), challenge);
    return true;
}

// Sends the last token, which the server answers with 235 instead of another 334. On any other
// answer the server's line is logged with the denial, and it is empty if no line arrived.
bool SmtpConnImpl::sendFinal(const DataBuffer& token, LogBase* log)
{
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    StringBuffer encoded;
    base64OneLine(token.getData2(), token.getSize(), encoded);
    if (!sendAuthLine(encoded, "sendFinal: failed to send package on socket", l)) return false;
    StringBuffer line;
    if (readReplyCode(235, line, l, nullptr)) return true;
    line.trimWhitespace();
    l.logData("response", line.getString());
    l.logError("Logon denied.  Check username, password, and domain");
    return false;
}

} // namespace varnock
