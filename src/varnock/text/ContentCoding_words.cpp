// RFC 2047 encoded words: writing them, splitting long text into words, and decoding the words
// inside header text.
//
// Writing. A word is "=?" label "?B?" or "?Q?" text "?=" and may have at most 75 characters
// (RFC 2047 section 2), and it must hold whole characters (section 5): a character of several
// bytes, and a surrogate pair in UTF-16, is never cut between two words. So long text is read as
// characters in its code page, and pieces are grown one character at a time, each piece written
// back in the code page (a stateful form such as ISO-2022-JP then closes every word on its own),
// until the next character would make the word too long.
//
// Decoding. The scanner walks the text once: literal text is passed on, and each run of adjacent
// words (separated only by white space, which RFC 2047 section 6.2 says to drop) in one charset
// is decoded into one byte string, so a character that a sender split across two words is whole
// again before conversion. Anything that starts with "=?" but is not a well-formed word is text.
#include <varnock/text/ContentCoding.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/Charset.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/Utf16.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace varnock {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kFoldSeparator[] = "\r\n\t";
constexpr char kWordSeparator[] = " ";

// Data shorter than this is written as one word when that word fits; longer data is cut into
// pieces of at most the given number of UTF-16 units.
constexpr u32 kOneBWordBelow = 24;
constexpr u32 kOneQWordBelow = 35;
constexpr u32 kBPieceUnits = 12;
constexpr u32 kQPieceUnits = 17;
// The prefix of encodeRfc2047's test for text that is encoded already.
constexpr u32 kEncodedLookAhead = 100;

bool isQLiteral(u8 b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '!' ||
           b == '*' || b == '+' || b == '-' || b == '/';
}

