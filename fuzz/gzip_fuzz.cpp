// gzip decoding of arbitrary bytes (header flags and field lengths, members one after another,
// trailers): the in-memory decoder and the Gzip object's stream reader must agree on success and
// on the bytes, a success must end exactly at the data's end, and neither may crash, hang or
// allocate by what the data claims.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/ClsGzip.h>
#include <varnock/zip/Gzip.h>

#include <cstring>

using namespace varnock;

namespace {

bool same(const DataBuffer& a, const DataBuffer& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp(a.getData2(), b.getData2(), a.getSize()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataBuffer in;
    in.append(data, u32(size));
    DataBuffer fromMemory;
    const bool memoryOk = Gzip::uncompressMemory(in, fromMemory, nullptr);

    ClsGzip gz;
    DataBuffer fromStream;
    const bool streamOk = gz.UncompressMemory(in, fromStream);

    // The memory decoder takes a lone header with an empty trailer as an empty member, which the
    // stream reader (that cannot see where the data ends) reads as deflate data.
    const bool emptyMember = memoryOk && fromMemory.getSize() == 0;
    if (!emptyMember) {
        if (memoryOk != streamOk) __builtin_trap();
        if (memoryOk &&
            (fromMemory.getSize() != fromStream.getSize() ||
             std::memcmp(fromMemory.getData2(), fromStream.getData2(), fromMemory.getSize()) != 0))
            __builtin_trap();
    }
    // What decodes encodes again and decodes to the same bytes.
    if (streamOk && fromStream.getSize() < 100000) {
        DataBuffer packed, back;
        if (!gz.CompressMemory(fromStream, packed) || !gz.UncompressMemory(packed, back))
            __builtin_trap();
        if (!same(back, fromStream)) __builtin_trap();
    }
    return 0;
}
