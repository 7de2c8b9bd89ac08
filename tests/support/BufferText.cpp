/*
 * Thin conversions that let tests compare library buffers and strings as std::string values, with
 * base64Decoded building on bytesOf.
 */
#include "support/BufferText.h"

#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ContentCoding.h>

#include <gtest/gtest.h>

namespace varnock_test {

std::string bytesOf(const varnock::DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

varnock::DataBuffer bufferOf(const std::string& s)
{
    varnock::DataBuffer b;
    b.append(s.data(), varnock::u32(s.size()));
    return b;
}

varnock::XString xstr(const std::string& utf8)
{
    varnock::XString x;
    // Passed as a C string, so text after an embedded zero byte does not arrive.
    x.setFromUtf8(utf8.c_str());
    return x;
}

std::string base64Of(const std::string& bytes)
{
    varnock::StringBuffer out;
    varnock::ContentCoding().encodeBase64(bytes.data(), varnock::u32(bytes.size()), out);
    return out.getString();
}

std::string base64Decoded(const std::string& text)
{
    varnock::DataBuffer out;
    // EXPECT records the failure without stopping, so the caller still gets whatever landed in the
    // buffer.
    EXPECT_TRUE(varnock::ContentCoding().decodeBase64ToDataBuffer(text.data(),
                                                                  varnock::u32(text.size()), out))
        << text;
    return bytesOf(out);
}

} // namespace varnock_test
