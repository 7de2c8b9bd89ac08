/*
 * Converts UTF-16LE text to UTF-7 and back, with one flag that selects the mailbox-name variant.
 * The public classes only pass that flag on to encodeUtf16 or decodeUtf7, which share the lookup
 * tables built for each variant. Encoding feeds units one by one to Utf7Encoder, which keeps the
 * bits of an open base64 run between calls, so finish has to come last or the final bits and the
 * closing "-" are missing. Decoding is a single pass that keeps no state between calls.
 */
#include <varnock/text/Utf7.h>

#include <varnock/foundation/DataBuffer.h>

namespace varnock {

namespace {

struct Utf7Tables {
    char alphabet[65];
    s8 inverse[256];
    u8 mustShift[128];
};

Utf7Tables buildTables(bool imap)
{
    Utf7Tables t{};
    const char* std64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t.alphabet[i] = std64[i];
    if (imap) t.alphabet[63] = ',';
    t.alphabet[64] = 0;
    // Every byte starts as "not a digit" and only the 64 alphabet characters get a value. "-"
    // stays at -1 in both variants, which is what lets it end a run.
    for (int i = 0; i < 256; ++i)
        t.inverse[i] = -1;
    for (int i = 0; i < 64; ++i)
        t.inverse[u8(t.alphabet[i])] = s8(i);
    for (int c = 0; c < 128; ++c) {
        bool direct;
        if (imap) {
            // The shift character must not be direct, or putUnit would write it bare and a decoder
            // would take it for the start of a run.
            direct = c >= 0x20 && c <= 0x7E && c != '&';
        } else {
            direct = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            for (const char* s = "'(),-./:? \t\r\n"; *s; ++s)
                direct = direct || c == *s;
        }
        t.mustShift[c] = direct ? 0 : 1;
    }
    return t;
}

const Utf7Tables& tables(bool imap)
{
    // Static storage matters beyond speed: each Utf7Encoder keeps pointers into these tables for
    // its whole life.
    static const Utf7Tables standard = buildTables(false);
    static const Utf7Tables imapTables = buildTables(true);
    return imap ? imapTables : standard;
}

bool encodeUtf16(bool imap, const DataBuffer& in, DataBuffer& out)
{
    const u8* p = in.getData2();
    u32 units = in.getSize() / 2;
    Utf7Encoder enc(imap, out);
    for (u32 i = 0; i < units; ++i) {
        u16 u = u16(p[2 * i] | (p[2 * i + 1] << 8));
        // Only a first U+FEFF is dropped as a byte order mark; a later one is encoded like other
        // text.
        if (i == 0 && u == 0xFEFF) continue;
        enc.putUnit(u);
    }
    enc.finish();
    return true;
}

bool decodeUtf7(bool imap, const u8* p, u32 n, DataBuffer& out)
{
    if (!p || n == 0) return true;
    const Utf7Tables& t = tables(imap);
    const u8 shift = imap ? '&' : '+';
    bool ok = true;
    u32 i = 0;
    auto putUnit = [&out](u32 u) {
        u8 b[2] = {u8(u), u8(u >> 8)};
        out.append(b, 2);
    };
    while (i < n) {
        u8 c = p[i++];
        if (c != shift) {
            if (c > 0x7F) ok = false;
            putUnit(c);
            continue;
        }
        u32 bits = 0;
        int bitCount = 0;
        int digits = 0;
        int unitsWritten = 0;
        while (i < n && t.inverse[p[i]] >= 0) {
            // Older bits may fall off the top of the 32, which does no harm: at most 15 are
            // pending before a digit, so 21 after it. "+AKM-" gives digits 0, 10, 12, that is 18
            // bits: the unit 0x00A3 and two zero bits left over.
            bits = (bits << 6) | u32(t.inverse[p[i]]);
            bitCount += 6;
            ++digits;
            ++i;
            if (bitCount >= 16) {
                bitCount -= 16;
                putUnit((bits >> bitCount) & 0xFFFF);
                ++unitsWritten;
            }
        }
        // An encoder pads with fewer than 6 bits, all zero. Six or more left mean a digit that
        // carried nothing.
        bool leftoverBad = bitCount >= 6 || (bits & ((1u << bitCount) - 1)) != 0;
        if (i < n && (p[i] == '-' || p[i] == shift)) {
            u8 end = p[i++];
            // No digits before "-" is the escape for the shift character itself, so "+-" gives
            // "+".
            if (digits == 0 && end == '-')
                putUnit(shift);
            else if (unitsWritten == 0)
                ok = false;
        } else if (unitsWritten == 0) {
            ok = false;
        }
        if (leftoverBad) ok = false;
    }
    return ok;
}

} // namespace

Utf7Encoder::Utf7Encoder(bool imap, DataBuffer& out)
    : m_out(out), m_imap(imap), m_alphabet(tables(imap).alphabet),
      m_mustShift(tables(imap).mustShift)
{
}

void Utf7Encoder::putUnit(u16 u)
{
    // The range test comes first because mustShift has just 128 entries.
    bool direct = u < 0x80 && !m_mustShift[u];
    if (direct) {
        closeRun();
        m_out.appendChar(char(u));
        return;
    }
    if (!m_inRun) {
        const char shift = m_imap ? '&' : '+';
        // The short escape works only outside a run. Inside one, the shift character is encoded as
        // base64 like its neighbours.
        if (u == u16(shift)) {
            m_out.appendChar(shift);
            m_out.appendChar('-');
            return;
        }
        m_out.appendChar(shift);
        m_inRun = true;
        m_bits = 0;
        m_bitCount = 0;
    }
    m_bits = (m_bits << 16) | u;
    m_bitCount += 16;
    // Three digits are enough: at most 4 bits wait from the unit before, and 20 bits hold three
    // digits with 2 left. Successive units write 2, 3 and 3 digits, then the cycle restarts.
    char buf[3];
    int k = 0;
    while (m_bitCount >= 6) {
        m_bitCount -= 6;
        buf[k++] = m_alphabet[(m_bits >> m_bitCount) & 0x3F];
    }
    m_bits &= (1u << m_bitCount) - 1;
    m_out.append(buf, u32(k));
}

void Utf7Encoder::putRaw(const u8* bytes, u32 n)
{
    // Without this, a decoder would read the raw bytes as further digits of the run. They are then
    // written unescaped.
    closeRun();
    m_out.append(bytes, n);
}

void Utf7Encoder::finish()
{
    closeRun();
}

void Utf7Encoder::closeRun()
{
    if (!m_inRun) return;
    // Leftover bits are moved to the top of a last digit and padded with zeros. After U+00A3 the 4
    // bits 0011 become 001100, which is "M", completing "+AKM-".
    if (m_bitCount > 0) m_out.appendChar(m_alphabet[(m_bits << (6 - m_bitCount)) & 0x3F]);
    m_out.appendChar('-');
    m_inRun = false;
    m_bits = 0;
    m_bitCount = 0;
}

bool Utf7::encode(const DataBuffer& utf16le, DataBuffer& out)
{
    return encodeUtf16(false, utf16le, out);
}

bool Utf7::decode(const DataBuffer& utf7, DataBuffer& utf16leOut)
{
    return decodeUtf7(false, utf7.getData2(), utf7.getSize(), utf16leOut);
}

bool Utf7::decodeBytes(const u8* p, u32 n, DataBuffer& utf16leOut)
{
    return decodeUtf7(false, p, n, utf16leOut);
}

bool ModifiedUtf7::encode(const DataBuffer& utf16le, DataBuffer& out)
{
    return encodeUtf16(true, utf16le, out);
}

bool ModifiedUtf7::decode(const DataBuffer& text, DataBuffer& utf16leOut)
{
    return decodeUtf7(true, text.getData2(), text.getSize(), utf16leOut);
}

bool ModifiedUtf7::decodeBytes(const u8* p, u32 n, DataBuffer& utf16leOut)
{
    return decodeUtf7(true, p, n, utf16leOut);
}

} // namespace varnock
