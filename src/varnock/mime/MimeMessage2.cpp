/*
 * Holds one node of a MIME tree: its header fields, its body and the sub-parts it owns. The
 * content values (media type, boundary, charset, file name and others) are cached beside the
 * header. The parse methods fill that cache from the fields; the Content-Type setters go the other
 * way, changing the cache and letting rewriteContentType write the field. Both sides must be kept
 * in step, so a change to a content field has to pass through these methods. Bodies given with a
 * charset are converted to UTF-8, and several setters first turn NUL placeholders back into zero
 * bytes.
 */
#include <varnock/mime/MimeMessage2.h>

#include <varnock/foundation/ParamString.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/PlatformRandom.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace varnock {

namespace {

// Placeholders are escaped and restored through a staging block, so long bodies grow in a few
// large appends rather than byte by byte.
constexpr u32 kStageSize = 2000;
// A block is flushed as soon as it holds more than 1950 bytes, so each step starts with at most
// 1950 and has 50 bytes of room. One step may write a whole placeholder, so kNulPlaceholderLength
// must not exceed 50.
constexpr u32 kStageFlush = 1950;

// Looks for a single pair of C2 or C3 followed by a byte of 0x80 or more, such as C3 A9. It is a
// guess from one hit, not a check that the whole buffer is valid UTF-8.
bool looksLikeUtf8(const DataBuffer& b)
{
    const u8* s = b.getData2();
    const u32 n = b.getSize();
    for (u32 i = 0; i + 1 < n; ++i)
        if ((s[i] == 0xC2 || s[i] == 0xC3) && s[i + 1] >= 0x80) return true;
    return false;
}

// Converts the buffer in place from cp to UTF-8; bytes the page cannot read are kept as they are.
void convertToUtf8(DataBuffer& body, int cp)
{
    // Page 0 stands for an unknown charset, and such bytes are left as they are.
    if (cp == 0 || cp == codepage::kUtf8 || body.getSize() == 0) return;
    EncodingConvert conv;
    conv.setErrorAction(EncodingConvert::kActionPassBytes);
    DataBuffer out;
    conv.convert(cp, codepage::kUtf8, body.getData2(), body.getSize(), out);
    body.takeBuffer(out);
}

StringBuffer trimmedCopy(const char* text)
{
    StringBuffer s(text ? text : "");
    s.trimWhitespace();
    return s;
}

// The value of a parameter: "<[[n]]>" stands for the quoted run n.
void resolveParam(const ParamString& ps, const StringBuffer& raw, StringBuffer& out)
{
    out.clear();
    const char* v = raw.getString();
    if (strncmp(v, "<[[", 3) == 0) {
        // atoi stops at the first non-digit, so "<[[2]]>" gives 2. When ps has no run of that
        // number, the text is used literally.
        const int index = atoi(v + 3);
        const char* run = ps.getParam(index);
        if (run) {
            out.setString(run);
            return;
        }
    }
    out.setStringSb(raw);
}

struct Param {
    StringBuffer name;
    StringBuffer value;
};

// name=value pairs separated by ';' of the processed text (blanks already removed).
void readParams(const ParamString& ps, const char* rest, std::vector<Param>& out)
{
    const char* p = rest;
    // Text without '=' is skipped, and so is an empty piece between two semicolons. The search for
    // '=' ends at the semicolon, so "flag;a=b=c" does not give "flag" the value of its neighbour;
    // it yields one parameter a with the value "b=c".
    while (*p) {
        const char* semi = strchr(p, ';');
        const char* end = semi ? semi : p + strlen(p);
        const char* eq = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(end - p)));
        if (eq) {
            Param param;
            param.name.appendN(p, static_cast<int>(eq - p));
            StringBuffer raw;
            raw.appendN(eq + 1, static_cast<int>(end - eq - 1));
            resolveParam(ps, raw, param.value);
            out.push_back(std::move(param));
        }
        if (!semi) break;
        p = semi + 1;
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 2231: name*=charset'lang'%XX..., and continuations name*0, name*1* ... in order.
bool extendedParam(const std::vector<Param>& params, const char* name, StringBuffer& out)
{
    const size_t n = strlen(name);
    StringBuffer charset;
    DataBuffer bytes;
    bool found = false;
    // Pass -1 looks for the unnumbered form name*, and later passes for segments 0, 1, 2 and so on
    // until one is missing. Each number is searched in the whole list, so the segments may stand
    // in any order. Example: name*0*=utf-8''a%20 and name*1=b.txt give "a b.txt".
    for (int index = -1; index < 1000; ++index) {
        const Param* hit = nullptr;
        bool encoded = false;
        for (const Param& p : params) {
            const char* pn = p.name.getString();
            if (p.name.getSize() <= n || !startsWithNoCase(pn, name) || pn[n] != '*') continue;
            const char* tail = pn + n + 1;
            if (index < 0) {
                if (*tail != '\0') continue;
                encoded = true;
            } else {
                char digits[12];
                snprintf(digits, sizeof digits, "%d", index);
                const size_t d = strlen(digits);
                if (strncmp(tail, digits, d) != 0) continue;
                // What follows the number must be the end or a single '*' that marks an encoded
                // segment. This keeps name*10 from being taken for segment 1.
                if (tail[d] == '*' && tail[d + 1] == '\0')
                    encoded = true;
                else if (tail[d] != '\0')
                    continue;
            }
            hit = &p;
            break;
        }
        if (!hit) {
            if (index < 0) continue;
            break;
        }
        const char* v = hit->value.getString();
        // Only the first segment carries the charset and language prefix, so quotes in later
        // segments are plain text.
        if (encoded && !found) {
            const char* q1 = strchr(v, '\'');
            const char* q2 = q1 ? strchr(q1 + 1, '\'') : nullptr;
            if (q1 && q2) {
                charset.appendN(v, static_cast<int>(q1 - v));
                v = q2 + 1;
            }
        }
        found = true;
        for (; *v; ++v) {
            // The tests run from left to right: at the end of the text v[1] is the terminating
            // zero, which is no hex digit, so v[2] is not read. A '%' without two hex digits is
            // kept literally.
            if (encoded && *v == '%' && hexDigit(v[1]) >= 0 && hexDigit(v[2]) >= 0) {
                const u8 b = static_cast<u8>(hexDigit(v[1]) * 16 + hexDigit(v[2]));
                bytes.append(&b, 1);
                v += 2;
            } else {
                bytes.append(v, 1);
            }
        }
        if (index < 0) break;
    }
    if (!found) return false;
    // Conversion waits until all segments are joined, because a multi-byte character may be split
    // between two of them.
    const int cp = charset.getSize() ? Charset::nameToCodePage(charset.getString()) : 0;
    convertToUtf8(bytes, cp);
    out.clear();
    out.appendN(bytes.getData2(), static_cast<int>(bytes.getSize()));
    return true;
}

// The plain form of a parameter wins over the RFC 2231 forms. When neither exists, false is
// returned and out is left as it was.
bool paramValue(const std::vector<Param>& params, const char* name, StringBuffer& out)
{
    for (const Param& p : params) {
        if (p.name.equalsIgnoreCase(name)) {
            out.setStringSb(p.value);
            return true;
        }
    }
    return extendedParam(params, name, out);
}

} // namespace

