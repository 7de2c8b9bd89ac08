// The mail transfer of an SMTP session: envelopes, recipients, DATA with the dot-stuffed text,
// distribution lists in batches, ready MIME text, and the sent-mail log.
#include <varnock/mail/SmtpConnImpl.h>

#include <varnock/email/DistributionList.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mime/Rfc822Address.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace varnock {

namespace {

constexpr int kBatchSize = 100;
constexpr u32 kProgressStep = 50;
// The message text is stuffed and sent in pieces of this size, so that a big message needs no
// second copy of itself and goes out while the rest is still being stuffed.
constexpr u32 kDataPiece = 65536;

class ContextScope {
public:
    ContextScope(LogBase& log, const char* name) : m_log(log) { m_log.enterContext(name, true); }
    ~ContextScope() { leave(); }
    void leave()
    {
        if (m_entered) m_log.leaveContext();
        m_entered = false;
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    LogBase& m_log;
    bool m_entered = true;
};

bool aborted(ProgressMonitor* monitor)
{
    return monitor && monitor->isAborted();
}

// Progress for a step; true when the application asked to stop.
bool step(ProgressMonitor* monitor)
{
    if (!monitor) return false;
    bool abort = false;
    monitor->consumeProgress(kProgressStep, &abort);
    return abort || monitor->isAborted();
}

// RFC 3461 xtext: printable ASCII except '+' and '=' as itself, everything else as "+XX".
std::string xtext(const StringBuffer& value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (u32 i = 0; i < value.getSize(); ++i) {
        const u8 c = static_cast<u8>(value.getString()[i]);
        if (c >= 33 && c <= 126 && c != '+' && c != '=') {
            out += static_cast<char>(c);
        } else {
            out += '+';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A DSN keyword list (NOTIFY, RET): letters and commas only, so no other parameter can ride along.
bool isKeywordList(const StringBuffer& value)
{
    for (u32 i = 0; i < value.getSize(); ++i) {
        const char c = value.getString()[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ',')) return false;
    }
    return true;
}

// An address that can stand between "<" and ">" of a command: no line break, NUL or angle
// bracket that would end the command or the path early.
bool isSafePath(const std::string& address)
{
    for (char c : address)
        if (c == '\r' || c == '\n' || c == '\0' || c == '<' || c == '>') return false;
    return true;
}

// Dot-stuffing, in pieces: line ends become CR LF (a bare CR or LF could end a line, or the data,
// early on some servers), and a "." that starts a line, the first line included, is doubled.
// Appends the stuffed form of text from pos on until out holds at least limit bytes or the text
// ends (a long line may be cut between pieces; a CR LF pair never is); pos moves past what was
// taken. False when out cannot grow.
// Finds line breaks (CR or LF) from left to right with memchr, remembering the next CR and the
// next LF so that each stretch of text is searched about once for each.
class LineBreaks {
public:
    LineBreaks(const char* text, u32 n) : m_text(text), m_n(n) {}
    // The first CR or LF at or after from (which never moves back), or n.
    u32 next(u32 from)
    {
        if (!m_searched || m_cr < from) m_cr = find('\r', from);
        if (!m_searched || m_lf < from) m_lf = find('\n', from);
        m_searched = true;
        return std::min(m_cr, m_lf);
    }

private:
    u32 find(char c, u32 from) const
    {
        if (from >= m_n) return m_n;
        const void* hit = std::memchr(m_text + from, c, m_n - from);
        return hit ? static_cast<u32>(static_cast<const char*>(hit) - m_text) : m_n;
    }
    const char* m_text;
    u32 m_n;
    u32 m_cr = 0;
    u32 m_lf = 0;
    bool m_searched = false;
};

bool stuffPiece(const char* text, u32 n, u32& pos, StringBuffer& out, u32 limit)
{
    LineBreaks breaks(text, n);
    u32 i = pos;
    while (i < n && out.getSize() < limit) {
        const bool lineStart = i == 0 || text[i - 1] == '\r' || text[i - 1] == '\n';
        if (lineStart && text[i] == '.' && !out.appendChar('.')) return false;
        // At least one byte of the line goes in: a piece must not end between a doubled dot
        // and the dot it doubles (the next piece would double it again).
        const u32 room = std::max<u32>(limit - out.getSize(), 1);
        const u32 stop = n - i > room ? i + room : n;
        const u32 end = std::min(breaks.next(i), stop);
        if (end > i && !out.appendN(text + i, static_cast<int>(end - i))) {
            pos = i;
            return false;
        }
        i = end;
        if (i == n || (text[i] != '\r' && text[i] != '\n')) continue;
        if (!out.appendN("\r\n", 2)) {
            pos = i;
            return false;
        }
        i += text[i] == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
    }
    pos = i;
    return true;
}

// The length of the stuffed text, without making it.
u64 stuffedLength(const char* text, u32 n)
{
    u64 length = n;
    LineBreaks breaks(text, n);
    u32 i = 0;
    while (i < n) {
        // i starts a line.
        if (text[i] == '.') ++length;
        i = breaks.next(i);
        if (i == n) break;
        // A bare CR or LF becomes a pair.
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
            i += 2;
        else {
            ++length;
            ++i;
        }
    }
    return length;
}

// Whether the text holds a byte outside 7-bit ASCII.
bool hasEightBitBytes(const StringBuffer& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getString());
    for (u32 i = 0; i < text.getSize(); ++i)
        if (p[i] & 0x80) return true;
    return false;
}

} // namespace

bool SmtpConnImpl::dotStuff(const char* text, u32 n, StringBuffer& out)
{
    if (!out.reserve(n + n / 32 + 8)) return false;
    u32 pos = 0;
    return stuffPiece(text, n, pos, out, 0xffffffffu);
}

bool SmtpConnImpl::checkDsnSettings(LogBase& log) const
{
    if (!isKeywordList(m_dsnNotify) || !isKeywordList(m_dsnRet)) {
        log.logError("The DSN NOTIFY and RET settings may hold only letters and commas.");
        return false;
    }
    return true;
}

bool SmtpConnImpl::sendMailFrom(const std::string& sender, bool eightBit, LogBase& log,
                                ProgressMonitor* monitor)
{
    if (!isSafePath(sender)) {
        log.logError("Refusing the sender address: it holds a line break, NUL or angle bracket.");
        return false;
    }
    if (!checkDsnSettings(log)) return false;
    std::string command = "MAIL FROM:<" + sender + ">";
    // 8-bit text is declared as such to a server that takes it (RFC 6152).
    if (eightBit && hasExtension("8BITMIME")) command += " BODY=8BITMIME";
    if (m_dsnCapable) {
        if (m_dsnRet.getSize()) command += std::string(" RET=") + m_dsnRet.getString();
        if (m_dsnEnvid.getSize()) command += " ENVID=" + xtext(m_dsnEnvid);
    }
    command += "\r\n";
    bool sent = false;
    return sendCommand(command.c_str(), 250, log, monitor, sent);
}

bool SmtpConnImpl::sendRcptTo(const std::string& address, LogBase& log, ProgressMonitor* monitor)
{
    if (!isSafePath(address)) {
        log.logError("Refusing a recipient address: it holds a line break, NUL or angle bracket.");
        return false;
    }
    std::string command = "RCPT TO:<" + address + ">";
    if (m_dsnCapable && m_dsnNotify.getSize())
        command += std::string(" NOTIFY=") + m_dsnNotify.getString();
    command += "\r\n";
    bool sent = false;
    return sendCommand(command.c_str(), 250, log, monitor, sent);
}

bool SmtpConnImpl::resetEnvelope(LogBase& log)
{
    // The envelope was abandoned; RSET clears it so the next message can go out on this session.
    bool sent = false;
    return sendCommand("RSET\r\n", 250, log, nullptr, sent);
}

bool SmtpConnImpl::abortEnding(int& accepted, LogBase& log)
{
    log.logError("Mail sending aborted by application");
    accepted = 0;
    closeConnection();
    return false;
}

bool SmtpConnImpl::sendData(const char* text, u32 n, bool& fatal, int& accepted, LogBase& log,
                            ProgressMonitor* monitor, bool& wasAborted)
{
    wasAborted = false;
    // A step of the transfer that failed ends the session; one the application aborted is only
    // an abort.
    auto sessionLost = [&](const char* why) {
        log.logError(why);
        logTranscript(log);
        fatal = true;
        accepted = 0;
        return false;
    };
    auto stepFailed = [&](const char* why) {
        if (!aborted(monitor)) return sessionLost(why);
        wasAborted = true;
        return false;
    };
    bool sent = false;
    if (!sendCommand("DATA\r\n", 354, log, monitor, sent))
        return stepFailed("Failed when sending DATA command");
    if (step(monitor)) {
        wasAborted = true;
        return false;
    }
    log.logDataLong("email_size",
                    static_cast<s32>(std::min<u64>(stuffedLength(text, n), 0x7fffffff)));
    // The end-of-data line rides with the last piece (one write, and one read for the server,
    // fewer). The text ends in CR LF after stuffing whenever it is not empty; the end-of-data line
    // then adds no empty line to the message. The transcript records the first piece (which
    // keeps its first 2,500 bytes) and the end-of-data line, as if each had gone by sendRaw.
    const bool endsInCrLf = n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n');
    const char* end = endsInCrLf ? ".\r\n" : "\r\n.\r\n";
    const u32 endLength = endsInCrLf ? 3 : 5;
    StringBuffer piece;
    u32 pos = 0;
    bool first = true;
    do {
        piece.clear();
        bool ok = stuffPiece(text, n, pos, piece, kDataPiece);
        const bool bodyInPiece = piece.getSize() > 0;
        if (ok && first) recordSent(reinterpret_cast<const u8*>(piece.getString()), piece.getSize());
        first = false;
        const bool last = pos >= n;
        if (ok && last) {
            recordSent(reinterpret_cast<const u8*>(end), endLength);
            ok = piece.appendN(end, static_cast<int>(endLength));
        }
        if (!ok) log.logError("Out of memory for the message text.");
        ok = ok && sendBytes(reinterpret_cast<const u8*>(piece.getString()), piece.getSize(), log,
                             monitor);
        if (!ok || aborted(monitor))
            return stepFailed(bodyInPiece ? "Failed when sending email body"
                                          : "Failed when sending end-of-body");
    } while (pos < n);
    if (!readReply(250, log, monitor)) return sessionLost("Failed when sending end-of-body");
    return true;
}

void SmtpConnImpl::appendToSentLog(const char* logFile, const char* text, u32 n, LogBase& log)
{
    bool ok = false;
    int handle = OutputFile::openForAppend(logFile, &ok, &log);
    if (!ok) return;
    {
        OutputFile out(handle, true);
        static const char kBegin[] = "--BEGIN SENT VARNOCK EMAIL--\n";
        static const char kEnd[] = "\n--END SENT VARNOCK EMAIL--\n";
        // The record holds the text as it was sent: stuffed again, piece by piece.
        bool written = out.write(kBegin, 1, sizeof kBegin - 1) == sizeof kBegin - 1;
        StringBuffer piece;
        u32 pos = 0;
        while (written && pos < n) {
            piece.clear();
            written = stuffPiece(text, n, pos, piece, kDataPiece) &&
                      out.write(piece.getString(), 1, piece.getSize()) == piece.getSize();
        }
        written = written && out.write(kEnd, 1, sizeof kEnd - 1) == sizeof kEnd - 1;
        if (!written) log.logError("Failed to append the message to the sent-mail log.");
    }
    closeHandleIfValid(handle);
}

bool SmtpConnImpl::sendMessage(Email2* email, const StringBuffer* mime, const char* logFile,
                               LogBase& log, ProgressMonitor* monitor, int& accepted, int& tried,
                               bool& fatal, DistributionList* badAddresses)
{
    fatal = false;
    accepted = 0;
    tried = 0;
    if (aborted(monitor)) return abortEnding(accepted, log);
    if (!email) {
        log.logError("email argument to SmtpConnImpl is NULL");
        fatal = true;
        return false;
    }
    StringBuffer senderText, subject;
    email->getEnvelopeSender(senderText);
    email->getSubject(subject);
    const std::string sender(senderText.getString(), senderText.getSize());
    log.logData("subject", subject.getString());
    log.logData("from", sender.c_str());

    // The text is made before the envelope opens, so a message that cannot be rendered never
    // leaves an open transaction behind. Ready text is sent from where it lies, without a copy;
    // either is stuffed on the way out.
    StringBuffer rendered;
    if (!mime) email->renderMime(email, rendered, "VNX-", &log, 0, false);
    const StringBuffer& text = mime ? *mime : rendered;

    if (!sendMailFrom(sender, hasEightBitBytes(text), log, monitor)) {
        if (aborted(monitor)) return abortEnding(accepted, log);
        log.logError(("Failed when sending MAIL FROM:<" + sender + ">").c_str());
        logTranscript(log);
        fatal = true;
        return false;
    }
    if (step(monitor)) return abortEnding(accepted, log);

    std::vector<std::pair<std::string, int>> recipients; // address, 0 To / 1 Cc / 2 Bcc
    {
        StringBuffer a;
        for (int i = 0; i < email->getNumTo(); ++i) {
            a.clear();
            email->getToAddr(i, a);
            recipients.emplace_back(a.getString(), 0);
        }
        for (int i = 0; i < email->getNumCc(); ++i) {
            a.clear();
            email->getCcAddr(i, a);
            recipients.emplace_back(a.getString(), 1);
        }
        for (int i = 0; i < email->getNumBcc(); ++i) {
            a.clear();
            email->getBccAddr(i, a);
            recipients.emplace_back(a.getString(), 2);
        }
    }
    {
        ContextScope context(log, "recipients");
        static const char* const kPair[] = {"to", "cc", "bcc"};
        static const char* const kFailure[] = {"Failed when sending RCPT TO:<",
                                               "Failed when sending cc RCPT TO:<",
                                               "Failed when sending bcc RCPT TO:<"};
        for (const auto& r : recipients) {
            if (!r.first.empty()) {
                ++tried;
                if (sendRcptTo(r.first, log, monitor)) {
                    log.logData(kPair[r.second], r.first.c_str());
                    ++accepted;
                } else {
                    if (aborted(monitor)) {
                        context.leave();
                        return abortEnding(accepted, log);
                    }
                    if (!isConnected()) {
                        log.logError((kFailure[r.second] + r.first + ">").c_str());
                        fatal = true;
                        accepted = 0;
                        return false;
                    }
                    log.logError((kFailure[r.second] + r.first + ">").c_str());
                    log.logData("bad_address", r.first.c_str());
                    if (badAddresses) badAddresses->addAddress(r.first.c_str());
                }
            }
            if (step(monitor)) {
                context.leave();
                return abortEnding(accepted, log);
            }
        }
    }
    if (accepted == 0 || (accepted < tried && m_allOrNone)) {
        if (accepted != 0) log.logError("One or more RCPT TO commands failed.");
        if (tried == 0) log.logError("The message has no recipients.");
        accepted = 0;
        if (!resetEnvelope(log)) fatal = true;
        return false;
    }
    if (accepted < tried) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Warning: failed to send to %d recipient(s), continuing to send to %d "
                      "recipient(s)",
                      tried - accepted, accepted);
        log.logError(text);
    }
    bool wasAborted = false;
    if (!sendData(text.getString(), text.getSize(), fatal, accepted, log, monitor, wasAborted)) {
        if (wasAborted) return abortEnding(accepted, log);
        return false;
    }
    if (logFile && *logFile) appendToSentLog(logFile, text.getString(), text.getSize(), log);
    fatal = false;
    return accepted == tried;
}

