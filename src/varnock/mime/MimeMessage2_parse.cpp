// The MIME parser: builds a MimeMessage2 tree from MIME text in one walk with a work list.
//
// Each work item is one node and the range of text it is parsed from; a multipart node's parts
// become new items. Ranges point into one working copy of the message (NUL bytes escaped, line
// ends made CRLF where the text needs it), which lives until the walk ends, so no part's text is
// copied before its body is stored. The depth of an item is counted, and a multipart node at
// kMaxDepth is not split: its body is kept opaque. The decoded bodies of the whole message share
// one budget (the node's decode limit); a body that could pass it is kept opaque.
#include <varnock/mime/MimeMessage2.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/EncodingConvert.h>

#include <cstring>
#include <vector>

namespace varnock {

namespace {

bool contains(const char* s, u32 n, const char* needle)
{
    return findBytes(s, n, needle, strlen(needle)) != nullptr;
}

// Every CR removed, every LF written as CRLF.
void normalizeLf(const char* s, u32 n, DataBuffer& out)
{
    out.clear();
    out.ensureCapacity(n + n / 16 + 16);
    u32 start = 0;
    for (u32 i = 0; i < n; ++i) {
        if (s[i] != '\r' && s[i] != '\n') continue;
        out.append(s + start, i - start);
        if (s[i] == '\n') out.append("\r\n", 2);
        start = i + 1;
    }
    out.append(s + start, n - start);
}

void replaceAll(const DataBuffer& in, const char* find, const char* with, DataBuffer& out)
{
    out.clear();
    const char* s = reinterpret_cast<const char*>(in.getData2());
    const u32 n = in.getSize();
    const u32 fl = static_cast<u32>(strlen(find));
    const u32 wl = static_cast<u32>(strlen(with));
    u32 i = 0;
    while (i < n) {
        const void* hit = findBytes(s + i, n - i, find, fl);
        const u32 at = hit ? static_cast<u32>(static_cast<const char*>(hit) - s) : n;
        out.append(s + i, at - i);
        if (!hit) break;
        out.append(with, wl);
        i = at + fl;
    }
}

// Chooses the line ends the parser works with. Text whose blank line is found as it stands is
// kept; LF-only text, and CRLF text that also holds LF-only blank lines, is made CRLF; CR-only
// text gets CRLF for its CRs. Returns the range to parse (text itself or work).
void chooseLineEnds(const char*& s, u32& n, DataBuffer& work)
{
    if (contains(s, n, "\r\n\r\n")) {
        if (!contains(s, n, "\n\n")) return;
        normalizeLf(s, n, work);
    } else if (contains(s, n, "\r\n\r\r\n") || contains(s, n, "\r\n\r") ||
               contains(s, n, "\n\r\n")) {
        return;
    } else if (contains(s, n, "\n\n")) {
        normalizeLf(s, n, work);
    } else {
        DataBuffer in;
        in.borrowData(reinterpret_cast<u8*>(const_cast<char*>(s)), n);
        DataBuffer step;
        replaceAll(in, "\r\r\r\n", "\r\n", step);
        replaceAll(step, "\r\r\n", "\r\n", work);
        const char* w = reinterpret_cast<const char*>(work.getData2());
        if (!contains(w, work.getSize(), "\r\n\r\n")) {
            if (!contains(s, n, "\r\r")) return;
            replaceAll(in, "\r", "\r\n", work);
        }
    }
    s = reinterpret_cast<const char*>(work.getData2());
    n = work.getSize();
}

u32 breakAt(const char* p, const char* end)
{
    if (p >= end) return 0;
    if (*p == '\r') return (p + 1 < end && p[1] == '\n') ? 2 : 1;
    return *p == '\n' ? 1 : 0;
}

// Finds the blank line that ends the header: headerLength is the header text before it and
// bodyStart the first byte after it. False when there is none.
bool findHeaderEnd(const char* s, u32 n, u32& headerLength, u32& bodyStart)
{
    const char* end = s + n;
    const u32 first = breakAt(s, end);
    if (first) {
        headerLength = 0;
        bodyStart = first;
        return true;
    }
    const char* p = s;
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\r' && *eol != '\n')
            ++eol;
        const u32 b = breakAt(eol, end);
        if (!b) return false;
        const u32 b2 = breakAt(eol + b, end);
        if (b2) {
            headerLength = static_cast<u32>(eol - s);
            bodyStart = static_cast<u32>(eol + b + b2 - s);
            return true;
        }
        p = eol + b;
    }
    return false;
}

struct Delimiter {
    u32 lineStart; // the "--" of the delimiter line
    u32 afterLine; // the first byte after its line break
    bool closing;
};

// The delimiter lines of the boundary in the body, up to and including the closing one: "--"
// boundary at the start of a line, then "--" (closing) or blanks and the line break.
void findDelimiters(const char* s, u32 n, const StringBuffer& boundary, std::vector<Delimiter>& out)
{
    out.clear();
    StringBuffer dash("--");
    dash.appendSb(boundary);
    const u32 dl = dash.getSize();
    u32 from = 0;
    while (from + dl <= n) {
        const void* hit = findBytes(s + from, n - from, dash.getString(), dl);
        if (!hit) return;
        const u32 at = static_cast<u32>(static_cast<const char*>(hit) - s);
        from = at + 1;
        if (at > 0 && s[at - 1] != '\n' && s[at - 1] != '\r') continue;
        u32 p = at + dl;
        if (p + 2 <= n && s[p] == '-' && s[p + 1] == '-') {
            out.push_back({at, n, true});
            return;
        }
        while (p < n && (s[p] == ' ' || s[p] == '\t'))
            ++p;
        const u32 b = breakAt(s + p, s + n);
        if (!b && p < n) continue;
        out.push_back({at, p + b, false});
        from = p + b;
    }
}

// The length of the line break just before position at (CRLF, LF or CR), 0 when there is none.
u32 breakBefore(const char* s, u32 at)
{
    if (at >= 2 && s[at - 2] == '\r' && s[at - 1] == '\n') return 2;
    if (at >= 1 && (s[at - 1] == '\n' || s[at - 1] == '\r')) return 1;
    return 0;
}

// What one node of the tree costs on the heap, counted against the decoding limit.
constexpr u64 kNodeCost = 2048;

struct WorkItem {
    MimeMessage2* node;
    const char* text;
    u32 length;
    int depth;
};

} // namespace