MimeMessage2::MimeMessage2() = default;

// The token is created on the first call. This object holds the strong reference, so the weak
// pointers handed out expire when it is destroyed; clear() does not end them.
std::weak_ptr<const void> MimeMessage2::lifeToken() const
{
    if (!m_lifeToken) m_lifeToken = std::make_shared<const char>('\0');
    return m_lifeToken;
}

// The sub-parts are taken apart with a work list, so a tree of any depth is destroyed without
// recursion.
MimeMessage2::~MimeMessage2()
{
    std::vector<std::unique_ptr<MimeMessage2>> pending = std::move(m_parts);
    while (!pending.empty()) {
        std::unique_ptr<MimeMessage2> node = std::move(pending.back());
        pending.pop_back();
        if (!node) continue;
        // The children move to the work list before node goes out of scope. Its own destructor
        // then finds no parts and returns at once, however deep the tree is.
        for (auto& part : node->m_parts)
            pending.push_back(std::move(part));
        node->m_parts.clear();
    }
}

void MimeMessage2::clear()
{
    m_contentType.clear();
    m_disposition.clear();
    m_transferEncoding.clear();
    m_name.clear();
    m_filename.clear();
    m_protocol.clear();
    m_micalg.clear();
    m_charset.clear();
    m_boundary.clear();
    m_contentId.clear();
    m_smimeType.clear();
    m_typeParam.clear();
    m_header.clear();
    m_body.clear();
    m_rawText.clear();
    m_opaque = false;
    deleteAllParts();
    m_modified = false;
}

void MimeMessage2::appendPart(std::unique_ptr<MimeMessage2> part)
{
    if (!part) return;
    m_parts.push_back(std::move(part));
    m_modified = true;
}

void MimeMessage2::prependPart(std::unique_ptr<MimeMessage2> part)
{
    if (!part) return;
    m_parts.insert(m_parts.begin(), std::move(part));
    m_modified = true;
}

// The caller becomes the owner of the part, and the parts after it move down by one index. An
// index out of range gives null and leaves the list and m_modified alone.
std::unique_ptr<MimeMessage2> MimeMessage2::detachPart(int i)
{
    if (i < 0 || i >= getNumParts()) return nullptr;
    std::unique_ptr<MimeMessage2> part = std::move(m_parts[static_cast<size_t>(i)]);
    m_parts.erase(m_parts.begin() + i);
    m_modified = true;
    return part;
}

