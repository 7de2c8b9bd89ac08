// Base64 and quoted-printable.
//
// Base64 is a hot path: every MIME body and stored table goes through it. Both directions are one
// pass driven by 256-entry tables, with no per-byte call and no per-byte append:
// - the encoder turns whole 3-byte groups into 4 characters straight into a local chunk that is
//   appended to the output when full, and places a line's CR LF after a whole line of groups
//   rather than testing the column after every byte;
// - the decoder's table classifies every byte at once (alphabet value, skipped white space, end
//   of data, or a byte outside the alphabet), and a fast loop takes four alphabet characters at a
//   time while the careful loop handles white space, the end and the last partial group.
//
// Quoted-printable goes through the same chunked appender on encoding; decoding writes into one
// block sized from the input (each byte gives at most one byte, each LF two).
#include <varnock/text/ContentCoding.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Decoding classes beside the values 0-63.
constexpr u8 kSkip = 0x40;  // CR, LF, tab, space
constexpr u8 kEnd = 0x41;   // NUL and "=": nothing after them is data
constexpr u8 kOther = 0x42; // every other byte

struct Base64DecodeTable {
    u8 v[256];
    constexpr Base64DecodeTable() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = kOther;
        for (int i = 0; i < 64; ++i)
            v[static_cast<u8>(kAlphabet[i])] = static_cast<u8>(i);
        v[static_cast<u8>('\r')] = kSkip;
        v[static_cast<u8>('\n')] = kSkip;
        v[static_cast<u8>('\t')] = kSkip;
        v[static_cast<u8>(' ')] = kSkip;
        v[0] = kEnd;
        v[static_cast<u8>('=')] = kEnd;
    }
};
constexpr Base64DecodeTable kDecode;

// Hex digit values (either case), 0xFF for other bytes.
struct HexTable {
    u8 v[256];
    constexpr HexTable() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = 0xFF;
        for (int i = 0; i < 10; ++i)
            v['0' + i] = static_cast<u8>(i);
        for (int i = 0; i < 6; ++i) {
            v['A' + i] = static_cast<u8>(10 + i);
            v['a' + i] = static_cast<u8>(10 + i);
        }
    }
};
constexpr HexTable kHex;

// Collects output in a local block and appends it to the StringBuffer in large pieces. room(n)
// guarantees n writable bytes (n at most kSize).
class ChunkedAppender {
public:
    static constexpr size_t kSize = 8192;

    explicit ChunkedAppender(StringBuffer& out) : m_out(out) {}
    ~ChunkedAppender() { flush(); }
    ChunkedAppender(const ChunkedAppender&) = delete;
    ChunkedAppender& operator=(const ChunkedAppender&) = delete;

    char* room(size_t n)
    {
        if (m_used + n > kSize) flush();
        return m_block + m_used;
    }
    void commit(size_t n) { m_used += n; }
    void put(const char* text, size_t n)
    {
        std::memcpy(room(n), text, n);
        m_used += n;
    }
    void flush()
    {
        if (m_used) m_out.appendN(m_block, static_cast<int>(m_used));
        m_used = 0;
    }

private:
    StringBuffer& m_out;
    size_t m_used = 0;
    char m_block[kSize];
};

// Writes 4 characters for each of the groups 3-byte groups.
// Each 12-bit half of a group gives two characters at once: 4096 character pairs (8 KB).
struct Base64PairTable {
    char pair[4096][2];
    constexpr Base64PairTable() : pair()
    {
        for (int i = 0; i < 4096; ++i) {
            pair[i][0] = kAlphabet[i >> 6];
            pair[i][1] = kAlphabet[i & 63];
        }
    }
};
constexpr Base64PairTable kPairs;

inline void encodeGroups(const u8* in, size_t groups, char* out)
{
    for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
        const u32 w = (static_cast<u32>(in[0]) << 16) | (static_cast<u32>(in[1]) << 8) | in[2];
        std::memcpy(out, kPairs.pair[w >> 12], 2);
        std::memcpy(out + 2, kPairs.pair[w & 0xFFF], 2);
    }
}

