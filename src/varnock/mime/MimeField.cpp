#include <varnock/mime/MimeField.h>

#include <varnock/foundation/Cookie.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/mime/Rfc822Address.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/Charset.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>

#include <cstring>

namespace varnock {

namespace {

// Lines are kept within this many characters where the text has a blank to fold at; RFC 5322
// asks for 78 and allows 998.
constexpr u32 kFoldColumn = 76;
// Folding after ';' and ',' starts once a line holds this many characters.
constexpr u32 kMinFoldColumn = 21;
// A line that is built up from encoded pieces is broken once it would exceed this.
constexpr u32 kLineBudget = 64;
constexpr u32 kPlainLineBudget = 65;
constexpr u32 kEarlyFlush = 35;
constexpr u32 kAddressPassGrowth = 40;
const char kFold[] = "\r\n\t";

bool isWsp(char c)
{
    return c == ' ' || c == '\t';
}

bool hasEncodedWords(const char* text)
{
    return stristr(text, "?Q?") != nullptr || stristr(text, "?B?") != nullptr;
}

bool isPlainAscii(const u8* s, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        if (s[i] >= 0x80) return false;
    return true;
}

bool inWideGroup(int cp)
{
    switch (cp) {
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
    case 1256:
    case 1361:
    case 28596:
    case 52936:
        return true;
    default:
        return cp > 50000 && cp < 65000;
    }
}

bool isIso2022Range(int cp)
{
    return cp >= 50220 && cp <= 50230;
}

void trimTrailingWhitespace(StringBuffer& s)
{
    u32 n = s.getSize();
    while (n > 0 && strchr(" \t\r\n", s.getString()[n - 1]))
        --n;
    s.shorten(s.getSize() - n);
}

void trimBothEnds(const char*& b, const char*& e, const char* set)
{
    while (b < e && strchr(set, *b))
        ++b;
    while (e > b && strchr(set, e[-1]))
        --e;
}

// The renderer of one field value for one charset: the algorithm of render() in steps.
class FieldEncoder {
public:
    FieldEncoder(const StringBuffer& name, bool noFold, int cp, const char* charsetName)
        : m_noFold(noFold), m_cp(cp), m_charsetName(charsetName)
    {
        m_name.setStringSb(name);
        m_name.toLowerCaseAscii();
        m_params = m_name.beginsWith("content-");
        m_structured = m_params || isAddressField();
    }

    void setModeB(bool b) { m_modeB = b; }
    void setCharsetName(const char* name) { m_charsetName = name; }

    // Folds 7-bit text into t after ';' and ',' of lists, and before blanks of long lines.
    void fold(const char* s, u32 n, StringBuffer& t) const
    {
        u32 col = lineColumn(t);
        const bool addressList = n > 60 && memchr(s, '@', n) && memchr(s, ',', n);
        bool quoted = false;
        for (u32 i = 0; i < n; ++i) {
            const char c = s[i];
            if (!quoted && isWsp(c) && !m_noFold && col > 0 && i + 1 < n && !isWsp(s[i + 1])) {
                // Fold before this blank when the word after it would pass the column.
                u32 j = i + 1;
                while (j < n && !isWsp(s[j]))
                    ++j;
                if (col + (j - i) > kFoldColumn) {
                    t.append("\r\n");
                    col = 0;
                }
            }
            t.appendChar(c);
            ++col;
            if (c == '"') quoted = !quoted;
            if (quoted || m_noFold || col < kMinFoldColumn) continue;
            if (c == ';' || (c == ',' && addressList)) {
                if (i + 1 < n && isWsp(s[i + 1])) {
                    // Fold before the blank that follows: unfolding gives the text back.
                    t.append("\r\n");
                    col = 0;
                } else if (m_structured && i + 1 < n) {
                    t.append(kFold);
                    col = 0;
                }
            }
        }
    }

