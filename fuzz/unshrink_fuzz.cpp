// Unshrink decoding of arbitrary bytes.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/Unshrink.h>

using namespace varnock;

// Nothing decoded is checked, so only a crash, hang or sanitizer report counts as failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataBuffer out;
    Unshrink::decode(data, u32(size), out);
    return 0;
}