// The last 1 or 2 bytes as 4 characters with "=" padding.
inline void encodeTail(const u8* in, size_t n, char* out)
{
    const u32 w = (static_cast<u32>(in[0]) << 16) | (n > 1 ? static_cast<u32>(in[1]) << 8 : 0);
    out[0] = kAlphabet[w >> 18];
    out[1] = kAlphabet[(w >> 12) & 63];
    out[2] = n > 1 ? kAlphabet[(w >> 6) & 63] : '=';
    out[3] = '=';
}

size_t base64Chars(size_t n)
{
    return (n + 2) / 3 * 4;
}

// One-line Base64 of n bytes into out, which holds at least base64Chars(n) + 1 bytes.
void encodeOneLine(const u8* in, size_t n, char* out)
{
    const size_t groups = n / 3;
    encodeGroups(in, groups, out);
    if (n % 3) encodeTail(in + groups * 3, n % 3, out + groups * 4);
    out[base64Chars(n)] = '\0';
}

// Base64 into the appender. groupsPerLine 0 means one unbroken line without any CR LF.
void encodeToAppender(const u8* in, size_t n, size_t groupsPerLine, ChunkedAppender& out)
{
    constexpr size_t kBatchGroups = (ChunkedAppender::kSize - 2) / 4;
    size_t groupsLeft = n / 3;
    size_t groupsInLine = 0;
    while (groupsLeft) {
        size_t batch = groupsLeft < kBatchGroups ? groupsLeft : kBatchGroups;
        if (groupsPerLine && batch > groupsPerLine - groupsInLine)
            batch = groupsPerLine - groupsInLine;
        char* dst = out.room(batch * 4 + 2);
        encodeGroups(in, batch, dst);
        size_t written = batch * 4;
        in += batch * 3;
        groupsLeft -= batch;
        groupsInLine += batch;
        if (groupsPerLine && groupsInLine == groupsPerLine) {
            dst[written++] = '\r';
            dst[written++] = '\n';
            groupsInLine = 0;
        }
        out.commit(written);
    }
    if (n % 3) {
        encodeTail(in, n % 3, out.room(4));
        out.commit(4);
    }
    if (groupsPerLine) out.put("\r\n", 2);
}

// A malloc'ed block of size bytes, null when size is 0, does not fit the interfaces' u32 lengths
// or cannot be had.
u8* allocBlock(u64 size)
{
    if (size == 0 || size > UINT32_MAX) return nullptr;
    return static_cast<u8*>(std::malloc(static_cast<size_t>(size)));
}

