#include <varnock/text/Iso2022.h>

#include <varnock/platform/CodePageIds.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/HashConvert.h>

#include <algorithm>
#include <bitset>

namespace varnock {

using namespace codepage;

namespace {

constexpr u8 kEsc = 0x1B;
constexpr u8 kSo = 0x0E;
constexpr u8 kSi = 0x0F;
constexpr u8 kCr = 0x0D;
constexpr u8 kLf = 0x0A;
// Written for a character that cannot be carried: no carrier page defines the byte 0xFF, and the
// table stage that follows reads the pair as one unconvertible character whatever its error action.
constexpr u8 kUndefinedByte = 0xFF;

// Full-width Shift-JIS codes of the half-width katakana 0xA1-0xDF (punctuation, kana, prolonged
// sound mark, and the spacing voicing marks for 0xDE and 0xDF).
const u16 kFullwidthKana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A,
    0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374,
    0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
};

bool isGraphic94(u8 b)
{
    return b >= 0x21 && b <= 0x7E;
}

// Collects output in chunks of up to 200 bytes before appending them.
class ChunkWriter {
public:
    explicit ChunkWriter(DataBuffer& out) : m_out(out) {}
    ~ChunkWriter() { flush(); }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void put(u8 b)
    {
        if (m_len == sizeof(m_buf)) flush();
        m_buf[m_len++] = b;
    }
    void putUnconvertible()
    {
        put(kUndefinedByte);
        put(kUndefinedByte);
    }
    void put(const char* text)
    {
        while (*text)
            put(u8(*text++));
    }
    void flush()
    {
        if (m_len) m_out.append(m_buf, m_len);
        m_len = 0;
    }

private:
    DataBuffer& m_out;
    u8 m_buf[200];
    u32 m_len = 0;
};

// Takes one character of a two-byte 94x94 set at data[i]: a byte outside 21-7E in either place
// is one unconvertible character (the bad byte alone is passed over), a whole pair goes to
// putPair(first, second) and is passed over. False when the pair is cut off at the end.
template <typename PutPair>
bool takeGraphicPair(const u8* data, u32 n, u32& i, ChunkWriter& w, PutPair putPair)
{
    if (!isGraphic94(data[i])) {
        w.putUnconvertible();
        ++i;
    } else if (i + 1 >= n) {
        return false;
    } else if (!isGraphic94(data[i + 1])) {
        w.putUnconvertible();
        ++i;
    } else {
        putPair(data[i], data[i + 1]);
        i += 2;
    }
    return true;
}

// Reads the escape sequence that starts at data[i] (an ESC): intermediates 0x20-0x2F, then one
// final byte 0x30-0x7E. Returns false when the input ends inside it. Otherwise *next is the index
// after the sequence, *interStart/*interLen the intermediates and *final the final byte (0 when a
// byte outside the final range interrupted the sequence; *next then points at that byte).
bool readEscape(const u8* data, u32 n, u32 i, u32* next, u32* interStart, u32* interLen, u8* final)
{
    u32 j = i + 1;
    while (j < n && data[j] >= 0x20 && data[j] <= 0x2F)
        ++j;
    if (j >= n) return false;
    *interStart = i + 1;
    *interLen = j - (i + 1);
    if (data[j] < 0x30 || data[j] > 0x7E) {
        *final = 0;
        *next = j;
        return true;
    }
    *final = data[j];
    *next = j + 1;
    return true;
}

void jisToShiftJis(u32 j1, u32 j2, u32& lead, u32& trail)
{
    lead = ((j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0)) & 0xFF;
    if (j1 & 1)
        trail = (j2 + (j2 <= 0x5F ? 0x1F : 0x20)) & 0xFF;
    else
        trail = (j2 + 0x7E) & 0xFF;
}

void shiftJisToJis(u32 lead, u32 trail, u32& j1, u32& j2)
{
    j1 = ((lead < 0xA0 ? lead - 0x70 : lead - 0xB0) * 2) & 0xFF;
    if (trail < 0x9F) j1 = (j1 - 1) & 0xFF;
    if (trail < 0x80)
        j2 = trail - 0x1F;
    else if (trail < 0x9F)
        j2 = trail - 0x20;
    else
        j2 = trail - 0x7E;
}

bool isShiftJisTrail(u8 t)
{
    return t >= 0x40 && t <= 0xFC && t != 0x7F;
}

// Lead bytes whose rows ISO-2022-JP carries through ESC $ B: JIS X 0208 rows 1-8 and 16-84 and
// the special-symbol row 13 (lead 0x87); of these, only codes 932 defines are written.
bool isArithmeticLead(u8 lead)
{
    return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEC) || lead == 0xEF;
}

