#include <varnock/text/EncodingConvert.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/CodePageArrays.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/text/Utf7.h>

#include <algorithm>
#include <vector>

// Unconvertible characters: what each error action writes for a character the source cannot
// decode or the target cannot encode, in the form of the output under way (see Sink), and the
// out-of-band record that carries first-stage substitutions to the final output.

namespace varnock {

using namespace codepage;

// A nested conversion for one character (error actions 2, 6 and 7) runs on the same object with
// action 0 and must neither see nor disturb the conversion under way.
class EncodingConvert::NestedScope {
public:
    explicit NestedScope(EncodingConvert& c)
        : m_c(c), m_action(c.m_errorAction), m_from(c.m_fromCodePage), m_to(c.m_toCodePage),
          m_mark(c.m_markUnconvertible), m_second(c.m_secondStage), m_sink(c.m_sink),
          m_utf7(c.m_utf7), m_subs(std::move(c.m_substitutions)), m_failure(c.m_failureText)
    {
        c.m_errorAction = 0;
        c.m_markUnconvertible = 0;
        c.m_secondStage = 0;
        c.m_sink = Sink::Bytes;
        c.m_utf7 = nullptr;
        c.m_substitutions.clear();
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
    SubstitutionList m_subs;
    const char* m_failure;
};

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
    const bool pairs = cp == kShiftJis || cp == kGb2312 || cp == kUhc || cp == kBig5 ||
                       cp == kEucJp || cp == kEucCn || cp == kEucKr;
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
        m_carrierSubstitutions.add(out.getSize(), bytes, n);
        return;
    }
    switch (m_sink) {
    case Sink::Intermediate:
        m_substitutions.add(out.getSize(), bytes, n);
        break;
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
                                            ? CodePageArrays::fromUnicode(m_toCodePage)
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
    return m_secondStage ? m_substitutions.nextOffset() : SubstitutionList::kNone;
}

void EncodingConvert::flushSubstitutions(u32 unitOffset, DataBuffer& out)
{
    if (!m_secondStage) return;
    while (const SubstitutionList::Entry* s = m_substitutions.takeUpTo(unitOffset)) {
        const u8* bytes = m_substitutions.bytesOf(*s);
        if (m_sink == Sink::Utf7 && m_utf7)
            m_utf7->putRaw(bytes, s->length);
        else if (&out == m_carrierOut)
            m_carrierSubstitutions.add(out.getSize(), bytes, s->length);
        else
            out.append(bytes, s->length);
    }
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