// The shared Base64 decoder. Characters outside the alphabet (other than white space) fail the
// call when checked is set and are passed over otherwise: treating them as data would shift the
// bits of everything after them. Returns null (with *failed set) on rejection or when no block
// can be had.
u8* decodeBase64Block(const char* text, u32 n, u64 blockSize, bool checked, u32* outLength,
                      bool* failed)
{
    *failed = false;
    u8* block = allocBlock(blockSize);
    if (!block) {
        *failed = true;
        return nullptr;
    }
    const u8* in = reinterpret_cast<const u8*>(text);
    const u8* const end = in + n;
    u8* out = block;
    // Bits of the group being assembled: k characters (0-3) taken so far.
    u32 acc = 0;
    int k = 0;

    while (in < end) {
        // Fast path: at a group boundary, four alphabet characters make three bytes.
        if (k == 0) {
            while (end - in >= 4) {
                const u32 a = kDecode.v[in[0]], b = kDecode.v[in[1]], c = kDecode.v[in[2]],
                          d = kDecode.v[in[3]];
                if ((a | b | c | d) > 63) break;
                const u32 w = (a << 18) | (b << 12) | (c << 6) | d;
                out[0] = static_cast<u8>(w >> 16);
                out[1] = static_cast<u8>(w >> 8);
                out[2] = static_cast<u8>(w);
                out += 3;
                in += 4;
            }
            if (in >= end) break;
        }
        const u8 v = kDecode.v[*in++];
        if (v < 64) {
            acc = (acc << 6) | v;
            if (++k == 4) {
                out[0] = static_cast<u8>(acc >> 16);
                out[1] = static_cast<u8>(acc >> 8);
                out[2] = static_cast<u8>(acc);
                out += 3;
                acc = 0;
                k = 0;
            }
        } else if (v == kEnd) {
            break;
        } else if (v == kOther && checked) {
            std::free(block);
            *failed = true;
            return nullptr;
        }
    }

    // Complete bytes of an unfinished group, then the leftover bits of the byte in progress and
    // a 0 byte after it.
    u8 partial = 0;
    if (k == 1) {
        partial = static_cast<u8>(acc << 2);
    } else if (k == 2) {
        *out++ = static_cast<u8>(acc >> 4);
        partial = static_cast<u8>(acc << 4);
    } else if (k == 3) {
        *out++ = static_cast<u8>(acc >> 10);
        *out++ = static_cast<u8>(acc >> 2);
        partial = static_cast<u8>(acc << 6);
    }
    *outLength = static_cast<u32>(out - block);
    out[0] = partial;
    out[1] = 0;
    return block;
}

bool isQpBlank(u8 c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes one line (without its LF and trailing blanks) into out; returns the new end and sets
// *softBreak when the line ends with "=".
u8* decodeQpLine(const u8* p, const u8* end, u8* out, bool* softBreak)
{
    *softBreak = false;
    while (p < end) {
        const u8 c = *p;
        if (c != '=') {
            *out++ = c;
            ++p;
            continue;
        }
        if (p + 1 == end) {
            *softBreak = true;
            return out;
        }
        const bool twoFollow = end - p >= 3;
        const u8 hi = twoFollow ? kHex.v[p[1]] : 0xFF;
        const u8 lo = twoFollow ? kHex.v[p[2]] : 0xFF;
        if (hi == 0xFF || lo == 0xFF) {
            // A malformed escape stays as it stands; the bytes after "=" are read as text.
            *out++ = '=';
            ++p;
            continue;
        }
        u8 value = static_cast<u8>(hi * 16 + lo);
        p += 3;
        // Some encoders wrote a sign-extended byte as "=FFFFFFxx": the real byte is the last two
        // digits.
        if (value == 0xFF && end - p >= 6 && std::memcmp(p, "FFFF", 4) == 0 &&
            kHex.v[p[4]] != 0xFF && kHex.v[p[5]] != 0xFF) {
            value = static_cast<u8>(kHex.v[p[4]] * 16 + kHex.v[p[5]]);
            p += 6;
        }
        *out++ = value;
    }
    return out;
}

} // namespace

// ---- Base64 encoding

u32 ContentCoding::estimateBase64Size(u32 n) const
{
    const u64 s = (5 * static_cast<u64>(n) + 10) / 3;
    const u64 estimate = s + 2 * s / static_cast<u64>(m_lineLength) + 3;
    return estimate > UINT32_MAX ? UINT32_MAX : static_cast<u32>(estimate);
}

void ContentCoding::encodeBase64(const void* data, u32 n, StringBuffer& out) const
{
    if (!data || n == 0) return;
    out.reserve(estimateBase64Size(n));
    // A line holds the smallest whole number of groups that reaches the line length.
    const size_t groupsPerLine = (static_cast<size_t>(m_lineLength) + 3) / 4;
    ChunkedAppender appender(out);
    encodeToAppender(static_cast<const u8*>(data), n, groupsPerLine, appender);
}

void ContentCoding::encodeBase64NoCrLf(const void* data, u32 n, StringBuffer& out) const
{
    if (!data || n == 0) return;
    out.reserve(estimateBase64Size(n));
    ChunkedAppender appender(out);
    encodeToAppender(static_cast<const u8*>(data), n, 0, appender);
}

