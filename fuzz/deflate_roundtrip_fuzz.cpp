// The deflate compressor on arbitrary input: the first byte picks the level and how input and
// output are handed over piece by piece. The stream must decode to the input, must not depend on
// the input pieces (stored blocks aside) and must stay close to the size of storing it.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/InflateState2.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

namespace {

std::string piecewise(const u8* data, u32 size, int level, u32 inChunk, u32 outChunk)
{
    ZeeStream z(level);
    std::string out;
    std::vector<u8> space(outChunk);
    u32 pos = 0;
    for (;;) {
        if (z.availIn == 0 && pos < size) {
            const u32 n = size - pos < inChunk ? size - pos : inChunk;
            z.nextIn = data + pos;
            z.availIn = n;
            pos += n;
        }
        z.nextOut = space.data();
        z.availOut = outChunk;
        bool finished = false;
        z.deflate(pos == size, finished);
        out.append(reinterpret_cast<const char*>(space.data()), outChunk - z.availOut);
        if (finished) return out;
    }
}

bool inflatesTo(const u8* stream, u32 size, const u8* expected, u32 n)
{
    InflateState2 inflater;
    DataBuffer back;
    return inflater.inflateMemory(stream, size, back) && back.getSize() == n &&
           (n == 0 || std::memcmp(back.getData2(), expected, n) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int level = data[0] % 10;
    const u32 inChunk = 1 + (data[0] >> 4) * 97;
    const u32 outChunk = 1 + (data[0] & 7) * 301;
    const u8* in = data + 1;
    const u32 n = u32(size - 1);

    DataBuffer src, whole;
    src.append(in, n);
    if (!ZeeStream::compressMemory(src, whole, level)) std::abort();
    // A block is never much larger than storing it: stored when that is cheapest and its bytes
    // are in the window, and otherwise made of matches that cost little.
    if (whole.getSize() > u64(n) + (n >> 3) + 5 * (u64(n) / 16383 + 2) + 64) std::abort();

    const std::string pieces = piecewise(in, n, level, inChunk, outChunk);
    if (level != 0 && (pieces.size() != whole.getSize() ||
                       std::memcmp(pieces.data(), whole.getData2(), pieces.size()) != 0))
        std::abort();

    if (!inflatesTo(whole.getData2(), whole.getSize(), in, n) ||
        !inflatesTo(reinterpret_cast<const u8*>(pieces.data()), u32(pieces.size()), in, n))
        std::abort();
    return 0;
}
