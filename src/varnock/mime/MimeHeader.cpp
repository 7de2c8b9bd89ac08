/*
 * Keeps the ordered field list of one header: reads it from raw text, edits it and writes it back
 * as text. loadHeader cuts off the header block, picks one code page for all of it, joins folded
 * lines and turns each result into a MimeField. It leaves the page in m_codePage, which
 * renderFields falls back on when the caller's charset has none. Lookups by name walk m_fields
 * from the front, so the first match wins. Selective removals go through retainFields, which keeps
 * the order of the remaining fields.
 */
#include <varnock/mime/MimeHeader.h>

#include <varnock/foundation/Cookie.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/Charset.h>
#include <varnock/text/EncodingConvert.h>

#include <cstring>
#include <vector>

namespace varnock {

namespace {

// Null, empty and whitespace-only values all count as blank. The setters treat such a value as no
// field at all, which is how setField with an empty value becomes a removal.
bool isBlankValue(const char* value)
{
    if (!value) return true;
    for (; *value; ++value)
        if (!strchr(" \t\r\n", *value)) return false;
    return true;
}

// Length of the line break at p (CRLF, LF or a lone CR), 0 when there is none.
u32 breakLength(const char* p, const char* end)
{
    if (p >= end) return 0;
    if (*p == '\r') return (p + 1 < end && p[1] == '\n') ? 2 : 1;
    return *p == '\n' ? 1 : 0;
}

// The length of the header block at the start of text: up to the first empty line, or all of
// the text. Line breaks may be CRLF, LF or CR, mixed.
u32 headerLength(const char* text, u32 n)
{
    const char* end = text + n;
    const char* p = text;
    bool lineStart = true;
    while (p < end) {
        const u32 b = breakLength(p, end);
        if (b) {
            // True only when the text itself begins with a line break; the header block is then
            // empty. A break that follows another break is caught further down.
            if (lineStart) return static_cast<u32>(p - text);
            p += b;
            lineStart = true;
            // The empty line right after a break ends the block.
            const u32 b2 = breakLength(p, end);
            // The length leaves out the break that ends the last field line. For "A:
            // 1\r\n\r\nbody" the first break is at 4, p moves to 6, a second break is found there,
            // and 6 - 2 = 4 is returned.
            if (b2) return static_cast<u32>(p - b - text);
            continue;
        }
        const char* nl = p;
        while (nl < end && *nl != '\r' && *nl != '\n')
            ++nl;
        p = nl;
        lineStart = false;
    }
    return n;
}

// Returns the code page of the charset named in an encoded word, 0 when there is no such word. The
// name is what stands between "=?" and the marker: "=?iso-8859-1?Q?caf=E9?=" with the marker "?Q?"
// gives "iso-8859-1".
int codePageOfWords(const StringBuffer& h, const char* marker)
{
    const char* start = strstr(h.getString(), "=?");
    if (!start) return 0;
    const char* m = stristr(start + 2, marker);
    if (!m) return 0;
    StringBuffer name;
    name.appendN(start + 2, static_cast<int>(m - start - 2));
    return Charset::nameToCodePage(name.getString());
}

} // namespace

void MimeHeader::clear(int)
{
    m_fields.clear();
    m_codePage = 0;
}

bool MimeHeader::getFieldNameAt(int i, StringBuffer& out) const
{
    const MimeField* f = m_fields.elementAt(i);
    if (!f) return false;
    f->getNameSb(out);
    return true;
}

bool MimeHeader::getFieldValueAt(int i, StringBuffer& out) const
{
    const MimeField* f = m_fields.elementAt(i);
    if (!f) return false;
    f->getValue(out);
    return true;
}

bool MimeHeader::hasField(const char* name) const
{
    if (!name) return false;
    for (int i = 0; i < m_fields.getSize(); ++i)
        if (m_fields.elementAt(i)->nameEquals(name)) return true;
    return false;
}

bool MimeHeader::getFieldValue(const char* name, StringBuffer& out) const
{
    if (!name) return false;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        const MimeField* f = m_fields.elementAt(i);
        if (f->nameEquals(name)) {
            f->getValue(out);
            return true;
        }
    }
    return false;
}

