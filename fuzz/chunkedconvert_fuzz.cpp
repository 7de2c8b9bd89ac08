// Text converted in pieces against the same text converted whole: for every source page kind
// (Unicode forms, double-byte pages, ISO-2022, Mac Arabic) and error action, the pieces must give
// the same bytes, whatever the piece sizes. The first three bytes pick the source, the target and
// the action; the fourth seeds the piece sizes; the rest is the text.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/ChunkedConverter.h>
#include <varnock/text/EncodingConvert.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace varnock;

namespace {

const int kSources[] = {65001, 1200,  1201,  65005, 65006, 65000, 932,   936,   949,  950,
                        1361,  10001, 51932, 51936, 51949, 50220, 50225, 10004, 1252, 37};
// Targets without shift states, whose bytes must agree exactly.
const int kTargets[] = {65001, 1200, 1201, 65005, 932, 51949, 1252, 28591};
const int kActions[] = {0, 1, 2, 6, 7};

void setUp(EncodingConvert& c, int action)
{
    c.setErrorAction(action);
    c.setDefaultBytes(reinterpret_cast<const u8*>("<?>"), 3);
    c.setAltCodePage(1252);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const int from = kSources[data[0] % (sizeof kSources / sizeof kSources[0])];
    const int to = kTargets[data[1] % (sizeof kTargets / sizeof kTargets[0])];
    const int action = kActions[data[2] % (sizeof kActions / sizeof kActions[0])];
    uint32_t seed = data[3] * 2654435761u + 1;
    // ISO-2022-JP read into Shift-JIS, its own carrier, is copied as it stands when the whole text
    // converts and re-encoded when anything in it does not: a decision about the whole text.
    if (from == 50220 && to == 932) return 0;
    const u8* text = data + 4;
    const u32 n = u32(size - 4);

    EncodingConvert whole;
    setUp(whole, action);
    DataBuffer expected;
    whole.convert(from, to, text, n, expected);

    EncodingConvert pieces;
    setUp(pieces, action);
    ChunkedConverter chunks(pieces, from, to);
    DataBuffer got;
    u32 at = 0;
    do {
        seed = seed * 1103515245u + 12345u;
        const u32 step = 1 + (seed >> 16) % 37;
        const u32 k = n - at < step ? n - at : step;
        chunks.convert(text + at, k, at + k == n, got);
        at += k;
    } while (at < n);
    if (got.getSize() != expected.getSize() ||
        (got.getSize() && std::memcmp(got.getData2(), expected.getData2(), got.getSize()) != 0))
        std::abort();
    return 0;
}
