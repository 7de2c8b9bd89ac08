#pragma once
// PopProtocol: what both POP3 sessions (PopConnImpl over TCP, SPopConnImpl over TLS) share of the
// wire format of RFC 1939: how a command line is built and refused, how a status line and the
// lines of a listing are read. Pure functions over bytes, so the parsers can be fuzzed alone.
//
// Commands. An argument (a user name, a password, a token) that holds CR, LF or NUL is refused,
// never sent: one argument must never become two commands. Arguments are at most
// kMaxArgument bytes.
//
// Numbers. A message number is 1..2^31-1 and a size 0..2^32-1, written in plain decimal digits; a
// number that does not fit is not a number. Numbers and sizes from the server are data to
// compare and show, never the size of an allocation.

#include <varnock/platform/Types.h>

#include <string>

namespace varnock {

class ExtIntArray;
class ExtPtrArray;
class LogBase;
class MailLineReader;
class ProgressMonitor;
class StringBuffer;

class PopProtocol {
public:
    static constexpr u32 kMaxArgument = 1000;

    // True when the line is a positive status ("+OK", any case).
    static bool isOk(const char* line, u32 n);
    // True for an AUTH continuation: "+OK ..." or the RFC 5034 "+ ..." (or a bare "+").
    static bool isContinuation(const char* line, u32 n);
    // The line without its trailing CR LF (and other white space at the end).
    static std::string withoutLineEnd(const char* line, u32 n);

    // "+OK count size": both numbers, nothing but blanks between them.
    static bool parseStat(const char* line, u32 n, u32& count, u32& totalSize);
    // A LIST line "number size".
    static bool parseListLine(const char* line, u32 n, int& number, u32& size);
    // A UIDL line "number uidl": the second blank-separated token. With cutSizeSuffix, a line
    // holding ",S=" is cut at its first ',' first (the TLS session's rule).
    static bool parseUidlLine(const char* line, u32 n, bool cutSizeSuffix, int& number,
                              std::string& uidl);
    // Each line of a LIST / UIDL listing (the text readListing gave) that parses, appended to the
    // arrays; other lines are passed over. Sizes above 2^31 - 1 are stored as 2^31 - 1.
    static void parseListListing(const std::string& lines, ExtIntArray& numbers,
                                 ExtIntArray& sizes);
    static void parseUidlListing(const std::string& lines, bool cutSizeSuffix, ExtIntArray& numbers,
                                 ExtPtrArray& uidls);
    // Calls f(line, length) for each line of the text, its LF included.
    template <class F> static void forEachLine(const std::string& lines, F f)
    {
        size_t at = 0;
        while (at < lines.size()) {
            size_t lf = lines.find('\n', at);
            size_t end = lf == std::string::npos ? lines.size() : lf + 1;
            f(lines.data() + at, static_cast<u32>(end - at));
            at = end;
        }
    }
    // The base64 text of a continuation line: after the first space (a tab stops the skip
    // without being passed), further spaces and tabs skipped, line end dropped.
    static std::string continuationPayload(const char* line, u32 n);
    // True when the line is the end of a listing ("." CRLF; any line beginning with ".").
    static bool isListingEnd(const char* line, u32 n);

    // True when text is a usable argument: no CR, LF or NUL, at most kMaxArgument bytes.
    // length counts every byte (a NUL inside is refused).
    static bool argumentAllowed(const char* text, size_t length);
    // Builds "verb arg\r\n" (or "verb\r\n" when arg is null) into out; false, with a log text
    // naming what, when arg is not allowed.
    static bool buildCommand(const char* verb, const char* arg, size_t argLength, const char* what,
                             std::string& out, LogBase& log);

    // ---- Over a session's line reader

    // Sends a command line built by buildCommand; the bytes are wiped afterwards when secret.
    static bool sendLine(MailLineReader& reader, std::string& line, bool secret, LogBase& log,
                         ProgressMonitor* monitor);
    // Reads the lines of a listing after its status line, through the terminating "." line
    // (which is not kept). False when the listing does not end: a time-out or a close cuts a
    // listing short and fails it, it never yields a shorter listing.
    static bool readListing(MailLineReader& reader, std::string& lines, LogBase& log,
                            ProgressMonitor* monitor);
    // Reads dot-terminated data into out (terminator included, nothing else changed).
    static bool readData(MailLineReader& reader, StringBuffer& out, LogBase& log,
                         ProgressMonitor* monitor);

private:
    // Reads decimal digits at p[i..n), returning false when there are none or the value
    // exceeds limit.
    static bool readNumber(const char* p, u32 n, u32& i, u64 limit, u64& value);
};

} // namespace varnock
