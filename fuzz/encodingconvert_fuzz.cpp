// The conversion engine on arbitrary bytes between arbitrary pages under every error action: it
// may refuse characters, but it must never read or write outside its buffers, and whatever UTF-8
// it accepts as well formed must come back unchanged from UTF-16 and UTF-32.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/EncodingConvert.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace varnock;

namespace {

const int kPages[] = {1200,  1201,  65000, 65001, 65005, 65006, 1252, 1251, 1256,
                      28596, 37,    20127, 10004, 932,   936,   949,  950,  1361,
                      10001, 51932, 51949, 50220, 50225, 0,     12345};
const int kActions[] = {0, 1, 2, 6, 7, 3};

bool same(const DataBuffer& a, const u8* p, u32 n)
{
    return a.getSize() == n && (n == 0 || std::memcmp(a.getData2(), p, n) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const size_t pageCount = sizeof kPages / sizeof kPages[0];
    const int from = kPages[data[0] % pageCount];
    const int to = kPages[data[1] % pageCount];
    const int alt = kPages[data[3] % pageCount];
    EncodingConvert c;
    c.setErrorAction(kActions[data[2] % 6]);
    c.setAltCodePage(alt);
    c.setDefaultBytes(data + 4, int(std::min<size_t>((data[2] >> 3) % 12, size - 4)));
    const u8* text = data + 4;
    const u32 n = u32(size - 4);
    DataBuffer out;
    c.convert(from, to, text, n, out);

    // Well-formed UTF-8 survives the other Unicode forms.
    EncodingConvert strict;
    DataBuffer units, back, wide, back32;
    if (n >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) return 0;
    if (!strict.convert(65001, 1200, text, n, units)) return 0;
    if (!strict.convert(1200, 65001, units.getData2(), units.getSize(), back) ||
        !same(back, text, n))
        std::abort();
    if (!strict.convert(65001, 65006, text, n, wide) ||
        !strict.convert(65006, 65001, wide.getData2(), wide.getSize(), back32) ||
        !same(back32, text, n))
        std::abort();
    return 0;
}