void MimeMessage2::removePart(int i)
{
    // The returned pointer is dropped at once, which deletes the part with everything below it.
    detachPart(i);
}

std::unique_ptr<MimeMessage2> MimeMessage2::setPartAt(int i, std::unique_ptr<MimeMessage2> part)
{
    // For a bad index or a null part nothing is replaced and the caller gets its own argument
    // back. On success the result is the old part, so a non-null result alone does not mean that a
    // replacement took place.
    if (i < 0 || i >= getNumParts() || !part) return part;
    std::unique_ptr<MimeMessage2> old = std::move(m_parts[static_cast<size_t>(i)]);
    m_parts[static_cast<size_t>(i)] = std::move(part);
    m_modified = true;
    return old;
}

void MimeMessage2::deleteAllParts()
{
    if (m_parts.empty()) return;
    // Through a temporary node, whose destructor takes the parts apart without recursion.
    MimeMessage2 holder;
    holder.m_parts = std::move(m_parts);
    m_parts.clear();
}

// ---- Header fields

void MimeMessage2::getHeaderField(const char* name, StringBuffer& out) const
{
    const u32 start = out.getSize();
    m_header.getFieldValue(name, out);
    // Taken after the append, which may have moved the buffer. Only the text from start on is
    // looked at and decoded, so what the caller already had in out stays as it is.
    const char* added = out.getString() + start;
    if (stristr(added, "?B?") || stristr(added, "?Q?")) {
        // A copy is needed because added points into out, which is shortened before the decoded
        // text goes in.
        StringBuffer value(added);
        ContentCoding().decodeRfc2047ToUtf8(value);
        out.shorten(out.getSize() - start);
        out.appendSb(value);
    }
}

namespace {

// These are the fields whose values are cached in members. After one of them changes, the setters
// below parse again so that the cache does not go stale.
bool isContentFieldName(const StringBuffer& name)
{
    return name.equalsIgnoreCase("content-type") || name.equalsIgnoreCase("content-disposition") ||
           name.equalsIgnoreCase("content-id") ||
           name.equalsIgnoreCase("content-transfer-encoding");
}

} // namespace

// A null or blank value removes the field, since MimeHeader::setField appends nothing for it.
// After an invalid name neither the cache nor m_modified changes.
bool MimeMessage2::setHeaderField(const char* name, const char* value)
{
    if (!name) return false;
    const StringBuffer n = trimmedCopy(name);
    const StringBuffer v = trimmedCopy(value);
    if (!m_header.setField(n.getString(), v.getString())) return false;
    if (isContentFieldName(n)) parseContentFields();
    m_modified = true;
    return true;
}

bool MimeMessage2::addHeaderField(const char* name, const char* value)
{
    if (!name) return false;
    const StringBuffer n = trimmedCopy(name);
    const StringBuffer v = trimmedCopy(value);
    // Nothing would be added for a blank value, so the result only says whether the name is valid,
    // and m_modified is not set.
    if (v.getSize() == 0) return MimeField::isValidName(n.getString());
    if (!m_header.addField(n.getString(), v.getString())) return false;
    // Lookups return the first field of a name, so a second Content-Type added here does not
    // displace the cached values of the first.
    if (isContentFieldName(n)) parseContentFields();
    m_modified = true;
    return true;
}

void MimeMessage2::removeHeaderField(const char* name)
{
    setHeaderField(name, "");
}

// ---- Content fields

void MimeMessage2::parseContentFields()
{
    parseContentType();
    parseContentDisposition();
    parseSimpleField("content-id", m_contentId);
    parseSimpleField("content-transfer-encoding", m_transferEncoding);
}