int hexValue(u8 c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isLinearWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

u32 base64Length(u32 n)
{
    return (n + 2) / 3 * 4;
}

u32 qLength(const u8* p, u32 n)
{
    u32 len = 0;
    for (u32 i = 0; i < n; ++i)
        len += (isQLiteral(p[i]) || p[i] == ' ') ? 1 : 3;
    return len;
}

// The characters of one word with this label and these bytes.
u32 wordLength(bool base64, const char* charset, const u8* p, u32 n)
{
    const u32 text = base64 ? base64Length(n) : qLength(p, n);
    return u32(std::strlen(charset)) + text + 7; // "=?" "?B?" "?="
}

void writeWord(bool base64, const void* data, u32 n, const char* charset, StringBuffer& out)
{
    if (base64)
        ContentCoding::encodeBWord(data, n, charset, out);
    else
        ContentCoding::encodeQWord(data, n, charset, out);
}

bool fits(bool base64, const char* charset, const u8* p, u32 n)
{
    return wordLength(base64, charset, p, n) <= ContentCoding::kMaxEncodedWordLength;
}

// Writes data as words of at most maxUnits UTF-16 units of whole characters and at most 75
// characters each (see the file comment), with separator between them.
class WordSplitter {
public:
    WordSplitter(bool base64, const char* charset, u32 maxUnits, const char* separator,
                 StringBuffer& out)
        : m_base64(base64), m_charset(charset), m_maxUnits(maxUnits), m_separator(separator),
          m_out(out)
    {
        m_codePage = Charset::nameToCodePage(charset);
        if (m_codePage == 0) m_codePage = codepage::kUtf8;
    }

    void write(const u8* data, u32 n)
    {
        DataBuffer units;
        EncodingConvert reader;
        if (reader.convert(m_codePage, codepage::kUtf16Le, data, n, units) && units.getSize() &&
            units.getSize() % 2 == 0 && writesBack(data, n, units))
            writeCharacters(units.getData2(), units.getSize() / 2);
        else
            writeBytes(data, n);
    }

private:
    // Whether the characters read from the data give it back, so that words of them lose
    // nothing. For a page without shift states that means the bytes exactly (a page can read
    // text that it does not write back alike, and a byte-order mark would be dropped). A form
    // with shift states (ISO-2022, UTF-7) is written with each word closing its own state, so
    // its words never carry the text's bytes as they were: there the characters must come back.
    bool writesBack(const u8* data, u32 n, const DataBuffer& units) const
    {
        DataBuffer back;
        EncodingConvert writer;
        if (!writer.convert(codepage::kUtf16Le, m_codePage, units.getData2(), units.getSize(),
                            back))
            return false;
        if (back.getSize() == n && std::memcmp(back.getData2(), data, n) == 0) return true;
        if (!hasShiftStates(m_codePage)) return false;
        DataBuffer again;
        EncodingConvert reader;
        return reader.convert(m_codePage, codepage::kUtf16Le, back.getData2(), back.getSize(),
                              again) &&
               again.getSize() == units.getSize() &&
               std::memcmp(again.getData2(), units.getData2(), units.getSize()) == 0;
    }

    static bool hasShiftStates(int codePage)
    {
        return codePage == codepage::kIso2022Jp || codePage == codepage::kIso2022JpAllowKana ||
               codePage == codepage::kIso2022JpSoSi || codePage == codepage::kIso2022Kr ||
               codePage == codepage::kUtf7;
    }

    void emit(const u8* bytes, u32 n)
    {
        if (n == 0) return;
        if (m_written) m_out.append(m_separator);
        writeWord(m_base64, bytes, n, m_charset, m_out);
        m_written = true;
    }

    void writeCharacters(const u8* units, u32 count)
    {
        u32 start = 0;
        while (start < count) {
            DataBuffer best;
            u32 end = start;
            while (end < count) {
                const u32 step = Utf16::pairAt(units, end, count) ? 2 : 1;
                if (end > start && end + step - start > m_maxUnits) break;
                DataBuffer piece;
                EncodingConvert writer;
                writer.convert(codepage::kUtf16Le, m_codePage, units + 2 * start,
                               2 * (end + step - start), piece);
                if (end > start && !fits(m_base64, m_charset, piece.getData2(), piece.getSize()))
                    break;
                best.takeBuffer(piece);
                end += step;
            }
            emit(best.getData2(), best.getSize());
            start = end;
        }
    }

    // Text the code page cannot read back: pieces of bytes, so that nothing is lost. UTF-8 is not
    // cut before a continuation byte while the word has room.
    void writeBytes(const u8* data, u32 n)
    {
        const u32 maxBytes = 2 * m_maxUnits;
        u32 start = 0;
        while (start < n) {
            u32 end = start + 1;
            while (end < n && end - start < maxBytes &&
                   fits(m_base64, m_charset, data + start, end + 1 - start))
                ++end;
            if (m_codePage == codepage::kUtf8 && end < n) {
                u32 cut = end;
                while (cut > start + 1 && (data[cut] & 0xC0) == 0x80)
                    --cut;
                end = cut;
            }
            emit(data + start, end - start);
            start = end;
        }
    }

    bool m_base64;
    const char* m_charset;
    u32 m_maxUnits;
    const char* m_separator;
    StringBuffer& m_out;
    int m_codePage = 0;
    bool m_written = false;
};

void writeFoldedWords(bool base64, const void* data, u32 n, const char* charset, StringBuffer& out)
{
    if (!data || n == 0) return;
    const u8* p = static_cast<const u8*>(data);
    const u32 oneWordBelow = base64 ? kOneBWordBelow : kOneQWordBelow;
    if (n < oneWordBelow && (!charset || fits(base64, charset, p, n))) {
        writeWord(base64, p, n, charset, out);
        return;
    }
    if (!charset) return;
    WordSplitter(base64, charset, base64 ? kBPieceUnits : kQPieceUnits, kFoldSeparator, out)
        .write(p, n);
}

// The charsets whose words encodeRfc2047 writes in Base64.
bool prefersBase64(const char* charset)
{
    static const char* const kNames[] = {
        "shift_jis",  "shift-jis",    "iso-2022-jp", "euc-jp",      "euc-kr",     "iso-2022-kr",
        "gb2312",     "hz-gb-2312",   "euc-cn",      "cp-936",      "euc-tw",     "big5",
        "cp-950",     "cp-932",       "tis-620",     "windows-874", "iso-8859-9", "windows-1254",
        "iso-8859-6", "windows-1256", "cp-1256"};
    if (!charset) return false;
    for (const char* name : kNames)
        if (wildcardMatch(charset, name, false)) return true;
    return false;
}

// Text that already carries encoded words goes into a header as it stands only when it is
// printable ASCII: anything else (a line break above all) could change the header around it.
bool looksEncodedAndSafe(const u8* p, u32 n)
{
    bool marker = false;
    const u32 look = n < kEncodedLookAhead ? n : kEncodedLookAhead;
    for (u32 i = 0; i + 2 < look && !marker; ++i)
        marker = p[i] == '?' && p[i + 2] == '?' &&
                 (p[i + 1] == 'Q' || p[i + 1] == 'q' || p[i + 1] == 'B' || p[i + 1] == 'b');
    if (!marker) return false;
    for (u32 i = 0; i < n; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

// ---- Decoding

struct EncodedWord {
    std::string charset; // lower-case, without an RFC 2231 language, "8bit" read as "utf-8"
    bool base64 = false;
    const char* text = nullptr;
    u32 textLength = 0;
    const char* end = nullptr; // just after "?="
};

bool isCharsetChar(char c)
{
    return c > 0x20 && c < 0x7F && c != '?';
}

// Where a search for the "?=" that closes a word last failed: no "?=" starts anywhere in
// [from, to], and at to the search met a line break or the end of the text. A later word whose text
// starts inside that range fails the same way, so it is refused without searching again: without
// this, text of many "=?" that are never closed costs time quadratic in its length.
struct FailedClose {
    const char* from = nullptr;
    const char* to = nullptr;
    bool covers(const char* p) const { return from && p >= from && p <= to; }
};

// Reads the word that starts with the "=?" at p; false when it is malformed.
bool parseWord(const char* p, const char* end, EncodedWord& w, FailedClose& failed)
{
    const char* q = p + 2;
    const char* name = q;
    while (q < end && isCharsetChar(*q))
        ++q;
    if (q == name || q >= end || *q != '?') return false;
    std::string charset(name, size_t(q - name));
    const size_t language = charset.find('*');
    if (language != std::string::npos) charset.resize(language);
    if (charset.empty()) return false;
    for (char& c : charset)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (charset == "8bit") charset = "utf-8";
    ++q;
    if (q + 1 >= end || q[1] != '?') return false;
    if (*q == 'B' || *q == 'b')
        w.base64 = true;
    else if (*q == 'Q' || *q == 'q')
        w.base64 = false;
    else
        return false;
    q += 2;
    const char* text = q;
    if (failed.covers(text)) return false;
    while (q + 1 < end && !(q[0] == '?' && q[1] == '=')) {
        if (*q == '\r' || *q == '\n') break;
        ++q;
    }
    if (q + 1 >= end || *q == '\r' || *q == '\n') {
        failed.from = text;
        failed.to = q;
        return false;
    }
    w.charset = std::move(charset);
    w.text = text;
    w.textLength = u32(q - text);
    w.end = q + 2;
    return true;
}

void appendDecodedWord(const EncodedWord& w, DataBuffer& out)
{
    if (w.textLength == 0) return;
    u32 length = 0;
    u8* block = w.base64 ? ContentCoding::decodeBase64(w.text, w.textLength, &length)
                         : ContentCoding::decodeQ(w.text, int(w.textLength), &length);
    if (block) out.append(block, length);
    std::free(block);
}

const char* findWordStart(const char* p, const char* end)
{
    for (; p + 1 < end; ++p)
        if (p[0] == '=' && p[1] == '?') return p;
    return nullptr;
}

bool allLinearWhite(const char* p, const char* end)
{
    for (; p < end; ++p)
        if (!isLinearWhite(*p)) return false;
    return true;
}

// Walks the text: onText(p, n) for literal text, onRun(charset, bytes) for each run of adjacent
// words in one charset.
template <class OnText, class OnRun>
void scanEncodedWords(const char* p, const char* end, OnText onText, OnRun onRun)
{
    DataBuffer run;
    std::string runCharset;
    bool inRun = false;
    const char* cursor = p;
    FailedClose failed;
    auto closeRun = [&] {
        if (inRun) onRun(runCharset, run);
        inRun = false;
        run.clear();
    };
    for (;;) {
        const char* at = findWordStart(cursor, end);
        if (!at) break;
        EncodedWord w;
        if (!parseWord(at, end, w, failed)) {
            closeRun();
            onText(cursor, u32(at + 2 - cursor));
            cursor = at + 2;
            continue;
        }
        const bool adjacent = inRun && allLinearWhite(cursor, at);
        if (!adjacent || w.charset != runCharset) {
            closeRun();
            if (!adjacent) onText(cursor, u32(at - cursor));
            runCharset = w.charset;
            inRun = true;
        }
        appendDecodedWord(w, run);
        cursor = w.end;
    }
    closeRun();
    onText(cursor, u32(end - cursor));
}

// The decoded bytes of a run in UTF-8.
void appendRunAsUtf8(const std::string& charset, const DataBuffer& bytes, DataBuffer& out)
{
    if (bytes.getSize() == 0) return;
    if (charset != "utf-8" && Charset::isKnownName(charset.c_str())) {
        EncodingConvert conv;
        conv.convertCharsets(charset.c_str(), "utf-8", bytes.getData2(), bytes.getSize(), out);
        return;
    }
    out.append(bytes.getData2(), bytes.getSize());
}

void replaceText(StringBuffer& text, const DataBuffer& result)
{
    text.clear();
    if (result.getSize()) text.appendN(result.getData2(), int(result.getSize()));
}

struct AddressDelimiter {
    char c;
    const char* placeholder;
};
const AddressDelimiter kAddressDelimiters[] = {
    {',', "_COMMA_"}, {'<', "_LT_"},    {'>', "_GT_"},
    {'@', "_AT_"},    {'"', "_QUOTE_"}, {';', "_SEMICOLON_"},
};

const char* placeholderFor(u8 c)
{
    for (const AddressDelimiter& d : kAddressDelimiters)
        if (u8(d.c) == c) return d.placeholder;
    return nullptr;
}

// Appends "=?" charset form text "?=" and frees the text (a block of the encoders).
void appendWord(const char* form, char* text, u32 length, const char* charset, StringBuffer& out)
{
    if (!text) return;
    out.append("=?");
    out.append(charset);
    out.append(form);
    out.appendN(text, int(length));
    out.append("?=");
    std::free(text);
}

} // namespace

char* ContentCoding::encodeQ(const void* data, u32 n, u32* outLength)
{
    if (outLength) *outLength = 0;
    if (!data || n == 0 || !outLength) return nullptr;
    const u8* in = static_cast<const u8*>(data);
    char* block = static_cast<char*>(std::malloc(3 * size_t(n) + 1));
    if (!block) return nullptr;
    char* out = block;
    for (u32 i = 0; i < n; ++i) {
        const u8 b = in[i];
        if (isQLiteral(b)) {
            *out++ = char(b);
        } else if (b == ' ') {
            *out++ = '_';
        } else {
            *out++ = '=';
            *out++ = kHexUpper[b >> 4];
            *out++ = kHexUpper[b & 15];
        }
    }
    *out = 0;
    *outLength = u32(out - block);
    return block;
}

u8* ContentCoding::decodeQ(const char* text, int n, u32* outLength)
{
    if (outLength) *outLength = 0;
    if (!text) return nullptr;
    const size_t length = n < 1 ? std::strlen(text) : size_t(n);
    if (length == 0) return nullptr;
    const u8* in = reinterpret_cast<const u8*>(text);
    u8* block = static_cast<u8*>(std::malloc(length + 1));
    if (!block) return nullptr;
    u8* out = block;
    for (size_t i = 0; i < length; ++i) {
        const u8 b = in[i];
        if (b == '_') {
            *out++ = ' ';
        } else if (b == '=') {
            const int hi = i + 2 < length ? hexValue(in[i + 1]) : -1;
            const int lo = hi >= 0 ? hexValue(in[i + 2]) : -1;
            if (lo >= 0) {
                *out++ = u8(hi * 16 + lo);
                i += 2;
            } else {
                *out++ = '=';
            }
        } else if ((b >= 33 && b <= 126 && b != '?') || b >= 160) {
            *out++ = b;
        }
    }
    *out = 0;
    if (outLength) *outLength = u32(out - block);
    return block;
}

void ContentCoding::encodeBWord(const void* data, u32 n, const char* charset, StringBuffer& out)
{
    if (!data || n == 0 || !charset) return;
    u32 length = 0;
    char* text = encodeBase64AllocStatic(data, n, &length);
    appendWord("?B?", text, length, charset, out);
}

void ContentCoding::encodeQWord(const void* data, u32 n, const char* charset, StringBuffer& out)
{
    if (!data || n == 0 || !charset) return;
    u32 length = 0;
    char* text = encodeQ(data, n, &length);
    appendWord("?Q?", text, length, charset, out);
}

void ContentCoding::encodeBWords(const void* data, u32 n, const char* charset,
                                 StringBuffer& out) const
{
    writeFoldedWords(true, data, n, charset, out);
}

void ContentCoding::encodeQWords(const void* data, u32 n, const char* charset,
                                 StringBuffer& out) const
{
    writeFoldedWords(false, data, n, charset, out);
}

void ContentCoding::encodeRfc2047(const void* data, u32 n, const char* charset,
                                  StringBuffer& out) const
{
    if (!data || n == 0) return;
    const u8* p = static_cast<const u8*>(data);
    if (looksEncodedAndSafe(p, n)) {
        out.appendN(p, int(n));
        return;
    }
    const bool base64 = prefersBase64(charset);
    if (!charset) return;
    if (fits(base64, charset, p, n)) {
        writeWord(base64, p, n, charset, out);
        return;
    }
    WordSplitter(base64, charset, 0xFFFFFFFFu / 2, kWordSeparator, out).write(p, n);
}

void ContentCoding::decodeRfc2047ToUtf8(StringBuffer& text) const
{
    DataBuffer result;
    const char* p = text.getString();
    scanEncodedWords(
        p, p + text.getSize(), [&](const char* t, u32 n) { result.append(t, n); },
        [&](const std::string& charset, const DataBuffer& bytes) {
            appendRunAsUtf8(charset, bytes, result);
        });
    replaceText(text, result);
}

void ContentCoding::decodeRfc2047Raw(const StringBuffer& in, DataBuffer& out) const
{
    const char* p = in.getString();
    scanEncodedWords(
        p, p + in.getSize(), [&](const char* t, u32 n) { out.append(t, n); },
        [&](const std::string&, const DataBuffer& bytes) { out.appendBuffer(bytes); });
}

void ContentCoding::decodeRfc2047Addresses(StringBuffer& text, bool* protectedAny) const
{
    if (protectedAny) *protectedAny = false;
    DataBuffer result;
    const char* p = text.getString();
    scanEncodedWords(
        p, p + text.getSize(), [&](const char* t, u32 n) { result.append(t, n); },
        [&](const std::string& charset, const DataBuffer& bytes) {
            DataBuffer decoded;
            appendRunAsUtf8(charset, bytes, decoded);
            for (u32 i = 0; i < decoded.getSize(); ++i) {
                const u8 c = decoded.getData2()[i];
                if (const char* placeholder = placeholderFor(c)) {
                    result.append(placeholder, u32(std::strlen(placeholder)));
                    if (protectedAny) *protectedAny = true;
                } else {
                    result.appendChar(char(c));
                }
            }
        });
    replaceText(text, result);
}

void ContentCoding::restoreAddressDelimiters(StringBuffer& text)
{
    for (const AddressDelimiter& d : kAddressDelimiters)
        text.replaceAllWithChar(d.placeholder, d.c);
}

} // namespace varnock