    // Step 4: converted bytes d as the value, appended to o (which starts as "name: ").
    void encodeValue(const u8* d, u32 n, StringBuffer& head, StringBuffer& o)
    {
        StringBuffer l;
        l.appendSb(head);
        const char* s = d ? reinterpret_cast<const char*>(d) : "";
        const bool shifted =
            isIso2022Range(m_cp) && (memmemBytes(s, n, "(B") || memmemBytes(s, n, "$)"));
        const char* semi = static_cast<const char*>(memchr(s, ';', n));
        if (shifted || !semi || !m_params) {
            segment(s, n, l);
            o.appendSb(l);
            return;
        }
        const u32 k = static_cast<u32>(semi - s);
        if (k > 0) segment(s, k, l);
        l.appendChar(';');
        if (k + 1 == n) {
            o.appendSb(l);
            return;
        }
        if (l.getSize() >= kEarlyFlush) {
            flush(l, o);
            l.clear();
        }
        StringBuffer p;
        parameters(s + k + 1, n - k - 1, l, p, o);
        if (p.getSize() + l.getSize() > kLineBudget) {
            flush(l, o);
            l.setStringSb(p);
        } else {
            l.appendSb(p);
        }
        if (l.getSize()) flush(l, o);
    }

private:
    static bool memmemBytes(const char* s, u32 n, const char* pair)
    {
        for (u32 i = 0; i + 1 < n; ++i)
            if (s[i] == pair[0] && s[i + 1] == pair[1]) return true;
        return false;
    }

    static u32 lineColumn(const StringBuffer& t)
    {
        const char* s = t.getString();
        const char* nl = strrchr(s, '\n');
        return static_cast<u32>(t.getSize() - (nl ? static_cast<u32>(nl + 1 - s) : 0));
    }

    bool isAddressField() const
    {
        static const char* const kNames[] = {"to", "cc", "bcc", "from", "sender", "reply-to"};
        for (const char* n : kNames)
            if (m_name.equals(n)) return true;
        return false;
    }

    static void flush(const StringBuffer& l, StringBuffer& o)
    {
        if (o.getSize()) {
            trimTrailingWhitespace(o);
            o.append(kFold);
        }
        o.appendSb(l);
    }

    void words(const char* s, u32 n, StringBuffer& t) const
    {
        if (n == 0) return;
        const char* label = m_charsetName && *m_charsetName ? m_charsetName : "utf-8";
        if (m_modeB)
            m_coder.encodeBWords(s, n, label, t);
        else
            m_coder.encodeQWords(s, n, label, t);
    }

    // Step 5: one segment of the value into t, in passes over what remains of it.
    void segment(const char* s, u32 m, StringBuffer& t) const
    {
        if (m_name.equals("received") || m_name.equals("content-location") ||
            m_name.equals("content-transfer-encoding")) {
            t.appendN(s, static_cast<int>(m));
            return;
        }
        const char* end = s + m;
        // What remains is plain once the pass has passed the last 8-bit byte; both tests are
        // made once for the segment, so the passes over a long address list stay linear.
        const char* lastHigh = nullptr;
        for (const char* p = s; p < end; ++p)
            if (static_cast<u8>(*p) >= 0x80) lastHigh = p;
        const bool isForced = forced(s, m);
        while (s < end) {
            const u32 n = static_cast<u32>(end - s);
            if ((!lastHigh || s > lastHigh) && !isForced) {
                if (t.getSize() + n <= kPlainLineBudget)
                    t.appendN(s, static_cast<int>(n));
                else
                    fold(s, n, t);
                return;
            }
            if (m_name.equals("subject") || !isAddressField()) {
                words(s, n, t);
                return;
            }
            s = addressPass(s, end, t);
        }
    }