// The cached strings and the charset are emptied first, so a parameter that the new field lacks
// does not keep its old value. ParamString replaces quoted runs with placeholders, which lets the
// text be cut at ';' and stripped of blanks without harm to quoted values. In 'Text/Plain;
// name="a; b"' the type becomes "text/plain" and the name stays "a; b".
void MimeMessage2::parseContentType()
{
    m_contentType.clear();
    m_protocol.clear();
    m_micalg.clear();
    m_typeParam.clear();
    m_boundary.clear();
    m_charset.clear();
    m_smimeType.clear();
    m_name.clear();
    StringBuffer value;
    getHeaderField("content-type", value);
    if (value.getSize() == 0) return;
    ParamString ps;
    ps.setString(value.getString());
    const char* t = ps.getString();
    const char* p = t;
    while (*p && !strchr("; \t\r", *p))
        ++p;
    m_contentType.appendN(t, static_cast<int>(p - t));
    m_contentType.removeCharOccurrences(' ');
    m_contentType.removeCharOccurrences('\t');
    m_contentType.toLowerCaseAscii();
    // The test of *p is essential: strchr also finds the terminating zero of its list, so without
    // it the loop would run past the end of the text.
    while (*p && strchr("; \t\r\n", *p))
        ++p;
    StringBuffer rest(p);
    rest.removeCharOccurrences(' ');
    rest.removeCharOccurrences('\t');
    std::vector<Param> params;
    readParams(ps, rest.getString(), params);
    StringBuffer v;
    if (paramValue(params, "protocol", v)) m_protocol.setStringSb(v);
    if (paramValue(params, "micalg", v)) m_micalg.setStringSb(v);
    if (paramValue(params, "smime-type", v)) m_smimeType.setStringSb(v);
    if (paramValue(params, "type", v)) m_typeParam.setStringSb(v);
    // These four are lowered so that they can be compared as plain strings. The boundary and the
    // name keep their case; a boundary has to match the delimiter lines of the body exactly.
    m_protocol.toLowerCaseAscii();
    m_micalg.toLowerCaseAscii();
    m_smimeType.toLowerCaseAscii();
    m_typeParam.toLowerCaseAscii();
    if (paramValue(params, "boundary", v)) m_boundary.setStringSb(v);
    if (paramValue(params, "name", v)) m_name.setStringSb(v);
    if (paramValue(params, "charset", v)) m_charset.setByName(v.getString());
    m_formatFlowed = false;
    if (paramValue(params, "format", v) && v.equalsIgnoreCase("flowed")) m_formatFlowed = true;
}

// Works like parseContentType: blanks are removed while quoted runs are represented by
// placeholders. 'Attachment; filename="a  b.pdf"' gives the disposition "attachment" and, once the
// run of blanks is collapsed, the file name "a b.pdf".
void MimeMessage2::parseContentDisposition()
{
    m_disposition.clear();
    m_filename.clear();
    StringBuffer value;
    getHeaderField("content-disposition", value);
    if (value.getSize() == 0) return;
    ParamString ps;
    ps.setString(value.getString());
    StringBuffer text(ps.getString());
    text.removeCharOccurrences(' ');
    text.removeCharOccurrences('\t');
    const char* t = text.getString();
    const char* semi = strchr(t, ';');
    // Without a semicolon the whole text is the disposition and there are no parameters to read.
    m_disposition.appendN(t, static_cast<int>(semi ? semi - t : static_cast<long>(text.getSize())));
    m_disposition.toLowerCaseAscii();
    if (!semi) return;
    std::vector<Param> params;
    readParams(ps, semi + 1, params);
    StringBuffer v;
    if (paramValue(params, "filename", v)) {
        v.collapseWhitespace();
        m_filename.setStringSb(v);
    }
}

// For fields with one plain value: whatever follows a semicolon is ignored, so "base64; x" is
// cached as "base64". An absent field leaves out empty.
void MimeMessage2::parseSimpleField(const char* name, StringBuffer& out)
{
    out.clear();
    StringBuffer value;
    getHeaderField(name, value);
    value.trimWhitespace();
    value.truncateAtFirstChar(';');
    value.trimWhitespace();
    out.setStringSb(value);
}

// Appends the charset name for media types that begin with "text" or "message" in any case. For
// other types, and for types shorter than four characters, out stays as it was.
void MimeMessage2::getCharsetIfText(StringBuffer& out) const
{
    StringBuffer head(m_contentType);
    if (head.getSize() >= 4) {
        StringBuffer t;
        t.appendN(head.getString(), 4);
        StringBuffer m;
        m.appendN(head.getString(), head.getSize() >= 7 ? 7 : head.getSize());
        if (t.equalsIgnoreCase("text") || m.equalsIgnoreCase("message"))
            out.append(getCharsetName());
    }
}

// Replaces the listed values in one go; a null argument empties its value, so nothing from an
// earlier type is left among them. The field itself is then written by rewriteContentType.
void MimeMessage2::buildContentType(const char* mediaType, const char* name, const char* protocol,
                                    const char* micalg, const char* charset, const char* boundary,
                                    const char* smimeType, const char* typeParam)
{
    m_contentType.setString(mediaType ? mediaType : "");
    m_name.setString(name ? name : "");
    m_protocol.setString(protocol ? protocol : "");
    m_micalg.setString(micalg ? micalg : "");
    if (charset && *charset)
        m_charset.setByName(charset);
    else
        m_charset.clear();
    m_boundary.setString(boundary ? boundary : "");
    m_smimeType.setString(smimeType ? smimeType : "");
    m_typeParam.setString(typeParam ? typeParam : "");
    rewriteContentType(true);
}

