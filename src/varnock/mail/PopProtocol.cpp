#include <varnock/mail/PopProtocol.h>

#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/MailLineReader.h>
#include <varnock/net/SecretWipe.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace varnock {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

void skipBlanks(const char* p, u32 n, u32& i)
{
    while (i < n && isBlank(p[i]))
        ++i;
}

bool atLineEnd(const char* p, u32 n, u32 i)
{
    while (i < n && (isBlank(p[i]) || p[i] == '\r' || p[i] == '\n'))
        ++i;
    return i == n;
}

} // namespace

bool PopProtocol::isOk(const char* line, u32 n)
{
    return line && n >= 3 && line[0] == '+' && (line[1] == 'O' || line[1] == 'o') &&
           (line[2] == 'K' || line[2] == 'k');
}

bool PopProtocol::isContinuation(const char* line, u32 n)
{
    if (!line || n == 0 || line[0] != '+') return false;
    if (isOk(line, n)) return true;
    return n == 1 || line[1] == ' ' || line[1] == '\r' || line[1] == '\n';
}

std::string PopProtocol::withoutLineEnd(const char* line, u32 n)
{
    if (!line) return std::string();
    while (n && (line[n - 1] == '\r' || line[n - 1] == '\n' || isBlank(line[n - 1])))
        --n;
    return std::string(line, n);
}

bool PopProtocol::readNumber(const char* p, u32 n, u32& i, u64 limit, u64& value)
{
    value = 0;
    const u32 start = i;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
        value = value * 10 + static_cast<u64>(p[i] - '0');
        if (value > limit) return false;
        ++i;
    }
    return i > start;
}

bool PopProtocol::parseStat(const char* line, u32 n, u32& count, u32& totalSize)
{
    if (!isOk(line, n)) return false;
    u32 i = 3;
    if (i >= n || !isBlank(line[i])) return false;
    skipBlanks(line, n, i);
    u64 a = 0, b = 0;
    if (!readNumber(line, n, i, 0xFFFFFFFFu, a)) return false;
    if (i >= n || !isBlank(line[i])) return false;
    skipBlanks(line, n, i);
    if (!readNumber(line, n, i, 0xFFFFFFFFu, b)) return false;
    if (i < n && !isBlank(line[i]) && line[i] != '\r' && line[i] != '\n') return false;
    count = static_cast<u32>(a);
    totalSize = static_cast<u32>(b);
    return true;
}

bool PopProtocol::parseListLine(const char* line, u32 n, int& number, u32& size)
{
    if (!line) return false;
    u32 i = 0;
    skipBlanks(line, n, i);
    u64 a = 0, b = 0;
    if (!readNumber(line, n, i, 0x7FFFFFFF, a) || a == 0) return false;
    if (i >= n || !isBlank(line[i])) return false;
    skipBlanks(line, n, i);
    if (!readNumber(line, n, i, 0xFFFFFFFFu, b)) return false;
    if (i < n && !isBlank(line[i]) && line[i] != '\r' && line[i] != '\n') return false;
    number = static_cast<int>(a);
    size = static_cast<u32>(b);
    return true;
}

bool PopProtocol::parseUidlLine(const char* line, u32 n, bool cutSizeSuffix, int& number,
                                std::string& uidl)
{
    if (!line) return false;
    std::string text = withoutLineEnd(line, n);
    if (cutSizeSuffix && text.find(",S=") != std::string::npos) text.erase(text.find(','));
    const char* p = text.data();
    const u32 len = static_cast<u32>(text.size());
    u32 i = 0;
    skipBlanks(p, len, i);
    u64 a = 0;
    if (!readNumber(p, len, i, 0x7FFFFFFF, a) || a == 0) return false;
    if (i >= len || !isBlank(p[i])) return false;
    skipBlanks(p, len, i);
    u32 start = i;
    while (i < len && !isBlank(p[i]))
        ++i;
    if (i == start) return false;
    // A UIDL is printable ASCII (RFC 1939: 0x21..0x7E); anything else is not one.
    for (u32 k = start; k < i; ++k)
        if (static_cast<unsigned char>(p[k]) < 0x21 || static_cast<unsigned char>(p[k]) > 0x7E)
            return false;
    number = static_cast<int>(a);
    uidl.assign(p + start, i - start);
    return true;
}

std::string PopProtocol::continuationPayload(const char* line, u32 n)
{
    std::string text = withoutLineEnd(line, n);
    size_t i = 0;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t')
        ++i;
    if (i < text.size() && text[i] == ' ') ++i;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.substr(i);
}

bool PopProtocol::isListingEnd(const char* line, u32 n)
{
    return line && n > 0 && line[0] == '.' && atLineEnd(line, n, 1);
}

void PopProtocol::parseListListing(const std::string& lines, ExtIntArray& numbers,
                                   ExtIntArray& sizes)
{
    forEachLine(lines, [&](const char* p, u32 n) {
        int number = 0;
        u32 size = 0;
        if (!parseListLine(p, n, number, size)) return;
        numbers.append(number);
        sizes.append(static_cast<int>(std::min<u32>(size, 0x7FFFFFFF)));
    });
}

void PopProtocol::parseUidlListing(const std::string& lines, bool cutSizeSuffix,
                                   ExtIntArray& numbers, ExtPtrArray& uidls)
{
    forEachLine(lines, [&](const char* p, u32 n) {
        int number = 0;
        std::string id;
        if (!parseUidlLine(p, n, cutSizeSuffix, number, id)) return;
        numbers.append(number);
        uidls.appendObject(new StringBuffer(id.c_str()));
    });
}

bool PopProtocol::argumentAllowed(const char* text, size_t length)
{
    if (!text) return false;
    if (length > kMaxArgument) return false;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return false;
    return true;
}

bool PopProtocol::buildCommand(const char* verb, const char* arg, size_t argLength,
                               const char* what, std::string& out, LogBase& log)
{
    out.clear();
    if (arg && !argumentAllowed(arg, argLength)) {
        std::string text =
            std::string("Refusing to send a POP3 command: the ") + what +
            (argLength > kMaxArgument ? " is longer than 1000 bytes." : " holds CR, LF or NUL.");
        log.logError(text.c_str());
        return false;
    }
    out.append(verb);
    if (arg) {
        out.push_back(' ');
        out.append(arg, argLength);
    }
    out.append("\r\n");
    return true;
}

bool PopProtocol::sendLine(MailLineReader& reader, std::string& line, bool secret, LogBase& log,
                           ProgressMonitor* monitor)
{
    bool ok = reader.send(line.data(), static_cast<u32>(line.size()), log, monitor);
    if (secret && !line.empty()) secureWipe(&line[0], line.size());
    line.clear();
    return ok;
}

bool PopProtocol::readListing(MailLineReader& reader, std::string& lines, LogBase& log,
                              ProgressMonitor* monitor)
{
    lines.clear();
    if (!reader.readDotTerminated(lines, log, monitor)) return false;
    // The terminator ("." CRLF) is the last line; it is not listing data.
    lines.resize(lines.size() - 3);
    return true;
}

bool PopProtocol::readData(MailLineReader& reader, StringBuffer& out, LogBase& log,
                           ProgressMonitor* monitor)
{
    // Straight into out: its block grows geometrically, and a large message is copied once.
    out.clear();
    bool tooLarge = false;
    const bool ok = reader.readDotTerminated(out, 0x7FFFFF00u, tooLarge, log, monitor);
    if (tooLarge) {
        out.clear();
        log.logError("The server's response is larger than 2 GB.");
        return false;
    }
    return ok;
}

} // namespace varnock