// The walk of one message. Kept out of the class: it needs nothing but the public members and
// the body setters.
class MimeParseRun {
public:
    MimeParseRun(u64 budget, LogBase* log) : m_budget(budget), m_log(log) {}

    void run(MimeMessage2& root, const char* text, u32 n)
    {
        std::vector<WorkItem> work;
        work.push_back({&root, text, n, 0});
        while (!work.empty()) {
            const WorkItem item = work.back();
            work.pop_back();
            parseNode(item, work);
        }
    }

private:
    void parseNode(const WorkItem& item, std::vector<WorkItem>& work)
    {
        MimeMessage2& node = *item.node;
        const char* s = item.text;
        const u32 n = item.length;
        u32 headerLength = n;
        u32 bodyStart = n;
        findHeaderEnd(s, n, headerLength, bodyStart);
        if (headerLength) {
            StringBuffer header;
            header.appendN(s, static_cast<int>(headerLength));
            node.m_header.loadHeader(header.getString(), 0, m_log);
            node.parseContentFields();
        }
        if (bodyStart >= n) return;
        const char* body = s + bodyStart;
        const u32 bodyLength = n - bodyStart;
        if (node.isMultipart() && node.m_boundary.getSize()) {
            if (item.depth >= MimeMessage2::kMaxDepth) {
                if (!m_loggedDepth && m_log) {
                    m_log->logError("MIME parts nested deeper than the limit are kept as opaque "
                                    "bodies.");
                    m_log->logDataLong("maxDepth", MimeMessage2::kMaxDepth);
                }
                m_loggedDepth = true;
                node.setOpaqueBody(body, bodyLength);
                return;
            }
            split(node, body, bodyLength, item.depth, work);
            return;
        }
        storeBody(node, body, bodyLength);
    }

