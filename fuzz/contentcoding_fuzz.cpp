// Base64 and quoted-printable decoders on arbitrary bytes, and the round trips of the encoders:
// whatever is encoded must decode to the same bytes; the checked decoder must accept every
// encoder output; a decoder may never read or write outside its blocks.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ContentCoding.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace varnock;

namespace {

void checkSame(const u8* block, u32 length, const uint8_t* data, size_t size)
{
    if (!block || length != size || std::memcmp(block, data, size) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const u32 n = static_cast<u32>(size);

    u32 length = 0;
    bool ok = false;
    std::free(ContentCoding::decodeBase64Checked(text, n, &length, &ok));
    std::free(ContentCoding::decodeBase64(text, n, &length));
    std::free(ContentCoding::decodeQuotedPrintable(text, n, &length));
    DataBuffer buf;
    ContentCoding().decodeBase64ToDataBuffer(text, n, buf);
    ContentCoding::decodeQuotedPrintableToDataBuffer(text, n, buf);

    if (size == 0) return 0;
    ContentCoding cc;
    cc.setLineLength(data[0]);
    StringBuffer b64;
    cc.encodeBase64(data, n, b64);
    u8* back = ContentCoding::decodeBase64Checked(b64.getString(), b64.getSize(), &length, &ok);
    if (!ok) std::abort();
    checkSame(back, length, data, size);
    std::free(back);

    StringBuffer qp;
    cc.encodeQuotedPrintable(data, n, qp);
    back = ContentCoding::decodeQuotedPrintable(qp.getString(), qp.getSize(), &length);
    checkSame(back, length, data, size);
    std::free(back);
    return 0;
}
