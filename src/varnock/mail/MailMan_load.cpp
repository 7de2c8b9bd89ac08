// Loading stored mail into the retrieval engine: mbox files and a bundle's XML form, with the
// mail filter applied as it is to fetched mail.
//
// The mbox splitter makes one pass over the file's bytes and copies each byte once into the
// message it belongs to, so a file of n bytes costs O(n) whatever its number of messages.
// It reads the format as mbox writers produce it:
//  - a message starts at each line that begins "From " (the separator line, not kept), and an
//    empty line that ends a message (before a separator or at the end of the data) is the
//    writer's spacing between messages, not part of the message;
//  - a line a writer quoted (">From ", ">>From " ...) gets one '>' back off;
//  - text ahead of the first separator is a message too, kept whole, so that a file that does
//    not begin with "From " loses nothing;
//  - every byte other than CR is kept as it is, NUL bytes and 8-bit text included; line ends
//    become CRLF, as the MIME parser expects.
#include <varnock/mail/MailMan.h>

#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/email/Expression.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/MailBundle.h>

#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace varnock {

namespace {

constexpr char kSeparator[] = "From ";
constexpr size_t kSeparatorLength = sizeof(kSeparator) - 1;

bool beginsWith(const StringBuffer& line, size_t offset, const char* prefix, size_t length)
{
    return line.getSize() >= offset + length &&
           std::memcmp(line.getString() + offset, prefix, length) == 0;
}

// Appends or throws: a message is never handed out with a piece missing.
void append(StringBuffer& out, const char* bytes, size_t n)
{
    if (n > static_cast<size_t>(INT_MAX) || !out.appendN(bytes, static_cast<int>(n)))
        throw std::bad_alloc();
}

// The line without its CR bytes, replacing out's text.
void stripCarriageReturns(const char* begin, const char* end, StringBuffer& out)
{
    out.clear();
    while (begin < end) {
        const void* cr = std::memchr(begin, '\r', static_cast<size_t>(end - begin));
        const char* stop = cr ? static_cast<const char*>(cr) : end;
        append(out, begin, static_cast<size_t>(stop - begin));
        begin = stop + (cr ? 1 : 0);
    }
}

// A quoted separator: one or more '>' and then "From ".
bool isQuotedSeparator(const StringBuffer& line)
{
    const char* p = line.getString();
    const u32 n = line.getSize();
    u32 i = 0;
    while (i < n && p[i] == '>')
        ++i;
    return i > 0 && beginsWith(line, i, kSeparator, kSeparatorLength);
}

bool onlyLineBreaks(const StringBuffer& text)
{
    const char* p = text.getString();
    for (u32 i = 0; i < text.getSize(); ++i)
        if (p[i] != '\r' && p[i] != '\n') return false;
    return true;
}

class MailFilter {
public:
    // Logs the filter when one is set and makes its evaluator.
    MailFilter(const StringBuffer& filter, LogBase& log)
    {
        if (filter.getSize() == 0) return;
        log.logData("filter", filter.getString());
        m_expression.reset(new Expression(filter.getString()));
    }
    Expression* get() const { return m_expression.get(); }

private:
    std::unique_ptr<Expression> m_expression;
};

} // namespace

void MailMan::splitMbox(const char* data, size_t size,
                        const std::function<void(StringBuffer& message)>& onMessage)
{
    StringBuffer message;
    StringBuffer line;
    // Before the first separator the text is a message only when it holds more than line
    // breaks; a separator line at the very end of the data without a line break starts none.
    bool leading = true;
    bool started = true;
    // The message's last line so far is an empty one: writers end each message with it, and
    // it is dropped with the separator (or the end of the data) that follows it.
    bool endsInEmptyLine = false;
    const auto finish = [&]() {
        if (endsInEmptyLine) message.shorten(2);
        if (started && !(leading && onlyLineBreaks(message))) onMessage(message);
        message.clear();
        endsInEmptyLine = false;
    };
    const char* p = data ? data : "";
    const char* const end = p + (data ? size : 0);
    while (p < end) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const char* lineEnd = lf ? static_cast<const char*>(lf) : end;
        stripCarriageReturns(p, lineEnd, line);
        p = lf ? lineEnd + 1 : end;
        // What is left after the last line break holds only CRs: nothing.
        if (!lf && line.getSize() == 0) break;
        if (beginsWith(line, 0, kSeparator, kSeparatorLength)) {
            finish();
            leading = false;
            started = lf != nullptr;
            continue;
        }
        const u32 skip = isQuotedSeparator(line) ? 1 : 0;
        append(message, line.getString() + skip, line.getSize() - skip);
        if (lf) append(message, "\r\n", 2);
        endsInEmptyLine = lf && line.getSize() == 0;
    }
    finish();
}

void MailMan::keepIfMatching(std::unique_ptr<Email2> email, Expression* filter, MailBundle& bundle)
{
    if (!email) return;
    if (filter) {
        StringBuffer trace;
        if (!filter->evaluate(*email, trace)) return;
    }
    if (!bundle.append(std::move(email))) throw std::bad_alloc();
}

std::unique_ptr<MailBundle> MailMan::loadMbx(const char* utf8Path, bool unwrapSecurity,
                                             LogBase& log)
{
    MailFilter filter(m_filter, log);
    std::unique_ptr<MailBundle> bundle(new MailBundle());
    DataBuffer file;
    if (!file.loadFileUtf8(utf8Path ? utf8Path : "", &log)) return bundle;
    splitMbox(reinterpret_cast<const char*>(file.getData2()), file.getSize(),
              [&](StringBuffer& text) {
                  keepIfMatching(Email2::createFromMimeText(text, unwrapSecurity, true, &log),
                                 filter.get(), *bundle);
              });
    return bundle;
}

std::unique_ptr<MailBundle> MailMan::loadXmlBundle(const StringBuffer& xml, bool unwrapSecurity,
                                                   LogBase& log)
{
    std::vector<std::unique_ptr<Email2>> emails;
    if (!ClsEmailBundle::emailsFromXml(xml, unwrapSecurity, true, emails, &log)) return nullptr;
    MailFilter filter(m_filter, log);
    std::unique_ptr<MailBundle> bundle(new MailBundle());
    for (std::unique_ptr<Email2>& e : emails)
        keepIfMatching(std::move(e), filter.get(), *bundle);
    return bundle;
}

} // namespace varnock