    bool forced(const char* s, u32 n) const
    {
        if (m_cp != codepage::kUtf7 && !isIso2022Range(m_cp)) return false;
        if (m_name.equals("subject")) return true;
        if (!(m_name.equals("to") || m_name.equals("from") || m_name.equals("cc"))) return false;
        if (!memchr(s, '<', n)) return false;
        const char* b = s;
        const char* e = s + n;
        trimBothEnds(b, e, " \t");
        return memchr(b, ' ', static_cast<size_t>(e - b)) != nullptr;
    }

    // One address of an address field: the display name as words, the address as it stands.
    // Returns where the next pass starts (end when the segment is done).
    const char* addressPass(const char* s, const char* end, StringBuffer& t) const
    {
        const char* at = nullptr;
        const char* stop = nullptr;
        for (const char* p = s; p < end; ++p) {
            if (*p == '@') at = p;
            if (*p == '<' || (*p == ',' && at)) {
                stop = p;
                break;
            }
        }
        const char* nameEnd;
        const char* addrStart;
        const char* addrEnd;
        if (!stop) {
            words(s, static_cast<u32>(end - s), t);
            return end;
        }
        if (*stop == ',') {
            nameEnd = s;
            addrStart = s;
            addrEnd = stop + 1;
        } else {
            const char* gt = static_cast<const char*>(
                memchr(stop + 1, '>', static_cast<size_t>(end - stop - 1)));
            const bool atInside =
                gt && memchr(stop, '@', static_cast<size_t>(gt - stop)) != nullptr;
            if (stop + 1 >= end || !gt || !atInside) {
                words(s, static_cast<u32>(end - s), t);
                return end;
            }
            nameEnd = stop;
            addrStart = stop;
            addrEnd = gt + 1;
            if (addrStart > s && addrStart[-1] == ' ') {
                --addrStart;
                --nameEnd;
            }
        }
        while (addrEnd < end && (*addrEnd == ' ' || *addrEnd == ','))
            ++addrEnd;
        const u32 before = t.getSize();
        const char* nb = s;
        const char* ne = nameEnd;
        if (ne - nb >= 3 && *nb == '"' && ne[-1] == '"') {
            ++nb;
            --ne;
        }
        if (ne > nb) {
            if (isPlainAscii(reinterpret_cast<const u8*>(nb), static_cast<u32>(ne - nb))) {
                t.appendN(s, static_cast<int>(nameEnd - s));
            } else if (nb > s) {
                // An encoded word stands for the quoted string's text, its quoted pairs undone.
                StringBuffer text;
                for (const char* q = nb; q < ne; ++q) {
                    if (*q == '\\' && q + 1 < ne) ++q;
                    text.appendChar(*q);
                }
                words(text.getString(), text.getSize(), t);
            } else {
                words(nb, static_cast<u32>(ne - nb), t);
            }
        }
        if (t.getSize() - before > kAddressPassGrowth) t.append(kFold);
        const u32 addrLen = static_cast<u32>(addrEnd - addrStart);
        if (isPlainAscii(reinterpret_cast<const u8*>(addrStart), addrLen))
            t.appendN(addrStart, static_cast<int>(addrLen));
        else
            words(addrStart, addrLen, t);
        return addrEnd;
    }

    // Step 6: the parameters after the first ';', each value quoted, lines built up in l and o.
    void parameters(const char* s, u32 n, StringBuffer& l, StringBuffer& p, StringBuffer& o) const
    {
        const char* end = s + n;
        while (s < end) {
            const char* d = s;
            while (d < end && *d != '=' && *d != ';')
                ++d;
            p.appendN(s, static_cast<int>(d - s));
            if (d >= end) return;
            p.appendChar(*d);
            s = d + 1;
            if (*d == '=') {
                const char* v = s;
                bool quoted = false;
                while (s < end && (quoted || *s != ';')) {
                    if (*s == '"') quoted = !quoted;
                    ++s;
                }
                const char* vb = v;
                const char* ve = s;
                trimBothEnds(vb, ve, " \t\r\n");
                if (vb < ve && *vb == '"') ++vb;
                if (ve > vb && ve[-1] == '"') --ve;
                p.appendChar('"');
                if (ve > vb) segment(vb, static_cast<u32>(ve - vb), p);
                p.appendChar('"');
                if (s >= end) return;
                p.appendChar(';');
                ++s;
            }
            if (s >= end) return;
            if (l.getSize() + p.getSize() > kLineBudget) {
                flush(l, o);
                l.setStringSb(p);
            } else {
                l.appendSb(p);
            }
            p.clear();
        }
    }