bool SmtpConnImpl::sendEmail(Email2* email, const StringBuffer* mime, const char* logFile,
                             LogBase& log, ProgressMonitor* monitor, int& accepted, int& tried,
                             bool& fatal, DistributionList* badAddresses, bool sendIndividual,
                             bool newMessageId)
{
    m_lastStatus = 0;
    accepted = 0;
    tried = 0;
    fatal = false;
    if (!email) {
        log.logError("email argument to SmtpConnImpl is NULL");
        fatal = true;
        return false;
    }
    if (newMessageId) email->generateMessageId();
    DistributionList list;
    StringBuffer listFile;
    if (email->getHeaderField("VNX-FileDistList", listFile) && listFile.getSize())
        list.loadFromFile(listFile.getString(), &log);
    bool ok;
    if (list.getCount() > 0)
        ok = sendToDistributionList(list, email, mime, logFile, log, monitor, accepted, tried,
                                    fatal, badAddresses, sendIndividual);
    else
        ok = sendMessage(email, mime, logFile, log, monitor, accepted, tried, fatal,
                         badAddresses);
    if (ok) {
        char text[80];
        std::snprintf(text, sizeof text, "Mail sent to %d recipient%s", accepted,
                      accepted > 1 ? "s" : "");
        log.logInfo(text);
    }
    return ok;
}

