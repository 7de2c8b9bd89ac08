#include <varnock/text/HtmlHelp.h>

#include <varnock/foundation/TextMatch.h>

#include <cstring>

namespace varnock {

namespace {

bool isTagNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/' || c == '\0';
}

// The next tag "<name" (any case, the name complete) at or after from; null when there is none.
const char* findTag(const char* from, const char* name)
{
    const size_t n = strlen(name);
    for (const char* p = stristr(from, name); p; p = stristr(p + 1, name)) {
        if (p > from && p[-1] == '<' && isTagNameEnd(p[n])) return p - 1;
    }
    return nullptr;
}

// One past the '>' that ends the tag starting at p (quoted attribute values may hold '>'), or
// the end of the text.
const char* tagEnd(const char* p)
{
    char quote = 0;
    for (++p; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            return p + 1;
        }
    }
    return p;
}

// The value of the named attribute inside the tag text [tag, end); false when it is absent.
bool tagAttribute(const char* tag, const char* end, const char* name, StringBuffer& value)
{
    value.clear();
    const char* p = tag + 1;
    while (p < end && !isTagNameEnd(*p))
        ++p;
    const size_t n = strlen(name);
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '/'))
            ++p;
        const char* nameStart = p;
        while (p < end && *p != '=' && *p != '>' && !isTagNameEnd(*p))
            ++p;
        const size_t nameLen = static_cast<size_t>(p - nameStart);
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        StringBuffer v;
        if (p < end && *p == '=') {
            ++p;
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
            if (p < end && (*p == '"' || *p == '\'')) {
                const char quote = *p++;
                const char* vs = p;
                while (p < end && *p != quote)
                    ++p;
                v.appendN(vs, static_cast<int>(p - vs));
                if (p < end) ++p;
            } else {
                const char* vs = p;
                while (p < end && !isTagNameEnd(*p))
                    ++p;
                v.appendN(vs, static_cast<int>(p - vs));
            }
        }
        if (nameLen == 0) {
            if (p < end) ++p;
            continue;
        }
        StringBuffer attr;
        attr.appendN(nameStart, static_cast<int>(nameLen));
        if (nameLen == n && attr.equalsIgnoreCase(name)) {
            value.setStringSb(v);
            return true;
        }
    }
    return false;
}

bool isContentTypeMeta(const char* tag, const char* end, StringBuffer& content)
{
    StringBuffer equiv;
    if (!tagAttribute(tag, end, "http-equiv", equiv)) return false;
    equiv.trimWhitespace();
    if (!equiv.equalsIgnoreCase("content-type")) return false;
    return tagAttribute(tag, end, "content", content);
}

} // namespace

bool HtmlHelp::ensureHtmlHeadBody(StringBuffer& html)
{
    bool changed = false;
    if (!findTag(html.getString(), "html")) {
        html.prepend("<html>");
        html.append("</html>");
        changed = true;
    }
    const char* text = html.getString();
    if (!findTag(text, "head")) {
        const char* htmlTag = findTag(text, "html");
        const int at = static_cast<int>(tagEnd(htmlTag) - text);
        StringBuffer rebuilt;
        rebuilt.appendN(text, at);
        rebuilt.append("<head></head>");
        rebuilt.append(text + at);
        html.setStringSb(rebuilt);
        changed = true;
    }
    text = html.getString();
    if (!findTag(text, "body")) {
        // The body runs from after the head to the closing html tag (or the end).
        const char* headClose = stristr(text, "</head>");
        const char* bodyStart = headClose ? headClose + 7 : tagEnd(findTag(text, "head"));
        const char* htmlClose = stristr(bodyStart, "</html>");
        const char* bodyEnd = htmlClose ? htmlClose : text + html.getSize();
        StringBuffer rebuilt;
        rebuilt.appendN(text, static_cast<int>(bodyStart - text));
        rebuilt.append("<body>");
        rebuilt.appendN(bodyStart, static_cast<int>(bodyEnd - bodyStart));
        rebuilt.append("</body>");
        rebuilt.append(bodyEnd);
        html.setStringSb(rebuilt);
        changed = true;
    }
    return changed;
}

void HtmlHelp::addCharsetMeta(StringBuffer& html, const char* charsetName)
{
    ensureHtmlHeadBody(html);
    const char* text = html.getString();
    const char* head = findTag(text, "head");
    const int at = static_cast<int>(tagEnd(head) - text);
    StringBuffer rebuilt;
    rebuilt.appendN(text, at);
    rebuilt.append("<meta http-equiv=\"Content-Type\" content=\"text/html;charset=");
    rebuilt.appendXmlEscaped(charsetName ? charsetName : "");
    rebuilt.append("\">");
    rebuilt.append(text + at);
    html.setStringSb(rebuilt);
}

void HtmlHelp::getCharset(const char* html, StringBuffer& out)
{
    if (!html) return;
    for (const char* tag = findTag(html, "meta"); tag; tag = findTag(tag + 1, "meta")) {
        const char* end = tagEnd(tag);
        StringBuffer value;
        if (isContentTypeMeta(tag, end, value)) {
            const char* cs = stristr(value.getString(), "charset=");
            if (!cs) continue;
            cs += 8;
            const char* ce = cs;
            while (*ce && !strchr(" \t;\"'", *ce))
                ++ce;
            out.appendN(cs, static_cast<int>(ce - cs));
            return;
        }
        if (tagAttribute(tag, end, "charset", value)) {
            value.trimWhitespace();
            out.appendSb(value);
            return;
        }
    }
}

void HtmlHelp::removeContentTypeMetas(StringBuffer& html)
{
    const char* text = html.getString();
    StringBuffer rebuilt;
    const char* copied = text;
    bool removed = false;
    for (const char* tag = findTag(text, "meta"); tag; tag = findTag(tag + 1, "meta")) {
        const char* end = tagEnd(tag);
        StringBuffer content;
        if (isContentTypeMeta(tag, end, content)) {
            content.trimWhitespace();
            if (content.getSize() == 0) continue;
            rebuilt.appendN(copied, static_cast<int>(tag - copied));
            copied = end;
            removed = true;
            if (!*end) break;
            tag = end - 1;
        }
    }
    if (!removed) return;
    rebuilt.append(copied);
    html.setStringSb(rebuilt);
}

} // namespace varnock