// Writes the Content-Type field from the cached values. A quote inside a value would end its
// quoted string early and let the rest pass for parameters, so it is written as an apostrophe.
void MimeMessage2::rewriteContentType(bool usAsciiDefault)
{
    auto quoted = [](const StringBuffer& v) {
        StringBuffer q(v);
        q.replaceChar('"', '\'');
        return q;
    };
    // Line breaks in cached values (set by applications) would reach the delimiter lines of the
    // body, where no folding applies: they go.
    for (StringBuffer* v : {&m_contentType, &m_typeParam, &m_boundary, &m_name, &m_protocol,
                            &m_micalg, &m_smimeType}) {
        // The cached values themselves are changed, not copies, so the boundary in the header and
        // the one later read from the cache remain the same.
        v->removeCharOccurrences('\r');
        v->removeCharOccurrences('\n');
    }
    StringBuffer value(m_contentType);
    const char* cs = m_charset.getName();
    StringBuffer head;
    head.appendN(m_contentType.getString(),
                 m_contentType.getSize() >= 4 ? 4 : m_contentType.getSize());
    const bool isText = head.equalsIgnoreCase("text");
    // A text type without a charset is written as us-ascii when the caller asks for it:
    // "text/plain" becomes 'text/plain; charset="us-ascii"'. The default goes only into the field;
    // m_charset stays empty.
    if (*cs || (isText && usAsciiDefault)) {
        value.append("; charset=\"");
        value.append(*cs ? cs : "us-ascii");
        value.append("\";");
    } else {
        value.append(";");
    }
    if (m_typeParam.getSize()) {
        value.append(" type=\"");
        value.appendSb(quoted(m_typeParam));
        value.append("\";");
    }
    if (m_boundary.getSize()) {
        value.append("\r\n\tboundary=\"");
        value.appendSb(quoted(m_boundary));
        value.append("\";");
    }
    if (m_name.getSize()) {
        value.append("\r\n\tname=\"");
        value.appendSb(quoted(m_name));
        value.append("\";");
    }
    if (m_protocol.getSize()) {
        value.append("\r\n\tprotocol=\"");
        value.appendSb(quoted(m_protocol));
        value.append("\";");
    }
    if (m_micalg.getSize()) {
        value.append("\r\n\tmicalg=");
        value.appendSb(m_micalg);
        value.append(";");
    }
    if (m_smimeType.getSize()) {
        value.append("\r\n\tsmime-type=");
        value.appendSb(m_smimeType);
        value.append(";");
    }
    // The flag may be set on other types too, but it is written only for text/plain.
    if (m_formatFlowed && m_contentType.equalsIgnoreCase("text/plain"))
        value.append("\r\n\tformat=flowed;");
    value.trimWhitespace();
    // Each part above ends with a semicolon, so the last one has to go: 'multipart/mixed;' plus a
    // fold and 'boundary="b1";' loses only its final ';'. The second trim takes off blanks that
    // stood before it.
    if (value.lastChar() == ';') value.shorten(1);
    value.trimWhitespace();
    // Parameters make no sense without a media type. The blank value makes setField remove the
    // Content-Type field, while the cached parameters stay for a later rewrite.
    if (m_contentType.getSize() == 0) value.clear();
    m_header.setField("Content-Type", value.getString());
    m_modified = true;
}

void MimeMessage2::setFormatFlowed(bool on)
{
    m_formatFlowed = on;
    // Without a media type the flag is only remembered; the next rewrite with text/plain writes
    // it.
    if (m_contentType.getSize()) rewriteContentType(true);
}

void MimeMessage2::setContentType(const char* mediaType)
{
    m_contentType.setString(mediaType ? mediaType : "");
    rewriteContentType(true);
}

void MimeMessage2::setName(const char* name)
{
    m_name = trimmedCopy(name);
    // Passes false, so giving a part a name does not add a us-ascii charset that nobody asked for.
    rewriteContentType(false);
}

void MimeMessage2::setBoundary(const char* boundary)
{
    m_boundary = trimmedCopy(boundary);
    rewriteContentType(true);
}

void MimeMessage2::setProtocol(const char* protocol)
{
    m_protocol = trimmedCopy(protocol);
    rewriteContentType(true);
}

void MimeMessage2::setMicalg(const char* micalg)
{
    m_micalg = trimmedCopy(micalg);
    rewriteContentType(true);
}

void MimeMessage2::setTypeParam(const char* typeParam)
{
    m_typeParam = trimmedCopy(typeParam);
    rewriteContentType(true);
}

void MimeMessage2::setCharset(const Charset& charset)
{
    m_charset.copyFrom(charset);
    rewriteContentType(true);
}

void MimeMessage2::setCharsetName(const char* name)
{
    if (name && *name)
        m_charset.setByName(name);
    else
        m_charset.clear();
    rewriteContentType(true);
}

