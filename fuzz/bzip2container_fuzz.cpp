// The bzip2 container reader on arbitrary bytes: it may accept or refuse, but it must never read
// outside the input, never produce more than the stored size + 20 bytes, and whatever it accepts
// must compress back to a container that reads to the same bytes.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/VarnockBzip2.h>

#include <cstdlib>
#include <cstring>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataBuffer in;
    in.append(data, static_cast<u32>(size));
    DataBuffer out;
    if (!VarnockBzip2::uncompress(in, out) || size < VarnockBzip2::kHeaderSize) return 0;
    const u32 stored = data[4] | data[5] << 8 | data[6] << 16 | static_cast<u32>(data[7]) << 24;
    if (static_cast<u64>(out.getSize()) > static_cast<u64>(stored) + VarnockBzip2::kSizeSlack)
        std::abort();
    DataBuffer again, back;
    VarnockBzip2::compress(out, again);
    if (!VarnockBzip2::uncompress(again, back) || back.getSize() != out.getSize() ||
        (out.getSize() && std::memcmp(back.getData2(), out.getData2(), out.getSize()) != 0))
        std::abort();
    return 0;
}
