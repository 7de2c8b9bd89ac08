// The ISO-2022 rewriters on arbitrary bytes: decoding hostile 7-bit text never reads past it and
// writes at most two bytes per input byte; encoding arbitrary carrier bytes under every error
// action writes only 7-bit bytes; and 7-bit text we wrote decodes to carrier text that encodes to
// the same bytes again. Substitutions placed between the carrier bytes (inserts, taken from the
// text itself when bit 7 of the first byte is set) keep the output 7-bit, and the half-width
// katakana rule leaves every other byte alone.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/Iso2022.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace varnock;

namespace {

const int kActions[] = {0, 1, 2, 6, 7};

void requireSevenBit(const DataBuffer& b)
{
    for (u32 i = 0; i < b.getSize(); ++i)
        if (b.getData2()[i] >= 0x80) std::abort();
}

bool same(const DataBuffer& a, const DataBuffer& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp(a.getData2(), b.getData2(), a.getSize()) == 0);
}

bool hasShiftControls(const u8* p, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        if (p[i] == 0x1B || p[i] == 0x0E || p[i] == 0x0F) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const u8 control = data[0];
    const u8* text = data + 1;
    const u32 n = u32(size - 1);

    // Decoding hostile input: bounded output, then the whole engine on it.
    DataBuffer sjis, euc;
    Japanese().iso2022jpToShiftJis(text, n, sjis);
    Korean().iso2022krToEucKr(text, n, euc);
    if (sjis.getSize() > 2 * u64(n) || euc.getSize() > 2 * u64(n)) std::abort();

    EncodingConvert conv;
    conv.setErrorAction(kActions[control % 5]);
    conv.setAltCodePage((control & 0x20) ? 1252 : 0);
    conv.setDefaultBytes(text, int(n < 3 ? n : 3));
    DataBuffer utf8;
    conv.convert((control & 0x40) ? 50225 : 50221, 65001, text, n, utf8);

    // Encoding arbitrary carrier bytes, alone and with the converter's error actions.
    DataBuffer jp, kr, jpActions, krActions;
    Japanese().shiftJisToIso2022jp(text, n, jp);
    Korean().eucKrToIso2022kr(text, n, kr);
    Japanese().shiftJisToIso2022jp(text, n, jpActions, &conv);
    Korean().eucKrToIso2022kr(text, n, krActions, &conv);
    requireSevenBit(jp);
    requireSevenBit(kr);
    requireSevenBit(jpActions);
    requireSevenBit(krActions);
    DataBuffer viaEngine;
    conv.convert(65001, (control & 0x40) ? 50225 : 50220, text, n, viaEngine);
    requireSevenBit(viaEngine);

    // Inserts at offsets and of lengths the text gives, out of order and past the end too.
    if (control & 0x80) {
        Iso2022Insert inserts[3];
        u32 count = 0;
        for (u32 k = 0; k < 3 && 3 * k + 2 < n; ++k) {
            inserts[count++] = {u32(text[3 * k]) % (n + 2), text + (text[3 * k + 1] % n),
                                std::min<u32>(text[3 * k + 2] % 8, n - text[3 * k + 1] % n)};
        }
        DataBuffer jpIns, krIns;
        Japanese().shiftJisToIso2022jp(text, n, jpIns, &conv, inserts, count);
        Korean().eucKrToIso2022kr(text, n, krIns, (control & 1) ? &conv : nullptr, inserts, count);
        requireSevenBit(jpIns);
        requireSevenBit(krIns);
    }
    for (u32 i = 0; i < n && i < 8; ++i) {
        u32 first = text[i], second = 0x5A;
        const int used = Japanese().halfwidthToFullwidth(text + i + 1, n - i - 1, first, second);
        const bool kana = text[i] >= 0xA1 && text[i] <= 0xDF;
        if (used < 0 || used > 1 || (!kana && (used != 0 || first != text[i] || second != 0x5A)) ||
            (kana && (first < 0x81 || first > 0x83)))
            std::abort();
    }

    // What we wrote reads back to carrier text that we write the same way again (text with its own
    // ESC, SO or SI bytes changes meaning once written, so it is left out).
    if (!hasShiftControls(text, n)) {
        DataBuffer back, again;
        Japanese().iso2022jpToShiftJis(jp.getData2(), jp.getSize(), back);
        Japanese().shiftJisToIso2022jp(back.getData2(), back.getSize(), again);
        if (!same(jp, again)) std::abort();
        DataBuffer kback, kagain;
        Korean().iso2022krToEucKr(kr.getData2(), kr.getSize(), kback);
        Korean().eucKrToIso2022kr(kback.getData2(), kback.getSize(), kagain);
        if (kback.getSize() && !same(kr, kagain)) std::abort();
    }
    return 0;
}
