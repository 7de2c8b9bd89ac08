/*
 * Both directions run through the library's own ContentCoding with lengths passed explicitly, so
 * zero bytes survive either way.
 */
#include "support/Base64Text.h"

#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ContentCoding.h>

#include <cstdlib>

namespace varnock_test {

std::string base64Text(const std::string& bytes)
{
    varnock::StringBuffer out;
    varnock::ContentCoding coding;
    coding.encodeBase64NoCrLf(bytes.data(), static_cast<varnock::u32>(bytes.size()), out);
    return std::string(out.getString(), out.getSize());
}

std::string bytesFromBase64(const std::string& text)
{
    varnock::u32 n = 0;
    varnock::u8* bytes = varnock::ContentCoding::decodeBase64(
        text.data(), static_cast<varnock::u32>(text.size()), &n);
    // A null result forces the count to 0, giving an empty string; the copy must precede the free.
    std::string out(reinterpret_cast<const char*>(bytes), bytes ? n : 0);
    std::free(bytes);
    return out;
}

} // namespace varnock_test