// The first loop only looks for a field to drop, so a header that needs no change is not rebuilt.
// keep may be called twice for the same field and must give the same answer both times.
template <class Keep> void MimeHeader::retainFields(Keep keep)
{
    OwnedPtrArray<MimeField> kept;
    const int n = m_fields.getSize();
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        if (!m_fields.elementAt(i) || !keep(*m_fields.elementAt(i))) {
            changed = true;
            break;
        }
    }
    if (!changed) return;
    OwnedPtrArray<MimeField> old(std::move(m_fields));
    for (int i = 0; i < n; ++i) {
        // Taken out slot by slot (the slot left null), so the pass stays linear.
        std::unique_ptr<MimeField> f(old.elementAt(i));
        // f owns the field from here on, so the slot must be emptied or old would delete the field
        // a second time. A rejected field is deleted when f goes out of scope.
        old.fillTarget().setAt(i, nullptr);
        if (f && keep(*f)) kept.append(std::move(f));
    }
    m_fields = std::move(kept);
}

void MimeHeader::removeField(const char* name)
{
    if (!name) return;
    retainFields([name](const MimeField& f) { return !f.nameEquals(name); });
}

bool MimeHeader::setField(const char* name, const char* value)
{
    if (!MimeField::isValidName(name)) return false;
    // The name was checked first, so a bad one removes nothing. A replaced field does not keep its
    // place: setting A in a header A, B, C gives B, C, A.
    removeField(name);
    if (isBlankValue(value)) return true;
    auto f = std::make_unique<MimeField>();
    f->set(name, value);
    m_fields.append(std::move(f));
    return true;
}

bool MimeHeader::addField(const char* name, const char* value)
{
    if (!MimeField::isValidName(name)) return false;
    if (isBlankValue(value)) return true;
    auto f = std::make_unique<MimeField>();
    f->set(name, value);
    m_fields.append(std::move(f));
    return true;
}

void MimeHeader::appendField(std::unique_ptr<MimeField> field)
{
    if (field) m_fields.append(std::move(field));
}

void MimeHeader::removeEmptyFields()
{
    retainFields([](const MimeField& f) { return !isBlankValue(f.getValueSb().getString()); });
}

void MimeHeader::keepOnlyContentFields()
{
    retainFields([](const MimeField& f) {
        return f.nameEquals("content-type") || f.nameEquals("content-disposition") ||
               f.nameEquals("content-transfer-encoding");
    });
}

// Values are joined in field order: two fields with "a" and "b" leave one field "a,b" at the place
// of the first. A name that occurs once or not at all changes nothing.
void MimeHeader::mergeDuplicates(const char* name)
{
    if (!name) return;
    MimeField* first = nullptr;
    StringBuffer joined;
    int count = 0;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = m_fields.elementAt(i);
        if (!f->nameEquals(name)) continue;
        if (count++)
            joined.appendChar(',');
        else
            first = f;
        f->getValue(joined);
    }
    if (count < 2) return;
    first->setValue(joined.getString());
    // first is still valid inside retainFields, which moves the owning pointers and not the
    // MimeField objects. It is recognised by its address, because by name it matches the
    // duplicates that have to go.
    retainFields([first, name](const MimeField& f) { return &f == first || !f.nameEquals(name); });
}

void MimeHeader::copyFrom(const MimeHeader& other)
{
    // Copying a header onto itself would clear the fields before they could be cloned. Only the
    // fields are taken over; m_codePage keeps its value.
    if (&other == this) return;
    m_fields.clear();
    for (int i = 0; i < other.m_fields.getSize(); ++i)
        m_fields.append(other.m_fields.elementAt(i)->clone());
}

void MimeHeader::replaceFieldsFrom(const MimeHeader& other)
{
    // Without this check setField would delete the very field whose name and value pointers it was
    // given.
    if (&other == this) return;
    for (int i = 0; i < other.m_fields.getSize(); ++i) {
        const MimeField* f = other.m_fields.elementAt(i);
        // A name that occurs twice in other ends up here once, with the last value, since each
        // call removes what the one before it added. A blank value removes the name.
        setField(f->getName(), f->getValueSb().getString());
    }
}

bool MimeHeader::getFieldAttribute(const char* field, const char* attr, StringBuffer& out) const
{
    out.clear();
    if (!field || !attr) return false;
    StringBuffer value;
    // Looking for attr anywhere in the value is a cheap test that spares the split when the
    // parameter cannot be there.
    if (!getFieldValue(field, value) || !value.containsNoCase(attr)) return false;
    OwnedPtrArray<StringBuffer> pieces;
    value.split(pieces.fillTarget(), ';', true, true);
    for (int i = 0; i < pieces.getSize(); ++i) {
        const StringBuffer* piece = pieces.elementAt(i);
        // A piece without '=', such as the leading media type, is no parameter. In "text/plain;
        // charset=utf-8" the first piece is passed over and the second yields "utf-8" for the attr
        // "charset".
        if (!piece->containsChar('=')) continue;
        StringBuffer name;
        StringBuffer v;
        piece->splitNameValue(name, v);
        if (name.equalsIgnoreCase(attr)) {
            out.setStringSb(v);
            return true;
        }
    }
    return false;
}