bool isStandardLead(u8 lead)
{
    return (lead >= 0x81 && lead <= 0x84) || (lead >= 0x87 && lead <= 0x9F) ||
           (lead >= 0xE0 && lead <= 0xEA);
}

// The two-byte codes a page defines, one bit each, built once from its table (a lookup per
// character would cost more than the rewriting itself).
class DefinedPairs {
public:
    explicit DefinedPairs(int page)
    {
        const HashConvert* map = CodePageTables::loadToUnicodeMap(page);
        m_known = map != nullptr;
        if (!map) return;
        for (u32 lead = 0x80; lead <= 0xFF; ++lead) {
            for (u32 trail = 0x40; trail <= 0xFF; ++trail) {
                const u8 code[2] = {u8(lead), u8(trail)};
                u32 len = 0;
                if (map->find(code, 2, &len)) m_bits[lead << 8 | trail] = true;
            }
        }
    }
    // Without a table nothing is judged here; the table stage does it.
    bool has(u8 lead, u8 trail) const { return !m_known || m_bits[u32(lead) << 8 | trail]; }

private:
    std::bitset<65536> m_bits;
    bool m_known = false;
};

// Whether 932 defines the pair: an undefined code would leave as a JIS pair nobody can read.
bool isShiftJisCode(u8 lead, u8 trail)
{
    static const DefinedPairs pairs(kShiftJis);
    return pairs.has(lead, trail);
}

bool isIbmExtensionLead(u8 lead)
{
    return lead == 0xED || lead == 0xEE || (lead >= 0xFA && lead <= 0xFC);
}

// The UTF-16LE unit of a carrier character, when its page defines one.
bool carrierUnit(int page, const u8* bytes, u32 n, u8 unit[2])
{
    const HashConvert* map = CodePageTables::loadToUnicodeMap(page);
    if (!map) return false;
    u32 len = 0;
    const u8* v = map->find(bytes, int(n), &len);
    if (!v || len != 2) return false;
    unit[0] = v[0];
    unit[1] = v[1];
    return true;
}

// Whether EUC-KR defines the pair (949 adds the user-defined rows 0xC9 and 0xFE).
bool isEucKrCode(u8 lead, u8 trail)
{
    static const DefinedPairs pairs(kEucKr);
    return pairs.has(lead, trail);
}

// The replacement an error action gives for an unconvertible carrier character, as carrier text.
// Nothing for action 7: raw bytes cannot travel in a 7-bit form.
void replacementFor(EncodingConvert* conv, int page, const u8* bytes, u32 n, DataBuffer& rep)
{
    if (!conv) return;
    const int action = conv->getErrorAction();
    if (action == EncodingConvert::kActionPassBytes) return;
    u8 unit[2];
    if (!carrierUnit(page, bytes, n, unit)) {
        // Not a character of the page: what the error action makes of the source bytes.
        if (n == 2)
            conv->unconvertibleDoubleByte(bytes, n, rep);
        else
            for (u32 k = 0; k < n; ++k)
                conv->unconvertibleByte(bytes + k, rep);
        return;
    }
    if (action == EncodingConvert::kActionHexEntity) {
        // Like any character the target cannot encode: the hex of its bytes in the source page.
        DataBuffer source;
        const int from = conv->getFromCodePage();
        if (from == kUtf16Le || from == 0)
            source.append(unit, 2);
        else
            EncodingConvert().convert(kUtf16Le, from, unit, 2, source);
        if (source.getSize() == 0) source.append(bytes, n);
        rep.append("&#x", 3);
        EncodingConvert::appendHex(source.getData2(), int(source.getSize()), rep);
        rep.append(";", 1);
        return;
    }
    conv->unconvertibleUnit(unit, rep, 2);
}

