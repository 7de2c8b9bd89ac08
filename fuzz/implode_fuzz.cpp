// Implode decoding of arbitrary bytes; the first byte chooses the window size and whether a
// literal tree is present.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/Implode.h>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const bool eightK = (data[0] & 1) != 0;
    const bool literalTree = (data[0] & 2) != 0;
    Implode implode;
    implode.setInput(data + 1, u32(size - 1));
    DataBuffer out;
    implode.decode(eightK, literalTree, out);
    return 0;
}