void MimeHeader::collectCookies(OwnedPtrArray<Cookie>& out, const char* defaultDomain) const
{
    for (int i = 0; i < m_fields.getSize(); ++i) {
        const MimeField* f = m_fields.elementAt(i);
        const bool v1 = f->nameEquals("set-cookie2");
        if (!v1 && !f->nameEquals("set-cookie")) continue;
        auto cookie = std::make_unique<Cookie>();
        cookie->setVersion(v1 ? 1 : 0);
        f->toCookie(*cookie);
        StringBuffer domain(cookie->getDomain());
        domain.trimWhitespace();
        if (domain.getSize() == 0) {
            // Neither the field nor the caller names a domain: the cookie is not appended, and its
            // unique_ptr frees it.
            if (!defaultDomain || !*defaultDomain) continue;
            cookie->setDomain(defaultDomain);
        }
        out.append(std::move(cookie));
    }
}

void MimeHeader::renderFields(StringBuffer& out, const char* excludePrefix, const Charset& charset,
                              bool unfolded) const
{
    Charset used(charset);
    // The caller's charset wins; the page that belongs to this header steps in only when that
    // charset has no code page.
    if (used.getCodePage() == 0 && m_codePage != 0) used.setByCodePage(m_codePage);
    const size_t prefixLength = excludePrefix ? strlen(excludePrefix) : 0;
    StringBuffer scratch;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        const MimeField* f = m_fields.elementAt(i);
        if (prefixLength) {
            StringBuffer head;
            // Takes at most prefixLength characters, so a name shorter than the prefix gives a
            // shorter head that cannot match. With the prefix "Content-" the name "content-type"
            // gives "content-" and is left out, while "Con" stays.
            head.appendN(f->getName(), static_cast<int>(strnlen(f->getName(), prefixLength)));
            if (head.equalsIgnoreCase(excludePrefix)) continue;
        }
        scratch.clear();
        f->render(scratch, used);
        if (unfolded) {
            // Folds with a tab go first. If the bare line breaks were removed first, the tabs
            // would be left behind in the text.
            scratch.replaceAll("\r\n\t", "");
            scratch.replaceAll("\r\n", "");
        }
        out.appendSb(scratch);
        out.append("\r\n");
    }
    // Takes off the break after the last field. The loop looks at the whole of out, so when no
    // field was rendered, line breaks that the caller's text already ended with go as well.
    while (out.lastChar() == '\n')
        out.shorten(out.getSize() >= 2 ? 2 : 1);
}

void MimeHeader::getHeaderText(StringBuffer& out, const char* excludePrefix,
                               const Charset& charset) const
{
    renderFields(out, excludePrefix, charset, false);
}

void MimeHeader::getHeaderTextUnfolded(StringBuffer& out, const char* excludePrefix,
                                       const Charset& charset) const
{
    renderFields(out, excludePrefix, charset, true);
}

int MimeHeader::getSize() const
{
    int total = 0;
    for (int i = 0; i < m_fields.getSize(); ++i)
        total += m_fields.elementAt(i)->getEstimatedSize();
    return total;
}

// Picks one code page for the whole block, 0 when there is no hint. Encoded words are asked first
// because they name their charset, 7-bit text needs no page, and only then are the raw bytes
// judged.
int MimeHeader::detectCodePage(const StringBuffer& h)
{
    if (stristr(h.getString(), "?Q?")) return codePageOfWords(h, "?Q?");
    if (stristr(h.getString(), "?B?")) return codePageOfWords(h, "?B?");
    if (h.is7bit()) return 0;
    const u8* s = reinterpret_cast<const u8*>(h.getString());
    const u32 n = h.getSize();
    // One pair such as C3 A9 is enough to take the text for UTF-8. The bound is written i + 1 < n
    // because n is unsigned and n - 1 would wrap for an empty text.
    for (u32 i = 0; i + 1 < n; ++i)
        if ((s[i] == 0xC2 || s[i] == 0xC3) && s[i + 1] >= 0x80) return codepage::kUtf8;
    const int candidates[] = {ansiCodePage(), 28591, 28592};
    // The first page whose conversion succeeds is returned, so the order of the list matters. The
    // converted text itself is thrown away.
    for (int cp : candidates) {
        EncodingConvert conv;
        DataBuffer scratch;
        if (conv.convert(cp, codepage::kUtf8, s, n, scratch)) return cp;
    }
    return 0;
}