void MimeMessage2::setContentDisposition(const char* disposition, const char* filename)
{
    const StringBuffer d(disposition ? disposition : "");
    const StringBuffer f(filename ? filename : "");
    // Null and empty arguments mean the same here, and with both empty the field is removed.
    if (d.getSize() == 0 && f.getSize() == 0) {
        m_header.removeField("content-disposition");
    } else {
        StringBuffer value(d);
        if (f.getSize()) {
            StringBuffer name(f);
            // A double quote would end the quoted file name early, so 'a"b.txt' is written as
            // "a'b.txt".
            name.replaceChar('"', '\'');
            value.append("; filename=\"");
            value.appendSb(name);
            value.append("\"");
        }
        m_header.setField("Content-Disposition", value.getString());
    }
    m_modified = true;
    // The cache is read back from the stored field instead of being set from the arguments, so it
    // holds the same form as after loading: the disposition in lower case, the file name with its
    // blanks collapsed.
    parseContentDisposition();
}

void MimeMessage2::setDisposition(const char* disposition)
{
    // Clearing the disposition removes the whole field, and the file name goes with it. Otherwise
    // the cached file name is carried over into the new field.
    if (!disposition || !*disposition) {
        m_header.removeField("content-disposition");
        m_modified = true;
        parseContentDisposition();
        return;
    }
    const StringBuffer filename(m_filename);
    setContentDisposition(disposition, filename.getString());
}

void MimeMessage2::setFilename(const char* filename)
{
    StringBuffer disposition(m_disposition);
    // A file name needs a disposition in front of it, or the field would begin with "; filename=".
    // An empty file name does not bring in "attachment", so a part with neither loses the field.
    if (disposition.getSize() == 0 && filename && *filename) disposition.setString("attachment");
    setContentDisposition(disposition.getString(), filename);
}

void MimeMessage2::setTransferEncoding(const char* encoding)
{
    m_transferEncoding.setString(encoding ? encoding : "");
    m_header.setField("Content-Transfer-Encoding", m_transferEncoding.getString());
    m_modified = true;
    // Reads the value back, so the cache holds it trimmed and cut at a semicolon. An empty
    // encoding has removed the field, and the cache ends up empty too.
    parseSimpleField("content-transfer-encoding", m_transferEncoding);
}

// ---- Body

void MimeMessage2::getBodyInCodePage(DataBuffer& out, int cp) const
{
    // The body is taken to be UTF-8 already, so for that page or an unknown one its bytes are
    // appended unchanged.
    if (cp == 0 || cp == codepage::kUtf8) {
        out.appendBuffer(m_body);
        return;
    }
    EncodingConvert conv;
    conv.convert(codepage::kUtf8, cp, m_body.getData2(), m_body.getSize(), out);
}

void MimeMessage2::clearBody()
{
    m_body.clear();
    m_opaque = false;
    m_modified = true;
}

// This setter alone turns m_opaque on; the other body setters here and clearBody turn it off
// again.
void MimeMessage2::setOpaqueBody(const char* text, u32 n)
{
    m_body.clear();
    restoreNulBytes(text, n, m_body);
    m_opaque = true;
}

// Placeholders are turned back into zero bytes before any conversion. With toUtf8 false the bytes
// stay as given and the charset is ignored; otherwise the code page decides, unless the bytes
// themselves speak for UTF-8.
void MimeMessage2::setBodyFromBytes(const void* bytes, u32 n, const Charset& charset, int,
                                    bool toUtf8)
{
    m_body.clear();
    m_opaque = false;
    if (bytes) restoreNulBytes(bytes, n, m_body);
    m_modified = true;
    if (!toUtf8) return;
    int cp = charset.getCodePage();
    if (cp == 0) {
        // No charset is known: 7-bit text and text that looks like UTF-8 stay as they are, and
        // anything else is read as page 28591.
        if (m_body.is7bit() || looksLikeUtf8(m_body)) return;
        cp = 28591;
    } else if (cp == 20127 || (cp >= 28591 && cp <= 28605) || (cp >= 1250 && cp <= 1258)) {
        // A label from this list is overruled when the bytes look like UTF-8. A body with C3 A9
        // labelled 1252 is kept; converting it would turn one character into two.
        if (!m_body.is7bit() && looksLikeUtf8(m_body)) return;
    }
    convertToUtf8(m_body, cp);
}

// The text ends at its first zero byte, and placeholders are not looked for. Unlike
// setBodyFromBytes, this trusts the charset and does not inspect the bytes.
void MimeMessage2::setBodyFromCharset(const char* text, const Charset& charset)
{
    m_body.clear();
    m_opaque = false;
    if (text) m_body.append(text, static_cast<u32>(strlen(text)));
    convertToUtf8(m_body, charset.getCodePage());
    m_modified = true;
}