// Shift-JIS to ISO-2022-JP with its mode carried across the replacement texts.
class JisEncoder {
public:
    JisEncoder(DataBuffer& out, EncodingConvert* conv) : m_w(out), m_conv(conv) {}

    void run(const u8* data, u32 n, bool allowReplacement)
    {
        u32 i = 0;
        while (i < n) {
            const u8 b = data[i];
            if (b == kCr || b == kLf) {
                leaveTwoByte();
                m_w.put(b);
                ++i;
            } else if (b >= 0xA1 && b <= 0xDF) {
                u32 first = b, second = 0;
                i += 1 +
                     u32(Japanese().halfwidthToFullwidth(data + i + 1, n - i - 1, first, second));
                writeJisPair(first, second);
            } else if (b >= 0x81 && b <= 0xFC && b != 0xA0) {
                if (i + 1 >= n || !isShiftJisTrail(data[i + 1])) {
                    unconvertible(data + i, 1, allowReplacement);
                    ++i;
                    continue;
                }
                const u8 t = data[i + 1];
                if (isArithmeticLead(b) && isShiftJisCode(b, t)) {
                    writeJisPair(b, t);
                } else if (isIbmExtensionLead(b) && writeEquivalent(b, t)) {
                    // written
                } else {
                    unconvertible(data + i, 2, allowReplacement);
                }
                i += 2;
            } else if (b >= 0x80) {
                unconvertible(data + i, 1, allowReplacement);
                ++i;
            } else {
                leaveTwoByte();
                m_w.put(b);
                ++i;
            }
        }
    }

    void finish() { leaveTwoByte(); }
    bool ok() const { return m_ok; }

private:
    void leaveTwoByte()
    {
        if (!m_twoByte) return;
        m_w.put("\x1B(B");
        m_twoByte = false;
    }

    void writeJisPair(u32 lead, u32 trail)
    {
        u32 j1, j2;
        shiftJisToJis(lead, trail, j1, j2);
        if (!m_twoByte) {
            m_w.put("\x1B$B");
            m_twoByte = true;
        }
        m_w.put(u8(j1));
        m_w.put(u8(j2));
    }

    // An IBM extension character through its Unicode value to the code the page prefers for it,
    // when that code lies in a standard row.
    bool writeEquivalent(u8 lead, u8 trail)
    {
        const u8 code[2] = {lead, trail};
        u8 unit[2];
        if (!carrierUnit(kShiftJis, code, 2, unit)) return false;
        const HashConvert* from = CodePageTables::loadFromUnicodeMap(kShiftJis);
        if (!from) return false;
        u32 len = 0;
        const u8* v = from->find(unit, 2, &len);
        if (!v || len != 2 || !isStandardLead(v[0]) || !isShiftJisTrail(v[1])) return false;
        writeJisPair(v[0], v[1]);
        return true;
    }

    // A replacement or an insert (allowReplacement false) that holds what the 7-bit form cannot
    // carry loses it silently: the character it stands for was already counted.
    void unconvertible(const u8* bytes, u32 n, bool allowReplacement)
    {
        if (!allowReplacement) return;
        m_ok = false;
        DataBuffer rep;
        replacementFor(m_conv, kShiftJis, bytes, n, rep);
        if (rep.getSize()) run(rep.getData2(), rep.getSize(), false);
    }

    ChunkWriter m_w;
    EncodingConvert* m_conv;
    bool m_twoByte = false;
    bool m_ok = true;
};

// EUC-KR (or 949) to ISO-2022-KR with its shift state carried across the replacement texts.
class KscEncoder {
public:
    KscEncoder(DataBuffer& out, EncodingConvert* conv) : m_w(out), m_conv(conv) {}

    void start() { m_w.put("\x1B$)C"); }