char* ContentCoding::encodeBase64Alloc(const void* data, u32 n, u32* outLength) const
{
    if (outLength) *outLength = 0;
    if (!data || n == 0 || !outLength) return nullptr;
    // The estimate is capped at the largest u32; text that would not fit below it is refused.
    if (base64Chars(n) >= estimateBase64Size(n)) return nullptr;
    char* block = reinterpret_cast<char*>(allocBlock(estimateBase64Size(n)));
    if (!block) return nullptr;
    encodeOneLine(static_cast<const u8*>(data), n, block);
    *outLength = static_cast<u32>(base64Chars(n));
    return block;
}

char* ContentCoding::encodeBase64AllocStatic(const void* data, u32 n, u32* outLength)
{
    if (outLength) *outLength = 0;
    if (!data || n == 0 || !outLength) return nullptr;
    char* block = reinterpret_cast<char*>(allocBlock(5 * static_cast<u64>(n) / 3 + 4));
    if (!block) return nullptr;
    encodeOneLine(static_cast<const u8*>(data), n, block);
    *outLength = static_cast<u32>(base64Chars(n));
    return block;
}

// ---- Base64 decoding

u8* ContentCoding::decodeBase64Checked(const char* text, u32 n, u32* outLength, bool* ok)
{
    if (!outLength) {
        if (ok) *ok = false;
        return nullptr;
    }
    *outLength = 0;
    if (!text || n == 0) {
        if (ok) *ok = true;
        return nullptr;
    }
    bool failed = false;
    u8* block =
        decodeBase64Block(text, n, 3 * static_cast<u64>(n) / 4 + 4, true, outLength, &failed);
    if (ok) *ok = !failed;
    return block;
}

u8* ContentCoding::decodeBase64(const char* text, u32 n, u32* outLength)
{
    if (outLength) *outLength = 0;
    if (!outLength || !text || n == 0) return nullptr;
    bool failed = false;
    return decodeBase64Block(text, n, 3 * static_cast<u64>(n) / 4 + 8, false, outLength, &failed);
}

void ContentCoding::appendBase64Decoded(StringBuffer& out, const char* text)
{
    if (!text || !*text) return;
    const size_t length = std::strlen(text);
    if (length > UINT32_MAX) return;
    u32 decodedLength = 0;
    u8* block = decodeBase64(text, static_cast<u32>(length), &decodedLength);
    if (!block) return;
    out.appendN(block, static_cast<int>(decodedLength));
    std::free(block);
}

bool ContentCoding::decodeBase64ToDataBuffer(const char* text, u32 n, DataBuffer& out) const
{
    u32 length = 0;
    bool ok = false;
    u8* block = decodeBase64Checked(text, n, &length, &ok);
    if (!ok) return false;
    if (block)
        out.takeData(block, length);
    else
        out.clearAndFree();
    return true;
}

// ---- Quoted-printable