    StringBuffer m_name;
    bool m_noFold;
    bool m_structured = false;
    bool m_params = false;
    bool m_modeB = false;
    int m_cp;
    const char* m_charsetName;
    ContentCoding m_coder;
};

} // namespace

bool MimeField::isValidName(const char* name)
{
    if (!name || !*name) return false;
    for (const u8* p = reinterpret_cast<const u8*>(name); *p; ++p)
        if (*p < 33 || *p > 126 || *p == ':') return false;
    return true;
}

// Folds are joined as RFC 5322 unfolds them: the line break goes, the blank or tab after it
// stays. A CR or LF that is not part of a fold becomes a blank.
void MimeField::unfold(StringBuffer& value)
{
    if (!value.containsChar('\r') && !value.containsChar('\n')) return;
    value.replaceAll("\r\n\t", "\t");
    value.replaceAll("\r\n ", " ");
    value.replaceAll("\r\n", " ");
    value.replaceChar('\r', ' ');
    value.replaceChar('\n', ' ');
}

void MimeField::setValue(const char* text)
{
    m_value.setString(text ? text : "");
    unfold(m_value);
}

void MimeField::set(const char* name, const char* value)
{
    m_name.setString(name ? name : "");
    m_value.setString(value ? value : "");
    if (hasEncodedWords(m_value.getString())) ContentCoding().decodeRfc2047ToUtf8(m_value);
    unfold(m_value);
    m_noFold = m_name.equalsIgnoreCase("user-agent") || m_name.equalsIgnoreCase("accept") ||
               m_name.equalsIgnoreCase("accept-charset");
}

bool MimeField::loadFromLine(const char* line)
{
    if (!line) return false;
    const char* colon = strchr(line, ':');
    if (!colon) return false;
    m_name.clear();
    m_name.appendN(line, static_cast<int>(colon - line));
    m_name.trimWhitespace();
    for (u32 i = 0; i < m_name.getSize(); ++i) {
        char* c = m_name.pCharAt(static_cast<int>(i));
        const u8 b = static_cast<u8>(*c);
        if (b <= ' ' || b == 127 || *c == '<' || *c == '>' || *c == '"' || *c == '\'') *c = '-';
    }
    const char* v = colon + 1;
    if (isWsp(*v)) ++v;
    m_value.setString(v);
    m_value.trimWhitespace();
    if (hasEncodedWords(m_value.getString())) {
        if (nameEquals("to") || nameEquals("cc") || nameEquals("from"))
            decodeAddressWords();
        else
            ContentCoding().decodeRfc2047ToUtf8(m_value);
    }
    unfold(m_value);
    m_noFold = nameEquals("user-agent");
    return true;
}

// Decoded words must not add address syntax: a "," or "<" that a word yields is protected while
// the list is parsed and comes back inside the display name, which is then quoted.
void MimeField::decodeAddressWords()
{
    ContentCoding coder;
    bool protectedAny = false;
    coder.decodeRfc2047Addresses(m_value, &protectedAny);
    if (!protectedAny) return;
    OwnedPtrArray<Rfc822Address> list;
    Rfc822Address::parseAddressList(m_value.getString(), list, false, nullptr);
    StringBuffer rebuilt;
    for (int i = 0; i < list.getSize(); ++i) {
        const Rfc822Address* a = list.elementAt(i);
        if (i) rebuilt.appendChar(',');
        StringBuffer name;
        a->getNameDecoded(name);
        ContentCoding::restoreAddressDelimiters(name);
        if (name.getSize()) {
            const bool quote = strpbrk(name.getString(), ", <>@;:\"") != nullptr;
            if (quote) {
                name.replaceAll("\\", "\\\\");
                name.replaceAll("\"", "\\\"");
                rebuilt.appendChar('"');
            }
            rebuilt.appendSb(name);
            if (quote) rebuilt.appendChar('"');
            rebuilt.appendChar(' ');
        }
        rebuilt.appendChar('<');
        rebuilt.append(a->getAddressStr());
        rebuilt.appendChar('>');
    }
    m_value.setStringSb(rebuilt);
}

std::unique_ptr<MimeField> MimeField::clone() const
{
    auto copy = std::make_unique<MimeField>();
    copy->m_name.setStringSb(m_name);
    copy->m_value.setStringSb(m_value);
    return copy;
}

void MimeField::render(StringBuffer& out, const Charset& charset) const
{
    const int cp = charset.getCodePage();
    FieldEncoder encoder(m_name, m_noFold, cp, charset.getName());
    StringBuffer head;
    head.appendSb(m_name);
    head.append(": ");
    StringBuffer field;
    const u8* value = reinterpret_cast<const u8*>(m_value.getString());
    const u32 n = m_value.getSize();

    const bool wide = inWideGroup(cp);
    if (m_value.is7bit() && (!wide || cp == codepage::kIso2022Kr)) {
        field.appendSb(head);
        if (wide)
            field.appendSb(m_value);
        else
            encoder.fold(m_value.getString(), n, field);
    } else {
        encoder.setModeB(wide);
        DataBuffer converted;
        bool ok = false;
        if (cp != 0 && cp != codepage::kUtf8 && cp != codepage::kUtf16Le &&
            cp != codepage::kUtf16Be) {
            EncodingConvert conv;
            ok = conv.convert(codepage::kUtf8, cp, value, n, converted) && converted.getSize();
        }
        if (!ok) {
            // UTF-16 cannot stand in a header, a value with no charset has none to name, and a
            // value the charset cannot hold keeps its characters: all go as UTF-8 words.
            converted.setData(value, n);
            encoder.setCharsetName("utf-8");
        }
        encoder.encodeValue(converted.getData2(), converted.getSize(), head, field);
    }
    field.trimWhitespace();
    out.appendSb(field);
}

void MimeField::toCookie(Cookie& cookie) const
{
    const int version = cookie.getVersion();
    cookie.clear();
    cookie.setVersion(version);
    OwnedPtrArray<StringBuffer> pieces;
    m_value.split(pieces.fillTarget(), ';', true, true);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.elementAt(i);
        piece->trimWhitespace();
        if (piece->getSize() == 0) continue;
        if (piece->containsChar('=')) {
            StringBuffer name;
            StringBuffer value;
            piece->splitNameValue(name, value);
            if (name.equalsIgnoreCase("domain"))
                cookie.setDomain(value.getString());
            else if (name.equalsIgnoreCase("path"))
                cookie.setPath(value.getString());
            else if (name.equalsIgnoreCase("expires"))
                cookie.setExpires(value.getString());
            else if (name.equalsIgnoreCase("port") || name.equalsIgnoreCase("comment") ||
                     name.equalsIgnoreCase("commentUrl"))
                continue;
            else if (name.equalsIgnoreCase("version")) {
                const int v = value.intValue();
                if (v == 0 || v == 1) cookie.setVersion(v);
            } else if (name.equalsIgnoreCase("max-age"))
                cookie.setMaxAge(value.intValue());
            else if (name.getSize())
                cookie.setNameValue(name.getString(), value.getString());
        } else if (piece->equalsIgnoreCase("secure")) {
            cookie.setSecure(true);
        } else if (piece->equalsIgnoreCase("discard")) {
            cookie.setDiscard(true);
        } else {
            cookie.setNameValue(piece->getString(), "");
        }
    }
}

} // namespace varnock