bool SmtpConnImpl::sendToDistributionList(DistributionList& list, Email2* email,
                                          const StringBuffer* mime, const char* logFile,
                                          LogBase& log, ProgressMonitor* monitor, int& accepted,
                                          int& tried, bool& fatal, DistributionList* badAddresses,
                                          bool sendIndividual, int* delivered)
{
    m_lastStatus = 0;
    fatal = false;
    if (delivered) *delivered = 0;
    if (list.getCount() == 0) return true;
    if (!email) {
        log.logError("email argument to SmtpConnImpl is NULL");
        fatal = true;
        return false;
    }
    email->clearTo();
    email->clearCc();
    email->clearBcc();
    bool allDelivered = true;
    auto sendOne = [&]() {
        int a = 0;
        int t = 0;
        bool f = false;
        email->generateMessageId();
        bool ok = sendMessage(email, mime, logFile, log, monitor, a, t, f, badAddresses);
        accepted += a;
        tried += t;
        if (a > 0 && delivered) ++*delivered;
        if (!ok) allDelivered = false;
        if (f) fatal = true;
        // An abort has closed the session: nothing more goes out.
        return !f && !aborted(monitor);
    };
    if (sendIndividual) {
        for (int i = 0; i < list.getCount(); ++i) {
            email->addTo("", list.getAddress(i));
            bool go = sendOne();
            email->clearTo();
            if (!go) return false;
        }
        return allDelivered;
    }
    int inBatch = 0;
    for (int i = 0; i < list.getCount(); ++i) {
        email->addBcc("", list.getAddress(i));
        if (++inBatch == kBatchSize) {
            bool go = sendOne();
            email->clearBcc();
            inBatch = 0;
            if (!go) return false;
        }
    }
    if (inBatch > 0) {
        bool go = sendOne();
        email->clearBcc();
        if (!go) return false;
    }
    return allDelivered;
}

