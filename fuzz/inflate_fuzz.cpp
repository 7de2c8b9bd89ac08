// Raw-deflate decoding of arbitrary bytes: whole-buffer and streamed decoding (input pieces and
// output windows sized by the first byte) must agree on status and bytes, and neither may read or
// write outside its buffers.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/InflateState2.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t inChunk = 1 + (data[0] & 0x0F) * 17;
    const size_t outChunk = 1 + (data[0] >> 4) * 4099;
    ++data;
    --size;

    InflateState2 whole;
    DataBuffer out;
    whole.inflateMemory(data, u32(size), out);

    InflateState2 streamed;
    size_t pos = 0;
    std::string streamedOut;
    streamed.inflateStream(
        [&](u8* buf, u32 max, u32& got) {
            size_t n = size - pos;
            if (n > inChunk) n = inChunk;
            if (n > max) n = max;
            std::memcpy(buf, data + pos, n);
            pos += n;
            got = u32(n);
            return true;
        },
        [&](const u8* bytes, u32 n) {
            const u32 take = n < outChunk ? n : u32(outChunk);
            streamedOut.append(reinterpret_cast<const char*>(bytes), take);
            return take;
        });

    if (whole.status() != streamed.status()) std::abort();
    if (streamedOut.size() != out.getSize()) std::abort();
    if (out.getSize() && std::memcmp(out.getData2(), streamedOut.data(), out.getSize()) != 0)
        std::abort();
    return 0;
}
