// Both UTF-7 forms on arbitrary bytes: decoding never stops early, decode -> encode -> decode
// gives back the same UTF-16 units (a leading U+FEFF is dropped by the encoder), the encoder's
// output is well formed 7-bit text, and encoding that text's decoding reproduces it.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/Utf7.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace varnock;

namespace {

bool sameBytes(const DataBuffer& a, const u8* p, u32 n)
{
    return a.getSize() == n && (n == 0 || std::memcmp(a.getData2(), p, n) == 0);
}

template <class Codec> bool printableOnly()
{
    return false;
}
// Mailbox names travel in IMAP commands: only printable ASCII may appear.
template <> bool printableOnly<ModifiedUtf7>()
{
    return true;
}

template <class Codec> void roundTrip(const uint8_t* data, size_t size)
{
    DataBuffer units;
    Codec::decodeBytes(data, static_cast<u32>(size), units);
    // Each input byte yields at most one unit.
    if (units.getSize() % 2 != 0 || units.getSize() / 2 > size) std::abort();

    DataBuffer text;
    if (!Codec::encode(units, text)) std::abort();
    for (u32 i = 0; i < text.getSize(); ++i)
        if (text.getData2()[i] > 0x7F ||
            (printableOnly<Codec>() && (text.getData2()[i] < 0x20 || text.getData2()[i] == 0x7F)))
            std::abort();

    DataBuffer again;
    if (!Codec::decode(text, again)) std::abort();
    const u8* expect = units.getData2();
    u32 expectSize = units.getSize();
    if (expectSize >= 2 && expect[0] == 0xFF && expect[1] == 0xFE) {
        expect += 2;
        expectSize -= 2;
    }
    if (!sameBytes(again, expect, expectSize)) std::abort();

    DataBuffer text2;
    Codec::encode(again, text2);
    if (!(again.getSize() >= 2 && again.getData2()[0] == 0xFF && again.getData2()[1] == 0xFE) &&
        !sameBytes(text2, text.getData2(), text.getSize()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    roundTrip<Utf7>(data, size);
    roundTrip<ModifiedUtf7>(data, size);

    // The input read as UTF-16LE must survive encode -> decode exactly.
    DataBuffer units;
    units.append(data, static_cast<u32>(size & ~size_t(1)));
    const bool bom = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    DataBuffer text, back, itext, iback;
    Utf7::encode(units, text);
    ModifiedUtf7::encode(units, itext);
    if (!Utf7::decode(text, back) || !ModifiedUtf7::decode(itext, iback)) std::abort();
    const u8* expect = units.getData2() + (bom ? 2 : 0);
    const u32 expectSize = units.getSize() - (bom ? 2 : 0);
    if (!sameBytes(back, expect, expectSize) || !sameBytes(iback, expect, expectSize)) std::abort();
    return 0;
}