void MimeHeader::loadHeader(const char* text, int, LogBase* log)
{
    // Comes before the null test, so loading null leaves an empty header with code page 0.
    clear();
    if (!text) return;
    const u32 total = static_cast<u32>(strnlen(text, 0xFFFFFFFFu));
    u32 n = headerLength(text, total);
    if (n > kMaxHeaderBytes) {
        if (log) {
            log->logError("Header block exceeds the size limit; the rest is not read.");
            log->logDataLong("maxHeaderBytes", static_cast<s32>(kMaxHeaderBytes));
        }
        // The cut may fall inside a line, which is then read only as far as the cut.
        n = kMaxHeaderBytes;
    }
    StringBuffer h;
    h.appendN(text, static_cast<int>(n));
    m_codePage = detectCodePage(h);
    // m_codePage stays 0 when nothing was detected; only this local value falls back to the system
    // page, so getCodePage() still tells the two cases apart.
    const int fromCp = m_codePage ? m_codePage : ansiCodePage();

    // Fields are collected first; of the Content-Type fields only the last one is kept, where
    // it stood (a later one replaces an earlier one, and an empty one only removes).
    std::vector<std::unique_ptr<MimeField>> fields;
    int lastContentType = -1;
    StringBuffer collected;
    // Turns the collected line into a field and empties the buffer for the next one. It has to run
    // before each new field line and once more after the loop, or the last field would be lost. A
    // line that loadFromLine rejects is dropped.
    auto complete = [&]() {
        if (collected.getSize() == 0) return;
        if (!collected.is7bit() && fromCp != codepage::kUtf8) {
            EncodingConvert conv;
            conv.setErrorAction(EncodingConvert::kActionPassBytes);
            DataBuffer utf8;
            conv.convert(fromCp, codepage::kUtf8,
                         reinterpret_cast<const u8*>(collected.getString()), collected.getSize(),
                         utf8);
            collected.clear();
            collected.appendN(utf8.getData2(), static_cast<int>(utf8.getSize()));
        }
        auto f = std::make_unique<MimeField>();
        if (f->loadFromLine(collected.getString())) {
            if (f->nameEquals("content-type")) lastContentType = static_cast<int>(fields.size());
            fields.push_back(std::move(f));
        }
        collected.clear();
    };

    const char* p = h.getString();
    const char* end = p + h.getSize();
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\r' && *eol != '\n')
            ++eol;
        const char* line = p;
        const u32 len = static_cast<u32>(eol - p);
        p = eol + breakLength(eol, end);
        if (len == 0) continue;
        // The blank in "From " tells a mailbox separator line from a "From:" field, which has a
        // colon in that place.
        if (len >= 5 && memcmp(line, "From ", 5) == 0) continue;
        if (*line == ' ' || *line == '\t') {
            // A continuation: the line break goes, the blank stays; before an encoded word the
            // blanks go too (they would be dropped between two words anyway).
            const char* rest = line;
            const char* lineEnd = line + len;
            const char* q = line;
            while (q < lineEnd && (*q == ' ' || *q == '\t'))
                ++q;
            if (lineEnd - q >= 2 && q[0] == '=' && q[1] == '?') rest = q;
            // A continuation with nothing before it starts a line of its own, without its leading
            // blanks.
            if (collected.getSize() == 0) {
                collected.appendN(q, static_cast<int>(lineEnd - q));
            } else {
                // "Subject: a" followed by the line " b" becomes "Subject: a b".
                collected.appendN(rest, static_cast<int>(lineEnd - rest));
            }
            continue;
        }
        complete();
        collected.appendN(line, static_cast<int>(len));
    }
    complete();

    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i]->nameEquals("content-type")) {
            // With Content-Type fields at indexes 1 and 4, lastContentType is 4 and index 1 is
            // passed over. If the value at 4 is blank, no Content-Type is left at all.
            if (static_cast<int>(i) != lastContentType) continue;
            if (isBlankValue(fields[i]->getValueSb().getString())) continue;
        }
        m_fields.append(std::move(fields[i]));
    }
}

} // namespace varnock
