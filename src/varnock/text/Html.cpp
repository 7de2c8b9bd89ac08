#include <varnock/text/Html.h>

#include <varnock/foundation/ExtPtrArray.h>

#include <cstring>
#include <memory>

namespace varnock {

namespace {

constexpr char kHttp[] = "http://";
constexpr u32 kHttpLength = sizeof kHttp - 1;
constexpr char kHrefQuote[] = "href=\"";
constexpr char kMailto[] = "mailto:";

// Where an unquoted link's host ends, where a quoted one's is cut, and so on: the stop sets of
// the three passes.
constexpr char kUnquotedHostEnd[] = "\"><) \t\n\r,;/'+]";
constexpr char kQuotedHostCut[] = "/+?&%)\\";
constexpr char kHrefHostCut[] = "/?&+%\\";
constexpr char kQuotedValueEnd[] = "\">";
constexpr char kMailtoEnd[] = "\"><  \t\n\r,;/+']";

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool matchesNoCaseAt(const char* text, u32 n, u32 pos, const char* lowerNeedle)
{
    const u32 m = static_cast<u32>(strlen(lowerNeedle));
    if (pos > n || n - pos < m) return false;
    for (u32 i = 0; i < m; ++i) {
        if (lowerAscii(text[pos + i]) != lowerNeedle[i]) return false;
    }
    return true;
}

// The first position at or after from where the lower-case needle starts (any case); n when none.
u32 findNoCase(const char* text, u32 n, u32 from, const char* lowerNeedle)
{
    const char first = lowerNeedle[0];
    for (u32 i = from; i < n; ++i) {
        if (lowerAscii(text[i]) == first && matchesNoCaseAt(text, n, i, lowerNeedle)) return i;
    }
    return n;
}

// The first position in [from, end) holding one of the bytes of stops (a NUL byte in the text
// is an ordinary byte here); end when none.
u32 findAnyOf(const char* text, u32 from, u32 end, const char* stops)
{
    for (u32 i = from; i < end; ++i) {
        if (text[i] != '\0' && strchr(stops, text[i])) return i;
    }
    return end;
}

u32 findChar(const char* text, u32 from, u32 end, char c)
{
    for (u32 i = from; i < end; ++i) {
        if (text[i] == c) return i;
    }
    return end;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends prefix + the decoded bytes of [start, end) to out when the result holds a '.'.
void addDecoded(const char* prefix, const char* text, u32 start, u32 end, ExtPtrArray& out)
{
    auto entry = std::make_unique<StringBuffer>(prefix);
    Html::decodeUrlText(text + start, end - start, *entry);
    if (!entry->containsChar('.')) return;
    if (out.appendObject(entry.get())) entry.release();
}

// Moves start past the first '@' of [start, end), when there is one.
u32 skipUserPart(const char* text, u32 start, u32 end)
{
    const u32 at = findChar(text, start, end, '@');
    return at < end ? at + 1 : start;
}

} // namespace

void Html::setHtml(const StringBuffer& text)
{
    m_html.clear();
    m_html.appendN(text.getString(), static_cast<int>(text.getSize()));
}

void Html::setHtmlBytes(const char* bytes, unsigned n)
{
    m_html.clear();
    if (bytes && n) m_html.appendN(bytes, static_cast<int>(n));
}

void Html::getLinkedHosts(ExtPtrArray& out) const
{
    addHttpHosts(out);
    addHrefHosts(out);
    addMailtoAddresses(out);
}

void Html::addHttpHosts(ExtPtrArray& out) const
{
    const char* text = m_html.getString();
    const u32 n = m_html.getSize();
    for (u32 p = findNoCase(text, n, 0, kHttp); p < n; p = findNoCase(text, n, p + 1, kHttp)) {
        u32 start = p + kHttpLength;
        u32 end;
        if (p > 0 && text[p - 1] == '"') {
            end = findAnyOf(text, start, n, kQuotedValueEnd);
            start = skipUserPart(text, start, end);
            end = findAnyOf(text, start, end, kQuotedHostCut);
        } else {
            end = findAnyOf(text, start, n, kUnquotedHostEnd);
        }
        addDecoded(kHttp, text, start, end, out);
    }
}

void Html::addHrefHosts(ExtPtrArray& out) const
{
    const char* text = m_html.getString();
    const u32 n = m_html.getSize();
    const u32 hrefLength = sizeof kHrefQuote - 1;
    for (u32 p = findNoCase(text, n, 0, kHrefQuote); p < n;
         p = findNoCase(text, n, p + 1, kHrefQuote)) {
        u32 start = p + hrefLength;
        if (matchesNoCaseAt(text, n, start, kHttp)) start += kHttpLength;
        u32 end = findAnyOf(text, start, n, kQuotedValueEnd);
        start = skipUserPart(text, start, end);
        end = findAnyOf(text, start, end, kHrefHostCut);
        addDecoded(kHttp, text, start, end, out);
    }
}

void Html::addMailtoAddresses(ExtPtrArray& out) const
{
    const char* text = m_html.getString();
    const u32 n = m_html.getSize();
    const u32 mailtoLength = sizeof kMailto - 1;
    // The next search starts after the address just taken: "mailto:" holds none of the bytes
    // that end an address, so a run of them would otherwise give entries that overlap and whose
    // total size grows with the square of the text.
    u32 p = findNoCase(text, n, 0, kMailto);
    while (p < n) {
        u32 end = findAnyOf(text, p + mailtoLength, n, kMailtoEnd);
        end = findChar(text, p + mailtoLength, end, ')');
        addDecoded("", text, p, end, out);
        p = findNoCase(text, n, end, kMailto);
    }
}

void Html::removeDeclarations()
{
    const char* text = m_html.getString();
    const u32 n = m_html.getSize();
    StringBuffer kept;
    u32 copied = 0;
    for (u32 i = 0; i + 1 < n; ++i) {
        if (text[i] != '<' || text[i + 1] != '!') continue;
        kept.appendN(text + copied, static_cast<int>(i - copied));
        const u32 close = findChar(text, i + 2, n, '>');
        copied = close < n ? close + 1 : n;
        if (close >= n) break;
        i = close;
    }
    if (copied == 0) return;
    if (copied < n) kept.appendN(text + copied, static_cast<int>(n - copied));
    m_html.setStringSb(kept);
}

void Html::decodeAnchorTags()
{
    removeDeclarations();
    const char* text = m_html.getString();
    const u32 n = m_html.getSize();
    StringBuffer decoded;
    u32 copied = 0;
    for (u32 p = findNoCase(text, n, 0, "<a "); p < n; p = findNoCase(text, n, copied, "<a ")) {
        const u32 close = findChar(text, p + 3, n, '>');
        if (close >= n) break;
        decoded.appendN(text + copied, static_cast<int>(p - copied));
        // The '>' stays outside the decoded run, so that a reference just before it cannot
        // swallow the end of the tag.
        decodeUrlText(text + p, close - p, decoded);
        decoded.appendChar('>');
        copied = close + 1;
    }
    if (copied == 0) return;
    decoded.appendN(text + copied, static_cast<int>(n - copied));
    m_html.setStringSb(decoded);
}

void Html::decodeUrlText(const char* text, u32 n, StringBuffer& out)
{
    u32 copied = 0;
    u32 i = 0;
    auto flush = [&](u32 upTo) {
        if (upTo > copied) out.appendN(text + copied, static_cast<int>(upTo - copied));
    };
    while (i < n) {
        if (text[i] == '%' && i + 2 < n && text[i + 1] >= '0' && text[i + 1] <= '7' &&
            hexValue(text[i + 2]) >= 0) {
            flush(i);
            out.appendChar(static_cast<char>((text[i + 1] - '0') * 16 + hexValue(text[i + 2])));
            i += 3;
            copied = i;
            continue;
        }
        if (text[i] == '&' && i + 2 < n && text[i + 1] == '#' && text[i + 2] >= '0' &&
            text[i + 2] <= '9') {
            flush(i);
            u32 j = i + 2;
            unsigned value = 0;
            while (j < n && text[j] >= '0' && text[j] <= '9')
                value = (value * 10 + static_cast<unsigned>(text[j++] - '0')) & 0xFFu;
            out.appendChar(static_cast<char>(value));
            if (j < n) ++j;
            i = j;
            copied = i;
            continue;
        }
        ++i;
    }
    flush(n);
}

} // namespace varnock