    bool findBoundary(MimeMessage2& node, const char* body, u32 n, std::vector<Delimiter>& found)
    {
        findDelimiters(body, n, node.m_boundary, found);
        if (!found.empty()) return true;
        // A mailer writes the unquoted boundary "=_alternative NNN", whose blank the content
        // field parser drops.
        const char* alt = strstr(node.m_boundary.getString(), "=_alternative");
        if (alt) {
            StringBuffer withBlank;
            withBlank.appendN(node.m_boundary.getString(),
                              static_cast<int>(alt - node.m_boundary.getString()) + 13);
            withBlank.appendChar(' ');
            withBlank.append(alt + 13);
            findDelimiters(body, n, withBlank, found);
            if (!found.empty()) {
                node.m_boundary.setStringSb(withBlank);
                return true;
            }
        }
        if (!node.m_boundary.is7bit()) {
            EncodingConvert conv;
            DataBuffer ansi;
            conv.convert(codepage::kUtf8, ansiCodePage(),
                         reinterpret_cast<const u8*>(node.m_boundary.getString()),
                         node.m_boundary.getSize(), ansi);
            StringBuffer ansiBoundary;
            ansiBoundary.appendN(ansi.getData2(), static_cast<int>(ansi.getSize()));
            findDelimiters(body, n, ansiBoundary, found);
            if (!found.empty()) {
                // The boundary is written back 7-bit, so the tree renders as valid MIME.
                StringBuffer seven;
                for (u32 i = 0; i < ansiBoundary.getSize(); ++i) {
                    int c = static_cast<u8>(ansiBoundary.getString()[i]);
                    if (c > 0x80) {
                        c -= 0x80;
                        if (c < '0') c = '0';
                        if (c > 'z') c = 'z';
                    }
                    seven.appendChar(static_cast<char>(c));
                }
                node.m_boundary.setStringSb(seven);
                return true;
            }
        }
        return false;
    }

    void split(MimeMessage2& node, const char* body, u32 n, int depth, std::vector<WorkItem>& work)
    {
        std::vector<Delimiter> found;
        if (!findBoundary(node, body, n, found)) {
            if (m_log)
                m_log->logInfo("No delimiter of the multipart boundary was found; the body "
                               "is kept whole.");
            node.setOpaqueBody(body, n);
            return;
        }
        // Every part costs a node, whatever its size: the parts of one message share the
        // budget with its bodies, so a message of a million tiny parts cannot take memory
        // without bound.
        const u64 cost = static_cast<u64>(found.size()) * kNodeCost;
        if (cost > m_budget) {
            if (m_log) {
                m_log->logError("A multipart body has more parts than the decoding limit of the "
                                "message allows; it is kept undecoded.");
                m_log->logDataLong(
                    "parts",
                    static_cast<s32>(found.size() > 0x7FFFFFFF ? 0x7FFFFFFF : found.size()));
            }
            node.setOpaqueBody(body, n);
            return;
        }
        m_budget -= cost;
        const bool isSigned = node.isMultipartSigned();
        bool first = true;
        for (size_t i = 0; i < found.size() && !found[i].closing; ++i) {
            const u32 start = found[i].afterLine;
            u32 end;
            if (i + 1 < found.size()) {
                end = found[i + 1].lineStart;
                end -= breakBefore(body, end) <= end - start ? breakBefore(body, end) : 0;
            } else {
                // No closing delimiter: the part runs to the end, less a final line break.
                end = n;
                end -= breakBefore(body, end) <= end - start ? breakBefore(body, end) : 0;
            }
            if (end <= start) continue;
            auto part = std::make_unique<MimeMessage2>();
            MimeMessage2* raw = part.get();
            if (isSigned && first)
                raw->m_rawText.appendN(body + start, static_cast<int>(end - start));
            first = false;
            node.m_parts.push_back(std::move(part));
            work.push_back({raw, body + start, end - start, depth + 1});
        }
    }

    void storeBody(MimeMessage2& node, const char* body, u32 n)
    {
        StringBuffer ctValue;
        node.m_header.getFieldValue("content-type", ctValue);
        const bool hasCt = node.m_header.hasField("content-type");
        if (ctValue.containsNoCase("image/") || ctValue.containsNoCase("audio/") ||
            ctValue.containsNoCase("video/") || ctValue.containsNoCase("application/"))
            node.m_charset.clear();
        const bool hasNul =
            findBytes(body, n, MimeMessage2::kNulPlaceholder, MimeMessage2::kNulPlaceholderLength);
        const int cp = node.m_charset.getCodePage();
        bool toUtf8;
        if (ctValue.containsNoCase("text/"))
            toUtf8 = !hasNul || cp == codepage::kUtf16Le || cp == codepage::kUtf16Be;
        else
            toUtf8 = !hasCt && !hasNul;
        Charset charset(node.m_charset);
        if (charset.getCodePage() == 20127) charset.setByCodePage(28591);

        // A decoded body is at most as long as its text, and a conversion to UTF-8 makes it at
        // most three times as long.
        const u64 bound = static_cast<u64>(n) * (toUtf8 || charset.getCodePage() ? 3 : 1);
        if (bound > m_budget) {
            if (m_log) {
                m_log->logError("A body passes the decoding limit of the message; it is kept "
                                "undecoded.");
                m_log->logDataLong("bodyBytes", static_cast<s32>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n));
            }
            node.setOpaqueBody(body, n);
            return;
        }
        if (node.setBodyEncoded(node.m_transferEncoding.getString(), body, n, charset, toUtf8))
            node.m_charset.setByName("windows-1252");
        m_budget -= node.m_body.getSize() < m_budget ? node.m_body.getSize() : m_budget;
        node.m_modified = false;