    void run(const u8* data, u32 n, bool allowReplacement)
    {
        u32 i = 0;
        while (i < n) {
            const u8 b = data[i];
            if (b < 0x80) {
                if (m_shifted) {
                    m_w.put(kSi);
                    m_shifted = false;
                }
                m_w.put(b);
                ++i;
                continue;
            }
            const bool hasTrail = i + 1 < n;
            const u8 t = hasTrail ? data[i + 1] : 0;
            if (hasTrail && b >= 0xA1 && b <= 0xFE && t >= 0xA1 && t <= 0xFE) {
                if (!isEucKrCode(b, t)) {
                    // The user-defined rows that 949 maps to the private area.
                    unconvertible(data + i, 2, allowReplacement);
                    i += 2;
                    continue;
                }
                if (!m_shifted) {
                    m_w.put(kSo);
                    m_shifted = true;
                }
                m_w.put(u8(b - 0x80));
                m_w.put(u8(t - 0x80));
                i += 2;
            } else if (hasTrail && b >= 0x81 && b <= 0xFE &&
                       ((t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) || t >= 0x81)) {
                // An extended-Hangul pair of 949: no KS C 5601 code.
                unconvertible(data + i, 2, allowReplacement);
                i += 2;
            } else {
                unconvertible(data + i, 1, allowReplacement);
                ++i;
            }
        }
    }

    void finish()
    {
        if (m_shifted) m_w.put(kSi);
        m_shifted = false;
    }
    bool ok() const { return m_ok; }

private:
    // A replacement or an insert (allowReplacement false) that holds what the 7-bit form cannot
    // carry loses it silently: the character it stands for was already counted.
    void unconvertible(const u8* bytes, u32 n, bool allowReplacement)
    {
        if (!allowReplacement) return;
        m_ok = false;
        DataBuffer rep;
        replacementFor(m_conv, kUhc, bytes, n, rep);
        if (rep.getSize()) run(rep.getData2(), rep.getSize(), false);
    }

    ChunkWriter m_w;
    EncodingConvert* m_conv;
    bool m_shifted = false;
    bool m_ok = true;
};

