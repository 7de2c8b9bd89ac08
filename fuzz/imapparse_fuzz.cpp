// Every IMAP response parser over arbitrary response lines: the input is cut at CRLF into the
// lines of a result set (its first byte picks the command name). No parser may read outside the
// lines, and no text it returns may be longer than the input.
#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/ParseEngine.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/ClsMailbox.h>
#include <varnock/mail/ClsMailboxes.h>
#include <varnock/mail/ImapMsgSummary.h>
#include <varnock/mail/ImapResultSet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

namespace {

// Unlike assert, this still fires when NDEBUG is defined, and abort makes the fuzzer keep the
// input as a crash.
void check(bool ok)
{
    if (!ok) abort();
}

// Cuts at each '\n' alone and leaves it, with any '\r' before it, on its line; "a\r\nb" gives
// "a\r\n" and "b". Empty input adds no lines.
void fill(ImapResultSet& rs, const char* p, size_t n)
{
    size_t pos = 0;
    while (pos < n) {
        const void* nl = std::memchr(p + pos, '\n', n - pos);
        // One past the newline, or the end of the input, so pos advances on every pass and the
        // loop ends.
        const size_t stop = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : n;
        rs.getArray().emplace_back(p + pos, static_cast<unsigned>(stop - pos));
        pos = stop;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"FETCH", "SEARCH", "SELECT", "RAW"};
    // The size test keeps empty input from reading data[0]. The byte that picks the command also
    // stays in the text as the start of the first line.
    const char* command = kCommands[size > 0 ? data[0] % 4 : 0];
    const char* text = reinterpret_cast<const char*>(data);

    ImapResultSet rs;
    rs.setTag("aaab");
    rs.setCommand(command);
    fill(rs, text, size);

    ExtIntArray ids;
    rs.getSearchMessageIds(ids);
    rs.getFetchUids(ids);
    check(static_cast<size_t>(ids.getSize()) <= size);

    bool f[5];
    rs.getFlags(f[0], f[1], f[2], f[3], f[4]);
    StringBuffer flags;
    rs.getFlagsStr(flags);
    check(flags.getSize() <= size);

    StringBuffer mime;
    LogNull log;
    rs.getFetchedMessage(mime, f[0], f[1], f[2], f[3], f[4], &log);
    check(mime.getSize() <= size);

    ExtPtrArray summaries;
    rs.parseMultipleSummaries(true, summaries);
    for (int i = 0; i < summaries.getSize(); ++i) {
        const auto* s = static_cast<ImapMsgSummary*>(summaries.objectAt(i));
        check(s->header.getSize() <= size);
        for (int j = 0; j < s->getNumAttachments(); ++j)
            check(s->getAttachment(j)->filename.getSize() <= size);
    }
    // Comes after the loop because s points into the objects deleted here.
    summaries.deleteAllObjects();

    ImapMsgSummary single;
    rs.parseSummary(single);
    check(single.header.getSize() <= size);

    // The fuzzer's buffer has no terminating NUL; the copy supplies one for the calls that take a
    // C string.
    const std::string copy(text, size);
    ParseEngine engine(copy.c_str());
    ImapMsgSummary structure;
    ImapResultSet::parseBodyStructure(engine, structure);
    ImapResultSet::parseNumberList(copy.c_str(), ids);

    ClsMailboxes boxes;
    rs.parseListResult(boxes);
    // Mailbox names get a looser bound than the other texts: 10 input bytes allow a name of 40.
    for (int i = 0; i < boxes.getCount(); ++i)
        check(boxes.getMailbox(i)->getName().getSize() <= 4 * size);

    StringBuffer flagName;
    if (ImapResultSet::imapFlagName(copy.c_str(), flagName)) {
        // Bytes from 0x80 up fail whether char is signed (negative, so below ' ') or unsigned
        // (above 0x7F).
        for (const char* p = flagName.getString(); *p; ++p)
            check(*p > ' ' && *p < 0x7F && !std::strchr("(){\"%*]", *p));
    }
    return 0;
}
