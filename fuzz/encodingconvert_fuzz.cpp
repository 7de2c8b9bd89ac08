// The conversion engine on arbitrary bytes through every public entry point: the main route, the
// ANSI and charset-name forms, the route through UTF-16, the table and codec workers and the error
// handlers, between every page under every error action. It may refuse characters, but it must
// never read or write outside its buffers, must append after what the output held (also when the
// input lies inside the output's own block), and the entry points must agree with each other:
// names with their pages, the workers with the routes built on them, and well-formed UTF-8 must
// come back unchanged from UTF-16, UTF-32 and the codec route. The point where a text may be cut
// for conversion in pieces lies within it.
//
// Input: byte 0 the entry point, bytes 1 and 2 the source and target pages, byte 3 the error
// action (low 3 bits) and the number of default bytes (high bits), byte 4 the alternate page and
// whether the output holds bytes before (bit 7 of byte 0: the input is taken from the output's
// own block); the rest is the text.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/Charset.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/ConvertState.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/EncodingUtf8.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

namespace {

const int kActions[] = {0, 1, 2, 6, 7, 3, 0, 2};

// Every page the engine knows, a page it does not, and 0 (no conversion).
const std::vector<int>& pages()
{
    static const std::vector<int> all = [] {
        std::vector<int> v = {1200,  1201,  65000, 65001, 65005, 65006,
                              50220, 50221, 50222, 50225, 0,     12345};
        size_t count = 0;
        const int* table = CodePageTables::tableDrivenPages(&count);
        v.insert(v.end(), table, table + count);
        return v;
    }();
    return all;
}

// A codec of the generic kind (not the built-in UTF-8 one): one byte per character below 0xE0;
// 0xE0-0xEF are a codec-specific skip of 1-4 bytes; 0xF0 and above are illegal, and 0xDF at the
// end of the input is the cut-off start of a character. Units up to 0xFF encode as one byte.
class ByteCodec : public EncodingBase {
public:
    int decodeChar(ConvertState*, const u8* p, int n, u16* units) override
    {
        if (p[0] >= 0xF0) return kIllegal;
        if (p[0] >= 0xE0) return -2 - (1 + (p[0] & 3));
        if (p[0] == 0xDF && n == 1) return kIncomplete;
        units[0] = p[0];
        return 1;
    }
    int encodeChar(ConvertState*, u16 unit, DataBuffer& out) override
    {
        if (unit > 0xFF) return -1;
        const u8 b = u8(unit);
        return out.append(&b, 1) ? 1 : -1;
    }
};

// The codec of a codec route, from a page number's residue: the process-wide UTF-8 codec (which
// the engine runs on its fast path), the byte codec, or another UTF-8 codec object, which the
// engine drives through the codec interface like any other.
EncodingBase* codecFor(int page, ByteCodec& byteCodec)
{
    static EncodingUtf8 genericUtf8;
    switch (page % 3) {
    case 1:
        return &byteCodec;
    case 2:
        return &genericUtf8;
    default:
        return &utf8Codec();
    }
}

std::string str(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

std::string nameOf(int page)
{
    StringBuffer name;
    if (page != 0 && Charset::codePageToName(page, name)) return name.getString();
    return "x-no-such-charset";
}

struct Settings {
    int action;
    int alt;
    const u8* defaults;
    int defaultCount;
    void apply(EncodingConvert& c) const
    {
        c.setErrorAction(action);
        c.setAltCodePage(alt);
        c.setDefaultBytes(defaults, defaultCount);
    }
};

bool plainPage(int p)
{
    return p != 0 && p != 10004 && p != codepage::kIso2022Kr && !codepage::isIso2022Jp(p) &&
           EncodingConvert::isSupportedCodePage(p);
}

bool hasUtf8Mark(const u8* p, u32 n)
{
    return n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

bool hasUtf16Mark(const u8* p, u32 n)
{
    return n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF));
}

// One entry point; the result and what it appended to out.
bool runRoute(int route, EncodingConvert& c, int from, int to, const u8* text, u32 n,
              DataBuffer& out, ByteCodec& byteCodec)
{
    switch (route) {
    case 0:
        return c.convert(from, to, text, n, out);
    case 1:
        return c.convertFromAnsi(to, text, n, out);
    case 2:
        return c.convertToAnsi(from, text, n, out);
    case 3:
        return c.convertCharsets(nameOf(from).c_str(), nameOf(to).c_str(), text, n, out);
    case 4:
        return c.convertFromCharset(nameOf(from).c_str(), to, text, n, out);
    case 5:
        return c.convertToCharset(from, nameOf(to).c_str(), text, n, out);
    case 6:
        return c.convertViaUnicode(from, to, text, n, out);
    case 7:
        return c.utf16ToCodePage(to, text, n, out);
    case 8:
        return c.codePageToUtf16(from, text, n, out);
    case 9:
        return c.utf16ToTable(CodePageTables::loadFromUnicodeMap(to), text, n, out);
    case 10:
        return c.singleByteToUtf16(CodePageTables::loadToUnicodeLookup(from), text, n, out);
    case 11:
        return c.multiByteToUtf16(CodePageTables::loadToUnicodeMap(from), text, n, out);
    case 12:
        return c.codecToUtf16(codecFor(from, byteCodec), text, n, out);
    case 13:
        return c.utf16ToCodec(codecFor(to, byteCodec), text, n, out);
    case 14:
        return c.codecToCodec(codecFor(from, byteCodec), codecFor(to, byteCodec), text, n, out);
    default: {
        // The error handlers on their own, in the state a conversion left behind.
        DataBuffer scratch;
        c.convert(from, to, text, n, scratch);
        if (n >= 2) c.unconvertibleUnit(text, out, n >= 4 && (text[0] & 1) ? 4 : 2);
        if (n >= 1) c.unconvertibleByte(text, out);
        if (n >= 1) {
            const int used = c.unconvertibleDoubleByte(text, n, out);
            if (used != 1 && used != 2) std::abort();
            if (c.unconvertibleSequence(text, n, out) != utf8SequenceLength(text, int(n)))
                std::abort();
        }
        const int hexCount = int(std::min<u32>(n, 8));
        const u32 before = out.getSize();
        EncodingConvert::appendHex(text, hexCount, out);
        static const char digits[] = "0123456789ABCDEF";
        if (out.getSize() != before + 2 * u32(hexCount)) std::abort();
        for (int i = 0; i < hexCount; ++i)
            if (out.getData2()[before + 2 * i] != digits[text[i] >> 4] ||
                out.getData2()[before + 2 * i + 1] != digits[text[i] & 15])
                std::abort();
        return true;
    }
    }
}

// Result and bytes of a route on a fresh converter with the settings.
std::pair<bool, std::string> fresh(int route, const Settings& s, int from, int to, const u8* text,
                                   u32 n)
{
    EncodingConvert c;
    s.apply(c);
    ByteCodec codec;
    DataBuffer out;
    const bool ok = runRoute(route, c, from, to, text, n, out, codec);
    return {ok, str(out)};
}

void checkAgreement(int route, const Settings& s, int from, int to, const u8* text, u32 n, bool ok,
                    const std::string& got)
{
    const std::pair<bool, std::string> mine{ok, got};
    switch (route) {
    case 3: // the charset names of the pages
        if (nameOf(from) != "x-no-such-charset" && nameOf(to) != "x-no-such-charset" &&
            Charset::nameToCodePage(nameOf(from).c_str()) == from &&
            Charset::nameToCodePage(nameOf(to).c_str()) == to &&
            fresh(0, s, from, to, text, n) != mine)
            std::abort();
        break;
    case 1:
        if (fresh(0, s, ansiCodePage(), to, text, n) != mine) std::abort();
        break;
    case 2:
        if (fresh(0, s, from, ansiCodePage(), text, n) != mine) std::abort();
        break;
    case 6: // the main route adds only the identity, Mac Arabic and the ISO-2022 forms
        if (plainPage(from) && plainPage(to) && from != to &&
            fresh(0, s, from, to, text, n) != mine)
            std::abort();
        break;
    case 9: // a page's map and its array give the same bytes (Arabic digits aside)
        if (CodePageTables::isTableDriven(to) && to != 28596 && to != 1256 &&
            fresh(7, s, from, to, text, n) != mine)
            std::abort();
        break;
    case 10:
        if (!CodePageTables::isDoubleByte(from) && CodePageTables::isTableDriven(from) &&
            fresh(8, s, from, to, text, n) != mine)
            std::abort();
        break;
    case 11:
        // The map decoder and the array decoder agree on every defined character; on an undefined
        // double-byte code they still part (the map decoder takes the lead byte alone, see
        // fuzz/regressions/encodingconvert_fuzz/multiByteToUtf16-undefined-pair), so for text
        // with one only the results are compared.
        if (CodePageTables::isDoubleByte(from)) {
            const std::pair<bool, std::string> array = fresh(8, s, from, to, text, n);
            if (array.first != ok || (ok && array.second != got)) std::abort();
        }
        break;
    // The UTF-8 codec against the routes through it; a worker called on its own has no pages
    // for action 6 to look at, so that action is left out.
    case 12:
        if (from % 3 != 1 && s.action != EncodingConvert::kActionAltCodePage &&
            !hasUtf8Mark(text, n) &&
            fresh(0, s, codepage::kUtf8, codepage::kUtf16Le, text, n) != mine)
            std::abort();
        break;
    case 13:
        if (to % 3 != 1 && s.action != EncodingConvert::kActionAltCodePage &&
            !hasUtf16Mark(text, n) &&
            fresh(0, s, codepage::kUtf16Le, codepage::kUtf8, text, n) != mine)
            std::abort();
        break;
    case 14: // UTF-8 through the codecs: well formed exactly when it comes back unchanged
        if (from % 3 != 1 && to % 3 != 1) {
            EncodingConvert strict;
            DataBuffer units;
            const bool wellFormed = strict.codecToUtf16(&utf8Codec(), text, n, units);
            if (wellFormed != ok ||
                (ok && got != std::string(reinterpret_cast<const char*>(text), n)))
                std::abort();
        }
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5) return 0;
    const std::vector<int>& all = pages();
    const int route = (data[0] & 0x7F) % 16;
    const bool inOwnBlock = data[0] & 0x80;
    const int from = all[data[1] % all.size()];
    const int to = all[data[2] % all.size()];
    const u8* text = data + 5;
    const u32 n = u32(size - 5);
    const Settings settings{kActions[data[3] & 7], all[(data[4] & 0x7F) % all.size()], text,
                            int(std::min<size_t>(data[3] >> 3, n))};
    const bool prefilled = data[4] & 0x80;

    EncodingConvert c;
    settings.apply(c);
    ByteCodec codec;
    DataBuffer out;
    if (prefilled) out.append("pre", 3);
    const std::string before = str(out);
    bool ok;
    // Every route must read input that lies inside the output's own block as it was before the
    // output grew (fuzz/regressions/encodingconvert_fuzz/ holds one such input per worker).
    if (inOwnBlock && n > 0) {
        // The input is the tail of the output's own block, which moves when the output grows.
        out.append(text, n);
        const std::string held = str(out);
        ok = runRoute(route, c, from, to, out.getData2() + before.size(), n, out, codec);
        const std::string all2 = str(out);
        if (all2.compare(0, held.size(), held) != 0) std::abort();
        const std::pair<bool, std::string> alone = fresh(route, settings, from, to, text, n);
        if (route < 15 && (alone.first != ok || alone.second != all2.substr(held.size())))
            std::abort();
        return 0;
    }
    ok = runRoute(route, c, from, to, text, n, out, codec);
    const std::string got = str(out);
    if (got.compare(0, before.size(), before) != 0) std::abort();
    if (route <= 5 && ok != (*c.lastFailureText() == 0)) std::abort();
    // An unsupported page on either side writes nothing.
    if (route == 0 && to != 0 && to != from &&
        (!EncodingConvert::isSupportedCodePage(from) ||
         !EncodingConvert::isSupportedCodePage(to)) &&
        (ok || got.size() != before.size()))
        std::abort();
    checkAgreement(route, settings, from, to, text, n, ok, got.substr(before.size()));
    // Only a failed conversion can have failed for its characters alone.
    if (route <= 5 && ok && c.lastFailureIsUnconvertible()) std::abort();

    // Where the text may be cut for conversion in pieces: within it, on a whole unit of the
    // fixed-width forms, after a line break in the ISO-2022 forms.
    const u32 cut = EncodingConvert::resumableLength(from, text, n);
    if (cut > n) std::abort();
    if ((from == codepage::kUtf16Le || from == codepage::kUtf16Be) && cut % 2 != 0) std::abort();
    if ((from == codepage::kUtf32Le || from == codepage::kUtf32Be) && cut % 4 != 0) std::abort();
    if ((codepage::isIso2022Jp(from) || from == codepage::kIso2022Kr) && cut > 0 &&
        text[cut - 1] != '\n' && text[cut - 1] != '\r')
        std::abort();

    // Well-formed UTF-8 survives the other Unicode forms.
    if (hasUtf8Mark(text, n)) return 0;
    EncodingConvert strict;
    DataBuffer units, back, wide, back32;
    if (!strict.convert(codepage::kUtf8, codepage::kUtf16Le, text, n, units)) return 0;
    if (!strict.convert(codepage::kUtf16Le, codepage::kUtf8, units.getData2(), units.getSize(),
                        back) ||
        str(back) != std::string(reinterpret_cast<const char*>(text), n))
        std::abort();
    // The whole-buffer UTF-32 routines of the codec agree with the engine.
    DataBuffer utf8In, le, le8;
    utf8In.append(text, n);
    if (!utf8ToUtf32Le(utf8In, le) || !utf32LeToUtf8(le, le8) || str(le8) != str(utf8In))
        std::abort();
    DataBuffer be, viaEngine;
    if (!utf8ToUtf32Be(utf8In, be) ||
        !strict.convert(codepage::kUtf8, codepage::kUtf32Be, text, n, viaEngine) ||
        str(be) != str(viaEngine))
        std::abort();
    if (!strict.convert(codepage::kUtf8, codepage::kUtf32Be, text, n, wide) ||
        !strict.convert(codepage::kUtf32Be, codepage::kUtf8, wide.getData2(), wide.getSize(),
                        back32) ||
        str(back32) != std::string(reinterpret_cast<const char*>(text), n))
        std::abort();
    return 0;
}