bool SmtpConnImpl::sendMime(const StringBuffer& from, const StringBuffer& recipients,
                            const StringBuffer& mimeText, LogBase& log, ProgressMonitor* monitor)
{
    m_lastStatus = 0;
    int accepted = 0;
    if (from.getSize() == 0) {
        log.logError("No From Address");
        return false;
    }
    std::unique_ptr<Rfc822Address> sender = Rfc822Address::createFromText(&from, &log);
    if (!sender) return false;
    if (recipients.getSize() == 0) {
        log.logError("No Recipients");
        return false;
    }
    OwnedPtrArray<Rfc822Address> list;
    Rfc822Address::parseAddressList(recipients.getString(), list, false, &log);
    if (list.getSize() == 0) {
        log.logError("No Valid Recipients");
        return false;
    }
    StringBuffer bare;
    sender->getAddress(bare);
    const std::string senderAddress(bare.getString(), bare.getSize());

    if (!sendMailFrom(senderAddress, hasEightBitBytes(mimeText), log, monitor)) {
        if (aborted(monitor)) return abortEnding(accepted, log);
        log.logError(("Failed when sending MAIL FROM:<" + senderAddress + ">").c_str());
        logTranscript(log);
        return false;
    }
    int tried = 0;
    {
        ContextScope context(log, "recipients");
        for (int i = 0; i < list.getSize(); ++i) {
            bare.clear();
            list.elementAt(i)->getAddress(bare);
            if (bare.getSize() == 0) continue;
            const std::string address(bare.getString(), bare.getSize());
            ++tried;
            if (sendRcptTo(address, log, monitor)) {
                log.logData("recipient", address.c_str());
                ++accepted;
            } else {
                if (aborted(monitor)) {
                    context.leave();
                    return abortEnding(accepted, log);
                }
                log.logError(("Failed when sending RCPT TO:<" + address + ">").c_str());
                log.logData("bad_address", address.c_str());
                if (!isConnected()) return false;
            }
        }
    }
    if (accepted == 0) {
        log.logError("No valid recipients");
        resetEnvelope(log);
        return false;
    }
    if (accepted < tried && m_allOrNone) {
        log.logError("One or more RCPT TO commands failed.");
        resetEnvelope(log);
        return false;
    }
    bool fatal = false;
    bool wasAborted = false;
    if (!sendData(mimeText.getString(), mimeText.getSize(), fatal, accepted, log, monitor,
                  wasAborted)) {
        if (wasAborted) return abortEnding(accepted, log);
        return false;
    }
    return true;
}

bool SmtpConnImpl::sendMimeToList(DistributionList& list, const StringBuffer& from,
                                  const StringBuffer& mimeText, LogBase& log,
                                  ProgressMonitor* monitor, int* delivered)
{
    m_lastStatus = 0;
    if (delivered) *delivered = 0;
    if (list.getCount() == 0) return true;
    StringBuffer batch;
    int inBatch = 0;
    bool result = true;
    for (int i = 0; i < list.getCount(); ++i) {
        if (inBatch) batch.appendChar(',');
        batch.append(list.getAddress(i));
        if (++inBatch == kBatchSize) {
            result = sendMime(from, batch, mimeText, log, monitor);
            if (!result) return false;
            if (delivered) ++*delivered;
            batch.clear();
            inBatch = 0;
        }
    }
    if (inBatch > 0) result = sendMime(from, batch, mimeText, log, monitor);
    if (inBatch > 0 && result && delivered) ++*delivered;
    return result;
}

} // namespace varnock