void MimeMessage2::setBodyFromRaw(const void* bytes, u32 n)
{
    m_body.clear();
    m_opaque = false;
    if (bytes) restoreNulBytes(bytes, n, m_body);
    m_modified = true;
}

// The counterpart of setBodyFromRaw for data that must not be interpreted: a byte sequence that
// happens to equal the NUL placeholder stays as it is.
void MimeMessage2::setBodyExact(const void* bytes, u32 n)
{
    m_body.clear();
    m_opaque = false;
    if (bytes) m_body.append(bytes, n);
    m_modified = true;
}

// Decodes the transfer encoding first and converts the charset afterwards, because the code page
// describes the decoded bytes. The result is true only when quoted-printable text labelled 28591
// was read as 1252 instead. toUtf8 matters only for encodings other than the three named here.
bool MimeMessage2::setBodyEncoded(const char* encoding, const char* text, u32 n,
                                  const Charset& charset, bool toUtf8)
{
    const StringBuffer enc(encoding ? encoding : "");
    const int cp = charset.getCodePage();
    m_modified = true;
    m_opaque = false;
    if (enc.equalsIgnoreCase("base64")) {
        m_body.clear();
        u32 got = 0;
        u8* block = text && n ? ContentCoding::decodeBase64(text, n, &got) : nullptr;
        if (block) m_body.takeData(block, got);
        if (cp != 0 && cp != codepage::kUtf8) {
            // ASCII text in UTF-16 has a zero in every second byte: "Hi" is 48 00 69 00. A 7-bit
            // body without any zero, such as 48 69, is therefore not UTF-16 whatever its label
            // says, and is kept as it is.
            const bool keepUtf16 =
                cp == codepage::kUtf16Le && m_body.is7bit() && !m_body.containsChar('\0');
            if (!keepUtf16) convertToUtf8(m_body, cp);
        }
        return false;
    }
    if (enc.equalsIgnoreCase("quoted-printable")) {
        m_body.clear();
        if (text && n) ContentCoding::decodeQuotedPrintableToDataBuffer(text, n, m_body);
        int from = cp;
        bool upgraded = false;
        if (cp == 28591) {
            const u8* b = m_body.getData2();
            // One byte from 0x82 to 0x9F is enough to have the whole body read as 1252. A body
            // with only E9 above the ASCII range keeps 28591.
            for (u32 i = 0; i < m_body.getSize(); ++i) {
                if (b[i] >= 0x82 && b[i] <= 0x9F) {
                    from = 1252;
                    upgraded = true;
                    break;
                }
            }
        }
        if (from != 0 && from != codepage::kUtf8) convertToUtf8(m_body, from);
        return upgraded;
    }
    if (enc.equalsIgnoreCase("binary")) {
        m_body.clear();
        if (text) restoreNulBytes(text, n, m_body);
        // The bytes are stored undecoded and without charset conversion, and the node is
        // relabelled: its Content-Transfer-Encoding field now says base64 instead of binary.
        setTransferEncoding("base64");
        return false;
    }
    setBodyFromBytes(text, n, charset, 0, toUtf8);
    return false;
}

void MimeMessage2::setBodyFromEncodedText(const char* encoding, const char* text,
                                          const Charset& charset)
{
    const StringBuffer enc(encoding ? encoding : "");
    // strlen is enough here because the text is zero-terminated. Encodings other than these two go
    // through setBodyFromCharset, which converts strictly by the charset.
    const u32 n = text ? static_cast<u32>(strlen(text)) : 0;
    if (enc.equalsIgnoreCase("base64") || enc.equalsIgnoreCase("quoted-printable"))
        setBodyEncoded(enc.getString(), text, n, charset, true);
    else
        setBodyFromCharset(text, charset);
}

// ---- Construction

void MimeMessage2::generateBoundary(StringBuffer& out)
{
    makeBoundary("----=_varnock_", out);
}

// Appends the prefix and 26 characters cut from a random UUID. The result says whether the random
// source succeeded; the text is appended in either case.
bool MimeMessage2::makeBoundary(const char* prefix, StringBuffer& out)
{
    u8 r[16] = {};
    const bool random = secureRandomBytes(r, sizeof r);
    // Sets the version and variant bits of a version 4 UUID and leaves the other bits random: AB
    // in r[6] becomes 4B, and FF in r[8] becomes BF.
    r[6] = static_cast<u8>((r[6] & 0x0F) | 0x40);
    r[8] = static_cast<u8>((r[8] & 0x3F) | 0x80);
    char uuid[37];
    snprintf(uuid, sizeof uuid,
             "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", r[0], r[1],
             r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14],
             r[15]);
    out.append(prefix);
    // The offsets step over the dashes at 8, 13, 18 and 23. The UUID
    // 01234567-89AB-4DEF-8123-456789ABCDEF gives "012_3456_89AB4DEF.456789AB". A change to the
    // snprintf format above would shift these pieces.
    out.appendN(uuid, 3);
    out.append("_");
    out.appendN(uuid + 3, 4);
    out.append("_");
    out.appendN(uuid + 9, 4);
    out.appendN(uuid + 14, 4);
    out.append(".");
    out.appendN(uuid + 24, 8);
    return random;
}