namespace {

// Quoted-printable into out. Every line holds at most lineLength characters before its CR LF,
// the "=" of a soft break included; lineLength 0 writes no soft breaks at all.
//
// Each byte becomes one token, itself or its "=XX" escape. A token goes on the current line when
// it fits there with room left for a later soft break, or, as the last token before a hard break
// or the end, when it fits at all; otherwise the line is ended with a soft break first. The form
// of a token depends on its column (a "." or "From " opening a line is escaped), so it is chosen
// again after a break.
void encodeQp(const u8* in, u32 n, int lineLength, StringBuffer& out)
{
    out.reserve(n);
    ChunkedAppender appender(out);
    int column = 0;

    auto crLfAt = [&](u32 i) { return i + 1 < n && in[i] == '\r' && in[i + 1] == '\n'; };
    // Whether byte i is written as itself at the given column.
    auto literalAt = [&](u32 i, int col) {
        const u8 b = in[i];
        // A "." or "From " opening a line would mean something to mail transports.
        if (col == 0 &&
            (b == '.' || (b == 'F' && i + 4 < n && std::memcmp(in + i + 1, "rom ", 4) == 0)))
            return false;
        // The decoder reads "=FFFFFFxx" as the byte xx (the repair of sign-extended escapes), so
        // an "F" right after the escape of 0xFF on the same line is escaped too.
        if (b == 'F' && i > 0 && in[i - 1] == 0xFF && col >= 3) return false;
        if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126)) return true;
        // Blanks at the end of a line would be stripped in transit.
        return (b == ' ' || b == '\t') && i + 1 != n && !crLfAt(i + 1);
    };

    for (u32 i = 0; i < n; ++i) {
        if (crLfAt(i)) {
            appender.put("\r\n", 2);
            ++i;
            column = 0;
            continue;
        }
        bool literal = literalAt(i, column);
        if (lineLength > 0 && column > 0) {
            const bool lastOnLine = i + 1 == n || crLfAt(i + 1);
            const int limit = lastOnLine ? lineLength : lineLength - 1;
            if (column + (literal ? 1 : 3) > limit) {
                appender.put("=\r\n", 3);
                column = 0;
                literal = literalAt(i, column);
            }
        }
        const u8 b = in[i];
        if (literal) {
            *appender.room(1) = static_cast<char>(b);
            appender.commit(1);
            ++column;
        } else {
            char* dst = appender.room(3);
            dst[0] = '=';
            dst[1] = kHexUpper[b >> 4];
            dst[2] = kHexUpper[b & 15];
            appender.commit(3);
            column += 3;
        }
    }
}

} // namespace

void ContentCoding::encodeQuotedPrintable(const void* data, u32 n, StringBuffer& out) const
{
    if (!data || n == 0) return;
    const int lineLength = m_lineLength < kMaxQpLineLength ? m_lineLength : kMaxQpLineLength;
    encodeQp(static_cast<const u8*>(data), n, lineLength, out);
}

void ContentCoding::encodeQuotedPrintableUnbroken(const void* data, u32 n, StringBuffer& out)
{
    if (!data || n == 0) return;
    encodeQp(static_cast<const u8*>(data), n, 0, out);
}

u8* ContentCoding::decodeQuotedPrintable(const char* text, u32 n, u32* outLength)
{
    if (outLength) *outLength = 0;
    if (!text || n == 0 || !outLength) return nullptr;
    const u8* in = reinterpret_cast<const u8*>(text);
    const u8* nul = static_cast<const u8*>(std::memchr(in, 0, n));
    const u8* const end = nul ? nul : in + n;
    if (end == in) return nullptr;

    // Each byte decodes to at most one byte, except an LF that becomes CR LF.
    u64 lineFeeds = 0;
    for (const u8* p = in; (p = static_cast<const u8*>(std::memchr(p, '\n', end - p))); ++p)
        ++lineFeeds;
    u8* block = allocBlock(static_cast<u64>(end - in) + lineFeeds + 1);
    if (!block) return nullptr;

    u8* out = block;
    const u8* line = in;
    while (line < end) {
        const u8* lf = static_cast<const u8*>(std::memchr(line, '\n', end - line));
        const u8* lineEnd = lf ? lf : end;
        const u8* contentEnd = lineEnd;
        while (contentEnd > line && isQpBlank(contentEnd[-1]))
            --contentEnd;
        bool softBreak = false;
        out = decodeQpLine(line, contentEnd, out, &softBreak);
        if (lf && !softBreak) {
            *out++ = '\r';
            *out++ = '\n';
        }
        line = lf ? lf + 1 : end;
    }
    *outLength = static_cast<u32>(out - block);
    *out = 0;
    return block;
}

bool ContentCoding::decodeQuotedPrintableToDataBuffer(const char* text, u32 n, DataBuffer& out)
{
    u32 length = 0;
    u8* block = decodeQuotedPrintable(text, n, &length);
    if (!block) return false;
    out.takeData(block, length);
    return true;
}

} // namespace varnock