        const char* b = reinterpret_cast<const char*>(node.m_body.getData2());
        u32 i = 0;
        const u32 size = node.m_body.getSize();
        while (i < size && strchr(" \t\r\n", b[i]) && b[i])
            ++i;
        if (size - i >= 8 && startsWithNoCase(b + i, "<x-html>") &&
            !node.m_contentType.equals("text/html")) {
            node.m_header.setField("content-type", "text/html");
            node.parseContentType();
        }
    }

    u64 m_budget;
    LogBase* m_log;
    bool m_loggedDepth = false;
};

void MimeMessage2::loadMime(const StringBuffer& text, LogBase* log)
{
    loadMimeBytes(text.getString(), text.getSize(), log);
}

bool MimeMessage2::loadMimeBytes(const void* text, u32 n, LogBase* log)
{
    clear();
    if (!text) return true;
    const char* s = static_cast<const char*>(text);
    u64 budget = m_decodeLimit;
    DataBuffer escaped;
    if (memchr(s, 0, n)) {
        if (!escapeNulBytes(s, n, escaped, static_cast<u64>(n) + m_decodeLimit)) {
            if (log)
                log->logError("The message's NUL bytes would pass its decoding limit; the "
                              "message is not read.");
            return false;
        }
        const u64 grown = escaped.getSize() - 1 - static_cast<u64>(n);
        budget -= grown < budget ? grown : budget;
        s = reinterpret_cast<const char*>(escaped.getData2());
        n = escaped.getSize() - 1;
    }
    DataBuffer work;
    chooseLineEnds(s, n, work);
    MimeParseRun run(budget, log);
    run.run(*this, s, n);
    m_modified = false;
    return true;
}

void MimeMessage2::loadHeaderOnly(const char* text)
{
    clear();
    if (!text) return;
    const char* end = strstr(text, "\r\n\r\n");
    if (!end) end = strstr(text, "\n\n");
    if (!end) end = strstr(text, "\r\r");
    if (!end) {
        m_header.loadHeader(text);
        parseContentFields();
        return;
    }
    if (end > text) {
        StringBuffer header;
        header.appendN(text, static_cast<int>(end - text));
        m_header.loadHeader(header.getString());
        parseContentFields();
    }
    const char* placeholder = "(multipart MIME message)";
    m_body.append(placeholder, static_cast<u32>(strlen(placeholder)));
}

void MimeMessage2::buildFromParts(const char* headerText, const char* body, u32 n,
                                  OwnedPtrArray<MimeMessage2>& parts, bool forceUtf8, LogBase* log)
{
    clear();
    m_header.loadHeader(headerText ? headerText : "", 0, log);
    parseContentFields();
    StringBuffer ctValue;
    m_header.getFieldValue("content-type", ctValue);
    if (ctValue.containsNoCase("image/") || ctValue.containsNoCase("audio/") ||
        ctValue.containsNoCase("video/") || ctValue.containsNoCase("application/"))
        m_charset.clear();
    const bool toUtf8 = ctValue.containsNoCase("text/");
    Charset charset(m_charset);
    if (forceUtf8) {
        const bool utf16 = m_charset.getCodePage() == codepage::kUtf16Le && body &&
                           findBytes(body, n, "=00", 3) != nullptr;
        charset.setByCodePage(utf16 ? codepage::kUtf16Le : codepage::kUtf8);
    }
    setBodyEncoded(m_transferEncoding.getString(), body ? body : "", body ? n : 0, charset, toUtf8);
    for (int i = 0; i < parts.getSize(); ++i) {
        std::unique_ptr<MimeMessage2> part(parts.elementAt(i));
        parts.fillTarget().setAt(i, nullptr);
        if (part) m_parts.push_back(std::move(part));
    }
    parts.clear();
}

} // namespace varnock
