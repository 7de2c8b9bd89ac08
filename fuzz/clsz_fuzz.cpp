// The compress facade between memory buffers: arbitrary bytes compress and come back exactly,
// output is appended after what the buffer held (also when input and output are one buffer), and
// arbitrary bytes given to the decompressor either decode or fail with the facade's log text.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZ.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

namespace {

std::string str(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    ClsZ z;
    DataBuffer in, packed, unpacked;
    in.append(data, static_cast<u32>(size));
    packed.append("head", 4);
    if (!z.CompressMemory(in, packed)) std::abort();
    if (str(packed).compare(0, 4, "head") != 0) std::abort();
    DataBuffer body;
    body.append(packed.getData2() + 4, packed.getSize() - 4);
    if (!z.UncompressMemory(body, unpacked) || str(unpacked) != input) std::abort();

    // One buffer as input and output: the result follows the input.
    DataBuffer same;
    same.append(body.getData2(), body.getSize());
    if (!z.UncompressMemory(same, same) || str(same) != str(body) + input) std::abort();

    DataBuffer packSame;
    packSame.append(data, static_cast<u32>(size));
    if (!z.CompressMemory(packSame, packSame) || str(packSame) != input + str(body)) std::abort();

    // The raw bytes as compressed data.
    DataBuffer raw, out;
    raw.append(data, static_cast<u32>(size));
    if (z.UncompressMemory(raw, out)) {
        // Whatever decodes must compress and decode back to itself.
        DataBuffer again, back;
        if (!z.CompressMemory(out, again) || !z.UncompressMemory(again, back) ||
            str(back) != str(out))
            std::abort();
    } else {
        XString log;
        z.get_LastErrorText(log);
        if (!std::strstr(log.getUtf8(), "Invalid compressed data")) std::abort();
    }
    return 0;
}
