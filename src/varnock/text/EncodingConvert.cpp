#include <varnock/text/EncodingConvert.h>

#include <varnock/platform/CodePageIds.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/Charset.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/ConvertState.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/text/HashConvert.h>
#include <varnock/text/Iso2022.h>
#include <varnock/text/UnicodeLookup.h>
#include <varnock/text/Utf7.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace varnock {

using namespace codepage;

namespace {

constexpr int kMacArabic = 10004;

const char kTextUnsupported[] = "Unsupported code page";
const char kTextUnknownName[] = "Unknown charset name";
const char kTextUnconvertible[] = "Some characters could not be converted";
const char kTextNoMemory[] = "Out of memory while converting";

bool isIso2022(int cp)
{
    return isIso2022Jp(cp) || cp == kIso2022Kr;
}

bool isUnicodeForm(int cp)
{
    return cp == kUtf16Le || cp == kUtf16Be || cp == kUtf7 || cp == kUtf8 || cp == kUtf32Le ||
           cp == kUtf32Be;
}

inline bool isHigh(u32 u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

inline bool isLow(u32 u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

inline u16 unitAt(const u8* p)
{
    return u16(p[0] | (p[1] << 8));
}

// ---------------------------------------------------------------------------------------------
// Output writer: the hot loops write straight into the DataBuffer's block and set its size when
// they hand the buffer to anybody else (commit) and take it back (reload). The block grows by at
// least half when it must, so a conversion is linear. When memory runs out the writer discards
// everything after that point and says so.
class Writer {
public:
    // The most a single room() call may ask for; the loops write in pieces of at most this.
    static constexpr u32 kMaxRoom = 8192;

    Writer(DataBuffer& buf, u64 expected) : m_buf(buf)
    {
        u64 want = u64(buf.getSize()) + expected;
        if (want > buf.getCapacity() && want <= 0xFFFFFFFFu) buf.ensureCapacity(u32(want));
        load();
    }
    ~Writer() { commit(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    inline u8* room(u32 k)
    {
        if (u32(m_end - m_p) < k) grow(k);
        return m_p;
    }
    inline void advance(u32 k) { m_p += k; }
    inline void put1(u8 a) { *room(1) = a, ++m_p; }
    inline void put2(u8 a, u8 b)
    {
        u8* p = room(2);
        p[0] = a;
        p[1] = b;
        m_p += 2;
    }
    inline void putUnit(u32 u) { put2(u8(u), u8(u >> 8)); }
    void commit()
    {
        if (!m_discard) m_buf.setSize(u32(m_p - m_base));
    }
    void reload()
    {
        if (!m_discard) load();
    }
    bool failed() const { return m_discard; }

private:
    void load()
    {
        m_base = m_buf.getData2();
        m_p = m_base + m_buf.getSize();
        m_end = m_base + m_buf.getCapacity();
    }
    void grow(u32 k)
    {
        if (!m_discard) {
            commit();
            u64 size = m_buf.getSize();
            u64 want = size + std::max<u64>(k, size / 2 + 256);
            if (want <= 0xFFFFFFFFu && m_buf.ensureCapacity(u32(want))) {
                load();
                return;
            }
            m_discard = true;
        }
        m_base = m_p = m_scratch;
        m_end = m_scratch + sizeof(m_scratch);
    }

    DataBuffer& m_buf;
    u8* m_base = nullptr;
    u8* m_p = nullptr;
    u8* m_end = nullptr;
    bool m_discard = false;
    u8 m_scratch[kMaxRoom];
};

// ---------------------------------------------------------------------------------------------
// Direct arrays over the stored maps. The maps hold short byte-string records in hash buckets;
// the hot loops want one array index per character, so each page gets, on first use and once per
// process, an array from UTF-16 to its code and, for the double-byte pages, arrays from codes to
// UTF-16. They hold exactly what the maps answer (first record wins, passAscii and the
// unit U+0000 folded in), built by asking the map for every key.

// From-Unicode side: two levels, 256 blocks of 256 entries indexed by the unit's high and low
// byte; blocks without any code share one block of zeros, so a single-byte page costs a few
// kilobytes. An entry is (length << 16) | code, code being one byte or lead << 8 | trail, and
// length 0 for a unit the page cannot encode.
struct FromUnicodeArray {
    bool passAscii = false;
    const u32* block[256];
    std::vector<std::unique_ptr<u32[]>> owned;

    u32 entry(u32 u) const { return block[u >> 8][u & 0xFF]; }
    int length(u32 u) const { return int(entry(u) >> 16); }
    u32 code(u32 u) const { return entry(u) & 0xFFFF; }
};

const u32 kEmptyBlock[256] = {};

struct ToUnicodeArray {
    bool passAscii = false;
    u16 single[256] = {};        // 0: no 1-byte mapping (the byte 0 is handled by the reader)
    u8 leadHasPairs[256] = {};   // whether any 2-byte code starts with this byte
    std::unique_ptr<u16[]> pair; // [lead << 8 | trail], 0: no mapping
};

constexpr size_t kMaxPages = 128;

int pageSlot(int codePage)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    const int* end = pages + count;
    const int* p = std::lower_bound(pages, end, codePage);
    if (p == end || *p != codePage || size_t(p - pages) >= kMaxPages) return -1;
    return int(p - pages);
}

std::unique_ptr<FromUnicodeArray> buildFromUnicode(const HashConvert* map)
{
    auto a = std::make_unique<FromUnicodeArray>();
    a->passAscii = map->getPassAscii();
    for (u32 hi = 0; hi < 256; ++hi) {
        u32 entries[256];
        bool any = false;
        for (u32 lo = 0; lo < 256; ++lo) {
            const u32 u = (hi << 8) | lo;
            u32 e = 0;
            const u8 key[2] = {u8(u), u8(u >> 8)};
            u32 len = 0;
            const u8* v = nullptr;
            if (a->passAscii && u < 0x80 && u != 0)
                e = (1u << 16) | u;
            else if ((v = map->find(key, 2, &len)) != nullptr && len == 1)
                e = (1u << 16) | v[0];
            else if (v && len == 2)
                e = (2u << 16) | (u32(v[0]) << 8) | v[1];
            else if (u == 0)
                e = 1u << 16;
            entries[lo] = e;
            any = any || e != 0;
        }
        if (!any) {
            a->block[hi] = kEmptyBlock;
            continue;
        }
        a->owned.emplace_back(new u32[256]);
        std::memcpy(a->owned.back().get(), entries, sizeof entries);
        a->block[hi] = a->owned.back().get();
    }
    return a;
}

std::unique_ptr<ToUnicodeArray> buildToUnicode(const HashConvert* map)
{
    auto a = std::make_unique<ToUnicodeArray>();
    a->passAscii = map->getPassAscii();
    a->pair.reset(new u16[65536]());
    for (u32 b = 1; b < 256; ++b) {
        if (a->passAscii && b < 0x80) {
            a->single[b] = u16(b);
            continue;
        }
        const u8 key = u8(b);
        u32 len = 0;
        const u8* v = map->find(&key, 1, &len);
        if (v && len == 2) a->single[b] = unitAt(v);
    }
    for (u32 code = 0; code < 65536; ++code) {
        const u8 key[2] = {u8(code >> 8), u8(code)};
        u32 len = 0;
        const u8* v = map->find(key, 2, &len);
        if (v && len == 2 && unitAt(v) != 0) {
            a->pair[code] = unitAt(v);
            a->leadHasPairs[code >> 8] = 1;
        }
    }
    return a;
}

const FromUnicodeArray* fromUnicodeArray(int codePage)
{
    static std::once_flag once[kMaxPages];
    static std::unique_ptr<FromUnicodeArray> arrays[kMaxPages];
    int slot = pageSlot(codePage);
    if (slot < 0) return nullptr;
    std::call_once(once[slot], [&] {
        if (const HashConvert* map = CodePageTables::loadFromUnicodeMap(codePage))
            arrays[slot] = buildFromUnicode(map);
    });
    return arrays[slot].get();
}

const ToUnicodeArray* toUnicodeArray(int codePage)
{
    static std::once_flag once[kMaxPages];
    static std::unique_ptr<ToUnicodeArray> arrays[kMaxPages];
    int slot = pageSlot(codePage);
    if (slot < 0 || !CodePageTables::isDoubleByte(codePage)) return nullptr;
    std::call_once(once[slot], [&] {
        if (const HashConvert* map = CodePageTables::loadToUnicodeMap(codePage))
            arrays[slot] = buildToUnicode(map);
    });
    return arrays[slot].get();
}

// Lookup policies of the table loops: the direct arrays for the engine's own routes, the maps
// themselves for the workers that are handed a map.
struct ArrayEncoder {
    const FromUnicodeArray* a;
    bool passAscii() const { return a->passAscii; }
    // Writes the code of unit u to out (room for 2); returns its length, 0 when there is none.
    int find(u16 u, u8* out) const
    {
        const u32 e = a->entry(u);
        const int len = int(e >> 16);
        if (len == 1) {
            out[0] = u8(e);
        } else if (len == 2) {
            out[0] = u8(e >> 8);
            out[1] = u8(e);
        }
        return len;
    }
};

struct MapEncoder {
    const HashConvert* map;
    bool passAscii() const { return map->getPassAscii(); }
    int find(u16 u, u8* out) const
    {
        if (passAscii() && u < 0x80 && u != 0) {
            out[0] = u8(u);
            return 1;
        }
        const u8 key[2] = {u8(u), u8(u >> 8)};
        u32 len = 0;
        const u8* v = map->find(key, 2, &len);
        if (v && (len == 1 || len == 2)) {
            std::memcpy(out, v, len);
            return int(len);
        }
        if (u == 0) {
            out[0] = 0;
            return 1;
        }
        return 0;
    }
};

struct ArrayDecoder {
    const ToUnicodeArray* a;
    bool hasPairs(u8 lead) const { return a->leadHasPairs[lead] != 0; }
    u16 pair(u8 lead, u8 trail) const { return a->pair[(lead << 8) | trail]; }
    u16 single(u8 b) const { return a->single[b]; }
};

struct MapDecoder {
    const HashConvert* map;
    bool hasPairs(u8) const { return true; }
    u16 pair(u8 lead, u8 trail) const
    {
        const u8 key[2] = {lead, trail};
        u32 len = 0;
        const u8* v = map->find(key, 2, &len);
        return (v && len == 2) ? unitAt(v) : 0;
    }
    u16 single(u8 b) const
    {
        if (map->getPassAscii() && b < 0x80) return b;
        u32 len = 0;
        const u8* v = map->find(&b, 1, &len);
        return (v && len == 2) ? unitAt(v) : 0;
    }
};

// Mac Arabic keeps right-to-left forms of spaces, digits and punctuation in its upper half. Runs
// of them are stored in visual order; reversing such runs and folding the forms to ASCII gives
// the logical text the table expects.
bool isMacArabicRtlForm(u8 b)
{
    return b == 0x81 || b == 0x8C || b == 0x93 || b == 0x98 || b == 0x9B ||
           (b >= 0xA0 && b <= 0xA4) || (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) ||
           (b >= 0xBC && b <= 0xBE) || b == 0xC0 || (b >= 0xDB && b <= 0xDF) ||
           (b >= 0xFB && b <= 0xFD);
}

void rewriteMacArabic(u8* p, u32 n)
{
    u32 i = 0;
    while (i < n) {
        if (!isMacArabicRtlForm(p[i])) {
            ++i;
            continue;
        }
        u32 j = i;
        while (j < n && isMacArabicRtlForm(p[j]))
            ++j;
        if (j - i >= 2) std::reverse(p + i, p + j);
        i = j;
    }
    for (u32 k = 0; k < n; ++k) {
        u8 b = p[k];
        bool lower = (b >= 0xB0 && b <= 0xB9) ||
                     (b >= 0xA0 && b <= 0xAF && b != 0xA5 && b != 0xAC) || b == 0xBA || b == 0xBC ||
                     b == 0xBD || b == 0xBE || (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD);
        if (lower)
            p[k] = u8(b - 0x80);
        else if (b == 0x81)
            p[k] = 0xA0;
    }
}

// One decoded BMP unit, as UTF-16LE or as UTF-8.
template <bool ToUtf8> inline void putDecoded(Writer& w, u32 u)
{
    if (!ToUtf8) {
        w.putUnit(u);
    } else if (u < 0x80) {
        w.put1(u8(u));
    } else {
        u8* p = w.room(3);
        w.advance(u32(EncodingUtf8::encode(u, p)));
    }
}

// Eight bytes at p are all below 0x80.
inline bool asciiChunk(const u8* p)
{
    u64 v;
    std::memcpy(&v, p, 8);
    return (v & 0x8080808080808080ull) == 0;
}

// Copies the 8-byte ASCII chunks that start at data + i to the writer; i moves past them.
inline void copyAsciiChunks(Writer& w, const u8* data, u32 n, u32& i)
{
    while (i + 8 <= n && asciiChunk(data + i)) {
        std::memcpy(w.room(8), data + i, 8);
        w.advance(8);
        i += 8;
    }
}

// Four UTF-16LE units at p are all below U+0080.
inline bool asciiUnits(const u8* p)
{
    u64 v;
    std::memcpy(&v, p, 8);
    return (v & 0xFF80FF80FF80FF80ull) == 0;
}

// The common well-formed 2- and 3-byte sequences decoded in line; everything else (4-byte
// sequences, errors, the ends of the input) by the codec.
inline int decodeUtf8(const u8* p, u32 n, u32* cp)
{
    const u8 b0 = p[0];
    if (n >= 2 && b0 >= 0xC2 && b0 <= 0xDF && (p[1] & 0xC0) == 0x80) {
        *cp = (u32(b0 & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (n >= 3 && b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && (p[1] & 0xC0) == 0x80 &&
        (p[2] & 0xC0) == 0x80) {
        *cp = (u32(b0 & 0x0F) << 12) | (u32(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    return EncodingUtf8::decode(p, n, cp);
}

bool pointsInto(const DataBuffer& buf, const u8* p)
{
    const u8* base = buf.getData2();
    return base && p >= base && p < base + buf.getCapacity();
}

bool lookupPassesAscii(const UnicodeLookup* lookup)
{
    for (u32 b = 1; b < 0x80; ++b)
        if (lookup->toUnicode[b] != b) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// A nested conversion for one character (error actions 2, 6 and 7) runs on the same object with
// action 0 and must neither see nor disturb the conversion under way.
class EncodingConvert::NestedScope {
public:
    explicit NestedScope(EncodingConvert& c)
        : m_c(c), m_action(c.m_errorAction), m_from(c.m_fromCodePage), m_to(c.m_toCodePage),
          m_mark(c.m_markUnconvertible), m_second(c.m_secondStage), m_sink(c.m_sink),
          m_utf7(c.m_utf7), m_subs(std::move(c.m_substitutions)),
          m_bytes(std::move(c.m_substitutionBytes)), m_next(c.m_nextSubstitution),
          m_failure(c.m_failureText)
    {
        c.m_errorAction = 0;
        c.m_markUnconvertible = 0;
        c.m_secondStage = 0;
        c.m_sink = Sink::Bytes;
        c.m_utf7 = nullptr;
        c.m_substitutions.clear();
        c.m_substitutionBytes.clear();
        c.m_nextSubstitution = 0;
    }
    ~NestedScope()
    {
        m_c.m_errorAction = m_action;
        m_c.m_fromCodePage = m_from;
        m_c.m_toCodePage = m_to;
        m_c.m_markUnconvertible = m_mark;
        m_c.m_secondStage = m_second;
        m_c.m_sink = m_sink;
        m_c.m_utf7 = m_utf7;
        m_c.m_substitutions = std::move(m_subs);
        m_c.m_substitutionBytes = std::move(m_bytes);
        m_c.m_nextSubstitution = m_next;
        m_c.m_failureText = m_failure;
    }
    NestedScope(const NestedScope&) = delete;
    NestedScope& operator=(const NestedScope&) = delete;

private:
    EncodingConvert& m_c;
    int m_action, m_from, m_to;
    u8 m_mark, m_second;
    Sink m_sink;
    Utf7Encoder* m_utf7;
    std::vector<Substitution> m_subs;
    std::vector<u8> m_bytes;
    size_t m_next;
    const char* m_failure;
};

// The UTF-16-producing workers called on their own (not from a route, which chooses the sink)
// write a reference text as UTF-16 units like the routes to UTF-16 do.
class EncodingConvert::Utf16OutputScope {
public:
    explicit Utf16OutputScope(EncodingConvert& c) : m_c(c), m_saved(c.m_sink)
    {
        if (c.m_sink == Sink::Bytes) c.m_sink = Sink::Utf16Le;
    }
    ~Utf16OutputScope() { m_c.m_sink = m_saved; }
    Utf16OutputScope(const Utf16OutputScope&) = delete;
    Utf16OutputScope& operator=(const Utf16OutputScope&) = delete;

private:
    EncodingConvert& m_c;
    Sink m_saved;
};

EncodingConvert::EncodingConvert() = default;

EncodingConvert::~EncodingConvert() = default;

void EncodingConvert::setDefaultBytes(const u8* bytes, int n)
{
    m_defaultByteCount = 0;
    if (!bytes || n < 1) return;
    m_defaultByteCount = std::min(n, kMaxDefaultBytes);
    std::memcpy(m_defaultBytes, bytes, size_t(m_defaultByteCount));
}

bool EncodingConvert::isSupportedCodePage(int codePage)
{
    if (isUnicodeForm(codePage) || CodePageTables::isTableDriven(codePage)) return true;
    return isIso2022(codePage);
}

void EncodingConvert::fail(const char* text)
{
    if (!*m_failureText) m_failureText = text;
}

bool EncodingConvert::outcome(bool ok, bool outOfMemory)
{
    if (!outOfMemory) return ok;
    fail(kTextNoMemory);
    return false;
}

template <class Decode, class Encode>
bool EncodingConvert::throughUtf16(DataBuffer& units, Decode decode, Encode encode, DataBuffer& out)
{
    m_substitutions.clear();
    m_substitutionBytes.clear();
    m_nextSubstitution = 0;
    m_sink = Sink::Intermediate;
    m_markUnconvertible = 1;
    m_secondStage = 0;
    const bool first = decode(units);
    m_sink = Sink::Bytes;
    m_markUnconvertible = 0;
    m_secondStage = 1;
    const bool second = encode(static_cast<const DataBuffer&>(units));
    flushSubstitutions(0xFFFFFFFFu, out);
    m_secondStage = 0;
    m_substitutions.clear();
    m_substitutionBytes.clear();
    m_nextSubstitution = 0;
    return first && second;
}

// ---------------------------------------------------------------------------------------------
// Entry points

bool EncodingConvert::convert(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    m_failureText = "";
    // Input inside the output's own block would move when the output grows.
    std::vector<u8> ownCopy;
    if (data && n && pointsInto(out, data)) {
        ownCopy.assign(data, data + n);
        data = ownCopy.data();
    }
    if (to == 0 || to == from) {
        if (data && n && !out.append(data, n)) {
            fail(kTextNoMemory);
            return false;
        }
        return true;
    }
    if (!isSupportedCodePage(from) || !isSupportedCodePage(to)) {
        fail(kTextUnsupported);
        return false;
    }
    std::vector<u8> arabic;
    if (from == kMacArabic && data && n) {
        arabic.assign(data, data + n);
        rewriteMacArabic(arabic.data(), n);
        data = arabic.data();
    }
    if (isIso2022(from)) return convertIso2022Source(from, to, data, n, out);
    m_secondStage = 0;
    m_fromCodePage = from;
    m_toCodePage = to;
    if (isIso2022(to)) return convertIso2022Target(from, to, data, n, out);
    bool ok = convertViaUnicode(from, to, data, n, out);
    if (!ok) fail(kTextUnconvertible);
    return ok;
}

bool EncodingConvert::convertFromAnsi(int to, const u8* data, u32 n, DataBuffer& out)
{
    return convert(ansiCodePage(), to, data, n, out);
}

bool EncodingConvert::convertToAnsi(int from, const u8* data, u32 n, DataBuffer& out)
{
    return convert(from, ansiCodePage(), data, n, out);
}

bool EncodingConvert::convertCharsets(const char* fromCharset, const char* toCharset,
                                      const u8* data, u32 n, DataBuffer& out)
{
    m_secondStage = 0;
    int from = Charset::nameToCodePage(fromCharset);
    int to = Charset::nameToCodePage(toCharset);
    if (from == 0 || to == 0) {
        m_failureText = kTextUnknownName;
        return false;
    }
    return convert(from, to, data, n, out);
}

bool EncodingConvert::convertFromCharset(const char* fromCharset, int to, const u8* data, u32 n,
                                         DataBuffer& out)
{
    m_secondStage = 0;
    int from = Charset::nameToCodePage(fromCharset);
    if (from == 0) {
        m_failureText = kTextUnknownName;
        return false;
    }
    return convert(from, to, data, n, out);
}

bool EncodingConvert::convertToCharset(int from, const char* toCharset, const u8* data, u32 n,
                                       DataBuffer& out)
{
    m_secondStage = 0;
    int to = Charset::nameToCodePage(toCharset);
    if (to == 0) {
        m_failureText = kTextUnknownName;
        return false;
    }
    return convert(from, to, data, n, out);
}

bool EncodingConvert::convertIso2022Source(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    DataBuffer scratch;
    int carrier;
    if (isIso2022Jp(from)) {
        Japanese().iso2022jpToShiftJis(data, n, scratch);
        carrier = 932;
    } else {
        // The rewriter keeps only the pairs EUC-KR defines; 949 reads those alike and also reads
        // stray 8-bit text, which the 7-bit form does not have, as leniently as it can.
        Korean().iso2022krToEucKr(data, n, scratch);
        carrier = 949;
    }
    if (scratch.getSize() == 0) return true;
    if (to == carrier) {
        // The carrier text is the result, but it is judged like any other: a code the page does
        // not define (or the FF FF of a set that is not carried) must not pass as converted.
        DataBuffer units;
        EncodingConvert judge;
        if (judge.convert(carrier, kUtf16Le, scratch.getData2(), scratch.getSize(), units))
            return out.append(scratch.getData2(), scratch.getSize()) ||
                   (fail(kTextNoMemory), false);
        m_secondStage = 0;
        m_fromCodePage = carrier;
        m_toCodePage = to;
        const bool ok = routeViaUnicode(carrier, to, scratch.getData2(), scratch.getSize(), out);
        if (!ok) fail(kTextUnconvertible);
        return ok;
    }
    return convert(carrier, to, scratch.getData2(), scratch.getSize(), out);
}

bool EncodingConvert::convertIso2022Target(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    DataBuffer scratch;
    const bool jp = isIso2022Jp(to);
    // ISO-2022-KR carries KS C 5601 only: EUC-KR, not the extended 949, so that a character it
    // lacks meets the error action here as it would for any other target.
    const int carrier = jp ? 932 : kEucKr;
    // What the error action writes into the carrier text is kept apart (a reference text, being
    // ASCII, stays in line): those bytes are not carrier text and must not merge with it.
    DataBuffer* const outerCarrier = m_carrierOut;
    std::vector<Substitution> outerSubs = std::move(m_carrierSubstitutions);
    std::vector<u8> outerBytes = std::move(m_carrierSubstitutionBytes);
    m_carrierSubstitutions.clear();
    m_carrierSubstitutionBytes.clear();
    m_carrierOut = &scratch;
    bool ok = convertViaUnicode(from, carrier, data, n, scratch);
    m_carrierOut = outerCarrier;
    const std::vector<Substitution> subs = std::move(m_carrierSubstitutions);
    const std::vector<u8> subBytes = std::move(m_carrierSubstitutionBytes);
    m_carrierSubstitutions = std::move(outerSubs);
    m_carrierSubstitutionBytes = std::move(outerBytes);
    // Default bytes are carrier text; the alternate page's text is when that page is the carrier
    // (or the bytes are 7-bit); a character's own bytes (action 7) cannot travel in a 7-bit form.
    std::vector<Iso2022Insert> inserts;
    const bool altIsCarrier = (m_altCodePage ? m_altCodePage : carrier) == carrier;
    for (const Substitution& sub : subs) {
        const u8* bytes = subBytes.data() + sub.start;
        if (m_errorAction == kActionPassBytes) continue;
        if (m_errorAction == kActionAltCodePage && !altIsCarrier &&
            std::any_of(bytes, bytes + sub.length, [](u8 b) { return b >= 0x80; }))
            continue;
        inserts.push_back({sub.unitOffset, bytes, sub.length});
    }
    if (scratch.getSize() || !inserts.empty()) {
        // The rewriter hands a character the 7-bit form cannot carry to this converter's error
        // handlers, which read the caller's source page as for any other target.
        m_fromCodePage = from;
        m_toCodePage = to;
        m_secondStage = 0;
        const Sink saved = m_sink;
        m_sink = Sink::Bytes;
        const u32 count = u32(inserts.size());
        const Iso2022Insert* ins = inserts.empty() ? nullptr : inserts.data();
        bool carried = jp ? Japanese().shiftJisToIso2022jp(scratch.getData2(), scratch.getSize(),
                                                           out, this, ins, count)
                          : Korean().eucKrToIso2022kr(scratch.getData2(), scratch.getSize(), out,
                                                      this, ins, count);
        m_sink = saved;
        ok = ok && carried;
    }
    m_fromCodePage = from;
    m_toCodePage = to;
    if (!ok) fail(kTextUnconvertible);
    return ok;
}

bool EncodingConvert::convertViaUnicode(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    std::vector<u8> ownCopy;
    if (pointsInto(out, data)) {
        ownCopy.assign(data, data + n);
        data = ownCopy.data();
    }
    if (!isUnicodeForm(from) && !CodePageTables::isTableDriven(from)) {
        fail(kTextUnsupported);
        return false;
    }
    if (!isUnicodeForm(to) && !CodePageTables::isTableDriven(to)) {
        fail(kTextUnsupported);
        return false;
    }
    // Byte-order marks: UTF-8's is dropped; UTF-16's is dropped and decides the byte order.
    if (from == kUtf8 && n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        n -= 3;
    } else if ((from == kUtf16Le || from == kUtf16Be) && n >= 2) {
        if (data[0] == 0xFE && data[1] == 0xFF) {
            from = kUtf16Be;
            data += 2;
            n -= 2;
        } else if (data[0] == 0xFF && data[1] == 0xFE) {
            from = kUtf16Le;
            data += 2;
            n -= 2;
        }
    }
    if (n == 0) return true;
    if (from == to) return out.append(data, n) || (fail(kTextNoMemory), false);
    m_fromCodePage = from;
    m_toCodePage = to;
    return routeViaUnicode(from, to, data, n, out);
}

bool EncodingConvert::routeViaUnicode(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    const Sink saved = m_sink;
    bool ok;
    if (from == kUtf16Le) {
        m_sink = Sink::Bytes;
        ok = encodeFromUtf16(to, data, n, out);
    } else if (to == kUtf16Le) {
        m_sink = Sink::Utf16Le;
        ok = decodeToUtf16(from, data, n, out);
    } else if (to == kUtf8 && CodePageTables::isTableDriven(from)) {
        m_sink = Sink::Bytes;
        ok = codePageToUtf8(from, data, n, out);
    } else if (from == kUtf8 && CodePageTables::isTableDriven(to) && to != 28596 && to != 1256) {
        m_sink = Sink::Bytes;
        ok = utf8ToCodePage(to, data, n, out);
    } else {
        // Two stages through UTF-16LE. Substitutions of the decode stage are recorded beside the
        // intermediate text and put into the output by the encode stage at their place.
        DataBuffer scratch;
        if (u64(n) * 2 + 4 <= 0xFFFFFFFFu) scratch.ensureCapacity(n * 2 + 4);
        ok = throughUtf16(
            scratch, [&](DataBuffer& units) { return decodeToUtf16(from, data, n, units); },
            [&](const DataBuffer& units) {
                return encodeFromUtf16(to, units.getData2(), units.getSize(), out);
            },
            out);
    }
    m_sink = saved;
    return ok;
}

bool EncodingConvert::decodeToUtf16(int from, const u8* data, u32 n, DataBuffer& out)
{
    switch (from) {
    case kUtf16Le:
        return utf16CheckedToUtf16(false, data, n, out);
    case kUtf16Be:
        return utf16CheckedToUtf16(true, data, n, out);
    case kUtf8:
        return codecToUtf16(&utf8Codec(), data, n, out);
    case kUtf32Le:
        return utf32ToUtf16(false, data, n, out);
    case kUtf32Be:
        return utf32ToUtf16(true, data, n, out);
    case kUtf7:
        return utf7ToUtf16(data, n, out);
    default:
        return codePageToUtf16(from, data, n, out);
    }
}

bool EncodingConvert::encodeFromUtf16(int to, const u8* data, u32 n, DataBuffer& out)
{
    if (to == kUtf16Le) {
        const Sink saved = m_sink;
        m_sink = Sink::Utf16Le;
        bool ok = utf16CheckedToUtf16(false, data, n, out);
        m_sink = saved;
        return ok;
    }
    if (to == kUtf7) return utf16ToUtf7(data, n, out);
    if (isUnicodeForm(to)) return utf16ToUnicodeForm(to, data, n, out);
    return utf16ToCodePage(to, data, n, out);
}

// ---------------------------------------------------------------------------------------------
// UTF-16LE to a table-driven page

bool EncodingConvert::utf16ToCodePage(int codePage, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    const FromUnicodeArray* a = fromUnicodeArray(codePage);
    if (!a) {
        fail(kTextUnsupported);
        return false;
    }
    if (codePage == 28596 || codePage == 1256) {
        // The Arabic pages have no Arabic-Indic digits; they are written as the ASCII digits.
        std::vector<u8> copy(data, data + n);
        for (u32 i = 0; i + 1 < n; i += 2) {
            u16 u = unitAt(&copy[i]);
            if ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9)) {
                copy[i] = u8('0' + (u & 0x0F));
                copy[i + 1] = 0;
            }
        }
        return encodeTable(ArrayEncoder{a}, copy.data(), n, out);
    }
    return encodeTable(ArrayEncoder{a}, data, n, out);
}

bool EncodingConvert::utf16ToTable(const HashConvert* map, const u8* data, u32 n, DataBuffer& out)
{
    if (!map) return false;
    return encodeTable(MapEncoder{map}, data, n, out);
}

template <class Lookup>
bool EncodingConvert::encodeTable(const Lookup& lookup, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    // A cut-off final unit is malformed input: ignored, and the result says so.
    bool ok = (n & 1) == 0;
    const u32 units = n / 2;
    if (units == 0) return false;
    const bool passAscii = lookup.passAscii();
    Writer w(out, u64(units) + 4);
    u32 nextSub = nextSubstitutionOffset();
    u32 i = 0;
    while (i < units) {
        u32 off = 2 * i;
        if (off >= nextSub) {
            w.commit();
            flushSubstitutions(off, out);
            w.reload();
            nextSub = nextSubstitutionOffset();
        }
        if (passAscii) {
            // ASCII run: no lookups, no substitution can fall inside it beyond nextSub.
            u32 stop = std::min(std::min(units, nextSub / 2), i + Writer::kMaxRoom);
            u8* p = w.room(stop - i);
            u8* start = p;
            while (i < stop) {
                u16 u = unitAt(data + 2 * i);
                if (u >= 0x80 || u == 0) break;
                *p++ = u8(u);
                ++i;
            }
            w.advance(u32(p - start));
            if (i == stop) continue;
            off = 2 * i;
        }
        u16 u = unitAt(data + off);
        u8 code[2];
        int len = (u >= 0xD800 && u <= 0xDFFF) ? 0 : lookup.find(u, code);
        if (len == 1) {
            w.put1(code[0]);
            ++i;
            continue;
        }
        if (len == 2) {
            w.put2(code[0], code[1]);
            ++i;
            continue;
        }
        // Unconvertible; a surrogate pair is one character (the tables hold the BMP only).
        int unitBytes = (isHigh(u) && i + 1 < units && isLow(unitAt(data + off + 2))) ? 4 : 2;
        ok = false;
        w.commit();
        unitNotEncodable(data + off, unitBytes, out);
        w.reload();
        i += u32(unitBytes / 2);
    }
    w.commit();
    return outcome(ok, w.failed());
}

// ---------------------------------------------------------------------------------------------
// A table-driven page to UTF-16LE

bool EncodingConvert::codePageToUtf16(int codePage, const u8* data, u32 n, DataBuffer& out)
{
    Utf16OutputScope utf16Output(*this);
    if (!data || n == 0) return true;
    if (!CodePageTables::isTableDriven(codePage)) {
        fail(kTextUnsupported);
        return false;
    }
    if (CodePageTables::isDoubleByte(codePage)) {
        const ToUnicodeArray* a = toUnicodeArray(codePage);
        if (!a) return false;
        return decodeMultiByte<false>(ArrayDecoder{a}, data, n, out);
    }
    return singleByteToUtf16(CodePageTables::loadToUnicodeLookup(codePage), data, n, out);
}

bool EncodingConvert::singleByteToUtf16(const UnicodeLookup* lookup, const u8* data, u32 n,
                                        DataBuffer& out)
{
    Utf16OutputScope utf16Output(*this);
    if (!lookup) return false;
    if (!data || n == 0) return true;
    bool ok = true;
    const u16* table = lookup->toUnicode;
    Writer w(out, u64(n) * 2);
    u32 i = 0;
    while (i < n) {
        // One array index per byte; the run stops only at an undefined byte.
        const u32 stop = i + std::min(n - i, Writer::kMaxRoom / 2);
        u8* p = w.room(2 * (stop - i));
        u8* start = p;
        while (i < stop) {
            u8 b = data[i];
            u16 u = table[b];
            if (u == 0 && b != 0) break;
            p[0] = u8(u);
            p[1] = u8(u >> 8);
            p += 2;
            ++i;
        }
        w.advance(u32(p - start));
        if (i == n) break;
        if (i == stop) continue;
        ok = false;
        if (m_errorAction != kActionDrop) {
            w.commit();
            unconvertibleByte(data + i, out);
            w.reload();
        }
        ++i;
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::multiByteToUtf16(const HashConvert* map, const u8* data, u32 n,
                                       DataBuffer& out)
{
    Utf16OutputScope utf16Output(*this);
    if (!map) return false;
    return decodeMultiByte<false>(MapDecoder{map}, data, n, out);
}

template <bool ToUtf8, class Lookup>
bool EncodingConvert::decodeMultiByte(const Lookup& lookup, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    bool ok = true;
    Writer w(out, u64(n) * 2);
    u32 i = 0;
    // The stored tables hold 1- and 2-byte codes only, so the reader tries a pair, then the byte.
    while (i < n) {
        u8 b = data[i];
        if (i + 1 < n && lookup.hasPairs(b)) {
            u16 u = lookup.pair(b, data[i + 1]);
            if (u) {
                putDecoded<ToUtf8>(w, u);
                i += 2;
                continue;
            }
        }
        u16 u = b ? lookup.single(b) : 0;
        if (u || b == 0) {
            putDecoded<ToUtf8>(w, u);
            ++i;
            continue;
        }
        ok = false;
        if (m_errorAction == kActionDrop) {
            ++i; // the next byte is tried again as a lead byte
            continue;
        }
        w.commit();
        // Only a byte at or above the lead range of the double-byte pages (0x81) takes the byte
        // after it into the unconvertible unit, and only when that byte could be a trail (no
        // page's trail bytes start below 0x30). Otherwise a stray byte such as 0x80 would swallow
        // the good character after it. (The ISO-2022 readers mark a pair they cannot carry as
        // FF FF, which stays one unit.)
        if (i + 1 >= n || b < 0x81 || data[i + 1] < 0x30) {
            unconvertibleByte(data + i, out);
            ++i;
        } else {
            i += u32(unconvertibleDoubleByte(data + i, n - i, out));
        }
        w.reload();
    }
    w.commit();
    return outcome(ok, w.failed());
}

// ---------------------------------------------------------------------------------------------
// One-pass routes between a table-driven page and UTF-8. They write exactly what the two stages
// through UTF-16 write: a table decodes to BMP characters only, which UTF-8 always encodes, and
// a character the target page lacks goes to the same second-stage handler with its UTF-16 form.

bool EncodingConvert::codePageToUtf8(int codePage, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    if (CodePageTables::isDoubleByte(codePage)) {
        const ToUnicodeArray* a = toUnicodeArray(codePage);
        if (!a) return false;
        return decodeMultiByte<true>(ArrayDecoder{a}, data, n, out);
    }
    const UnicodeLookup* lookup = CodePageTables::loadToUnicodeLookup(codePage);
    if (!lookup) return false;
    const u16* table = lookup->toUnicode;
    const bool passAscii = lookupPassesAscii(lookup);
    bool ok = true;
    Writer w(out, u64(n) + n / 2 + 16);
    u32 i = 0;
    while (i < n) {
        if (passAscii) {
            // ASCII (and NUL) stand for themselves in UTF-8.
            copyAsciiChunks(w, data, n, i);
            if (i == n) break;
        }
        u8 b = data[i];
        u16 u = table[b];
        if (u != 0 || b == 0) {
            putDecoded<true>(w, u);
            ++i;
            continue;
        }
        ok = false;
        if (m_errorAction != kActionDrop) {
            w.commit();
            unconvertibleByte(data + i, out);
            w.reload();
        }
        ++i;
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::utf8ToCodePage(int codePage, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    const FromUnicodeArray* a = fromUnicodeArray(codePage);
    if (!a) {
        fail(kTextUnsupported);
        return false;
    }
    bool ok = true;
    Writer w(out, u64(n) + 16);
    u32 i = 0;
    while (i < n) {
        if (a->passAscii) {
            copyAsciiChunks(w, data, n, i);
            if (i == n) break;
            if (data[i] < 0x80) {
                w.put1(data[i]);
                ++i;
                continue;
            }
        }
        u32 cp = 0;
        int r = decodeUtf8(data + i, n - i, &cp);
        if (r < 0) {
            ok = false;
            if (m_errorAction == kActionDrop) {
                ++i;
                continue;
            }
            w.commit();
            i += u32(std::max(1, unconvertibleSequence(data + i, n - i, out)));
            w.reload();
            continue;
        }
        i += u32(r);
        const u32 e = cp < 0x10000 ? a->entry(cp) : 0;
        if ((e >> 16) == 1) {
            w.put1(u8(e));
            continue;
        }
        if ((e >> 16) == 2) {
            w.put2(u8(e >> 8), u8(e));
            continue;
        }
        ok = false;
        u8 units[4];
        int unitBytes = 2;
        if (cp >= 0x10000) {
            u32 hi = 0xD800 + ((cp - 0x10000) >> 10), lo = 0xDC00 + ((cp - 0x10000) & 0x3FF);
            units[0] = u8(hi), units[1] = u8(hi >> 8), units[2] = u8(lo), units[3] = u8(lo >> 8);
            unitBytes = 4;
        } else {
            units[0] = u8(cp), units[1] = u8(cp >> 8);
        }
        w.commit();
        m_secondStage = 1;
        unitNotEncodable(units, unitBytes, out);
        m_secondStage = 0;
        w.reload();
    }
    w.commit();
    return outcome(ok, w.failed());
}

// ---------------------------------------------------------------------------------------------
// Unicode forms

bool EncodingConvert::codecToUtf16(EncodingBase* codec, const u8* data, u32 n, DataBuffer& out)
{
    Utf16OutputScope utf16Output(*this);
    if (!codec) return false;
    if (!data || n == 0) return true;
    bool ok = true;
    Writer w(out, u64(n) * 2);
    const bool fastUtf8 = codec == &utf8Codec();
    ConvertState state;
    u32 i = 0;
    while (i < n) {
        if (fastUtf8 && data[i] < 0x80) {
            while (i + 8 <= n && asciiChunk(data + i)) {
                u8* p = w.room(16);
                for (int k = 0; k < 8; ++k) {
                    p[2 * k] = data[i + k];
                    p[2 * k + 1] = 0;
                }
                w.advance(16);
                i += 8;
            }
            if (i < n && data[i] < 0x80) {
                w.put2(data[i], 0);
                ++i;
            }
            continue;
        }
        u32 cp = 0;
        int r = fastUtf8 ? decodeUtf8(data + i, n - i, &cp)
                         : codec->decodeCodePoint(&state, data + i,
                                                  int(std::min<u32>(n - i, 0x7FFFFFFF)), &cp);
        if (r > 0) {
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                w.putUnit(0xD800 + ((cp - 0x10000) >> 10));
                w.putUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                w.putUnit(cp);
            }
            i += u32(r);
            continue;
        }
        if (r == 0 || r < EncodingBase::kIncomplete) {
            // A codec-specific skip: -2 - r bytes, nothing written.
            u32 skip = r == 0 ? 1 : u32(-2 - r);
            i += std::max<u32>(1, std::min(skip, n - i));
            continue;
        }
        // Malformed or cut off: the error action decides what is written, the result is false.
        ok = false;
        if (m_errorAction == kActionDrop) {
            ++i;
            continue;
        }
        w.commit();
        if (codec->usesUtf8Sequences())
            i += u32(std::max(1, unconvertibleSequence(data + i, n - i, out)));
        else {
            unconvertibleByte(data + i, out);
            ++i;
        }
        w.reload();
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::codecToCodec(EncodingBase* decoder, EncodingBase* encoder, const u8* data,
                                   u32 n, DataBuffer& out)
{
    if (!decoder || !encoder) return false;
    if (!data || n == 0) return true;
    // Two stages through UTF-16, like every other route: the decoder's substitutions are kept
    // beside the intermediate text and the encoder sees whole code points.
    if (decoder == &utf8Codec()) m_fromCodePage = kUtf8;
    if (encoder == &utf8Codec()) m_toCodePage = kUtf8;
    const Sink saved = m_sink;
    DataBuffer scratch;
    const bool ok = throughUtf16(
        scratch, [&](DataBuffer& units) { return codecToUtf16(decoder, data, n, units); },
        [&](const DataBuffer& units) {
            return units.getSize() == 0 ||
                   utf16ToCodec(encoder, units.getData2(), units.getSize(), out);
        },
        out);
    m_sink = saved;
    return ok;
}

bool EncodingConvert::utf16ToCodec(EncodingBase* codec, const u8* data, u32 n, DataBuffer& out)
{
    if (!codec) return false;
    if (codec == &utf8Codec()) return utf16ToUnicodeForm(kUtf8, data, n, out);
    if (!data || n == 0) return true;
    bool ok = (n & 1) == 0;
    const u32 count = n / 2;
    if (count == 0) return false;
    ConvertState state;
    for (u32 i = 0; i < count; ++i) {
        flushSubstitutions(2 * i, out);
        u32 u = unitAt(data + 2 * i);
        int unitBytes = 2;
        if (isHigh(u) && i + 1 < count && isLow(unitAt(data + 2 * i + 2))) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unitAt(data + 2 * i + 2) - 0xDC00);
            unitBytes = 4;
        }
        if (codec->encodeCodePoint(&state, u, out) < 0) {
            ok = false;
            unitNotEncodable(data + 2 * i, unitBytes, out);
        }
        i += u32(unitBytes / 2 - 1);
    }
    return ok;
}

bool EncodingConvert::utf16ToUnicodeForm(int to, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    bool ok = (n & 1) == 0;
    const u32 count = n / 2;
    if (count == 0) return false;
    const Sink saved = m_sink;
    u64 expected = n;
    switch (to) {
    case kUtf16Be:
        m_sink = Sink::Utf16Be;
        break;
    case kUtf32Le:
        m_sink = Sink::Utf32Le;
        expected = u64(n) * 2;
        break;
    case kUtf32Be:
        m_sink = Sink::Utf32Be;
        expected = u64(n) * 2;
        break;
    default:
        m_sink = Sink::Bytes;
        expected = u64(n) + n / 2;
        break;
    }
    Writer w(out, expected);
    u32 nextSub = nextSubstitutionOffset();
    u32 i = 0;
    while (i < count) {
        const u32 off = 2 * i;
        if (off >= nextSub) {
            w.commit();
            flushSubstitutions(off, out);
            w.reload();
            nextSub = nextSubstitutionOffset();
        }
        u32 u = unitAt(data + off);
        if (to == kUtf8 && u < 0x80) {
            // ASCII run, four units at a time, up to the next substitution.
            const u32 stop = std::min(count, nextSub / 2);
            while (i + 4 <= stop && asciiUnits(data + 2 * i)) {
                u8* p = w.room(4);
                p[0] = data[2 * i], p[1] = data[2 * i + 2], p[2] = data[2 * i + 4],
                p[3] = data[2 * i + 6];
                w.advance(4);
                i += 4;
            }
            if (i < stop && unitAt(data + 2 * i) < 0x80) {
                w.put1(data[2 * i]);
                ++i;
            }
            continue;
        }
        int unitBytes = 2;
        if (isHigh(u) && i + 1 < count && isLow(unitAt(data + off + 2))) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unitAt(data + off + 2) - 0xDC00);
            unitBytes = 4;
        } else if (isHigh(u) || isLow(u)) {
            // A lone surrogate is no character; it is never written as if it were one.
            ok = false;
            w.commit();
            unitNotEncodable(data + off, 2, out);
            w.reload();
            ++i;
            continue;
        }
        i += u32(unitBytes / 2);
        switch (to) {
        case kUtf8: {
            u8* p = w.room(4);
            w.advance(u32(EncodingUtf8::encode(u, p)));
            break;
        }
        case kUtf16Be:
            w.put2(data[off + 1], data[off]);
            if (unitBytes == 4) w.put2(data[off + 3], data[off + 2]);
            break;
        case kUtf32Le:
            w.put2(u8(u), u8(u >> 8));
            w.put2(u8(u >> 16), 0);
            break;
        default:
            w.put2(0, u8(u >> 16));
            w.put2(u8(u >> 8), u8(u));
            break;
        }
    }
    w.commit();
    flushSubstitutions(n, out);
    m_sink = saved;
    return outcome(ok, w.failed());
}

bool EncodingConvert::utf16ToUtf7(const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    bool ok = (n & 1) == 0;
    const u32 count = n / 2;
    if (count == 0) return false;
    const Sink saved = m_sink;
    Utf7Encoder* savedUtf7 = m_utf7;
    Utf7Encoder encoder(false, out);
    m_utf7 = &encoder;
    m_sink = Sink::Utf7;
    // A leading byte-order mark is not part of UTF-7 text.
    u32 i = unitAt(data) == 0xFEFF ? 1 : 0;
    while (i < count) {
        const u32 off = 2 * i;
        flushSubstitutions(off, out);
        u16 u = unitAt(data + off);
        if (isHigh(u) && i + 1 < count && isLow(unitAt(data + off + 2))) {
            encoder.putUnit(u);
            encoder.putUnit(unitAt(data + off + 2));
            i += 2;
        } else if (isHigh(u) || isLow(u)) {
            ok = false;
            unitNotEncodable(data + off, 2, out);
            ++i;
        } else {
            encoder.putUnit(u);
            ++i;
        }
    }
    flushSubstitutions(n, out);
    encoder.finish();
    m_sink = saved;
    m_utf7 = savedUtf7;
    return ok;
}

bool EncodingConvert::utf16CheckedToUtf16(bool bigEndian, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    bool ok = (n & 1) == 0;
    const u32 count = n / 2;
    if (count == 0) return false;
    Writer w(out, n);
    const int hi = bigEndian ? 0 : 1;
    const int lo = 1 - hi;
    u32 i = 0;
    while (i < count) {
        const u8* p = data + 2 * i;
        u32 u = u32(p[lo]) | (u32(p[hi]) << 8);
        if (!isHigh(u) && !isLow(u)) {
            w.put2(u8(u), u8(u >> 8));
            ++i;
            continue;
        }
        if (isHigh(u) && i + 1 < count) {
            u32 v = u32(p[2 + lo]) | (u32(p[2 + hi]) << 8);
            if (isLow(v)) {
                w.putUnit(u);
                w.putUnit(v);
                i += 2;
                continue;
            }
        }
        ok = false;
        w.commit();
        // A big-endian unit goes to the handlers as it stands and is read in its own order (as
        // little-endian, action 6 would turn the lone surrogate D800 into U+00D8).
        if (bigEndian)
            substitute(p, 2, kUtf16Be, true, out);
        else
            unconvertibleUnit(p, out);
        w.reload();
        ++i;
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::utf32ToUtf16(bool bigEndian, const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    // A cut-off final value is malformed input.
    bool ok = (n & 3) == 0;
    Writer w(out, n);
    for (u32 i = 0; i + 4 <= n; i += 4) {
        const u8* p = data + i;
        u32 v = bigEndian ? (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]
                          : (u32(p[3]) << 24) | (u32(p[2]) << 16) | (u32(p[1]) << 8) | p[0];
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
            ok = false;
            w.commit();
            substitute(p, 4, m_fromCodePage, !m_secondStage, out);
            w.reload();
            continue;
        }
        if (v >= 0x10000) {
            w.putUnit(0xD800 + ((v - 0x10000) >> 10));
            w.putUnit(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            w.putUnit(v);
        }
    }
    w.commit();
    return outcome(ok, w.failed());
}

bool EncodingConvert::utf7ToUtf16(const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return true;
    DataBuffer units;
    bool ok = Utf7::decodeBytes(data, n, units);
    // The decoded units still get the surrogate check of every UTF-16 text.
    return utf16CheckedToUtf16(false, units.getData2(), units.getSize(), out) && ok;
}

// ---------------------------------------------------------------------------------------------
// Unconvertible input

void EncodingConvert::unitNotEncodable(const u8* unit, int unitBytes, DataBuffer& out)
{
    // In the second stage the unit came from the caller's source page: actions 7 and 2 bring
    // back the character's source bytes.
    if (m_secondStage && (m_errorAction == kActionPassBytes || m_errorAction == kActionHexEntity)) {
        DataBuffer source;
        const int action = m_errorAction;
        convertNested(kUtf16Le, m_fromCodePage, unit, u32(unitBytes), source);
        if (source.getSize()) {
            if (action == kActionPassBytes)
                writeRaw(source.getData2(), source.getSize(), out);
            else
                writeReference(source.getData2(), source.getSize(), out);
        }
        return;
    }
    unconvertibleUnit(unit, out, unitBytes);
}

void EncodingConvert::unconvertibleUnit(const u8* unit, DataBuffer& out, int unitBytes)
{
    substitute(unit, u32(unitBytes == 4 ? 4 : 2), kUtf16Le, true, out);
}

void EncodingConvert::unconvertibleByte(const u8* p, DataBuffer& out)
{
    substitute(p, 1, m_fromCodePage, !m_secondStage, out);
}

int EncodingConvert::unconvertibleDoubleByte(const u8* p, u32 remaining, DataBuffer& out)
{
    // Johab (1361) and Mac Japanese (10001) take the byte alone, so the byte after an undefined
    // lead is read again and a good character there is kept.
    const int cp = m_fromCodePage;
    const bool pairs = cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 51932 ||
                       cp == 51936 || cp == 51949;
    if (remaining < 2 || !pairs) {
        unconvertibleByte(p, out);
        return 1;
    }
    substitute(p, 2, m_fromCodePage, !m_secondStage, out);
    return 2;
}

int EncodingConvert::unconvertibleSequence(const u8* p, u32 remaining, DataBuffer& out)
{
    int len = utf8SequenceLength(p, int(std::min<u32>(remaining, 0x7FFFFFFF)));
    if (len < 1) return 0;
    substitute(p, u32(len), kUtf8, !m_secondStage, out);
    return len;
}

void EncodingConvert::substitute(const u8* bytes, u32 n, int sourcePage, bool altAllowed,
                                 DataBuffer& out)
{
    switch (m_errorAction) {
    case kActionPassBytes:
        writeRaw(bytes, n, out);
        break;
    case kActionDefaultBytes:
        if (m_defaultByteCount > 0) writeRaw(m_defaultBytes, u32(m_defaultByteCount), out);
        break;
    case kActionHexEntity:
        writeReference(bytes, n, out);
        break;
    case kActionAltCodePage:
        if (altAllowed) {
            DataBuffer alt;
            convertNested(sourcePage, m_altCodePage ? m_altCodePage : m_toCodePage, bytes, n, alt);
            if (alt.getSize()) writeRaw(alt.getData2(), alt.getSize(), out);
        }
        break;
    default:
        break;
    }
}

bool EncodingConvert::convertNested(int from, int to, const u8* data, u32 n, DataBuffer& out)
{
    NestedScope scope(*this);
    return convert(from, to, data, n, out);
}

void EncodingConvert::writeRaw(const u8* bytes, u32 n, DataBuffer& out)
{
    if (n == 0) return;
    if (&out == m_carrierOut) {
        keepCarrierSubstitution(bytes, n, out);
        return;
    }
    switch (m_sink) {
    case Sink::Intermediate: {
        Substitution s{out.getSize(), u32(m_substitutionBytes.size()), n};
        m_substitutionBytes.insert(m_substitutionBytes.end(), bytes, bytes + n);
        m_substitutions.push_back(s);
        break;
    }
    case Sink::Utf7:
        m_utf7->putRaw(bytes, n);
        break;
    default:
        out.append(bytes, n);
        break;
    }
}

void EncodingConvert::writeReference(const u8* bytes, u32 n, DataBuffer& out)
{
    std::vector<char> text;
    text.reserve(n * 2 + 4);
    static const char kHex[] = "0123456789ABCDEF";
    text.push_back('&');
    text.push_back('#');
    text.push_back('x');
    for (u32 i = 0; i < n; ++i) {
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    text.push_back(';');
    writeText(text.data(), u32(text.size()), out);
}

void EncodingConvert::writeText(const char* text, u32 n, DataBuffer& out)
{
    // The reference text is characters, so it is written in the form of the output; in an
    // intermediate UTF-16 text it stays in line as units and the encode stage writes it.
    for (u32 i = 0; i < n; ++i) {
        u8 c = u8(text[i]);
        switch (m_sink) {
        case Sink::Utf16Le:
        case Sink::Intermediate: {
            u8 b[2] = {c, 0};
            out.append(b, 2);
            break;
        }
        case Sink::Utf16Be: {
            u8 b[2] = {0, c};
            out.append(b, 2);
            break;
        }
        case Sink::Utf32Le: {
            u8 b[4] = {c, 0, 0, 0};
            out.append(b, 4);
            break;
        }
        case Sink::Utf32Be: {
            u8 b[4] = {0, 0, 0, c};
            out.append(b, 4);
            break;
        }
        case Sink::Utf7:
            m_utf7->putUnit(c);
            break;
        case Sink::Bytes: {
            // Pages that do not pass ASCII (EBCDIC) get the text in their own codes.
            const FromUnicodeArray* a = CodePageTables::isTableDriven(m_toCodePage)
                                            ? fromUnicodeArray(m_toCodePage)
                                            : nullptr;
            if (a && !a->passAscii && a->length(c) == 1) c = u8(a->code(c));
            out.appendChar(char(c));
            break;
        }
        }
    }
}

u32 EncodingConvert::nextSubstitutionOffset() const
{
    if (!m_secondStage || m_nextSubstitution >= m_substitutions.size()) return 0xFFFFFFFFu;
    return m_substitutions[m_nextSubstitution].unitOffset;
}

void EncodingConvert::flushSubstitutions(u32 unitOffset, DataBuffer& out)
{
    if (!m_secondStage) return;
    while (m_nextSubstitution < m_substitutions.size() &&
           m_substitutions[m_nextSubstitution].unitOffset <= unitOffset) {
        const Substitution& s = m_substitutions[m_nextSubstitution++];
        const u8* bytes = m_substitutionBytes.data() + s.start;
        if (m_sink == Sink::Utf7 && m_utf7)
            m_utf7->putRaw(bytes, s.length);
        else if (&out == m_carrierOut)
            keepCarrierSubstitution(bytes, s.length, out);
        else
            out.append(bytes, s.length);
    }
}

void EncodingConvert::keepCarrierSubstitution(const u8* bytes, u32 n, const DataBuffer& out)
{
    Substitution s{out.getSize(), u32(m_carrierSubstitutionBytes.size()), n};
    m_carrierSubstitutionBytes.insert(m_carrierSubstitutionBytes.end(), bytes, bytes + n);
    m_carrierSubstitutions.push_back(s);
}

void EncodingConvert::appendHex(const u8* bytes, int n, DataBuffer& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        char pair[2] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 0x0F]};
        out.append(pair, 2);
    }
}

} // namespace varnock