// The text in pieces between the inserts, each insert rewritten on its own in between; the
// encoder's mode carries across all of them.
template <class Encoder>
void runWithInserts(Encoder& enc, const u8* data, u32 n, const Iso2022Insert* inserts, u32 count)
{
    u32 pos = 0;
    for (u32 k = 0; inserts && k < count; ++k) {
        const u32 at = std::min(std::max(inserts[k].offset, pos), n);
        if (at > pos) enc.run(data + pos, at - pos, true);
        pos = at;
        if (inserts[k].bytes && inserts[k].length)
            enc.run(inserts[k].bytes, inserts[k].length, false);
    }
    if (pos < n) enc.run(data + pos, n - pos, true);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Japanese

Japanese::~Japanese() = default;

int Japanese::halfwidthToFullwidth(const u8* next, u32 remaining, u32& first, u32& second)
{
    const u32 kana = first;
    if (kana < 0xA1 || kana > 0xDF) return 0;
    const u16 code = kFullwidthKana[kana - 0xA1];
    first = code >> 8;
    second = code & 0xFF;
    if (!next || remaining == 0) return 0;
    const u8 mark = next[0];
    const bool voiceable =
        kana == 0xB3 || (kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE);
    const bool semiVoiceable = kana >= 0xCA && kana <= 0xCE;
    if (mark == 0xDE && voiceable) {
        if (kana == 0xB3) {
            first = 0x83;
            second = 0x94;
        } else if ((second >= 0x4A && second <= 0x67) || (second >= 0x6E && second <= 0x7A)) {
            second += 1;
        }
        return 1;
    }
    if (mark == 0xDF && semiVoiceable) {
        second += 2;
        return 1;
    }
    return 0;
}

void Japanese::iso2022jpToShiftJis(const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return;
    enum class Set { OneByte, Jis0208, Kana, Foreign };
    Set g0 = Set::OneByte;
    bool shiftedOut = false; // SO: half-width katakana until SI
    ChunkWriter w(out);
    u32 i = 0;
    while (i < n) {
        const u8 b = data[i];
        if (b == kEsc) {
            u32 next, interStart, interLen;
            u8 final;
            if (!readEscape(data, n, i, &next, &interStart, &interLen, &final)) break;
            i = next;
            if (!final) continue;
            const u8 i1 = interLen > 0 ? data[interStart] : 0;
            const u8 i2 = interLen > 1 ? data[interStart + 1] : 0;
            if (interLen == 1 && i1 == '$') {
                g0 = (final == '@' || final == 'B') ? Set::Jis0208 : Set::Foreign;
            } else if (interLen == 2 && i1 == '$' && i2 == '(') {
                g0 = (final == '@' || final == 'B') ? Set::Jis0208 : Set::Foreign;
            } else if (interLen == 1 && i1 == '(') {
                g0 = final == 'I' ? Set::Kana : Set::OneByte;
            } else if (interLen == 0 && (final == 'N' || final == 'O')) {
                // A single shift: the next character comes from a set that is not carried.
                if (i < n && data[i] >= 0x20) {
                    w.putUnconvertible();
                    ++i;
                }
            }
            continue;
        }
        if (b == kCr || b == kLf) {
            g0 = Set::OneByte;
            shiftedOut = false;
            w.put(b);
            ++i;
            continue;
        }
        if (b == kSo) {
            shiftedOut = true;
            ++i;
            continue;
        }
        if (b == kSi) {
            shiftedOut = false;
            ++i;
            continue;
        }
        const Set set = shiftedOut ? Set::Kana : g0;
        auto putJis = [&](u8 j1, u8 j2) {
            if (set == Set::Jis0208) {
                u32 lead, trail;
                jisToShiftJis(j1, j2, lead, trail);
                w.put(u8(lead));
                w.put(u8(trail));
            } else {
                w.putUnconvertible();
            }
        };
        if (set == Set::OneByte || b < 0x21) {
            w.put(b);
            ++i;
        } else if (set == Set::Kana) {
            if (b <= 0x5F)
                w.put(u8(b + 0x80));
            else
                w.putUnconvertible();
            ++i;
        } else if (!takeGraphicPair(data, n, i, w, putJis)) {
            break; // a character cut off at the end
        }
    }
}

bool Japanese::shiftJisToIso2022jp(const u8* data, u32 n, DataBuffer& out, EncodingConvert* conv,
                                   const Iso2022Insert* inserts, u32 insertCount)
{
    if (!data) n = 0;
    if (n == 0 && (!inserts || insertCount == 0)) return true;
    JisEncoder enc(out, conv);
    runWithInserts(enc, data, n, inserts, insertCount);
    enc.finish();
    return enc.ok();
}

// ---------------------------------------------------------------------------------------------
// Korean

Korean::~Korean() = default;

void Korean::iso2022krToEucKr(const u8* data, u32 n, DataBuffer& out)
{
    if (!data || n == 0) return;
    bool twoByte = false;
    ChunkWriter w(out);
    auto putKsc = [&](u8 k1, u8 k2) {
        const u8 lead = u8(k1 + 0x80), trail = u8(k2 + 0x80);
        if (isEucKrCode(lead, trail)) {
            w.put(lead);
            w.put(trail);
        } else {
            w.putUnconvertible(); // a user-defined row: no KS C 5601 character
        }
    };
    u32 i = 0;
    while (i < n) {
        const u8 b = data[i];
        if (b == kEsc) {
            // The designator ESC $ ) C and any other escape sequence write nothing.
            u32 next, interStart, interLen;
            u8 final;
            if (!readEscape(data, n, i, &next, &interStart, &interLen, &final)) break;
            i = next;
            continue;
        }
        if (b == kCr || b == kLf) {
            twoByte = false;
            w.put(b);
            ++i;
            continue;
        }
        if (b == kSo || b == kSi) {
            twoByte = b == kSo;
            ++i;
            continue;
        }
        if (!twoByte || b < 0x21) {
            w.put(b);
            ++i;
        } else if (!takeGraphicPair(data, n, i, w, putKsc)) {
            break;
        }
    }
}

bool Korean::eucKrToIso2022kr(const u8* data, u32 n, DataBuffer& out, EncodingConvert* conv,
                              const Iso2022Insert* inserts, u32 insertCount)
{
    if (!data) n = 0;
    if (n == 0 && (!inserts || insertCount == 0)) return true;
    KscEncoder enc(out, conv);
    enc.start();
    runWithInserts(enc, data, n, inserts, insertCount);
    enc.finish();
    return enc.ok();
}

} // namespace varnock