namespace {

void newMultipart(MimeMessage2& node, const char* mediaType, const char* suffix)
{
    // Must come first: it also empties the cached boundary and deletes the parts, so the node
    // starts as an empty container. The suffix then makes the kind of multipart visible in the
    // boundary.
    node.clear();
    StringBuffer boundary;
    MimeMessage2::generateBoundary(boundary);
    boundary.append(suffix);
    node.buildContentType(mediaType, nullptr, nullptr, nullptr, nullptr, boundary.getString(),
                          nullptr, nullptr);
}

} // namespace

void MimeMessage2::newMultipartMixed()
{
    newMultipart(*this, "multipart/mixed", "_.MIX");
}
void MimeMessage2::newMultipartRelated()
{
    newMultipart(*this, "multipart/related", "_.REL");
}
void MimeMessage2::newMultipartAlternative()
{
    newMultipart(*this, "multipart/alternative", "_.ALT");
}

void MimeMessage2::newMessageRfc822(const char* text)
{
    clear();
    m_contentType.setString("message/rfc822");
    // Writes the field directly, without rewriteContentType, since there are no parameters to add.
    // The given text becomes the body as a whole and is not parsed into sub-parts here.
    m_header.setField("Content-Type", "message/rfc822");
    Charset none;
    setBodyFromBytes(text, text ? static_cast<u32>(strlen(text)) : 0, none, 0, true);
}

// ---- NUL placeholders

bool MimeMessage2::escapeNulBytes(const void* data, u32 n, DataBuffer& out, u64 limit)
{
    const u8* s = static_cast<const u8*>(data);
    u64 nuls = 0;
    for (u32 i = 0; i < n; ++i)
        nuls += s[i] == 0;
    // Each zero byte grows to a full placeholder, and one byte is added for the final zero. With a
    // placeholder of 5 characters, 10 bytes with 2 zeros would need 10 + 2 * 4 + 1 = 19. The sum
    // is made in 64 bits so that it cannot wrap before it is compared with the limits.
    const u64 size = static_cast<u64>(n) + nuls * (kNulPlaceholderLength - 1) + 1;
    // Decided before anything is written, so on false out is unchanged.
    if (size > limit || size > 0xFFFFFFF0ull) return false;
    out.ensureCapacity(out.getSize() + static_cast<u32>(size));
    if (nuls == 0) {
        out.append(s, n);
    } else {
        u8 stage[kStageSize];
        u32 used = 0;
        for (u32 i = 0; i < n; ++i) {
            if (s[i] == 0) {
                memcpy(stage + used, kNulPlaceholder, kNulPlaceholderLength);
                used += kNulPlaceholderLength;
            } else {
                stage[used++] = s[i];
            }
            if (used > kStageFlush) {
                out.append(stage, used);
                used = 0;
            }
        }
        out.append(stage, used);
    }
    // The final zero lets the result be read as a C string. It counts in the size of out, so a
    // caller that wants only the text has to leave it off.
    const u8 zero = 0;
    out.append(&zero, 1);
    return true;
}

// The reverse of escapeNulBytes, except that it adds no final zero. Null or empty input appends
// nothing.
void MimeMessage2::restoreNulBytes(const void* data, u32 n, DataBuffer& out)
{
    const u8* s = static_cast<const u8*>(data);
    if (!s || n == 0) return;
    const void* first = n >= kNulPlaceholderLength
                            ? findBytes(s, n, kNulPlaceholder, kNulPlaceholderLength)
                            : nullptr;
    if (!first) {
        out.append(s, n);
        return;
    }
    // Everything before the first placeholder is copied in one append, and only the rest is
    // examined byte by byte. Text without a placeholder has already been copied whole.
    u32 i = static_cast<u32>(static_cast<const u8*>(first) - s);
    out.append(s, i);
    u8 stage[kStageSize];
    u32 used = 0;
    while (i < n) {
        // The test for '{' spares most calls of memcmp and relies on the placeholder starting with
        // that character. The length test keeps memcmp inside the data when a '{' stands near the
        // end.
        if (s[i] == '{' && n - i >= kNulPlaceholderLength &&
            memcmp(s + i, kNulPlaceholder, kNulPlaceholderLength) == 0) {
            stage[used++] = 0;
            i += kNulPlaceholderLength;
        } else {
            stage[used++] = s[i++];
        }
        if (used > kStageFlush) {
            out.append(stage, used);
            used = 0;
        }
    }
    out.append(stage, used);
}

} // namespace varnock
